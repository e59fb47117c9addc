// Internal to libalchemw: what the services keep for each host instance.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/services/host_application.h"
#include "host/services/service_table.h"
#include "quillora/host_services.h"

namespace alchemw {

struct InstanceState {
  void* object = nullptr;                 // bound by HostBindInstance
  std::optional<Dialog> dialog;           // opened by HostOpenDialog
  std::optional<MessageBox> box;          // put up by HostMessageBox
  Screen::Kind showing = Screen::Kind::Nothing;
  std::string messageArea;
  // The message record, made (cleared) when the plug-in asks for it and
  // freed when the message is posted or a new one begun: most instances
  // never write mail, and the rest only for a moment. A posted record is
  // kept as its bytes up to the last one that is not zero, so that asking
  // for the record again still shows the posted message.
  std::unique_ptr<std::array<std::uint8_t, HostMessageRecordSize>> record;
  std::string postedRecord;
  std::string title;
};

// The state of `handle`, created on first use. The pointer stays valid
// until forgetInstance(handle).
InstanceState& stateOf(std::uint32_t handle);
// The state of `handle` if it has one, else null.
InstanceState* existingState(std::uint32_t handle);

namespace detail {

// The state this thread looked up last. An instance makes its service
// calls on one thread at a time, many in a row (one per list entry), so
// the next call mostly asks for the same handle and needs neither the
// registry's lock nor its map. Each state lives until forgetInstance,
// which counts in forgottenStates and so makes every remembered look-up
// stale.
struct LastLookup {
  std::uint32_t handle = 0;
  InstanceState* state = nullptr;
  std::uint64_t forgotten = 0;
};
// Initial-exec: the library is loaded with the program (the plug-in
// module that uses it comes later, but finds it loaded), so the slot is
// reached directly instead of through a call asking where it is.
[[gnu::visibility("hidden"), gnu::tls_model("initial-exec")]] extern constinit thread_local LastLookup lastLookup;
[[gnu::visibility("hidden")]] extern std::atomic<std::uint64_t> forgottenStates;
// The installed application if it observes service calls, else null.
[[gnu::visibility("hidden")]] extern std::atomic<HostApplication*> serviceObserver;

}  // namespace detail

// The state this thread looked up last, if it is `handle`'s; else null
// (then ask existingState).
inline InstanceState* rememberedState(std::uint32_t handle) {
  const detail::LastLookup& last = detail::lastLookup;
  if (last.state != nullptr && last.handle == handle &&
      last.forgotten == detail::forgottenStates.load(std::memory_order_acquire))
    return last.state;
  return nullptr;
}

// Builds a ServiceCall and hands it to the application when it goes out of
// scope, but only when the application observes service calls: otherwise
// nothing is built (a listing of 32,767 entries makes as many calls).
class Trace {
 public:
  Trace(Service service, std::optional<std::uint32_t> handle)
      : observer_(detail::serviceObserver.load(std::memory_order_acquire)) {
    if (observer_ == nullptr) [[likely]]
      return;
    call_.emplace();
    call_->name = nameOf(service);
    call_->number = numberOf(service);
    call_->handle = handle;
  }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace() {
    if (observer_ != nullptr) [[unlikely]]
      deliver();
  }

  // Whether the call is being recorded; work done only for the record
  // can be skipped when not.
  bool active() const { return observer_ != nullptr; }

  Trace& arg(const char* name, std::int64_t value) {
    if (observer_) [[unlikely]]
      call_->arguments.emplace_back(name, value);
    return *this;
  }
  Trace& text(const char* name, const char* value) {
    if (observer_) [[unlikely]]
      addText(name, value);
    return *this;
  }
  template <typename T>
  T result(T value) {
    if (observer_) call_->result = static_cast<std::int64_t>(value);
    return value;
  }
  void resultText(std::string value) {
    if (observer_) call_->result = std::move(value);
  }

 private:
  void addText(const char* name, const char* value);
  // Hands the record to the observer.
  void deliver() noexcept;

  HostApplication* observer_;
  std::optional<ServiceCall> call_;  // only while observed
};

}  // namespace alchemw
