// The driver: PLUGTYPE, then PLUGPROCESS while it answers 1, the screen
// answered into PLUGDIALOG on 0, PLUGDESTROY after 2.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <tuple>

#include "host/runner/instance_driver.h"
#include "host/runner/visit_driver.h"
#include "host/services/instance_state.h"
#include "platform/record_append.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"
#include "tests/support/recording_host.h"

namespace {

class InstanceDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::Status status;
    module = host::PluginModule::load(testing_support::fixtureModulePath("libprobe_module.so"), 9, status);
    ASSERT_NE(module, nullptr) << status.message();
    // The same library again: the probe's script and log functions.
    library = ::dlopen(module->path().c_str(), RTLD_NOW);
    setScript = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(library, "probe_setScript"));
    log = reinterpret_cast<const char* (*)()>(::dlsym(library, "probe_log"));
    ASSERT_NE(setScript, nullptr);
  }
  void TearDown() override {
    module.reset();
    if (library) ::dlclose(library);
  }

  host::VisitResult run(const char* process, const char* dialog) {
    setScript(process, dialog);
    return host::InstanceDriver(*module, 21, app, 50).run();
  }

  testing_support::RecordingHost app;
  std::unique_ptr<host::PluginModule> module;
  void* library = nullptr;
  void (*setScript)(const char*, const char*) = nullptr;
  const char* (*log)() = nullptr;
};

TEST_F(InstanceDriverTest, TheRegistryHoldsNothingOfTheInstanceAfterTheVisit) {
  // Bound as the plug-in's PLUGTYPE binds its object.
  int object = 0;
  HostBindInstance(21, &object);
  const host::VisitResult r = run("1 2", "");
  EXPECT_EQ(r.end, host::VisitResult::End::Finished);
  EXPECT_EQ(HostFindInstance(21), nullptr) << "a destroyed instance is still bound";
  EXPECT_EQ(alchemw::existingState(21), nullptr);
}

TEST_F(InstanceDriverTest, AlternatesProcessAndDialogUntilTheVisitIsOver) {
  struct Case {
    const char* process;
    const char* dialog;
    std::vector<std::int16_t> buttons;
    const char* expectedLog;
  };
  const std::vector<Case> cases = {
      {"2", "", {}, "TYPE(21) PROCESS DESTROY"},
      {"1 1 2", "", {}, "TYPE(21) PROCESS PROCESS PROCESS DESTROY"},
      {"0 2", "1", {7}, "TYPE(21) PROCESS DIALOG(7) PROCESS DESTROY"},
      // 0 from the dialog: another box to answer before Process.
      {"0 2", "0 1", {1, 2}, "TYPE(21) PROCESS DIALOG(1) DIALOG(2) PROCESS DESTROY"},
      // 3: the button meant nothing; the same screen is answered again.
      {"0 2", "3 1", {903, 1}, "TYPE(21) PROCESS DIALOG(903) DIALOG(1) PROCESS DESTROY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    app.clearRecords();
    for (std::int16_t b : c.buttons) app.press(b);
    const auto r = run(c.process, c.dialog);
    EXPECT_EQ(r.end, host::VisitResult::End::Finished) << r.problem;
    EXPECT_EQ(r.type, 7);
    EXPECT_EQ(r.typeText, "Probe");
    EXPECT_STREQ(log(), c.expectedLog);
    EXPECT_TRUE(app.answers.empty());
    ASSERT_FALSE(app.entries.empty());
    EXPECT_STREQ(app.entries.front().name, "PLUGTYPE");
    EXPECT_STREQ(app.entries.back().name, "PLUGDESTROY");
  }
}

TEST_F(InstanceDriverTest, EndsWhenTheCallerHasNoAnswer) {
  const auto r = run("0 2", "");
  EXPECT_EQ(r.end, host::VisitResult::End::CallerLeft);
  EXPECT_STREQ(log(), "TYPE(21) PROCESS DESTROY");
}

TEST_F(InstanceDriverTest, EndsWithAProblemWhenThePluginMisbehaves) {
  struct Case {
    const char* process;
    const char* mention;
  };
  for (const Case& c : {Case{"5", "answered 5"}, Case{"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "in a row"}}) {
    const auto r = run(c.process, "");
    EXPECT_EQ(r.end, host::VisitResult::End::Problem);
    EXPECT_NE(r.problem.find(c.mention), std::string::npos) << r.problem;
    const std::string l = log();
    EXPECT_EQ(l.substr(l.size() - 7), "DESTROY");
  }
}

// The resumable driver stops with the screen shown, holds nothing between
// steps, and a caller who leaves mid-visit ends the instance at once.
TEST_F(InstanceDriverTest, StepsOneScreenAtATimeAndEndsWhenTheCallerLeaves) {
  setScript("0 0 2", "1 1");
  {
    host::VisitDriver driver(*module, 22, app, 50);
    ASSERT_TRUE(driver.start());
    EXPECT_TRUE(driver.waiting());
    EXPECT_STREQ(log(), "TYPE(22) PROCESS");
    EXPECT_TRUE(driver.answer(4));
    EXPECT_STREQ(log(), "TYPE(22) PROCESS DIALOG(4) PROCESS");
    driver.end();
    EXPECT_FALSE(driver.live());
    EXPECT_EQ(driver.result().end, host::VisitResult::End::CallerLeft);
    EXPECT_STREQ(log(), "TYPE(22) PROCESS DIALOG(4) PROCESS DESTROY");
  }
  // The destructor does not destroy the instance a second time.
  EXPECT_STREQ(log(), "TYPE(22) PROCESS DIALOG(4) PROCESS DESTROY");

  setScript("0 2", "");
  {
    host::VisitDriver driver(*module, 23, app, 50);
    ASSERT_TRUE(driver.start());
  }
  EXPECT_STREQ(log(), "TYPE(23) PROCESS DESTROY");
}

// The driver tells the application of the appends its instance made, with
// the instance's handle and the exact bytes; an append of anyone else on
// the same thread, outside the instance's calls, is not told.
TEST_F(InstanceDriverTest, TellsTheApplicationOfItsInstancesOwnAppends) {
  struct Appends : testing_support::RecordingHost {
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> told;
    void fileAppended(std::uint32_t handle, std::string_view path, std::string_view bytes) override {
      told.emplace_back(handle, std::string(path), std::string(bytes));
    }
  } appends;
  testing_support::TempDir dir;
  const std::string path = dir.path("ORDERS.CSV");
  auto setAppend = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(library, "probe_setAppend"));
  ASSERT_NE(setAppend, nullptr);
  setAppend(path.c_str(), "one record\r\n");
  setScript("1 2", "");
  host::InstanceDriver(*module, 21, appends, 50).run();
  setAppend("", "");
  ASSERT_TRUE(platform::appendRecord(path.c_str(), "another visit's record\r\n").ok());

  using Told = std::tuple<std::uint32_t, std::string, std::string>;
  EXPECT_EQ(appends.told, (std::vector<Told>{{21, path, "one record\r\n"}, {21, path, "one record\r\n"}}));
  EXPECT_EQ(testing_support::readFile(path), "one record\r\none record\r\nanother visit's record\r\n");
}

}  // namespace
