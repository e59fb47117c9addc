// String services of Windows USER/KERNEL that the plug-in relies on.
#pragma once

namespace platform {

// Copies the zero-terminated `source` into `destination`, terminator
// included, and returns `destination`. Like the Windows service it has no
// length limit: the caller supplies room.
char* lstrcpy(char* destination, const char* source);

// Compares two zero-terminated texts without regard to letter case in the
// Windows ANSI code page (1252): ASCII letters, the accented Latin letters
// 0xC0-0xDE (but 0xD7) against 0xE0-0xFE, and the pairs Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
// Returns a negative value, 0 or a positive value.
int lstrcmpi(const char* a, const char* b);

// The lower-case form of one code page 1252 byte, as lstrcmpi folds it.
unsigned char foldCase1252(unsigned char c);

}  // namespace platform
