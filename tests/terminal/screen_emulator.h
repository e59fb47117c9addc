// A small terminal for the tests: it takes the bytes the host writes (the
// cursor moves, screen clearing and colours of ANSI terminals, characters
// in code page 437 or UTF-8) and keeps what the screen shows, so tests read
// the screen a caller would see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/code_pages.h"

namespace terminal_testing {

class ScreenEmulator {
 public:
  ScreenEmulator(int width, int height, terminal::Encoding encoding)
      : width_(width), height_(height), encoding_(encoding),
        cells_(static_cast<std::size_t>(width * height), U' ') {}

  void feed(std::string_view bytes) {
    for (char ch : bytes) take(static_cast<unsigned char>(ch));
  }

  // Every row, trailing blanks removed, each ended by a line break (UTF-8).
  std::string text() const {
    std::string out;
    for (int y = 0; y < height_; ++y) {
      std::string row;
      int end = width_;
      while (end > 0 && cells_[static_cast<std::size_t>(y * width_ + end - 1)] == U' ') --end;
      for (int x = 0; x < end; ++x) terminal::appendUtf8(row, cells_[static_cast<std::size_t>(y * width_ + x)]);
      out += row + "\n";
    }
    return out;
  }
  int cursorX() const { return x_; }
  int cursorY() const { return y_; }

 private:
  void put(char32_t cp) {
    if (x_ >= width_) {
      x_ = 0;
      if (y_ < height_ - 1) ++y_;
    }
    cells_[static_cast<std::size_t>(y_ * width_ + x_)] = cp;
    ++x_;
  }
  void control(char final) {
    std::vector<int> n;
    std::string digits;
    for (char c : params_) {
      if (c == ';') {
        n.push_back(digits.empty() ? 0 : std::stoi(digits));
        digits.clear();
      } else if (c >= '0' && c <= '9') {
        digits += c;
      }
    }
    n.push_back(digits.empty() ? 0 : std::stoi(digits));
    if (final == 'H') {
      y_ = std::max(1, n[0]) - 1;
      x_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
    } else if (final == 'J' && n[0] == 2) {
      std::fill(cells_.begin(), cells_.end(), U' ');
    }
  }
  void take(unsigned char c) {
    if (state_ == 1) {
      state_ = c == '[' ? 2 : 0;
      params_.clear();
      return;
    }
    if (state_ == 2) {
      if (c >= 0x40 && c <= 0x7E) {
        control(static_cast<char>(c));
        state_ = 0;
      } else {
        params_ += static_cast<char>(c);
      }
      return;
    }
    if (c == 0x1B) {
      state_ = 1;
      return;
    }
    if (c == '\r') { x_ = 0; return; }
    if (c == '\n') { if (y_ < height_ - 1) ++y_; return; }
    if (c < 0x20) return;
    if (encoding_ == terminal::Encoding::Cp437) {
      put(c >= 0x80 ? terminal::fromCp437(c) : c);
      return;
    }
    if (c < 0x80) {
      put(c);
    } else if ((c & 0xC0) == 0x80 && need_ > 0) {
      cp_ = (cp_ << 6) | (c & 0x3F);
      if (--need_ == 0) put(cp_);
    } else {
      need_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      cp_ = c & (need_ == 1 ? 0x1F : need_ == 2 ? 0x0F : 0x07);
    }
  }

  int width_, height_;
  terminal::Encoding encoding_;
  std::vector<char32_t> cells_;
  int x_ = 0, y_ = 0;
  int state_ = 0;
  std::string params_;
  int need_ = 0;
  char32_t cp_ = 0;
};

}  // namespace terminal_testing
