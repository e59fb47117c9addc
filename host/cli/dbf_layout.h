// A catalogue table opened for the host's tools: the header and the field
// lengths exactly as the plug-in reads them (common/catalog_format.h),
// with the descriptors' names and types that only the tools show, and
// reads of records checked against the file, so that malformed tables are
// described rather than trusted.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/catalog_format.h"
#include "common/status.h"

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
  // Header length / 32 - 1, as the plug-in computes it (it can exceed 255).
  int fieldCount = 0;
  // The descriptors before the end of the descriptors (the 0x0D
  // terminator or the end of the file), at most 255 of them.
  std::vector<DbfFieldLayout> fields;
  // The field lengths the plug-in keeps: those of `fields`, then 0.
  std::uint8_t fieldLengths[common::catalog::MaxFieldLengths]{};
  // Whole records that lie in the file after the header.
  std::uint64_t recordsHeld = 0;

  common::catalog::Header header() const;
  std::uint16_t firstFieldOffset() const { return common::catalog::firstFieldOffsetOf(headerLength); }
  common::catalog::FieldSpans spans() const { return common::catalog::fieldSpans(fieldLengths, recordLength); }
};

// Reads the header of `path`. NotFound when the file is missing or not a
// regular file, Unusable when it cannot be read or is shorter than the 12
// bytes that hold the counts.
common::Status readDbfLayout(const std::string& path, DbfLayout& layout);

// Reads records and fields of a table, checked against the file.
class DbfRecordReader {
 public:
  DbfRecordReader(const std::string& path, const DbfLayout& layout);
  // The bytes of record `index` (from 0), deletion flag first; nothing
  // when the record does not lie whole in the file.
  std::optional<std::string> record(std::uint64_t index);
  // The first three fields of record `index` as the plug-in reads them
  // into buffers of `capacities`: from its first field on, whatever the
  // file holds there (the plug-in reads the company record so, whole or
  // not, and whatever the record count says).
  std::array<std::string, 3> fields(std::uint64_t index, const std::array<std::size_t, 3>& capacities);

 private:
  std::ifstream in_;
  const DbfLayout& layout_;
};

// The fields of a record's bytes (deletion flag first) as the plug-in
// reads them into buffers of `capacities`.
std::array<std::string, 3> recordFields(const std::string& record, const DbfLayout& layout,
                                        const std::array<std::size_t, 3>& capacities);

}  // namespace host
