// The broadcast fuzz target's seed corpus (fuzz/corpus/broadcast/), each
// input through the same checks the target makes, in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/broadcast_exercise.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FuzzSeeds, Broadcast) {
  const std::filesystem::path folder = std::filesystem::path(QUILLORA_SOURCE_DIR) / "fuzz/corpus/broadcast";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = testing_support::readFile(entry.path().string());
    EXPECT_EQ(broadcast_exercise::exercise(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
