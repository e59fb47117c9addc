// A confirmed order for the records and mail tests: a catalogue in a
// temporary program directory mapped as drive c:, a recording host with a
// fixed clock (Tuesday 5 March 1996, 14:05 UTC) and caller 7, and an
// instance filled as the order form and confirmation leave it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ordering/quillora.h"
#include "common/fixed_text.h"
#include "tests/support/dbf_fixture.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// 1996-03-05 14:05 UTC on the host's scale.
constexpr std::int32_t March5th1996At1405 = 1049361665;
constexpr std::uint32_t TestHandle = 0x5157;
constexpr std::uint32_t CallerNumber = 7;
constexpr std::int32_t OrderDesk = 3;
constexpr std::int32_t MailSender = 1;

inline void useUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// A host whose clock moves on by one minute at every HostGetDateTime, so
// a text that reuses a date fetched for an earlier one shows the wrong
// minute. It replaces the installed host while it lives.
class TickingHost : public RecordingHost {
 public:
  TickingHost(std::int32_t first, const alchemw::UserRecord& caller) : next(first) { userRecord = caller; }
  std::int32_t now() override { return next++; }
  std::int32_t next;
};

class OrderTest : public ::testing::Test {
 protected:
  OrderTest() : scope(dir.path()) {
    useUtc();
    host.clock = March5th1996At1405;
    host.userRecord.number = CallerNumber;
    writeCatalog(dir.path("DEMO.dbf"), {{{"Velloran Books", "", "12"}},
                                        {{"Quill pen, goose feather", "A", "19.99"}},
                                        {{"Ink, black", "B", "2.50"}},
                                        {{"Blotting paper", "C", "5.00"}}});
    order = std::make_unique<quillora::Quillora>(TestHandle);
    useCatalog("c:\\DEMO.dbf");
    fillSettings();
    fillCardOrder();
    host.clearRecords();
  }

  // Points the instance at the catalogue at `windowsPath`, with the layout
  // libshp gives the file.
  void useCatalog(const std::string& windowsPath) {
    common::copyText(order->catalogPath, windowsPath);
    const DbfInfo info = readDbfInfo(dir.path("DEMO.dbf"));
    ASSERT_TRUE(info.opened);
    order->firstFieldOffset = static_cast<std::uint16_t>(info.headerLength + 1);
    order->recordLength = static_cast<std::uint16_t>(info.recordLength);
    order->fieldCount = static_cast<std::uint16_t>(info.fieldLengths.size());
    for (std::size_t i = 0; i < info.fieldLengths.size(); ++i)
      order->fieldLengths[i] = static_cast<std::uint8_t>(info.fieldLengths[i]);
  }

  void fillSettings() {
    quillora::Quillora& q = *order;
    q.useVerbose = q.useLaundry = q.useCSV = 1;
    common::copyText(q.progDir, "c:");
    common::copyText(q.catalogName, "DEMO");
    common::copyText(q.verboseListExt, "VRB");
    common::copyText(q.laundryListExt, "LND");
    common::copyText(q.csvOutputFile, "ORDERS.CSV");
    common::copyText(q.currencySymbol, "$");
    common::copyText(q.currencyNation, "USA");
    common::copyText(q.decimalDisplay, "2");
    common::copyText(q.taxNames[0], "Sales");
    common::copyText(q.taxPercentTexts[0], "7");
    q.taxRates[0] = 7.0f;
    common::copyText(q.mailAddress[0], "Velloran Books");
    common::copyText(q.mailAddress[1], "PO Box 12");
    common::copyText(q.mailAddress[2], "Springfield, IL 62701");
    common::copyText(q.mailAddress[3], "");
    common::copyText(q.mailAddress[4], "USA");
    q.mailingList[0] = OrderDesk;
    q.mailingList[1] = q.mailingList[2] = quillora::NoNumber;
    q.mailFrom = MailSender;
    common::copyText(q.companyName, "Velloran Books");
  }

  // Listings 0 and 2 ("Quill pen" and "Blotting paper"), 24.99 in all,
  // paid by card without an issue number.
  void fillCardOrder() {
    quillora::Quillora& q = *order;
    common::copyText(q.callerName, "Ada Lovelace");
    common::copyText(q.shippingAddress, "12 Mill Lane\r\nSpringfield, IL\r\nUSA    62701\r\n");
    common::copyText(q.phoneLine, "Phone: (home) 555-0100 / (work) 555-0199\r\n");
    for (auto& s : q.selections) s = quillora::NoSelection;
    q.selections[0] = 0;
    q.selections[1] = 2;
    q.selectionCount = 2;
    q.purchaseTotal = 24.99;
    q.payByCheque = 0;
    common::copyText(q.cardType, "VISA");
    common::copyText(q.cardHolder, "Ada K Lovelace");
    common::copyText(q.cardNumber, "4111 1111 1111 1234");
    common::copyText(q.cardExpiry, "12/99");
    common::copyText(q.cardIssue, "");
  }

  // The same order paid by cheque number 42.
  void fillChequeOrder() {
    order->payByCheque = 1;
    common::copyText(order->chequeNumber, "42");
    common::copyText(order->cardType, "");
    common::copyText(order->cardHolder, "");
    common::copyText(order->cardNumber, "");
    common::copyText(order->cardExpiry, "");
  }

  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : host.activity)
      if (line.rfind(">>\x7f" "C!", 0) == 0) lines.push_back(line);
    return lines;
  }

  TempDir dir;
  PlatformScope scope;
  RecordingHost host;
  std::unique_ptr<quillora::Quillora> order;
};

// Compares `actual` byte for byte with golden file `name`. With
// QUILLORA_UPDATE_GOLDEN set in the environment the file is rewritten
// instead.
inline void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QUILLORA_SOURCE_DIR) + "/tests/data/golden/" + name;
  if (std::getenv("QUILLORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::string expected = readFile(path);
  ASSERT_FALSE(expected.empty()) << "golden file missing: " << path;
  EXPECT_EQ(actual, expected) << "differs from golden file " << path;
}

}  // namespace testing_support
