// The listing line layout: tabs and blanks after the first two columns by
// their widths in pixels, then "%s%s\t%s%6s %s" added to list 118. Widths
// come from a measurer that answers chosen values.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ordering/quillora.h"
#include "platform/text_extent.h"
#include "common/fixed_text.h"
#include "tests/support/recording_host.h"

namespace {

using quillora::Quillora;

constexpr std::uint32_t Handle = 43;

class ListingLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setTextMeasurer([this](std::string_view text) {
      const auto it = widths.find(std::string(text));
      return it != widths.end() ? it->second : static_cast<int>(text.size()) * 7;
    });
    common::copyText(q.currencySymbol, "$");
    common::copyText(q.currencyNation, "CAD");
  }
  void TearDown() override { platform::setTextMeasurer({}); }

  // The line added for these fields.
  std::string lineFor(const std::string& f1, const std::string& f2, const std::string& f3) {
    common::copyText(q.fieldText1, f1);
    common::copyText(q.fieldText2, f2);
    common::copyText(q.fieldText3, f3);
    host.clearRecords();
    q.addListingLine();
    const auto calls = host.callsNamed("HostAddListString");
    if (calls.size() != 1) return "<" + std::to_string(calls.size()) + " lines>";
    EXPECT_EQ(testing_support::intArg(calls[0], "item"), 118);
    return testing_support::textArg(calls[0], "text");
  }

  std::map<std::string, int> widths;
  testing_support::RecordingHost host;
  Quillora q{Handle};
};

// The alignment text of the first column for a description of width w.
TEST_F(ListingLayoutTest, FirstColumnThresholds) {
  struct Case {
    int width;
    const char* alignment;
  };
  const Case cases[] = {
      {0, "\t\t\t\t\t\t\t"},
      {59, "\t\t\t\t\t\t\t"},
      {60, "   \t\t\t\t\t\t"},
      {65, "   \t\t\t\t\t\t"},
      {69, "   \t\t\t\t\t\t"},
      {70, "\t\t\t\t\t\t"},
      {100, "\t\t\t\t\t\t"},
      {119, "\t\t\t\t\t\t"},
      {120, "   \t\t\t\t\t"},
      {129, "   \t\t\t\t\t"},
      {130, "\t\t\t\t\t"},
      {180, "   \t\t\t\t"},
      {190, "\t\t\t\t"},
      {240, "   \t\t\t"},
      {250, "\t\t\t"},
      {300, "   \t\t"},
      {310, "\t\t"},
      {359, "\t\t"},
      {360, "  \t"},
      {369, "  \t"},
      {370, "\t"},
      {5000, "\t"},
      // Widths are signed 16-bit: 40000 reads as a negative width.
      {40000, "\t\t\t\t\t\t\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    widths = {{"Atlas", c.width}, {"A1", 100}};
    EXPECT_EQ(lineFor("Atlas", "A1", "9.50"), std::string("Atlas") + c.alignment + "A1\t$  9.50 CAD");
    EXPECT_EQ(q.columnWidth, 100);  // the last width measured: the second column's
  }
}

TEST_F(ListingLayoutTest, SecondColumnThresholds) {
  struct Case {
    int width;
    const char* alignment;
  };
  for (const Case& c : {Case{0, "\t"}, Case{59, "\t"}, Case{60, "   "}, Case{69, "   "}, Case{70, ""},
                        Case{200, ""}}) {
    SCOPED_TRACE(c.width);
    widths = {{"Atlas", 400}, {"A1", c.width}};
    EXPECT_EQ(lineFor("Atlas", "A1", "9.50"), std::string("Atlas\tA1") + c.alignment + "\t$  9.50 CAD");
    EXPECT_EQ(q.columnWidth, c.width);
  }
}

TEST_F(ListingLayoutTest, EmptyColumnsAndPrices) {
  widths = {{"", 0}};
  EXPECT_EQ(lineFor("", "", ""), "\t\t\t\t\t\t\t\t\t$       CAD");
  widths = {{"Atlas", 400}, {"A1", 100}};
  EXPECT_EQ(lineFor("Atlas", "A1", "1234567.89"), "Atlas\tA1\t$1234567.89 CAD");
  EXPECT_EQ(lineFor("Atlas", "A1", "123456"), "Atlas\tA1\t$123456 CAD");
}

TEST_F(ListingLayoutTest, EmptyCurrencyTextsKeepTheTabAndTheBlank) {
  widths = {{"Atlas", 400}, {"A1", 100}};
  common::copyText(q.currencySymbol, "");
  common::copyText(q.currencyNation, "");
  EXPECT_EQ(lineFor("Atlas", "A1", "9.50"), "Atlas\tA1\t  9.50 ");
}

TEST_F(ListingLayoutTest, TrailingBlanksAreNeitherMeasuredNorShown) {
  widths = {{"Atlas", 400}, {"A1", 100}};
  EXPECT_EQ(lineFor("Atlas   ", "A1 ", "9.50  "), "Atlas\tA1\t$  9.50 CAD");
}

TEST_F(ListingLayoutTest, TheFullestLineFitsWhole) {
  // The longest fields the reader hands over: 108, 60 and 191 bytes.
  const std::string f1(108, 'd'), f2(60, 's'), f3(191, '9');
  widths = {{f1, 65}, {f2, 65}};
  common::copyText(q.currencySymbol, "EUR ");
  common::copyText(q.currencyNation, "Euros");
  EXPECT_EQ(lineFor(f1, f2, f3), f1 + "   \t\t\t\t\t\t" + f2 + "   \tEUR " + f3 + " Euros");
}

TEST_F(ListingLayoutTest, TextWidthTakesTheLow16BitsSigned) {
  widths = {{"a", 59}, {"b", 32767}, {"c", 32768}, {"d", 70000}};
  EXPECT_EQ(q.textWidth("a"), 59);
  EXPECT_EQ(q.textWidth("b"), 32767);
  EXPECT_EQ(q.textWidth("c"), -32768);
  EXPECT_EQ(q.textWidth("d"), -1);  // the extent is cut to 0xFFFF
  EXPECT_EQ(q.textWidth(""), 0);
}

TEST_F(ListingLayoutTest, RealFontWidthsLineUpWithTheThresholds) {
  platform::setTextMeasurer({});
  ASSERT_TRUE(platform::listFontLoaded());
  // Ten digits measure 83 px in the list font: past 60 and 70, below 120.
  EXPECT_EQ(lineFor("0123456789", "x", "1"), "0123456789\t\t\t\t\t\tx\t\t$     1 CAD");
}

}  // namespace
