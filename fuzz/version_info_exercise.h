// Runs the version-information reader over one input the way the
// companion-module check uses it, and checks what must hold for any input:
// - a block read from a module image is well-formed: its root's length is
//   its size, and every value found lies inside it;
// - the lookups over the raw input, taken as a block, stay inside the root
//   length that the block claims.
// Shared by the fuzz target and by the test that replays its seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/version_info.h"

namespace version_info_exercise {

inline const char* const Paths[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo",
    "\\StringFileInfo\\040904E4\\CompanyName",
    "\\StringFileInfo\\040904e4\\FileVersion",
    "\\StringFileInfo\\040704E4\\InternalName",
    "\\\\VarFileInfo\\\\",
};

// Looks up `path` in `block` (whose root claims `limit` bytes); returns a
// description of what went wrong, or the empty text.
inline std::string lookUp(const std::uint8_t* block, std::size_t limit, const char* path) {
  void* value = nullptr;
  std::uint32_t length = 0;
  if (!platform::VerQueryValue(block, path, &value, &length)) {
    if (value != nullptr || length != 0) return std::string("failed lookup left a value: ") + path;
    return {};
  }
  const auto* v = static_cast<const std::uint8_t*>(value);
  if (v < block || v > block + limit || length > static_cast<std::size_t>(block + limit - v))
    return std::string("value outside the block: ") + path;
  // Touch every byte, so that the sanitizers see a read past the end.
  volatile std::uint8_t last = 0;
  for (std::uint32_t i = 0; i < length; ++i) last = v[i];
  (void)last;
  return {};
}

// The lookups that DllVerify makes with the key that the block's own
// translation table gives.
inline std::string lookUpWithTranslation(const std::uint8_t* block, std::size_t limit) {
  void* value = nullptr;
  std::uint32_t length = 0;
  if (!platform::VerQueryValue(block, "\\VarFileInfo\\Translation", &value, &length) || length < 4) return {};
  const auto* t = static_cast<const std::uint8_t*>(value);
  char key[16];
  std::snprintf(key, sizeof key, "%04x%04x", t[0] | t[1] << 8, t[2] | t[3] << 8);
  for (const char* name : {"CompanyName", "FileVersion", "FileDescription", "InternalName"}) {
    const std::string path = std::string("\\StringFileInfo\\") + key + "\\" + name;
    if (std::string problem = lookUp(block, limit, path.c_str()); !problem.empty()) return problem;
  }
  return {};
}

// Exercises the reader over `data`; the empty text when everything held.
inline std::string exercise(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> block = platform::versionInfoFromImage(data, size);
  if (!block.empty()) {
    if (block.size() < 4 || (block[0] | block[1] << 8) != static_cast<int>(block.size()))
      return "the root's length is not the block's size";
    for (const char* path : Paths)
      if (std::string problem = lookUp(block.data(), block.size(), path); !problem.empty()) return problem;
    if (std::string problem = lookUpWithTranslation(block.data(), block.size()); !problem.empty()) return problem;
  }

  // The input itself as a block: VerQueryValue trusts the root's length, so
  // the input sits in a buffer as long as any root can claim.
  if (size <= 0xFFFF) {
    std::vector<std::uint8_t> raw(0x10000, 0);
    if (size > 0) std::memcpy(raw.data(), data, size);
    const std::size_t limit = raw[0] | raw[1] << 8;
    for (const char* path : Paths)
      if (std::string problem = lookUp(raw.data(), limit, path); !problem.empty()) return problem;
    if (std::string problem = lookUpWithTranslation(raw.data(), limit); !problem.empty()) return problem;
  }
  return {};
}

}  // namespace version_info_exercise
