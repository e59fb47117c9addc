#include "host/services/module_resources.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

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

std::uint64_t readLE(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool fits(const std::string& b, std::uint64_t offset, std::uint64_t size) {
  return offset <= b.size() && size <= b.size() - offset;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < ElfHeaderSize || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  if (b[4] != 2 /* ELFCLASS64 */ || b[5] != 1 /* little-endian */) return std::nullopt;
  const std::uint64_t shoff = readLE(b, 0x28, 8);
  const std::uint64_t shentsize = readLE(b, 0x3A, 2);
  const std::uint64_t shnum = readLE(b, 0x3C, 2);
  const std::uint64_t shstrndx = readLE(b, 0x3E, 2);
  if (shentsize < SectionHeaderSize || shstrndx >= shnum) return std::nullopt;
  if (!fits(b, shoff, shnum * shentsize)) return std::nullopt;

  auto header = [&](std::uint64_t i) { return shoff + i * shentsize; };
  const std::uint64_t strOffset = readLE(b, header(shstrndx) + 24, 8);
  const std::uint64_t strSize = readLE(b, header(shstrndx) + 32, 8);
  if (!fits(b, strOffset, strSize)) return std::nullopt;

  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t nameAt = readLE(b, header(i), 4);
    if (nameAt >= strSize) continue;
    const char* sectionName = b.data() + strOffset + nameAt;
    const std::size_t room = strSize - nameAt;
    if (strnlen(sectionName, room) != name.size() || std::memcmp(sectionName, name.data(), name.size()) != 0)
      continue;
    const std::uint64_t offset = readLE(b, header(i) + 24, 8);
    const std::uint64_t size = readLE(b, header(i) + 32, 8);
    if (!fits(b, offset, size)) return std::nullopt;
    return b.substr(offset, size);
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

std::optional<DialogTemplate> findDialogTemplate(std::uint16_t moduleInstance, std::uint32_t templateId) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().modules.find(moduleInstance);
  if (it == registry().modules.end()) return std::nullopt;
  for (const DialogTemplate& d : it->second.dialogs)
    if (d.id == templateId) return d;
  return std::nullopt;
}

}  // namespace alchemw
