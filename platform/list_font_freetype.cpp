// quillora_list_font_metrics: the list font's advances and kerning read
// with FreeType.
#include <algorithm>
#include <climits>

#include "common/code_page_1252.h"
#include "platform/list_font_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace {

// The kerning is kept in 16 bits of 1/64 pixel (26.6), as a pair table of
// 16-bit entries would hold it; it is cut to that range, not wrapped.
std::int32_t pairKerning(FT_Face face, FT_UInt left, FT_UInt right) {
  if (left == 0 || right == 0) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(face, left, right, FT_KERNING_UNFITTED, &delta) != 0) return 0;
  return static_cast<std::int32_t>(std::clamp<FT_Pos>(delta.x, INT16_MIN + 1, INT16_MAX));
}

// Works in two passes: a pair's entry needs the glyphs and advances of both bytes, so the first
// loop fills those for all 256 before any pair is computed. A failure on the way leaves the
// metrics partly filled.
bool readFace(FT_Face face, int pixelSize, QuilloraListFontMetrics& m) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  FT_UInt glyph[256];
  for (int b = 0; b < 256; ++b) {
    glyph[b] = FT_Get_Char_Index(face, common::cp1252CodePoint(static_cast<unsigned char>(b)));
    FT_Fixed advance = 0;  // 16.16 pixels, unhinted
    if (FT_Get_Advance(face, glyph[b], FT_LOAD_NO_HINTING, &advance) != 0) return false;
    m.advance[b] = static_cast<std::int32_t>(advance);
  }
  // The height is in 1/64 pixel, and adding 32 rounds to the nearest pixel: 850 (13.28 pixels)
  // gives 882 >> 6 = 13.
  m.lineHeight = static_cast<std::int32_t>((face->size->metrics.height + 32) >> 6);
  const bool kerning = FT_HAS_KERNING(face);
  for (int right = 0; right < 256; ++right)
    for (int left = 0; left < 256; ++left) {
      const std::int32_t k = kerning ? pairKerning(face, glyph[left], glyph[right]) : 0;
      // For "AV" the left byte is 0x41 and the right 0x56, so the index is 0x5641. A kerning of
      // -32 (half a pixel) times 1024 gives -32768, which is half a pixel in 16.16.
      m.pairAdvance[right << 8 | left] = m.advance[right] + k * 1024;  // 26.6 to 16.16
    }
  return true;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int quillora_list_font_metrics(const char* fontFile, int pixelSize,
                                                                         QuilloraListFontMetrics* out) {
  if (fontFile == nullptr || out == nullptr || pixelSize < 1) return 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  bool ok = false;
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontFile, 0, &face) == 0) {
    ok = readFace(face, pixelSize, *out);
    FT_Done_Face(face);
  }
  // The library is released last, after the face that belongs to it.
  FT_Done_FreeType(library);
  return ok ? 1 : 0;
}
