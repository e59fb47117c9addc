// The built plug-in module, loaded once per test program, and a scope that
// points the platform at a test's own folder.
#pragma once

#include <string>

#include "host/runner/plugin_module.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// The module instance handle under which the tests load the module.
constexpr std::uint16_t TestModuleInstance = 42;

// The module built with the tests, loaded on first use and kept until the
// program ends.
host::PluginModule& quilloraModule();

// Loads a fixture module from the test binary folder ("libprobe_module.so").
std::string fixtureModulePath(const std::string& fileName);

// Maps drive c: and the Windows directory to `folder` for its lifetime, and
// resets the platform's configuration before and after.
class PlatformScope {
 public:
  explicit PlatformScope(const std::string& folder);
  ~PlatformScope();
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;
};

// A path in tests/data, among the real tables and modules that other
// programs wrote (tests/data/dbf, tests/data/pe).
std::string sharedDataPath(const std::string& relative);

}  // namespace testing_support
