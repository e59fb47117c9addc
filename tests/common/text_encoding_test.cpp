#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/code_page_1252.h"
#include "common/utf8.h"

namespace {

TEST(CodePage1252, EveryByteComesBackFromItsCodePoint) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(common::cp1252Byte(common::cp1252CodePoint(byte)), byte) << b;
  }
  EXPECT_EQ(common::cp1252CodePoint(0x80), U'€');
  EXPECT_EQ(common::cp1252CodePoint(0x9F), U'Ÿ');
  EXPECT_EQ(common::cp1252CodePoint(0xE9), U'é');
  EXPECT_EQ(common::cp1252Byte(U'Ω'), std::nullopt);
  EXPECT_EQ(common::cp1252Byte(0x80), std::nullopt);  // U+0080 has no byte: 0x80 is the euro sign
  int undefined = 0;
  for (int b = 0; b < 256; ++b) undefined += common::cp1252Defines(static_cast<unsigned char>(b)) ? 0 : 1;
  EXPECT_EQ(undefined, 5);
  EXPECT_FALSE(common::cp1252Defines(0x9D));
  EXPECT_EQ(common::cp1252ToUtf8("caf\xE9 \x80"), "café €");
}

TEST(Utf8, DecodesEachCharacterAndPassesOverMalformedOnes) {
  struct Case {
    const char* text;
    std::optional<char32_t> character;
    std::size_t next;  // where decoding goes on
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'é', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\x80x", std::nullopt, 1},          // a stray continuation byte
      {"\xC3", std::nullopt, 1},           // cut short at the end
      {"\xE2\x82x", std::nullopt, 1},      // cut short by another character
      {"\xC0\xAF", std::nullopt, 2},       // overlong "/"
      {"\xED\xA0\x80", std::nullopt, 3},   // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt, 4},  // past U+10FFFF
      {"\xFFx", std::nullopt, 1},          // never a lead byte
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    EXPECT_EQ(common::decodeUtf8(c.text, at), c.character) << c.text;
    EXPECT_EQ(at, c.next) << c.text;
  }
}

TEST(Utf8, EncodesAtEachLengthsBoundaries) {
  for (char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string text;
    common::appendUtf8(text, c);
    std::size_t at = 0;
    EXPECT_EQ(common::decodeUtf8(text, at), c);
    EXPECT_EQ(at, text.size());
  }
}

}  // namespace
