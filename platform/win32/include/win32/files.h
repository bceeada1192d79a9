// The file-system calls the runtime's file utilities use: the process's private temporary
// folder and names in it, name patterns, access modes and modification times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

// The temporary folder of this process, with a trailing "/": made on first use by mkdtemp
// (mode 0700) under $TMPDIR (else /tmp) and removed at exit when it is empty. Empty when it
// cannot be made. Nothing of another process or user is ever listed or deleted there.
std::string platform_private_temp_dir();
// Creates a new, empty file "<folder><prefix><hex>.tmp" exclusively (O_EXCL, mode 0600) and
// closes it; its full path, or empty when no name could be created.
std::string platform_create_temp_name(const std::string& folder, const std::string& prefix);
// Names (not paths) of the regular files directly in `folder` that begin with `prefix`.
std::vector<std::string> platform_list_files(const std::string& folder, const std::string& prefix);

// Access modes as the C runtime's _access takes them: 0 existence, 2 write, 4 read, 6 both.
bool platform_file_access(const std::string& path, int mode);
// Last-modification time in seconds since 1970-01-01 UTC; false when the file is missing.
bool platform_file_mtime(const std::string& path, int64_t* seconds);
// True when the local time zone observes daylight saving time at any time of year.
bool platform_zone_has_daylight_saving();

// Writes the bytes to a new temporary sibling of `path` (mode of the file it replaces, else
// 0644 under the umask), flushes them to disk and renames the sibling over `path`: a crash
// leaves the old file or the new one whole. False, with the old file untouched, on failure.
bool platform_replace_file(const std::string& path, const void* data, size_t size);

// The volume a path lies on (the path's folder when the file does not exist yet): the bytes
// free for an unprivileged writer and whether its file system is FAT (vfat/msdos). False when
// the query fails. A test can fix the answer process-wide (the deliverables it loads see it).
bool platform_volume_query(const std::string& path, uint64_t* free_bytes, bool* fat);
void platform_fix_volume_answer(uint64_t free_bytes, bool fat);
void platform_fix_volume_failure();
void platform_clear_volume_answer();
