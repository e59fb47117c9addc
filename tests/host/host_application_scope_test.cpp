// A host application installed for a scope gives way to the one installed
// before it when the scope ends, so that a test's second host (a clock
// that ticks, say) hands the services back to the first.
#include <gtest/gtest.h>

#include "host/services/host_application.h"
#include "tests/support/recording_host.h"

namespace {

TEST(HostApplicationScope, PutsBackTheApplicationInstalledBefore) {
  ASSERT_EQ(alchemw::hostApplication(), nullptr);
  {
    testing_support::RecordingHost outer;
    EXPECT_EQ(alchemw::hostApplication(), &outer);
    {
      testing_support::RecordingHost inner;
      EXPECT_EQ(alchemw::hostApplication(), &inner);
      {
        alchemw::HostApplicationScope none(nullptr);
        EXPECT_EQ(alchemw::hostApplication(), nullptr);
      }
      EXPECT_EQ(alchemw::hostApplication(), &inner);
    }
    EXPECT_EQ(alchemw::hostApplication(), &outer);
  }
  EXPECT_EQ(alchemw::hostApplication(), nullptr);
}

}  // namespace
