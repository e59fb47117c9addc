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
  if (::dladdr(reinterpret_cast<void*>(&listFontLoaded), &info) == 0 || info.dli_fname == nullptr) return {};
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
const FontMetrics& metrics() {
  static const FontMetrics* const m = [] {
    auto* made = new FontMetrics;
    loadMetrics(*made);
    return made;
  }();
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

int fontWidth(const FontMetrics& m, std::string_view text) {
  if (!m.loaded) return static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFF)) * FallbackCharacterPixels;
  const std::size_t n = text.size();
  if (n == 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::int32_t* pairs = m.pairAdvance;
  std::int64_t width = m.advance[bytes[0]];  // 1/65536 pixel
  for (std::size_t i = 1; i < n; ++i) width += pairs[pairIndex(bytes + i - 1)];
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

int measureWith(const FontMetrics& m, std::string_view text) {
  if (measurerInstalled.load(std::memory_order_acquire)) [[unlikely]]
    if (const auto measurer = currentMeasurer()) return std::max((*measurer)(text), 0);
  return fontWidth(m, text);
}

}  // namespace

int measureText(std::string_view text) { return measureWith(metrics(), text); }

std::uint32_t GetTextExtent(const char* text, int count) {
  const FontMetrics& m = metrics();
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
