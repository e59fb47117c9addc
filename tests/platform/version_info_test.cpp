// The version-information stand-ins against real Windows modules, hand-made
// 16-bit modules, and modules damaged on purpose.
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "fuzz/version_info_exercise.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::sharedDataPath;

// Built from the whole range of the string, so zero bytes inside a module are kept. Bytes of 0x80
// and above keep their bit pattern when they become unsigned.
Bytes fileBytes(const std::string& path) {
  const std::string s = testing_support::readFile(path);
  return Bytes(s.begin(), s.end());
}
Bytes fixture(const std::string& name) { return fileBytes(sharedDataPath("pe/" + name)); }

using common::readUint16;
using common::readUint32;
// Low byte first, the order common::readUint16 reads back: 0x8010 is stored as 10 80. It
// overwrites in place, so `b` must already hold at + 2 bytes.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first, so 0xFEEF04BD lies in memory as BD 04 EF FE. Four bytes from `at` must exist
// already.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
// Pads by the size of the whole buffer, not of the current node. That equals the node's own
// alignment because a tree is written from offset 0 of an empty buffer and each node ends on a
// multiple of 4.
void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// The text of `path` in `block`, or "<none>" when the lookup fails.
std::string text(const Bytes& block, const std::string& path) {
  void* value = nullptr;
  std::uint32_t length = 0;
  if (!platform::VerQueryValue(block.data(), path.c_str(), &value, &length)) return "<none>";
  const char* t = static_cast<const char*>(value);
  // Stops at the first zero byte or after `length` bytes, whichever comes first. A value counted
  // with its terminator and one without therefore give the same string, and nothing past the value
  // is read.
  return std::string(t, strnlen(t, length));
}

struct FixedVersion {
  std::uint32_t ms = 0, ls = 0;
  bool operator==(const FixedVersion&) const = default;
};
std::optional<FixedVersion> fixedVersion(const Bytes& block) {
  void* value = nullptr;
  std::uint32_t length = 0;
  // The path "\\" asks for the root's own value. A length other than 52, the size of the fixed
  // record, counts as no version, so the reads at offsets 0, 8 and 12 stay inside the value.
  if (!platform::VerQueryValue(block.data(), "\\", &value, &length) || length != 52) return std::nullopt;
  const auto* f = static_cast<const std::uint8_t*>(value);
  EXPECT_EQ(readUint32(f), 0xFEEF04BDu) << "VS_FIXEDFILEINFO signature";
  return FixedVersion{readUint32(f + 8), readUint32(f + 12)};
}

// The translation table as "language/codepage" pairs in hexadecimal, or
// "<none>" when there is no table.
std::string translations(const Bytes& block) {
  void* value = nullptr;
  std::uint32_t length = 0;
  if (!platform::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length)) return "<none>";
  std::string out;
  const auto* t = static_cast<const std::uint8_t*>(value);
  // Steps by whole pairs of 4 bytes; the test i + 4 <= length leaves out a trailing part of a
  // pair.
  for (std::uint32_t i = 0; i + 4 <= length; i += 4) {
    char pair[16];
    // The bytes 09 04 E4 04 become "0409/04e4". With the separating space and the terminator a
    // pair takes 11 characters, which fits the 16 of the buffer.
    std::snprintf(pair, sizeof pair, "%s%04x/%04x", out.empty() ? "" : " ", readUint16(t + i), readUint16(t + i + 2));
    out += pair;
  }
  return out;
}

// Runs the two calls in the order a caller needs: ask for the size, allocate that much, then
// fetch. An empty result means the module has no version data, so callers test block.empty().
Bytes blockOfFile(const std::string& path) {
  // Starts at a value other than 0, so the check below proves that the size call wrote the handle,
  // for files without version data too.
  std::uint32_t handle = 77;
  const std::uint32_t size = platform::GetFileVersionInfoSize(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  Bytes block(size);
  EXPECT_TRUE(platform::GetFileVersionInfo(path.c_str(), handle, size, block.data()));
  return block;
}

// --- The fixture modules -----------------------------------------------

struct ModuleCase {
  const char* file;
  // When false, the test checks just that nothing is found, and the remaining fields go unused.
  bool hasVersion;
  FixedVersion version;
  const char* translation;
  // Given apart from `translation` because the two can disagree: vmismatch32.dll announces
  // 0409/04b0 while its strings stand under 040904E4.
  const char* table;  // string table to read
  const char* company;
  const char* description;
  const char* fileVersion;
  const char* internalName;
};

const ModuleCase moduleCases[] = {
    {"vfix32.dll", true, {0x00020000, 0x00000005}, "0409/04e4", "040904E4", "Velloran", "Velloran fixture library",
     "2.0.0.5", "VFIX"},
    {"vfix64.dll", true, {0x00020000, 0x00000005}, "0409/04e4", "040904E4", "Velloran", "Velloran fixture library",
     "2.0.0.5", "VFIX"},
    {"vother32.dll", true, {0x00010002, 0x00030004}, "0407/04e4", "040704E4", "Brightwater Systems",
     "Other vendor library", "1.2.3.4 (release)", "OTHER"},
    {"vnotrans64.dll", true, {0x00020000, 0x00000005}, "<none>", "040904E4", "Velloran", "No translation table",
     "2.0.0.5", "VNOTRANS"},
    {"vemptytrans32.dll", true, {0x00020000, 0x00000005}, "", "040904E4", "Velloran", "Empty translation table",
     "2.0.0.5", "VEMPTYTR"},
    {"vnodesc64.dll", true, {0x00020001, 0x00000000}, "0409/04e4", "040904E4", "Velloran", "<none>", "2.1.0.0",
     "VNODESC"},
    {"vmismatch32.dll", true, {0x00020000, 0x00000005}, "0409/04b0", "040904E4", "Velloran",
     "Translation/string-table mismatch", "2.0.0.5", "VMISMATCH"},
    {"vnores64.dll", false, {}, "", "", "", "", "", ""},
    {"not_a_pe.bin", false, {}, "", "", "", "", "", ""},
    {"no_such_file.dll", false, {}, "", "", "", "", "", ""},
};

class FixtureModule : public testing::TestWithParam<ModuleCase> {};

TEST_P(FixtureModule, VersionResourceReadsAsBuilt) {
  const ModuleCase& c = GetParam();
  const Bytes block = blockOfFile(sharedDataPath(std::string("pe/") + c.file));
  if (!c.hasVersion) {
    EXPECT_TRUE(block.empty());
    // The fill pattern shows whether a refused call wrote to the buffer: after the failure all 64
    // bytes must still be 0xAB.
    Bytes untouched(64, 0xAB);
    EXPECT_FALSE(platform::GetFileVersionInfo(sharedDataPath(std::string("pe/") + c.file).c_str(), 0, 64,
                                              untouched.data()));
    EXPECT_EQ(untouched, Bytes(64, 0xAB));
    return;
  }
  ASSERT_FALSE(block.empty());
  // The first word of the block is the root node's length. Its being equal to the block's size
  // means that nothing follows the root.
  EXPECT_EQ(readUint16(block.data()), block.size()) << "the root's length is the block's";
  // Compares an optional with a plain version, so a block without a fixed record fails here
  // instead of passing as version 0.
  EXPECT_EQ(fixedVersion(block), c.version);
  EXPECT_EQ(translations(block), c.translation);
  const std::string table = std::string("\\StringFileInfo\\") + c.table + "\\";
  EXPECT_EQ(text(block, table + "CompanyName"), c.company);
  EXPECT_EQ(text(block, table + "FileDescription"), c.description);
  EXPECT_EQ(text(block, table + "FileVersion"), c.fileVersion);
  EXPECT_EQ(text(block, table + "InternalName"), c.internalName);
  // The memory reader gives the same block as the file reader.
  EXPECT_EQ(platform::versionInfoFromImage(fixture(c.file).data(), fixture(c.file).size()), block);
}

INSTANTIATE_TEST_SUITE_P(SharedData, FixtureModule, testing::ValuesIn(moduleCases),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // Test names in GoogleTest may hold only letters, digits and
                           // underscores, so "vfix32.dll" becomes "vfix32_dll". The cast in the
                           // loop matters because isalnum is undefined for negative characters.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Three spellings must reach the same tree: lower case throughout, doubled and trailing
// backslashes, and a path without the leading backslash.
TEST(VersionInfo, LookupIgnoresCaseAndExtraBackslashes) {
  const Bytes block = blockOfFile(sharedDataPath("pe/vfix32.dll"));
  EXPECT_EQ(text(block, "\\stringfileinfo\\040904e4\\companyname"), "Velloran");
  EXPECT_EQ(text(block, "\\\\StringFileInfo\\\\040904E4\\ProductName\\"), "Velloran Fixture");
  EXPECT_EQ(text(block, "StringFileInfo\\040904E4\\OriginalFilename"), "VFIX.DLL");
}

TEST(VersionInfo, LookupOfWhatIsNotThereFailsWithNullAndZero) {
  const Bytes block = blockOfFile(sharedDataPath("pe/vfix32.dll"));
  // The paths miss in different ways: an absent string, an absent table, a step below a node
  // without children, and a key one letter too short or too long. The last two show that keys are
  // compared whole, not by prefix.
  for (const char* path : {"\\StringFileInfo\\040904E4\\Comments", "\\StringFileInfo\\040904b0\\CompanyName",
                           "\\VarFileInfo\\Translation\\More", "\\StringFileInfo\\040904E4\\CompanyNam",
                           "\\StringFileInfo\\040904E4\\CompanyNameX"}) {
    // Starts as a non-null pointer (its own address), and the length as 99, so the null and the
    // zero expected below must have been written by the failing call.
    void* value = &value;
    std::uint32_t length = 99;
    EXPECT_FALSE(platform::VerQueryValue(block.data(), path, &value, &length)) << path;
    EXPECT_EQ(value, nullptr) << path;
    EXPECT_EQ(length, 0u) << path;
  }
}

TEST(VersionInfo, WindowsPathIsMappedThroughTheDrives) {
  testing_support::TempDir dir;
  // Written with capitals but asked for in lower case below, so the lookup has to match the letter
  // case on disk as well as map the drive.
  dir.write("Modules/VFIX64.DLL", testing_support::readFile(sharedDataPath("pe/vfix64.dll")));
  testing_support::PlatformScope scope(dir.path());
  const Bytes block = blockOfFile("c:\\modules\\vfix64.dll");
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\InternalName"), "VFIX");
}

TEST(VersionInfo, TooSmallBufferIsRefusedAndLeftUntouched) {
  const std::string path = sharedDataPath("pe/vfix32.dll");
  const std::uint32_t size = platform::GetFileVersionInfoSize(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  // One byte short of what the size call asked for, the smallest shortage there is. The fill of
  // 0xCD shows that no partial copy was made.
  Bytes data(size - 1, 0xCD);
  EXPECT_FALSE(platform::GetFileVersionInfo(path.c_str(), 0, size - 1, data.data()));
  EXPECT_EQ(data, Bytes(size - 1, 0xCD));
  // Here the size is right and the buffer is null; the call must report failure rather than write.
  EXPECT_FALSE(platform::GetFileVersionInfo(path.c_str(), 0, size, nullptr));
}

// --- Version trees written here ----------------------------------------

// A node of a PE (UTF-16) tree. valueLength: as the header says it; the
// value's bytes follow as given.
struct Wide {
  std::u16string key;
  std::uint16_t type;
  // Kept apart from `value` so that a test can make the header disagree with the bytes that
  // follow. For text it counts characters including the terminator, for binary data bytes.
  std::uint16_t valueLength;
  Bytes value;
  std::vector<Wide> children;
};

// Low byte first. Because the terminator is included by default, searching an image for the result
// finds a whole key and not the beginning of a longer one.
Bytes utf16(const std::u16string& s, bool terminate = true) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminate) b.insert(b.end(), {0, 0});
  return b;
}

// Writes the 6-byte header, the key, the value and then the children, padding to 4 after key and
// value. For CompanyName = "Velloran" the header and key take 6 + 24 = 30 bytes, padded to 32; the
// value's 18 bytes end at 50, padded to 52, which is the node's length.
void writeWide(const Wide& n, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + 6);
  put16(out, start + 2, n.valueLength);
  put16(out, start + 4, n.type);
  const Bytes key = utf16(n.key);
  out.insert(out.end(), key.begin(), key.end());
  pad4(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  pad4(out);
  for (const Wide& c : n.children) writeWide(c, out);
  // Filled in last, because the length covers the children and is known only after they are
  // written. The field has 16 bits, so a tree must stay below 64 KB.
  put16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

Wide wideText(const std::u16string& key, const std::u16string& value) {
  // The count is in characters with the terminator: "7.1" gives 4, although its value takes 8
  // bytes.
  return {key, 1, static_cast<std::uint16_t>(value.size() + 1), utf16(value), {}};
}

Bytes fixedInfo(std::uint32_t ms, std::uint32_t ls) {
  Bytes f(52, 0);
  // The signature and the two version words stand at the offsets where fixedVersion() reads them:
  // 0, 8 and 12. Fields not set here stay zero.
  put32(f, 0, 0xFEEF04BD);
  put32(f, 4, 0x00010000);
  put32(f, 8, ms);
  put32(f, 12, ls);
  return f;
}

Wide wideRoot(std::vector<Wide> strings) {
  return {u"VS_VERSION_INFO",
          0,
          52,
          fixedInfo(0x00030001, 0x00040002),
          {{u"StringFileInfo", 1, 0, {}, {{u"040904E4", 1, 0, {}, std::move(strings)}}},
           {u"VarFileInfo", 1, 0, {}, {{u"Translation", 0, 4, {0x09, 0x04, 0xE4, 0x04}, {}}}}}};
}

// The offset and size of vfix32.dll's version resource, found from its
// headers.
struct Place {
  std::size_t offset, size;
};
Place versionResourceOf(const Bytes& image) {
  const Bytes key = utf16(u"VS_VERSION_INFO");
  // Finds the first place where the root's key stands in the image. The node begins 6 bytes
  // earlier, at its header, whose first word gives the size.
  const auto at = std::search(image.begin(), image.end(), key.begin(), key.end());
  EXPECT_NE(at, image.end());
  const std::size_t offset = static_cast<std::size_t>(at - image.begin()) - 6;
  return {offset, readUint16(&image[offset])};
}

// vfix32.dll with its version resource replaced by `tree` (which must fit
// in the place of the original).
Bytes peWithTree(const Bytes& tree) {
  Bytes image = fixture("vfix32.dll");
  const Place place = versionResourceOf(image);
  EXPECT_LE(tree.size(), place.size);
  // Clears the whole old resource first, so that no string of the original can be found behind a
  // shorter tree. The headers are left as they were and still describe a resource of the old size.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(place.offset),
            image.begin() + static_cast<std::ptrdiff_t>(place.offset + place.size), 0);
  std::copy(tree.begin(), tree.end(), image.begin() + static_cast<std::ptrdiff_t>(place.offset));
  return image;
}

Bytes blockOf(const Bytes& image) { return platform::versionInfoFromImage(image.data(), image.size()); }

TEST(VersionInfo, TextValuesAreHandedOverInCodePage1252) {
  Bytes tree;
  // e-acute, the euro sign, a CJK character and a surrogate pair (one
  // character each) and a C1 control that 1252 keeps as its own byte.
  writeWide(wideRoot({wideText(u"CompanyName", u"Caf\u00e9 \u20ac \u4e2d \U0001F600 \u0081!")}), tree);
  const Bytes block = blockOf(peWithTree(tree));
  // The CJK character and the surrogate pair give one "?" each, so a pair must be taken as one
  // character and not as two units.
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\CompanyName"), "Caf\xe9 \x80 ? ? \x81!");
}

TEST(VersionInfo, TextValueCountedInBytesIsStillReadWhole) {
  Bytes tree;
  Wide value = wideText(u"FileVersion", u"7.1");
  // The value "7.1" with its terminator is 4 characters or 8 bytes. Read as 8 characters it would
  // take 16 bytes and end at 48 in a node of 40, so the reader has to stop at the node's end.
  value.valueLength = 8;  // bytes, not characters: past the node's end
  writeWide(wideRoot({value, wideText(u"InternalName", u"X")}), tree);
  const Bytes block = blockOf(peWithTree(tree));
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\FileVersion"), "7.1");
  // The next string must still be found, which shows that the wrong count did not move the place
  // where the following node is read.
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\InternalName"), "X");
}

TEST(VersionInfo, NodesThatRunPastTheirParentAreLeftOut) {
  Bytes tree;
  writeWide(wideRoot({wideText(u"CompanyName", u"Velloran"), wideText(u"InternalName", u"LAST")}), tree);
  // Make the last string claim more room than its table holds.
  const Bytes key = utf16(u"InternalName");
  const std::size_t at = static_cast<std::size_t>(std::search(tree.begin(), tree.end(), key.begin(), key.end()) -
                                                  tree.begin()) - 6;
  // 0x0400 is 1024 bytes, more than the whole string table here. The string before it is intact
  // and must still be read.
  put16(tree, at, 0x0400);
  const Bytes block = blockOf(peWithTree(tree));
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\CompanyName"), "Velloran");
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\InternalName"), "<none>");
}

TEST(VersionInfo, KeyWithoutTerminatorIsLeftOut) {
  Bytes tree;
  writeWide(wideRoot({wideText(u"CompanyName", u"Velloran")}), tree);
  // Cut the CompanyName node right after its key's characters.
  const Bytes key = utf16(u"CompanyName");
  const std::size_t at = static_cast<std::size_t>(std::search(tree.begin(), tree.end(), key.begin(), key.end()) -
                                                  tree.begin()) - 6;
  // 6 header bytes plus the 11 characters of the key at 2 bytes each, 28 in all: the node now ends
  // just before the key's terminator.
  put16(tree, at, static_cast<std::uint16_t>(6 + 2 * 11));
  const Bytes block = blockOf(peWithTree(tree));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\CompanyName"), "<none>");
  // VarFileInfo is a sibling of the damaged branch, so dropping the string must not cost the
  // translation table.
  EXPECT_EQ(translations(block), "0409/04e4");
}

TEST(VersionInfo, RootWithAnotherKeyIsNoVersionData) {
  Bytes tree;
  Wide root = wideRoot({});
  // Same length as the real key, with just the last letter changed. All lengths and offsets stay
  // valid, so the key alone makes the difference.
  root.key = u"VS_VERSION_INFX";
  writeWide(root, tree);
  EXPECT_TRUE(blockOf(peWithTree(tree)).empty());
}

TEST(VersionInfo, NestingDeeperThanARealTreeIsCut) {
  Wide deep = wideText(u"leaf", u"bottom");
  // Wraps the leaf in 20 nodes named "n", from the inside out, so the leaf ends up 21 levels below
  // the root.
  for (int i = 0; i < 20; ++i) deep = Wide{u"n", 1, 0, {}, {deep}};
  Wide root = wideRoot({});
  root.children.push_back(deep);
  Bytes tree;
  writeWide(root, tree);
  const Bytes block = blockOf(peWithTree(tree));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(translations(block), "0409/04e4");
  // Four levels are within what is kept. The null outputs show that a caller may ask merely
  // whether a path exists.
  EXPECT_TRUE(platform::VerQueryValue(block.data(), "\\n\\n\\n\\n", nullptr, nullptr));
  std::string path;
  for (int i = 0; i < 20; ++i) path += "\\n";
  EXPECT_EQ(text(block, path + "\\leaf"), "<none>");
}

// --- Damaged images ------------------------------------------------------

TEST(VersionInfo, ImageCutShortHasVersionDataOnlyWhenTheResourceIsWhole) {
  const Bytes image = fixture("vfix32.dll");
  const Place place = versionResourceOf(image);
  const Bytes whole = blockOf(image);
  ASSERT_FALSE(whole.empty());
  // Tries each length from nothing to the full file, so the cut falls once on every byte of the
  // headers, the directories and the resource.
  for (std::size_t size = 0; size <= image.size(); ++size) {
    const Bytes block = platform::versionInfoFromImage(image.data(), size);
    // The resource ends at offset + size, so a file of exactly that length already holds all of it
    // and must give the full block. One byte less must give none.
    if (size < place.offset + place.size) {
      ASSERT_TRUE(block.empty()) << size;
    } else {
      ASSERT_EQ(block, whole) << size;
    }
  }
}

// Offsets in vfix32.dll, found from its headers.
struct PeLayout {
  std::size_t peOffset, resourceDirectoryEntry, sectionTable, rsrcFileOffset;
  std::uint16_t sectionCount;
};
PeLayout layoutOf(const Bytes& image) {
  // Zeroed so that rsrcFileOffset stays 0 when no section contains the resource directory; the
  // users of the layout can test for that.
  PeLayout l{};
  l.peOffset = readUint32(&image[0x3C]);
  l.sectionCount = readUint16(&image[l.peOffset + 6]);
  // Skips the 4-byte PE signature and the 20-byte file header.
  const std::size_t optional = l.peOffset + 24;
  // In a PE32 header the data directories start 96 bytes in. Each takes 8 bytes and the resource
  // directory is the third, hence 16 more.
  l.resourceDirectoryEntry = optional + 96 + 16;  // PE32
  l.sectionTable = optional + readUint16(&image[l.peOffset + 20]);
  const std::uint32_t rva = readUint32(&image[l.resourceDirectoryEntry]);
  for (std::size_t i = 0; i < l.sectionCount; ++i) {
    const std::size_t s = l.sectionTable + i * 40;
    const std::uint32_t va = readUint32(&image[s + 12]);
    // Turns the memory address into a file offset through the section that contains it. With a
    // section at address 0x3000 stored at file offset 0x1200, an address of 0x3010 gives 0x1210.
    if (rva >= va && rva - va < readUint32(&image[s + 16])) l.rsrcFileOffset = readUint32(&image[s + 20]) + (rva - va);
  }
  return l;
}

struct Damage {
  const char* what;
  // A plain function pointer, so the lambdas in the table can't capture; what they need comes in
  // through the image and its layout.
  void (*apply)(Bytes& image, const PeLayout& l);
};

const Damage damages[] = {
    {"resource directory outside the file", [](Bytes& b, const PeLayout& l) { put32(b, l.resourceDirectoryEntry, 0x7FFFFFF0); }},
    {"no resource directory", [](Bytes& b, const PeLayout& l) { put32(b, l.resourceDirectoryEntry, 0); }},
    {"section raw data outside the file",
     [](Bytes& b, const PeLayout& l) {
       // Changes the raw data pointer of every section header (40 bytes each, field at 20), so the
       // damage hits whichever section holds the resources.
       for (std::size_t i = 0; i < l.sectionCount; ++i) put32(b, l.sectionTable + i * 40 + 20, 0xFFFFFF00);
     }},
    {"section count past the file", [](Bytes& b, const PeLayout& l) { put16(b, l.peOffset + 6, 0xFFFF); }},
    {"optional header size past the file", [](Bytes& b, const PeLayout& l) { put16(b, l.peOffset + 20, 0xFFFF); }},
    {"unknown optional header magic", [](Bytes& b, const PeLayout& l) { put16(b, l.peOffset + 24, 0x0107); }},
    {"PE header offset past the file", [](Bytes& b, const PeLayout&) { put32(b, 0x3C, 0xFFFFFFF0); }},
    {"type directory points back at the root",
     [](Bytes& b, const PeLayout& l) { put32(b, l.rsrcFileOffset + 16 + 4, 0x80000000); }},
    {"data entry outside every section",
     [](Bytes& b, const PeLayout& l) {
       // The data entry is the last directory item: find it by its size.
       for (std::size_t p = l.rsrcFileOffset; p + 8 < l.rsrcFileOffset + 0x100; p += 4)
         if (readUint32(&b[p + 4]) == versionResourceOf(b).size && readUint32(&b[p]) > 0x1000) put32(b, p, 0x00F00000);
     }},
    {"root length zero", [](Bytes& b, const PeLayout&) { put16(b, versionResourceOf(b).offset, 0); }},
    {"root length past the resource",
     [](Bytes& b, const PeLayout&) { put16(b, versionResourceOf(b).offset, 0xFFFF); }},
};

class DamagedImage : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, HasNoVersionData) {
  Bytes image = fixture("vfix32.dll");
  // Taken before the damage, because the layout is read from the very header fields that some of
  // the cases overwrite.
  const PeLayout layout = layoutOf(image);
  // An offset of 0 would mean that no section was found, and the cases that patch the resource
  // directory would then write into the start of the file instead.
  ASSERT_NE(layout.rsrcFileOffset, 0u);
  GetParam().apply(image, layout);
  EXPECT_TRUE(blockOf(image).empty());
}

INSTANTIATE_TEST_SUITE_P(Vfix32, DamagedImage, testing::ValuesIn(damages), [](const auto& info) {
  std::string name = info.param.what;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(VersionInfo, DirectoriesClaimingMoreEntriesThanTheSectionHoldsAreReadToItsEnd) {
  Bytes image = fixture("vfix32.dll");
  const PeLayout layout = layoutOf(image);
  // The root, type and name directories (24 bytes each with their one entry).
  for (std::size_t d = 0; d < 0x48; d += 0x18) {
    // The words at 12 and 14 count the named and the numbered entries. Both now claim 65535, yet
    // the one real entry must still lead to the resource.
    put16(image, layout.rsrcFileOffset + d + 12, 0xFFFF);
    put16(image, layout.rsrcFileOffset + d + 14, 0xFFFF);
  }
  EXPECT_EQ(text(blockOf(image), "\\StringFileInfo\\040904E4\\InternalName"), "VFIX");
}

TEST(VersionInfo, ChildOfLengthZeroEndsItsParent) {
  Bytes image = fixture("vfix32.dll");
  const Bytes key = utf16(u"StringFileInfo");
  const std::size_t at =
      static_cast<std::size_t>(std::search(image.begin(), image.end(), key.begin(), key.end()) - image.begin()) - 6;
  // The length word stands 6 bytes before the key. With a length of 0 the reader could not advance
  // to the next sibling, so the list of children ends there.
  put16(image, at, 0);
  const Bytes block = blockOf(image);
  ASSERT_FALSE(block.empty());
  // The fixed record is the root's own value and comes before its children, so it must survive the
  // damage to them.
  EXPECT_EQ(fixedVersion(block), (FixedVersion{0x00020000, 5}));
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904E4\\CompanyName"), "<none>");
}

// --- 16-bit NE modules -----------------------------------------------

struct Narrow {
  std::string key;
  Bytes value;
  std::vector<Narrow> children;
};

// The 8-bit form has a 4-byte header without a type field, and its value length counts bytes. For
// CompanyName = "Velloran" the header and key fill 16 bytes, the value's 9 bytes end at 25, and
// padding makes the length 28.
void writeNarrow(const Narrow& n, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + 4);
  put16(out, start + 2, static_cast<std::uint16_t>(n.value.size()));
  out.insert(out.end(), n.key.begin(), n.key.end());
  out.push_back(0);
  pad4(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  pad4(out);
  for (const Narrow& c : n.children) writeNarrow(c, out);
  put16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

Narrow narrowText(const std::string& key, const std::string& value) {
  Bytes v(value.begin(), value.end());
  // The terminator belongs to the value, so writeNarrow counts it in the value length.
  v.push_back(0);
  return {key, v, {}};
}

// A 16-bit module: the DOS header, an NE header whose resource table holds
// one RT_VERSION resource (named 1) with the bytes of `tree`, and those
// bytes, with the table's alignment shift of 4.
Bytes neModule(const Bytes& tree) {
  Bytes m(0x100, 0);
  m[0] = 'M';
  m[1] = 'Z';
  // The word at 0x3C of the DOS header gives the place of the NE header, here 0x40.
  put32(m, 0x3C, 0x40);
  m[0x40] = 'N';
  m[0x41] = 'E';
  // The table's offset counts from the NE header, so 0x40 here means 0x40 + 0x40 = 0x80 in the
  // file.
  put16(m, 0x40 + 0x24, 0x40);  // resource table at 0x80
  // The resource table: the shift, then TYPEINFO records (type, count, 4
  // reserved bytes, then NAMEINFO records of 12 bytes: offset, length,
  // flags, id, handle, usage), then a type of 0.
  put16(m, 0x80, 4);
  // The high bit marks a type given by number. The icon entry makes the reader step over a type
  // before it finds the version: 0x82 + 8 for the type + 12 for its one resource = 0x96.
  put16(m, 0x82, 0x8003);  // RT_ICON first, one resource
  put16(m, 0x84, 1);
  put16(m, 0x90, 0x8001);
  put16(m, 0x96, 0x8010);  // RT_VERSION, one resource
  put16(m, 0x98, 1);
  // 0x10 shifted left by 4 is 0x100, the size of `m` before the tree is appended below.
  put16(m, 0x9E, 0x10);  // at 0x100
  // Rounded up to whole units: a tree of 100 bytes gives 7, that is 112 bytes. The loop after the
  // insertion pads the file to match.
  put16(m, 0xA0, static_cast<std::uint16_t>((tree.size() + 15) / 16));
  put16(m, 0xA2, 0x0030);
  put16(m, 0xA4, 0x8001);
  put16(m, 0xAA, 0);
  m.insert(m.end(), tree.begin(), tree.end());
  while (m.size() % 16) m.push_back(0);
  return m;
}

Narrow narrowRoot(std::vector<Narrow> strings) {
  return {"VS_VERSION_INFO",
          fixedInfo(0x00010000, 0x00000007),
          {{"StringFileInfo", {}, {{"040904E4", {}, std::move(strings)}}},
           {"VarFileInfo", {}, {{"Translation", {0x09, 0x04, 0xE4, 0x04}, {}}}}}};
}

TEST(VersionInfo, SixteenBitModuleIsRead) {
  Bytes tree;
  writeNarrow(narrowRoot({narrowText("CompanyName", "Velloran"), narrowText("FileVersion", "1.0.0.7"),
                          narrowText("FileDescription", "Sixteen-bit client \xe9")}),
              tree);
  testing_support::TempDir dir;
  const Bytes module = neModule(tree);
  dir.write("CLIENT.DLL", std::string(module.begin(), module.end()));
  const Bytes block = blockOfFile(dir.path("CLIENT.DLL"));
  ASSERT_FALSE(block.empty());
  // The table gives the length rounded up to 16, but the block must equal the tree without that
  // padding, so its size has to come from the root's own length.
  EXPECT_EQ(block, tree) << "an 8-bit tree is handed over as it is";
  EXPECT_EQ(fixedVersion(block), (FixedVersion{0x00010000, 7}));
  EXPECT_EQ(translations(block), "0409/04e4");
  EXPECT_EQ(text(block, "\\StringFileInfo\\040904e4\\FileDescription"), "Sixteen-bit client \xe9");
}

TEST(VersionInfo, SixteenBitModuleWithDamagedTableHasNoVersionData) {
  Bytes tree;
  writeNarrow(narrowRoot({narrowText("CompanyName", "Velloran")}), tree);
  const Bytes good = neModule(tree);
  // Establishes that the undamaged module is read, so an empty result below can be put down to the
  // one word changed.
  ASSERT_FALSE(blockOf(good).empty());
  struct Case {
    const char* what;
    std::size_t at;
    std::uint16_t value;
  };
  // Each case overwrites a single 16-bit word of a fresh copy. The resource count of 0xFFFF
  // belongs to the icon type, whose records of 12 bytes would then run far past the end of the
  // file.
  for (const Case& c : {Case{"table past the file", 0x40 + 0x24, 0xFFF0}, Case{"shift too large", 0x80, 40},
                        Case{"resource past the file", 0x9E, 0xFFFF},
                        Case{"endless resource count", 0x84, 0xFFFF}, Case{"root length zero", 0x100, 0}}) {
    Bytes bad = good;
    put16(bad, c.at, c.value);
    EXPECT_TRUE(blockOf(bad).empty()) << c.what;
  }
}

// --- The fuzz target's seed corpus -----------------------------------------

// Every committed seed through the same checks the fuzz target makes, so
// that the corpus is exercised without libFuzzer.
TEST(VersionInfoCorpus, EverySeedPassesTheFuzzTargetsChecks) {
  const std::filesystem::path folder = std::filesystem::path(QUILLORA_SOURCE_DIR) / "fuzz/corpus/version_info";
  std::size_t seeds = 0, withVersion = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++seeds;
    const Bytes bytes = fileBytes(entry.path().string());
    EXPECT_EQ(version_info_exercise::exercise(bytes.data(), bytes.size()), "") << entry.path().filename();
    if (!platform::versionInfoFromImage(bytes.data(), bytes.size()).empty()) ++withVersion;
  }
  // Without these two counts an empty folder, or seeds that all lack version data, would let the
  // test pass having checked little.
  EXPECT_GT(seeds, 0u);
  EXPECT_GT(withVersion, 0u) << "the seeds include modules with version data";
}

}  // namespace
