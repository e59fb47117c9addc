// The fuzz targets' seed corpora (fuzz/corpus/<target>/), each input through
// the same checks the target makes, in every build: the date texts.
#include <gtest/gtest.h>

#include "fuzz/host_date_exercise.h"
#include "tests/support/fuzz_seeds.h"

namespace {

using testing_support::replaySeeds;

TEST(FuzzSeeds, HostDate) { replaySeeds("host_date", host_date_exercise::exercise); }

}  // namespace
