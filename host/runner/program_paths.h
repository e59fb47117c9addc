// Where the host program lives, for finding files built beside it.
#pragma once

#include <string>

namespace host {

// `name` in the folder of the running program (from /proc/self/exe); `name`
// alone when that cannot be read.
std::string besideProgram(const std::string& name);

}  // namespace host
