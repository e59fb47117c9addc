/*
 * Turns one framed activity line into a labelled line for a terminal: the mark at its front picks
 * the label, and line breaks in the text become spaces.
 */
#include "host/cli/activity_text.h"

#include <algorithm>
#include <cctype>

#include "host/cli/byte_text.h"
#include "host/cli/terminal_text.h"

namespace host {

std::string plainActivityLine(std::string_view line) {
  // Each literal is split after \x7f because C is a hex digit and would be read as part of the
  // escape.
  constexpr std::string_view Info = ">>\x7f" "C$", Problem = ">>\x7f" "C!", End = "\x7f" "C ";
  const bool info = line.substr(0, Info.size()) == Info;
  const bool problem = line.substr(0, Problem.size()) == Problem;
  if (!info && !problem) return oneLine(line, 400);
  // Both opening marks are five bytes long, so Info's size serves for either.
  std::string_view text = line.substr(Info.size());
  if (text.size() >= End.size() && text.substr(text.size() - End.size()) == End)
    text.remove_suffix(End.size());
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const char* kind = info ? "info" : lower.find("warning") != std::string::npos ? "warning" : "error";
  std::string shown = terminalText(text);
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  return std::string(kind) + ": " + shown;
}

}  // namespace host
