#include "host/cli/file_changes.h"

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
  for (const std::string& root : roots_) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && files.size() < MaxFiles; it.increment(ec)) {
      if (it.depth() >= MaxDepth) it.disable_recursion_pending();
      std::error_code fileEc;
      if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
      const std::string path = it->path().string();
      if (ignore_.count(path)) continue;
      const std::uintmax_t size = it->file_size(fileEc);
      if (!fileEc) files[path] = size;
    }
  }
  return files;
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
