// Runs the plug-in's catalogue reader on any bytes as the catalogue file:
// the header read when the visit starts, the listing for the order form,
// and the prices of the first, second and last listing as the totals read
// them. Checks what must hold for any file: every field text the reader
// keeps ends within its buffer, and the listing stops at 32,767 entries.
// Shared by the fuzz target and the seed replay test.
//
// The reader reaches the file through the platform's drive c:, which a
// CatalogShop maps to a folder of its own, and asks the host for its
// command line ("DEMO"), so the file is c:\DEMO.dbf.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/catalog_format.h"
#include "common/fixed_text.h"
#include "host/services/host_application.h"
#include "ordering/quillora.h"
#include "platform/platform_settings.h"
#include "platform/text_extent.h"

namespace catalog_reader_exercise {

// A caller whose plug-in command line names the catalogue DEMO; nothing
// is answered (the reader shows no dialog of its own but its error boxes).
class CatalogHost : public alchemw::HostApplication {
 public:
  alchemw::UserRecord user(std::uint32_t) override { return {}; }
  std::uint16_t nodeNumber(std::uint32_t) override { return 1; }
  std::string commandLine(std::uint32_t) override { return "DEMO"; }
  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen&) override { return std::nullopt; }
  void serviceCalled(const alchemw::ServiceCall& call) override {
    if (std::strcmp(call.name, "HostAddListString") == 0) ++listed;
  }
  std::size_t listed = 0;
};

// A folder as drive c:, this host installed and every text measured the
// same width, for as long as it lives.
class CatalogShop {
 public:
  explicit CatalogShop(std::string folder) : folder_(std::move(folder)) {
    platform::mapDrive('c', folder_);
    platform::setTextMeasurer([](std::string_view text) { return static_cast<int>(text.size()) * 7; });
  }
  ~CatalogShop() {
    platform::setTextMeasurer({});
    platform::mapDrive('c', "");
  }
  CatalogShop(const CatalogShop&) = delete;
  CatalogShop& operator=(const CatalogShop&) = delete;

  const std::string& folder() const { return folder_; }
  CatalogHost& host() { return host_; }

 private:
  std::string folder_;
  CatalogHost host_;
  alchemw::HostApplicationScope installed_{&host_};
};

template <std::size_t N>
bool endsWithin(const char (&text)[N]) {
  return ::strnlen(text, N) < N;
}

inline std::string exercise(CatalogShop& shop, const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(shop.folder() + "/DEMO.dbf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return "could not write the catalogue file";
  }
  quillora::Quillora q(61);
  common::copyText(q.progDir, "c:");
  common::copyText(q.currencySymbol, "$");
  common::copyText(q.currencyNation, "CAD");
  shop.host().listed = 0;
  if (!q.readCatalogHeader()) return "a catalogue file that exists was not opened";
  if (!q.listCatalogForForm()) return "the listing could not open the catalogue again";
  const std::size_t listed = shop.host().listed;
  if (listed > common::catalog::MaxListings) return "more than 32,767 listings: " + std::to_string(listed);
  if (!endsWithin(q.companyName) || !endsWithin(q.fieldText1) || !endsWithin(q.fieldText2) ||
      !endsWithin(q.fieldText3) || !endsWithin(q.catalogPath))
    return "a field text runs past its buffer after the listing";

  const std::size_t last = listed > 0 ? listed - 1 : 0;
  for (std::size_t entry : {std::size_t{0}, std::size_t{1}, last}) {
    if (!q.openCatalog()) return "a price could not open the catalogue";
    q.readPrice(static_cast<std::int16_t>(entry));
    q.closeCatalog();
    if (!endsWithin(q.fieldText1)) return "a price text runs past its buffer";
  }
  return "";
}

}  // namespace catalog_reader_exercise
