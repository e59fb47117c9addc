// The fuzz targets' seed corpora (fuzz/corpus/<target>/), each input through
// the same checks the target makes, in every build: the profile reader.
#include <gtest/gtest.h>

#include "fuzz/profile_exercise.h"
#include "tests/support/fuzz_seeds.h"

namespace {

using testing_support::replaySeeds;

TEST(FuzzSeeds, Profile) { replaySeeds("profile", profile_exercise::exercise); }

}  // namespace
