#include "platform/strings.h"

#include <cstring>

namespace platform {

char* lstrcpy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

unsigned char foldCase1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return c;
  }
}

int lstrcmpi(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int x = foldCase1252(*p);
    const int y = foldCase1252(*q);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

}  // namespace platform
