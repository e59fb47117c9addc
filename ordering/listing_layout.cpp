// The listing line layout of the order form's list.
//
// List 118 has tab stops; the columns are lined up by measuring the
// description and the second column in pixels and appending tabs or
// blanks according to fixed pixel thresholds. Widths are compared as
// signed 16-bit values, as the text-extent service delivers them.
#include <cstring>

#include "ordering/order_form_items.h"
#include "ordering/quillora.h"
#include "platform/text_extent.h"
#include "common/fixed_text.h"
#include "quillora/host_services.h"

namespace quillora {

using common::appendText;
using common::trimRight;

namespace {

// The description's thresholds: narrower than T gets a tab, up to ten
// pixels wider gets blanks (two at the last threshold, three elsewhere).
constexpr std::int16_t FirstColumnThresholds[] = {60, 120, 180, 240, 300, 360};
constexpr std::int16_t LastFirstColumnThreshold = 360;
constexpr std::int16_t SecondColumnThreshold = 60;
constexpr std::int16_t BlankBand = 10;

}  // namespace

std::int16_t Quillora::textWidth(const char* text) {
  // The text-extent service answers the width in the low 16 bits.
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  const std::uint32_t extent = platform::GetTextExtent(text, static_cast<int>(length));
  return static_cast<std::int16_t>(extent & 0xFFFF);
}

void Quillora::addListingLine() {
  trimRight(fieldText1, ' ');
  columnWidth = textWidth(fieldText1);
  for (const std::int16_t threshold : FirstColumnThresholds) {
    if (columnWidth < threshold)
      appendText(fieldText1, "\t");
    else if (columnWidth < threshold + BlankBand)
      appendText(fieldText1, threshold == LastFirstColumnThreshold ? "  " : "   ");
  }
  appendText(fieldText1, "\t");

  trimRight(fieldText2, ' ');
  columnWidth = textWidth(fieldText2);
  if (columnWidth < SecondColumnThreshold)
    appendText(fieldText2, "\t");
  else if (columnWidth < SecondColumnThreshold + BlankBand)
    appendText(fieldText2, "   ");

  trimRight(fieldText3, ' ');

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
  put(fieldText1, ::strnlen(fieldText1, sizeof fieldText1 - 1));
  put(fieldText2, ::strnlen(fieldText2, sizeof fieldText2 - 1));
  *at++ = '\t';
  put(currencySymbol, ::strnlen(currencySymbol, sizeof currencySymbol - 1));
  const std::size_t priceLength = ::strnlen(fieldText3, sizeof fieldText3 - 1);
  for (std::size_t pad = priceLength; pad < 6; ++pad) *at++ = ' ';
  put(fieldText3, priceLength);
  *at++ = ' ';
  put(currencyNation, ::strnlen(currencyNation, sizeof currencyNation - 1));
  *at = '\0';
  HostAddListString(hostHandle, ListingsList, line);
}

}  // namespace quillora
