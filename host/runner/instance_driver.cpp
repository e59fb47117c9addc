#include "host/runner/instance_driver.h"

#include <cstring>

namespace host {

InstanceDriver::InstanceDriver(const PluginModule& module, std::uint32_t handle,
                               alchemw::HostApplication& application, int maxSteps)
    : module_(module), handle_(handle), app_(application), maxSteps_(maxSteps) {}

std::int16_t InstanceDriver::process() {
  const std::int16_t r = module_.entry().PLUGPROCESS(handle_);
  alchemw::ServiceCall c;
  c.name = "PLUGPROCESS";
  c.number = 4;
  c.handle = handle_;
  c.result = r;
  app_.entryCalled(c);
  return r;
}

std::int16_t InstanceDriver::dialog(std::int16_t button) {
  const std::int16_t r = module_.entry().PLUGDIALOG(handle_, button);
  alchemw::ServiceCall c;
  c.name = "PLUGDIALOG";
  c.number = 7;
  c.handle = handle_;
  c.arguments.emplace_back("button", button);
  c.result = r;
  app_.entryCalled(c);
  return r;
}

VisitResult InstanceDriver::run() {
  VisitResult result;
  // The host's text buffer: 256 bytes, of which the plug-in fills at most
  // 255 characters and a terminator.
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  result.type = module_.entry().PLUGTYPE(handle_, buffer);
  result.typeText.assign(buffer, strnlen(buffer, sizeof buffer));
  {
    alchemw::ServiceCall c;
    c.name = "PLUGTYPE";
    c.number = 3;
    c.handle = handle_;
    c.arguments.emplace_back("text", result.typeText);
    c.result = result.type;
    app_.entryCalled(c);
  }

  int steps = 0;
  bool over = false;
  while (!over) {
    const std::int16_t r = process();
    if (r == 1) {
      if (++steps > maxSteps_) {
        result.end = VisitResult::End::Problem;
        result.problem = "PLUGPROCESS answered 1 " + std::to_string(maxSteps_) + " times in a row";
        break;
      }
      continue;
    }
    steps = 0;
    if (r == 2) {
      result.end = VisitResult::End::Finished;
      break;
    }
    if (r != 0) {
      result.end = VisitResult::End::Problem;
      result.problem = "PLUGPROCESS answered " + std::to_string(r) + ", which means nothing to the host";
      break;
    }
    // Something is on screen: answer it until the plug-in asks for Process.
    for (;;) {
      alchemw::Screen screen = alchemw::currentScreen(handle_);
      if (screen.kind == alchemw::Screen::Kind::Nothing) {
        result.end = VisitResult::End::Problem;
        result.problem = "the plug-in waits for an answer, but shows nothing";
        over = true;
        break;
      }
      std::optional<std::int16_t> button = app_.answer(handle_, screen);
      if (!button) {
        result.end = VisitResult::End::CallerLeft;
        over = true;
        break;
      }
      const alchemw::Screen::Kind was = screen.kind;
      alchemw::screenAnswered(handle_);
      const std::int16_t d = dialog(*button);
      if (d == 0) continue;  // a new box is on screen
      if (d == 3) {
        alchemw::showAgain(handle_, was);
        continue;
      }
      break;
    }
  }

  module_.entry().PLUGDESTROY(handle_);
  {
    alchemw::ServiceCall c;
    c.name = "PLUGDESTROY";
    c.number = 5;
    c.handle = handle_;
    app_.entryCalled(c);
  }
  alchemw::forgetInstance(handle_);
  return result;
}

}  // namespace host
