// Runs FormatHostDate over one input: the first four bytes are a host date
// value (any 32-bit value, the no-date value included), the next one a
// layout (every layout, and ones that do not exist). Checks what must hold
// for any input: the text is short, on one line, and the same value and
// layout give the same text twice. Shared by the fuzz target and the seed replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/host_date.h"

namespace host_date_exercise {

inline std::string exercise(const std::uint8_t* data, std::size_t size) {
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) raw |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const auto value = static_cast<std::int32_t>(raw);
  // Any number, those outside DateLayout included.
  const auto layout = static_cast<quillora::DateLayout>(size > 4 ? static_cast<std::int8_t>(data[4]) : 0);
  const std::string text = quillora::FormatHostDate(value, layout);
  if (text.size() > 64) return "a date text of " + std::to_string(text.size()) + " bytes";
  // The calendar layout (any layout not numbered) ends with its line end,
  // as the C library's calendar text does; no text has one inside.
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos && end + 1 != text.size()) return "a date text with a line break inside";
  if (quillora::FormatHostDate(value, layout) != text) return "the same date gave two texts";
  for (int l = 0; l <= 8; ++l)
    if (quillora::FormatHostDate(value, static_cast<quillora::DateLayout>(l)).size() > 64) return "layout " + std::to_string(l) + " is too long";
  return {};
}

}  // namespace host_date_exercise
