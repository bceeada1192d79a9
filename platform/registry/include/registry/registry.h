// The registry: keys with typed values in three hives, each a text file of its own.
//
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT are the files
// "HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg" and "HKEY_CLASSES_ROOT.reg" in the folder
// named by ZANDU_REGISTRY_DIR (read at every call), by default $XDG_CONFIG_HOME/zandu/registry
// (~/.config/zandu/registry). All three belong to the user who runs the process: nothing
// machine-wide is ever written. A change is in the file when its call returns; every call
// reads the file again (a cached parse is reused when the bytes are unchanged), so other
// processes' changes are seen at the next call, and writes are serialised by a lock file so
// none is lost. Results are Win32 error codes (ERROR_SUCCESS is 0).
//
// Names of keys and values are compared without regard to the case of ASCII letters and keep
// the spelling they were created with; empty parts of a key path (a doubled, leading or
// trailing backslash) are ignored. "A" functions take and give UTF-8, "W" functions UTF-16;
// string values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored in UTF-16, so the "A" forms
// convert their data, and every other type is stored as the bytes given.
#pragma once

#include <cstdint>

#include "win32/text.h"
#include "win32/types.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Creates the key and every missing parent, or opens it when it exists; `disposition` (may be
// null) tells which. The class, options and security arguments are accepted and not kept.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition);
// Opens an existing key (ERROR_FILE_NOT_FOUND when missing); a null or empty sub key gives a
// new handle to `key` itself.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// A null or empty name is the key's default value.
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// `size` in: the buffer's bytes; out: the value's bytes. A null `data` asks for the size only;
// a buffer too small gives ERROR_MORE_DATA and is not written.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Values in the order they were created; `name_chars` in: room including the terminator; out:
// the name's length without it. ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
// Subkeys in the order of their names (ASCII letters without case). The class and time
// arguments are accepted: the class comes back empty.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved, LPSTR key_class,
                      LPDWORD class_chars, void* last_write_time);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPWSTR key_class,
                      LPDWORD class_chars, void* last_write_time);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED while it has some, and for a hive's
// root); an empty sub key names `key` itself.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key);

namespace zandu_registry {

// While one lives on a thread, that thread's calls check each settled hive's file once instead
// of at every call: a caller that reads or writes many values of one key in a row pays one
// `stat` of the file for them all. The calls read the tree as the first check found it; a
// change this process makes ends the shortcut for that hive. `Unchanged` tells whether any
// hive used without its check changed meanwhile (another process replaced or rewrote it):
// then a write that found its value already there may not have reached the file, and the
// caller makes its writes again without a batch. Batches nest; each belongs to its thread and
// to the calls made through this module's copy of the library.
class ValueBatch {
 public:
  ValueBatch();
  ~ValueBatch();
  ValueBatch(const ValueBatch&) = delete;
  ValueBatch& operator=(const ValueBatch&) = delete;
  bool Unchanged() const;
};

}  // namespace zandu_registry
