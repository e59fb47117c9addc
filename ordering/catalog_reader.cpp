// The catalogue reader: header, records and fields, prices.
//
// The catalogue is a dBASE III table; every field is taken as text and
// only the first three fields of a record carry meaning. Of the header
// only these bytes are read (little-endian):
//
//   offset          size  meaning                                   kept in
//   4               4     records, the company record included      recordCount
//   8               2     header length                             firstFieldOffset (plus one)
//   10              2     record length, deletion flag included     recordLength
//   32 + 32 i       1     first byte of descriptor i; 0x0D ends the descriptors
//   32 + 32 i + 16  1     length of field i                         fieldLengths[i]
//
// Record r (from 1) begins at header length + (r - 1) * record length with
// its deletion flag, which is never examined (a deleted record is listed
// like any other); its fields follow in descriptor order. Record 1 is the
// company record (company name, unused, brochure number); records 2 on are
// the listings, list entry n showing record n + 2.
//
// No table, however malformed, makes a read leave its buffer: lengths that
// no descriptor gave read as 0, a field reaching past its record is cut at
// the record's end, and only records that the file holds whole are listed.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "ordering/activity_line.h"
#include "ordering/quillora.h"
#include "platform/file_access.h"
#include "common/fixed_text.h"
#include "quillora/host_services.h"
#include "common/little_endian.h"

namespace quillora {

using common::copyBounded;
using common::formatBounded;
using common::trimRight;
using common::textToLong;
using common::readUint16;
using common::readUint32;

namespace {

constexpr std::size_t DescriptorSize = 32;
constexpr std::uint8_t DescriptorTerminator = 0x0D;
constexpr std::size_t FieldLengthInDescriptor = 16;
constexpr std::size_t MeaningfulFields = 3;

// Item 101 of the order form: the company name above the listings.
constexpr std::int16_t CompanyNameItem = 101;

// List 118 has 16-bit indices: a larger catalogue lists its first 32,767
// listings.
constexpr std::uint32_t MaxListings = 32767;

// Room left in fieldText1 and fieldText2 for the alignment text that the
// listing line layout appends to the first and second column.
constexpr std::size_t FirstColumnAlignmentRoom = 19;
constexpr std::size_t SecondColumnAlignmentRoom = 3;

// Records of 77 bytes or more: fifty of them no longer fit the original
// program's 3831-byte working area.
constexpr long LargeSelectionBytes = 3831;
constexpr long MaxSelections = 50;

// Reads until `size` bytes are in or the file ends; the count read, or -1.
long readFully(std::int16_t handle, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const long n = platform::readFile(handle, bytes + total, size - total);
    if (n < 0) return total > 0 ? static_cast<long>(total) : -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

// The first three fields of the record whose first field is at the file
// position, read in one block. Each field is cut where the record's data
// (recordLength - 1 bytes) or the file ends.
struct RecordFields {
  bool whole = false;  // the file holds the record's every byte
  std::array<std::size_t, MeaningfulFields> offset{};
  std::array<std::size_t, MeaningfulFields> length{};
  std::array<char, MeaningfulFields * 255> block{};
};

// Reads as RecordFields says and leaves the file at the next record's
// first field.
void readFields(std::int16_t handle, std::uint16_t recordLength, const std::uint8_t* fieldLengths,
                RecordFields& out) {
  const std::int64_t start = platform::seekFile(handle, 0, SEEK_CUR);
  const std::int64_t fileSize = start >= 0 ? platform::seekFile(handle, 0, SEEK_END) : -1;
  if (start < 0 || fileSize < 0 || platform::seekFile(handle, start, SEEK_SET) != start) return;

  const std::int64_t dataLength = recordLength > 0 ? recordLength - 1 : 0;
  std::size_t wanted = 0;
  for (std::size_t i = 0; i < MeaningfulFields; ++i) wanted += fieldLengths[i];
  wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(wanted), dataLength));

  const long got = readFully(handle, out.block.data(), wanted);
  const std::size_t have = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < MeaningfulFields; ++i) {
    out.offset[i] = at;
    out.length[i] = std::min<std::size_t>(fieldLengths[i], have - at);
    at += out.length[i];
  }
  // The deletion flag sits just before the first field, so a record at
  // offset 0 has none and cannot be whole.
  out.whole = start >= 1 && recordLength > 0 && fileSize >= start + dataLength && have == wanted;
  platform::seekFile(handle, start + recordLength, SEEK_SET);
}

// Stores one field: cut to `size` - 1 bytes, ended, trailing blanks removed.
void storeField(char* buffer, std::size_t size, const RecordFields& record, std::size_t field) {
  if (buffer == nullptr || size == 0) return;
  copyBounded(buffer, size, std::string_view(record.block.data() + record.offset[field], record.length[field]));
  trimRight(buffer, ' ');
}

}  // namespace

bool Quillora::readCatalogHeader() {
  HostGetCommandLine(hostHandle, catalogName, sizeof catalogName);
  catalogName[sizeof catalogName - 1] = '\0';
  if (catalogName[0] == '\0') {
    addActivityLine(hostHandle, ActivityKind::Error, "Quillora error. No product database specified in command line!");
    state = CatalogError;
    HostMessageBox(hostHandle, "No data file was specified to list.\rClosing Listings.", "ERROR 000", StopStyle);
    return false;
  }

  formatBounded(catalogPath, sizeof catalogPath, "%s\\%s.dbf", progDir, catalogName);
  if (!openCatalog()) {
    reportCatalogOpenFailure();
    return false;
  }

  // Bytes the file does not hold read as 0.
  unsigned char header[12]{};
  if (platform::seekFile(catalogFile, 0, SEEK_SET) == 0) readFully(catalogFile, header, sizeof header);
  recordCount = readUint32(header + 4);
  const std::uint16_t headerLength = readUint16(header + 8);
  firstFieldOffset = static_cast<std::uint16_t>(headerLength + 1);
  recordLength = readUint16(header + 10);
  fieldCount = headerLength >= DescriptorSize ? static_cast<std::uint16_t>(headerLength / DescriptorSize - 1) : 0;

  std::memset(fieldLengths, 0, sizeof fieldLengths);
  const std::size_t descriptors = std::min<std::size_t>(fieldCount, sizeof fieldLengths);
  std::array<unsigned char, sizeof fieldLengths * DescriptorSize> block{};
  long got = 0;
  if (descriptors > 0 && platform::seekFile(catalogFile, DescriptorSize, SEEK_SET) == DescriptorSize)
    got = readFully(catalogFile, block.data(), descriptors * DescriptorSize);
  for (std::size_t i = 0; i < descriptors; ++i) {
    const std::size_t at = i * DescriptorSize;
    if (got < static_cast<long>(at + FieldLengthInDescriptor + 1) || block[at] == DescriptorTerminator) break;
    fieldLengths[i] = block[at + FieldLengthInDescriptor];
  }
  closeCatalog();

  if (static_cast<long>(recordLength) * MaxSelections > LargeSelectionBytes)
    addActivityLine(hostHandle, ActivityKind::Error,
                    "Quillora WARNING! Modified database has potential for GPF memory crash on large multiple "
                    "purchase selections. Please contact Velloran with new data file parameters.!");
  return true;
}

bool Quillora::openCatalog() {
  catalogFile = platform::openForReading(catalogPath);
  return catalogFile >= 0;
}

void Quillora::closeCatalog() {
  if (catalogFile >= 0) platform::closeFile(catalogFile);
  catalogFile = -1;
}

void Quillora::reportCatalogOpenFailure() {
  addActivityLine(hostHandle, ActivityKind::Error, "Quillora error. Database file cannot be accesssed!");
  state = CatalogError;
  HostMessageBox(hostHandle, "Cannot open specified data file for reading.\rClosing Listings.", "ERROR 001",
                 StopStyle);
}

bool Quillora::readRecordFields(char* field1, std::size_t size1, char* field2, std::size_t size2, char* field3,
                                std::size_t size3) {
  RecordFields record;
  readFields(catalogFile, recordLength, fieldLengths, record);
  char* const buffers[MeaningfulFields] = {field1, field2, field3};
  const std::size_t sizes[MeaningfulFields] = {size1, size2, size3};
  recordBytesRead = 0;
  for (loopIndex = 0; loopIndex < MeaningfulFields; ++loopIndex) {
    storeField(buffers[loopIndex], sizes[loopIndex], record, loopIndex);
    recordBytesRead = static_cast<std::uint16_t>(recordBytesRead + record.length[loopIndex]);
  }
  return record.whole;
}

bool Quillora::listCatalogForForm() {
  if (!openCatalog()) return false;

  // Records the file holds whole: a header that claims more is not
  // believed.
  const std::int64_t fileSize = platform::seekFile(catalogFile, 0, SEEK_END);
  std::uint32_t wholeRecords = 0;
  if (fileSize >= 0 && recordLength > 0 && firstFieldOffset > 0) {
    const std::int64_t headerLength = firstFieldOffset - 1;
    if (fileSize >= headerLength)
      wholeRecords = static_cast<std::uint32_t>(std::min<std::int64_t>((fileSize - headerLength) / recordLength,
                                                                       UINT32_MAX));
  }

  platform::seekFile(catalogFile, firstFieldOffset, SEEK_SET);
  readRecordFields(companyName, sizeof companyName, fieldText2, sizeof fieldText2, fieldText3, sizeof fieldText3);
  brochureNumber = fieldText3[0] == '\0' ? NoNumber : textToLong(fieldText3);
  // The form shows the company name above the list (item 101).
  HostSetItemText(hostHandle, CompanyNameItem, companyName);

  const std::uint32_t records = std::min(recordCount, wholeRecords);
  std::uint32_t listings = records > 1 ? records - 1 : 0;
  if (listings > MaxListings) {
    char warning[sizeof catalogPath + 100];
    formatBounded(warning, sizeof warning, "Quillora WARNING! Database file %s holds %u listings; only the first %u are listed!",
                  catalogPath, static_cast<unsigned>(listings), static_cast<unsigned>(MaxListings));
    addActivityLine(hostHandle, ActivityKind::Error, warning);
    listings = MaxListings;
  }

  for (std::uint32_t n = 1; n <= listings; ++n) {
    recordIndex = static_cast<std::int16_t>(n);
    if (!readRecordFields(fieldText1, sizeof fieldText1 - FirstColumnAlignmentRoom, fieldText2,
                          sizeof fieldText2 - SecondColumnAlignmentRoom, fieldText3, sizeof fieldText3))
      break;
    addListingLine();
  }
  closeCatalog();
  return true;
}

bool Quillora::readPrice(std::int16_t entry) {
  fieldText1[0] = '\0';
  if (entry < 0) return false;
  // The listing of entry n is record n + 2 (from 1); its first field lies
  // (n + 1) records past record 1's.
  const std::int64_t firstField = static_cast<std::int64_t>(firstFieldOffset) +
                                  (static_cast<std::int64_t>(entry) + 1) * static_cast<std::int64_t>(recordLength);
  if (platform::seekFile(catalogFile, firstField, SEEK_SET) != firstField) return false;
  RecordFields record;
  readFields(catalogFile, recordLength, fieldLengths, record);
  storeField(fieldText1, sizeof fieldText1, record, 2);
  return record.whole;
}

}  // namespace quillora
