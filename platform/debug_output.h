// OutputDebugString: the system's debugging output.
#pragma once

namespace platform {

// Hands `text` whole to the debug sink that the host chose
// (setDebugSink); without one it goes to standard error. A null text
// writes nothing.
void OutputDebugString(const char* text);

}  // namespace platform
