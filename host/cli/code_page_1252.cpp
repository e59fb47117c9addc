#include "host/cli/code_page_1252.h"

#include <array>

namespace host {
namespace {

// Bytes 0x80-0x9F as Unicode; every other byte is the code point of the
// same value.
constexpr std::array<char32_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `at`; its length in `length`, or 0 when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
char32_t decodeUtf8(std::string_view s, std::size_t at, std::size_t& length) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char first = b(0);
  length = 0;
  std::size_t n;
  char32_t c;
  if (first < 0x80) {
    length = 1;
    return first;
  } else if (first >= 0xC2 && first <= 0xDF) {
    n = 2;
    c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    n = 3;
    c = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    n = 4;
    c = first & 0x07;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  length = n;
  return c;
}

}  // namespace

char32_t cp1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? High[byte - 0x80] : static_cast<char32_t>(byte);
}

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) appendUtf8(out, cp1252CodePoint(static_cast<unsigned char>(ch)));
  return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view utf8, std::size_t& badOffset) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t c = decodeUtf8(utf8, at, length);
    if (length == 0) {
      badOffset = at;
      return std::nullopt;
    }
    int byte = -1;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<int>(c);
    } else {
      for (std::size_t i = 0; i < High.size(); ++i)
        if (High[i] == c) byte = static_cast<int>(0x80 + i);
    }
    if (byte < 0) {
      badOffset = at;
      return std::nullopt;
    }
    out += static_cast<char>(byte);
    at += length;
  }
  return out;
}

bool looksLikeUtf8(std::string_view bytes) {
  bool multiByte = false;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = 0;
    decodeUtf8(bytes, at, length);
    if (length == 0) return false;
    multiByte = multiByte || length > 1;
    at += length;
  }
  return multiByte;
}

TextPosition positionOf(std::string_view text, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

}  // namespace host
