// Mapping of Windows paths onto the Linux file system.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Turns a Windows path into a Linux path:
// - "x:rest" or "x:\rest": the folder mapped to drive x (platform_settings.h)
//   followed by rest; a drive without a folder gives the empty text.
// - "\rest": rest on drive c:.
// - "/rest": a Linux path, used as it stands but for backslashes, which
//   become slashes (the plug-in joins folders and names with them).
// - anything else: relative to the current working directory.
// Backslashes become slashes, and each component of rest that names an
// existing entry is matched without regard to letter case (an exact match
// is preferred; the first other match in directory order wins). Components
// past the first one that does not exist are kept as written.
std::string mapWindowsPath(std::string_view windowsPath);

// The name of the entry of `folder` that is `name` without regard to ASCII
// letter case: `name` itself when an entry has that exact name (or when
// none matches, or name is "." or ".."), else the first match in directory
// order. The one case-insensitive look-up of the platform.
std::string entryNameIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace platform
