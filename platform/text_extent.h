// Text measuring: the stand-in for GDI's GetTextExtent.
//
// The plug-in lines up the columns of the order form's list by measuring
// texts in pixels. Here a text (code page 1252) is measured in the font
// that the web host draws that list in: DejaVu Sans at ListFontPixelSize
// pixels, with tab stops every ListTabStopPixels pixels. A width is the
// sum of the glyphs' unhinted advances plus the font's kerning between
// neighbours, rounded to whole pixels once at the end, as a browser lays
// the text out.
//
// The font's metrics are read once per process, on the first measurement;
// after that measuring takes no lock. They come from the metrics file the
// build wrote beside libplatform.so when it was made from the font in use
// (see list_font_file.h), otherwise from the font itself with FreeType,
// loaded at that moment; the widths are the same either way. The
// environment variable ListFontVariable, when set and not empty at that
// moment, names another font file to use instead (fonts kept elsewhere).
// When the font file cannot be read, every byte counts
// FallbackCharacterPixels pixels (DejaVu Sans' average advance at this
// size, rounded), so the columns still line up roughly and nothing fails.
//
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

// The list font, shared with the web host's page: family, size and tabs.
constexpr const char* ListFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* ListFontFamily = "DejaVu Sans";
constexpr const char* ListFontVariable = "QUILLORA_LIST_FONT";
constexpr int ListFontPixelSize = 13;
constexpr int ListTabStopPixels = 60;
// Width of one byte when the font file is missing.
constexpr int FallbackCharacterPixels = 7;

// The width in pixels of `text` (code page 1252) in the list font, or what
// the measurer installed with setTextMeasurer answers. Never negative.
int measureText(std::string_view text);

// GetTextExtent's shape: the width of the first `count` bytes of `text` in
// the low 16 bits (cut to 0xFFFF), the font's line height in the high 16
// bits. A null text or a count below 1 measures nothing (width 0).
std::uint32_t GetTextExtent(const char* text, int count);

// True when the list font was loaded (false: the fallback estimate is in
// use). Loads the font if that has not happened yet.
bool listFontLoaded();

// Replaces the measuring of measureText and GetTextExtent with `measurer`
// for every later call (tests answer chosen widths with it). An empty
// function restores the font. Negative answers count as 0.
using TextMeasurer = std::function<int(std::string_view)>;
void setTextMeasurer(TextMeasurer measurer);

}  // namespace platform
