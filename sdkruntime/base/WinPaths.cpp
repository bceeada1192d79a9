#include "WinPaths.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "ZDDebugLog.h"
#include "win32/system.h"

namespace {

std::mutex g_lock;
bool g_version_set = false;
ZDOSVersion g_version;
WinPaths::FolderLookup g_lookup = nullptr;

HRESULT platform_lookup(int csidl, std::u16string* folder) {
  std::string dir;
  if (csidl == CSIDL_APPDATA) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
      dir = data;
    } else {
      const char* home = std::getenv("HOME");
      if (!home || !*home) return E_FAIL;
      dir = std::string(home) + "/.local/share";
    }
  } else if (csidl == CSIDL_COMMON_APPDATA) {
    dir = platform_root_dir() + "/ProgramData";
  } else {
    return E_INVALIDARG;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  *folder = zdpath::Wide(dir);
  return S_OK;
}

}  // namespace

void ZDSetOSVersionForTest(const ZDOSVersion* version) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_version_set = version != nullptr;
  g_version = version ? *version : ZDOSVersion{};
}

bool IsOSVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT, DWORD servicePack) {
  ZDOSVersion v;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_version_set) v = g_version;
  }
  if (v.platformId == ZDOSVersion::kWindows9x) return v.major > major9x || (v.major == major9x && v.minor >= minor9x);
  if (v.platformId != ZDOSVersion::kNT) return false;
  if (v.major != majorNT) return v.major > majorNT;
  if (v.minor != minorNT) return v.minor > minorNT;
  int sp = 0;
  if (!v.servicePack.empty() && std::sscanf(v.servicePack.c_str(), "Service Pack %d", &sp) != 1) sp = 0;
  return sp >= 0 && static_cast<DWORD>(sp) >= servicePack;
}

void WinPaths::SetFolderLookupForTest(FolderLookup lookup) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_lookup = lookup;
}

HRESULT WinPaths::GetFolderPath(int csidl, HANDLE token, DWORD flags, std::u16string& path) {
  FolderLookup lookup;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    lookup = g_lookup ? g_lookup : platform_lookup;
  }
  std::u16string folder;
  HRESULT hr = lookup(csidl & ~CSIDL_FLAG_CREATE, &folder);
  if (FAILED(hr)) return hr;
  AddBackslash(folder);
  if ((csidl & CSIDL_FLAG_CREATE) && !CreateFileFolder(folder)) return E_FAIL;
  path = folder;
  return S_OK;
}

bool WinPaths::GetAppDataFolder(std::u16string& path) {
  if (FAILED(GetFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) {
    ZDASSERT(false);
    return false;
  }
  return true;
}

bool WinPaths::GetCommonAppDataFolder(std::u16string& path) {
  if (FAILED(GetFolderPath(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) {
    ZDASSERT(false);
    return false;
  }
  return true;
}

bool WinPaths::GrantUsersAccess(const std::u16string&) { return true; }
