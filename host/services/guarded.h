// Internal to libalchemw: runs a service body so that nothing throws out
// of the C boundary.
#pragma once

#include <cstdio>
#include <exception>

#include "host/services/service_table.h"

namespace alchemw {

template <typename R, typename F>
R guarded(Service service, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "alchemw: %s failed: %s\n", nameOf(service), e.what());
  } catch (...) {
    std::fprintf(stderr, "alchemw: %s failed\n", nameOf(service));
  }
  return fallback;
}

template <typename F>
void guardedVoid(Service service, F&& body) noexcept {
  guarded(service, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace alchemw
