#include "host/terminal/key_decoder.h"

namespace terminal {
namespace {

constexpr unsigned char Esc = 0x1B;

bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  std::vector<Key> keys;
  for (char c : bytes) take(static_cast<unsigned char>(c), keys);
  return keys;
}

std::vector<Key> KeyDecoder::pause() {
  std::vector<Key> keys;
  if (pending_ == "\x1b") keys.push_back(Key::of(Key::Kind::Escape));
  pending_.clear();
  utf8_.clear();
  return keys;
}

void KeyDecoder::character(char32_t cp, std::vector<Key>& keys) {
  if (const auto b = toCp1252(cp); b && *b >= 0x20 && *b != 0x7F) keys.push_back(Key::character(*b));
}

void KeyDecoder::sequence(std::vector<Key>& keys) {
  // pending_ holds ESC, an introducer ('[' or 'O') and at least a final byte.
  const char intro = pending_[1];
  const char final = pending_.back();
  const std::string params = pending_.substr(2, pending_.size() - 3);
  pending_.clear();
  using K = Key::Kind;
  if (intro == 'O' || params.empty()) {
    switch (final) {
      case 'A': keys.push_back(Key::of(K::Up)); return;
      case 'B': keys.push_back(Key::of(K::Down)); return;
      case 'C': keys.push_back(Key::of(K::Right)); return;
      case 'D': keys.push_back(Key::of(K::Left)); return;
      case 'H': keys.push_back(Key::of(K::Home)); return;
      case 'F': case 'K': keys.push_back(Key::of(K::End)); return;
      case 'Z': keys.push_back(Key::of(K::BackTab)); return;
      default: return;
    }
  }
  if (final == '~') {
    const std::string n = params.substr(0, params.find(';'));
    if (n == "1" || n == "7") keys.push_back(Key::of(K::Home));
    else if (n == "4" || n == "8") keys.push_back(Key::of(K::End));
    else if (n == "3") keys.push_back(Key::of(K::Delete));
    else if (n == "5") keys.push_back(Key::of(K::PageUp));
    else if (n == "6") keys.push_back(Key::of(K::PageDown));
    return;
  }
  // Modified arrows (ESC [ 1 ; 2 A) move as the plain ones do.
  pending_ = std::string("\x1b[") + final;
  sequence(keys);
}

void KeyDecoder::take(unsigned char c, std::vector<Key>& keys) {
  using K = Key::Kind;
  if (!pending_.empty()) {
    if (pending_.size() == 1) {
      if (c == '[' || c == 'O') {
        pending_ += static_cast<char>(c);
        return;
      }
      pending_.clear();
      if (c == Esc) {
        keys.push_back(Key::of(K::Escape));
        pending_ = "\x1b";
        return;
      }
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        keys.push_back(Key{K::Alt, c});
        return;
      }
      keys.push_back(Key::of(K::Escape));
      // and the byte is taken on its own below
    } else {
      pending_ += static_cast<char>(c);
      if (isFinal(c) && !(pending_.size() == 3 && pending_[1] == '[' && c == '[')) {
        sequence(keys);
      } else if (pending_.size() > 16) {
        pending_.clear();  // not a sequence this decoder knows
      }
      return;
    }
  }

  const bool wasCr = afterCr_;
  afterCr_ = false;
  if (!utf8_.empty() || (encoding_ == Encoding::Utf8 && c >= 0x80)) {
    if ((c & 0xC0) == 0x80 && !utf8_.empty()) {
      utf8_ += static_cast<char>(c);
    } else {
      utf8_.assign(1, static_cast<char>(c));
    }
    const unsigned char lead = static_cast<unsigned char>(utf8_[0]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need == 1) {
      utf8_.clear();  // a stray continuation byte
      return;
    }
    if (utf8_.size() < need) return;
    char32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < need; ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8_[i]) & 0x3F);
    utf8_.clear();
    character(cp, keys);
    return;
  }
  switch (c) {
    case Esc: pending_ = "\x1b"; return;
    case '\r': keys.push_back(Key::of(K::Enter)); afterCr_ = true; return;
    case '\n': case 0: if (!wasCr && c == '\n') keys.push_back(Key::of(K::Enter)); return;
    case '\t': keys.push_back(Key::of(K::Tab)); return;
    case 8: case 0x7F: keys.push_back(Key::of(K::Backspace)); return;
    case 12: keys.push_back(Key::of(K::Redraw)); return;
    default: break;
  }
  if (c < 0x20) return;
  if (c >= 0x80) {
    character(fromCp437(c), keys);
    return;
  }
  keys.push_back(Key::character(c));
}

}  // namespace terminal
