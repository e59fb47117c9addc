// Loading plug-in modules: every entry point is required, and the error
// names what is wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/runner/plugin_module.h"
#include "quillora/entry_points.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

using host::PluginModule;

TEST(PluginModule, LoadsAModuleWithEveryEntryPoint) {
  common::Status status;
  auto m = PluginModule::load(testing_support::fixtureModulePath("libprobe_module.so"), 3, status);
  ASSERT_NE(m, nullptr) << status.message();
  EXPECT_TRUE(status.isOk());
  EXPECT_EQ(m->moduleInstance(), 3);
  EXPECT_NE(m->entry().PLUGMOUSE, nullptr);
  // The probe module carries no resources: loading still works, and says so.
  EXPECT_NE(m->resourceProblem(), "");
}

// Records the entry-point calls it is told of.
class EntryObserver : public alchemw::HostApplication {
 public:
  alchemw::UserRecord user(std::uint32_t) override { return {}; }
  std::uint16_t nodeNumber(std::uint32_t) override { return 0; }
  std::string commandLine(std::uint32_t) override { return {}; }
  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen&) override { return std::nullopt; }
  void entryCalled(const alchemw::ServiceCall& c) override {
    std::string line = std::string(c.name) + "#" + std::to_string(c.number);
    for (const auto& [name, value] : c.arguments)
      line += std::string(" ") + name + "=" +
              (std::holds_alternative<std::int64_t>(value) ? std::to_string(std::get<std::int64_t>(value))
                                                            : "\"" + std::get<std::string>(value) + "\"");
    if (c.result) line += " -> " + std::to_string(std::get<std::int64_t>(*c.result));
    if (c.handle) line += " handle";
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

TEST(PluginModule, TellsItsObserverOfLibMainAndWep) {
  EntryObserver observer;
  common::Status status;
  auto m = PluginModule::load(testing_support::fixtureModulePath("libprobe_module.so"), 6, status, &observer);
  ASSERT_NE(m, nullptr) << status.message();
  EXPECT_EQ(observer.calls, std::vector<std::string>{
                                "LIBMAIN#2 module_instance=6 data_segment=0 heap_size=0 command_line=\"\" -> 1"});
  m.reset();
  ASSERT_EQ(observer.calls.size(), 2u);
  EXPECT_EQ(observer.calls[1], "WEP#1 exit_kind=0 -> 1");
}

TEST(PluginModule, RefusesAModuleThatLacksAnEntryPointAndNamesIt) {
  common::Status status;
  auto m = PluginModule::load(testing_support::fixtureModulePath("libpartial_module.so"), 4, status);
  const std::string error = status.message();
  EXPECT_EQ(status.kind(), common::Status::Kind::Unusable);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(error.find("PLUGMOUSE"), std::string::npos) << error;
  EXPECT_EQ(error.find("PLUGDATA"), std::string::npos) << error;
}

TEST(PluginModule, RefusesFilesThatAreNoPlugIns) {
  testing_support::TempDir dir;
  dir.write("garbage.so", "this is not a shared library");
  struct Case {
    std::string path;
    std::string mention;
  };
  for (const Case& c : {Case{dir.path("garbage.so"), "cannot load"}, Case{dir.path("missing.so"), "cannot load"},
                        Case{testing_support::fixtureModulePath("libplatform.so"), "PLUGTYPE"}}) {
    SCOPED_TRACE(c.path);
    common::Status status;
    EXPECT_EQ(PluginModule::load(c.path, 5, status), nullptr);
    const std::string error = status.message();
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

}  // namespace
