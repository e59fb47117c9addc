#include "host/store/sqlite_library.h"

#include <dlfcn.h>

namespace host::sqlite {
namespace {

struct Loaded {
  Api api;
  const Api* usable = nullptr;
  std::string error;
};

const Loaded& loadedOnce() {
  // Thread-safe once: stores are opened from several threads of the web host.
  static const Loaded loaded = [] {
    Loaded l;
    l.usable = loadFrom(LibraryName, l.api, l.error);
    return l;
  }();
  return loaded;
}

}  // namespace

const Api* loadFrom(const char* file, Api& into, std::string& error) {
  // The library stays loaded for the life of the process (its connections
  // may outlive any one store), so the handle is never closed.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = std::string("cannot load SQLite: ") + (why ? why : file);
    return nullptr;
  }
  Api api;
#define QUILLORA_SQLITE_RESOLVE(name)                                                          \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(library, "sqlite3_" #name));       \
  if (api.name == nullptr) {                                                                   \
    error = std::string("cannot load SQLite: ") + file + " has no sqlite3_" #name;             \
    ::dlclose(library);                                                                        \
    return nullptr;                                                                            \
  }
  QUILLORA_SQLITE_FUNCTIONS(QUILLORA_SQLITE_RESOLVE)
#undef QUILLORA_SQLITE_RESOLVE
  into = api;
  return &into;
}

const Api* load(std::string& error) {
  const Loaded& loaded = loadedOnce();
  if (loaded.usable == nullptr) error = loaded.error;
  return loaded.usable;
}

const Api& api() { return loadedOnce().api; }

}  // namespace host::sqlite
