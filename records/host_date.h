// Date texts from host date values.
#pragma once

#include <cstdint>
#include <string>

namespace quillora {

// The text of host date value `value` in layout `layout` (1 to 6; any other
// number gives the whole 25-character calendar text).
std::string FormatHostDate(std::int32_t value, int layout);

}  // namespace quillora
