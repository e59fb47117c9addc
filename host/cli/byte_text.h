// Texts at the plug-in boundary are bytes (code page 1252). These helpers
// carry them into JSON and onto a terminal without losing a byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// Each byte becomes the code point of the same value, written as UTF-8:
// the form in which transcripts hold texts (JSON strings must be UTF-8).
std::string bytesToCodePoints(std::string_view bytes);

// The inverse: a UTF-8 text whose code points are all below 256 becomes
// those bytes. Nothing when the text is not UTF-8 or holds a code point
// of 256 or more.
std::optional<std::string> codePointsToBytes(std::string_view utf8);

// A text for a terminal: printable bytes stay (bytes from 0xA0 on as their
// ISO-8859-1 characters in UTF-8); every other control byte, DEL and 0x80
// to 0x9F are shown as \xHH. Tabs are expanded to `tabStop`-column stops
// (0 keeps them as \x09); CR LF and a lone CR or LF end a line and become
// "\n".
std::string readableText(std::string_view bytes, int tabStop = 8);

// One line for an error message: like readableText, but line breaks become
// " / " and the result is cut to about `limit` characters.
std::string oneLine(std::string_view bytes, std::size_t limit = 120);

}  // namespace host
