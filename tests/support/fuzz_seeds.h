// Replays a fuzz target's seed corpus (fuzz/corpus/<target>/) as a plain
// test, in every build: each input through the same checks the target
// makes. `exercise(data, size)` returns the empty text when the checks hold,
// else what went wrong.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

template <typename Exercise>
void replaySeeds(const char* target, Exercise exercise) {
  const std::filesystem::path folder = std::filesystem::path(QUILLORA_SOURCE_DIR) / "fuzz/corpus" / target;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = readFile(entry.path().string());
    EXPECT_EQ(exercise(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << target << ": " << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << target;
}

}  // namespace testing_support
