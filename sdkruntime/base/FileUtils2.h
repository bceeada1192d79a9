// Existence, modification time and module-relative paths of files.
#pragma once

#include <string>

#include "win32/types.h"

// True when a file or folder exists; errno is kept as it was.
bool FileExists(const char16_t* path);
// Seconds since 1970 UTC of the last modification, minus 3600 when the local zone observes
// daylight saving time at all (so a file gives the same value on every day of the year).
LONG GetFileModifiedTime(const std::u16string& fullFilename);
// The folder of the module's file followed by `relPath` ("/" between unless it starts with
// "/" or "\"). A null module names the program.
std::u16string RelToAbsPath(const std::u16string& relPath, HMODULE module);
