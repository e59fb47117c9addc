#include "platform/text_extent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/code_page_1252.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace platform {
namespace {

// The list font reduced to what measuring needs: the advance of each of
// the 256 bytes, in 1/65536 pixel so that a long text adds up without
// rounding on the way, and for each pair of bytes what the second one adds
// after the first: its advance and the pair's kerning. The advances are
// read once; a pair's kerning is asked of the face the first time the pair
// occurs (a catalogue uses a few thousand of the 65,536), so measuring a
// text is one look-up per byte. Reading the advances and a known pair
// takes no lock; only asking the face, which is not safe to share between
// threads, does.
//
// The pair table (256 KB) comes zeroed from calloc, which leaves its pages
// untouched until a pair is kept there, so zero marks a pair not asked
// yet: a process that measures a few texts does not fill the whole table
// first. A pair whose advance is zero is asked of the face every time.
constexpr std::int32_t UnknownPair = 0;

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

struct FontMetrics {
  bool loaded = false;
  int lineHeight = ListFontPixelSize;
  std::array<std::int32_t, 256> advance{};
  bool hasKerning = false;
  std::array<FT_UInt, 256> glyph{};
  FT_Library library = nullptr;
  FT_Face face = nullptr;  // kept for the kerning of pairs not met yet
  std::mutex faceMutex;
  // 256 x 256 in 1/65536 pixel, UnknownPair until asked; the right byte
  // major, so that a pair's index is its two bytes read as a little-endian
  // 16-bit number (one load where the machine is little-endian).
  std::unique_ptr<std::int32_t[], FreeMemory> pairAdvance;

  // What `right` adds to the width after `left`.
  std::int32_t advanceAfter(unsigned char left, unsigned char right) {
    const std::atomic_ref<std::int32_t> slot(pairAdvance[right << 8 | left]);
    const std::int32_t a = slot.load(std::memory_order_relaxed);
    if (a == UnknownPair) [[unlikely]]
      return askFace(left, right, slot);
    return a;
  }

  // The pair's advance with the face's kerning, kept in `slot` for next
  // time. The kerning is cut to 16 bits of 1/64 pixel (26.6).
  [[gnu::noinline]] std::int32_t askFace(unsigned char left, unsigned char right, std::atomic_ref<std::int32_t> slot) {
    std::lock_guard lock(faceMutex);
    FT_Vector delta{};
    std::int32_t k = 0;
    if (glyph[left] != 0 && glyph[right] != 0 &&
        FT_Get_Kerning(face, glyph[left], glyph[right], FT_KERNING_UNFITTED, &delta) == 0)
      k = static_cast<std::int32_t>(std::clamp<FT_Pos>(delta.x, INT16_MIN + 1, INT16_MAX));
    const std::int32_t a = advance[right] + k * 1024;  // 26.6 to 16.16
    slot.store(a, std::memory_order_relaxed);
    return a;
  }
};

// Reads the face's advances; keeps the face when it has kerning.
void loadMetrics(FontMetrics& m) {
  if (FT_Init_FreeType(&m.library) != 0) return;
  const char* file = std::getenv(ListFontVariable);
  if (file == nullptr || *file == '\0') file = ListFontFile;
  FT_Face face = nullptr;
  if (FT_New_Face(m.library, file, 0, &face) == 0) {
    if (FT_Set_Pixel_Sizes(face, 0, ListFontPixelSize) == 0) {
      bool ok = true;
      for (int b = 0; b < 256 && ok; ++b) {
        m.glyph[b] = FT_Get_Char_Index(face, common::cp1252CodePoint(static_cast<unsigned char>(b)));
        FT_Fixed advance = 0;  // 16.16 pixels, unhinted
        ok = FT_Get_Advance(face, m.glyph[b], FT_LOAD_NO_HINTING, &advance) == 0;
        m.advance[b] = static_cast<std::int32_t>(advance);
      }
      if (ok) {
        m.loaded = true;
        m.lineHeight = static_cast<int>((face->size->metrics.height + 32) >> 6);
        if (FT_HAS_KERNING(face)) {
          m.pairAdvance.reset(static_cast<std::int32_t*>(std::calloc(256 * 256, sizeof(std::int32_t))));
          if (!m.pairAdvance) throw std::bad_alloc();
          m.hasKerning = true;
          m.face = face;
          return;
        }
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(m.library);
  m.library = nullptr;
}

// Built once, on first use (thread-safe), and kept for the process.
FontMetrics& metrics() {
  static FontMetrics* m = [] {
    auto* made = new FontMetrics;
    loadMetrics(*made);
    return made;
  }();
  return *m;
}

int fontWidth(FontMetrics& m, std::string_view text) {
  if (!m.loaded) return static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFF)) * FallbackCharacterPixels;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::int64_t width = 0;  // 1/65536 pixel
  if (!m.hasKerning) {
    for (std::size_t i = 0; i < n; ++i) width += m.advance[bytes[i]];
  } else if (n > 0) {
    // Pairs met before are added up without a branch on the way; a pair
    // not met yet sends the text through the face once.
    width = m.advance[bytes[0]];
    bool unknown = false;
    for (std::size_t i = 1; i < n; ++i) {
      const unsigned pair = static_cast<unsigned>(bytes[i]) << 8 | bytes[i - 1];
      const std::int32_t a = std::atomic_ref<std::int32_t>(m.pairAdvance[pair]).load(std::memory_order_relaxed);
      unknown |= a == UnknownPair;
      width += a;
    }
    if (unknown) [[unlikely]] {
      width = m.advance[bytes[0]];
      for (std::size_t i = 1; i < n; ++i) width += m.advanceAfter(bytes[i - 1], bytes[i]);
    }
  }
  const std::int64_t pixels = (width + 0x8000) >> 16;
  return static_cast<int>(std::clamp<std::int64_t>(pixels, 0, 0x7FFFFFFF));
}

// The measurer tests install. `measurerInstalled`, set before anything
// is measured, lets measuring skip the lock when there is none, which is
// always so outside tests.
struct MeasurerSlot {
  std::mutex mutex;
  std::shared_ptr<const TextMeasurer> measurer;
};
constinit std::atomic<bool> measurerInstalled{false};

MeasurerSlot& measurerSlot() {
  static MeasurerSlot slot;
  return slot;
}

std::shared_ptr<const TextMeasurer> currentMeasurer() {
  MeasurerSlot& slot = measurerSlot();
  std::lock_guard lock(slot.mutex);
  return slot.measurer;
}

int measureWith(FontMetrics& m, std::string_view text) {
  if (measurerInstalled.load(std::memory_order_acquire)) [[unlikely]]
    if (const auto measurer = currentMeasurer()) return std::max((*measurer)(text), 0);
  return fontWidth(m, text);
}

}  // namespace

int measureText(std::string_view text) { return measureWith(metrics(), text); }

std::uint32_t GetTextExtent(const char* text, int count) {
  FontMetrics& m = metrics();
  const int width = text != nullptr && count > 0 ? measureWith(m, std::string_view(text, static_cast<std::size_t>(count))) : 0;
  const auto low = static_cast<std::uint32_t>(std::min(width, 0xFFFF));
  const auto high = static_cast<std::uint32_t>(std::clamp(m.lineHeight, 0, 0xFFFF));
  return high << 16 | low;
}

bool listFontLoaded() { return metrics().loaded; }

void setTextMeasurer(TextMeasurer measurer) {
  MeasurerSlot& slot = measurerSlot();
  auto next = measurer ? std::make_shared<const TextMeasurer>(std::move(measurer)) : nullptr;
  std::lock_guard lock(slot.mutex);
  measurerInstalled.store(next != nullptr, std::memory_order_release);
  slot.measurer = std::move(next);
}

}  // namespace platform
