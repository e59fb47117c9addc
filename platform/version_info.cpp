#include "platform/version_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "common/code_page_1252.h"
#include "common/little_endian.h"
#include "platform/file_access.h"
#include "platform/strings.h"

// The file is divided into:
// - byte sources: a module file opened through the platform, or memory;
// - the PE reader: headers, section table, resource directory, RT_VERSION;
// - the NE reader: resource table, RT_VERSION;
// - the version tree: reading the UTF-16 (PE) and 8-bit (NE) trees into
//   nodes, and writing the nodes as the 8-bit block;
// - the block lookup behind VerQueryValue.

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A version resource is one tree whose root length is 16-bit.
constexpr std::size_t MaxVersionResource = 0xFFFF;
// A real tree is four levels deep (root, StringFileInfo, table, string).
constexpr int MaxTreeDepth = 8;

using common::readUint16;
using common::readUint32;
std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// ---------------------------------------------------------------------------
// Byte sources

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `n` bytes at `offset` into `out`; false when they are not
  // all there.
  virtual bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override {
    if (offset > size_ || n > size_ - offset) return false;
    out.assign(data_ + offset, data_ + offset + n);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A module file, open for the lifetime of the object.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const char* windowsPath) : handle_(openForReading(windowsPath)) {
    if (handle_ >= 0) {
      const std::int64_t end = seekFile(handle_, 0, SEEK_END);
      size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
  }
  ~FileSource() override {
    if (handle_ >= 0) closeFile(handle_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool isOpen() const { return handle_ >= 0; }
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const override {
    if (offset > size_ || n > size_ - offset) return false;
    if (seekFile(handle_, static_cast<std::int64_t>(offset), SEEK_SET) != static_cast<std::int64_t>(offset))
      return false;
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      const long got = readFile(handle_, out.data() + done, n - done);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  std::int16_t handle_;
  std::uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------
// PE images

constexpr std::uint16_t PE32Magic = 0x10B;
constexpr std::uint16_t PE32PlusMagic = 0x20B;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t SubdirectoryFlag = 0x80000000u;

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
};

// The file position of `rva` and how many bytes of its section's raw data
// follow it in the file; nullopt when no section holds it.
struct FileSpan {
  std::uint64_t offset;
  std::uint64_t length;
};

std::optional<FileSpan> mapRva(const std::vector<Section>& sections, std::uint64_t fileSize, std::uint32_t rva) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint32_t delta = rva - s.virtualAddress;
    if (delta >= s.rawSize) continue;
    const std::uint64_t offset = static_cast<std::uint64_t>(s.rawPointer) + delta;
    if (offset >= fileSize) continue;
    return FileSpan{offset, std::min<std::uint64_t>(s.rawSize - delta, fileSize - offset)};
  }
  return std::nullopt;
}

// Reads the resource directory that sits within `rsrc`.
class ResourceDirectory {
 public:
  ResourceDirectory(const ByteSource& source, FileSpan rsrc) : source_(source), rsrc_(rsrc) {}

  struct Entry {
    std::uint32_t name;    // an integer ID, or bit 31 and the offset of a name
    std::uint32_t target;  // SubdirectoryFlag | directory offset, or data entry offset
  };

  // The entries of the directory at `offset` (from the start of the
  // resource section); those past the section are left out.
  std::vector<Entry> entries(std::uint32_t offset) const {
    std::vector<Entry> result;
    Bytes header;
    if (!read(offset, 16, header)) return result;
    const std::size_t declared = static_cast<std::size_t>(readUint16(&header[12])) + readUint16(&header[14]);
    const std::uint64_t first = static_cast<std::uint64_t>(offset) + 16;
    const std::uint64_t room = (rsrc_.length - first) / 8;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(declared, room));
    Bytes raw;
    if (count == 0 || !read(first, count * 8, raw)) return result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back({readUint32(&raw[i * 8]), readUint32(&raw[i * 8 + 4])});
    return result;
  }

  // The RVA and size of the data entry at `offset`.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dataEntry(std::uint32_t offset) const {
    Bytes raw;
    if (!read(offset, 16, raw)) return std::nullopt;
    return std::make_pair(readUint32(&raw[0]), readUint32(&raw[4]));
  }

 private:
  bool read(std::uint64_t offset, std::size_t n, Bytes& out) const {
    if (offset > rsrc_.length || n > rsrc_.length - offset) return false;
    return source_.readAt(rsrc_.offset + offset, n, out);
  }

  const ByteSource& source_;
  FileSpan rsrc_;
};

bool isSubdirectory(const ResourceDirectory::Entry& e) { return (e.target & SubdirectoryFlag) != 0; }
std::uint32_t targetOffset(const ResourceDirectory::Entry& e) { return e.target & ~SubdirectoryFlag; }

// The bytes of the first RT_VERSION resource of the PE image whose "PE\0\0"
// signature is at `peOffset`; empty when there is none.
Bytes readPeVersionResource(const ByteSource& source, std::uint64_t peOffset) {
  Bytes coff;
  if (!source.readAt(peOffset, 24, coff) || std::memcmp(coff.data(), "PE\0\0", 4) != 0) return {};
  const std::uint16_t sectionCount = readUint16(&coff[6]);
  const std::uint16_t optionalSize = readUint16(&coff[20]);
  const std::uint64_t optionalOffset = peOffset + 24;

  Bytes optional;
  if (!source.readAt(optionalOffset, optionalSize, optional) || optionalSize < 2) return {};
  const std::uint16_t magic = readUint16(&optional[0]);
  std::size_t countAt = 0;
  if (magic == PE32Magic) {
    countAt = 92;
  } else if (magic == PE32PlusMagic) {
    countAt = 108;
  } else {
    return {};
  }
  if (optional.size() < countAt + 4) return {};
  const std::uint32_t directoryCount = readUint32(&optional[countAt]);
  const std::size_t resourceAt = countAt + 4 + ResourceDirectoryIndex * 8;
  if (directoryCount <= ResourceDirectoryIndex || optional.size() < resourceAt + 8) return {};
  const std::uint32_t resourceRva = readUint32(&optional[resourceAt]);
  if (resourceRva == 0 || readUint32(&optional[resourceAt + 4]) == 0) return {};

  Bytes table;
  if (!source.readAt(optionalOffset + optionalSize, static_cast<std::size_t>(sectionCount) * 40, table)) return {};
  std::vector<Section> sections;
  sections.reserve(sectionCount);
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = &table[i * 40];
    sections.push_back({readUint32(s + 12), readUint32(s + 16), readUint32(s + 20)});
  }

  const auto rsrc = mapRva(sections, source.size(), resourceRva);
  if (!rsrc) return {};
  const ResourceDirectory directory(source, *rsrc);

  // Type RT_VERSION; then the entry named 1 (VS_VERSION_INFO) or else the
  // first; then its first language. Each level must be of the kind it
  // should be, so a directory that points back at itself ends the search.
  std::optional<std::uint32_t> typeDir;
  for (const auto& e : directory.entries(0))
    if (e.name == RT_VERSION && isSubdirectory(e)) {
      typeDir = targetOffset(e);
      break;
    }
  if (!typeDir) return {};
  std::optional<std::uint32_t> nameDir;
  for (const auto& e : directory.entries(*typeDir)) {
    if (!isSubdirectory(e)) continue;
    if (!nameDir) nameDir = targetOffset(e);
    if (e.name == 1) {
      nameDir = targetOffset(e);
      break;
    }
  }
  if (!nameDir) return {};
  std::optional<std::uint32_t> dataOffset;
  for (const auto& e : directory.entries(*nameDir))
    if (!isSubdirectory(e)) {
      dataOffset = e.target;
      break;
    }
  if (!dataOffset) return {};

  const auto data = directory.dataEntry(*dataOffset);
  if (!data) return {};
  const auto where = mapRva(sections, source.size(), data->first);
  if (!where) return {};
  const std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>({data->second, where->length, MaxVersionResource}));
  Bytes resource;
  if (!source.readAt(where->offset, length, resource)) return {};
  return resource;
}

// ---------------------------------------------------------------------------
// NE modules

constexpr std::uint16_t NeVersionType = 0x8010;  // RT_VERSION as an integer type
constexpr std::uint16_t NeVersionName = 0x8001;  // resource 1 as an integer name

// The bytes of the first RT_VERSION resource of the NE module whose "NE"
// signature is at `neOffset`; empty when there is none.
Bytes readNeVersionResource(const ByteSource& source, std::uint64_t neOffset) {
  Bytes header;
  if (!source.readAt(neOffset, 64, header) || header[0] != 'N' || header[1] != 'E') return {};
  const std::uint64_t tableOffset = neOffset + readUint16(&header[0x24]);
  // The table's offsets within the module header are 16-bit, so it ends
  // within 64 KiB of its start.
  if (tableOffset >= source.size()) return {};
  const std::size_t tableSize = static_cast<std::size_t>(std::min<std::uint64_t>(source.size() - tableOffset, 0x10000));
  Bytes table;
  if (!source.readAt(tableOffset, tableSize, table) || tableSize < 2) return {};
  const unsigned shift = readUint16(&table[0]);
  if (shift > 24) return {};

  // TYPEINFO records (type, count, 4 reserved bytes, count NAMEINFO
  // records of 12 bytes) until a type of 0. Each step moves forward.
  std::size_t at = 2;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  while (at + 2 <= table.size()) {
    const std::uint16_t type = readUint16(&table[at]);
    if (type == 0 || at + 8 > table.size()) break;
    const std::size_t count = readUint16(&table[at + 2]);
    const std::size_t names = at + 8;
    if (type == NeVersionType) {
      for (std::size_t i = 0; i < count && names + i * 12 + 12 <= table.size(); ++i) {
        const std::uint8_t* n = &table[names + i * 12];
        const auto place = std::make_pair(static_cast<std::uint64_t>(readUint16(n)) << shift,
                                          static_cast<std::uint64_t>(readUint16(n + 2)) << shift);
        if (!found) found = place;
        if (readUint16(n + 6) == NeVersionName) {
          found = place;
          break;
        }
      }
      break;
    }
    at = names + count * 12;
  }
  if (!found || found->first >= source.size()) return {};
  const std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>({found->second, source.size() - found->first, MaxVersionResource}));
  Bytes resource;
  if (!source.readAt(found->first, length, resource)) return {};
  return resource;
}

// ---------------------------------------------------------------------------
// The version tree

struct Node {
  std::string key;
  Bytes value;
  std::vector<Node> children;
};

// A UTF-16 unit in code page 1252, '?' when the code page lacks it.
char toCp1252(std::uint16_t unit) {
  const std::optional<unsigned char> byte = common::cp1252Byte(unit);
  return byte ? static_cast<char>(*byte) : '?';
}

// The UTF-16 text at [begin, end) of `data`, up to its terminator, in code
// page 1252.
std::string narrowText(const Bytes& data, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t p = begin; p + 2 <= end; p += 2) {
    const std::uint16_t unit = readUint16(&data[p]);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && p + 4 <= end) {
      const std::uint16_t low = readUint16(&data[p + 2]);
      if (low >= 0xDC00 && low <= 0xDFFF) p += 2;  // one character, no byte for it
    }
    text.push_back(toCp1252(unit));
  }
  return text;
}

// The node of a PE (UTF-16) tree at `start`, which must end by `limit`.
// Layout: uint16 length, uint16 value length (in characters for a text,
// in bytes otherwise), uint16 type (1 text, 0 binary), the key, padding,
// the value, padding, the children.
std::optional<Node> readWideNode(const Bytes& data, std::size_t start, std::size_t limit, int depth) {
  if (start + 6 > limit) return std::nullopt;
  const std::size_t length = readUint16(&data[start]);
  if (length < 6 || length > limit - start) return std::nullopt;
  const std::size_t end = start + length;
  const std::size_t valueLength = readUint16(&data[start + 2]);
  const bool isText = readUint16(&data[start + 4]) == 1;

  std::size_t keyEnd = start + 6;
  while (keyEnd + 2 <= end && readUint16(&data[keyEnd]) != 0) keyEnd += 2;
  if (keyEnd + 2 > end) return std::nullopt;  // no terminator within the node
  Node node;
  node.key = narrowText(data, start + 6, keyEnd);
  std::size_t at = align4(keyEnd + 2);
  if (at > end) at = end;
  // Some tools count a text value in bytes rather than characters; a value
  // is never allowed past its node.
  const std::size_t valueBytes = std::min(isText ? valueLength * 2 : valueLength, end - at);
  if (isText) {
    if (valueLength > 0) {
      const std::string text = narrowText(data, at, at + valueBytes);
      node.value.assign(text.begin(), text.end());
      node.value.push_back(0);
    }
  } else {
    node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + valueBytes));
  }
  if (depth >= MaxTreeDepth) return node;
  for (std::size_t child = align4(at + valueBytes); child + 6 <= end;) {
    const std::size_t childLength = readUint16(&data[child]);
    if (childLength < 6) break;  // padding or garbage: nothing further
    if (auto n = readWideNode(data, child, end, depth + 1)) node.children.push_back(std::move(*n));
    child = align4(child + childLength);
  }
  return node;
}

// The node of an 8-bit (NE) tree at `start`, which must end by `limit`.
// Layout: uint16 length, uint16 value length in bytes, the key, padding,
// the value, padding, the children.
std::optional<Node> readNarrowNode(const Bytes& data, std::size_t start, std::size_t limit, int depth) {
  if (start + 4 > limit) return std::nullopt;
  const std::size_t length = readUint16(&data[start]);
  if (length < 4 || length > limit - start) return std::nullopt;
  const std::size_t end = start + length;
  const std::size_t valueLength = readUint16(&data[start + 2]);

  Node node;
  std::size_t p = start + 4;
  while (p < end && data[p] != 0) ++p;
  if (p == end) return std::nullopt;
  node.key.assign(data.begin() + static_cast<std::ptrdiff_t>(start + 4), data.begin() + static_cast<std::ptrdiff_t>(p));
  std::size_t at = std::min(align4(p + 1), end);
  const std::size_t valueBytes = std::min(valueLength, end - at);
  node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + valueBytes));
  if (depth >= MaxTreeDepth) return node;
  for (std::size_t child = align4(at + valueBytes); child + 4 <= end;) {
    const std::size_t childLength = readUint16(&data[child]);
    if (childLength < 4) break;
    if (auto n = readNarrowNode(data, child, end, depth + 1)) node.children.push_back(std::move(*n));
    child = align4(child + childLength);
  }
  return node;
}

void pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Appends `node` in the block's layout; false when a node would be longer
// than its 16-bit length can say.
bool writeNode(const Node& node, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + 4);
  out.insert(out.end(), node.key.begin(), node.key.end());
  out.push_back(0);
  pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  pad4(out);
  for (const Node& child : node.children)
    if (!writeNode(child, out)) return false;
  const std::size_t length = out.size() - start;
  if (length > 0xFFFF || node.value.size() > 0xFFFF) return false;
  out[start] = static_cast<std::uint8_t>(length);
  out[start + 1] = static_cast<std::uint8_t>(length >> 8);
  out[start + 2] = static_cast<std::uint8_t>(node.value.size());
  out[start + 3] = static_cast<std::uint8_t>(node.value.size() >> 8);
  return true;
}

Bytes blockFromTree(const std::optional<Node>& root) {
  if (!root || root->key != "VS_VERSION_INFO") return {};
  Bytes block;
  if (!writeNode(*root, block)) return {};
  return block;
}

Bytes versionBlock(const ByteSource& source) {
  Bytes dos;
  if (!source.readAt(0, 64, dos) || dos[0] != 'M' || dos[1] != 'Z') return {};
  const std::uint64_t header = readUint32(&dos[0x3C]);
  Bytes signature;
  if (!source.readAt(header, 2, signature)) return {};
  if (signature[0] == 'P' && signature[1] == 'E') {
    const Bytes resource = readPeVersionResource(source, header);
    return blockFromTree(readWideNode(resource, 0, resource.size(), 0));
  }
  if (signature[0] == 'N' && signature[1] == 'E') {
    const Bytes resource = readNeVersionResource(source, header);
    return blockFromTree(readNarrowNode(resource, 0, resource.size(), 0));
  }
  return {};
}

Bytes versionBlockOfFile(const char* file) {
  if (file == nullptr || *file == '\0') return {};
  const FileSource source(file);
  if (!source.isOpen()) return {};
  return versionBlock(source);
}

// ---------------------------------------------------------------------------
// Looking up a path in a block

struct BlockNode {
  std::size_t start, end;       // the node, children included
  std::size_t keyStart, keyEnd;  // the key, without its terminator
  std::size_t value, valueLength;
  std::size_t children;
};

std::optional<BlockNode> blockNode(const std::uint8_t* block, std::size_t start, std::size_t limit) {
  if (start + 4 > limit) return std::nullopt;
  const std::size_t length = readUint16(block + start);
  if (length < 4 || length > limit - start) return std::nullopt;
  BlockNode n{start, start + length, start + 4, start + 4, 0, 0, 0};
  while (n.keyEnd < n.end && block[n.keyEnd] != 0) ++n.keyEnd;
  if (n.keyEnd == n.end) return std::nullopt;
  n.value = std::min(align4(n.keyEnd + 1), n.end);
  n.valueLength = std::min<std::size_t>(readUint16(block + start + 2), n.end - n.value);
  n.children = std::min(align4(n.value + n.valueLength), n.end);
  return n;
}

bool keyMatches(const std::uint8_t* block, const BlockNode& n, const char* name, std::size_t nameLength) {
  if (n.keyEnd - n.keyStart != nameLength) return false;
  for (std::size_t i = 0; i < nameLength; ++i)
    if (foldCase1252(block[n.keyStart + i]) != foldCase1252(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

std::vector<std::uint8_t> versionInfoFromImage(const std::uint8_t* image, std::size_t size) {
  if (image == nullptr) return {};
  try {
    return versionBlock(MemorySource(image, size));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::uint32_t GetFileVersionInfoSize(const char* file, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  try {
    return static_cast<std::uint32_t>(versionBlockOfFile(file).size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool GetFileVersionInfo(const char* file, std::uint32_t, std::uint32_t size, void* data) {
  if (data == nullptr) return false;
  try {
    const Bytes block = versionBlockOfFile(file);
    if (block.empty() || size < block.size()) return false;
    std::memcpy(data, block.data(), block.size());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool VerQueryValue(const void* block, const char* subBlock, void** buffer, std::uint32_t* length) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (block == nullptr || subBlock == nullptr) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  auto node = blockNode(bytes, 0, readUint16(bytes));
  if (!node) return false;

  const char* p = subBlock;
  while (true) {
    while (*p == '\\') ++p;
    if (*p == '\0') break;
    const char* nameEnd = p;
    while (*nameEnd != '\0' && *nameEnd != '\\') ++nameEnd;
    const std::size_t nameLength = static_cast<std::size_t>(nameEnd - p);
    std::optional<BlockNode> found;
    for (std::size_t child = node->children; child + 4 <= node->end;) {
      const auto c = blockNode(bytes, child, node->end);
      if (!c) break;
      if (keyMatches(bytes, *c, p, nameLength)) {
        found = c;
        break;
      }
      child = align4(c->end);
    }
    if (!found) return false;
    node = found;
    p = nameEnd;
  }
  if (buffer != nullptr) *buffer = const_cast<std::uint8_t*>(bytes + node->value);
  if (length != nullptr) *length = static_cast<std::uint32_t>(node->valueLength);
  return true;
}

}  // namespace platform
