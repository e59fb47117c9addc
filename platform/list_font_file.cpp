/*
 * Writes a font's metrics as one flat file and maps that file back without parsing it. Writer and
 * reader build the header with the same function, so checking a file means building the header it
 * should have and comparing bytes. The tables then stay in the mapping, and the returned object
 * only points into it and unmaps it at the end. The font must be identified first, since both
 * directions need its identity.
 */
#include "platform/list_font_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// "QLFONT", a newline and a zero: a file of some other kind, or one
// written on a machine of the other byte order, fails the version check
// after it.
constexpr char Magic[8] = {'Q', 'L', 'F', 'O', 'N', 'T', '\n', '\0'};
// Raise this whenever the layout or the meaning of the numbers changes, or old files will still be
// accepted.
constexpr std::uint32_t FormatVersion = 1;
constexpr std::size_t MaxPathLength = 4096;

// Written and compared as raw bytes, so it must have no padding: 8 bytes of magic, four 4-byte
// fields and five 8-byte fields make exactly 64. A new field has to keep the 8-byte ones aligned.
struct ListFontFileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t pixelSize;
  std::int32_t lineHeight;
  std::uint32_t pathLength;
  std::uint64_t fontSize;
  std::int64_t modifiedSeconds;
  std::int64_t modifiedNanoseconds;
  std::uint64_t inode;
  std::uint64_t device;
};
static_assert(sizeof(ListFontFileHeader) == 64);

// The advances start at byte 64, the pairs at 64 + 1024 = 1088 and the path at 1088 + 262144 =
// 263232. Both tables lie at multiples of 4, so they can be read in place as 32-bit integers.
constexpr std::size_t AdvanceOffset = sizeof(ListFontFileHeader);
constexpr std::size_t PairOffset = AdvanceOffset + 256 * sizeof(std::int32_t);
constexpr std::size_t PathOffset = PairOffset + 256 * 256 * sizeof(std::int32_t);

ListFontFileHeader headerFor(const FontFileIdentity& font, int pixelSize, int lineHeight) {
  ListFontFileHeader h{};
  std::memcpy(h.magic, Magic, sizeof Magic);
  h.version = FormatVersion;
  h.pixelSize = static_cast<std::uint32_t>(pixelSize);
  h.lineHeight = lineHeight;
  h.pathLength = static_cast<std::uint32_t>(font.path.size());
  h.fontSize = font.size;
  h.modifiedSeconds = font.modifiedSeconds;
  h.modifiedNanoseconds = font.modifiedNanoseconds;
  h.inode = font.inode;
  h.device = font.device;
  return h;
}

// A write may take only part of the data, so the loop goes on from where the last one stopped. On
// failure errno holds the reason, which the caller reports.
bool writeAll(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing sets no errno of its own
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The path is recorded as given, while stat follows symlinks. The same font reached by another
// path is therefore a different identity.
std::optional<FontFileIdentity> identifyFontFile(const char* path) {
  struct stat st{};
  if (path == nullptr || ::stat(path, &st) != 0) return std::nullopt;
  FontFileIdentity id;
  id.path = path;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedSeconds = st.st_mtim.tv_sec;
  id.modifiedNanoseconds = st.st_mtim.tv_nsec;
  id.inode = st.st_ino;
  id.device = st.st_dev;
  return id;
}

// Takes over the mapping but checks nothing: the caller must have made sure that the length covers
// the header and both tables.
MappedListFont::MappedListFont(void* base, std::size_t length) : base_(base), length_(length) {
  const auto* bytes = static_cast<const unsigned char*>(base);
  lineHeight_ = reinterpret_cast<const ListFontFileHeader*>(bytes)->lineHeight;
  advance_ = reinterpret_cast<const std::int32_t*>(bytes + AdvanceOffset);
  pairAdvance_ = reinterpret_cast<const std::int32_t*>(bytes + PairOffset);
}

// The mapping itself stays where it is, so the table pointers remain valid in the new object.
// Clearing the other's base keeps its destructor from unmapping the pages.
MappedListFont::MappedListFont(MappedListFont&& other) noexcept
    : base_(other.base_),
      length_(other.length_),
      lineHeight_(other.lineHeight_),
      advance_(other.advance_),
      pairAdvance_(other.pairAdvance_) {
  other.base_ = nullptr;
  other.length_ = 0;
}

MappedListFont::~MappedListFont() {
  if (base_ != nullptr) ::munmap(base_, length_);
}

std::optional<MappedListFont> mapListFontFile(const std::string& file, const FontFileIdentity& font, int pixelSize) {
  // The writer refuses such a path too, so no file can match it.
  if (font.path.size() > MaxPathLength) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  // A font path of 20 bytes calls for a file of exactly 263252 bytes.
  const std::size_t expected = PathOffset + font.path.size();
  void* base = MAP_FAILED;
  // The size is checked before anything is read, so that a short file is
  // never read past its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == expected)
    base = ::mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) return std::nullopt;
  // Built before the checks below, so that each early return unmaps the file.
  MappedListFont mapped(base, expected);

  ListFontFileHeader want = headerFor(font, pixelSize, 0);
  ListFontFileHeader have;
  std::memcpy(&have, base, sizeof have);
  want.lineHeight = have.lineHeight;  // the one field the font's identity does not give
  if (std::memcmp(&have, &want, sizeof have) != 0) return std::nullopt;
  if (std::string_view(static_cast<const char*>(base) + PathOffset, font.path.size()) != font.path) return std::nullopt;
  return mapped;
}

bool writeListFontFile(const std::string& file, const FontFileIdentity& font, int pixelSize,
                       const QuilloraListFontMetrics& metrics, std::string& error) {
  if (font.path.size() > MaxPathLength) {
    error = "the font's path is longer than " + std::to_string(MaxPathLength) + " bytes";
    return false;
  }
  // The process id keeps two processes writing the same file apart. The temporary file lies in the
  // same folder, as rename cannot cross file systems.
  const std::string temporary = file + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const ListFontFileHeader header = headerFor(font, pixelSize, metrics.lineHeight);
  // The order must match the offsets above. The first failure skips the remaining writes.
  const bool written = writeAll(fd, &header, sizeof header) &&
                       writeAll(fd, metrics.advance, sizeof metrics.advance) &&
                       writeAll(fd, metrics.pairAdvance, sizeof metrics.pairAdvance) &&
                       writeAll(fd, font.path.data(), font.path.size());
  // Saved now, because close may change errno before the message is made.
  const int writeError = errno;
  // close comes first in the condition, so it runs whether or not the writes succeeded. Its own
  // failure counts too, as some file systems report a lost write only there.
  if (::close(fd) != 0 || !written) {
    error = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    error = "cannot rename " + temporary + " to " + file + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
