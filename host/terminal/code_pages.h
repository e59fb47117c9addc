// The character sets a terminal caller meets: the plug-in's texts are code
// page 1252 bytes, and a caller's terminal shows code page 437 (the IBM PC
// set that BBS terminals speak) or UTF-8.
//
// Screens are drawn in Unicode code points and turned into the caller's
// encoding only when written out. A character that code page 437 lacks
// becomes its nearest ASCII letter or sign (an accent dropped, a typographic
// quote made plain), or '?' when there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

enum class Encoding { Cp437, Utf8 };

// The code point of code page 1252 byte `byte`; the five bytes that the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give U+FFFD.
char32_t fromCp1252(unsigned char byte);
// The code page 1252 byte of `cp`, or nothing when the code page lacks it.
std::optional<unsigned char> toCp1252(char32_t cp);

// The code page 437 byte that shows `cp` (printable bytes only: 0x20 to
// 0x7E and 0x80 to 0xFF), or nothing.
std::optional<unsigned char> toCp437(char32_t cp);
// The code point that code page 437 byte `byte` (0x80 to 0xFF) shows.
char32_t fromCp437(unsigned char byte);

// The ASCII character closest to `cp` ('e' for U+00E9, '"' for U+201C,
// '-' for a dash, '+' for a box-drawing corner), or '?'.
char nearestAscii(char32_t cp);

// Appends `cp` as the caller's terminal shows it: UTF-8, or one code page
// 437 byte (the nearest ASCII when the code page lacks it).
void appendEncoded(std::string& out, char32_t cp, Encoding encoding);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace terminal
