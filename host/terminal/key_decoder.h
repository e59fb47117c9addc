// Keys from the bytes a caller's terminal sends: printable characters (as
// code page 1252 bytes, the plug-in's texts), and the editing and moving
// keys as ANSI/VT terminals send them (ESC [ A for the up arrow, ESC [ Z for
// Shift-Tab, ESC [ 5 ~ for Page Up, ...).
//
// A lone Escape cannot be told from the start of a sequence until the
// terminal pauses: the reader calls pause() when no byte came for a short
// while (a tenth of a second does), which turns a waiting ESC into Escape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/code_pages.h"

namespace terminal {

struct Key {
  enum class Kind {
    Char,       // `ch` holds a code page 1252 byte (a blank too)
    Alt,        // Alt with a letter or digit (ESC then the character): `ch`
    Tab, BackTab, Up, Down, Left, Right, PageUp, PageDown, Home, End,
    Enter, Escape, Backspace, Delete,
    Redraw,     // Ctrl-L: draw the whole screen again
  };
  Kind kind = Kind::Char;
  unsigned char ch = 0;

  static Key of(Kind k) { return Key{k, 0}; }
  static Key character(unsigned char c) { return Key{Kind::Char, c}; }
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(Encoding encoding = Encoding::Cp437) : encoding_(encoding) {}

  // The keys that `bytes` complete; bytes of an unfinished sequence wait
  // for the next call.
  std::vector<Key> feed(std::string_view bytes);
  // The terminal paused: a waiting ESC is the Escape key, and an unfinished
  // sequence is dropped.
  std::vector<Key> pause();
  // True while a byte waits for the rest of its sequence.
  bool waiting() const { return !pending_.empty(); }

 private:
  void take(unsigned char byte, std::vector<Key>& keys);
  void sequence(std::vector<Key>& keys);
  void character(char32_t cp, std::vector<Key>& keys);

  Encoding encoding_;
  std::string pending_;     // ESC and what followed it
  std::string utf8_;        // an unfinished UTF-8 character
  bool afterCr_ = false;    // CR LF and CR NUL are one Enter
};

}  // namespace terminal
