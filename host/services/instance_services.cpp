// Host services of the instance registry, and the table of services by
// number.
#include "host/services/guarded.h"
#include "host/services/instance_state.h"

using namespace alchemw;

extern "C" {

// Tells the application, if one is installed, that the handle is released. The state kept for the
// handle is not erased here.
void HostReleaseInstance(uint32_t handle) {
  guardedVoid(Service::HostReleaseInstance, [&] {
    Trace t(Service::HostReleaseInstance, handle);
    if (HostApplication* app = hostApplication()) app->instanceReleased(handle);
  });
}

// Uses existingState, so asking about an unknown handle creates no state for it.
void* HostFindInstance(uint32_t handle) {
  return guarded(Service::HostFindInstance, static_cast<void*>(nullptr), [&] {
    Trace t(Service::HostFindInstance, handle);
    InstanceState* s = existingState(handle);
    void* object = s ? s->object : nullptr;
    t.result(object != nullptr ? 1 : 0);
    return object;
  });
}

void HostBindInstance(uint32_t handle, void* object) {
  guardedVoid(Service::HostBindInstance, [&] {
    Trace t(Service::HostBindInstance, handle);
    t.arg("object", object != nullptr ? 1 : 0);
    // stateOf makes the state on first use. A later bind replaces the pointer and does not free
    // the old object.
    stateOf(handle).object = object;
  });
}

void* HostServiceByNumber(uint16_t number) {
  switch (number) {
// One case per table entry, so two entries sharing a number would not compile.
#define QUILLORA_SERVICE_CASE(number, name) \
  case number:                              \
    return reinterpret_cast<void*>(&name);
    QUILLORA_HOST_SERVICES(QUILLORA_SERVICE_CASE)
#undef QUILLORA_SERVICE_CASE
    default:
      return nullptr;
  }
}

}  // extern "C"
