#include "host/cli/file_changes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr int MaxDepth = 3;
constexpr std::size_t MaxFiles = 5000;

std::string readFrom(const std::string& path, std::uintmax_t offset, std::uintmax_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(static_cast<std::size_t>(limit), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

FolderSnapshot::FolderSnapshot(const std::vector<std::string>& folders, std::set<std::string> ignore)
    : ignore_(std::move(ignore)) {
  // Each folder is made canonical once, for both walks; below it the walk
  // follows no symlink (linked files are left out, linked folders not
  // entered), so every path it gives is canonical as it stands.
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(folder, ec);
    if (!ec) roots_.push_back(std::move(root).string());
  }
  before_ = scan();
}

std::map<std::string, std::uintmax_t> FolderSnapshot::scan() const {
  std::map<std::string, std::uintmax_t> files;
  for (const std::string& root : roots_) walk(root, 0, files);
  return files;
}

void FolderSnapshot::walk(const std::string& folder, int depth, std::map<std::string, std::uintmax_t>& files) const {
  // Straight through the directory entries: their types say which are
  // folders, files and symlinks, so only regular files are asked their size.
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;  // unreadable or gone: left out
  const std::string prefix = folder.back() == '/' ? folder : folder + '/';
  while (files.size() < MaxFiles) {
    const dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    unsigned char type = e->d_type;
    struct stat st {};
    const bool regularMaybe = type == DT_REG || type == DT_UNKNOWN;
    if (regularMaybe) {
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (depth < MaxDepth) walk(prefix + name, depth + 1, files);
    } else if (type == DT_REG) {
      std::string path = prefix + name;
      if (!ignore_.count(path)) files[std::move(path)] = static_cast<std::uintmax_t>(st.st_size);
    }
  }
  ::closedir(dir);
}

std::vector<FileChange> FolderSnapshot::changes() const {
  std::vector<FileChange> out;
  for (const auto& [path, size] : scan()) {
    auto was = before_.find(path);
    if (was != before_.end() && was->second == size) continue;
    FileChange c;
    c.path = path;
    c.sizeAfter = size;
    c.created = was == before_.end();
    c.sizeBefore = c.created ? 0 : was->second;
    c.rewritten = !c.created && size < c.sizeBefore;
    const std::uintmax_t from = c.created || c.rewritten ? 0 : c.sizeBefore;
    c.added = readFrom(path, from, std::min(size - from, AddedLimit));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace host
