/*
 * Loads a plug-in library, binds its entry points and brackets its life with LIBMAIN and WEP. A
 * module is handed out only when all entry points were found, so callers may call through entry()
 * without null checks. The destructor undoes the steps of load in reverse, and both report their
 * calls to the observer.
 */
#include "host/runner/plugin_module.h"

#include <dlfcn.h>

#include "host/services/module_resources.h"

namespace host {

alchemw::ServiceCall entryCallRecord(EntryPoint e, std::optional<std::uint32_t> handle) {
  alchemw::ServiceCall c;
  c.name = nameOf(e);
  c.number = numberOf(e);
  c.handle = handle;
  return c;
}

namespace {

template <typename F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    // Names are gathered rather than stopping at the first, so one message lists all that are
    // lacking.
    if (!missing.empty()) missing += ", ";
    missing += name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::uint16_t moduleInstance,
                                                 common::Status& status, alchemw::HostApplication* observer) {
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a visit.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    status = common::Status::unusable("cannot load plug-in module " + path + ": " + (why ? why : "unknown error"));
    return nullptr;
  }
  std::unique_ptr<PluginModule> m(new PluginModule());
  m->library_ = library;
  m->path_ = path;
  m->moduleInstance_ = moduleInstance;
  m->observer_ = observer;

  std::string missing;
  EntryPoints& e = m->entry_;
#define QUILLORA_RESOLVE_ENTRY_POINT(number, name) resolve(library, #name, e.name, missing);
  QUILLORA_ENTRY_POINTS(QUILLORA_RESOLVE_ENTRY_POINT)
#undef QUILLORA_RESOLVE_ENTRY_POINT
  if (!missing.empty()) {
    status = common::Status::unusable("refused plug-in module " + path + ": it lacks the entry point" +
                                      (missing.find(',') == std::string::npos ? " " : "s ") + missing);
    ::dlclose(library);
    // Tells the destructor there is nothing to undo: without this it would call WEP and close the
    // library a second time.
    m->library_ = nullptr;
    m.reset();
    return nullptr;
  }

  status = common::Status::ok();
  // Registered before LIBMAIN, so the plug-in's first code already runs with its resources known
  // to the host.
  m->resourceProblem_ = alchemw::registerModule(moduleInstance, path);
  const std::int16_t started = e.LIBMAIN(moduleInstance, 0, 0, "");
  if (observer != nullptr) {
    alchemw::ServiceCall c = entryCallRecord(EntryPoint::LIBMAIN, std::nullopt);
    c.arguments = {{"module_instance", moduleInstance}, {"data_segment", 0}, {"heap_size", 0}, {"command_line", ""}};
    c.result = started;
    observer->entryCalled(c);
  }
  return m;
}

// WEP is plug-in code, so it must run before the resources are forgotten and the library is
// closed.
PluginModule::~PluginModule() {
  if (library_ == nullptr) return;
  const std::int16_t ended = entry_.WEP(0);
  if (observer_ != nullptr) {
    alchemw::ServiceCall c = entryCallRecord(EntryPoint::WEP, std::nullopt);
    c.arguments = {{"exit_kind", 0}};
    c.result = ended;
    observer_->entryCalled(c);
  }
  alchemw::unregisterModule(moduleInstance_);
  ::dlclose(library_);
}

}  // namespace host
