// Process-wide configuration of the platform stand-ins.
//
// The host application sets these once at start-up (or a test sets them
// for itself); the plug-in only reads them through the stand-ins. All
// functions are thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The folder that stands in for the Windows directory: where a profile file
// named without a directory ("QUILLORA.INI") is looked for. The environment
// variable WINDIR, when set and not empty, overrides it.
// Default: the current working directory.
void setWindowsDirectory(std::string folder);
std::string windowsDirectory();

// Maps drive letter `letter` (either case) to a Linux folder. An empty
// folder removes the mapping. Drive c: falls back to the current working
// directory when it has no mapping; other unmapped drives do not exist.
void mapDrive(char letter, std::string folder);
// The folder of drive `letter`, or the empty text when it has none.
std::string driveFolder(char letter);
// Removes every drive mapping and the Windows directory setting.
void resetConfiguration();

// Where OutputDebugString's text goes. The default (an empty function)
// writes to standard error.
using DebugSink = std::function<void(std::string_view)>;
void setDebugSink(DebugSink sink);

}  // namespace platform
