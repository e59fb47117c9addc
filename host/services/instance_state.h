// Internal to libalchemw: what the services keep for each host instance.
#pragma once

#include <array>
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

// Builds a ServiceCall and hands it to the application when it goes out of
// scope, but only when the application observes service calls: otherwise
// nothing is built (a listing of 32,767 entries makes as many calls).
class Trace {
 public:
  Trace(Service service, std::optional<std::uint32_t> handle) : observer_(serviceObserver()) {
    if (observer_ == nullptr) return;
    call_.name = nameOf(service);
    call_.number = numberOf(service);
    call_.handle = handle;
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
      call_.arguments.emplace_back(name, value);
    return *this;
  }
  Trace& text(const char* name, const char* value) {
    if (observer_) [[unlikely]]
      addText(name, value);
    return *this;
  }
  template <typename T>
  T result(T value) {
    if (observer_) call_.result = static_cast<std::int64_t>(value);
    return value;
  }
  void resultText(std::string value) {
    if (observer_) call_.result = std::move(value);
  }

 private:
  // The installed application if it observes service calls, else null.
  static HostApplication* serviceObserver();
  void addText(const char* name, const char* value);
  // Hands the record to the observer.
  void deliver() noexcept;

  HostApplication* observer_;
  ServiceCall call_;
};

}  // namespace alchemw
