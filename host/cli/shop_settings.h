// The settings of a shop as a visit reads them: every key of QUILLORA.INI
// through the platform's profile reader, with the plug-in's defaults and
// maxima, and the files they lead to.
#pragma once

#include <map>
#include <string>

namespace host {

struct ShopSettings {
  // The Linux path of QUILLORA.INI in the Windows directory; empty when
  // there is none (every key then has its default).
  std::string settingsFile;
  std::string windowsDir;  // where it was looked for
  // Each key's value as read (cut to its maximum), by "SECTION/Key" as the
  // key table spells them.
  std::map<std::string, std::string> values;
  std::string progDir;       // ProgDir without trailing backslashes (a Windows path)
  std::string helpFilePath;  // progDir, a backslash, HelpFile

  const std::string& value(const std::string& section, const std::string& key) const;
  bool switchOn(const std::string& key) const;  // UseVerbose, UseLaundry, UseCSV
  // progDir + '\' + name, as the plug-in joins them (Windows paths).
  std::string inProgDir(const std::string& name) const;
};

// Reads the settings with the platform configured (applyShopSource).
ShopSettings readShopSettings();

// The Linux path a Windows path of the shop stands for.
std::string linuxPath(const std::string& windowsPath);

}  // namespace host
