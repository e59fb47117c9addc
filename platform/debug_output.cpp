/*
 * Calls a copy of the host's sink, or else writes the bytes to stderr with no newline added.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstring>

#include "platform/platform_state.h"

namespace platform {

void OutputDebugString(const char* text) {
  if (text == nullptr) return;
  if (auto sink = currentDebugSink()) {
    sink(text);
    return;
  }
  std::fwrite(text, 1, std::strlen(text), stderr);
}

}  // namespace platform
