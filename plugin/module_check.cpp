// Plugin::DllSize and Plugin::DllVerify: the companion-module queries.
#include "plugin/plugin.h"

namespace quillora {

std::uint32_t Plugin::DllSize() { return 0; }

std::int16_t Plugin::DllVerify(std::uint32_t selector, const void*, char*, char*, char*, char*) {
  return selector == 1 ? 1 : 5;
}

}  // namespace quillora
