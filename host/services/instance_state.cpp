#include "host/services/instance_state.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace alchemw {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::uint32_t, std::unique_ptr<InstanceState>> states;
  std::atomic<HostApplication*> application{nullptr};  // read on every service call, without the lock
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

HostApplication* setHostApplication(HostApplication* application) {
  return registry().application.exchange(application, std::memory_order_acq_rel);
}

HostApplication* hostApplication() { return registry().application.load(std::memory_order_acquire); }

std::int32_t HostApplication::now() { return realHostDateTime(); }

std::int32_t realHostDateTime() {
  using namespace std::chrono;
  const std::int64_t minutes = duration_cast<std::chrono::minutes>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(minutes + HostEpochMinutes));
}

InstanceState& stateOf(std::uint32_t handle) {
  std::lock_guard lock(registry().mutex);
  auto& slot = registry().states[handle];
  if (!slot) slot = std::make_unique<InstanceState>();
  return *slot;
}

InstanceState* existingState(std::uint32_t handle) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().states.find(handle);
  return it == registry().states.end() ? nullptr : it->second.get();
}

Screen currentScreen(std::uint32_t handle) {
  Screen screen;
  InstanceState* s = existingState(handle);
  if (s == nullptr) return screen;
  if (s->showing == Screen::Kind::Dialog && s->dialog) {
    screen.kind = Screen::Kind::Dialog;
    screen.dialog = &*s->dialog;
  } else if (s->showing == Screen::Kind::MessageBox && s->box) {
    screen.kind = Screen::Kind::MessageBox;
    screen.box = &*s->box;
  }
  return screen;
}

void screenAnswered(std::uint32_t handle) {
  if (InstanceState* s = existingState(handle)) {
    s->showing = Screen::Kind::Nothing;
  }
}

void showAgain(std::uint32_t handle, Screen::Kind kind) {
  if (InstanceState* s = existingState(handle)) {
    if ((kind == Screen::Kind::Dialog && s->dialog) || (kind == Screen::Kind::MessageBox && s->box))
      s->showing = kind;
  }
}

void forgetInstance(std::uint32_t handle) {
  std::lock_guard lock(registry().mutex);
  registry().states.erase(handle);
}

HostApplication* Trace::serviceObserver() {
  HostApplication* app = hostApplication();
  return app != nullptr && app->observesServiceCalls() ? app : nullptr;
}

Trace::~Trace() {
  if (observer_ == nullptr) return;
  try {
    observer_->serviceCalled(call_);
  } catch (...) {
    // A transcript that cannot be written must not take the service down.
  }
}

}  // namespace alchemw
