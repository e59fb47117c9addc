// What the plug-in reads of a dBASE table, read here with every offset
// checked against the file, so that malformed tables are described rather
// than trusted.
//
// Bytes read (little-endian):
//   offset 0           1 byte   version (0x03 dBASE III, 0x83 with memo)
//   offset 4           4 bytes  record count, the company record included
//   offset 8           2 bytes  header length
//   offset 10          2 bytes  record length, deletion flag included
//   offset 32 + 32 i   11 bytes field name of descriptor i (zero-padded)
//   offset 32 + 32 i + 11       field type
//   offset 32 + 32 i + 16       field length
// The field count is header length / 32 - 1; records follow the header,
// each a deletion flag ('*' deleted) and the fields in descriptor order.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct DbfFieldLayout {
  std::string name;  // as stored, up to its first zero byte
  char type = '?';
  std::uint8_t length = 0;
};

struct DbfLayout {
  std::uintmax_t fileSize = 0;
  std::uint8_t version = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  int fieldCount = 0;  // header length / 32 - 1, at most 255, never negative
  // The descriptors the file holds whole, at most fieldCount of them.
  std::vector<DbfFieldLayout> fields;
  // Whole records that lie in the file after the header.
  std::uint64_t recordsHeld = 0;
};

// Reads the header of `path`. Nothing when the file cannot be opened or is
// shorter than the 12 bytes that hold the counts; `error` says which.
std::optional<DbfLayout> readDbfLayout(const std::string& path, std::string& error);

// Reads records one at a time, checked against the file.
class DbfRecordReader {
 public:
  DbfRecordReader(const std::string& path, const DbfLayout& layout);
  // The bytes of record `index` (from 0), deletion flag first; nothing
  // when the record does not lie whole in the file.
  std::optional<std::string> record(std::uint64_t index);

 private:
  std::ifstream in_;
  const DbfLayout& layout_;
};

// The first `count` field texts of a record as the plug-in takes them:
// from just after the deletion flag, each as long as its descriptor says
// (a field missing from the header is empty), cut at the record's end and
// trimmed of trailing blanks.
std::vector<std::string> recordFields(const std::string& record, const DbfLayout& layout, int count);

// The C library's text-to-long conversion, as the plug-in reads numbers.
long textToLong(const std::string& text);
// True when the text reads as a number (white space, a sign, digits with
// an optional point), as the plug-in's text-to-double conversion would
// take it whole.
bool isNumberText(const std::string& text);

}  // namespace host
