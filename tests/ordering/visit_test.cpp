// Whole visits through the built module and the host library: a scripted
// caller answers each screen, and the host records every call it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/runner/instance_driver.h"
#include "tests/ordering/form_notices.h"
#include "tests/support/recording_host.h"
#include "tests/support/shop_fixture.h"

namespace {

using testing_support::intArg;
using testing_support::RecordingHost;
using testing_support::textArg;
using Calls = std::vector<std::string>;

constexpr std::uint32_t Handle = 31;
// Two card types, hence the 2 given to formCalls in the tests that keep these settings.
const std::string Cards = "[CURRENCY]\r\nCreditCards=Visa MasterCard\r\n";

// What the caller does with the order form before pressing a button.
struct FormEntries {
  // Typed in this order, so when an item appears twice the later text stands.
  std::vector<std::pair<std::int16_t, std::string>> texts;
  // Without a value the list stays as the form shows it; an empty vector clears it. Tests that
  // rely on a restored selection must leave this unset.
  std::optional<std::vector<int>> selection;
  std::int16_t radio = 0;           // 115 or 116; 0 leaves it
  // Optional because 0 is a real entry here, the first one, and cannot stand for "leave it" as it
  // does for the radio button.
  std::optional<int> cardType;      // the combo box's entry
};

// For 3 this gives {0, 1, 2}; for 0 it gives an empty vector, which as a selection clears the
// list.
std::vector<int> firstListings(int n) {
  std::vector<int> all(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
  return all;
}

// Answers to the screens. Each checks that the screen is the one the
// script expects; a wrong screen makes the caller leave.
RecordingHost::Answer onForm(FormEntries entries, std::int16_t button) {
  // The entries are moved into the lambda because it runs later, during the visit, when the
  // arguments of onForm are gone.
  return [entries = std::move(entries), button](alchemw::Screen& screen) -> std::optional<std::int16_t> {
    // The kind is tested first, since the dialog may only be followed when the screen is one.
    if (screen.kind != alchemw::Screen::Kind::Dialog || screen.dialog->layout().id != 100) {
      ADD_FAILURE() << "expected the order form on screen";
      return std::nullopt;
    }
    alchemw::Dialog& form = *screen.dialog;
    // A text that cannot be set is reported with its item number, but the rest is still entered
    // and the button still pressed, so the script goes on.
    for (const auto& [item, text] : entries.texts) EXPECT_TRUE(form.setText(item, text)) << item;
    if (entries.selection) {
      EXPECT_TRUE(form.setSelection(118, *entries.selection));
    }
    if (entries.radio != 0) {
      EXPECT_TRUE(form.check(entries.radio));
    }
    if (entries.cardType) {
      EXPECT_TRUE(form.setCurrent(119, *entries.cardType));
    }
    return button;
  };
}
RecordingHost::Answer onForm(std::int16_t button) { return onForm(FormEntries{}, button); }

RecordingHost::Answer onBox(std::string caption) {
  // The caption is copied into the answer for the same reason as the entries of onForm. A matching
  // box is answered with 1.
  return [caption](alchemw::Screen& screen) -> std::optional<std::int16_t> {
    if (screen.kind != alchemw::Screen::Kind::MessageBox || screen.box->caption != caption) {
      ADD_FAILURE() << "expected the box \"" << caption << "\" on screen";
      return std::nullopt;
    }
    return 1;
  };
}

// Serves the dialogs that need nothing entered: 500 is the help and 300 the confirmation in the
// scripts below.
RecordingHost::Answer onDialog(std::uint32_t number, std::int16_t button) {
  return [number, button](alchemw::Screen& screen) -> std::optional<std::int16_t> {
    if (screen.kind != alchemw::Screen::Kind::Dialog || screen.dialog->layout().id != number) {
      ADD_FAILURE() << "expected dialog " << number << " on screen";
      return std::nullopt;
    }
    return button;
  };
}

// The calls of each step, as the host receives them.
Calls startCalls() {
  // Last and first name are asked for twice: once without the middle name, as in item 102 (Jane
  // Doe), and once with it, as in item 112 (Jane Q Doe). The lists are compared whole, so a change
  // in the order of the calls fails the tests.
  return {"HostGetCommandLine",    "HostGetUserLastName",   "HostGetUserFirstName", "HostGetUserMiddleName",
          "HostGetUserLastName",   "HostGetUserFirstName",  "HostGetUserAddress1",  "HostGetUserAddress2",
          "HostGetUserCity",       "HostGetUserState",      "HostGetUserCountry",   "HostGetUserPostalCode",
          "HostGetUserHomePhone",  "HostGetUserWorkPhone"};
}
// With 3 listings, 2 card types and nothing to reselect this makes 1 + 14 + 3 + 0 + 2 + 3 = 23
// calls. The reselected count is the number of listings restored on this display, not the number
// selected since the visit began.
Calls formCalls(int listings, int cards, int reselected = 0) {
  Calls c{"HostOpenDialog"};
  c.insert(c.end(), 14, "HostSetItemText");  // 102 to 114, then the company name (101)
  c.insert(c.end(), static_cast<std::size_t>(listings), "HostAddListString");
  c.insert(c.end(), static_cast<std::size_t>(reselected), "HostSetListSelection");
  c.insert(c.end(), static_cast<std::size_t>(cards), "HostAddComboString");
  c.insert(c.end(), {"HostSetComboSelection", "HostCheckButton", "HostShowDialog"});
  return c;
}
Calls readBackCalls() {
  // Round brackets matter: they make eight copies of the name, where braces would mean a list of
  // elements. The whole read-back is 8 + 1 + 6 + 2 = 17 calls, and both list calls are expected
  // even when nothing is selected.
  Calls c(8, "HostGetItemText");
  c.push_back("HostIsButtonChecked");
  c.insert(c.end(), 6, "HostGetItemText");
  c.insert(c.end(), {"HostGetListSelCount", "HostGetListSelections"});
  return c;
}
// The count includes the five empty entries that follow the text, so a help file of three lines
// needs 8.
Calls helpCalls(int lines) {
  Calls c{"HostOpenDialog"};
  c.insert(c.end(), static_cast<std::size_t>(lines), "HostAddListString");
  c.push_back("HostShowDialog");
  return c;
}
// Lets a visit be written as a sum of its steps. The left side is taken by value, so appending to
// it leaves lists that are used several times, such as form below, unchanged.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Visit : public ::testing::Test {
 protected:
  Visit() : shop(Cards) {
    testing_support::quilloraModule();
    host.commandLineText = "DEMO";
    // The middle name is there to tell the caller's name in item 102 from the name on the card in
    // item 112. Designated initializers must follow the order of the members.
    host.userRecord = {.number = 12, .firstName = "Jane", .middleName = "Q", .lastName = "Doe",
                       .address1 = "12 Elm Street", .address2 = "", .city = "Springfield", .state = "IL",
                       .country = "USA", .postalCode = "62701", .homePhone = "555-0100", .workPhone = "555-0199"};
    shop.writeListings("DEMO", 3, "Acme Tea Traders", "77");
  }

  host::VisitResult visit() {
    host::VisitResult result = host::InstanceDriver(testing_support::quilloraModule(), Handle, host).run();
    // Answers left in the queue mean the visit ended before the script did, which the checks on
    // its result alone might not show.
    EXPECT_TRUE(host.answers.empty()) << host.answers.size() << " answers left unused";
    EXPECT_TRUE(host.problems.empty()) << (host.problems.empty() ? "" : host.problems.front());
    return result;
  }

  // The calls of the visit, without the instance lookups every entry point
  // makes and the binding at its creation.
  Calls visitCalls() const {
    // HostSetTitle is left out as well, so the expected lists need not mention it.
    Calls names;
    for (const std::string& n : host.callNames())
      if (n != "HostFindInstance" && n != "HostBindInstance" && n != "HostSetTitle") names.push_back(n);
    return names;
  }

  // The entry-point calls of the visit with their results, as "NAME:result"
  // (and "NAME(button):result" for PLUGDIALOG).
  std::vector<std::string> entryResults() const {
    std::vector<std::string> out;
    for (const auto& e : host.entries) {
      std::string s = e.name;
      if (s == "PLUGDIALOG") s += "(" + std::to_string(intArg(e, "button")) + ")";
      // PLUGDESTROY has no result and so appears as its bare name at the end of each list.
      if (e.result) s += ":" + std::to_string(testing_support::intResult(e));
      out.push_back(s);
    }
    return out;
  }

  // Counts order forms only, from 0. With the dialogs 100, 100, 500, 100, 100, form 2 is the
  // fourth dialog, since the help is skipped. The reference points into the host's records.
  const alchemw::Dialog& shownForm(std::size_t n) const {
    std::size_t seen = 0;
    // The id is compared first, so seen goes up only for order forms.
    for (const alchemw::Dialog& d : host.dialogs)
      if (d.layout().id == 100 && seen++ == n) return d;
    // GoogleTest reports the exception as a failure of the running test, so a missing form does
    // not pass unnoticed.
    throw std::runtime_error("fewer forms shown");
  }

  testing_support::Shop shop;
  RecordingHost host;
};

// The whole road of a caller who is refused, reads the help, asks for the
// brochure and cancels: every call the host receives, in order.
TEST_F(Visit, RefusedHelpBrochureAndCancel) {
  shop.writeHelp("Select listings, then OK.\r\n\r\nCall us.\r\n");
  // Nothing is selected here, so pressing OK is refused and the next screen is the box.
  host.answers.push_back(onForm({.texts = {{103, "7 New Road"}}}, 1));
  host.answers.push_back(onBox("OOPS!"));
  host.answers.push_back(onForm(998));
  host.answers.push_back(onDialog(500, 1));
  host.answers.push_back(onForm(199));
  host.answers.push_back(onForm(2));

  const host::VisitResult result = visit();

  EXPECT_EQ(result.end, host::VisitResult::End::Finished);
  const Calls form = formCalls(3, 2);
  // After the refusal the box follows the read-back directly. The answers to the box and to the
  // help read nothing back, so the form comes right after them. The same form list serves all four
  // displays because no listing is ever selected.
  EXPECT_EQ(visitCalls(), startCalls() + form + readBackCalls() + Calls{"HostMessageBox"} + form + readBackCalls() +
                              helpCalls(8) + form + readBackCalls() + Calls{"HostShowBrochure"} + form +
                              readBackCalls());
  // PLUGDIALOG(1) appears three times: OK on the form gives 0 because the box is then waiting, and
  // the answers to the box and to the help give 1. Each 1 is followed by a PLUGPROCESS that shows
  // the next screen or, at the end, answers 2.
  EXPECT_EQ(entryResults(),
            (std::vector<std::string>{"PLUGTYPE:1", "PLUGPROCESS:1", "PLUGPROCESS:0", "PLUGDIALOG(1):0",
                                      "PLUGDIALOG(1):1", "PLUGPROCESS:0", "PLUGDIALOG(998):1", "PLUGPROCESS:0",
                                      "PLUGDIALOG(1):1", "PLUGPROCESS:0", "PLUGDIALOG(199):1", "PLUGPROCESS:0",
                                      "PLUGDIALOG(2):1", "PLUGPROCESS:2", "PLUGDESTROY"}));

  std::vector<std::int64_t> templates;
  for (const auto& c : host.callsNamed("HostOpenDialog")) {
    templates.push_back(intArg(c, "template"));
    EXPECT_EQ(intArg(c, "module"), testing_support::TestModuleInstance);
  }
  EXPECT_EQ(templates, (std::vector<std::int64_t>{100, 100, 500, 100, 100}));

  // The first form, item by item as it was filled.
  std::vector<std::pair<std::int64_t, std::string>> filled;
  for (const auto& c : host.callsNamed("HostSetItemText")) {
    filled.emplace_back(intArg(c, "item"), textArg(c, "text"));
    // Each form sets 14 texts, so stopping there keeps the later forms out of the comparison.
    if (filled.size() == 14) break;
  }
  // The order is that of the calls, not of the item numbers: 112 comes before 111, and 110 after
  // 113. An item with nothing to show is still set, to an empty text.
  EXPECT_EQ(filled, (std::vector<std::pair<std::int64_t, std::string>>{
                        {102, "Jane Doe"}, {103, "12 Elm Street"}, {104, ""}, {105, "Springfield"}, {106, "IL"},
                        {107, "62701"}, {108, "555-0100"}, {109, "555-0199"}, {112, "Jane Q Doe"}, {111, ""},
                        {113, ""}, {110, ""}, {114, ""}, {101, "Acme Tea Traders"}}));
  const auto combos = host.callsNamed("HostAddComboString");
  // Stops the test before the two entries are read from a list that is too short.
  ASSERT_GE(combos.size(), 2u);
  EXPECT_EQ(textArg(combos[0], "text"), "Visa");
  EXPECT_EQ(textArg(combos[1], "text"), "MasterCard");
  // No card type has been chosen yet, so the last entry is made current: index 1 of the two.
  EXPECT_EQ(intArg(host.callsNamed("HostSetComboSelection")[0], "index"), 1);
  EXPECT_EQ(intArg(host.callsNamed("HostCheckButton")[0], "item"), 116);

  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, form_notices::NothingSelected);
  EXPECT_EQ(host.boxes[0].style, 64);
  EXPECT_EQ(host.brochures, std::vector<std::int32_t>{77});

  // Help: its lines, then five empty entries.
  const alchemw::Dialog& help = host.dialogs[2];
  ASSERT_EQ(help.layout().id, 500u);
  EXPECT_EQ(help.find(501)->entries,
            (std::vector<std::string>{"Select listings, then OK.", "", "Call us.", "", "", "", "", ""}));

  // Every later form carries what the caller typed into the first.
  for (std::size_t n = 1; n < 4; ++n) EXPECT_EQ(shownForm(n).find(103)->text, "7 New Road") << n;
  EXPECT_TRUE(host.activity.empty());
}

TEST_F(Visit, CancelFromTheForm) {
  host.answers.push_back(onForm(2));
  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);
  // Cancel reads the whole form back too before the visit ends.
  EXPECT_EQ(visitCalls(), startCalls() + formCalls(3, 2) + readBackCalls());
  EXPECT_EQ(entryResults(), (std::vector<std::string>{"PLUGTYPE:1", "PLUGPROCESS:1", "PLUGPROCESS:0",
                                                      "PLUGDIALOG(2):1", "PLUGPROCESS:2", "PLUGDESTROY"}));
  EXPECT_TRUE(host.boxes.empty());
}

struct OkCase {
  const char* name;
  std::string settings;    // what follows the shop's directories
  int listings;            // selected
  // 115 pays by cheque and 116 by card, as the cases below use them.
  std::int16_t radio;
  std::vector<std::pair<std::int16_t, std::string>> payment;
  const char* caption;     // the refusal; null: the order goes to the confirmation
};
void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class OkPressed : public Visit, public ::testing::WithParamInterface<OkCase> {};

const std::vector<std::pair<std::int16_t, std::string>> CardFilled = {
    {111, "4111111111111111"}, {112, "Jane Q Doe"}, {113, "12/30"}};
// Entries from b come after those from a and so override them when typed. With CardFilled and a
// new text for 111 the result holds 111 twice, and the later one stands.
std::vector<std::pair<std::int16_t, std::string>> with(std::vector<std::pair<std::int16_t, std::string>> a,
                                                       std::vector<std::pair<std::int16_t, std::string>> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(OkPressed, RefusesOrConfirms) {
  const OkCase& c = GetParam();
  shop.writeSettings(testing_support::shopSettings(c.settings));
  // Replaces the three listings of the fixture, since the largest case has to select 51.
  shop.writeListings("DEMO", 60);
  FormEntries entries{.texts = with({{102, "Jane Roe"}, {103, "1 High St"}, {105, "Leeds"}, {108, "0113"}},
                                    c.payment),
                      .selection = firstListings(c.listings),
                      .radio = c.radio};
  host.answers.push_back(onForm(entries, 1));
  // A refused order needs two more answers, one for the box and one to cancel the form that
  // returns; an accepted one leaves straight from the confirmation.
  if (c.caption != nullptr) {
    host.answers.push_back(onBox(c.caption));
    host.answers.push_back(onForm(2));
  } else {
    host.answers.push_back(onDialog(300, 2));
  }

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  if (c.caption == nullptr) {
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_EQ(host.dialogs[1].layout().id, 300u);
    return;
  }
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, c.caption);
  EXPECT_EQ(host.boxes[0].style, 64);
  // The form comes back with everything the caller entered (the last text
  // given to each item), whole.
  const alchemw::Dialog& again = shownForm(1);
  // Filling a map in typing order keeps the last text of each item. Comparing the raw pairs would
  // fail where with() has overridden an entry.
  std::map<std::int16_t, std::string> entered;
  for (const auto& [item, text] : entries.texts) entered[item] = text;
  for (const auto& [item, text] : entered) EXPECT_EQ(again.find(item)->text, text) << item;
  EXPECT_TRUE(again.isChecked(c.radio));
  EXPECT_EQ(again.find(101)->text, "Acme Tea Traders");
}

// The limits are tested from both sides where they are close: 50 listings pass and 51 do not, a
// cheque ID of 4 passes and one of 5 does not, a card number of 24 passes and one of 25 does not.
// When card number and expiry are both too long, the card number is the one reported. Only the
// fields of the chosen way of paying count, so a card number of 30 does not stop a cheque order.
INSTANTIATE_TEST_SUITE_P(
    Orders, OkPressed,
    ::testing::Values(
        OkCase{"NothingSelected", Cards, 0, 116, CardFilled, "OOPS!"},
        OkCase{"FiftyOneListings", Cards, 51, 116, CardFilled, "Too Much at Once!"},
        OkCase{"FiftyListings", Cards, 50, 116, CardFilled, nullptr},
        OkCase{"ChequeWithoutIdThoughCardFilled", Cards, 2, 115, CardFilled, "ID Number Missing!"},
        OkCase{"ChequeWithId", Cards, 2, 115, {{110, "0042"}}, nullptr},
        OkCase{"CardWithoutExpiry", Cards, 1, 116, {{111, "4111"}, {112, "Jane Roe"}, {113, ""}},
               "Credit Information Missing!"},
        OkCase{"CardWithoutCardType", "", 1, 116, CardFilled, nullptr},
        // Payment entries longer than their fields are refused, and the form
        // comes back with them whole.
        OkCase{"ChequeIdOfFourFits", Cards, 1, 115, {{110, "0731"}}, nullptr},
        OkCase{"ChequeIdOfSixRefused", Cards, 1, 115, {{110, "000731"}}, "ID Number Too Long!"},
        OkCase{"ChequeIdOfFiveRefused", Cards, 1, 115, {{110, "98765"}}, "ID Number Too Long!"},
        OkCase{"CardNumberOf25Refused", Cards, 1, 116, with(CardFilled, {{111, std::string(25, '4')}}),
               "Card Number Too Long!"},
        OkCase{"CardNumberOf24Fits", Cards, 1, 116, with(CardFilled, {{111, std::string(24, '4')}}), nullptr},
        OkCase{"ExpiryOf10Refused", Cards, 1, 116, with(CardFilled, {{113, "12/30/2030"}}),
               "Expiration Date Too Long!"},
        OkCase{"IssueOf20Refused", Cards, 1, 116, with(CardFilled, {{114, std::string(20, '1')}}),
               "Issue Number Too Long!"},
        OkCase{"CardNumberBeforeExpiry", Cards, 1, 116,
               with(CardFilled, {{111, std::string(30, '4')}, {113, "12/30/2030"}}), "Card Number Too Long!"},
        OkCase{"LongCardNumberOfAChequeOrderIgnored", Cards, 1, 115,
               with(CardFilled, {{110, "42"}, {111, std::string(30, '4')}}), nullptr},
        OkCase{"LongChequeIdOfACardOrderIgnored", Cards, 1, 116, with(CardFilled, {{110, "000731"}}), nullptr},
        // Names and addresses are cut as always.
        OkCase{"LongNameAndAddressCut", Cards, 1, 116, with(CardFilled, {{112, std::string(70, 'N')}}), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrochureCase {
  const char* name;
  const char* brochure;  // record 1's third field
  bool shown;
};
void PrintTo(const BrochureCase& c, std::ostream* os) { *os << c.name; }

class BrochureVisit : public Visit, public ::testing::WithParamInterface<BrochureCase> {};

TEST_P(BrochureVisit, ShownOrSorryThenTheFormAgain) {
  // Writes the catalogue again with this case's brochure field; it has to happen before the visit,
  // which reads it at the start.
  shop.writeListings("DEMO", 3, "Acme Tea Traders", GetParam().brochure);
  host.answers.push_back(onForm(199));
  if (!GetParam().shown) host.answers.push_back(onBox("Sorry!"));
  host.answers.push_back(onForm(2));

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  if (GetParam().shown) {
    // The text is converted only in this branch, because std::stoi throws on the empty field of
    // the None case.
    EXPECT_EQ(host.brochures, std::vector<std::int32_t>{std::stoi(GetParam().brochure)});
    EXPECT_TRUE(host.boxes.empty());
  } else {
    EXPECT_TRUE(host.brochures.empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, form_notices::NoBrochure);
  }
  // Two forms either way: a box is not counted among the dialogs.
  EXPECT_EQ(host.dialogs.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Brochures, BrochureVisit,
                         ::testing::Values(BrochureCase{"Numbered", "77", true}, BrochureCase{"Zero", "0", false},
                                           BrochureCase{"None", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every selected listing comes back after the form was left and shown
// again: restored once the listings are in the list, before the card
// types are added.
TEST_F(Visit, EverySelectedListingIsSelectedAgain) {
  host.answers.push_back(onForm({.selection = std::vector<int>{2}}, 199));
  host.answers.push_back(onForm({.selection = std::vector<int>{0, 2}}, 199));
  // The empty vector clears the list on purpose. Leaving the selection out would keep {0, 2}, and
  // the fourth form would show it again.
  host.answers.push_back(onForm({.selection = std::vector<int>{}}, 199));
  host.answers.push_back(onForm(2));

  visit();

  const Calls brochure{"HostShowBrochure"};
  // The third argument follows the selection made on the form before: 1 after {2}, 2 after {0, 2},
  // and none after the cleared list.
  EXPECT_EQ(visitCalls(), startCalls() + formCalls(3, 2) + readBackCalls() + brochure + formCalls(3, 2, 1) +
                              readBackCalls() + brochure + formCalls(3, 2, 2) + readBackCalls() + brochure +
                              formCalls(3, 2) + readBackCalls());
  std::vector<std::int64_t> reselected;
  for (const auto& c : host.callsNamed("HostSetListSelection")) {
    EXPECT_EQ(intArg(c, "item"), 118);
    reselected.push_back(intArg(c, "index"));
  }
  // The 2 comes from the second form; 0 and 2 come from the third, in list order.
  EXPECT_EQ(reselected, (std::vector<std::int64_t>{2, 0, 2}));
  EXPECT_EQ(shownForm(1).selection(118), std::vector<int>{2});
  EXPECT_EQ(shownForm(2).selection(118), (std::vector<int>{0, 2}));
  EXPECT_TRUE(shownForm(3).selection(118).empty());
}

// A notice sends the caller back with two listings selected; pressing OK
// again orders both, without picking them anew.
TEST_F(Visit, SelectionsSurviveANoticeIntoTheConfirmation) {
  // Paying by cheque without an ID is what brings up the notice.
  host.answers.push_back(onForm({.selection = std::vector<int>{0, 2}, .radio = 115}, 1));
  host.answers.push_back(onBox("ID Number Missing!"));
  // Neither selection nor radio button is given, so the order rests on what the form restored.
  // Typing the ID is all that was missing.
  host.answers.push_back(onForm({.texts = {{110, "12"}}}, 1));
  host.answers.push_back(onDialog(300, 2));

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  EXPECT_EQ(shownForm(1).selection(118), (std::vector<int>{0, 2}));
  // The form, the form again after the notice, and the confirmation; the box is not among them.
  ASSERT_EQ(host.dialogs.size(), 3u);
  EXPECT_NE(host.dialogs[2].find(301)->text.find("2 purchases"), std::string::npos) << host.dialogs[2].find(301)->text;
}

// A help file with LF line ends is shown line by line.
TEST_F(Visit, HelpWithLineFeedsAloneShowsLineByLine) {
  shop.writeHelp("Select listings, then OK.\nCall us.\n");
  host.answers.push_back(onForm(998));
  host.answers.push_back(onDialog(500, 1));
  host.answers.push_back(onForm(2));

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  // Two lines and five empty entries make 7.
  EXPECT_EQ(host.dialogs[1].find(501)->entries,
            (std::vector<std::string>{"Select listings, then OK.", "Call us.", "", "", "", "", ""}));
}

struct ComboCase {
  const char* name;
  std::string cards;
  std::optional<int> chosen;  // what the caller picks on the first display
  std::vector<std::string> entries;
  // The current entry when the form is first shown, before the caller picks anything. It is -1
  // when the box has no entries.
  int firstCurrent;
  // The current entry on the second display, after the choice was read back.
  int nextCurrent;
};
void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.name; }

class CardTypeCombo : public Visit, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(CardTypeCombo, CurrentEntryFollowsTheChosenCardType) {
  const ComboCase& c = GetParam();
  // With no cards the whole section is left out of the settings, not just its value.
  shop.writeSettings(testing_support::shopSettings(c.cards.empty() ? "" : "[CURRENCY]\r\nCreditCards=" + c.cards));
  // The brochure button is used because it reads the form back and then shows it again, which is
  // all this test needs.
  host.answers.push_back(onForm({.cardType = c.chosen}, 199));
  host.answers.push_back(onForm(2));

  visit();

  EXPECT_EQ(shownForm(0).find(119)->entries, c.entries);
  // Stays at the starting entry even in the cases where the caller picks another, because the
  // recorded form is the one that was shown.
  EXPECT_EQ(shownForm(0).find(119)->current, c.firstCurrent);
  EXPECT_EQ(shownForm(1).find(119)->current, c.nextCurrent);
}

// Two cases have one name inside another. Picking Visa must give index 0 although VisaGold follows
// it, and index 1 when VisaGold comes first, so a match on part of a name is not enough. When
// nothing is picked, the last of the three, index 2, is current both times.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardTypeCombo,
    ::testing::Values(
        ComboCase{"EmptyCardTypeMakesTheLastCurrent", "Visa MasterCard Amex", std::nullopt,
                  {"Visa", "MasterCard", "Amex"}, 2, 2},
        ComboCase{"ChosenTypeStaysCurrent", "Visa MasterCard Amex", 0, {"Visa", "MasterCard", "Amex"}, 2, 0},
        ComboCase{"EqualNameWinsOverALongerOne", "Visa VisaGold Amex", 0, {"Visa", "VisaGold", "Amex"}, 2, 0},
        ComboCase{"LongerNameChosen", "Visa VisaGold Amex", 1, {"Visa", "VisaGold", "Amex"}, 2, 1},
        ComboCase{"NameWithinAnEarlierOne", "VisaGold Visa Amex", 1, {"VisaGold", "Visa", "Amex"}, 2, 1},
        ComboCase{"NoCreditCardsLeavesTheBoxEmpty", "", std::nullopt, {}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Visit, CallerNameLongerThan59IsCutWhenReadBack) {
  host.userRecord.firstName = std::string(40, 'F');
  host.userRecord.lastName = std::string(30, 'L');
  host.answers.push_back(onForm(199));
  host.answers.push_back(onForm(2));

  visit();

  const std::string whole = std::string(40, 'F') + " " + std::string(30, 'L');
  // 40 + 1 + 30 = 71 characters. The first form shows them all, because the cut happens only when
  // the form is read back.
  EXPECT_EQ(shownForm(0).find(102)->text, whole);
  // The 59 characters left are the 40 of the first name, the space and 18 of the last name.
  EXPECT_EQ(shownForm(1).find(102)->text, whole.substr(0, 59));
}

TEST_F(Visit, EmptyMiddleNameGivesFirstAndLastOnTheCard) {
  host.userRecord.middleName = "";
  host.answers.push_back(onForm(2));
  visit();
  // A single space between the names: the empty middle name leaves no second one behind.
  EXPECT_EQ(shownForm(0).find(112)->text, "Jane Doe");
}

struct CatalogueFault {
  const char* name;
  const char* commandLine;
  const char* caption;
  const char* text;
};
void PrintTo(const CatalogueFault& c, std::ostream* os) { *os << c.name; }

class CatalogueErrorVisit : public Visit, public ::testing::WithParamInterface<CatalogueFault> {};

TEST_P(CatalogueErrorVisit, OneStopBoxWhoseAnswerEndsTheVisit) {
  host.commandLineText = GetParam().commandLine;
  // The only answer in the script: if a form followed the box, the caller would have none for it.
  host.answers.push_back(onBox(GetParam().caption));

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, GetParam().text);
  EXPECT_EQ(host.boxes[0].style, 16);
  EXPECT_TRUE(host.dialogs.empty());
  // One entry is logged for the error, whereas the visit with a refused order and a cancel logs
  // none.
  EXPECT_EQ(host.activity.size(), 1u);
  // The first PLUGPROCESS already answers 0, since the box goes up in the Start step. The answer
  // to it gives 1, and the next PLUGPROCESS ends the visit with 2.
  EXPECT_EQ(entryResults(), (std::vector<std::string>{"PLUGTYPE:1", "PLUGPROCESS:0", "PLUGDIALOG(1):1",
                                                      "PLUGPROCESS:2", "PLUGDESTROY"}));
}

// An empty command line names no catalogue at all, while NOSUCH names one that was never written;
// the two are told apart by caption and text.
INSTANTIATE_TEST_SUITE_P(
    Faults, CatalogueErrorVisit,
    ::testing::Values(CatalogueFault{"NoCatalogueName", "", "ERROR 000",
                                     "No data file was specified to list.\rClosing Listings."},
                      CatalogueFault{"CatalogueMissing", "NOSUCH", "ERROR 001",
                                     "Cannot open specified data file for reading.\rClosing Listings."}),
    [](const auto& info) { return std::string(info.param.name); });

// A button without meaning is answered with 3 after the form was read back;
// the host shows the same form again, and the caller goes on.
TEST_F(Visit, PictureButtonAnswers3AfterTheFormWasReadBack) {
  host.answers.push_back(onForm({.texts = {{103, "7 New Road"}}}, 903));
  host.answers.push_back(onForm(2));

  EXPECT_EQ(visit().end, host::VisitResult::End::Finished);

  // No PLUGPROCESS stands between the two PLUGDIALOG calls: after a 3 the host goes on with the
  // screen it has.
  EXPECT_EQ(entryResults(),
            (std::vector<std::string>{"PLUGTYPE:1", "PLUGPROCESS:1", "PLUGPROCESS:0", "PLUGDIALOG(903):3",
                                      "PLUGDIALOG(2):1", "PLUGPROCESS:2", "PLUGDESTROY"}));
  // Two read-backs but only one filling of the form, so the second answer is given on the very
  // form the caller typed into.
  EXPECT_EQ(visitCalls(), startCalls() + formCalls(3, 2) + readBackCalls() + readBackCalls());
  // Index 1 is the second text read, item 103, as item 102 is read before it.
  EXPECT_EQ(textArg(host.callsNamed("HostGetItemText")[1], "text"), "7 New Road");
}

}  // namespace
