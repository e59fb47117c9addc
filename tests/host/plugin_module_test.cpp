// Loading plug-in modules: every entry point is required, and the error
// names what is wrong.
#include <gtest/gtest.h>

#include "host/runner/plugin_module.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

using host::PluginModule;

TEST(PluginModule, LoadsAModuleWithEveryEntryPoint) {
  std::string error;
  auto m = PluginModule::load(testing_support::fixtureModulePath("libprobe_module.so"), 3, error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(m->moduleInstance(), 3);
  EXPECT_NE(m->entry().PLUGMOUSE, nullptr);
  // The probe module carries no resources: loading still works, and says so.
  EXPECT_NE(m->resourceProblem(), "");
}

TEST(PluginModule, RefusesAModuleThatLacksAnEntryPointAndNamesIt) {
  std::string error;
  auto m = PluginModule::load(testing_support::fixtureModulePath("libpartial_module.so"), 4, error);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(error.find("PLUGMOUSE"), std::string::npos) << error;
  EXPECT_EQ(error.find("PLUGDATA"), std::string::npos) << error;
}

TEST(PluginModule, RefusesFilesThatAreNoPlugIns) {
  testing_support::TempDir dir;
  dir.write("garbage.so", "this is not a shared library");
  struct Case {
    std::string path;
    std::string mention;
  };
  for (const Case& c : {Case{dir.path("garbage.so"), "cannot load"}, Case{dir.path("missing.so"), "cannot load"},
                        Case{testing_support::fixtureModulePath("libplatform.so"), "PLUGTYPE"}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(PluginModule::load(c.path, 5, error), nullptr);
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

}  // namespace
