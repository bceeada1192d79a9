// Profile reads: the user profile "win.ini" and private INI files.
// win.ini is the file named by ZANDU_WIN_INI, by default $XDG_CONFIG_HOME/zandu/win.ini
// (~/.config/zandu/win.ini when XDG_CONFIG_HOME is unset). Sections and keys match without
// regard to case; lines starting with ';' are comments; values are trimmed and one pair of
// surrounding double quotes is removed; when a section or key appears twice, the first
// counts. The file is read at every call, so edits take effect at once.
#pragma once

#include <memory>
#include <string>

#include "win32/types.h"

std::string platform_win_ini_path();

// Integer read: the leading decimal digits of the value (an optional sign first); a value
// without digits reads 0; a missing key or file, or an empty value, gives `default_value`.
UINT GetProfileIntA(const char* section, const char* key, INT default_value);
UINT GetPrivateProfileIntA(const char* section, const char* key, INT default_value, const char* file_name);

// String read: copies the value (or `default_value`, or "" when that is null) into `buffer`,
// cut to size - 1 characters and terminated; returns the characters copied.
// A null key copies every key of the section, each terminated, with a final extra terminator
// (a null section: every section name); when the list does not fit, the last name is cut,
// two terminators end the buffer and size - 2 is returned.
DWORD GetProfileStringA(const char* section, const char* key, const char* default_value, char* buffer, DWORD size);
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* file_name);

// A private INI file read once: answers as GetPrivateProfileStringA does for the file as it
// was when the snapshot was taken (for callers that read many keys of one file).
class PrivateProfileSnapshot {
 public:
  explicit PrivateProfileSnapshot(const char* file_name);
  ~PrivateProfileSnapshot();
  PrivateProfileSnapshot(const PrivateProfileSnapshot&) = delete;
  PrivateProfileSnapshot& operator=(const PrivateProfileSnapshot&) = delete;
  DWORD GetString(const char* section, const char* key, const char* default_value, char* buffer, DWORD size) const;

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;  // null when the file could not be read
};

// Writes key = value in the section (created when absent). A null value deletes the key;
// a null key deletes the section (every section and key of that name). Other lines and
// comments stay. The file is replaced atomically (a temporary file beside it, renamed).
// FALSE on failure. WriteProfileStringA creates the folders of win.ini when missing.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file_name);
BOOL WriteProfileStringA(const char* section, const char* key, const char* value);
