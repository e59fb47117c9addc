// Internal to libplatform: accessors that the stand-ins share.
#pragma once

#include "platform/platform_settings.h"

namespace platform {

DebugSink currentDebugSink();

}  // namespace platform
