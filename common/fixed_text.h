// Bounded texts: every fixed-size text of the plug-in and every text buffer
// the host services fill is written through these, so that a text is cut to
// its array (N bytes hold N - 1 characters and a terminator) and never
// overruns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace common {

// Copies `source` into `destination` of `size` bytes, cut to size - 1
// characters, and returns the number of characters copied. Nothing
// happens (and 0 is returned) when size is 0 or destination null. The
// source may overlap the destination.
std::size_t copyBounded(char* destination, std::size_t size, std::string_view source);

template <std::size_t N>
void copyText(char (&destination)[N], std::string_view source) {
  copyBounded(destination, N, source);
}
inline std::string_view textOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }
template <std::size_t N>
void copyText(char (&destination)[N], const char* source) {
  copyBounded(destination, N, textOf(source));
}

// Appends `source` to the text in `destination` of `size` bytes, cut so
// that the whole stays within size - 1 characters.
void appendBounded(char* destination, std::size_t size, std::string_view source);
template <std::size_t N>
void appendText(char (&destination)[N], std::string_view source) {
  appendBounded(destination, N, source);
}

// snprintf into `destination` of `size` bytes: the result is cut to
// size - 1 characters. Returns the length the whole text would have had.
int formatBounded(char* destination, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Removes every trailing `ch` from `text` in place and returns `text`.
char* trimRight(char* text, char ch);

// The C library's text-to-long conversion as the plug-in relies on it:
// optional white space, an optional sign, decimal digits up to the first
// other character; no digits give 0. The value is cut to 32 bits.
std::int32_t textToLong(const char* text);

// The text-to-double conversion: optional white space, an optional sign,
// digits with an optional decimal point and an optional exponent; text
// without a number gives 0. Hexadecimal, "inf" and "nan" are not numbers
// here.
double textToDouble(const char* text);

// The length of the text that textToDouble reads as its number, leading
// white space included; 0 when the text holds no number.
std::size_t doubleTextLength(const char* text);

}  // namespace common
