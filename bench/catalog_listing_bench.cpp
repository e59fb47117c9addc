// What one display of the order form costs: the catalogue is read again
// and every listing laid out and measured each time the form is shown.
#include <string>

#include <benchmark/benchmark.h>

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

void BM_FormatHostDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quillora::FormatHostDate(HostEpochMinutes + 13'000'300, quillora::DateLayout::TimeWeekdayDate));
}
BENCHMARK(BM_FormatHostDate);

}  // namespace

BENCHMARK_MAIN();
