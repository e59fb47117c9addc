/*
 * Converts single-byte text in two ways: a reversible mapping between bytes and the code points of
 * equal value, and a one-way display form that escapes control bytes. The one-line form is built
 * on the display form, so it has only line breaks and length left to handle.
 */
#include "host/cli/byte_text.h"

#include <cstdio>

#include "common/utf8.h"

namespace host {
namespace {

void appendEscape(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

}  // namespace

std::string bytesToCodePoints(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) common::appendUtf8(out, c);
  return out;
}

std::optional<std::string> codePointsToBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Two-byte sequences reach U+07FF; only U+0080..U+00FF are bytes.
    if ((c & 0xE0) != 0xC0 || i + 1 >= utf8.size()) return std::nullopt;
    const auto c2 = static_cast<unsigned char>(utf8[i + 1]);
    if ((c2 & 0xC0) != 0x80) return std::nullopt;
    // Five bits come from the lead byte and six from the next: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    const unsigned code = (static_cast<unsigned>(c & 0x1F) << 6) | (c2 & 0x3F);
    // A value below 0x80 is an overlong form, such as C1 81 for 0x41, and is refused.
    if (code < 0x80 || code > 0xFF) return std::nullopt;
    out += static_cast<char>(code);
    ++i;
  }
  return out;
}

std::string readableText(std::string_view bytes, int tabStop) {
  std::string out;
  int column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += '\n';
      column = 0;
    } else if (c == '\t' && tabStop > 0) {
      // Writes at least one space, so with stops of 8 a tab at column 8 moves on to 16.
      do {
        out += ' ';
        ++column;
      } while (column % tabStop != 0);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      appendEscape(out, c);
      // An escape such as \x9f is four characters wide.
      column += 4;
    } else {
      common::appendUtf8(out, c);
      ++column;
    }
  }
  return out;
}

std::string oneLine(std::string_view bytes, std::size_t limit) {
  const std::string text = readableText(bytes, 0);
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (shown >= limit) {
      out += "...";
      break;
    }
    if (text[i] == '\n') {
      // A break counts as one character towards the limit although it adds three.
      out += " / ";
    } else {
      out += text[i];
    }
    // Count characters, not the continuation bytes of UTF-8.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++shown;
  }
  return out;
}

}  // namespace host
