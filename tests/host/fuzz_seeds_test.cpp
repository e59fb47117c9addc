// The fuzz targets' seed corpora (fuzz/corpus/<target>/), each input through
// the same checks the target makes, in every build: the scenario loader,
// the dialog resource-script parser with the dialog model, the CSV reader.
#include <gtest/gtest.h>

#include "fuzz/csv_exercise.h"
#include "fuzz/dialog_script_exercise.h"
#include "fuzz/scenario_exercise.h"
#include "tests/support/fuzz_seeds.h"

namespace {

using testing_support::replaySeeds;

TEST(FuzzSeeds, Scenario) { replaySeeds("scenario", scenario_exercise::exercise); }
TEST(FuzzSeeds, DialogScript) { replaySeeds("dialog_script", dialog_script_exercise::exercise); }
TEST(FuzzSeeds, Csv) { replaySeeds("csv", csv_exercise::exercise); }

}  // namespace
