// The dialog model: the state of a dialog's items as the plug-in fills it
// and the caller changes it, through the host services.
#include <gtest/gtest.h>

#include "host/services/dialog_model.h"
#include "host/services/module_resources.h"
#include "host/services/resource_script.h"
#include "host/services/selection_flags.h"
#include "quillora/host_services.h"
#include "tests/support/recording_host.h"

namespace {

const char* const Script =
    "700 DIALOG 0, 0, 100, 100\n"
    "BEGIN\n"
    "  CONTROL \"start\", 10, \"EDIT\", 0x50810000, 0, 0, 10, 10\n"
    "  CONTROL \"\", 11, \"LISTBOX\", 0x50211089, 0, 0, 10, 10\n"
    "  CONTROL \"\", 12, \"LISTBOX\", 0x50201001, 0, 0, 10, 10\n"
    "  CONTROL \"\", 13, \"COMBOBOX\", 0x50210003, 0, 0, 10, 10\n"
    "  CONTROL \"A\", 20, \"BorRadio\", 0x50030009, 0, 0, 10, 10\n"
    "  CONTROL \"B\", 21, \"BorRadio\", 0x50000009, 0, 0, 10, 10\n"
    "  CONTROL \"C\", 22, \"BorRadio\", 0x50020009, 0, 0, 10, 10\n"
    "END\n";

class DialogServices : public ::testing::Test {
 protected:
  static constexpr std::uint32_t H = 5;
  static constexpr std::uint16_t Module = 77;

  void SetUp() override {
    alchemw::registerModuleTemplates(Module, alchemw::parseResourceScript(Script).dialogs);
  }
  void TearDown() override {
    alchemw::unregisterModule(Module);
    alchemw::forgetInstance(H);
  }
  testing_support::RecordingHost host;
};

alchemw::Dialog makeDialog() { return alchemw::Dialog(alchemw::parseResourceScript(Script).dialogs.at(0)); }

// A single-line edit keeps what a Windows one would: a line break ends the
// text, other control characters go; a multi-line edit keeps every byte.
TEST(DialogModel, ASingleLineEditKeepsOneLineWithoutControlCharacters) {
  struct Case {
    std::string given, kept;
  } cases[] = {
      {"Ada Lovelace", "Ada Lovelace"},
      {"Ada\r\n*************************************\r\nForged", "Ada"},
      {"Ada\nForged", "Ada"},
      {"\x1b[2JAda\x1b]0;x\x07", "[2JAda]0;x"},
      {std::string("\0", 1), ""},
      {std::string("41\0" "11\t1111\x7f", 10), "41111111"},
      {"Zo\xeb \x80 \xa0", "Zo\xeb \x80 \xa0"},  // code page 1252 letters stay
  };
  for (const Case& c : cases) {
    alchemw::Dialog d = makeDialog();
    ASSERT_TRUE(d.setText(10, c.given));
    EXPECT_EQ(d.text(10), c.kept) << c.given;
  }
  alchemw::Dialog multi(alchemw::parseResourceScript(
                            "701 DIALOG 0, 0, 9, 9\nBEGIN\n  CONTROL \"\", 10, \"EDIT\", 0x50810004, 0, 0, 9, 9\nEND\n")
                            .dialogs.at(0));
  ASSERT_TRUE(multi.setText(10, "line 1\r\nline 2\t"));
  EXPECT_EQ(multi.text(10), "line 1\r\nline 2\t");
}

TEST(DialogModel, RadioButtonsUncheckOnlyWithinTheirGroup) {
  auto d = makeDialog();
  d.check(22);
  d.check(20);
  EXPECT_TRUE(d.isChecked(20));
  EXPECT_FALSE(d.isChecked(21));
  EXPECT_TRUE(d.isChecked(22));  // 22 starts a group of its own
  d.check(21);
  EXPECT_FALSE(d.isChecked(20));
  EXPECT_TRUE(d.isChecked(21));
  EXPECT_FALSE(d.check(10));  // an edit is no button
}

TEST(DialogModel, SingleSelectionListsKeepOneSelection) {
  auto d = makeDialog();
  for (const char* e : {"a", "b", "c"}) {
    d.addEntry(11, e);
    d.addEntry(12, e);
  }
  d.selectEntry(11, 0);
  d.selectEntry(11, 2);
  d.selectEntry(12, 0);
  d.selectEntry(12, 2);
  EXPECT_EQ(d.selection(11), (std::vector<int>{0, 2}));
  EXPECT_EQ(d.selection(12), (std::vector<int>{2}));
  EXPECT_FALSE(d.selectEntry(11, 3));
  EXPECT_FALSE(d.setSelection(12, {0, 1}));
  EXPECT_TRUE(d.setSelection(11, {1}));
  EXPECT_EQ(d.selection(11), (std::vector<int>{1}));
}

// A long list's selection is read a word of flags at a time: selections
// on and around the words' edges, the first and the last entry, and none.
TEST(DialogModel, ALongListReadsBackExactlyItsSelection) {
  const std::vector<std::vector<int>> selections = {
      {}, {0}, {199}, {0, 63, 64, 127, 128, 199}, {62, 63}, {64, 65, 66}, {1, 100, 198}};
  for (const std::vector<int>& chosen : selections) {
    auto d = makeDialog();
    for (int i = 0; i < 200; ++i) d.addEntry(11, "entry " + std::to_string(i));
    ASSERT_TRUE(d.setSelection(11, chosen));
    EXPECT_EQ(d.selection(11), chosen);
    EXPECT_EQ(d.selectionCount(11), chosen.size());
  }
}

// Flags dropped by shrinking the vector may stay set in its last word;
// they are not counted or found.
TEST(SelectionFlags, CountAndFindOnlyTheFlagsInTheVector) {
  for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                 std::size_t{129}}) {
    SCOPED_TRACE(kept);
    std::vector<bool> flags(192, true);
    flags.resize(kept);  // the flags past the end stay set in their words
    EXPECT_EQ(alchemw::countSet(flags), kept);
    EXPECT_EQ(alchemw::nextSet(flags, kept), kept);
    if (kept > 0) {
      flags[kept - 1] = false;
      EXPECT_EQ(alchemw::countSet(flags), kept - 1);
      EXPECT_EQ(alchemw::nextSet(flags, kept - 1), kept);
      EXPECT_EQ(alchemw::nextSet(flags, 0), kept == 1 ? 1u : 0u);
    }
  }
}

TEST(DialogModel, ComboTextIsItsCurrentEntry) {
  auto d = makeDialog();
  EXPECT_EQ(d.text(13), "");
  d.addEntry(13, "Visa");
  d.addEntry(13, "Amex");
  EXPECT_EQ(d.text(13), "");
  d.setCurrent(13, 1);
  EXPECT_EQ(d.text(13), "Amex");
  EXPECT_FALSE(d.setCurrent(13, 2));
  EXPECT_TRUE(d.setText(13, "Visa"));
  EXPECT_EQ(d.text(13), "Visa");
  EXPECT_FALSE(d.setText(13, "Diners"));
}

TEST_F(DialogServices, ServicesFillAndReadBackAnOpenedTemplate) {
  HostOpenDialog(H, 700, Module);
  ASSERT_TRUE(host.problems.empty());
  // A template's text is the item's text until the plug-in sets another.
  char buffer[6];
  EXPECT_EQ(HostGetItemTextLength(H, 10), 5);
  HostSetItemText(H, 10, "longer than the buffer");
  EXPECT_EQ(HostGetItemText(H, 10, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "longe");
  EXPECT_EQ(HostGetItemTextLength(H, 10), 22);

  for (const char* e : {"one", "two", "three"}) HostAddListString(H, 11, e);
  HostSetListSelection(H, 11, 2);
  HostSetListSelection(H, 11, 0);
  HostSetListSelection(H, 11, 9);  // out of range: ignored
  std::int16_t indices[4] = {-1, -1, -1, -1};
  EXPECT_EQ(HostGetListSelCount(H, 11), 2);
  EXPECT_EQ(HostGetListSelections(H, 11, indices, 1), 1);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], -1);

  HostAddComboString(H, 13, "Visa");
  HostAddComboString(H, 13, "Amex");
  HostSetComboSelection(H, 13, 1);
  char card[20];
  HostGetItemText(H, 13, card, sizeof card);
  EXPECT_STREQ(card, "Amex");

  HostCheckButton(H, 21);
  EXPECT_NE(HostIsButtonChecked(H, 21), 0);
  EXPECT_EQ(HostIsButtonChecked(H, 20), 0);

  EXPECT_EQ(alchemw::currentScreen(H).kind, alchemw::Screen::Kind::Nothing);
  HostShowDialog(H);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].find(11)->entries.size(), 3u);
  auto screen = alchemw::currentScreen(H);
  ASSERT_EQ(screen.kind, alchemw::Screen::Kind::Dialog);
  // The caller changes the dialog; the plug-in reads the change back.
  screen.dialog->setText(10, "typed");
  alchemw::screenAnswered(H);
  EXPECT_EQ(alchemw::currentScreen(H).kind, alchemw::Screen::Kind::Nothing);
  HostGetItemText(H, 10, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "typed");

  // A message box goes on top; answering it takes it away.
  HostMessageBox(H, "text", "Caption", 64);
  screen = alchemw::currentScreen(H);
  ASSERT_EQ(screen.kind, alchemw::Screen::Kind::MessageBox);
  EXPECT_EQ(screen.box->caption, "Caption");
  alchemw::screenAnswered(H);
  EXPECT_EQ(alchemw::currentScreen(H).kind, alchemw::Screen::Kind::Nothing);
}

TEST_F(DialogServices, UnknownTemplateOpensNothingAndIsReported) {
  HostOpenDialog(H, 701, Module);
  ASSERT_EQ(host.problems.size(), 1u);
  EXPECT_NE(host.problems[0].find("701"), std::string::npos);
  char buffer[8] = "stale";
  EXPECT_EQ(HostGetItemText(H, 10, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  HostShowDialog(H);
  EXPECT_EQ(alchemw::currentScreen(H).kind, alchemw::Screen::Kind::Nothing);
}

}  // namespace
