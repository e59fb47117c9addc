// Drives one plug-in instance from start to end in one call, asking the
// application for each answer: the scripted host's way of running a visit.
// Built on VisitDriver, which says what the results of PLUGPROCESS and
// PLUGDIALOG mean.
#pragma once

#include <cstdint>

#include "host/runner/plugin_module.h"
#include "host/runner/visit_driver.h"
#include "host/services/host_application.h"

namespace host {

class InstanceDriver {
 public:
  // `maxSteps` bounds the calls in a row to PLUGPROCESS that answer 1 with
  // nothing shown, so that a plug-in stuck in a loop cannot hang the host.
  InstanceDriver(const PluginModule& module, std::uint32_t handle, alchemw::HostApplication& application,
                 int maxSteps = 100000);

  // Runs the whole instance, from PLUGTYPE to PLUGDESTROY, answering each
  // screen with the application's answer. Every entry-point call is
  // reported to the application's entryCalled.
  VisitResult run();

 private:
  const PluginModule& module_;
  std::uint32_t handle_;
  alchemw::HostApplication& app_;
  int maxSteps_;
};

}  // namespace host
