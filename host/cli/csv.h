// Comma-separated values as the catalogue tools read and write them:
// fields separated by commas, a field in double quotes may hold commas,
// quotes (doubled) and line breaks; lines end with LF or CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct CsvRow {
  std::size_t line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

// Every row of `text`; an empty last line is no row. On malformed input
// (an unterminated quote, text after a closing quote) returns nothing and
// sets `error` to the reason with its line number.
std::optional<std::vector<CsvRow>> parseCsv(std::string_view text, std::string& error);

// One field, quoted when it holds a comma, a double quote, CR or LF.
std::string csvField(std::string_view value);
// A whole row, fields joined with commas, ended by LF.
std::string csvRow(const std::vector<std::string>& fields);

}  // namespace host
