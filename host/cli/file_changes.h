// What a visit wrote to disk: the files under the drive folders are noted
// before the visit, and afterwards every file that is new or has grown is
// reported with the bytes it gained (order files are only appended to).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace host {

struct FileChange {
  std::string path;
  bool created = false;
  std::uintmax_t sizeBefore = 0;
  std::uintmax_t sizeAfter = 0;
  std::string added;  // the new bytes (the whole file when created); cut at AddedLimit
  bool rewritten = false;  // shrank or changed size in place: `added` is the whole file
};

class FolderSnapshot {
 public:
  static constexpr std::uintmax_t AddedLimit = 256 * 1024;

  // Notes the regular files under `folders` (at most a few levels deep, so
  // that a drive mapped to a large folder stays quick), leaving out the
  // paths in `ignore`.
  FolderSnapshot(const std::vector<std::string>& folders, std::set<std::string> ignore);

  // The files that are new or changed in size since the snapshot, by
  // canonical path.
  std::vector<FileChange> changes() const;

 private:
  std::map<std::string, std::uintmax_t> scan() const;
  // Adds the regular files in `folder` to `files`, and those of the folders
  // in it down to MaxDepth levels below a root; symlinks are neither
  // followed nor listed.
  void walk(const std::string& folder, int depth, std::map<std::string, std::uintmax_t>& files) const;

  std::vector<std::string> roots_;  // the folders, canonical
  std::set<std::string> ignore_;
  std::map<std::string, std::uintmax_t> before_;
};

}  // namespace host
