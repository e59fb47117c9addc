// The system operator's catalogue tools: a catalogue table built from CSV,
// written back out as CSV, and checked for what the plug-in will read.
//
// The CSV layout: a heading row of field names (each optionally with its
// width, "DESCR:30"), then the company row (company name, anything,
// brochure number), then one row per listing (description, second column,
// price). Every field is stored as dBASE character data.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

struct ImportOptions {
  // Field widths in bytes by column; 0 or missing: from the heading, else
  // the longest value of the column.
  std::vector<int> widths;
};

// Builds the dBASE III table `dbfPath` from the CSV file `csvPath`. The
// table is written to a temporary file beside the target and renamed over
// it only when whole, so a failure leaves the target as it was. Returns
// false with `error` (naming the CSV line at fault, where there is one).
// `notes` receives remarks for the operator (one per line).
bool importCatalog(const std::string& csvPath, const std::string& dbfPath, const ImportOptions& options,
                   std::string& error, std::string& notes);

// Writes the table as CSV: a heading of NAME:WIDTH, then every record's
// fields trimmed of trailing blanks, as the plug-in reads them.
bool exportCatalog(const std::string& dbfPath, std::ostream& out, std::string& error, std::string& notes);

// Describes what the plug-in will read of the table. Returns 0 when the
// plug-in can list it (warnings or not), 1 when it cannot, 2 when the file
// is missing or unreadable (with `error`).
int checkCatalog(const std::string& dbfPath, int previewLines, std::ostream& out, std::string& error);

}  // namespace host
