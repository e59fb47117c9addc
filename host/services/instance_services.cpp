// Host services of the instance registry, and the table of services by
// number.
#include "host/services/guarded.h"
#include "host/services/instance_state.h"

using namespace alchemw;

extern "C" {

void HostReleaseInstance(uint32_t handle) {
  guardedVoid("HostReleaseInstance", [&] {
    Trace t("HostReleaseInstance", 300, handle);
    if (HostApplication* app = hostApplication()) app->instanceReleased(handle);
  });
}

void* HostFindInstance(uint32_t handle) {
  return guarded("HostFindInstance", static_cast<void*>(nullptr), [&] {
    Trace t("HostFindInstance", 303, handle);
    InstanceState* s = existingState(handle);
    void* object = s ? s->object : nullptr;
    t.result(object != nullptr ? 1 : 0);
    return object;
  });
}

void HostBindInstance(uint32_t handle, void* object) {
  guardedVoid("HostBindInstance", [&] {
    Trace t("HostBindInstance", 304, handle);
    t.arg("object", object != nullptr ? 1 : 0);
    stateOf(handle).object = object;
  });
}

void* HostServiceByNumber(uint16_t number) {
  // The numbers of the host's interface; never renumber.
  switch (number) {
    case 2: return reinterpret_cast<void*>(&HostShowDialog);
    case 3: return reinterpret_cast<void*>(&HostOpenDialog);
    case 6: return reinterpret_cast<void*>(&HostSetItemText);
    case 7: return reinterpret_cast<void*>(&HostCheckButton);
    case 8: return reinterpret_cast<void*>(&HostAddListString);
    case 9: return reinterpret_cast<void*>(&HostAddComboString);
    case 22: return reinterpret_cast<void*>(&HostGetItemText);
    case 23: return reinterpret_cast<void*>(&HostGetItemTextLength);
    case 24: return reinterpret_cast<void*>(&HostIsButtonChecked);
    case 26: return reinterpret_cast<void*>(&HostGetListSelections);
    case 27: return reinterpret_cast<void*>(&HostGetListSelCount);
    case 31: return reinterpret_cast<void*>(&HostSetListSelection);
    case 34: return reinterpret_cast<void*>(&HostSetComboSelection);
    case 56: return reinterpret_cast<void*>(&HostGetDateTime);
    case 123: return reinterpret_cast<void*>(&HostGetUserNumber);
    case 154: return reinterpret_cast<void*>(&HostGetUserFirstName);
    case 155: return reinterpret_cast<void*>(&HostGetUserMiddleName);
    case 156: return reinterpret_cast<void*>(&HostGetUserLastName);
    case 162: return reinterpret_cast<void*>(&HostGetUserAddress1);
    case 163: return reinterpret_cast<void*>(&HostGetUserAddress2);
    case 164: return reinterpret_cast<void*>(&HostGetUserCity);
    case 165: return reinterpret_cast<void*>(&HostGetUserState);
    case 166: return reinterpret_cast<void*>(&HostGetUserCountry);
    case 167: return reinterpret_cast<void*>(&HostGetUserPostalCode);
    case 168: return reinterpret_cast<void*>(&HostGetUserHomePhone);
    case 169: return reinterpret_cast<void*>(&HostGetUserWorkPhone);
    case 233: return reinterpret_cast<void*>(&HostGetNodeNumber);
    case 234: return reinterpret_cast<void*>(&HostGetCommandLine);
    case 235: return reinterpret_cast<void*>(&HostSetTitle);
    case 236: return reinterpret_cast<void*>(&HostAddActivityLine);
    case 254: return reinterpret_cast<void*>(&HostMessageBox);
    case 257: return reinterpret_cast<void*>(&HostBeginMessage);
    case 259: return reinterpret_cast<void*>(&HostGetMessageRecord);
    case 260: return reinterpret_cast<void*>(&HostSendMessage);
    case 291: return reinterpret_cast<void*>(&HostShowBrochure);
    case 300: return reinterpret_cast<void*>(&HostReleaseInstance);
    case 303: return reinterpret_cast<void*>(&HostFindInstance);
    case 304: return reinterpret_cast<void*>(&HostBindInstance);
    default: return nullptr;
  }
}

}  // extern "C"
