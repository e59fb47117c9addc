#include "host/cli/code_page_1252.h"

#include "common/code_page_1252.h"
#include "common/utf8.h"

namespace host {
namespace {

// Decodes one UTF-8 character at `at`; its length in `length`, or 0 when
// the bytes there are not UTF-8.
char32_t decodeUtf8(std::string_view s, std::size_t at, std::size_t& length) {
  std::size_t next = at;
  const std::optional<char32_t> c = common::decodeUtf8(s, next);
  length = c ? next - at : 0;
  return c.value_or(0);
}

}  // namespace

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
    const std::optional<unsigned char> byte = common::cp1252Byte(c);
    if (!byte) {
      badOffset = at;
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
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
