// Whole visits through the built module and the host library: a caller
// opens the listings, fills in the order form, confirms, and the visit runs
// to its end, leaving the order files and the two invoice mails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/runner/instance_driver.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"
#include "tests/support/shop_fixture.h"

namespace {

using testing_support::intArg;
using testing_support::intResult;
using testing_support::textArg;

constexpr std::uint32_t Handle = 61;
// Tuesday 5 March 1996, 14:05 UTC, as a host date value.
constexpr std::int32_t PurchaseTime = 1049361665;

// These values decide most of the expected texts: Tax1Percent=7 gives the tax amounts, Mail1=3 is
// the user who gets the invoice, MailFrom=1 the sender of the copy, and VRB and LDY end the names
// of two order files. The mail address stops at Line4, so the cheque test sees the default for the
// fifth line.
const char* const Settings =
    "[OUTPUT]\r\nUseVerbose=Y\r\nUseLaundry=Y\r\nUseCSV=Y\r\nVerboseListExt=VRB\r\nLaundryListExt=LDY\r\n"
    "CSVOutputFile=ORDERS.CSV\r\n"
    "[CURRENCY]\r\nCurrencySymbol=$\r\nCurrencyNation=CAD\r\nCurrencyDecimalDisplay=2\r\n"
    "CreditCards=VISA MasterCard\r\nTax1Name=GST\r\nTax1Percent=7\r\n"
    "[MAIL ADDRESS]\r\nLine1=Acme Tea Traders\r\nLine2=1 Harbour Road\r\nLine3=Halifax, NS\r\nLine4=B3H 1A1\r\n"
    "[MAILING LIST]\r\nMail1=3\r\nMailFrom=1\r\n";

// The texts the order is expected to leave, piece by piece.
const std::string Address = "12 Mill Lane\r\nHalifax, NS\r\nCanada    B3H 1A1\r\n";
const std::string Phone = "Phone: (home) 555-1234\r\n";
// Both dates are PurchaseTime read in UTC, which is why SetUp fixes TZ. The day is blank-padded
// here and zero-padded in Date6, so the fifth gives "Mar  5" and "Mar 05".
const std::string Date5 = "14:05 Tue, Mar  5, 1996";
const std::string Date6 = "14:05 Mar 05 1996";

// One item line: the description keeps its field's trailing blanks (30).
std::string itemLine(const std::string& description, const std::string& price) {
  // A description may have at most 30 characters, because the subtraction is unsigned and would
  // wrap to a huge count. "Earl Grey" has 9, so 21 blanks follow it before the tab.
  return "   " + description + std::string(30 - description.size(), ' ') + "\t$" + price + "\r\n";
}

// The amounts arrive as finished texts and nothing is calculated here, so a change in the module's
// sums or rounding shows up as a mismatch.
std::string totalBlock(const std::string& total, const std::string& tax, const std::string& bill) {
  return std::string(54, '\xAF') + "\r\n\t Total amount of purchase\t\t$" + total + "\r\n\t 7% GST\t\t\t$" + tax +
         " (if applicable)\r\n\t" + std::string(46, '\xAF') + "\r\n\t Total Bill\t\t\t\t$" + bill + " CAD\r\n";
}

// Holds the exact contents of the three order files and the bodies of the two mails, which
// expectOrderLeft compares byte for byte.
struct ExpectedOrder {
  std::string verbose, laundry, csv, invoice, copy;
};

// Listings 0 and 1 paid by card: 19.99 + 5.50 = 25.49, 7% of that is 1.7843, shown as 1.78, and
// the bill is 25.49 + 1.78 = 27.27.
ExpectedOrder cardOrder() {
  const std::string items = itemLine("Earl Grey", "19.99") + itemLine("Green Tea", "5.50");
  const std::string totals = totalBlock("25.49", "1.78", "27.27");
  // The form answer types neither a holder's name nor an issue number, so the caller's own name
  // and "n/a" are expected. The files carry the card number in full.
  const std::string card = "\r\nPayment:\tVISA Credit Card\r\n\tAda Lovelace\r\n\t4111 1111 1111 1234\r\n"
                           "\texp. 12/99   issue no. n/a\r\n";
  ExpectedOrder e;
  e.verbose = "*************************************\r\nCaller:\t00042\r\nShipping Address:\r\nAda Lovelace\r\n" +
              Address + Phone + "\r\nDate of Purchase: " + Date5 + "\r\nPurchases:\r\n" + items + totals + card;
  // The laundry text has no phone and no item lines, and it puts the caller's number and name on
  // one line and the totals on another.
  e.laundry = "***** " + Date5 + " *****\r\n00042 Ada Lovelace\r\n" + Address +
              "\r\nTotal purchase $25.49 + (7% GST) $1.78 = $27.27 CAD Total Bill\r\n" + card;
  // A line has twelve columns whichever payment is used. The seventh, for the cheque number, is
  // empty here, and so is the last, for the issue number. The caller's number has six digits here
  // but five in the other texts.
  e.csv = Date6 + ",000042,Ada Lovelace,$25.49,$1.78,$27.27,,VISA,4111 1111 1111 1234,Ada Lovelace,12/99,\r\n";
  // The mail to the order desk shows only the card number's last four digits.
  e.invoice = "Caller:\t00042\r\nShipping Address:\r\nAda Lovelace\r\n" + Address + Phone + "\r\nDate of Purchase: " +
              Date5 + "\r\nPurchases:\r\n" + items + totals +
              "\r\nPayment:\tVISA Credit Card\r\n\tAda Lovelace\r\n\t**** **** **** 1234\r\n"
              "\texp. 12/99   issue no. n/a";
  // The caller's copy starts at the address, without the caller's number or name, and for a card
  // order it ends at the totals with no payment part.
  e.copy = "Shipping Address:\r\n" + Address + Phone + "\r\nDate of Purchase: " + Date5 + "\r\nPurchases:\r\n" + items +
           totals;
  return e;
}

// Listing 2 paid by cheque: 7% of 34.00 is exactly 2.38, so the bill is 36.38.
ExpectedOrder chequeOrder() {
  const std::string items = itemLine("Teapot", "34.00");
  const std::string totals = totalBlock("34.00", "2.38", "36.38");
  const std::string cheque = "\r\nPayment:\tCheque/Money order no. 00042\r\n";
  ExpectedOrder e;
  e.verbose = "*************************************\r\nCaller:\t00042\r\nShipping Address:\r\nAda Lovelace\r\n" +
              Address + Phone + "\r\nDate of Purchase: " + Date5 + "\r\nPurchases:\r\n" + items + totals + cheque;
  e.laundry = "***** " + Date5 + " *****\r\n00042 Ada Lovelace\r\n" + Address +
              "\r\nTotal purchase $34.00 + (7% GST) $2.38 = $36.38 CAD Total Bill\r\n" + cheque;
  // The cheque number fills the seventh column and the five card columns after it stay empty,
  // which keeps the count at twelve.
  e.csv = Date6 + ",000042,Ada Lovelace,$34.00,$2.38,$36.38,00042,,,,,\r\n";
  // Unlike the verbose file, the mail has no line of asterisks at the top and no line end after
  // the payment part.
  e.invoice = "Caller:\t00042\r\nShipping Address:\r\nAda Lovelace\r\n" + Address + Phone + "\r\nDate of Purchase: " +
              Date5 + "\r\nPurchases:\r\n" + items + totals + "\r\nPayment:\tCheque/Money order no. 00042";
  // Line 5 of the payment address defaults to the currency nation.
  e.copy = "Shipping Address:\r\n" + Address + Phone + "\r\nDate of Purchase: " + Date5 + "\r\nPurchases:\r\n" + items +
           totals +
           "\r\nPlease remit payment to:\r\n\tAcme Tea Traders\r\n\t1 Harbour Road\r\n\tHalifax, NS\r\n\tB3H 1A1\r\n"
           "\tCAD\r\n";
  return e;
}

// Each test queues its answers in the order the screens will appear, then calls visit(), which
// runs to the end of the visit before returning. Only after that do the recordings in host and the
// files in shop hold anything to check.
class OrderVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, since that call may invalidate the pointer getenv
    // returned.
    if (tz != nullptr) savedTz = tz;
    // Kept apart from savedTz because an empty TZ and an unset one both leave that string empty,
    // yet TearDown must restore them differently.
    hadTz = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    shop.writeSettings(testing_support::shopSettings(Settings));
    // The first row is the company record and is not offered for sale, so listing numbers start at
    // the second row: 0 is Earl Grey, 1 Green Tea, 2 Teapot.
    shop.writeCatalog("DEMO", {{{"Acme Tea Traders", "", ""}},
                               {{"Earl Grey", "100 g", "19.99"}},
                               {{"Green Tea", "50 g", "5.50"}},
                               {{"Teapot", "1", "34.00"}}});
    // Names the catalogue to open and also the order files, DEMO.VRB and DEMO.LDY.
    host.commandLineText = "DEMO";
    host.clock = PurchaseTime;
    // Appears as 00042 in the texts, as 000042 in the CSV line, and as the plain user number 42 in
    // the mails.
    host.userRecord.number = 42;
    host.userRecord.firstName = "Ada";
    host.userRecord.lastName = "Lovelace";
    host.userRecord.address1 = "12 Mill Lane";
    host.userRecord.city = "Halifax";
    host.userRecord.state = "NS";
    host.userRecord.country = "Canada";
    host.userRecord.postalCode = "B3H 1A1";
    host.userRecord.homePhone = "555-1234";
  }
  void TearDown() override {
    // The environment outlives the test, so the old zone is put back for whatever runs next in
    // this process; tzset makes the C library take it up again.
    if (hadTz)
      ::setenv("TZ", savedTz.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // Queues the caller's answer to the order form: the listings selected,
  // the payment chosen and its details typed in, then OK.
  void fillForm(std::vector<int> listings, bool cheque) {
    // The arguments are captured by value because the answer runs inside visit(), long after this
    // method has returned.
    host.answers.push_back([listings, cheque](alchemw::Screen& s) -> std::optional<std::int16_t> {
      // On any screen but the order form the answer is 2 and nothing is filled in, so a visit that
      // takes a wrong turn ends in failed expectations and not in a null dialog being read.
      if (s.dialog == nullptr || s.dialog->layout().id != 100) return 2;
      alchemw::Dialog& form = *s.dialog;
      form.setSelection(118, listings);
      if (cheque) {
        form.check(115);
        // Recorded padded to five digits, as 00042. That is also how the caller's number looks, so
        // the overlong-number test uses 731, which can be told from it.
        form.setText(110, "42");
      } else {
        form.check(116);
        // Entry 0 is the first name in the CreditCards setting, VISA.
        form.setCurrent(119, 0);
        form.setText(111, "4111 1111 1111 1234");
        form.setText(113, "12/99");
      }
      return 1;
    });
  }
  // Queues pressing `button` in the confirmation, keeping what it shows.
  void confirm(std::int16_t button) {
    // Captures the fixture itself, so the texts are still there for the test to check once the
    // visit is over. A second confirmation overwrites those of the first.
    host.answers.push_back([this, button](alchemw::Screen& s) -> std::optional<std::int16_t> {
      // On a wrong screen both shown texts keep their old value, empty at first, and the
      // expectations on them fail.
      if (s.dialog == nullptr || s.dialog->layout().id != 300) return 2;
      shownSummary = s.dialog->text(301);
      shownDetails = s.dialog->text(303);
      return button;
    });
  }

  // The driver lives only for this call; everything the tests look at afterwards is in host and
  // shop.
  host::VisitResult visit() {
    host::InstanceDriver driver(testing_support::quilloraModule(), Handle, host);
    return driver.run();
  }

  // The entry-point calls with their results, as "PLUGPROCESS 1".
  std::vector<std::string> entryResults() const {
    std::vector<std::string> out;
    for (const auto& c : host.entries) {
      std::string e = c.name;
      if (e == "PLUGDIALOG") e += "(" + std::to_string(intArg(c, "button")) + ")";
      // An entry point that returns nothing is listed by its name alone, as PLUGDESTROY is.
      if (c.result) e += " " + std::to_string(intResult(c));
      out.push_back(e);
    }
    return out;
  }

  // The host calls that make up the completion steps, from the opening of
  // dialog 300 on, each with what tells it apart.
  std::vector<std::string> completionCalls() const {
    std::vector<std::string> out;
    bool started = false;
    for (const auto& c : host.calls) {
      const std::string name = c.name;
      // The flag is set before it is tested, so the opening of dialog 300 is itself the first
      // line. It is never cleared, so everything listed below is kept from there on, while the
      // calls for the order form before it are dropped.
      if (name == "HostOpenDialog" && intArg(c, "template") == 300) started = true;
      if (!started) continue;
      if (name == "HostOpenDialog")
        out.push_back(name + " " + std::to_string(intArg(c, "template")));
      else if (name == "HostSetItemText")
        out.push_back(name + " " + std::to_string(intArg(c, "item")));
      else if (name == "HostSendMessage")
        out.push_back(name + " " + textArg(c, "subject"));
      else if (name == "HostMessageBox")
        out.push_back(name + " " + textArg(c, "caption"));
      else if (name == "HostShowDialog" || name == "HostBeginMessage" || name == "HostAddActivityLine")
        out.push_back(name);
    }
    return out;
  }

  // Whole files are compared, so an order written twice fails as surely as one that is missing.
  void expectOrderLeft(const ExpectedOrder& e) {
    EXPECT_EQ(shop.folder().read("shop/DEMO.VRB"), e.verbose);
    EXPECT_EQ(shop.folder().read("shop/DEMO.LDY"), e.laundry);
    EXPECT_EQ(shop.folder().read("shop/ORDERS.CSV"), e.csv);
    // Guards the two indexed reads below. A failure here leaves only this helper; the calling test
    // goes on with its own checks.
    ASSERT_EQ(host.messages.size(), 2u);
    const alchemw::SentMessage& invoice = host.messages[0];
    EXPECT_EQ(invoice.subject, "Purchase Invoice");
    EXPECT_EQ(invoice.toUser, 3);
    EXPECT_EQ(invoice.fromUser, 42);
    EXPECT_EQ(invoice.postedTime, PurchaseTime);
    EXPECT_EQ(invoice.body, e.invoice);
    const alchemw::SentMessage& copy = host.messages[1];
    EXPECT_EQ(copy.subject, "cc: Purchase Invoice");
    EXPECT_EQ(copy.toUser, 42);
    EXPECT_EQ(copy.fromUser, 1);
    EXPECT_EQ(copy.postedTime, PurchaseTime);
    EXPECT_EQ(copy.body, e.copy);
    // The literals are split after \x7f because C is a hex digit and would otherwise be read as
    // part of the escape. Exactly one activity line is expected.
    EXPECT_EQ(host.activity,
              std::vector<std::string>({">>\x7f" "C$Quillora: Acme Tea Traders Purchase Order submitted!\x7f" "C "}));
  }

  bool hadTz = false;
  std::string savedTz;
  testing_support::Shop shop;
  testing_support::RecordingHost host;
  std::string shownSummary, shownDetails;
};

const char* const OrderSentText =
    "Your order has been processed. Purchases will be shipped as soon as payment has been verified. A carbon copy "
    "of the transaction has been mailed to you here on this BBS.\rThank you, we appreciate your business.";

TEST_F(OrderVisit, CardOrderRunsFromStartToFinished) {
  fillForm({0, 1}, false);
  confirm(1);
  host.press(1);  // "Order Sent"
  const host::VisitResult result = visit();
  ASSERT_EQ(result.end, host::VisitResult::End::Finished) << result.problem;

  EXPECT_EQ(shownSummary,
            "You have made 2 purchases for a total amount of $25.49 CAD.  A 7 percent GST tax in the amount of $1.78, "
            "(totaling $27.27 CAD) will be applied to the purchase total, if applicable.");
  // The confirmation masks the card number as the invoice mail does; only the files hold all its
  // digits.
  EXPECT_EQ(shownDetails, "Ada Lovelace\rVISA  **** **** **** 1234\rExpiration date: 12/99\rIssue number: n/a");
  expectOrderLeft(cardOrder());
  // A card order brings up no payment address, so "Order Sent" is the only box.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, OrderSentText);

  // The three PLUGDIALOG(1) calls are the three queued answers: the form, the confirmation and the
  // "Order Sent" box.
  EXPECT_EQ(entryResults(),
            std::vector<std::string>({"PLUGTYPE 1", "PLUGPROCESS 1", "PLUGPROCESS 0", "PLUGDIALOG(1) 1",
                                      "PLUGPROCESS 0", "PLUGDIALOG(1) 1", "PLUGPROCESS 1", "PLUGPROCESS 0",
                                      "PLUGDIALOG(1) 1", "PLUGPROCESS 2", "PLUGDESTROY"}));
  // The order of steps matters here: the invoice goes out before the activity line, the caller's
  // copy follows, and the box comes last.
  EXPECT_EQ(completionCalls(),
            std::vector<std::string>({"HostOpenDialog 300", "HostSetItemText 301", "HostSetItemText 302",
                                      "HostSetItemText 303", "HostShowDialog", "HostBeginMessage",
                                      "HostSendMessage Purchase Invoice", "HostAddActivityLine", "HostBeginMessage",
                                      "HostSendMessage cc: Purchase Invoice", "HostMessageBox Order Sent"}));
}

TEST_F(OrderVisit, ChequeOrderEndsWithThePaymentAddress) {
  fillForm({2}, true);
  confirm(1);
  host.press(1);  // "Order Sent"
  host.press(1);  // "Mail Address"
  const host::VisitResult result = visit();
  ASSERT_EQ(result.end, host::VisitResult::End::Finished) << result.problem;

  EXPECT_EQ(shownSummary,
            "You have made 1 purchase for a total amount of $34.00 CAD.  A 7 percent GST tax in the amount of $2.38, "
            "(totaling $36.38 CAD) will be applied to the purchase total, if applicable.");
  // The confirmation pads the cheque number to six digits, while the files and mails give it five.
  EXPECT_EQ(shownDetails, "Individual ID no. 000042");
  expectOrderLeft(chequeOrder());
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, OrderSentText);
  // The same five lines as in the caller's copy, with CAD again standing in for the unset Line5,
  // but broken by a bare \r and indented with blanks.
  EXPECT_EQ(host.boxes[1].text,
            "Please send payment to:\r    Acme Tea Traders\r    1 Harbour Road\r    Halifax, NS\r    B3H 1A1\r    CAD");

  // Two boxes follow each other here: PLUGDIALOG returns 0 for "Order Sent", the next button goes
  // straight to PLUGDIALOG with no PLUGPROCESS between, and only "Mail Address" returns 1.
  EXPECT_EQ(entryResults(),
            std::vector<std::string>({"PLUGTYPE 1", "PLUGPROCESS 1", "PLUGPROCESS 0", "PLUGDIALOG(1) 1",
                                      "PLUGPROCESS 0", "PLUGDIALOG(1) 1", "PLUGPROCESS 1", "PLUGPROCESS 0",
                                      "PLUGDIALOG(1) 0", "PLUGDIALOG(1) 1", "PLUGPROCESS 2", "PLUGDESTROY"}));
  EXPECT_EQ(completionCalls(),
            std::vector<std::string>({"HostOpenDialog 300", "HostSetItemText 301", "HostSetItemText 302",
                                      "HostSetItemText 303", "HostShowDialog", "HostBeginMessage",
                                      "HostSendMessage Purchase Invoice", "HostAddActivityLine", "HostBeginMessage",
                                      "HostSendMessage cc: Purchase Invoice", "HostMessageBox Order Sent",
                                      "HostMessageBox Mail Address"}));
}

TEST_F(OrderVisit, BackToTheFormThenConfirmingRecordsTheOrderOnce) {
  fillForm({2}, true);
  confirm(4);  // back to the form, every entry in place
  // This answer changes nothing on the form, so the cheque choice and its number must have
  // survived the way back, or the files checked at the end would differ.
  host.answers.push_back([](alchemw::Screen& s) -> std::optional<std::int16_t> {
    // The one listing selected before is selected again.
    if (s.dialog == nullptr || s.dialog->layout().id != 100 || s.dialog->selection(118) != std::vector<int>{2})
      return 2;
    return 1;
  });
  confirm(1);
  host.press(1);
  host.press(1);
  const host::VisitResult result = visit();
  ASSERT_EQ(result.end, host::VisitResult::End::Finished) << result.problem;
  // The confirmation was shown twice, and the exact comparison proves that only the second one
  // recorded an order.
  expectOrderLeft(chequeOrder());
}

// A cheque number too long for its field is refused instead of being
// recorded cut (000731 as 00007); the form comes back with it whole and the
// caller's mended number is the one recorded.
TEST_F(OrderVisit, OverlongChequeNumberIsRefusedThenTheMendedOneRecorded) {
  host.answers.push_back([](alchemw::Screen& s) -> std::optional<std::int16_t> {
    if (s.dialog == nullptr || s.dialog->layout().id != 100) return 2;
    s.dialog->setSelection(118, {2});
    s.dialog->check(115);
    s.dialog->setText(110, "000731");
    return 1;
  });
  host.press(1);  // the notice
  // Declared before visit() and captured by reference, so it must stay in scope until the visit
  // has ended.
  std::string shownAgain;
  host.answers.push_back([&shownAgain](alchemw::Screen& s) -> std::optional<std::int16_t> {
    if (s.dialog == nullptr || s.dialog->layout().id != 100) return 2;
    shownAgain = s.dialog->text(110);
    // Only the number is mended. The listing and the cheque choice are left as they came back, and
    // the $34.00 in the CSV line shows that they were kept.
    s.dialog->setText(110, "731");
    return 1;
  });
  confirm(1);
  host.press(1);  // "Order Sent"
  host.press(1);  // "Mail Address"
  const host::VisitResult result = visit();
  ASSERT_EQ(result.end, host::VisitResult::End::Finished) << result.problem;

  ASSERT_GE(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "ID Number Too Long!");
  EXPECT_EQ(shownAgain, "000731");
  // Padding 731 to six digits gives the same text as the refused entry, so this line alone cannot
  // tell them apart; the five-digit 00731 in the CSV line does, where a cut entry would give
  // 00007.
  EXPECT_EQ(shownDetails, "Individual ID no. 000731");
  EXPECT_EQ(shop.folder().read("shop/ORDERS.CSV"), Date6 + ",000042,Ada Lovelace,$34.00,$2.38,$36.38,00731,,,,,\r\n");
}

TEST_F(OrderVisit, CancelInTheConfirmationLeavesNoOrder) {
  fillForm({0}, false);
  confirm(2);
  const host::VisitResult result = visit();
  // Cancelling is a normal end of the visit, not a failed one.
  ASSERT_EQ(result.end, host::VisitResult::End::Finished) << result.problem;
  // The file must not exist at all; an empty one would fail too.
  EXPECT_FALSE(shop.folder().exists("shop/DEMO.VRB"));
  EXPECT_FALSE(shop.folder().exists("shop/ORDERS.CSV"));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.activity.empty());
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
