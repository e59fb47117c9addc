// File access stand-ins: the C library's shared-mode file calls and the
// Windows KERNEL OpenFile/_llseek/_lclose. Paths are Windows paths
// (windows_path.h). Nothing here denies other processes read or write
// access: POSIX has no share modes, so opening "without denying others"
// is what every open does.
//
// Handles are 16-bit, as the plug-in stores them; -1 is the failure value
// of every call (HFILE_ERROR for the KERNEL calls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Permission of files created for appending: owner read and write only.
// The order files hold card numbers.
constexpr unsigned CreatedFileMode = 0600;

// Opens `windowsPath` for reading only, untranslated. Only a regular file
// is opened: a folder (as on Windows), a FIFO or a device gives -1, and
// opening never waits for a writer.
std::int16_t openForReading(const char* windowsPath);
// Opens `windowsPath` for reading and writing, every write appended at the
// end, creating it with CreatedFileMode when it does not exist.
std::int16_t openForAppending(const char* windowsPath);
// Reads up to `size` bytes; returns the count read (0 at the end) or -1.
long readFile(std::int16_t handle, void* buffer, std::size_t size);
// Writes `size` bytes with one write; returns the count written or -1.
long writeFile(std::int16_t handle, const void* buffer, std::size_t size);
// Moves the position; whence is SEEK_SET, SEEK_CUR or SEEK_END. Returns
// the new position or -1.
std::int64_t seekFile(std::int16_t handle, std::int64_t offset, int whence);
// Returns 0 or -1.
int closeFile(std::int16_t handle);

// Windows KERNEL style. OpenFile's style is OF_READ (0) here; other styles
// are not supported and fail.
constexpr std::uint16_t OF_READ = 0x0000;
constexpr std::int16_t HFILE_ERROR = -1;
std::int16_t OpenFile(const char* fileName, std::uint16_t style);
// Origin 0: from the start, 1: from the current position, 2: from the end.
// Returns the new position, or -1 (positions of 2 GiB or more also give -1).
std::int32_t _llseek(std::int16_t handle, std::int32_t offset, int origin);
std::int16_t _lclose(std::int16_t handle);

}  // namespace platform
