// The list font's metrics file: what the build writes is exactly what
// FreeType reads from the font, texts measured from it have the widths the
// font gives, and a file that is not the font's, or not whole, is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <shapefil.h>

#include "platform/list_font_file.h"
#include "platform/list_font_metrics.h"
#include "platform/text_extent.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string builtMetricsFile() { return std::string(QUILLORA_TEST_BIN_DIR) + "/" + platform::ListFontMetricsFile; }

std::unique_ptr<QuilloraListFontMetrics> freeTypeMetrics(const char* font) {
  auto m = std::make_unique<QuilloraListFontMetrics>();
  if (quillora_list_font_metrics(font, platform::ListFontPixelSize, m.get()) != 1) return nullptr;
  return m;
}

TEST(ListFontFile, TheBuildsFileHoldsWhatFreeTypeReadsForEveryBytePair) {
  const auto font = platform::identifyFontFile(platform::ListFontFile);
  ASSERT_TRUE(font) << "no list font at " << platform::ListFontFile;
  const auto mapped = platform::mapListFontFile(builtMetricsFile(), *font, platform::ListFontPixelSize);
  ASSERT_TRUE(mapped) << builtMetricsFile() << " is missing or does not match the font";
  const auto reference = freeTypeMetrics(platform::ListFontFile);
  ASSERT_TRUE(reference);

  EXPECT_EQ(mapped->lineHeight(), reference->lineHeight);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(mapped->advance()[b], reference->advance[b]) << "byte " << b;
  for (int pair = 0; pair < 256 * 256; ++pair)
    ASSERT_EQ(mapped->pairAdvance()[pair], reference->pairAdvance[pair])
        << "left byte " << (pair & 0xFF) << ", right byte " << (pair >> 8);
  // The font kerns: the table is not just the advances.
  EXPECT_LT(reference->pairAdvance[int{'V'} << 8 | int{'A'}], reference->advance[int{'V'}]);
}

// The texts of every character field of real catalogue tables (code page
// 1252 and 1251 bytes, blanks, punctuation), and every byte pair once.
std::vector<std::string> listingTexts() {
  std::vector<std::string> texts;
  for (const char* table : {"dbffile_WSPMST.DBF", "shapelib_mexico_states.dbf", "javadbf_countries.dbf",
                            "infused_cp1251.dbf", "pyshp_latin1.dbf", "dbfread_people.dbf"}) {
    const std::string path = std::string(QUILLORA_TEST_DATA_DIR) + "/dbf/" + table;
    DBFHandle dbf = DBFOpen(path.c_str(), "rb");
    if (dbf == nullptr) continue;
    for (int r = 0; r < DBFGetRecordCount(dbf); r += 7)
      for (int f = 0; f < DBFGetFieldCount(dbf); ++f)
        if (DBFGetFieldInfo(dbf, f, nullptr, nullptr, nullptr) == FTString)
          if (const char* text = DBFReadStringAttribute(dbf, r, f); text != nullptr) texts.emplace_back(text);
    DBFClose(dbf);
  }
  std::string everyPair;
  for (int left = 1; left < 256; ++left)
    for (int right = 1; right < 256; ++right) everyPair += {static_cast<char>(left), static_cast<char>(right)};
  for (std::size_t at = 0; at < everyPair.size(); at += 120) texts.push_back(everyPair.substr(at, 120));
  return texts;
}

// A font the build made no metrics for (a copy of the list font elsewhere:
// another path, inode and modification time) is read with FreeType when
// first measured, and every text has the width it has from the build's
// file. The child process measures with the copy and writes its widths;
// this process measures the same texts from the file. The child is forked
// (nothing measured yet, and it sees this test's folder).
TEST(ListFontFileDeathTest, AFontWithoutAFileIsMeasuredFromTheFontWithTheSameWidths) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing_support::TempDir dir;
  const std::string copy = dir.path("copy.ttf"), widthsFile = dir.path("widths");
  fs::copy_file(platform::ListFontFile, copy);
  const std::vector<std::string> texts = listingTexts();
  ASSERT_GT(texts.size(), 1000u);
  EXPECT_EXIT(
      {
        ::setenv(platform::ListFontVariable, copy.c_str(), 1);
        std::ofstream out(widthsFile);
        out << platform::listFontLoaded() << ' ' << (platform::GetTextExtent("x", 1) >> 16);
        for (const std::string& t : texts) out << ' ' << platform::measureText(t);
        out.close();
        std::exit(out ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  std::ifstream in(widthsFile);
  int loaded = 0;
  std::uint32_t lineHeight = 0;
  in >> loaded >> lineHeight;
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(lineHeight, platform::GetTextExtent("x", 1) >> 16);
  for (const std::string& t : texts) {
    int fromFont = -1;
    in >> fromFont;
    ASSERT_EQ(fromFont, platform::measureText(t)) << t;
  }
}

// What makes a metrics file not the font's, or not whole.
struct Refusal {
  const char* name;
  std::function<void(std::string& bytes)> damage;  // applied to a good file's bytes
  std::function<void(platform::FontFileIdentity&)> otherFont;
};

class ListFontFileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ListFontFileRefusal, IsNotMapped) {
  testing_support::TempDir dir;
  const auto font = platform::identifyFontFile(platform::ListFontFile);
  ASSERT_TRUE(font);
  const auto metrics = freeTypeMetrics(platform::ListFontFile);
  ASSERT_TRUE(metrics);
  const std::string file = dir.path("list-font.metrics");
  std::string error;
  ASSERT_TRUE(platform::writeListFontFile(file, *font, platform::ListFontPixelSize, *metrics, error)) << error;
  ASSERT_TRUE(platform::mapListFontFile(file, *font, platform::ListFontPixelSize)) << "the good file itself";

  std::string bytes = testing_support::readFile(file);
  platform::FontFileIdentity asked = *font;
  if (GetParam().damage) GetParam().damage(bytes);
  if (GetParam().otherFont) GetParam().otherFont(asked);
  dir.write("list-font.metrics", bytes);
  EXPECT_FALSE(platform::mapListFontFile(file, asked, platform::ListFontPixelSize));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFontFileRefusal,
    testing::Values(Refusal{"Empty", [](std::string& b) { b.clear(); }, {}},
                    Refusal{"HeaderOnly", [](std::string& b) { b.resize(64); }, {}},
                    Refusal{"OneByteShort", [](std::string& b) { b.pop_back(); }, {}},
                    Refusal{"OneByteLong", [](std::string& b) { b.push_back('x'); }, {}},
                    Refusal{"OtherKindOfFile", [](std::string& b) { b[0] = 'X'; }, {}},
                    Refusal{"OtherFormatVersion", [](std::string& b) { b[8] ^= 2; }, {}},
                    Refusal{"OtherPixelSize", [](std::string& b) { b[12] ^= 1; }, {}},
                    // The path's length says the file ends elsewhere.
                    Refusal{"PathLengthPastTheEnd", [](std::string& b) { b[20] ^= 4; }, {}},
                    Refusal{"OtherPathBytes", [](std::string& b) { b.back() ^= 1; }, {}},
                    // A font updated or replaced since the file was made.
                    Refusal{"FontOfOtherSize", {}, [](platform::FontFileIdentity& f) { ++f.size; }},
                    Refusal{"FontModifiedSince", {}, [](platform::FontFileIdentity& f) { ++f.modifiedNanoseconds; }},
                    Refusal{"FontModifiedSecondsSince", {}, [](platform::FontFileIdentity& f) { --f.modifiedSeconds; }},
                    Refusal{"OtherInode", {}, [](platform::FontFileIdentity& f) { ++f.inode; }},
                    Refusal{"OtherDevice", {}, [](platform::FontFileIdentity& f) { ++f.device; }},
                    Refusal{"OtherFontPath", {}, [](platform::FontFileIdentity& f) { f.path.back() = 'x'; }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ListFontFile, AMissingFileOrAFolderIsNotMapped) {
  testing_support::TempDir dir;
  const auto font = platform::identifyFontFile(platform::ListFontFile);
  ASSERT_TRUE(font);
  EXPECT_FALSE(platform::mapListFontFile(dir.path("none"), *font, platform::ListFontPixelSize));
  EXPECT_FALSE(platform::mapListFontFile(dir.path(), *font, platform::ListFontPixelSize));
  EXPECT_FALSE(platform::identifyFontFile(dir.path("none.ttf").c_str()));
}

// The build's program: it writes a file that maps for the font it names,
// leaves it when it is still the font's, and writes none without a font.
TEST(ListFontTableProgram, WritesTheFontsFileOrNoneWithoutAFont) {
  testing_support::TempDir dir;
  const std::string program = std::string(QUILLORA_TEST_BIN_DIR) + "/quillora-list-font-table";
  const std::string copy = dir.path("copy.ttf"), out = dir.path("out.metrics");
  fs::copy_file(platform::ListFontFile, copy);
  ASSERT_EQ(std::system((program + " " + out + " " + copy + " >/dev/null").c_str()), 0);
  const auto font = platform::identifyFontFile(copy.c_str());
  ASSERT_TRUE(font);
  {
    const auto mapped = platform::mapListFontFile(out, *font, platform::ListFontPixelSize);
    ASSERT_TRUE(mapped);
    const auto reference = freeTypeMetrics(copy.c_str());
    ASSERT_TRUE(reference);
    EXPECT_EQ(std::memcmp(mapped->pairAdvance(), reference->pairAdvance, sizeof reference->pairAdvance), 0);
  }
  const auto firstWrite = fs::last_write_time(out);
  ASSERT_EQ(std::system((program + " " + out + " " + copy + " >/dev/null").c_str()), 0);
  EXPECT_EQ(fs::last_write_time(out), firstWrite) << "an up-to-date file is left as it is";

  fs::remove(copy);
  ASSERT_EQ(std::system((program + " " + out + " " + copy + " >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
