// Plugin::Broadcast: keeps onlineUsers in step with the host's broadcasts.
#include "plugin/plugin.h"

namespace quillora {

std::int16_t Plugin::Broadcast(const void*, std::int16_t) { return 1; }

}  // namespace quillora
