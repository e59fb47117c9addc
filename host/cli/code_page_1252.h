// Code page 1252 (the texts of the plug-in, its settings, catalogue, help
// text and mail) and UTF-8 (what terminals, spreadsheets and editors use),
// one into the other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/code_page_1252.h"

namespace host {

// Each byte as its character in UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the
// same value, as Windows maps them, so that every byte comes back.
using common::cp1252ToUtf8;

// A UTF-8 text in code page 1252. When a character is missing from the
// code page, or the text is not UTF-8, nothing is returned and `badOffset`
// is the byte offset in `utf8` where it begins.
std::optional<std::string> utf8ToCp1252(std::string_view utf8, std::size_t& badOffset);

// Whether `bytes` hold a UTF-8 sequence of two bytes or more (so that the
// text is most likely UTF-8 and not code page 1252), and are valid UTF-8
// throughout.
bool looksLikeUtf8(std::string_view bytes);

// The line (from 1) and column (from 1, counted in characters of UTF-8) of
// byte `offset` in `text`.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition positionOf(std::string_view text, std::size_t offset);

}  // namespace host
