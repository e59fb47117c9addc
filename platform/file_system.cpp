/*
 * Carries file operations to the kernel, reporting failure as -1 with the reason in errno. The
 * POSIX class supplies the six operations that every file system must have, while the base class
 * answers the others with system calls of its own. One atomic pointer says which file system is
 * current, and null stands for the POSIX one.
 */
#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Calls `f` again while a signal interrupts it.
template <typename F>
auto retry(F f) -> decltype(f()) {
  decltype(f()) r;
  // errno counts only after a negative result, since a call that succeeds may leave an old EINTR
  // in it.
  do r = f();
  while (r < 0 && errno == EINTR);
  return r;
}

FileSystem::Status statusOf(const struct stat& st) {
  FileSystem::Status status;
  status.regular = S_ISREG(st.st_mode);
  // The mask drops the file type bits: 0100644 becomes 0644.
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  status.size = static_cast<std::int64_t>(st.st_size);
  return status;
}

class PosixFileSystem final : public FileSystem {
 public:
  int openForReading(const std::string& path) override {
    return retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  }
  int openForAppending(const std::string& path, unsigned createMode) override {
    return retry([&] {
      // O_NOFOLLOW refuses a symlink only as the last part of the path; links among the folders
      // before it are still followed.
      return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                    static_cast<mode_t>(createMode));
    });
  }
  long read(int fd, void* buffer, std::size_t size) override {
    return retry([&] { return ::read(fd, buffer, size); });
  }
  long write(int fd, const void* buffer, std::size_t size) override {
    // One write(2) of the whole record: with O_APPEND the kernel places it
    // whole at the end, so records of concurrent callers never interleave.
    return retry([&] { return ::write(fd, buffer, size); });
  }
  std::int64_t seek(int fd, std::int64_t offset, int whence) override {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
  }
  // Not retried: Linux frees the descriptor even when close reports EINTR, and a second close
  // could hit a number just given to another thread.
  int close(int fd) override { return ::close(fd); }
};

std::atomic<FileSystem*> installed{nullptr};

}  // namespace

int FileSystem::status(int fd, Status& status) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  status = statusOf(st);
  return 0;
}

int FileSystem::pathStatus(const std::string& path, Status& status) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  status = statusOf(st);
  return 0;
}

int FileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return -1;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Kept aside because closedir may overwrite it.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    names.clear();
    errno = error;
    return -1;
  }
  return 0;
}

int FileSystem::lock(int fd) {
  return retry([&] { return ::flock(fd, LOCK_EX); });
}

int FileSystem::truncate(int fd, std::int64_t length) {
  return retry([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
}

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

FileSystem* setFileSystem(FileSystem* fs) { return installed.exchange(fs); }

FileSystem& fileSystem() {
  // Loaded once, so the test and the use see the same pointer even if another thread exchanges it
  // in between.
  FileSystem* fs = installed.load();
  return fs ? *fs : posixFileSystem();
}

}  // namespace platform
