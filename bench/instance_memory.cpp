// How much memory live plug-in instances take: starts N instances in one
// process, each driven to its first screen (the order form with the
// catalogue listed) and left there, as callers looking at the form, and
// reports the process's resident memory.
//
//   quillora_instance_memory --windows DIR --drive-c DIR --catalog NAME
//                            [--instances N] [--threads T] [--module PATH]
//
// Prints one line: instances=N listings=L rss_mb=R baseline_mb=B
// per_instance_kb=K shared_text_kb=S seconds=T.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/runner/plugin_module.h"
#include "host/runner/visit_driver.h"
#include "host/services/entry_list.h"
#include "host/services/host_application.h"
#include "platform/platform_settings.h"

namespace {

// A caller that never answers: every instance stays on its first screen.
class WaitingCallers : public alchemw::HostApplication {
 public:
  explicit WaitingCallers(std::string catalog) : catalog_(std::move(catalog)) {}
  alchemw::UserRecord user(std::uint32_t handle) override {
    alchemw::UserRecord u;
    u.number = handle;
    u.firstName = "Caller";
    u.lastName = std::to_string(handle);
    return u;
  }
  std::uint16_t nodeNumber(std::uint32_t handle) override { return static_cast<std::uint16_t>(handle); }
  std::string commandLine(std::uint32_t) override { return catalog_; }
  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen&) override { return std::nullopt; }
  bool observesServiceCalls() const override { return false; }

 private:
  std::string catalog_;
};

double residentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

std::string besideProgram(const char* name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

int usage() {
  std::fputs("usage: quillora_instance_memory --windows DIR --drive-c DIR --catalog NAME [--instances N] "
             "[--threads T] [--module PATH]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string windows, driveC, catalog, module = besideProgram("libquillora.so");
  int instances = 1000, threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--windows") windows = argv[i + 1];
    else if (a == "--drive-c") driveC = argv[i + 1];
    else if (a == "--catalog") catalog = argv[i + 1];
    else if (a == "--instances") instances = std::atoi(argv[i + 1]);
    else if (a == "--threads") threads = std::atoi(argv[i + 1]);
    else if (a == "--module") module = argv[i + 1];
    else return usage();
  }
  if (windows.empty() || driveC.empty() || catalog.empty() || instances < 1 || threads < 1) return usage();

  platform::resetConfiguration();
  platform::setWindowsDirectory(windows);
  platform::mapDrive('c', driveC);
  WaitingCallers callers(catalog);
  alchemw::HostApplicationScope installed(&callers);
  common::Status status;
  std::unique_ptr<host::PluginModule> plugin = host::PluginModule::load(module, 1, status, &callers);
  if (!plugin) {
    std::fprintf(stderr, "quillora_instance_memory: %s\n", status.message().c_str());
    return 1;
  }
  const double baseline = residentMb();
  const auto began = std::chrono::steady_clock::now();

  std::vector<std::unique_ptr<host::VisitDriver>> drivers(static_cast<std::size_t>(instances));
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = next++; i < instances; i = next++) {
        auto d = std::make_unique<host::VisitDriver>(*plugin, static_cast<std::uint32_t>(i + 1), callers);
        if (!d->start() || !d->waiting()) ++failed;
        drivers[static_cast<std::size_t>(i)] = std::move(d);
      }
    });
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double rss = residentMb();

  std::size_t listings = 0;
  alchemw::Screen screen = alchemw::currentScreen(1);
  if (screen.dialog != nullptr)
    if (const alchemw::DialogItem* list = screen.dialog->find(118)) listings = list->entryCount();
  std::printf("instances=%d listings=%zu rss_mb=%.1f baseline_mb=%.1f per_instance_kb=%.2f shared_text_kb=%.1f "
              "seconds=%.2f failed=%d\n",
              instances, listings, rss, baseline, (rss - baseline) * 1024.0 / instances,
              alchemw::EntryList::sharedBytes() / 1024.0, seconds, failed.load());
  for (auto& d : drivers) {
    if (d) {
      d->end();
      alchemw::forgetInstance(d->handle());
    }
  }
  drivers.clear();
  plugin.reset();
  return failed.load() == 0 ? 0 : 1;
}
