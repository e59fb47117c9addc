#include "tests/support/quillora_module.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/platform_settings.h"

namespace testing_support {

host::PluginModule& quilloraModule() {
  static std::unique_ptr<host::PluginModule> module = [] {
    common::Status status;
    auto m = host::PluginModule::load(QUILLORA_MODULE_PATH, TestModuleInstance, status);
    if (!m) throw std::runtime_error(status.message());
    return m;
  }();
  return *module;
}

std::string fixtureModulePath(const std::string& fileName) { return std::string(QUILLORA_TEST_BIN_DIR) + "/" + fileName; }

PlatformScope::PlatformScope(const std::string& folder) {
  ::unsetenv("WINDIR");
  platform::resetConfiguration();
  platform::setWindowsDirectory(folder);
  platform::mapDrive('c', folder);
}

PlatformScope::~PlatformScope() {
  platform::resetConfiguration();
  platform::setDebugSink({});
}

std::string sharedDataPath(const std::string& relative) {
  return std::string(QUILLORA_TEST_DATA_DIR) + "/" + relative;
}

}  // namespace testing_support
