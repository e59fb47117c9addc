#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <shapefil.h>
#include <unistd.h>

#include "host/cli/byte_text.h"
#include "host/cli/catalog_tools.h"
#include "host/cli/csv.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// dBASE III character fields hold at most 254 bytes.
constexpr int MaxFieldWidth = 254;
// 50 selected listings of this record length or more draw the plug-in's
// warning line at every visit.
constexpr int WarningRecordLength = 77;

bool validFieldName(const std::string& name) {
  if (name.empty() || name.size() > 10 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Removes the file when it goes out of scope, unless kept.
struct PartialFile {
  std::string path;
  bool keep = false;
  ~PartialFile() {
    std::error_code ec;
    if (!keep && !path.empty()) fs::remove(path, ec);
  }
};

}  // namespace

bool importCatalog(const std::string& csvPath, const std::string& dbfPath, const ImportOptions& options,
                   std::string& error, std::string& notes) {
  std::error_code ec;
  if (!fs::is_regular_file(csvPath, ec)) {
    error = csvPath + " does not exist or is not a file";
    return false;
  }
  std::ifstream in(csvPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    error = "cannot read " + csvPath;
    return false;
  }
  std::string why;
  auto parsed = parseCsv(text.str(), why);
  if (!parsed) {
    error = csvPath + " " + why;
    return false;
  }
  std::vector<CsvRow> rows;
  for (CsvRow& r : *parsed)
    if (!(r.fields.size() == 1 && r.fields[0].empty())) rows.push_back(std::move(r));  // blank lines
  if (rows.empty()) {
    error = csvPath + " is empty: it needs a heading row, the company row and the listings";
    return false;
  }
  if (rows.size() < 2) {
    error = csvPath + " has a heading but no company row";
    return false;
  }

  // The heading: field names, each perhaps with its width.
  const CsvRow& heading = rows[0];
  const std::size_t columns = heading.fields.size();
  std::vector<std::string> names;
  std::vector<int> widths(columns, 0);
  for (std::size_t c = 0; c < columns; ++c) {
    std::string name = heading.fields[c];
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
      const std::string w = name.substr(colon + 1);
      name.resize(colon);
      char* end = nullptr;
      const long v = std::strtol(w.c_str(), &end, 10);
      if (w.empty() || *end != '\0' || v < 1 || v > MaxFieldWidth) {
        error = csvPath + " line " + std::to_string(heading.line) + ": the width of field \"" + name +
                "\" must be a number from 1 to " + std::to_string(MaxFieldWidth);
        return false;
      }
      widths[c] = static_cast<int>(v);
    }
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!validFieldName(name)) {
      error = csvPath + " line " + std::to_string(heading.line) + ": \"" + oneLine(heading.fields[c]) +
              "\" is not a dBASE field name (a letter, then letters, digits or _, at most 10)";
      return false;
    }
    for (const std::string& n : names)
      if (n == name) {
        error = csvPath + " line " + std::to_string(heading.line) + ": the field name " + name + " appears twice";
        return false;
      }
    names.push_back(name);
  }
  if (options.widths.size() > columns) {
    error = std::to_string(options.widths.size()) + " widths given for " + std::to_string(columns) + " fields";
    return false;
  }
  for (std::size_t c = 0; c < options.widths.size(); ++c)
    if (options.widths[c] > 0) widths[c] = options.widths[c];
  if (columns < 3)
    notes += "note: " + std::to_string(columns) +
             " fields; the plug-in reads three (company or description, second column, brochure or price)\n";

  // Every row must fit its fields.
  std::vector<int> longest(columns, 0);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    const std::string at = csvPath + " line " + std::to_string(row.line);
    if (row.fields.size() != columns) {
      error = at + ": " + std::to_string(row.fields.size()) + " fields, but the heading names " +
              std::to_string(columns);
      return false;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string& v = row.fields[c];
      for (unsigned char ch : v)
        if (ch < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02x", ch);
          error = at + ": field " + names[c] + " holds the control character " + code +
                  ", which a listing line cannot show";
          return false;
        }
      const int length = static_cast<int>(v.size());
      if (widths[c] > 0 && length > widths[c]) {
        error = at + ": \"" + oneLine(v, 60) + "\" is " + std::to_string(length) + " bytes, longer than field " +
                names[c] + " (" + std::to_string(widths[c]) + ")";
        return false;
      }
      if (length > MaxFieldWidth) {
        error = at + ": \"" + oneLine(v, 60) + "\" is " + std::to_string(length) +
                " bytes; a dBASE field holds at most " + std::to_string(MaxFieldWidth);
        return false;
      }
      longest[c] = std::max(longest[c], length);
    }
  }
  int recordLength = 1;
  for (std::size_t c = 0; c < columns; ++c) {
    if (widths[c] == 0) widths[c] = std::max(1, longest[c]);
    recordLength += widths[c];
  }
  if (recordLength >= WarningRecordLength)
    notes += "note: records are " + std::to_string(recordLength) +
             " bytes long; at 77 or more the plug-in sends its record-length warning at every visit\n";

  // Write beside the target, then rename. libshp names the file it
  // creates NAME.dbf, so the temporary name ends in .dbf.
  const fs::path target(dbfPath);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) {
    error = "the folder " + folder.string() + " of " + dbfPath + " does not exist";
    return false;
  }
  PartialFile partial;
  partial.path = (folder / ("." + target.stem().string() + ".partial-" + std::to_string(::getpid()) + ".dbf")).string();
  // No code page: libshp then writes no .cpg file beside the table and
  // leaves the language driver byte 0, as a plain dBASE III table has it.
  DBFHandle h = DBFCreateEx(partial.path.c_str(), nullptr);
  if (h == nullptr) {
    error = "cannot create " + partial.path;
    return false;
  }
  for (std::size_t c = 0; c < columns; ++c)
    if (DBFAddField(h, names[c].c_str(), FTString, widths[c], 0) < 0) {
      DBFClose(h);
      error = "libshp cannot add field " + names[c] + " of width " + std::to_string(widths[c]);
      return false;
    }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const int record = static_cast<int>(r - 1);
    for (std::size_t c = 0; c < columns; ++c)
      if (!DBFWriteStringAttribute(h, record, static_cast<int>(c), rows[r].fields[c].c_str())) {
        DBFClose(h);
        error = csvPath + " line " + std::to_string(rows[r].line) + ": libshp cannot store field " + names[c];
        return false;
      }
  }
  DBFClose(h);

  // libshp reports no write errors on close: check the size it should have
  // (header, records, and the end-of-file byte).
  const std::uintmax_t header = 32 + 32 * columns + 1;
  const std::uintmax_t expected = header + static_cast<std::uintmax_t>(recordLength) * (rows.size() - 1);
  const std::uintmax_t size = fs::file_size(partial.path, ec);
  if (ec || (size != expected && size != expected + 1)) {
    error = "writing " + partial.path + " failed (it holds " + std::to_string(size) + " bytes, not " +
            std::to_string(expected) + ")";
    return false;
  }
  fs::rename(partial.path, target, ec);
  if (ec) {
    error = "cannot rename " + partial.path + " to " + dbfPath + ": " + ec.message();
    return false;
  }
  partial.keep = true;
  notes += "wrote " + dbfPath + ": " + std::to_string(rows.size() - 1) + " records (the company record and " +
           std::to_string(rows.size() - 2) + " listings) of " + std::to_string(recordLength) + " bytes\n";
  return true;
}

}  // namespace host
