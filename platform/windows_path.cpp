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

// The name `name` has in `folder` (see entryNameIgnoringCase), and in
// `found` whether a path of that name is there, learnt on the way so that
// the mapping does not ask again for each part of a path.
std::string findEntry(const std::string& folder, const std::string& name, bool& found) {
  if (name == "." || name == "..") {
    found = exists(folder + "/" + name);
    return name;
  }
  if (exists(folder + "/" + name)) {
    found = true;
    return name;
  }
  found = false;
  std::vector<std::string> entries;
  if (fileSystem().listFolder(folder.empty() ? "/" : folder, entries) != 0) return name;
  for (const std::string& entry : entries)
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0) {
      found = exists(folder + "/" + entry);  // a listed link may lead nowhere
      return entry;
    }
  return name;
}

}  // namespace

std::string entryNameIgnoringCase(const std::string& folder, const std::string& name) {
  bool found = false;
  return findEntry(folder, name, found);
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
      name = findEntry(result, name, matching);
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
    i = j;
  }
  return result;
}

}  // namespace platform
