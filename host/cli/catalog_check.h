// The catalogue check's analysis: what the plug-in will read of a table,
// as values a caller (the check command, a shop check, a test) can read,
// and the report printed from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/catalog_format.h"
#include "common/status.h"
#include "host/cli/dbf_layout.h"

namespace host {

struct CatalogReport {
  std::string path;
  DbfLayout layout;
  common::catalog::ListingCount listings;
  // The company record as the plug-in shows it (item 101) and its
  // brochure number (nothing when the third field is empty).
  std::string companyName;
  std::string brochureText;
  std::optional<std::int32_t> brochure;
  std::uint64_t deletedRecords = 0;
  // Listings whose price holds no number (adds 0) or a number followed by
  // other text (the rest is ignored).
  std::uint64_t pricesWithoutNumber = 0;
  std::uint64_t pricesWithOtherText = 0;
  // Each listing whose price is not a plain number (empty ones aside): a
  // thousands separator, a currency sign, letters. The plug-in adds only
  // what a text-to-number reading makes of it ("1,299.00" adds 1).
  struct OddPrice {
    std::uint64_t record = 0;  // the dBASE record number, from 1 (the company record is 1)
    std::string description;   // the listing's first field
    std::string price;         // as the plug-in reads it
    double added = 0;          // what it adds to a total
  };
  std::vector<OddPrice> oddPrices;
  // The first listing lines' fields, as the plug-in lists them.
  std::vector<std::array<std::string, 3>> preview;
  std::vector<std::string> warnings;
  // False when the plug-in cannot list the table at all.
  bool usable = true;
};

// Reads the table at `path` as the plug-in would, with up to
// `previewLines` listing lines. NotFound or Unusable when the file is
// missing or cannot be read as a table at all.
common::Status analyzeCatalog(const std::string& path, int previewLines, CatalogReport& report);

// The report for the operator.
void printCatalogReport(const CatalogReport& report, std::ostream& out);

}  // namespace host
