// The "Purchase Invoice" and "cc: Purchase Invoice" mails and their
// posting through the host's message record.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "mail/invoice_mail.h"
#include "quillora/host_services.h"
#include "tests/records/order_fixture.h"

namespace {

using common::copyText;
using testing_support::OrderTest;

std::int32_t int32At(const std::uint8_t* record, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

std::string textAt(const std::uint8_t* record, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(record + offset));
}

class InvoiceMail : public OrderTest {};

TEST_F(InvoiceMail, CardOrderBodiesMatchTheGoldenFiles) {
  quillora::sendPurchaseInvoice(*order);
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 2u);
  testing_support::expectGolden("card_order.invoice", host.messages[0].body);
  testing_support::expectGolden("card_order.copy", host.messages[1].body);
}

TEST_F(InvoiceMail, ChequeOrderBodiesMatchTheGoldenFiles) {
  fillChequeOrder();
  quillora::sendPurchaseInvoice(*order);
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 2u);
  testing_support::expectGolden("cheque_order.invoice", host.messages[0].body);
  testing_support::expectGolden("cheque_order.copy", host.messages[1].body);
}

// The whole card number goes only to the order files.
TEST_F(InvoiceMail, PurchaseInvoiceShowsTheLastFourCardDigitsOnly) {
  quillora::sendPurchaseInvoice(*order);
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_NE(host.messages[0].body.find("\r\n\t**** **** **** 1234\r\n"), std::string::npos);
  for (const auto& m : host.messages) EXPECT_EQ(m.body.find("4111"), std::string::npos) << m.subject;
}

TEST_F(InvoiceMail, PurchaseInvoiceRecordFieldsAtTheirOffsets) {
  host.clock = testing_support::March5th1996At1405;
  quillora::sendPurchaseInvoice(*order);
  const std::uint8_t* record = HostGetMessageRecord(testing_support::TestHandle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(int32At(record, 4), testing_support::OrderDesk);
  EXPECT_EQ(int32At(record, 112), static_cast<std::int32_t>(testing_support::CallerNumber));
  EXPECT_EQ(int32At(record, 220), testing_support::March5th1996At1405);
  EXPECT_EQ(int32At(record, 224), quillora::NoNumber);
  EXPECT_EQ(record[228], 0);
  EXPECT_EQ(textAt(record, 484), "Purchase Invoice");
  EXPECT_EQ(textAt(record, 525), host.messages.at(0).body);
  EXPECT_EQ(host.messages[0].body.rfind("Caller:\t00007\r\nShipping Address:\r\nAda Lovelace\r\n", 0), 0u);
  EXPECT_EQ(host.messages[0].area, "mail");
}

TEST_F(InvoiceMail, CopyGoesFromMailFromToTheCaller) {
  quillora::sendInvoiceCopy(*order);
  const std::uint8_t* record = HostGetMessageRecord(testing_support::TestHandle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(int32At(record, 4), static_cast<std::int32_t>(testing_support::CallerNumber));
  EXPECT_EQ(int32At(record, 112), testing_support::MailSender);
  EXPECT_EQ(int32At(record, 224), quillora::NoNumber);
  EXPECT_EQ(textAt(record, 484), "cc: Purchase Invoice");
}

TEST_F(InvoiceMail, HostCallsInOrder) {
  quillora::sendPurchaseInvoice(*order);
  EXPECT_EQ(host.callNames(),
            (std::vector<std::string>{"HostGetDateTime", "HostGetUserNumber", "HostGetUserNumber", "HostBeginMessage",
                                      "HostGetMessageRecord", "HostGetDateTime", "HostSendMessage"}));
  const auto begin = host.callsNamed("HostBeginMessage").at(0);
  EXPECT_EQ(testing_support::textArg(begin, "area"), "mail");
  EXPECT_EQ(testing_support::intArg(begin, "a"), 4722);
  EXPECT_EQ(testing_support::intArg(begin, "b"), 0);

  host.clearRecords();
  quillora::sendInvoiceCopy(*order);
  EXPECT_EQ(host.callNames(),
            (std::vector<std::string>{"HostGetDateTime", "HostGetUserNumber", "HostBeginMessage",
                                      "HostGetMessageRecord", "HostGetDateTime", "HostSendMessage"}));
}

// The body's date and the record's posted time are asked for separately,
// and each mail asks again: with a minute passing at every question the
// four values all differ.
TEST_F(InvoiceMail, EachMailTakesFreshDatesForItsBodyAndItsPostedTime) {
  const std::int32_t first = testing_support::March5th1996At1405;
  std::vector<alchemw::SentMessage> sent;
  {
    testing_support::TickingHost ticking(first, host.userRecord);
    quillora::sendPurchaseInvoice(*order);
    quillora::sendInvoiceCopy(*order);
    sent = ticking.messages;
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].body.find("\r\nDate of Purchase: 14:05 Tue, Mar  5, 1996\r\n"), std::string::npos);
  EXPECT_EQ(sent[0].postedTime, first + 1);
  EXPECT_NE(sent[1].body.find("\r\nDate of Purchase: 14:07 Tue, Mar  5, 1996\r\n"), std::string::npos);
  EXPECT_EQ(sent[1].postedTime, first + 3);
}

TEST_F(InvoiceMail, MissingMail1SendsToNoNumber) {
  order->mailingList[0] = quillora::NoNumber;
  quillora::sendPurchaseInvoice(*order);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].toUser, quillora::NoNumber);
}

TEST_F(InvoiceMail, NoDateFromTheHost) {
  host.clock = quillora::NoNumber;
  quillora::sendPurchaseInvoice(*order);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].body.find("\r\nDate of Purchase: <no date avail>\r\n"), std::string::npos);
  EXPECT_EQ(host.messages[0].postedTime, quillora::NoNumber);
}

TEST_F(InvoiceMail, PaymentAddressWithOnlyTheFirstLine) {
  fillChequeOrder();
  for (auto& line : order->mailAddress) copyText(line, "");
  copyText(order->mailAddress[0], "Velloran Books");
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& body = host.messages[0].body;
  const std::string tail = "\r\nPlease remit payment to:\r\n\tVelloran Books\r\n\t\r\n\t\r\n\t\r\n\t\r\n";
  ASSERT_GE(body.size(), tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

// With "CurrencyNation" set and no "Line5", the settings make the nation
// the last line of the payment address.
TEST_F(InvoiceMail, PaymentAddressEndsWithTheNationWhenLine5IsMissing) {
  dir.write("QUILLORA.INI",
            "[QUILLORA]\r\nProgDir=c:\\\r\n[CURRENCY]\r\nCurrencyNation=Canada\r\n"
            "[MAIL ADDRESS]\r\nLine1=Velloran Books\r\nLine2=PO Box 12\r\n");
  quillora::loadSettings(*order);
  fillChequeOrder();
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& body = host.messages[0].body;
  const std::string tail = "\tVelloran Books\r\n\tPO Box 12\r\n\t\r\n\t\r\n\tCanada\r\n";
  ASSERT_GE(body.size(), tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

TEST_F(InvoiceMail, CatalogueThatCannotBeReadStillPostsBothMails) {
  copyText(order->catalogPath, "c:\\GONE.dbf");
  quillora::sendPurchaseInvoice(*order);
  quillora::sendInvoiceCopy(*order);
  ASSERT_EQ(host.messages.size(), 2u);
  for (const auto& m : host.messages) {
    EXPECT_NE(m.body.find("Purchases:\r\n\xAF\xAF"), std::string::npos) << m.subject;
  }
  EXPECT_EQ(errorLines().size(), 2u);
}

TEST_F(InvoiceMail, SubjectAndBodyAreCutToTheRecord) {
  const std::string subject(60, 'S');
  const std::string body(HostMessageBodyCapacity + 100, 'b');
  quillora::postHostMail(*order, 5, 6, subject.c_str(), body);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].subject, std::string(40, 'S'));
  EXPECT_EQ(host.messages[0].body, std::string(HostMessageBodyCapacity - 1, 'b'));
  EXPECT_EQ(host.messages[0].toUser, 5);
  EXPECT_EQ(host.messages[0].fromUser, 6);
}

}  // namespace

namespace {

// The largest order the form allows: 50 listings with the widest fields the
// item lines keep, and every caller text at its full width. Its invoice
// must reach the host whole.
TEST_F(InvoiceMail, LargestOrderArrivesWhole) {
  std::vector<testing_support::DbfRecord> records{{{"Velloran Books", "", "12"}}};
  for (std::size_t i = 0; i < common::catalog::MaxSelections; ++i)
    records.push_back({{std::string(127, static_cast<char>('A' + i % 26)), "", std::string(63, '9')}});
  testing_support::writeCatalog(dir.path("DEMO.dbf"), records, 127, 10, 63);
  useCatalog("c:\\DEMO.dbf");
  for (std::size_t i = 0; i < common::catalog::MaxSelections; ++i) order->selections[i] = static_cast<std::int16_t>(i);
  order->selectionCount = common::catalog::MaxSelections;
  copyText(order->callerName, std::string(sizeof order->callerName - 1, 'n'));
  copyText(order->shippingAddress, std::string(sizeof order->shippingAddress - 3, 'a') + "\r\n");
  copyText(order->phoneLine, std::string(sizeof order->phoneLine - 3, 'p') + "\r\n");
  copyText(order->cardHolder, std::string(sizeof order->cardHolder - 1, 'h'));
  copyText(order->cardType, std::string(sizeof order->cardType - 1, 't'));
  quillora::sendPurchaseInvoice(*order);
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& body = host.messages[0].body;
  const std::string expected = quillora::buildPurchaseInvoiceBody(*order, testing_support::March5th1996At1405,
                                                                   testing_support::CallerNumber);
  EXPECT_EQ(body, expected);
  EXPECT_LT(expected.size(), static_cast<std::size_t>(HostMessageBodyCapacity)) << expected.size();
}

}  // namespace
