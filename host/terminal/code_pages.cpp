/*
 * Converts single characters between Unicode code points and the byte sets of the plug-in and the
 * terminal. Text bytes enter through fromCp1252, and appendEncoded is the way out: it replaces
 * control characters, then writes UTF-8, or looks for a code page 437 byte with toCp437 and falls
 * back on nearestAscii. Both code page 437 directions rest on the one table Cp437High. A character
 * without a counterpart raises no error: it gives U+FFFD, an empty optional or '?', depending on
 * the function.
 */
#include "host/terminal/code_pages.h"

#include <array>
#include <unordered_map>

#include "common/code_page_1252.h"
#include "common/utf8.h"

namespace terminal {
namespace {

constexpr char32_t Undefined = 0xFFFD;

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> Cp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The nearest ASCII of the Latin-1 letters and signs from 0xA0 on.
constexpr const char* Latin1Ascii =
    " !cL$Y|S\"ca<--r-o+23'uP.,1o>????"  // A0..BF
    "AAAAAAACEEEEIIII"                   // C0..CF
    "DNOOOOOxOUUUUYTs"                   // D0..DF
    "aaaaaaaceeeeiiii"                   // E0..EF
    "dnooooo/ouuuuyty";                  // F0..FF

// The reverse of Cp437High, built on the first call and only read afterwards; the language runs
// that initialisation once even when several threads arrive together. The first entry, U+00C7,
// gets byte 0x80, the next 0x81, and so on.
const std::unordered_map<char32_t, unsigned char>& cp437Index() {
  static const std::unordered_map<char32_t, unsigned char> index = [] {
    std::unordered_map<char32_t, unsigned char> m;
    for (std::size_t i = 0; i < Cp437High.size(); ++i) m.emplace(Cp437High[i], static_cast<unsigned char>(0x80 + i));
    return m;
  }();
  return index;
}

}  // namespace

char32_t fromCp1252(unsigned char byte) {
  return common::cp1252Defines(byte) ? common::cp1252CodePoint(byte) : Undefined;
}

std::optional<unsigned char> toCp1252(char32_t cp) {
  const std::optional<unsigned char> byte = common::cp1252Byte(cp);
  // Rejects a byte that fromCp1252 would read as U+FFFD, so that the two directions agree.
  if (byte && !common::cp1252Defines(*byte)) return std::nullopt;
  return byte;
}

std::optional<unsigned char> toCp437(char32_t cp) {
  // Control codes and 0x7F miss this range and are not in the index either, so they give nothing.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
  const auto& index = cp437Index();
  const auto it = index.find(cp);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

char32_t fromCp437(unsigned char byte) {
  if (byte >= 0x80) return Cp437High[byte - 0x80];
  return byte;
}

char nearestAscii(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  // The string must keep 96 characters, one for each code point from U+00A0 to U+00FF. U+00E9 is
  // entry 73, an 'e'.
  if (cp >= 0xA0 && cp <= 0xFF) return Latin1Ascii[cp - 0xA0];
  // appendEncoded comes here only for what code page 437 lacks, such as U+2014. The box-drawing,
  // shade and block cases matter to direct callers, since that code page has those characters.
  switch (cp) {
    case 0x20AC: return 'E';
    case 0x201A: case 0x201E: return ',';
    case 0x0192: return 'f';
    case 0x2026: case 0x2022: case 0x2219: return '.';
    case 0x2020: case 0x2021: return '+';
    case 0x02C6: return '^';
    case 0x2030: return '%';
    case 0x0160: return 'S';
    case 0x0161: return 's';
    case 0x2039: return '<';
    case 0x203A: return '>';
    case 0x0152: return 'O';
    case 0x0153: return 'o';
    case 0x017D: return 'Z';
    case 0x017E: return 'z';
    case 0x0178: return 'Y';
    case 0x2018: case 0x2019: return '\'';
    case 0x201C: case 0x201D: return '"';
    case 0x2013: case 0x2014: return '-';
    case 0x02DC: return '~';
    case 0x2122: return 'T';
    case 0x221A: return 'v';
    case 0x25BC: return 'v';
    case 0x25B2: return '^';
    case 0x25BA: return '>';
    case 0x25C4: return '<';
    case 0x2500: case 0x2550: case 0x2580: case 0x2584: return '-';
    case 0x2502: case 0x2551: case 0x258C: case 0x2590: return '|';
    case 0x250C: case 0x2510: case 0x2514: case 0x2518: case 0x251C: case 0x2524: case 0x252C: case 0x2534:
    case 0x253C: case 0x2554: case 0x2557: case 0x255A: case 0x255D:
      return '+';
    case 0x2591: case 0x2592: case 0x2593: return ' ';
    case 0x2588: case 0x25A0: return '#';
    default: return '?';
  }
}

void appendUtf8(std::string& out, char32_t cp) { common::appendUtf8(out, cp); }

void appendEncoded(std::string& out, char32_t cp, Encoding encoding) {
  // This must come before the UTF-8 branch, which would otherwise pass controls through; on the
  // code page 437 path nearestAscii would give '?' for them anyway.
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) cp = '?';  // never a control byte
  if (encoding == Encoding::Utf8) {
    appendUtf8(out, cp);
    return;
  }
  if (const auto b = toCp437(cp)) {
    out += static_cast<char>(*b);
    return;
  }
  out += nearestAscii(cp);
}

}  // namespace terminal
