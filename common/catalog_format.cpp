#include "common/catalog_format.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/fixed_text.h"
#include "common/little_endian.h"

namespace common::catalog {

Header readHeader(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t counts[CountsSize]{};
  if (bytes != nullptr) std::memcpy(counts, bytes, std::min(size, CountsSize));
  Header h;
  h.version = counts[0];
  h.recordCount = readUint32(counts + 4);
  h.headerLength = readUint16(counts + 8);
  h.recordLength = readUint16(counts + 10);
  return h;
}

std::uint16_t fieldCountOf(std::uint16_t headerLength) {
  return headerLength >= DescriptorSize ? static_cast<std::uint16_t>(headerLength / DescriptorSize - 1) : 0;
}

std::size_t descriptorsToRead(std::uint16_t headerLength) {
  return std::min<std::size_t>(fieldCountOf(headerLength), MaxFieldLengths);
}

std::size_t descriptorBytes(std::uint16_t headerLength) { return descriptorsToRead(headerLength) * DescriptorSize; }

std::optional<Descriptor> descriptorAt(const std::uint8_t* block, std::size_t size, std::size_t index) {
  const std::size_t at = index * DescriptorSize;
  if (block == nullptr || size < at + FieldLengthInDescriptor + 1 || block[at] == DescriptorTerminator)
    return std::nullopt;
  const char* name = reinterpret_cast<const char*>(block + at);
  Descriptor d;
  d.name = std::string_view(name, strnlen(name, FieldNameSize));
  d.type = static_cast<char>(block[at + FieldTypeInDescriptor]);
  d.length = block[at + FieldLengthInDescriptor];
  return d;
}

std::size_t readFieldLengths(const std::uint8_t* block, std::size_t size, std::uint16_t headerLength,
                             std::uint8_t (&lengths)[MaxFieldLengths]) {
  std::memset(lengths, 0, sizeof lengths);
  const std::size_t wanted = descriptorsToRead(headerLength);
  std::size_t i = 0;
  for (; i < wanted; ++i) {
    const std::optional<Descriptor> d = descriptorAt(block, size, i);
    if (!d) break;
    lengths[i] = d->length;
  }
  return i;
}

std::uint16_t firstFieldOffsetOf(std::uint16_t headerLength) { return static_cast<std::uint16_t>(headerLength + 1); }

std::int64_t firstFieldOf(std::uint16_t firstFieldOffset, std::uint16_t recordLength, std::uint64_t record) {
  return static_cast<std::int64_t>(firstFieldOffset) +
         static_cast<std::int64_t>(record) * static_cast<std::int64_t>(recordLength);
}

std::uint64_t wholeRecords(std::uint64_t fileSize, std::uint16_t headerLength, std::uint16_t recordLength) {
  if (recordLength == 0 || fileSize < headerLength) return 0;
  return (fileSize - headerLength) / recordLength;
}

std::uint64_t readableRecords(const Header& header, std::uint64_t fileSize) {
  if (firstFieldOffsetOf(header.headerLength) == 0) return 0;
  return std::min<std::uint64_t>(header.recordCount, wholeRecords(fileSize, header.headerLength, header.recordLength));
}

ListingCount listingCount(const Header& header, std::uint64_t fileSize) {
  const std::uint64_t records = readableRecords(header, fileSize);
  ListingCount c;
  c.inTable = records > 1 ? records - 1 : 0;
  c.listed = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.inTable, MaxListings));
  return c;
}

FieldSpans fieldSpans(const std::uint8_t* lengths, std::uint16_t recordLength) {
  const std::size_t data = recordLength > 0 ? recordLength - 1u : 0u;
  FieldSpans spans;
  std::size_t at = 0;
  for (std::size_t i = 0; i < MeaningfulFields; ++i) {
    spans[i].offset = std::min(at, data);
    spans[i].length = std::min<std::size_t>(lengths[i], data - spans[i].offset);
    at = spans[i].offset + spans[i].length;
  }
  return spans;
}

std::size_t spannedBytes(const FieldSpans& spans) {
  return spans[MeaningfulFields - 1].offset + spans[MeaningfulFields - 1].length;
}

std::optional<std::int32_t> brochureNumberOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return textToLong(std::string(text).c_str());
}

double priceOf(std::string_view text) { return textToDouble(std::string(text).c_str()); }

PriceText classifyPrice(std::string_view text) {
  const std::string t(text);
  const std::size_t n = doubleTextLength(t.c_str());
  if (n == 0) return PriceText::NoNumber;
  return t.find_first_not_of(' ', n) == std::string::npos ? PriceText::Number : PriceText::LeadingPart;
}

}  // namespace common::catalog
