// A visit measures its listing lines from the list font's metrics file: it
// loads neither FreeType nor the library that reads the font with it. A
// font the build made no metrics for is read with that library instead,
// and the plug-in lays its lines out to the same pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text_extent.h"
#include "tests/host/cli_process.h"

namespace {

namespace fs = std::filesystem;

struct Visit {
  cli_testing::Run run;
  std::string transcript;
};

// A whole card order in a fresh copy of the sample shop, with the loader
// naming every file it loads on standard error; `font` names the list
// font when not empty.
Visit cardOrder(const testing_support::TempDir& dir, const std::string& name, const std::string& font) {
  const std::string shop = dir.path(name);
  cli_testing::copySampleShop(shop);
  ::setenv("LD_DEBUG", "files", 1);
  if (!font.empty()) ::setenv(platform::ListFontVariable, font.c_str(), 1);
  Visit v{cli_testing::runHost({"visit", "card-order.json", "--transcript", "t.jsonl"}, shop), ""};
  ::unsetenv(platform::ListFontVariable);
  ::unsetenv("LD_DEBUG");
  v.transcript = testing_support::readFile(shop + "/t.jsonl");
  return v;
}

bool loads(const Visit& v, const std::string& library) {
  return v.run.err.find("file=" + library) != std::string::npos ||
         v.run.err.find("/" + library + " [") != std::string::npos;
}

TEST(ListFont, AVisitLoadsNoFreeTypeAndAFontWithoutMetricsLaysOutTheSameLines) {
  testing_support::TempDir dir;
  const Visit fromFile = cardOrder(dir, "file", "");
  ASSERT_EQ(fromFile.run.status, 0) << fromFile.run.err;
  ASSERT_TRUE(loads(fromFile, "libplatform.so")) << "the loader named no files";
  EXPECT_FALSE(loads(fromFile, "libfreetype.so"));
  EXPECT_FALSE(loads(fromFile, "libquillora-list-font.so"));

  const std::string copy = dir.path("copy.ttf");
  fs::copy_file(platform::ListFontFile, copy);
  const Visit fromFont = cardOrder(dir, "font", copy);
  ASSERT_EQ(fromFont.run.status, 0) << fromFont.run.err;
  EXPECT_TRUE(loads(fromFont, "libquillora-list-font.so"));
  EXPECT_TRUE(loads(fromFont, "libfreetype.so"));
  EXPECT_EQ(fromFont.transcript, fromFile.transcript);

  // The transcript shows the layout: without a font the lines differ.
  const Visit estimated = cardOrder(dir, "none", dir.path("none.ttf"));
  ASSERT_EQ(estimated.run.status, 0) << estimated.run.err;
  EXPECT_NE(estimated.transcript, fromFile.transcript);
}

}  // namespace
