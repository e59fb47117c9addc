/*
 * Steps one plug-in instance through its visit and turns the plug-in's return codes into a result.
 * start calls PLUGTYPE and then PLUGPROCESS until a screen is shown or the visit ends; each answer
 * passes a button to PLUGDIALOG and goes on from there. Every ending goes through finish, which
 * destroys the instance once.
 */
#include "host/runner/visit_driver.h"

#include <cstring>

namespace host {
VisitDriver::VisitDriver(const PluginModule& module, std::uint32_t handle, alchemw::HostApplication& observer,
                         int maxSteps)
    : module_(module), handle_(handle), observer_(observer), maxSteps_(maxSteps) {}

// A driver dropped in mid-visit still destroys its instance, so the module must still be loaded at
// this point.
VisitDriver::~VisitDriver() { end(); }

std::int16_t VisitDriver::process() {
  // The lambda limits Watching to the plug-in call itself; it has ended before the call is
  // reported to the observer.
  const std::int16_t r = [&] {
    Watching watching(forwarder_);
    return module_.entry().PLUGPROCESS(handle_);
  }();
  alchemw::ServiceCall c = entryCallRecord(EntryPoint::PLUGPROCESS, handle_);
  c.result = r;
  observer_.entryCalled(c);
  return r;
}

std::int16_t VisitDriver::dialog(std::int16_t button) {
  const std::int16_t r = [&] {
    Watching watching(forwarder_);
    return module_.entry().PLUGDIALOG(handle_, button);
  }();
  alchemw::ServiceCall c = entryCallRecord(EntryPoint::PLUGDIALOG, handle_);
  c.arguments.emplace_back("button", button);
  c.result = r;
  observer_.entryCalled(c);
  return r;
}

bool VisitDriver::start() {
  // A repeated start must not call PLUGTYPE again; it only tells how things stand.
  if (started_) return live();
  started_ = true;
  // The host's text buffer: 256 bytes, of which the plug-in fills at most
  // 255 characters and a terminator.
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  {
    Watching watching(forwarder_);
    result_.type = module_.entry().PLUGTYPE(handle_, buffer);
  }
  result_.typeText.assign(buffer, strnlen(buffer, sizeof buffer));
  alchemw::ServiceCall c = entryCallRecord(EntryPoint::PLUGTYPE, handle_);
  c.arguments.emplace_back("text", result_.typeText);
  c.result = result_.type;
  observer_.entryCalled(c);
  runUntilShown();
  return live();
}

void VisitDriver::runUntilShown() {
  // Counts afresh on each call, so the limit applies to one stretch without a screen, not to the
  // whole visit.
  int steps = 0;
  while (live()) {
    const std::int16_t r = process();
    if (r == 1) {
      if (++steps > maxSteps_) {
        finish(VisitResult::End::Problem,
               "PLUGPROCESS answered 1 " + std::to_string(maxSteps_) + " times in a row");
      }
      continue;
    }
    if (r == 2) {
      finish(VisitResult::End::Finished);
    } else if (r != 0) {
      // The codes here are 0 for waiting, 1 for call again and 2 for finished; 0 is accepted only
      // if there is a screen to answer.
      finish(VisitResult::End::Problem, "PLUGPROCESS answered " + std::to_string(r) + ", which means nothing to the host");
    } else if (!waiting()) {
      finish(VisitResult::End::Problem, "the plug-in waits for an answer, but shows nothing");
    }
    return;
  }
}

bool VisitDriver::waiting() const {
  return live() && alchemw::currentScreen(handle_).kind != alchemw::Screen::Kind::Nothing;
}

bool VisitDriver::answer(std::int16_t button) {
  // An answer with no screen waiting is ignored and never reaches the plug-in.
  if (!waiting()) return live();
  // Remembered before the screen is marked as answered, because the answer 3 asks for this same
  // kind of screen to be shown again.
  const alchemw::Screen::Kind was = alchemw::currentScreen(handle_).kind;
  alchemw::screenAnswered(handle_);
  const std::int16_t d = dialog(button);
  if (d == 0) {
    // A new box is on screen.
    if (!waiting()) finish(VisitResult::End::Problem, "the plug-in waits for an answer, but shows nothing");
    return live();
  }
  if (d == 3) {
    alchemw::showAgain(handle_, was);
    return live();
  }
  // Any other result of PLUGDIALOG hands control back to PLUGPROCESS.
  runUntilShown();
  return live();
}

std::int16_t VisitDriver::broadcast(const void* message, std::int16_t kind) {
  const std::int16_t r = [&] {
    Watching watching(forwarder_);
    return module_.entry().PLUGBROADCAST(handle_, message, kind);
  }();
  alchemw::ServiceCall c = entryCallRecord(EntryPoint::PLUGBROADCAST, handle_);
  c.arguments.emplace_back("kind", kind);
  c.result = r;
  observer_.entryCalled(c);
  return r;
}

void VisitDriver::finish(VisitResult::End end, std::string problem) {
  result_.end = end;
  result_.problem = std::move(problem);
  over_ = true;
  if (!destroyed_) {
    // Set before the call, so PLUGDESTROY cannot be called twice for the instance.
    destroyed_ = true;
    {
      Watching watching(forwarder_);
      module_.entry().PLUGDESTROY(handle_);
    }
    observer_.entryCalled(entryCallRecord(EntryPoint::PLUGDESTROY, handle_));
    // Comes last, since PLUGDESTROY may still use the instance's state in the host.
    alchemw::forgetInstance(handle_);
  }
}

void VisitDriver::end() {
  // Does nothing before start or after the instance was destroyed, so calling end and then running
  // the destructor keeps the first result.
  if (!started_ || destroyed_) return;
  if (!over_) finish(VisitResult::End::CallerLeft);
}

}  // namespace host
