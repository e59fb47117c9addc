#include "platform/text_extent.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Restores the font's measuring after a test that installs a measurer.
struct MeasurerScope {
  explicit MeasurerScope(platform::TextMeasurer m) { platform::setTextMeasurer(std::move(m)); }
  ~MeasurerScope() { platform::setTextMeasurer({}); }
};

TEST(TextExtent, TheListFontIsLoaded) { EXPECT_TRUE(platform::listFontLoaded()); }

// Expected widths come from DejaVu Sans' own advance widths (2048 units to
// the em) at 13 pixels, not from the measuring code.
struct WidthCase {
  const char* name;
  std::string text;
  int pixels;
};

class FontWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(FontWidths, MatchTheFontsAdvances) {
  ASSERT_TRUE(platform::listFontLoaded());
  EXPECT_EQ(platform::measureText(GetParam().text), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    DejaVuSans13, FontWidths,
    testing::Values(WidthCase{"Empty", "", 0},
                    // ten digits of 1303 units: 82.71 px, rounded once at the end
                    WidthCase{"Digits", "0123456789", 83},
                    // ten W of 2025 units: 128.54 px
                    WidthCase{"TenW", std::string(10, 'W'), 129},
                    // ten blanks of 651 units: 41.3 px
                    WidthCase{"Blanks", std::string(10, ' '), 41},
                    // 0x97 is the em dash (2048 units) in code page 1252, not a control
                    WidthCase{"EmDash1252", std::string(5, '\x97'), 65},
                    // 0xE9 is e acute (1260 units)
                    WidthCase{"EAcute", std::string(8, '\xe9'), 64}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(TextExtent, NeighboursAreKerned) {
  ASSERT_TRUE(platform::listFontLoaded());
  // A and V are 1401 units each; the font kerns A-V and V-A by -131 units
  // and A-A by +57: eight glyphs and seven pairs.
  EXPECT_EQ(platform::measureText("AVAVAVAV"), 65);  // (8 * 1401 - 7 * 131) * 13 / 2048 = 65.3
  EXPECT_EQ(platform::measureText("AAAAAAAA"), 74);  // (8 * 1401 + 7 * 57) * 13 / 2048 = 73.7
}

// Plug-in instances measure on several threads at once (the web host steps
// them on a thread pool), each meeting kerning pairs for the first time.
TEST(TextExtent, ThreadsMeasuringAtOnceGetTheSameWidths) {
  ASSERT_TRUE(platform::listFontLoaded());
  std::vector<std::string> texts;
  for (int b = 0x20; b < 0x100; ++b)
    texts.push_back(std::string("Tw") + static_cast<char>(b) + "AVo" + static_cast<char>(0x120 - b) + "y.");
  std::vector<std::vector<int>> widths(6);
  std::vector<std::thread> threads;
  for (auto& w : widths)
    threads.emplace_back([&texts, &w] {
      for (const std::string& t : texts) w.push_back(platform::measureText(t));
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int alone = platform::measureText(texts[i]);
    for (const auto& w : widths) ASSERT_EQ(w[i], alone) << i;
  }
}

TEST(TextExtent, GetTextExtentGivesTheWidthLowAndTheLineHeightHigh) {
  const std::uint32_t extent = platform::GetTextExtent("0123456789", 10);
  EXPECT_EQ(extent & 0xFFFF, static_cast<std::uint32_t>(platform::measureText("0123456789")));
  EXPECT_GE(extent >> 16, static_cast<std::uint32_t>(platform::ListFontPixelSize));
  // Only `count` bytes are measured.
  EXPECT_EQ(platform::GetTextExtent("0123456789", 3) & 0xFFFF,
            static_cast<std::uint32_t>(platform::measureText("012")));
  EXPECT_EQ(platform::GetTextExtent(nullptr, 5) & 0xFFFF, 0u);
  EXPECT_EQ(platform::GetTextExtent("abc", 0) & 0xFFFF, 0u);
  EXPECT_EQ(platform::GetTextExtent("abc", -1) & 0xFFFF, 0u);
}

TEST(TextExtent, AnInstalledMeasurerAnswersUntilRemoved) {
  const int fontWidth = platform::measureText("price");
  {
    MeasurerScope scope([](std::string_view text) { return text == "wide" ? 100000 : text == "neg" ? -5 : 61; });
    EXPECT_EQ(platform::measureText("price"), 61);
    EXPECT_EQ(platform::measureText("neg"), 0);
    // The 16-bit width is cut, not wrapped.
    EXPECT_EQ(platform::GetTextExtent("wide", 4) & 0xFFFF, 0xFFFFu);
  }
  EXPECT_EQ(platform::measureText("price"), fontWidth);
}

// Without its font the stand-in estimates instead of failing. The font is
// loaded once per process, so the check runs in a fresh child process.
TEST(TextExtentDeathTest, AMissingFontFallsBackToTheEstimate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv(platform::ListFontVariable, "/nonexistent/font.ttf", 1);
        const bool loaded = platform::listFontLoaded();
        const int width = platform::measureText("abcdefghij");
        std::exit(!loaded && width == 10 * platform::FallbackCharacterPixels ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
