// Internal to libalchemw: the host services by number, built from the one
// list in quillora/host_services.h. A service's call record and its
// failure messages take its name and number from here.
#pragma once

#include <cstdint>

#include "quillora/host_services.h"

namespace alchemw {

enum class Service : std::uint16_t {
#define QUILLORA_SERVICE_ID(number, name) name = number,
  QUILLORA_HOST_SERVICES(QUILLORA_SERVICE_ID)
#undef QUILLORA_SERVICE_ID
};

constexpr std::uint16_t numberOf(Service s) { return static_cast<std::uint16_t>(s); }

constexpr const char* nameOf(Service s) {
  switch (s) {
#define QUILLORA_SERVICE_NAME(number, name) \
  case Service::name:                       \
    return #name;
    QUILLORA_HOST_SERVICES(QUILLORA_SERVICE_NAME)
#undef QUILLORA_SERVICE_NAME
  }
  return "";
}

}  // namespace alchemw
