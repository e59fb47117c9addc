// lstrcmpi compares without regard to letter case in code page 1252.
#include <gtest/gtest.h>

#include "platform/strings.h"

namespace {

TEST(Lstrcmpi, FoldsLettersOfCodePage1252) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Case& c : {
           Case{"Velloran", "VELLORAN", 0},
           Case{"velloran", "Velloran Inc", -1},
           Case{"\xC9" "cole", "\xE9" "COLE", 0},  // É / é
           Case{"\x8A" "koda", "\x9A" "KODA", 0},  // Š / š
           Case{"\x9F", "\xFF", 0},                // Ÿ / ÿ
           Case{"\xD7", "\xF7", -1},               // × and ÷ are no letters
           Case{"abc", "abd", -1},
           Case{"", "", 0},
       }) {
    const int r = platform::lstrcmpi(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(Lstrcpy, CopiesTheTerminator) {
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(platform::lstrcpy(buffer, "abc"), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'x');
}

}  // namespace
