/*
 * Turns Windows paths into 16-bit file handles and carries reads, writes, seeks and closes to
 * whichever file system fileSystem() returns. Opening maps the path first, then narrows the
 * descriptor. The handle is that same descriptor number, so there is no table to keep in step.
 * Later calls stop a negative handle before it reaches the file system, so the result of a failed
 * open just gives -1 again.
 */
#include "platform/file_access.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/file_system.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

// A descriptor too large for a 16-bit handle is closed and refused.
std::int16_t toHandle(int fd) {
  if (fd < 0) return -1;
  // Descriptor 32767 still fits. 32768 would turn negative when narrowed and look like a failure,
  // so it is closed here, while its number is still known.
  if (fd > std::numeric_limits<std::int16_t>::max()) {
    fileSystem().close(fd);
    return -1;
  }
  return static_cast<std::int16_t>(fd);
}

// Only a regular file is read: Windows refuses to open a folder, and a
// FIFO or a device (/dev/zero) would hang the visit or never end.
std::int16_t regularOnly(int fd) {
  if (fd < 0) return -1;
  FileSystem::Status status;
  // The open descriptor is examined, not the path, so the file that was checked is the one that
  // gets read.
  if (fileSystem().status(fd, status) != 0 || !status.regular) {
    fileSystem().close(fd);
    return -1;
  }
  return toHandle(fd);
}

}  // namespace

std::int16_t openForReading(const char* windowsPath) {
  if (windowsPath == nullptr) return -1;
  const std::string path = mapWindowsPath(windowsPath);
  if (path.empty()) return -1;
  return regularOnly(fileSystem().openForReading(path));
}

std::int16_t openForAppending(const char* windowsPath) {
  if (windowsPath == nullptr) return -1;
  const std::string path = mapWindowsPath(windowsPath);
  if (path.empty()) return -1;
  return toHandle(fileSystem().openForAppending(path, CreatedFileMode));
}

long readFile(std::int16_t handle, void* buffer, std::size_t size) {
  if (handle < 0) return -1;
  return fileSystem().read(handle, buffer, size);
}

long writeFile(std::int16_t handle, const void* buffer, std::size_t size) {
  if (handle < 0) return -1;
  return fileSystem().write(handle, buffer, size);
}

std::int64_t seekFile(std::int16_t handle, std::int64_t offset, int whence) {
  if (handle < 0) return -1;
  return fileSystem().seek(handle, offset, whence);
}

int closeFile(std::int16_t handle) {
  if (handle < 0) return -1;
  return fileSystem().close(handle);
}

std::int16_t OpenFile(const char* fileName, std::uint16_t style) {
  if (style != OF_READ || fileName == nullptr || *fileName == '\0') return HFILE_ERROR;
  return openForReading(fileName);
}

std::int32_t _llseek(std::int16_t handle, std::int32_t offset, int origin) {
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  const std::int64_t pos = seekFile(handle, offset, whence[origin]);
  // A position of 2147483648 does not fit the 32-bit result.
  if (pos < 0 || pos > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(pos);
}

std::int16_t _lclose(std::int16_t handle) {
  return closeFile(handle) == 0 ? 0 : HFILE_ERROR;
}

}  // namespace platform
