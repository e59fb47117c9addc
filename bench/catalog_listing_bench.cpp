// What one display of the order form costs: the catalogue is read again
// and every listing laid out and measured each time the form is shown.
//
//   quillora_bench [--catalog DIR/NAME] [benchmark options]
//
// --catalog names a catalogue (NAME.dbf in DIR, e.g. one that
// bench/compare.py generated) for the whole-visit benchmark: an instance
// started, the form filled with every listing, Cancel, the instance ended.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/runner/visit_driver.h"
#include "host/services/entry_list.h"
#include "host/services/host_application.h"
#include "ordering/quillora.h"
#include "platform/platform_settings.h"
#include "platform/text_extent.h"
#include "quillora/host_services.h"
#include "common/fixed_text.h"
#include "records/host_date.h"
#include "tests/support/quillora_module.h"

namespace {

// A host that names the catalogue and keeps nothing of what it is told, so
// that only the plug-in's own work is measured.
class QuietHost : public alchemw::HostApplication {
 public:
  explicit QuietHost(std::string catalog) : catalog_(std::move(catalog)) {}
  alchemw::UserRecord user(std::uint32_t) override { return {}; }
  std::uint16_t nodeNumber(std::uint32_t) override { return 1; }
  std::string commandLine(std::uint32_t) override { return catalog_; }
  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen&) override { return std::nullopt; }
  bool observesServiceCalls() const override { return false; }

 private:
  std::string catalog_;
  alchemw::HostApplicationScope installed_{this};
};

// Lists a catalogue whose program directory is `folder` and whose base
// name is `name`, as the order form does on every display.
void listCatalog(benchmark::State& state, const std::string& folder, const char* name) {
  platform::mapDrive('c', folder);
  QuietHost host(name);
  quillora::Quillora q(1);
  common::copyText(q.progDir, "c:");
  if (!q.readCatalogHeader()) {
    state.SkipWithError("the catalogue cannot be read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(q.listCatalogForForm());
  state.counters["listings"] = static_cast<double>(q.recordCount - 1);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(q.recordCount - 1));
}

// A real product master of 6,802 records and 32 fields (2 MB).
void BM_ListProductMaster(benchmark::State& state) {
  listCatalog(state, testing_support::sharedDataPath("dbf"), "dbffile_WSPMST");
}
BENCHMARK(BM_ListProductMaster)->Unit(benchmark::kMillisecond);

void BM_MeasureListingText(benchmark::State& state) {
  const std::string text = "Assam Breakfast Tea, 250 g tin";
  for (auto _ : state) benchmark::DoNotOptimize(platform::GetTextExtent(text.c_str(), static_cast<int>(text.size())));
}
BENCHMARK(BM_MeasureListingText);

// Filling a list with 32,767 listing lines no other list holds, then
// letting them go: what the host's side of one listing costs.
void BM_FillAndClearEntryList(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 32767; ++i)
    lines.push_back("Deluxe fountain pen, A5 " + std::to_string(i) + "\t\t\t\tAC-" + std::to_string(i * 7919) +
                    "\t$ 401.27 ");
  for (auto _ : state) {
    alchemw::EntryList list;
    for (const std::string& line : lines) list.push_back(line);
    benchmark::DoNotOptimize(list.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
}
BENCHMARK(BM_FillAndClearEntryList)->Unit(benchmark::kMillisecond);

void BM_FormatHostDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quillora::FormatHostDate(HostEpochMinutes + 13'000'300, quillora::DateLayout::TimeWeekdayDate));
}
BENCHMARK(BM_FormatHostDate);

// The catalogue --catalog named, as its folder and base name.
std::string visitFolder, visitCatalog;

// One cancel visit from the first entry-point call to the instance's end,
// with nothing observing the service calls (as `quillora-host visit`
// without a transcript).
void BM_CancelVisit(benchmark::State& state) {
  if (visitCatalog.empty()) {
    state.SkipWithError("no catalogue: give --catalog DIR/NAME");
    return;
  }
  platform::resetConfiguration();
  platform::setWindowsDirectory(visitFolder);
  platform::mapDrive('c', visitFolder);
  QuietHost host(visitCatalog);
  host::PluginModule& module = testing_support::quilloraModule();
  std::size_t listings = 0;
  std::uint32_t handle = 1;
  for (auto _ : state) {
    host::VisitDriver driver(module, handle, host);
    if (!driver.start() || !driver.waiting()) {
      state.SkipWithError("the order form was not shown");
      break;
    }
    alchemw::Screen screen = alchemw::currentScreen(handle);
    if (screen.dialog != nullptr)
      if (const alchemw::DialogItem* list = screen.dialog->find(118)) listings = list->entryCount();
    driver.answer(2);
    driver.end();
    alchemw::forgetInstance(handle);
  }
  state.counters["listings"] = static_cast<double>(listings);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(listings));
  platform::resetConfiguration();
}
BENCHMARK(BM_CancelVisit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Takes --catalog out of the arguments before the library reads them.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    std::string path;
    if (std::strncmp(a, "--catalog=", 10) == 0) path = a + 10;
    else if (std::strcmp(a, "--catalog") == 0 && i + 1 < argc) path = argv[++i];
    else {
      argv[kept++] = argv[i];
      continue;
    }
    const std::size_t slash = path.rfind('/');
    visitFolder = slash == std::string::npos ? "." : path.substr(0, slash);
    visitCatalog = slash == std::string::npos ? path : path.substr(slash + 1);
    if (visitCatalog.size() > 4 && visitCatalog.compare(visitCatalog.size() - 4, 4, ".dbf") == 0)
      visitCatalog.resize(visitCatalog.size() - 4);
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
