#include "tests/support/shop_fixture.h"

namespace testing_support {

std::string shopSettings(const std::string& extra) {
  return "[QUILLORA]\r\nProgDir=c:\\shop\r\nHelpFile=QLHELP.TXT\r\n" + extra;
}

Shop::Shop(const std::string& extra) : scope_(dir_.path()) { writeSettings(shopSettings(extra)); }

std::string Shop::shopPath(const std::string& name) const { return dir_.path("shop/" + name); }

void Shop::writeSettings(const std::string& text) const { dir_.write("QUILLORA.INI", text); }

void Shop::writeCatalog(const std::string& name, const std::vector<DbfRecord>& records) const {
  dir_.write("shop/.keep", "");
  testing_support::writeCatalog(shopPath(name + ".dbf"), records);
}

void Shop::writeListings(const std::string& name, int listings, const std::string& company,
                         const std::string& brochure) const {
  std::vector<DbfRecord> records;
  records.push_back({{company, "", brochure}});
  for (int i = 1; i <= listings; ++i)
    records.push_back({{"Item " + std::to_string(i), "ea", std::to_string(i) + ".50"}});
  writeCatalog(name, records);
}

void Shop::writeHelp(const std::string& bytes) const { dir_.write("shop/QLHELP.TXT", bytes); }

}  // namespace testing_support
