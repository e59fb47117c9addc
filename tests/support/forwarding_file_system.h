// A file system for tests that passes every call on to another one (the
// POSIX one unless told otherwise). A test derives from it and overrides
// only the calls it counts or makes fail, calling the base for the rest:
//
//   struct NoRoom : testing_support::ForwardingFileSystem {
//     long write(int, const void*, std::size_t) override { errno = ENOSPC; return -1; }
//   };
//   NoRoom full;
//   platform::FileSystemScope installed(full);
#pragma once

#include "platform/file_system.h"

namespace testing_support {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(platform::FileSystem& next = platform::posixFileSystem()) : next_(next) {}

  int openForReading(const std::string& path) override { return next_.openForReading(path); }
  int openForAppending(const std::string& path, unsigned createMode) override {
    return next_.openForAppending(path, createMode);
  }
  long read(int fd, void* buffer, std::size_t size) override { return next_.read(fd, buffer, size); }
  long write(int fd, const void* buffer, std::size_t size) override { return next_.write(fd, buffer, size); }
  std::int64_t seek(int fd, std::int64_t offset, int whence) override { return next_.seek(fd, offset, whence); }
  int close(int fd) override { return next_.close(fd); }
  int status(int fd, Status& status) override { return next_.status(fd, status); }
  int pathStatus(const std::string& path, Status& status) override { return next_.pathStatus(path, status); }
  int listFolder(const std::string& folder, std::vector<std::string>& names) override {
    return next_.listFolder(folder, names);
  }
  int lock(int fd) override { return next_.lock(fd); }
  int truncate(int fd, std::int64_t length) override { return next_.truncate(fd, length); }

 private:
  platform::FileSystem& next_;
};

// Counts the files opened for reading (a test that a file is read once, or
// not at all), and opens them.
class CountingOpens : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int openForReading(const std::string& path) override {
    ++opened;
    return ForwardingFileSystem::openForReading(path);
  }
  int opened = 0;
};

}  // namespace testing_support
