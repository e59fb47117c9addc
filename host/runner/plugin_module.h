// Loading a plug-in module: dlopen, the nineteen entry points by name,
// LIBMAIN with a module instance handle, and the module's resources.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/status.h"
#include "host/services/host_application.h"
#include "quillora/entry_points.h"

namespace host {

// The entry points by number, from the one list in quillora/entry_points.h.
enum class EntryPoint : std::uint16_t {
#define QUILLORA_ENTRY_POINT_ID(number, name) name = number,
  QUILLORA_ENTRY_POINTS(QUILLORA_ENTRY_POINT_ID)
#undef QUILLORA_ENTRY_POINT_ID
};

constexpr std::uint16_t numberOf(EntryPoint e) { return static_cast<std::uint16_t>(e); }

constexpr const char* nameOf(EntryPoint e) {
  switch (e) {
#define QUILLORA_ENTRY_POINT_NAME(number, name) \
  case EntryPoint::name:                        \
    return #name;
    QUILLORA_ENTRY_POINTS(QUILLORA_ENTRY_POINT_NAME)
#undef QUILLORA_ENTRY_POINT_NAME
  }
  return "";
}

// The record of a call of entry point `e` for the observer, without its
// arguments and result.
alchemw::ServiceCall entryCallRecord(EntryPoint e, std::optional<std::uint32_t> handle);

// The entry points of a plug-in module, with the types the contract
// header gives them. Every one is required.
struct EntryPoints {
#define QUILLORA_ENTRY_POINT_SLOT(number, name) decltype(&::name) name = nullptr;
  QUILLORA_ENTRY_POINTS(QUILLORA_ENTRY_POINT_SLOT)
#undef QUILLORA_ENTRY_POINT_SLOT
};

class PluginModule {
 public:
  // Loads the module at `path`, resolves every entry point, registers its
  // resources under `moduleInstance` and calls LIBMAIN. On failure returns
  // null and sets `error` to one line naming the module and the reason
  // (for a missing entry point: its name). `observer`, when not null, is
  // told of the LIBMAIN call and, at unloading, of the WEP call through its
  // entryCalled; it must outlive the module.
  static std::unique_ptr<PluginModule> load(const std::string& path, std::uint16_t moduleInstance,
                                            common::Status& status, alchemw::HostApplication* observer = nullptr);
  // Calls WEP, forgets the module's resources and unloads it.
  ~PluginModule();

  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  const EntryPoints& entry() const { return entry_; }
  std::uint16_t moduleInstance() const { return moduleInstance_; }
  const std::string& path() const { return path_; }
  // Why the module's dialog templates could not be read; empty when fine.
  const std::string& resourceProblem() const { return resourceProblem_; }

 private:
  PluginModule() = default;
  void* library_ = nullptr;
  EntryPoints entry_{};
  std::uint16_t moduleInstance_ = 0;
  alchemw::HostApplication* observer_ = nullptr;
  std::string path_;
  std::string resourceProblem_;
};

}  // namespace host
