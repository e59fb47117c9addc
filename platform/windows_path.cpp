#include "platform/windows_path.h"

#include <cctype>
#include <strings.h>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform_settings.h"

namespace platform {
namespace {

bool exists(const std::string& path) {
  FileSystem::Status status;
  return fileSystem().pathStatus(path, status) == 0;
}

}  // namespace

std::string entryNameIgnoringCase(const std::string& folder, const std::string& name) {
  if (name == "." || name == ".." || exists(folder + "/" + name)) return name;
  std::vector<std::string> entries;
  if (fileSystem().listFolder(folder.empty() ? "/" : folder, entries) != 0) return name;
  for (const std::string& entry : entries)
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
  return name;
}

std::string mapWindowsPath(std::string_view path) {
  std::string base;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    base = driveFolder(path[0]);
    if (base.empty()) return {};
    rest = path.substr(2);
  } else if (!path.empty() && path[0] == '/') {
    // A Linux path, kept as it stands, but for the backslashes with which
    // the plug-in joins a folder and a file name ("/srv/shop" "\" "X.VRB").
    std::string linux(path);
    for (char& c : linux)
      if (c == '\\') c = '/';
    return linux;
  } else if (!path.empty() && path[0] == '\\') {
    base = driveFolder('c');
  } else {
    base = ".";
  }

  std::string result = base;
  bool matching = true;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == '\\' || rest[i] == '/')) ++i;
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
    if (j == i) break;
    std::string name(rest.substr(i, j - i));
    if (matching) {
      name = entryNameIgnoringCase(result, name);
      matching = exists(result + "/" + name);
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
    i = j;
  }
  return result;
}

}  // namespace platform
