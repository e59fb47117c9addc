// The creating and destroying halves of the entry points, apart from the
// class they create, so that they can be exercised with any Plugin.
#pragma once

#include <cstdint>

#include "plugin/plugin.h"

namespace quillora {

// PLUGTYPE's steps 2 to 7 for an object already constructed for `handle`
// (null: the allocation failed; the buffer becomes the empty text and the
// result is 0). Writes the type text into `buffer` (256 bytes), calls
// Initialize, binds the object and returns the type.
std::int16_t typeAndBind(Plugin* object, std::uint32_t handle, char* buffer);

// PLUGDESTROY: destroys the object bound to `handle`, if any.
void destroyBound(std::uint32_t handle);

// The module instance handle that LIBMAIN was given.
std::uint16_t moduleInstance();
void setModuleInstance(std::uint16_t instance);

}  // namespace quillora
