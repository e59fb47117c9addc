// The Windows VER services: the version resource (VERSIONINFO) of a module
// file.
//
// Modules read:
// - PE32 and PE32+ images: the first RT_VERSION resource of the resource
//   section (the entry named 1 when there is one, else the first; its first
//   language). Its tree is UTF-16; keys and text values are handed over in
//   code page 1252 (characters it has no byte for become '?').
// - 16-bit NE modules: the first RT_VERSION resource of the resource table,
//   already 8-bit.
// A file that is not such a module, or one without a well-formed
// VS_VERSION_INFO root, has no version data.
//
// The version-information block that GetFileVersionInfo fills is the 8-bit
// tree of the 16-bit Windows VER library, whatever the module's kind. Each
// node, aligned to 4 bytes from the start of the block:
//   bytes 0-1   uint16  node length in bytes, children included
//   bytes 2-3   uint16  value length in bytes (text values count their
//                       terminating zero)
//   bytes 4-    key, zero-terminated, then zero bytes up to a multiple of 4,
//               the value, zero bytes up to a multiple of 4, the children
// The root's key is "VS_VERSION_INFO" and its value the 52-byte
// VS_FIXEDFILEINFO; everything a module holds beyond a well-formed tree
// (nodes that run past their parent, keys without a terminator, nesting
// deeper than a real resource has) is left out, so a block from
// GetFileVersionInfo is always well-formed.
//
// Paths are Windows paths, mapped and opened through the platform's file
// access (file_access.h). Nothing here keeps a file open between calls. All
// functions are thread-safe and never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The size in bytes of the block GetFileVersionInfo fills for `file`, or 0
// when the file cannot be read, is not a module, or has no version data.
// `handle`, when not null, is set to 0 (it is there for the Windows
// signature; GetFileVersionInfo ignores it).
std::uint32_t GetFileVersionInfoSize(const char* file, std::uint32_t* handle);

// Fills `data` (`size` bytes) with the version-information block of
// `file`. Returns false, leaving `data` untouched, when the file has no
// version data or when `size` is smaller than the size that
// GetFileVersionInfoSize gives (a cut block would not be well-formed).
bool GetFileVersionInfo(const char* file, std::uint32_t handle, std::uint32_t size, void* data);

// Looks up `subBlock` in a block filled by GetFileVersionInfo:
//   "\"                                 the VS_FIXEDFILEINFO (52 bytes)
//   "\VarFileInfo\Translation"          the translation table: pairs of
//                                       uint16 language, uint16 code page
//   "\StringFileInfo\040904E4\Name"     a text value of a string table
// Components are separated by backslashes and matched without regard to
// letter case; empty components are skipped. On success `*buffer` points
// into the block at the value and `*length` is its length (in bytes; for
// a text, its characters and terminator) and the result is true. When the
// path names nothing, the result is false, `*buffer` is null and
// `*length` 0. Reads never go past the root node's own length.
bool VerQueryValue(const void* block, const char* subBlock, void** buffer, std::uint32_t* length);

// The version-information block of a module image held in memory (the
// bytes of a whole module file): what GetFileVersionInfo would fill for a
// file of these bytes. Empty when there is no version data.
std::vector<std::uint8_t> versionInfoFromImage(const std::uint8_t* image, std::size_t size);

}  // namespace platform
