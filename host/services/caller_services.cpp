// Host services about the caller: the user record, node, command line,
// title, activity display, brochure, and the clock.
#include "common/fixed_text.h"
#include "host/services/guarded.h"
#include "host/services/instance_state.h"

using namespace alchemw;

namespace {

UserRecord userOf(std::uint32_t handle) {
  HostApplication* app = hostApplication();
  return app ? app->user(handle) : UserRecord{};
}

using Field = std::string UserRecord::*;

char* userText(Service service, std::uint32_t handle, Field field, char* buffer,
               std::uint16_t size) noexcept {
  return guarded(service, buffer, [&] {
    Trace t(service, handle);
    t.arg("size", size);
    common::copyBounded(buffer, size, userOf(handle).*field);
    t.text("text", size && buffer ? buffer : "");
    return buffer;
  });
}

}  // namespace

extern "C" {

int32_t HostGetDateTime(void) {
  return guarded(Service::HostGetDateTime, int32_t{0}, [&] {
    Trace t(Service::HostGetDateTime, std::nullopt);
    HostApplication* app = hostApplication();
    return t.result(app ? app->now() : realHostDateTime());
  });
}

uint32_t HostGetUserNumber(uint32_t handle) {
  return guarded(Service::HostGetUserNumber, uint32_t{0}, [&] {
    Trace t(Service::HostGetUserNumber, handle);
    return t.result(userOf(handle).number);
  });
}

char* HostGetUserFirstName(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserFirstName, h, &UserRecord::firstName, b, n);
}
char* HostGetUserMiddleName(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserMiddleName, h, &UserRecord::middleName, b, n);
}
char* HostGetUserLastName(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserLastName, h, &UserRecord::lastName, b, n);
}
char* HostGetUserAddress1(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserAddress1, h, &UserRecord::address1, b, n);
}
char* HostGetUserAddress2(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserAddress2, h, &UserRecord::address2, b, n);
}
char* HostGetUserCity(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserCity, h, &UserRecord::city, b, n);
}
char* HostGetUserState(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserState, h, &UserRecord::state, b, n);
}
char* HostGetUserCountry(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserCountry, h, &UserRecord::country, b, n);
}
char* HostGetUserPostalCode(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserPostalCode, h, &UserRecord::postalCode, b, n);
}
char* HostGetUserHomePhone(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserHomePhone, h, &UserRecord::homePhone, b, n);
}
char* HostGetUserWorkPhone(uint32_t h, char* b, uint16_t n) {
  return userText(Service::HostGetUserWorkPhone, h, &UserRecord::workPhone, b, n);
}

uint16_t HostGetNodeNumber(uint32_t handle) {
  return guarded(Service::HostGetNodeNumber, uint16_t{0}, [&] {
    Trace t(Service::HostGetNodeNumber, handle);
    HostApplication* app = hostApplication();
    return t.result(app ? app->nodeNumber(handle) : uint16_t{0});
  });
}

void HostGetCommandLine(uint32_t handle, char* buffer, uint16_t size) {
  guardedVoid(Service::HostGetCommandLine, [&] {
    Trace t(Service::HostGetCommandLine, handle);
    t.arg("size", size);
    HostApplication* app = hostApplication();
    common::copyBounded(buffer, size, app ? app->commandLine(handle) : std::string());
    t.text("text", size && buffer ? buffer : "");
  });
}

void HostSetTitle(uint32_t handle, const char* text) {
  guardedVoid(Service::HostSetTitle, [&] {
    Trace t(Service::HostSetTitle, handle);
    t.text("text", text);
    stateOf(handle).title = text ? text : "";
    if (HostApplication* app = hostApplication()) app->titleSet(handle, text ? text : "");
  });
}

void HostAddActivityLine(uint32_t handle, const char* text) {
  guardedVoid(Service::HostAddActivityLine, [&] {
    Trace t(Service::HostAddActivityLine, handle);
    t.text("text", text);
    if (HostApplication* app = hostApplication()) app->activityLine(handle, text ? text : "");
  });
}

void HostShowBrochure(uint32_t handle, int32_t number) {
  guardedVoid(Service::HostShowBrochure, [&] {
    Trace t(Service::HostShowBrochure, handle);
    t.arg("number", number);
    if (HostApplication* app = hostApplication()) app->brochureRequested(handle, number);
  });
}

}  // extern "C"
