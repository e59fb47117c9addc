#include "host/terminal/code_pages.h"

#include <gtest/gtest.h>

#include "host/terminal/key_decoder.h"

namespace terminal {
namespace {

std::string cp437Of(const std::string& cp1252) {
  std::string out;
  for (char c : cp1252) appendEncoded(out, fromCp1252(static_cast<unsigned char>(c)), Encoding::Cp437);
  return out;
}

TEST(CodePages, Cp1252TextBecomesWhatCp437Shows) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Caf\xe9 \xe0 la cr\xe8me", "Caf\x82 \x85 la cr\x8a" "me"},  // letters cp437 has
      {"\x80" "5 \x93quoted\x94 \x91single\x92", "E5 \"quoted\" 'single'"},  // typographic signs
      {"\x8a" "koda \xc0 \xd8re", "Skoda A Ore"},                   // accents cp437 lacks
      {"\xbe \xa9 \xae", "? c r"},                                  // no near letter
      {"\xbd \xa3 \xb0", "\xab \x9c \xf8"},                         // signs cp437 has
      {"tab\there", "tab?here"},                                    // never a control byte
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Of(c.in), c.out) << c.in;
}

TEST(CodePages, Utf8AndBoxDrawing) {
  std::string out;
  appendEncoded(out, fromCp1252(0xE9), Encoding::Utf8);
  appendEncoded(out, fromCp1252(0x80), Encoding::Utf8);
  EXPECT_EQ(out, "\xc3\xa9\xe2\x82\xac");
  std::string box;
  for (char32_t cp : std::u32string(U"┌─┐│└┘║═╚╝░█▄▀√·")) appendEncoded(box, cp, Encoding::Cp437);
  EXPECT_EQ(box, "\xda\xc4\xbf\xb3\xc0\xd9\xba\xcd\xc8\xbc\xb0\xdb\xdc\xdf\xfb\xfa");
  std::string arrow;
  appendEncoded(arrow, U'▼', Encoding::Cp437);  // cp437 has it only among the control bytes
  EXPECT_EQ(arrow, "v");
  EXPECT_EQ(toCp1252(U'€'), 0x80);
  EXPECT_EQ(toCp1252(U'Ω'), std::nullopt);
}

TEST(KeyDecoder, SequencesOfAnsiTerminals) {
  using K = Key::Kind;
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {Key::of(K::Up), Key::of(K::Down), Key::of(K::Right), Key::of(K::Left)}},
      {"\x1bOA\x1b[1;2B", {Key::of(K::Up), Key::of(K::Down)}},
      {"\t\x1b[Z", {Key::of(K::Tab), Key::of(K::BackTab)}},
      {"\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~",
       {Key::of(K::PageUp), Key::of(K::PageDown), Key::of(K::Home), Key::of(K::End), Key::of(K::Home),
        Key::of(K::End)}},
      {"\x1b[3~\x7f\x08", {Key::of(K::Delete), Key::of(K::Backspace), Key::of(K::Backspace)}},
      {std::string("\r\n\r\0\n", 5), {Key::of(K::Enter), Key::of(K::Enter), Key::of(K::Enter)}},
      {"\x1b" "b\x1bO", {Key{K::Alt, 'b'}}},  // ESC O waits for its final byte
      {"\x1b\x1b[A", {Key::of(K::Escape), Key::of(K::Up)}},
      {"a \x0c", {Key::character('a'), Key::character(' '), Key::of(K::Redraw)}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(d.feed(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscapeNeedsAPause) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.waiting());
  EXPECT_EQ(d.pause(), std::vector<Key>{Key::of(Key::Kind::Escape)});
  EXPECT_EQ(d.feed("x"), std::vector<Key>{Key::character('x')});
}

TEST(KeyDecoder, TypedLettersBecomeCp1252) {
  KeyDecoder cp437(Encoding::Cp437);
  EXPECT_EQ(cp437.feed("\x82\xfb"), (std::vector<Key>{Key::character(0xE9)}));  // é; √ has no cp1252 byte
  KeyDecoder utf8(Encoding::Utf8);
  EXPECT_EQ(utf8.feed("\xc3\xa9\xe2\x82"), (std::vector<Key>{Key::character(0xE9)}));
  EXPECT_EQ(utf8.feed("\xac"), (std::vector<Key>{Key::character(0x80)}));  // € split over two reads
}

}  // namespace
}  // namespace terminal
