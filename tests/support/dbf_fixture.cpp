/*
 * Builds dBASE tables through libshp and reads back their layout and raw records, so tests can
 * compare the plug-in's view of a catalogue with the library's. Writing goes from creating the
 * table to adding fields, filling rows and closing; the readers open the finished file separately.
 * A failed write throws, whereas a failed read returns an empty result.
 */
#include "tests/support/dbf_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <shapefil.h>

namespace testing_support {

void writeDbf(const std::string& path, const std::vector<DbfField>& fields, const std::vector<DbfRecord>& records) {
  // An empty code page: no language driver, as a plain dBASE III table
  // has none.
  DBFHandle h = DBFCreateEx(path.c_str(), "");
  if (h == nullptr) throw std::runtime_error("libshp cannot create " + path);
  for (const DbfField& f : fields) {
    const DBFFieldType type = f.type == 'N' ? FTDouble : FTString;
    // Tries the exact type letter first and falls back to the general type when libshp refuses it;
    // both calls return a negative number on failure.
    if (DBFAddNativeFieldType(h, f.name.c_str(), f.type, f.width, f.decimals) < 0 &&
        DBFAddField(h, f.name.c_str(), type, f.width, f.decimals) < 0) {
      // The handle is a plain C pointer that no destructor closes, so it must be closed before
      // throwing.
      DBFClose(h);
      throw std::runtime_error("libshp cannot add field " + f.name);
    }
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    const int row = static_cast<int>(r);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // A record with fewer values than fields gets empty ones for the rest.
      const std::string value = i < records[r].values.size() ? records[r].values[i] : std::string();
      const int field = static_cast<int>(i);
      int ok = 0;
      if (fields[i].type != 'N')
        ok = DBFWriteStringAttribute(h, row, field, value.c_str());
      else if (value.empty())
        ok = DBFWriteNULLAttribute(h, row, field);
      else
        ok = DBFWriteDoubleAttribute(h, row, field, std::atof(value.c_str()));
      if (!ok) {
        DBFClose(h);
        throw std::runtime_error("libshp cannot store \"" + value + "\" in field " + fields[i].name);
      }
    }
    // Comes after the values, because the row must exist before it can be marked.
    if (records[r].deleted) DBFMarkRecordDeleted(h, row, 1);
  }
  DBFClose(h);
  // libshp writes a code-page file beside the table; a plain dBASE III
  // catalogue has none.
  std::string cpg = path;
  // Swaps the last four characters, so DEMO.dbf gives DEMO.cpg; this assumes a three-letter
  // extension.
  if (cpg.size() > 4) std::remove(cpg.replace(cpg.size() - 4, 4, ".cpg").c_str());
}

void writeCatalog(const std::string& path, const std::vector<DbfRecord>& records, int width1, int width2,
                  int width3) {
  // The fields keep the default type 'C', so a price such as 19.99 is stored as text.
  writeDbf(path, {{"DESCR", width1}, {"COLUMN2", width2}, {"PRICE", width3}}, records);
}

DbfInfo readDbfInfo(const std::string& path) {
  DbfInfo info;
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  if (h == nullptr) return info;
  info.opened = true;
  info.recordCount = h->nRecords;
  info.headerLength = h->nHeaderLength;
  info.recordLength = h->nRecordLength;
  for (int i = 0; i < h->nFields; ++i) info.fieldLengths.push_back(h->panFieldSize[i]);
  DBFClose(h);
  return info;
}

std::string readDbfRecordBytes(const std::string& path, int index) {
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  if (h == nullptr) return {};
  std::string bytes;
  // The tuple points into memory owned by the handle, so it is copied before closing. The explicit
  // length keeps zero bytes; with the default widths it is 1 + 30 + 10 + 8 = 49.
  if (const char* tuple = DBFReadTuple(h, index)) bytes.assign(tuple, static_cast<std::size_t>(h->nRecordLength));
  DBFClose(h);
  return bytes;
}

}  // namespace testing_support
