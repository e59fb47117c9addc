// Loading a plug-in module: dlopen, the nineteen entry points by name,
// LIBMAIN with a module instance handle, and the module's resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/services/host_application.h"

namespace host {

// The entry points of a plug-in module, with the widths of the host's
// interface. Every one is required.
struct EntryPoints {
  std::int16_t (*WEP)(std::int16_t exitKind);
  std::int16_t (*LIBMAIN)(std::uint16_t moduleInstance, std::uint16_t dataSegment, std::uint16_t heapSize,
                          const char* commandLine);
  std::int16_t (*PLUGTYPE)(std::uint32_t handle, char* buffer);
  std::int16_t (*PLUGPROCESS)(std::uint32_t handle);
  void (*PLUGDESTROY)(std::uint32_t handle);
  std::int16_t (*PLUGUNIQUE)(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  std::int16_t (*PLUGDIALOG)(std::uint32_t handle, std::int16_t a);
  std::int16_t (*PLUGBUTTON)(std::uint32_t handle, std::int16_t a);
  std::int16_t (*PLUGDATA)(std::uint32_t handle, std::int16_t a, std::int32_t b);
  std::int16_t (*PLUGMOUSE)(std::uint32_t handle, std::int16_t a, std::int16_t b, std::int16_t c);
  std::uint32_t (*PLUGDLLSIZE)(std::uint32_t handle);
  std::int16_t (*PLUGNEXTDLL)(std::uint32_t handle, std::int32_t a, std::int16_t b, std::int32_t c, std::int16_t d);
  std::int16_t (*PLUGDLLVERIFY)(std::uint32_t handle, std::uint32_t selector, const void* clientVersion,
                                char* company, char* internalName, char* fileVersion, char* fileDescription);
  std::int16_t (*PLUGCOMMAND)(std::uint32_t handle, std::int32_t a, std::int16_t b);
  std::int16_t (*PLUGBROADCAST)(std::uint32_t handle, const void* message, std::int16_t b);
  std::int16_t (*PLUGACTIVATE)(std::uint32_t handle, std::int16_t a);
  std::int16_t (*PLUGPAINT)(std::uint32_t handle, std::int16_t a, std::int16_t b, std::int32_t c);
  std::int16_t (*PLUGRESIZE)(std::uint32_t handle, std::int16_t a, std::int16_t b);
  std::int16_t (*PLUGRECEIVE)(std::uint32_t handle, std::int32_t a, std::int16_t b, std::int32_t c);
};

// The names of the entry points, in the order of their export numbers
// (WEP is 1, PLUGRECEIVE 19).
extern const char* const EntryPointNames[19];

class PluginModule {
 public:
  // Loads the module at `path`, resolves every entry point, registers its
  // resources under `moduleInstance` and calls LIBMAIN. On failure returns
  // null and sets `error` to one line naming the module and the reason
  // (for a missing entry point: its name). `observer`, when not null, is
  // told of the LIBMAIN call and, at unloading, of the WEP call through its
  // entryCalled; it must outlive the module.
  static std::unique_ptr<PluginModule> load(const std::string& path, std::uint16_t moduleInstance,
                                            std::string& error, alchemw::HostApplication* observer = nullptr);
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
