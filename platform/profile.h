// The Windows KERNEL profile-string reader (GetPrivateProfileString) over
// initialization files: "[Section]" headers, then "key=value" lines.
//
// How a file is read, as the Windows reader does it:
// - Section and key names match without regard to ASCII letter case.
// - Only the first section of a name is read; within it the first key of a
//   name wins. Lines before the first header belong to no section.
// - Blanks and tabs around the key, the '=' and the value are removed; a
//   header may have blanks inside its brackets ("[ Currency ]").
// - Then a value enclosed in one pair of matching double or single quotes
//   loses them; an unbalanced quote stays. Nothing marks a comment inside
//   a value: "x ; note" is the whole value.
// - A line without '=' is skipped, also when it names the key.
// - Lines end in CR LF, LF or CR; the last line needs no line end.
// - A file that begins with the UTF-8 byte-order mark is UTF-8 and is
//   handed over in code page 1252 (characters 1252 lacks, and malformed
//   sequences, become '?'); any other file is code page 1252 already.
// Enumerating sections or keys (a null section or key) is not offered:
// it yields the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Copies the value of `key` in `section` of the profile file `fileName`
// into `buffer` of `size` bytes: at most size - 1 characters and a
// terminating zero. When the file, the section or the key is missing (or
// the file cannot be read) the default is copied instead: `defaultText`
// (null is the empty text) with its trailing blanks removed and a pair of
// quotes around it stripped, cut like a value. A key that is present with
// an empty value gives the empty text, not the default.
// A `fileName` without a directory (no '\', '/' or ':') is the file of
// that name in windowsDirectory() (platform_settings.h), found without
// regard to letter case; any other name is a Windows path (windows_path.h).
// The file is read through the platform's file access (file_access.h);
// one larger than ProfileFileLimit gives the default.
// Returns the number of characters copied; 0, with nothing written, when
// buffer is null or size below 1.
std::int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                     std::int16_t size, const char* fileName);

// Profile files larger than this are not read (a device or a runaway file
// named as the settings would fill the memory): they give the defaults.
constexpr std::size_t ProfileFileLimit = 1u << 20;

enum class ProfileRead { Read, Missing, TooLarge, Unreadable };
// Reads the profile file `fileName` (found as GetPrivateProfileString finds
// it; only a regular file) into `bytes` when it holds at most `limit`
// bytes, so that a caller reading many keys reads the file once. `bytes`
// is empty unless the result is Read.
ProfileRead readProfileFile(const char* fileName, std::size_t limit, std::string& bytes);

// The same reader over the bytes of a file held in memory: the text that
// GetPrivateProfileString would copy into a buffer of `size` bytes (so at
// most size - 1 characters; empty for size 0).
std::string profileStringFromText(std::string_view fileText, const char* section, const char* key,
                                  const char* defaultText, std::size_t size);

}  // namespace platform
