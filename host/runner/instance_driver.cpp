/*
 * Runs a whole visit in one blocking loop: VisitDriver moves the plug-in to its next screen, the
 * application supplies the button, and this repeats until the visit is no longer live.
 */
#include "host/runner/instance_driver.h"

namespace host {

InstanceDriver::InstanceDriver(const PluginModule& module, std::uint32_t handle,
                               alchemw::HostApplication& application, int maxSteps)
    : module_(module), handle_(handle), app_(application), maxSteps_(maxSteps) {}

VisitResult InstanceDriver::run() {
  VisitDriver driver(module_, handle_, app_, maxSteps_);
  bool live = driver.start();
  while (live) {
    alchemw::Screen screen = alchemw::currentScreen(handle_);
    const std::optional<std::int16_t> button = app_.answer(handle_, screen);
    if (!button) {
      // No button means the caller is gone; ending here settles the result before it is read
      // below.
      driver.end();
      break;
    }
    live = driver.answer(*button);
  }
  return driver.result();
}

}  // namespace host
