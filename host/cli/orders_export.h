// The shop's CSV order file made ready for a spreadsheet or a program: one
// row per order with a header row, ISO dates, amounts as plain numbers,
// texts in UTF-8, and card numbers masked to their last four digits.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ExportOptions {
  enum class Format { Csv, Json };
  Format format = Format::Csv;
  bool byteOrderMark = false;   // CSV: begin with the UTF-8 byte-order mark
  bool fullCardNumbers = false;
};

// One order of the CSV order file, read back.
struct ExportedOrder {
  std::size_t line = 0;          // where it starts in the order file
  std::string date;              // ISO 8601 local time, "1996-03-05T14:05"; as written when unreadable
  long long caller = 0;          // the caller's user number
  std::string name;              // UTF-8, as all the texts below
  std::string purchaseTotal, tax, totalBill;  // plain numbers, "25.49"
  std::string payment;           // "cheque" or "card"
  std::string chequeNumber;
  std::string cardType, cardNumber, cardHolder, cardExpiry, cardIssue;
};

// Reads the bytes of a CSV order file (code page 1252). Rows that are not
// order records are left out, each with one line in `problems`.
std::vector<ExportedOrder> readOrderFile(std::string_view bytes, const ExportOptions& options,
                                         std::vector<std::string>& problems);

// Writes the orders in the chosen format.
void writeOrders(const std::vector<ExportedOrder>& orders, const ExportOptions& options, std::ostream& out);

}  // namespace host
