#include "host/runner/plugin_module.h"

#include <dlfcn.h>

#include "host/services/module_resources.h"

namespace host {

const char* const EntryPointNames[19] = {
    "WEP",         "LIBMAIN",       "PLUGTYPE",    "PLUGPROCESS",  "PLUGDESTROY",   "PLUGUNIQUE",   "PLUGDIALOG",
    "PLUGBUTTON",  "PLUGDATA",      "PLUGMOUSE",   "PLUGDLLSIZE",  "PLUGNEXTDLL",   "PLUGDLLVERIFY", "PLUGCOMMAND",
    "PLUGBROADCAST", "PLUGACTIVATE", "PLUGPAINT",  "PLUGRESIZE",   "PLUGRECEIVE"};

namespace {

template <typename F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::uint16_t moduleInstance,
                                                 std::string& error, alchemw::HostApplication* observer) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load plug-in module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  std::unique_ptr<PluginModule> m(new PluginModule());
  m->library_ = library;
  m->path_ = path;
  m->moduleInstance_ = moduleInstance;
  m->observer_ = observer;

  std::string missing;
  EntryPoints& e = m->entry_;
  resolve(library, "WEP", e.WEP, missing);
  resolve(library, "LIBMAIN", e.LIBMAIN, missing);
  resolve(library, "PLUGTYPE", e.PLUGTYPE, missing);
  resolve(library, "PLUGPROCESS", e.PLUGPROCESS, missing);
  resolve(library, "PLUGDESTROY", e.PLUGDESTROY, missing);
  resolve(library, "PLUGUNIQUE", e.PLUGUNIQUE, missing);
  resolve(library, "PLUGDIALOG", e.PLUGDIALOG, missing);
  resolve(library, "PLUGBUTTON", e.PLUGBUTTON, missing);
  resolve(library, "PLUGDATA", e.PLUGDATA, missing);
  resolve(library, "PLUGMOUSE", e.PLUGMOUSE, missing);
  resolve(library, "PLUGDLLSIZE", e.PLUGDLLSIZE, missing);
  resolve(library, "PLUGNEXTDLL", e.PLUGNEXTDLL, missing);
  resolve(library, "PLUGDLLVERIFY", e.PLUGDLLVERIFY, missing);
  resolve(library, "PLUGCOMMAND", e.PLUGCOMMAND, missing);
  resolve(library, "PLUGBROADCAST", e.PLUGBROADCAST, missing);
  resolve(library, "PLUGACTIVATE", e.PLUGACTIVATE, missing);
  resolve(library, "PLUGPAINT", e.PLUGPAINT, missing);
  resolve(library, "PLUGRESIZE", e.PLUGRESIZE, missing);
  resolve(library, "PLUGRECEIVE", e.PLUGRECEIVE, missing);
  if (!missing.empty()) {
    error = "refused plug-in module " + path + ": it lacks the entry point" +
            (missing.find(',') == std::string::npos ? " " : "s ") + missing;
    ::dlclose(library);
    m->library_ = nullptr;
    m.reset();
    return nullptr;
  }

  m->resourceProblem_ = alchemw::registerModule(moduleInstance, path);
  const std::int16_t started = e.LIBMAIN(moduleInstance, 0, 0, "");
  if (observer != nullptr) {
    alchemw::ServiceCall c;
    c.name = "LIBMAIN";
    c.number = 2;
    c.arguments = {{"module_instance", moduleInstance}, {"data_segment", 0}, {"heap_size", 0}, {"command_line", ""}};
    c.result = started;
    observer->entryCalled(c);
  }
  return m;
}

PluginModule::~PluginModule() {
  if (library_ == nullptr) return;
  const std::int16_t ended = entry_.WEP(0);
  if (observer_ != nullptr) {
    alchemw::ServiceCall c;
    c.name = "WEP";
    c.number = 1;
    c.arguments = {{"exit_kind", 0}};
    c.result = ended;
    observer_->entryCalled(c);
  }
  alchemw::unregisterModule(moduleInstance_);
  ::dlclose(library_);
}

}  // namespace host
