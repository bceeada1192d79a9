// The version test, the shell folders and the users' access to a folder.
//   CSIDL_APPDATA         -> $XDG_DATA_HOME/ (else ~/.local/share/)
//   CSIDL_COMMON_APPDATA  -> <platform root>/ProgramData/
#pragma once

#include <string>

#include "win32/types.h"

constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The version record the test reads; the platform answers as a current NT system (10.0).
struct ZDOSVersion {
  enum Platform : DWORD { kWin32s = 0, kWindows9x = 1, kNT = 2 };
  DWORD platformId = kNT;
  DWORD major = 10, minor = 0;
  std::string servicePack;  // "Service Pack 3", or empty
};
// Tests set the record; null returns to the platform's own.
void ZDSetOSVersionForTest(const ZDOSVersion* version);
bool IsOSVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT, DWORD servicePack);

class WinPaths {
 public:
  // The shell-folder lookup: the folder (without trailing "/") of a CSIDL value with the flags
  // masked off, or a failure. Tests replace it to run the failure paths; null restores it.
  using FolderLookup = HRESULT (*)(int csidl, std::u16string* folder);
  static void SetFolderLookupForTest(FolderLookup lookup);

  WinPaths() = default;
  virtual ~WinPaths() = default;

  HRESULT GetFolderPath(int csidl, HANDLE token, DWORD flags, std::u16string& path);
  bool GetAppDataFolder(std::u16string& path);
  bool GetCommonAppDataFolder(std::u16string& path);
  // Access lists are left as they are: widening rights on shared folders would let other
  // users change the runtime's files. Always true.
  bool GrantUsersAccess(const std::u16string& path);
};
