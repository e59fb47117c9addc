// printf-style formatting onto the end of a growing text, so that records
// and mail bodies are built whole and nothing is cut.
#pragma once

#include <string>

namespace quillora {

// Appends the formatted text to `out`. A format error appends nothing.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quillora
