#include "common/fixed_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace common {

std::size_t copyBounded(char* destination, std::size_t size, std::string_view source) {
  if (destination == nullptr || size == 0) return 0;
  const std::size_t n = source.size() < size - 1 ? source.size() : size - 1;
  if (n > 0) std::memmove(destination, source.data(), n);
  destination[n] = '\0';
  return n;
}

void appendBounded(char* destination, std::size_t size, std::string_view source) {
  if (destination == nullptr || size == 0) return;
  const std::size_t have = strnlen(destination, size - 1);
  copyBounded(destination + have, size - have, source);
}

int formatBounded(char* destination, std::size_t size, const char* format, ...) {
  if (destination == nullptr || size == 0) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(destination, size, format, args);
  va_end(args);
  if (n < 0) destination[0] = '\0';
  return n;
}

char* trimRight(char* text, char ch) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ch) text[--n] = '\0';
  return text;
}

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t textToLong(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint32_t value = 0;
  while (isDigit(*p)) value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');  // wraps like the 32-bit original
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::size_t doubleTextLength(const char* text) {
  if (text == nullptr) return 0;
  // The longest prefix of the form [space] [sign] digits [. digits] [e [sign] digits].
  const char* p = text;
  while (isSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (isDigit(*p)) {
    ++p;
    digits = true;
  }
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) {
      ++p;
      digits = true;
    }
  }
  if (!digits) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      p = e;
    }
  }
  return static_cast<std::size_t>(p - text);
}

double textToDouble(const char* text) {
  const std::size_t n = doubleTextLength(text);
  if (n == 0) return 0.0;
  const std::string number(text, n);
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace common
