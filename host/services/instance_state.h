// Internal to libalchemw: what the services keep for each host instance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/services/host_application.h"
#include "quillora/host_services.h"

namespace alchemw {

struct InstanceState {
  void* object = nullptr;                 // bound by HostBindInstance
  std::optional<Dialog> dialog;           // opened by HostOpenDialog
  std::optional<MessageBox> box;          // put up by HostMessageBox
  Screen::Kind showing = Screen::Kind::Nothing;
  std::string messageArea;
  std::array<std::uint8_t, HostMessageRecordSize> record{};
  std::string title;
};

// The state of `handle`, created on first use. The pointer stays valid
// until forgetInstance(handle).
InstanceState& stateOf(std::uint32_t handle);
// The state of `handle` if it has one, else null.
InstanceState* existingState(std::uint32_t handle);

// Builds a ServiceCall and hands it to the application when it goes out of
// scope.
class Trace {
 public:
  Trace(const char* name, std::uint16_t number, std::optional<std::uint32_t> handle) {
    call_.name = name;
    call_.number = number;
    call_.handle = handle;
  }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  Trace& arg(const char* name, std::int64_t value) {
    call_.arguments.emplace_back(name, value);
    return *this;
  }
  Trace& text(const char* name, const char* value) {
    call_.arguments.emplace_back(name, std::string(value ? value : ""));
    return *this;
  }
  template <typename T>
  T result(T value) {
    call_.result = static_cast<std::int64_t>(value);
    return value;
  }
  void resultText(std::string value) { call_.result = std::move(value); }

 private:
  ServiceCall call_;
};

}  // namespace alchemw
