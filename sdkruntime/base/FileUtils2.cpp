#include "FileUtils2.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "PathUtil.h"
#include "ZDDebugLog.h"
#include "win32/files.h"
#include "win32/module.h"

bool FileExists(const char16_t* path) {
  int saved = errno;
  bool exists = path && platform_file_access(zdpath::Narrow(path), 0);
  errno = saved;
  return exists;
}

LONG GetFileModifiedTime(const std::u16string& fullFilename) {
  ZDASSERT(FileExists(fullFilename.c_str()));
  int64_t seconds = 0;
  if (!platform_file_mtime(zdpath::Narrow(fullFilename), &seconds)) return 0;
  if (platform_zone_has_daylight_saving()) seconds -= 3600;
  return static_cast<LONG>(seconds);
}

std::u16string RelToAbsPath(const std::u16string& relPath, HMODULE module) {
  ZDASSERT(relPath.size() > 0);
  // Absolute, also for a module the host loaded by a relative name from a folder it left since.
  std::string file = module ? platform_handle_path(module) : std::string();
  if (file.empty()) file = platform_program_path();
  std::u16string folder = zdpath::Wide(file);
  size_t N = folder.size();
  ZDASSERT(N > 0);
  zdpath::RemoveLastElement(folder);
  if (!relPath.empty() && (relPath[0] == u'/' || relPath[0] == u'\\')) return folder + relPath;
  return folder + u"/" + relPath;
}
