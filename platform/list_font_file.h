// The list font's metrics kept in a file, so that a process measures texts
// without loading FreeType or asking it anything.
//
// The build computes the metrics of the list font once and writes them to
// ListFontMetricsFile beside libplatform.so. The file names the font it was
// made from (path, size, modification time, inode and device), so that a
// process checks with one stat of the font that the metrics are still the
// font's: a font updated or replaced since, or another font named by
// ListFontVariable, does not match, and the metrics are then read from the
// font itself.
//
// Layout (native byte order, 32-bit integers, advances in 1/65536 pixel):
//   header (64 bytes, ListFontFileHeader), advance[256],
//   pairAdvance[65536] (as in QuilloraListFontMetrics), the font's path.
// A file whose size is not exactly that, or whose header does not match
// the font, is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/list_font_metrics.h"

namespace platform {

constexpr const char* ListFontMetricsFile = "list-font.metrics";

// Which version of which font file: what stat tells of it.
struct FontFileIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
};

// The font file's identity, or nothing when it cannot be stat'ed.
std::optional<FontFileIdentity> identifyFontFile(const char* path);

// A metrics file mapped read-only; unmapped when destroyed.
class MappedListFont {
 public:
  MappedListFont(MappedListFont&& other) noexcept;
  MappedListFont& operator=(MappedListFont&&) = delete;
  ~MappedListFont();

  int lineHeight() const { return lineHeight_; }
  const std::int32_t* advance() const { return advance_; }          // [256]
  const std::int32_t* pairAdvance() const { return pairAdvance_; }  // [65536]

 private:
  friend std::optional<MappedListFont> mapListFontFile(const std::string&, const FontFileIdentity&, int);
  MappedListFont(void* base, std::size_t length);

  void* base_;
  std::size_t length_;
  int lineHeight_ = 0;
  const std::int32_t* advance_ = nullptr;
  const std::int32_t* pairAdvance_ = nullptr;
};

// Maps `file` when it holds the metrics of `font` at `pixelSize` pixels;
// nothing when it is missing, unreadable, of another size than its header
// says, of another format version, or made from another font or version
// of it.
std::optional<MappedListFont> mapListFontFile(const std::string& file, const FontFileIdentity& font, int pixelSize);

// Writes the metrics of `font` to `file` (through a temporary file beside
// it, renamed over it, so that a process mapping the old file keeps it
// whole). Returns false with `error` set when it cannot.
bool writeListFontFile(const std::string& file, const FontFileIdentity& font, int pixelSize,
                       const QuilloraListFontMetrics& metrics, std::string& error);

}  // namespace platform
