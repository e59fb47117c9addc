// The list font reduced to what measuring a text needs, and the one
// function that computes it with FreeType.
//
// The function lives in a small library of its own (libquillora-list-font.so)
// so that FreeType is mapped only by the processes that compute metrics: the
// build, which writes them to a file beside libplatform.so (see
// list_font_file.h), and a process whose font has no such file, which loads
// the library when it first measures. Both go through this one function, so
// a width is the same whichever way the metrics came.
#pragma once

#include <cstdint>

extern "C" {

// Advances are in 1/65536 pixel (16.16), unhinted, so that a long text adds
// up without rounding on the way.
struct QuilloraListFontMetrics {
  // The font's line height in whole pixels.
  std::int32_t lineHeight;
  // The advance of each byte (code page 1252).
  std::int32_t advance[256];
  // What the second byte of a pair adds to the width after the first: its
  // advance plus the pair's kerning. Indexed by the right byte times 256
  // plus the left byte, so that a pair's index is its two bytes read as a
  // little-endian 16-bit number.
  std::int32_t pairAdvance[256 * 256];
};

// Fills `out` from the font file `fontFile` at `pixelSize` pixels. Returns
// 1 when the font was read, 0 when it could not be (missing, not a font,
// a byte without an advance); `out` is then left unspecified.
int quillora_list_font_metrics(const char* fontFile, int pixelSize, QuilloraListFontMetrics* out);

}  // extern "C"

namespace platform {

// The library that holds quillora_list_font_metrics, beside libplatform.so.
constexpr const char* ListFontLibraryFile = "libquillora-list-font.so";
constexpr const char* ListFontMetricsSymbol = "quillora_list_font_metrics";
using ListFontMetricsFunction = int (*)(const char*, int, QuilloraListFontMetrics*);

}  // namespace platform
