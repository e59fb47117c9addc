// The parts of the host's set-up that the door uses too: the data folder
// and the platform pointed at the shop. They are apart from the account
// set-up in serve_setup.cpp, which would bring password hashing into every
// program that links them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/serve/serve_setup.h"
#include "platform/platform_settings.h"

namespace host {

namespace fs = std::filesystem;
using common::Status;

Status makeDataFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec)) return Status::unusable("the data folder " + folder + " is not a folder");
    return Status::ok();
  }
  const fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::unusable("cannot create the data folder " + folder + ": " + std::strerror(errno));
  // mkdir's mode passes through the umask; the folder is the owner's alone.
  ::chmod(folder.c_str(), 0700);
  return Status::ok();
}

void configurePlatform(const HostConfig& config) {
  platform::resetConfiguration();
  platform::setWindowsDirectory(config.windowsDir);
  for (const auto& [letter, folder] : config.drives) platform::mapDrive(letter, folder);
}

}  // namespace host
