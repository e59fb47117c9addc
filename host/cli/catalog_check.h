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
