// Texts that leave the order files (the operator's copies of order
// records, the visit summary) mask card numbers and leave every other
// number alone.
#include <gtest/gtest.h>

#include "host/session/card_masking.h"

namespace {

TEST(MaskCardNumbers, MasksEveryDigitButTheLastFourOfCardNumbersOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Visa,4111111111111111,09/27", "Visa,************1111,09/27"},
      {"card: 4111 1111 1111 1111\r\n", "card: **** **** **** 1111\r\n"},
      {"5500-0000-0000-0004", "****-****-****-0004"},
      {"378282246310005", "***********0005"},                   // 15 digits
      {"4222222222222", "*********2222"},                       // 13 digits
      {"123456789012", "123456789012"},                         // 12: no card number
      {"12345678901234567890", "12345678901234567890"},         // 20: no card number
      {"home: 902-555-0142 work: 902-555-0199", "home: 902-555-0142 work: 902-555-0199"},
      {"cheque 0731, $309.35, 2024-03-05 14:30", "cheque 0731, $309.35, 2024-03-05 14:30"},
      {"4111  1111 1111 1111", "4111  1111 1111 1111"},         // a double blank ends a run
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::maskCardNumbers(c.in), c.out) << c.in;
}

}  // namespace
