// The listing line layout of the order form's list.
//
// List 118 has tab stops; the columns are lined up by measuring the
// description and the second column in pixels and appending tabs or
// blanks according to fixed pixel thresholds. Widths are compared as
// signed 16-bit values, as the text-extent service delivers them.
#include <cstring>

#include "ordering/quillora.h"
#include "platform/text_extent.h"
#include "common/fixed_text.h"
#include "quillora/host_services.h"

namespace quillora {

using common::appendText;
using common::formatBounded;
using common::trimRight;

namespace {

constexpr std::int16_t ListingsList = 118;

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

  // Each part is bounded by its field, so the line always fits whole.
  char line[sizeof fieldText1 + sizeof fieldText2 + sizeof currencySymbol + sizeof fieldText3 +
            sizeof currencyNation + 8];
  formatBounded(line, sizeof line, "%s%s\t%s%6s %s", fieldText1, fieldText2, currencySymbol, fieldText3,
                currencyNation);
  HostAddListString(hostHandle, ListingsList, line);
}

}  // namespace quillora
