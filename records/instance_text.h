// Reading the fixed-width text fields of the instance as texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quillora {

// The text held in a fixed-width field: up to its terminator, and never
// past the end of the array, even when a writer left it unterminated.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// The same as a zero-terminated copy, for the C conversions.
template <std::size_t N>
std::string fieldString(const char (&field)[N]) {
  return std::string(fieldText(field));
}

}  // namespace quillora
