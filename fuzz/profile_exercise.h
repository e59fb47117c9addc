// Runs the profile-string reader over one input: the bytes up to the first
// zero are the section, then the key, then the rest is the file's text.
// Checks what must hold for any input: the value fits the buffer, holds no
// zero byte and no line end, and the reader gives it again the same.
// Shared by the fuzz target and the seed replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace profile_exercise {

inline std::string exercise(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t a = bytes.find('\0');
  const std::size_t b = a == std::string_view::npos ? a : bytes.find('\0', a + 1);
  const std::string section(bytes.substr(0, a));
  const std::string key(a == std::string_view::npos ? std::string_view() : bytes.substr(a + 1, b - a - 1));
  const std::string_view text = b == std::string_view::npos ? std::string_view() : bytes.substr(b + 1);
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{6}, std::size_t{256}}) {
    const std::string value = platform::profileStringFromText(text, section.c_str(), key.c_str(), "  'dflt' ", capacity);
    if (value.size() >= capacity) return "a value longer than its buffer";
    if (value.find('\0') != std::string::npos) return "a value with a zero byte";
    if (value.find_first_of("\r\n") != std::string::npos) return "a value with a line end";
    if (platform::profileStringFromText(text, section.c_str(), key.c_str(), "  'dflt' ", capacity) != value)
      return "the same file gave two values";
  }
  return {};
}

}  // namespace profile_exercise
