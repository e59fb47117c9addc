/*
 * Turns the text of a resource script into dialog templates in a single forward pass. Parser asks
 * Scanner for the token it expects next, and Scanner skips blanks and // comments before looking
 * for it. A token that is not there comes back as nothing or false, which makes Parser stop with
 * an error naming a line. There is no recovery: the first error ends the pass and drops the
 * dialogs already read.
 */
#include "host/services/resource_script.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace alchemw {
namespace {

// Holds only a view of the script, so the text must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  int line() const { return line_; }
  bool atEnd() {
    skipBlanks();
    return pos_ >= s_.size();
  }

  // The next bare word (ASCII letters, digits, underscore), upper-cased.
  // The letters are the C locale's, tested and raised here directly rather
  // than through a library call for each byte.
  std::optional<std::string> word() {
    skipBlanks();
    std::size_t start = pos_;
    while (pos_ < s_.size() && isWordChar(s_[pos_])) ++pos_;
    if (start == pos_) return std::nullopt;
    std::string w(s_.substr(start, pos_ - start));
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return w;
  }

  // Reads an optional sign, then decimal or 0x digits: "-0x10" gives -16, while "12a" gives 12 and
  // leaves the a for the next token.
  std::optional<long long> number() {
    skipBlanks();
    std::size_t start = pos_;
    bool negative = false;
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) negative = s_[pos_++] == '-';
    int base = 10;
    if (pos_ + 1 < s_.size() && s_[pos_] == '0' && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
      base = 16;
      pos_ += 2;
    }
    std::size_t digits = pos_;
    long long value = 0;
    while (pos_ < s_.size()) {
      int d = digitValue(s_[pos_]);
      if (d < 0 || d >= base) break;
      value = value * base + d;
      // Tested after each digit, so value cannot overflow long long. The largest magnitude
      // accepted is 0xFFFFFFFF, enough for any unsigned 32-bit value.
      if (value > 0xFFFFFFFFLL) return std::nullopt;
      ++pos_;
    }
    // A sign or 0x with no digit after it is given back, so only blanks have been consumed.
    if (pos_ == digits) {
      pos_ = start;
      return std::nullopt;
    }
    return negative ? -value : value;
  }

  std::optional<std::string> quoted() {
    skipBlanks();
    if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      // The plain characters up to the next quote, escape or line end in one
      // append, rather than one at a time.
      std::size_t runEnd = pos_;
      while (runEnd < s_.size() && s_[runEnd] != '"' && s_[runEnd] != '\\' && s_[runEnd] != '\n') ++runEnd;
      out.append(s_.data() + pos_, runEnd - pos_);
      pos_ = runEnd;
      if (pos_ >= s_.size()) break;
      char c = s_[pos_++];
      // A string must close on the line it opens on; a line break within the text is written as an
      // escape.
      if (c == '\n') return std::nullopt;
      if (c == '"') {
        // A doubled quote stands for one quote character, so "a""b" reads as a"b. A single one
        // ends the string.
        if (pos_ < s_.size() && s_[pos_] == '"') {
          out += '"';
          ++pos_;
          continue;
        }
        return out;
      }
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        switch (e) {
          case 'r': out += '\r'; break;
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          case 'x': {
            // Both hex digits are required: \x41 gives 4 * 16 + 1 = 65, the letter A.
            int hi = pos_ < s_.size() ? digitValue(s_[pos_]) : -1;
            int lo = pos_ + 1 < s_.size() ? digitValue(s_[pos_ + 1]) : -1;
            if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            pos_ += 2;
            break;
          }
          default: return std::nullopt;
        }
        continue;
      }
      // Reached only by a backslash that is the last character of the input; the loop then ends
      // and the string counts as unclosed.
      out += c;
    }
    return std::nullopt;
  }

  bool comma() {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
      return true;
    }
    return false;
  }

 private:
  static bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }

  static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The one place where lines are counted. A comment is skipped up to its line end but not over
  // it, so that the next turn of the loop counts that line.
  void skipBlanks() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  explicit Parser(std::string_view script) : in_(script) {}

  ResourceScriptResult run() {
    ResourceScriptResult result;
    while (!in_.atEnd()) {
      DialogTemplate dialog;
      if (!parseDialog(dialog)) {
        result.dialogs.clear();
        // The line is the one where the failing statement began, even when the bad token stands
        // further down.
        result.error = "line " + std::to_string(statementLine_) + ": " + error_;
        return result;
      }
      result.dialogs.push_back(std::move(dialog));
    }
    return result;
  }

 private:
  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // On failure out keeps its value. The cast keeps the low bits of the number: 65535 read into an
  // int16_t becomes -1.
  template <typename T>
  bool numberInto(T& out, const char* what) {
    auto n = in_.number();
    if (!n) return fail(std::string("expected a number for ") + what);
    out = static_cast<T>(*n);
    return true;
  }

  // Stops at the first part that fails. A missing comma sets no error text, so the callers put
  // their own message in error_.
  bool rect(std::int16_t& x, std::int16_t& y, std::int16_t& w, std::int16_t& h) {
    return numberInto(x, "x") && in_.comma() && numberInto(y, "y") && in_.comma() &&
           numberInto(w, "width") && in_.comma() && numberInto(h, "height");
  }

  bool parseDialog(DialogTemplate& d) {
    in_.atEnd();  // skips to the dialog's first line
    statementLine_ = in_.line();
    if (!numberInto(d.id, "the dialog's resource number")) return false;
    auto kw = in_.word();
    if (!kw || (*kw != "DIALOG" && *kw != "DIALOGEX")) return fail("expected DIALOG");
    if (!rect(d.x, d.y, d.width, d.height)) return fail("expected x, y, width, height after DIALOG");
    // These statements may come in any order or be left out, and a repeated one replaces the
    // earlier value. Only BEGIN leads on to the controls.
    for (;;) {
      auto w = statement();
      if (!w) return fail("expected STYLE, CLASS, CAPTION, FONT or BEGIN");
      if (*w == "STYLE") {
        if (!numberInto(d.style, "STYLE")) return false;
      } else if (*w == "CLASS") {
        auto t = in_.quoted();
        if (!t) return fail("expected a quoted class name");
        d.className = std::move(*t);
      } else if (*w == "CAPTION") {
        auto t = in_.quoted();
        if (!t) return fail("expected a quoted caption");
        d.caption = std::move(*t);
      } else if (*w == "FONT") {
        if (!numberInto(d.pointSize, "FONT") || !in_.comma()) return fail("expected FONT size, \"name\"");
        auto t = in_.quoted();
        if (!t) return fail("expected a quoted font name");
        d.fontName = std::move(*t);
      } else if (*w == "BEGIN") {
        break;
      } else {
        return fail("unknown statement " + *w);
      }
    }
    // Controls are kept in script order, and a dialog without controls is accepted.
    for (;;) {
      auto w = statement();
      if (!w) return fail("expected CONTROL or END");
      if (*w == "END") return true;
      if (*w != "CONTROL") return fail("expected CONTROL or END, found " + *w);
      ControlTemplate c;
      auto text = in_.quoted();
      if (!text || !in_.comma()) return fail("expected CONTROL \"text\",");
      c.text = std::move(*text);
      if (!numberInto(c.id, "the control's identifier") || !in_.comma()) return false;
      auto cls = in_.quoted();
      if (!cls) return fail("expected a quoted class name");
      if (!in_.comma()) return fail("expected a comma and the style after the class name");
      c.className = std::move(*cls);
      if (!numberInto(c.style, "the control's style") || !in_.comma()) return false;
      if (!rect(c.x, c.y, c.width, c.height)) return fail("expected x, y, width, height of the control");
      d.controls.push_back(std::move(c));
    }
  }

  // Reads the next bare word and notes the line of the statement it begins.
  std::optional<std::string> statement() {
    auto w = in_.word();
    // A word cannot span lines, so the scanner is still on the line where the word stands.
    statementLine_ = in_.line();
    return w;
  }

  Scanner in_;
  std::string error_;
  int statementLine_ = 1;
};

}  // namespace

// An empty script, or one of blanks and comments only, gives no dialogs and no error.
ResourceScriptResult parseResourceScript(std::string_view script) {
  return Parser(script).run();
}

}  // namespace alchemw
