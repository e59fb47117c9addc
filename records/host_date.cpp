#include "records/host_date.h"

namespace quillora {

std::string FormatHostDate(std::int32_t, int) { return {}; }

}  // namespace quillora
