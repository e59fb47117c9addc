// The listing line layout of the order form's list.
//
// List 118 has tab stops; the columns are lined up by measuring the
// description and the second column in pixels and appending tabs or
// blanks according to fixed pixel thresholds. Widths are compared as
// signed 16-bit values, as the text-extent service delivers them.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "ordering/order_form_items.h"
#include "ordering/quillora.h"
#include "platform/text_extent.h"
#include "common/fixed_text.h"
#include "quillora/host_services.h"

namespace quillora {

namespace {

// The description's thresholds: narrower than T gets a tab, up to ten
// pixels wider gets blanks (two at the last threshold, three elsewhere).
constexpr std::int16_t FirstColumnThresholds[] = {60, 120, 180, 240, 300, 360};
constexpr std::int16_t LastFirstColumnThreshold = 360;
constexpr std::int16_t SecondColumnThreshold = 60;
constexpr std::int16_t BlankBand = 10;

// The width as the text-extent service answers it, in its low 16 bits.
std::int16_t widthOf(const char* text, std::size_t length) {
  const std::uint32_t extent = platform::GetTextExtent(text, static_cast<int>(length));
  return static_cast<std::int16_t>(extent & 0xFFFF);
}

// Appends `piece` to the text of `length` characters in `buffer`, cut so
// that the whole stays within `size` - 1 characters; the new length.
template <std::size_t N>
std::size_t appendPiece(char (&buffer)[N], std::size_t length, std::string_view piece) {
  const std::size_t n = std::min(piece.size(), N - 1 - length);
  std::memcpy(buffer + length, piece.data(), n);
  buffer[length + n] = '\0';
  return length + n;
}

// The length of `text` without its trailing blanks, which are cut off.
template <std::size_t N>
std::size_t trimmedLength(char (&text)[N]) {
  return std::strlen(common::trimRight(text, ' '));
}

}  // namespace

std::int16_t Quillora::textWidth(const char* text) {
  return widthOf(text, text != nullptr ? std::strlen(text) : 0);
}

void Quillora::addListingLine() {
  ListingLengths lengths{};
  lengths.field1 = trimmedLength(fieldText1);
  lengths.field2 = trimmedLength(fieldText2);
  lengths.field3 = trimmedLength(fieldText3);
  measureCurrency(lengths);
  addListingLine(lengths);
}

void Quillora::measureCurrency(ListingLengths& lengths) const {
  lengths.symbol = ::strnlen(currencySymbol, sizeof currencySymbol - 1);
  lengths.nation = ::strnlen(currencyNation, sizeof currencyNation - 1);
}

void Quillora::addListingLine(ListingLengths lengths) {
  std::size_t length1 = lengths.field1, length2 = lengths.field2;
  const std::size_t length3 = lengths.field3;
  columnWidth = widthOf(fieldText1, length1);
  for (const std::int16_t threshold : FirstColumnThresholds) {
    if (columnWidth < threshold)
      length1 = appendPiece(fieldText1, length1, "\t");
    else if (columnWidth < threshold + BlankBand)
      length1 = appendPiece(fieldText1, length1, threshold == LastFirstColumnThreshold ? "  " : "   ");
  }
  length1 = appendPiece(fieldText1, length1, "\t");

  columnWidth = widthOf(fieldText2, length2);
  if (columnWidth < SecondColumnThreshold)
    length2 = appendPiece(fieldText2, length2, "\t");
  else if (columnWidth < SecondColumnThreshold + BlankBand)
    length2 = appendPiece(fieldText2, length2, "   ");

  // The line is "<text1><text2>\t<symbol><text3 right-aligned in 6>
  // <nation>", put together directly since it is made once per listing.
  // Each part is bounded by its field, so the line always fits whole.
  char line[sizeof fieldText1 + sizeof fieldText2 + sizeof currencySymbol + sizeof fieldText3 +
            sizeof currencyNation + 8];
  char* at = line;
  auto put = [&at](const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    at += length;
  };
  put(fieldText1, length1);
  put(fieldText2, length2);
  *at++ = '\t';
  put(currencySymbol, lengths.symbol);
  for (std::size_t pad = length3; pad < 6; ++pad) *at++ = ' ';
  put(fieldText3, length3);
  *at++ = ' ';
  put(currencyNation, lengths.nation);
  *at = '\0';
  HostAddListString(hostHandle, ListingsList, line);
}

}  // namespace quillora
