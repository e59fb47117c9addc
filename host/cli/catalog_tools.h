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

#include "common/status.h"

namespace host {

// The text encoding of a CSV file. The table itself is always code page
// 1252, the plug-in's.
enum class CsvEncoding {
  Utf8,    // what editors and spreadsheets write; a byte-order mark is allowed
  Cp1252,  // bytes already in the plug-in's code page, taken as they are
};

struct ImportOptions {
  // Field widths in bytes by column; 0 or missing: from the heading, else
  // the longest value of the column.
  std::vector<int> widths;
  CsvEncoding encoding = CsvEncoding::Utf8;
};

// Builds the dBASE III table `dbfPath` from the CSV file `csvPath`, in
// three steps: the rows read, the fields planned from the heading and the
// options (every row checked against them), the table written to a
// temporary file beside the target and renamed over it only when whole,
// so a failure leaves the target as it was. A UTF-8 file is turned into
// code page 1252, and a character the code page lacks is refused with its
// line and column; a listing's price that is not a plain number is
// refused with its line (the plug-in would add a wrong amount). NotFound for a missing file
// or folder, Invalid for a CSV that cannot become a table (naming the line
// at fault), Failed when writing fails. `notes` receives remarks for the
// operator (one per line).
common::Status importCatalog(const std::string& csvPath, const std::string& dbfPath, const ImportOptions& options,
                             std::string& notes);

// Writes the table as CSV: a heading of NAME:WIDTH, then every record's
// fields trimmed of trailing blanks, as the plug-in reads them.
// Texts are written in `encoding` (UTF-8 unless told).
common::Status exportCatalog(const std::string& dbfPath, std::ostream& out, std::string& notes,
                             CsvEncoding encoding = CsvEncoding::Utf8);

// What the plug-in will read of a table: see catalog_check.h.

}  // namespace host
