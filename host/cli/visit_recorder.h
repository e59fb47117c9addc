// What a visit reports as it runs: the transcript and the readable summary
// are two recorders of the same events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/services/host_application.h"

namespace host {

// The caller's answer to one screen, as the scenario gave it.
struct CallerAnswer {
  std::size_t number = 0;       // the answer's position, from 1
  std::string actions;          // readable: "sets 110 = \"42\"; presses 1 (OK)"
  std::int16_t button = 0;
};

class VisitRecorder {
 public:
  virtual ~VisitRecorder() = default;
  virtual void entryCalled(const alchemw::ServiceCall&) {}
  virtual void serviceCalled(const alchemw::ServiceCall&) {}
  // Whether serviceCalled does anything: without it the host services
  // build no call records.
  virtual bool wantsServiceCalls() const { return false; }
  virtual void titleSet(std::string_view) {}
  virtual void dialogShown(const alchemw::Dialog&) {}
  virtual void boxShown(const alchemw::MessageBox&) {}
  virtual void answered(const CallerAnswer&) {}
  virtual void activityLine(std::uint16_t /*node*/, std::string_view) {}
  virtual void messageSent(const alchemw::SentMessage&) {}
  virtual void brochureRequested(std::int32_t) {}
  virtual void hostProblem(std::string_view) {}
};

}  // namespace host
