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
};

// Read on every service call, without the lock (and, being constant-
// initialised, without asking whether they have been made yet).
constinit std::atomic<HostApplication*> installedApplication{nullptr};

Registry& registry() {
  static Registry r;
  return r;
}

// REQUIRES: the registry's lock held.
void remember(std::uint32_t handle, InstanceState* state) {
  detail::lastLookup = detail::LastLookup{handle, state, detail::forgottenStates.load(std::memory_order_relaxed)};
}

}  // namespace

namespace detail {
// Counts the states forgotten, changed under the registry's lock: a
// look-up remembered before the count last changed may name a freed state.
constinit std::atomic<std::uint64_t> forgottenStates{0};
constinit std::atomic<HostApplication*> serviceObserver{nullptr};
[[gnu::tls_model("initial-exec")]] constinit thread_local LastLookup lastLookup;
}  // namespace detail

HostApplication* setHostApplication(HostApplication* application) {
  // Whether it observes service calls is asked once, here, instead of on
  // every call.
  detail::serviceObserver.store(application != nullptr && application->observesServiceCalls() ? application : nullptr,
                                std::memory_order_release);
  return installedApplication.exchange(application, std::memory_order_acq_rel);
}

HostApplication* hostApplication() { return installedApplication.load(std::memory_order_acquire); }

std::int32_t HostApplication::now() { return realHostDateTime(); }

std::int32_t realHostDateTime() {
  using namespace std::chrono;
  const std::int64_t minutes = duration_cast<std::chrono::minutes>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(minutes + HostEpochMinutes));
}

InstanceState& stateOf(std::uint32_t handle) {
  if (InstanceState* s = rememberedState(handle)) return *s;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.states[handle];
  if (!slot) slot = std::make_unique<InstanceState>();
  remember(handle, slot.get());
  return *slot;
}

InstanceState* existingState(std::uint32_t handle) {
  if (InstanceState* s = rememberedState(handle)) return s;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.states.find(handle);
  if (it == r.states.end()) return nullptr;
  remember(handle, it->second.get());
  return it->second.get();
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
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  detail::forgottenStates.fetch_add(1, std::memory_order_release);
  r.states.erase(handle);
}

void Trace::addText(const char* name, const char* value) {
  call_->arguments.emplace_back(name, std::string(value ? value : ""));
}

void Trace::deliver() noexcept {
  try {
    observer_->serviceCalled(*call_);
  } catch (...) {
    // A transcript that cannot be written must not take the service down.
  }
}

}  // namespace alchemw
