// Opening a file that another program could have planted: never through a symbolic link,
// without blocking on a special file, and only a regular file is kept. A file opened for
// writing must also belong to this user and have no second name; it is truncated only after
// these checks.
#pragma once

#include <cstdio>

// `name` relative to the folder descriptor `folder` (AT_FDCWD for the current folder or an
// absolute name). Null when the file cannot be opened or is refused.
FILE* zandu_open_checked_file(int folder, const char* name, bool for_writing);
