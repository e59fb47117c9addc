// What the host accepts as a plug-in's command line: the bare name of what
// it opens (a catalogue name), which the plug-in reads into a 20-byte
// buffer and puts after its program directory.
//
// A path separator or a drive letter would let the name reach outside the
// program directory, and a name longer than the plug-in reads would be cut
// and might pick another file, so each is refused before a visit starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The characters of a command line the plug-in reads.
constexpr std::size_t CommandLineLimit = 19;

// Why `commandLine` is refused, or the empty text when it is accepted.
inline std::string commandLineProblem(std::string_view commandLine) {
  if (commandLine.find_first_of("/\\") != std::string_view::npos) return "it holds a path separator";
  if (commandLine.find(':') != std::string_view::npos) return "it holds a drive letter";
  if (commandLine.size() > CommandLineLimit)
    return "it is " + std::to_string(commandLine.size()) + " characters long, and the plug-in reads only " +
           std::to_string(CommandLineLimit);
  return {};
}

}  // namespace host
