// dBASE tables for tests, written and read with libshp (shapelib), so
// that catalogue fixtures are made by a well-kept dBASE library rather
// than packed by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DbfField {
  std::string name;   // at most 10 characters
  int width = 10;     // bytes
  char type = 'C';    // 'C' text, 'N' number
  int decimals = 0;
};

struct DbfRecord {
  std::vector<std::string> values;  // one per field, as text
  bool deleted = false;
};

// Writes a dBASE III table at `path` (and nothing else: libshp's .cpg is
// not written). Throws std::runtime_error when libshp refuses.
void writeDbf(const std::string& path, const std::vector<DbfField>& fields, const std::vector<DbfRecord>& records);

// A catalogue as the plug-in reads it: three text fields (description,
// second column, price) of the given widths; the first record is the
// company record (company name, anything, brochure number).
void writeCatalog(const std::string& path, const std::vector<DbfRecord>& records, int width1 = 30, int width2 = 10,
                  int width3 = 8);

// What libshp reads of a table.
struct DbfInfo {
  bool opened = false;
  int recordCount = 0;
  int headerLength = 0;
  int recordLength = 0;
  std::vector<int> fieldLengths;
};
DbfInfo readDbfInfo(const std::string& path);
// The raw bytes of record `index` (from 0) as libshp reads them, deletion
// flag first; empty when libshp cannot read it.
std::string readDbfRecordBytes(const std::string& path, int index);

}  // namespace testing_support
