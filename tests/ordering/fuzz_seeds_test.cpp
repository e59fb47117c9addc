// The seed corpora of the plug-in's fuzz targets (fuzz/corpus/broadcast/,
// fuzz/corpus/catalog_reader/, fuzz/corpus/visit/), each input through the
// same checks the target makes, in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/broadcast_exercise.h"
#include "fuzz/catalog_reader_exercise.h"
#include "fuzz/visit_exercise.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/quillora_module.h"

namespace {

TEST(FuzzSeeds, Broadcast) { testing_support::replaySeeds("broadcast", broadcast_exercise::exercise); }

// One shop serves all the seeds, so each input runs in the folder the previous one used.
TEST(FuzzSeeds, CatalogReader) {
  testing_support::TempDir dir;
  // Declared after the temporary directory and so destroyed before it.
  catalog_reader_exercise::CatalogShop shop(dir.path("shop"));
  std::filesystem::create_directory(shop.folder());
  const std::filesystem::path folder = std::filesystem::path(QUILLORA_SOURCE_DIR) / "fuzz/corpus/catalog_reader";
  // The replay passes on only bytes and a length; the lambda adds the shop that the exercise also
  // needs.
  testing_support::replaySeeds("catalog_reader", [&](const std::uint8_t* data, std::size_t size) {
    return catalog_reader_exercise::exercise(shop, data, size);
  });
  // The sample shop's catalogue lists its 40 listings.
  const std::string sample = testing_support::readFile((folder / "sample-shop.dbf").string());
  // Run once more by itself, after the replay, so that the count read next belongs to this
  // catalogue and not to whichever seed came last.
  EXPECT_EQ(catalog_reader_exercise::exercise(shop, reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size()), "");
  EXPECT_EQ(shop.host().listed, 40u);
}

TEST(FuzzSeeds, Visit) {
  testing_support::TempDir dir;
  const std::filesystem::path source(QUILLORA_SOURCE_DIR);
  visit_exercise::VisitShop shop((source / "examples/sample-shop").string(), dir.path("shop"));
  // Here the exercise needs the built module as well as the shop, and both are supplied by the
  // lambda.
  testing_support::replaySeeds("visit", [&](const std::uint8_t* data, std::size_t size) {
    return visit_exercise::exercise(testing_support::quilloraModule(), shop, data, size);
  });
}

}  // namespace
