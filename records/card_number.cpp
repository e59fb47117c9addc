#include "records/card_number.h"

#include <cstddef>

namespace quillora {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string maskedCardNumber(std::string_view number) {
  std::size_t digits = 0;
  for (char c : number) digits += isDigit(c) ? 1 : 0;
  std::string masked(number);
  std::size_t toMask = digits > 4 ? digits - 4 : 0;
  for (char& c : masked) {
    if (toMask == 0) break;
    if (isDigit(c)) {
      c = '*';
      --toMask;
    }
  }
  return masked;
}

}  // namespace quillora
