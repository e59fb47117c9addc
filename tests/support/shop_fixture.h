// A shop folder for tests that run the plug-in: a temporary folder that is
// both drive c: and the Windows directory, with "QUILLORA.INI" in it and
// the program directory c:\shop holding the catalogue and the help text.
#pragma once

#include <string>
#include <vector>

#include "tests/support/dbf_fixture.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// The settings of a shop: ProgDir c:\shop and the help file QLHELP.TXT,
// followed by `extra` (more sections and keys, Windows initialization-file
// layout, lines ended by CR LF or LF).
std::string shopSettings(const std::string& extra = "");

class Shop {
 public:
  // Writes shopSettings(extra) as the settings file.
  explicit Shop(const std::string& extra = "");

  const TempDir& folder() const { return dir_; }
  // The Linux path of file `name` in the program directory.
  std::string shopPath(const std::string& name) const;

  // Replaces the settings file with `text`.
  void writeSettings(const std::string& text) const;
  // Writes catalogue `name` (the command-line argument) into the program
  // directory: the company record first, then the listings.
  void writeCatalog(const std::string& name, const std::vector<DbfRecord>& records) const;
  // A catalogue of `listings` listings "Item 1", "Item 2", ..., each in the
  // second column "ea" at the price "n.50", under `company` with
  // brochure number text `brochure`.
  void writeListings(const std::string& name, int listings, const std::string& company = "Acme Tea Traders",
                     const std::string& brochure = "") const;
  // Writes the help file QLHELP.TXT with exactly `bytes`.
  void writeHelp(const std::string& bytes) const;

 private:
  TempDir dir_;
  PlatformScope scope_;
};

}  // namespace testing_support
