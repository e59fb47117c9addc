#include <algorithm>
#include <array>
#include <cstdio>

#include "host/cli/byte_text.h"
#include "host/cli/catalog_tools.h"
#include "host/cli/dbf_layout.h"

namespace host {
namespace {

// The list of the order form takes at most this many listings.
constexpr std::uint64_t MaxListings = 32767;
// From this record length on, the plug-in warns the operator at every visit.
constexpr int WarningRecordLength = 77;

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

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t columns = columnsOf(text);
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

std::string cut(const std::string& bytes, std::size_t limit) {
  std::string text = readableText(bytes, 0);
  std::size_t columns = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++columns > limit) break;
  }
  return at < text.size() ? text.substr(0, at) + "~" : text;
}

}  // namespace

int checkCatalog(const std::string& dbfPath, int previewLines, std::ostream& out, std::string& error) {
  std::optional<DbfLayout> layout = readDbfLayout(dbfPath, error);
  if (!layout) return 2;
  const DbfLayout& t = *layout;
  std::vector<std::string> warnings;
  bool usable = true;

  out << "catalogue " << dbfPath << ": " << t.fileSize << " bytes, version byte " << hex(t.version) << " ("
      << versionName(t.version) << ")\n";
  if (t.version != 0x03 && t.version != 0x83)
    warnings.push_back("the version byte is not dBASE III's: the plug-in reads the header as dBASE III all the same, "
                       "so the field lengths below may not be this table's");
  out << "header length: " << t.headerLength << " bytes, so " << t.fieldCount << " fields (header length / 32 - 1)\n";
  out << "record length: " << t.recordLength << " bytes, deletion flag included\n";
  out << "record count: " << t.recordCount;
  if (t.recordCount > 0) out << " (the company record and " << t.recordCount - 1 << " listings)";
  out << "\n";
  out << "whole records in the file: " << t.recordsHeld << "\n";

  if (t.headerLength > t.fileSize) {
    warnings.push_back("the header length runs past the end of the file");
    usable = false;
  }
  if (t.recordLength == 0) {
    warnings.push_back("the record length is 0: no record can be read");
    usable = false;
  }
  if (t.fieldCount == 0) warnings.push_back("a header length below 64 gives no fields: every text reads as empty");
  if (t.recordLength >= WarningRecordLength)
    warnings.push_back("the record length is " + std::to_string(t.recordLength) +
                       " bytes (77 or more): the plug-in sends its record-length warning line at every visit");

  out << "fields the plug-in reads:\n";
  static const char* const Roles[3] = {"company name / description", "(company record: unused) / second column",
                                       "brochure number / price"};
  int firstThree = 0;
  for (int i = 0; i < 3; ++i) {
    if (i < static_cast<int>(t.fields.size())) {
      const DbfFieldLayout& f = t.fields[static_cast<std::size_t>(i)];
      out << "  " << (i + 1) << "  " << padded(cut(f.name, 11), 11) << " " << readableText(std::string(1, f.type), 0)
          << " " << padded(std::to_string(f.length) + (f.length == 1 ? " byte" : " bytes"), 10) << Roles[i]
          << "\n";
      firstThree += f.length;
    } else {
      out << "  " << (i + 1) << "  " << padded("(none)", 25) << Roles[i] << "\n";
    }
  }
  if (t.fields.size() < 3)
    warnings.push_back("the table has " + std::to_string(t.fields.size()) +
                       (t.fields.size() == 1 ? " field" : " fields") + "; the missing ones read as empty");
  if (t.fieldCount > static_cast<int>(t.fields.size()))
    warnings.push_back("the header names " + std::to_string(t.fieldCount) + " fields but the file holds only " +
                       std::to_string(t.fields.size()) + " field descriptors");
  if (t.recordLength > 0 && firstThree + 1 > t.recordLength)
    warnings.push_back("the first three fields (" + std::to_string(firstThree) +
                       " bytes and the deletion flag) are longer than a record (" + std::to_string(t.recordLength) +
                       "): they read into the next record");

  if (t.recordCount > t.recordsHeld)
    warnings.push_back("the header claims " + std::to_string(t.recordCount) + " records but the file holds " +
                       std::to_string(t.recordsHeld) + " whole ones: listing stops at the last whole record");

  DbfRecordReader reader(dbfPath, t);
  const std::uint64_t readable = std::min<std::uint64_t>(t.recordCount, t.recordsHeld);
  if (readable == 0) {
    warnings.push_back("there is no company record: the company name is empty and nothing is listed");
  } else if (auto company = reader.record(0)) {
    const std::vector<std::string> f = recordFields(*company, t, 3);
    out << "company name: \"" << readableText(f[0], 0) << "\"\n";
    if (f[2].empty())
      out << "brochure: none (the third field is empty)\n";
    else if (textToLong(f[2]) == 0)
      out << "brochure: none (\"" << readableText(f[2], 0) << "\" reads as 0)\n";
    else
      out << "brochure: " << textToLong(f[2]) << "\n";
  }

  // Listings: records 2 onwards of those the file holds.
  const std::uint64_t listings = readable > 0 ? readable - 1 : 0;
  const std::uint64_t listed = std::min(listings, MaxListings);
  out << "listings: " << listings;
  if (listings > MaxListings) out << ", of which the first " << MaxListings << " are listed";
  out << "\n";
  if (listings > MaxListings)
    warnings.push_back(std::to_string(listings - MaxListings) + " listings lie beyond the list's " +
                       std::to_string(MaxListings) + " and cannot be ordered");

  std::uint64_t deleted = 0, badPrices = 0;
  std::vector<std::vector<std::string>> preview;
  for (std::uint64_t r = 0; r < readable; ++r) {
    auto record = reader.record(r);
    if (!record) break;
    if ((*record)[0] == '*') ++deleted;
    if (r == 0 || r > listed) continue;
    const std::vector<std::string> f = recordFields(*record, t, 3);
    if (!isNumberText(f[2])) ++badPrices;
    if (preview.size() < static_cast<std::size_t>(std::max(previewLines, 0))) preview.push_back(f);
  }
  out << "deleted records: " << deleted;
  if (deleted > 0) out << " (the plug-in does not look at the deletion flag: they are listed and can be ordered)";
  out << "\n";
  if (badPrices > 0)
    warnings.push_back(std::to_string(badPrices) + (badPrices == 1 ? " listing has" : " listings have") +
                       " a price that is not a number: it adds 0 to the total");

  if (!preview.empty()) {
    out << "preview of the listing lines (entries 0 to " << preview.size() - 1 << " of the list):\n";
    std::size_t w0 = 0, w1 = 0;
    std::vector<std::array<std::string, 3>> cells;
    for (const auto& f : preview) {
      cells.push_back({cut(f[0], 40), cut(f[1], 20), cut(f[2], 12)});
      w0 = std::max(w0, columnsOf(cells.back()[0]));
      w1 = std::max(w1, columnsOf(cells.back()[1]));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      std::string number = std::to_string(i);
      number.insert(0, number.size() < 5 ? 5 - number.size() : 0, ' ');
      std::string price = cells[i][2];
      if (columnsOf(price) < 6) price.insert(0, 6 - columnsOf(price), ' ');
      out << "  " << number << "  " << padded(cells[i][0], w0) << "  " << padded(cells[i][1], w1) << "  " << price
          << "\n";
    }
    if (listed > preview.size()) out << "  ... and " << (listed - preview.size()) << " more\n";
  }

  if (warnings.empty()) {
    out << "no warnings\n";
  } else {
    out << "warnings:\n";
    for (const std::string& w : warnings) out << "  - " << w << "\n";
  }
  if (!usable) out << "the plug-in cannot list this table\n";
  return usable ? 0 : 1;
}

}  // namespace host
