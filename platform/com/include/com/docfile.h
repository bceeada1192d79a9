// Compound files on disk: a storage of named streams written as an OLE2 compound file.
#pragma once

#include "com/stream.h"

// A new compound file at `name` (a Windows path lands below the platform root, a POSIX path
// stays as it is): a storage of named streams as StgCreateDocfileOnILockBytes gives, whose
// streams and class are written to the file by every Commit and once more when the storage
// goes. Without STGM_CREATE an existing file is refused (STG_E_FILEALREADYEXISTS); a file
// that cannot be written gives STG_E_WRITEFAULT (from Commit).
HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage);
