// An activity line as a person reads it. The plug-in frames each line with
// control bytes: ">>", then 127 67 36 (information) or 127 67 33 (an error
// or a warning), the text, and 127 67 32 at the end.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "info: TEXT", "error: TEXT" or "warning: TEXT" (an error-marked line
// whose text says WARNING), the frame taken off and the text readable on
// a terminal (UTF-8, no control bytes). A line without the frame is shown
// readable as it stands.
std::string plainActivityLine(std::string_view line);

}  // namespace host
