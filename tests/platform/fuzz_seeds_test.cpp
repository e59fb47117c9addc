// The fuzz targets' seed corpora (fuzz/corpus/<target>/), each input through
// the same checks the target makes, in every build: the profile reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/profile_exercise.h"
#include "tests/support/temp_dir.h"

namespace {

template <typename Exercise>
void replay(const char* target, Exercise exercise) {
  const std::filesystem::path folder = std::filesystem::path(QUILLORA_SOURCE_DIR) / "fuzz/corpus" / target;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = testing_support::readFile(entry.path().string());
    EXPECT_EQ(exercise(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << target << ": " << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << target;
}


TEST(FuzzSeeds, Profile) { replay("profile", profile_exercise::exercise); }

}  // namespace
