// Drives one plug-in instance as the host does: PLUGTYPE, then PLUGPROCESS
// while it answers 1; on 0 the dialog or box on screen is answered by the
// application and its answer goes to PLUGDIALOG; on 2 PLUGDESTROY. The
// driver knows nothing of any plug-in's dialogs.
//
// Results of PLUGPROCESS: 1 call again, 0 something is on screen, 2 the
// visit is over. Results of PLUGDIALOG: 1 call PLUGPROCESS next, 0 a new
// box is on screen, 3 the button had no meaning (the same screen is
// answered again). Any other result of PLUGPROCESS ends the visit with a
// problem; any other result of PLUGDIALOG is taken as 1.
#pragma once

#include <cstdint>
#include <string>

#include "host/runner/plugin_module.h"
#include "host/services/host_application.h"

namespace host {

struct VisitResult {
  enum class End {
    Finished,    // PLUGPROCESS answered 2
    CallerLeft,  // the application had no answer
    Problem,     // the plug-in misbehaved; see problem
  };
  End end = End::Problem;
  std::int16_t type = 0;     // PLUGTYPE's result
  std::string typeText;      // the text PLUGTYPE put in its buffer
  std::string problem;       // one line, for End::Problem
};

class InstanceDriver {
 public:
  // `maxSteps` bounds the calls in a row to PLUGPROCESS that answer 1 with
  // nothing shown, so that a plug-in stuck in a loop cannot hang the host.
  InstanceDriver(const PluginModule& module, std::uint32_t handle, alchemw::HostApplication& application,
                 int maxSteps = 100000);

  // Runs the whole instance, from PLUGTYPE to PLUGDESTROY. Every entry-point
  // call is reported to the application's entryCalled.
  VisitResult run();

 private:
  std::int16_t process();
  std::int16_t dialog(std::int16_t button);

  const PluginModule& module_;
  std::uint32_t handle_;
  alchemw::HostApplication& app_;
  int maxSteps_;
};

}  // namespace host
