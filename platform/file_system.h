// The seam between the file stand-ins and the operating system.
//
// Every file access of the platform layer goes through the FileSystem
// installed here (opening, reading and writing files, what a path is, the
// entries of a folder), so that tests can substitute one that fails (disk
// full, short write, no permission) without touching real files. Paths
// given to a FileSystem are Linux paths: Windows paths are mapped before
// (windows_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` for reading, without waiting for a writer (a FIFO does
  // not block). Returns a descriptor >= 0, or -1 on failure.
  virtual int openForReading(const std::string& path) = 0;
  // Opens `path` for reading and writing with every write appended at its
  // end, creating it with permission `createMode` when it does not exist.
  // A symlink at `path` is not followed, and nothing blocks on opening.
  // Returns a descriptor >= 0, or -1 on failure.
  virtual int openForAppending(const std::string& path, unsigned createMode) = 0;
  // Reads up to `size` bytes. Returns the number read (0 at the end), or -1.
  virtual long read(int fd, void* buffer, std::size_t size) = 0;
  // Writes `size` bytes. Returns the number written, or -1.
  virtual long write(int fd, const void* buffer, std::size_t size) = 0;
  // Moves the position (whence as lseek). Returns the new position, or -1.
  virtual std::int64_t seek(int fd, std::int64_t offset, int whence) = 0;
  // Returns 0, or -1 on failure.
  virtual int close(int fd) = 0;

  // What a file is (regular or not, permission bits, size).
  struct Status {
    bool regular = false;    // a regular file (no folder, FIFO or device)
    unsigned mode = 0;       // its permission bits
    std::int64_t size = 0;
  };
  // The calls below do what the POSIX file system does unless a file
  // system overrides them, so one that fakes only the six calls above
  // still answers them.

  // What the open file `fd` is (fstat(2)). Returns 0, or -1 on failure.
  virtual int status(int fd, Status& status);
  // What the entry at `path` is, a symlink followed to what it names
  // (stat(2)). Returns 0, or -1 when nothing is there or it cannot be
  // reached.
  virtual int pathStatus(const std::string& path, Status& status);
  // The names of the entries of `folder` in directory order, without "."
  // and ".." (readdir(3)). Returns 0, or -1 (and no names) when it cannot
  // be listed.
  virtual int listFolder(const std::string& folder, std::vector<std::string>& names);
  // Waits for the advisory lock of the whole file, held until close (or
  // unlock) (flock(2)). Returns 0, or -1 on failure.
  virtual int lock(int fd);
  // Cuts the file back to `length` bytes (ftruncate(2)). Returns 0, or -1
  // on failure.
  virtual int truncate(int fd, std::int64_t length);
};

// The POSIX file system: open(2), read(2), write(2), lseek(2), close(2),
// and the calls above.
FileSystem& posixFileSystem();

// Installs `fs` for every later call (null restores the POSIX one) and
// returns the one installed before (null for the POSIX one). The caller
// keeps ownership and keeps it alive while it is installed.
FileSystem* setFileSystem(FileSystem* fs);
FileSystem& fileSystem();

// Installs a file system for as long as it lives, then puts back the one
// that was installed before it. Scopes end in the reverse order of their
// start, as local variables do.
class FileSystemScope {
 public:
  explicit FileSystemScope(FileSystem& fs) : previous_(setFileSystem(&fs)) {}
  ~FileSystemScope() { setFileSystem(previous_); }
  FileSystemScope(const FileSystemScope&) = delete;
  FileSystemScope& operator=(const FileSystemScope&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform
