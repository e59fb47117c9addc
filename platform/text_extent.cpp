#include "platform/text_extent.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <dlfcn.h>

#include "platform/list_font_file.h"
#include "platform/list_font_metrics.h"

namespace platform {
namespace {

// The list font reduced to what measuring needs (see list_font_metrics.h):
// the advance of each byte and, for every pair of bytes, what the second
// adds after the first. The table is complete, so measuring a text is one
// load per byte and no branch on the way.
//
// The metrics come from the file the build wrote beside libplatform.so
// when it matches the font in use (mapped read-only: its pages are the
// page cache's, shared by every process); otherwise from the font itself,
// through the library beside libplatform.so that links FreeType, loaded
// at that moment. Either way they are read once and then only read, so
// measuring takes no lock.
struct FontMetrics {
  bool loaded = false;
  int lineHeight = ListFontPixelSize;
  std::uint32_t extentHigh = 0;  // the line height as GetTextExtent answers it
  const std::int32_t* advance = nullptr;      // [256]
  const std::int32_t* pairAdvance = nullptr;  // [65536], right byte major
  // Where they are: the mapped file, or the table read from the font.
  std::optional<MappedListFont> file;
  std::unique_ptr<QuilloraListFontMetrics> computed;
};

// The folder libplatform.so was loaded from, with its trailing slash; empty
// when the loader does not tell.
std::string ownFolder() {
  Dl_info info{};
  // An address inside this library that nothing outside it can stand for
  // (an exported function's address may be the program's stub for it).
  static const char here = 0;
  if (::dladdr(&here, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool metricsFromFile(FontMetrics& m, const std::string& folder, const FontFileIdentity& font) {
  std::optional<MappedListFont> mapped = mapListFontFile(folder + ListFontMetricsFile, font, ListFontPixelSize);
  if (!mapped) return false;
  m.file.emplace(std::move(*mapped));
  m.loaded = true;
  m.lineHeight = m.file->lineHeight();
  m.advance = m.file->advance();
  m.pairAdvance = m.file->pairAdvance();
  return true;
}

bool metricsFromFont(FontMetrics& m, const std::string& folder, const char* fontFile) {
  void* library = ::dlopen((folder + ListFontLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto compute = reinterpret_cast<ListFontMetricsFunction>(::dlsym(library, ListFontMetricsSymbol));
  auto metrics = std::make_unique<QuilloraListFontMetrics>();
  const bool ok = compute != nullptr && compute(fontFile, ListFontPixelSize, metrics.get()) == 1;
  ::dlclose(library);
  if (!ok) return false;
  m.computed = std::move(metrics);
  m.loaded = true;
  m.lineHeight = m.computed->lineHeight;
  m.advance = m.computed->advance;
  m.pairAdvance = m.computed->pairAdvance;
  return true;
}

void loadMetrics(FontMetrics& m) {
  const char* file = std::getenv(ListFontVariable);
  if (file == nullptr || *file == '\0') file = ListFontFile;
  // A font that cannot be stat'ed cannot be read either.
  const std::optional<FontFileIdentity> font = identifyFontFile(file);
  if (!font) return;
  const std::string folder = ownFolder();
  if (!metricsFromFile(m, folder, *font)) metricsFromFont(m, folder, file);
}

// Built once, on first use (thread-safe), and kept for the life of the
// process (never destroyed, so that a thread measuring at exit still can).
// The metrics once the font is loaded, for measuring without the guard of
// metrics()'s static and the checks for the other cases; null until then,
// and for good when the font cannot be read.
constinit std::atomic<const FontMetrics*> loadedFont{nullptr};

[[gnu::noinline]] const FontMetrics* loadedMetrics() {
  auto* made = new FontMetrics;
  loadMetrics(*made);
  made->extentHigh = static_cast<std::uint32_t>(std::clamp(made->lineHeight, 0, 0xFFFF)) << 16;
  if (made->loaded) loadedFont.store(made, std::memory_order_release);
  return made;
}

[[gnu::always_inline]] inline const FontMetrics& metrics() {
  static const FontMetrics* const m = loadedMetrics();
  return *m;
}

// A pair's index in the table: its two bytes read as a little-endian
// 16-bit number, the left byte low (one load where the machine is
// little-endian).
inline unsigned pairIndex(const unsigned char* pair) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, pair, sizeof v);
    return v;
  } else {
    return static_cast<unsigned>(pair[1]) << 8 | pair[0];
  }
}

// The width of a text in the loaded font, in 1/65536 pixel: the first
// byte's advance, then what each pair adds (REQUIRES: n > 0). Four pairs a
// round, each into a sum of its own, so that the additions do not wait on
// each other; the last one to three pairs after the rounds.
[[gnu::always_inline]] inline std::int64_t fontWidth(const FontMetrics& m, const unsigned char* bytes, std::size_t n) {
  const std::int32_t* pairs = m.pairAdvance;
  std::int64_t w0 = m.advance[bytes[0]], w1 = 0, w2 = 0, w3 = 0;
  const unsigned char* p = bytes;  // the left byte of the next pair
  const std::size_t pairCount = n - 1;
  for (std::size_t rounds = pairCount / 4; rounds != 0; --rounds, p += 4) {
    w0 += pairs[pairIndex(p)];
    w1 += pairs[pairIndex(p + 1)];
    w2 += pairs[pairIndex(p + 2)];
    w3 += pairs[pairIndex(p + 3)];
  }
  switch (pairCount % 4) {
    case 3:
      w2 += pairs[pairIndex(p + 2)];
      [[fallthrough]];
    case 2:
      w1 += pairs[pairIndex(p + 1)];
      [[fallthrough]];
    case 1:
      w0 += pairs[pairIndex(p)];
      break;
    default:
      break;
  }
  return w0 + w1 + w2 + w3;
}

// The rounded width of the `n` bytes at `text` (n > 0) in the loaded font.
[[gnu::always_inline]] inline std::int64_t loadedFontPixels(const FontMetrics& m, const char* text, std::size_t n) {
  return (fontWidth(m, reinterpret_cast<const unsigned char*>(text), n) + 0x8000) >> 16;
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

// What the installed measurer answers for `text` (at least 0), or -1 when
// none is installed any more. Out of line: measuring in the font, the path
// taken outside tests, then needs no registers saved.
[[gnu::noinline]] int measureInstalled(std::string_view text) {
  std::shared_ptr<const TextMeasurer> measurer;
  {
    MeasurerSlot& slot = measurerSlot();
    std::lock_guard lock(slot.mutex);
    measurer = slot.measurer;
  }
  return measurer ? std::max((*measurer)(text), 0) : -1;
}

// The width in pixels of the `n` bytes at `text`.
[[gnu::always_inline]] inline int measureWith(const FontMetrics& m, const char* text, std::size_t n) {
  if (measurerInstalled.load(std::memory_order_acquire)) [[unlikely]]
    if (const int w = measureInstalled(std::string_view(text, n)); w >= 0) return w;
  if (!m.loaded) [[unlikely]]
    return static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFF)) * FallbackCharacterPixels;
  if (n == 0) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(loadedFontPixels(m, text, n), 0, 0x7FFFFFFF));
}

std::uint32_t extentOf(const FontMetrics& m, int width) {
  return m.extentHigh | static_cast<std::uint32_t>(std::min(width, 0xFFFF));
}

// GetTextExtent before the font is loaded, without a font, or with a
// measurer installed.
[[gnu::noinline]] std::uint32_t extentOtherwise(const char* text, int count) {
  const FontMetrics& m = metrics();
  return extentOf(m, text != nullptr && count > 0 ? measureWith(m, text, static_cast<std::size_t>(count)) : 0);
}

}  // namespace

int measureText(std::string_view text) { return measureWith(metrics(), text.data(), text.size()); }

// The path every listing line takes: the font loaded, no measurer. It calls
// nothing, so it saves no registers.
std::uint32_t GetTextExtent(const char* text, int count) {
  const FontMetrics* m = loadedFont.load(std::memory_order_acquire);
  if (m == nullptr || measurerInstalled.load(std::memory_order_acquire)) [[unlikely]]
    return extentOtherwise(text, count);
  const std::int64_t pixels =
      text != nullptr && count > 0 ? loadedFontPixels(*m, text, static_cast<std::size_t>(count)) : 0;
  const auto low = static_cast<std::uint32_t>(pixels < 0 ? 0 : pixels > 0xFFFF ? 0xFFFF : pixels);
  return m->extentHigh | low;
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
