// The fuzz targets' seed corpora (fuzz/corpus/<target>/), each input through
// the same checks the target makes, in every build: the scenario loader,
// the dialog resource-script parser with the dialog model, the CSV reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/csv_exercise.h"
#include "fuzz/dialog_script_exercise.h"
#include "fuzz/scenario_exercise.h"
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

TEST(FuzzSeeds, Scenario) { replay("scenario", scenario_exercise::exercise); }
TEST(FuzzSeeds, DialogScript) { replay("dialog_script", dialog_script_exercise::exercise); }
TEST(FuzzSeeds, Csv) { replay("csv", csv_exercise::exercise); }

}  // namespace
