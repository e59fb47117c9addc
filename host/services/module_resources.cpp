/*
 * Reads dialog templates out of plug-in modules and keeps them by module instance number.
 * registerModule gets the section through readElfSection, has the script in it parsed and stores
 * the outcome in a process-wide map, which findDialogTemplate searches later. One mutex guards the
 * map. A module whose resources could not be read is still stored, with its error and no dialogs,
 * so a search in it finds nothing.
 */
#include "host/services/module_resources.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/services/resource_script.h"

namespace alchemw {
namespace {

// ELF64 header and section header fields, by byte offset (little-endian).
//   e_shoff      0x28  8     sh_name    0   4
//   e_shentsize  0x3A  2     sh_offset  24  8
//   e_shnum      0x3C  2     sh_size    32  8
//   e_shstrndx   0x3E  2
constexpr std::size_t ElfHeaderSize = 64;
constexpr std::size_t SectionHeaderSize = 64;

// Goes from the last byte down to the first: the two bytes 40 00 give 0x0040, or 64. Callers must
// make sure that the bytes asked for lie within the string.
std::uint64_t readLE(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

struct Registry {
  std::mutex mutex;
  std::map<std::uint16_t, ModuleResources> modules;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::optional<std::string> readElfSection(const std::string& path, const std::string& name) {
  // Only the headers, the section-name table and the section itself are
  // read: a module is megabytes, its resources a few kilobytes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  // Subtracting keeps a huge offset plus size from wrapping round. In a file of 100 bytes, offset
  // 90 with size 20 does not fit, since only 10 bytes remain.
  auto fits = [length](std::uint64_t offset, std::uint64_t size) { return offset <= length && size <= length - offset; };
  // The bytes [offset, offset + size) of the file, which fit in it.
  auto readAt = [fd](std::uint64_t offset, std::uint64_t size) -> std::optional<std::string> {
    std::string bytes(size, '\0');
    std::uint64_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended early, for instance because it shrank after fstat.
      if (n <= 0) return std::nullopt;
      done += static_cast<std::uint64_t>(n);
    }
    return bytes;
  };

  if (length < ElfHeaderSize) return std::nullopt;
  const auto elf = readAt(0, ElfHeaderSize);
  if (!elf || std::memcmp(elf->data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  if ((*elf)[4] != 2 /* ELFCLASS64 */ || (*elf)[5] != 1 /* little-endian */) return std::nullopt;
  const std::uint64_t shoff = readLE(*elf, 0x28, 8);
  const std::uint64_t shentsize = readLE(*elf, 0x3A, 2);
  const std::uint64_t shnum = readLE(*elf, 0x3C, 2);
  const std::uint64_t shstrndx = readLE(*elf, 0x3E, 2);
  // Entries may be larger than 64 bytes but not smaller, or the field reads below could pass the
  // end of the last one. The index test also turns away a file whose shnum is 0.
  if (shentsize < SectionHeaderSize || shstrndx >= shnum) return std::nullopt;
  if (!fits(shoff, shnum * shentsize)) return std::nullopt;
  const auto headers = readAt(shoff, shnum * shentsize);
  if (!headers) return std::nullopt;

  auto header = [&](std::uint64_t i) { return i * shentsize; };
  const std::uint64_t strOffset = readLE(*headers, header(shstrndx) + 24, 8);
  const std::uint64_t strSize = readLE(*headers, header(shstrndx) + 32, 8);
  if (!fits(strOffset, strSize)) return std::nullopt;
  const auto names = readAt(strOffset, strSize);
  if (!names) return std::nullopt;

  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t nameAt = readLE(*headers, header(i), 4);
    if (nameAt >= strSize) continue;
    const char* sectionName = names->data() + nameAt;
    const std::size_t room = strSize - nameAt;
    // Lengths must match before bytes are compared, so ".rsrc.x" is not taken for ".rsrc". strnlen
    // stops at the table's end when a name has no terminator.
    if (strnlen(sectionName, room) != name.size() || std::memcmp(sectionName, name.data(), name.size()) != 0)
      continue;
    const std::uint64_t offset = readLE(*headers, header(i) + 24, 8);
    const std::uint64_t size = readLE(*headers, header(i) + 32, 8);
    // The first section with the name decides; a later one is not tried when this one does not
    // fit.
    if (!fits(offset, size)) return std::nullopt;
    return readAt(offset, size);
  }
  return std::nullopt;
}

ModuleResources loadModuleResources(const std::string& path) {
  ModuleResources res;
  auto section = readElfSection(path, ".rsrc");
  if (!section) {
    res.error = "module " + path + " has no resource section";
    return res;
  }
  // The section may be padded with zero bytes after the script.
  if (auto end = section->find('\0'); end != std::string::npos) section->resize(end);
  auto parsed = parseResourceScript(*section);
  if (!parsed.error.empty()) {
    res.error = "resources of module " + path + ": " + parsed.error;
    return res;
  }
  res.dialogs = std::move(parsed.dialogs);
  return res;
}

std::string registerModule(std::uint16_t moduleInstance, const std::string& path) {
  ModuleResources res = loadModuleResources(path);
  std::string error = res.error;
  // Locked only after the file has been read, so that look-ups need not wait for it. An earlier
  // entry under the same number is replaced.
  std::lock_guard lock(registry().mutex);
  registry().modules[moduleInstance] = std::move(res);
  return error;
}

void registerModuleTemplates(std::uint16_t moduleInstance, std::vector<DialogTemplate> dialogs) {
  std::lock_guard lock(registry().mutex);
  registry().modules[moduleInstance] = ModuleResources{std::move(dialogs), {}};
}

void unregisterModule(std::uint16_t moduleInstance) {
  std::lock_guard lock(registry().mutex);
  registry().modules.erase(moduleInstance);
}

// Returns a copy, which stays usable after the module is unregistered or replaced. Among duplicate
// ids the first one wins.
std::optional<DialogTemplate> findDialogTemplate(std::uint16_t moduleInstance, std::uint32_t templateId) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().modules.find(moduleInstance);
  if (it == registry().modules.end()) return std::nullopt;
  for (const DialogTemplate& d : it->second.dialogs)
    if (d.id == templateId) return d;
  return std::nullopt;
}

}  // namespace alchemw
