/*
 * Gathers what the plug-in would make of a catalogue table into a report, then prints that report.
 * The analysis fills the layout, the listing counts, the company fields and the per-record
 * tallies, and derives the warnings last because they read those values. Printing works from the
 * finished report and reads no file. A table that the plug-in cannot list still gets its report,
 * with the usable flag cleared; a failure status comes back only when the layout cannot be read.
 */
#include <algorithm>
#include <array>
#include <cstdio>

#include "host/cli/catalog_check.h"

#include "host/cli/byte_text.h"

namespace host {
namespace catalog = common::catalog;
namespace {

using catalog::MaxListings;

// The name is for the printed report only; the version warning tests the byte itself.
std::string versionName(std::uint8_t v) {
  switch (v) {
    case 0x02: return "FoxBASE / dBASE II";
    case 0x03: return "dBASE III";
    case 0x04: return "dBASE 7";
    case 0x30: case 0x31: case 0x32: return "Visual FoxPro";
    case 0x83: return "dBASE III with memo";
    case 0x8B: return "dBASE IV with memo";
    case 0x8C: return "dBASE 7 with memo";
    case 0xF5: return "FoxPro 2 with memo";
    default: return "unknown";
  }
}

std::string hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

// Width in characters of a readable text (UTF-8 continuation bytes take
// no column).
std::size_t columnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

// Pads by columns, not bytes, so a text with two-byte characters still lines up. A text already
// wide enough is returned uncut, which also keeps the unsigned subtraction from wrapping.
std::string padded(const std::string& text, std::size_t width) {
  const std::size_t columns = columnsOf(text);
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

// The limit applies to the readable form, where an escaped byte takes four columns. The loop stops
// at the first byte of the character one past the limit, so no UTF-8 sequence is split. The "~"
// comes on top: a limit of 11 can give 12 columns.
std::string cut(const std::string& bytes, std::size_t limit) {
  std::string text = readableText(bytes, 0);
  std::size_t columns = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++columns > limit) break;
  }
  return at < text.size() ? text.substr(0, at) + "~" : text;
}

// Has to run after the record scan, since it reads the price tallies as well as the layout. Only a
// header running past the file and a zero record length clear usable; the other warnings leave the
// table listable.
void addWarnings(CatalogReport& r) {
  const DbfLayout& t = r.layout;
  std::vector<std::string>& w = r.warnings;
  if (t.version != 0x03 && t.version != 0x83)
    w.push_back("the version byte is not dBASE III's: the plug-in reads the header as dBASE III all the same, "
                "so the field lengths below may not be this table's");
  if (t.headerLength > t.fileSize) {
    w.push_back("the header length runs past the end of the file");
    r.usable = false;
  }
  if (t.recordLength == 0) {
    w.push_back("the record length is 0: no record can be read");
    r.usable = false;
  }
  if (t.fieldCount == 0) w.push_back("a header length below 64 gives no fields: every text reads as empty");
  if (catalog::recordLengthWarns(t.recordLength))
    w.push_back("the record length is " + std::to_string(t.recordLength) + " bytes (" +
                std::to_string(catalog::WarnedRecordLength) +
                " or more): the plug-in sends its record-length warning line at every visit");
  if (t.fields.size() < 3)
    w.push_back("the table has " + std::to_string(t.fields.size()) + (t.fields.size() == 1 ? " field" : " fields") +
                "; the missing ones read as empty");
  if (t.fieldCount > static_cast<int>(catalog::MaxFieldLengths))
    w.push_back("the header length gives " + std::to_string(t.fieldCount) + " fields; the plug-in keeps the lengths of the first " +
                std::to_string(catalog::MaxFieldLengths));
  // fieldCount follows from the header length, while fields holds the descriptors really found, so
  // the two can differ.
  const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(t.fieldCount), catalog::MaxFieldLengths);
  if (kept > t.fields.size())
    w.push_back("only " + std::to_string(t.fields.size()) + " of the " + std::to_string(kept) +
                " field descriptors that the header length makes room for come before the end of the descriptors (0x0D) or of the file: the plug-in reads "
                "the lengths of the rest as 0");
  const catalog::FieldSpans spans = t.spans();
  // The first length is widened so that the whole sum is made in size_t.
  const std::size_t firstThree = static_cast<std::size_t>(t.fieldLengths[0]) + t.fieldLengths[1] + t.fieldLengths[2];
  // The spans cover fewer bytes than the lengths add up to when a field is cut at the record's
  // end. A zero record length is left out here because it has its own warning.
  if (t.recordLength > 0 && catalog::spannedBytes(spans) < firstThree)
    w.push_back("the first three fields (" + std::to_string(firstThree) +
                " bytes and the deletion flag) are longer than a record (" + std::to_string(t.recordLength) +
                "): they are cut at the record's end");
  if (t.recordCount > t.recordsHeld)
    w.push_back("the header claims " + std::to_string(t.recordCount) + " records but the file holds " +
                std::to_string(t.recordsHeld) + " whole ones: listing stops at the last whole record");
  if (catalog::readableRecords(t.header(), t.fileSize) == 0)
    w.push_back("there is no company record that the file holds whole: nothing is listed");
  if (r.listings.inTable > r.listings.listed)
    w.push_back(std::to_string(r.listings.inTable - r.listings.listed) + " listings lie beyond the list's " +
                std::to_string(MaxListings) + " and cannot be ordered");
  if (r.pricesWithoutNumber > 0)
    w.push_back(std::to_string(r.pricesWithoutNumber) + (r.pricesWithoutNumber == 1 ? " listing has" : " listings have") +
                " a price that is not a number: it adds 0 to the total");
  if (r.pricesWithOtherText > 0)
    w.push_back(std::to_string(r.pricesWithOtherText) +
                (r.pricesWithOtherText == 1 ? " listing has" : " listings have") +
                " a price with other text after its number: only the number is added to the total");
}

}  // namespace

// Clears the report first, so a reused one carries nothing over. An ok status does not mean the
// plug-in can list the table: callers must look at usable too.
common::Status analyzeCatalog(const std::string& path, int previewLines, CatalogReport& r) {
  r = CatalogReport();
  r.path = path;
  if (common::Status s = readDbfLayout(path, r.layout); !s) return s;
  const DbfLayout& t = r.layout;
  r.listings = catalog::listingCount(t.header(), t.fileSize);

  // The company record: read where the plug-in reads it, whatever the
  // record count says.
  DbfRecordReader reader(path, t);
  const std::array<std::string, 3> company = reader.fields(0, catalog::CompanyFieldCapacities);
  r.companyName = company[0];
  r.brochureText = company[2];
  r.brochure = catalog::brochureNumberOf(company[2]);

  const std::uint64_t readable = catalog::readableRecords(t.header(), t.fileSize);
  const catalog::FieldSpans spans = t.spans();
  for (std::uint64_t n = 0; n < readable; ++n) {
    const std::optional<std::string> record = reader.record(n);
    // A record can still fail to read here; the scan then ends and the tallies cover the records
    // before it.
    if (!record) break;
    // Counted before the skip below, so that the company record and records beyond the listed ones
    // are included.
    if ((*record)[0] == '*') ++r.deletedRecords;
    // Record 0 is the company and records 1 to listed are the listings: with 3 listed, n = 1, 2
    // and 3 go on to the price check.
    if (n == 0 || n > r.listings.listed) continue;
    // Drops the deletion flag, because the spans are applied to the data bytes that follow it.
    const std::string_view data = std::string_view(*record).substr(1);
    const std::string_view price = catalog::fieldOf(data, spans, 2, catalog::PriceCapacity);
    const catalog::PriceText kind = catalog::classifyPrice(price);
    switch (kind) {
      case catalog::PriceText::Number: break;
      case catalog::PriceText::LeadingPart: ++r.pricesWithOtherText; break;
      case catalog::PriceText::NoNumber: ++r.pricesWithoutNumber; break;
    }
    // A price of blanks alone is kept out of this list even where the tallies above count it. n
    // starts at 0 and dBASE numbers at 1, so the first listing, n = 1, is stored as record 2.
    if (kind != catalog::PriceText::Number && price.find_first_not_of(' ') != std::string_view::npos)
      r.oddPrices.push_back({n + 1, std::string(catalog::fieldOf(data, spans, 0, catalog::ListingFieldCapacities[0])),
                             std::string(price), catalog::priceOf(price)});
    // A negative previewLines is raised to 0 first; the cast would otherwise turn it into a huge
    // count.
    if (r.preview.size() < static_cast<std::size_t>(std::max(previewLines, 0)))
      r.preview.push_back(recordFields(*record, t, catalog::ListingFieldCapacities));
  }
  // Last, because the warnings are worded from the counts gathered above.
  addWarnings(r);
  return common::Status::ok();
}

// Always prints the sections in the same order. The preview and the odd prices are left out when
// empty, while the warnings section says so when there are none.
void printCatalogReport(const CatalogReport& r, std::ostream& out) {
  const DbfLayout& t = r.layout;
  out << "catalogue " << r.path << ": " << t.fileSize << " bytes, version byte " << hex(t.version) << " ("
      << versionName(t.version) << ")\n";
  // The division drops the remainder: a header of 129 bytes gives 129 / 32 - 1 = 3 fields.
  out << "header length: " << t.headerLength << " bytes, so " << t.fieldCount << " fields (header length / 32 - 1)\n";
  out << "record length: " << t.recordLength << " bytes, deletion flag included\n";
  out << "record count: " << t.recordCount;
  // The test for zero keeps the unsigned count from wrapping when the company record is
  // subtracted.
  if (t.recordCount > 0) out << " (the company record and " << t.recordCount - 1 << " listings)";
  out << "\n";
  out << "whole records in the file: " << t.recordsHeld << "\n";

  out << "fields the plug-in reads:\n";
  static const char* const Roles[3] = {"company name / description", "(company record: unused) / second column",
                                       "brochure number / price"};
  // Three rows are printed whatever the table holds, since the plug-in reads three fields; a
  // missing one is shown with 0 bytes.
  for (std::size_t i = 0; i < 3; ++i) {
    if (i < t.fields.size()) {
      const DbfFieldLayout& f = t.fields[i];
      out << "  " << (i + 1) << "  " << padded(cut(f.name, 11), 11) << " " << readableText(std::string(1, f.type), 0)
          << " " << padded(std::to_string(f.length) + (f.length == 1 ? " byte" : " bytes"), 10) << Roles[i]
          << "\n";
    } else {
      // 14 columns stand for the name's 11, a space, the type's one and a space, so the lengths
      // line up with the rows above.
      out << "  " << (i + 1) << "  " << padded("(none)", 14) << padded("0 bytes", 10) << Roles[i] << "\n";
    }
  }

  out << "company name: \"" << readableText(r.companyName, 0) << "\"\n";
  if (!r.brochure)
    out << "brochure: none (the third field is empty)\n";
  else if (*r.brochure == 0)
    out << "brochure: none (\"" << readableText(r.brochureText, 0) << "\" reads as 0)\n";
  else
    out << "brochure: " << *r.brochure << "\n";

  out << "listings: " << r.listings.inTable;
  if (r.listings.inTable > r.listings.listed) out << ", of which the first " << r.listings.listed << " are listed";
  out << "\n";
  out << "deleted records: " << r.deletedRecords;
  if (r.deletedRecords > 0) out << " (the plug-in does not look at the deletion flag: they are listed and can be ordered)";
  out << "\n";

  if (!r.preview.empty()) {
    out << "preview of the listing lines (entries 0 to " << r.preview.size() - 1 << " of the list):\n";
    std::size_t w0 = 0, w1 = 0;
    std::vector<std::array<std::string, 3>> cells;
    for (const auto& f : r.preview) {
      // Cells are cut before they are measured, so one long description cannot widen its column
      // beyond 41: 40 characters and the "~".
      cells.push_back({cut(f[0], 40), cut(f[1], 20), cut(f[2], 12)});
      w0 = std::max(w0, columnsOf(cells.back()[0]));
      w1 = std::max(w1, columnsOf(cells.back()[1]));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      std::string number = std::to_string(i);
      // Right-aligns the entry number in five columns. The conditional avoids a wrapped
      // subtraction for a longer number.
      number.insert(0, number.size() < 5 ? 5 - number.size() : 0, ' ');
      std::string price = cells[i][2];
      // Right-aligns short prices in six columns: "9.50" gets two spaces before it. A longer price
      // stays as it is and pushes the line out.
      if (columnsOf(price) < 6) price.insert(0, 6 - columnsOf(price), ' ');
      out << "  " << number << "  " << padded(cells[i][0], w0) << "  " << padded(cells[i][1], w1) << "  " << price
          << "\n";
    }
    if (r.listings.listed > r.preview.size()) out << "  ... and " << (r.listings.listed - r.preview.size()) << " more\n";
  }

  if (!r.oddPrices.empty()) {
    out << "prices that are not plain numbers (the plug-in adds only what it reads as a number):\n";
    constexpr std::size_t Shown = 50;
    for (std::size_t i = 0; i < r.oddPrices.size() && i < Shown; ++i) {
      const CatalogReport::OddPrice& p = r.oddPrices[i];
      char added[64];
      // %g keeps six significant digits, so 1234567 is shown as 1.23457e+06; the stored value is
      // not rounded.
      std::snprintf(added, sizeof added, "%g", p.added);
      // Only listings get into oddPrices, so record is at least 2 and the subtraction cannot wrap:
      // record 2 is list entry 0.
      out << "  record " << p.record << " (list entry " << p.record - 2 << ") \"" << readableText(p.description, 0)
          << "\": price \"" << readableText(p.price, 0) << "\" adds " << added << "\n";
    }
    if (r.oddPrices.size() > Shown) out << "  ... and " << r.oddPrices.size() - Shown << " more\n";
  }

  if (r.warnings.empty()) {
    out << "no warnings\n";
  } else {
    out << "warnings:\n";
    for (const std::string& w : r.warnings) out << "  - " << w << "\n";
  }
  if (!r.usable) out << "the plug-in cannot list this table\n";
}

}  // namespace host
