// UTF-8, one character at a time: what terminals, browsers, spreadsheets
// and editors use for the texts the plug-in keeps in code page 1252.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Appends code point `c` to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Decodes the character that begins at text[at] and moves `at` past it.
// A malformed character gives nothing: a stray continuation byte or a
// sequence cut short moves `at` past its first byte only, so that decoding
// goes on with the next one; a whole sequence that encodes no character
// (overlong, a surrogate, past U+10FFFF) is passed over as one.
// `at` must be less than text.size().
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at);

}  // namespace common
