// The Reg* calls over the hive files: handles, paths, access checks, the A/W conversions and
// the buffer rules.
#include <cstring>

#include "hive.h"
#include "registry/registry.h"
#include "shared_state.h"

// Answers the Reg* calls by turning a handle into a hive and a list of path parts, then running a
// callback on the tree through with_hive. Handle objects are registered in the shared state, whose
// recursive mutex guards them. A handle stores a path and no Key pointer, as adding or removing
// subkeys moves Key objects; calls that use the key walk the path afresh and give
// ERROR_KEY_DELETED when it no longer leads to a key. Work on one key goes through on_key, while
// create, open and delete extend a copy of the path from resolve.
struct RegistryKey {
  uint32_t magic = 0x5245474Bu;
  zandu_registry::Hive hive;
  REGSAM access;
  std::vector<std::string> path;
};

namespace zandu_registry {
namespace {

// Owns its path, so it stays usable after resolve has released the lock, even if another thread
// closes the handle meanwhile.
struct Target {
  Hive hive;
  REGSAM access;
  std::vector<std::string> path;
};

// A key's hive, rights and path (the handle's own), looked up with the process lock held.
LONG lookup(SharedState& s, HKEY key, Hive& hive, REGSAM& access, const std::vector<std::string>*& path) {
  // Static because `path` is handed back as a pointer and must outlive this call.
  static const std::vector<std::string> kRootPath;
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    hive = key == HKEY_CLASSES_ROOT ? Hive::ClassesRoot : key == HKEY_CURRENT_USER ? Hive::CurrentUser : Hive::LocalMachine;
    access = KEY_ALL_ACCESS;
    path = &kRootPath;
    return ERROR_SUCCESS;
  }
  // The handle is looked up by its address before anything in it is read, so a closed or made-up
  // handle is refused without being dereferenced.
  if (!key || !s.handles.count(key)) return ERROR_INVALID_HANDLE;
  hive = key->hive;
  access = key->access;
  // Points into the handle object, which RegCloseKey may delete as soon as the lock is free.
  path = &key->path;
  return ERROR_SUCCESS;
}

LONG resolve(HKEY key, Target& t) {
  SharedState& s = shared_state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  const std::vector<std::string>* path = nullptr;
  if (LONG r = lookup(s, key, t.hive, t.access, path)) return r;
  t.path = *path;
  return ERROR_SUCCESS;
}

// Appends the non-empty parts of a backslash-separated path.
void append_parts(std::vector<std::string>& path, const std::string& sub) {
  size_t start = 0;
  while (start <= sub.size()) {
    size_t sep = sub.find('\\', start);
    if (sep == std::string::npos) sep = sub.size();
    if (sep > start) path.push_back(sub.substr(start, sep - start));
    start = sep + 1;
  }
}

// Follows the first `count` parts from the root and gives null at the first one missing. A count
// of 0 gives the root itself. The shorter counts let callers test the handle's key or a parent
// apart from the full path.
Key* walk(Key& root, const std::vector<std::string>& path, size_t count) {
  Key* k = &root;
  for (size_t i = 0; i < count && k; ++i) k = k->find_subkey(path[i]);
  return k;
}
Key* walk(Key& root, const std::vector<std::string>& path) { return walk(root, path, path.size()); }

// Runs `fn` on the key a handle names, after checking the handle's right `need`. The process
// lock is held from the handle's lookup to the end of the call, so the handle's own path is
// walked where it is (a value call copies nothing of the handle).
template <typename Fn>
LONG on_key(HKEY key, REGSAM need, bool write, Fn&& fn) {
  SharedState& s = shared_state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  Hive hive = Hive::CurrentUser;
  REGSAM access = 0;
  const std::vector<std::string>* path = nullptr;
  if (LONG r = lookup(s, key, hive, access, path)) return r;
  // Passes when any bit of `need` is held, so `need` has to be a single right, as it is in the
  // calls below.
  if (!(access & need)) return ERROR_ACCESS_DENIED;
  return with_hive(hive, write, [&](Key& root, bool& changed) -> LONG {
    Key* k = walk(root, *path);
    return k ? fn(*k, changed) : ERROR_KEY_DELETED;
  });
}

// The object is filled before it enters the set, so no other thread can look up a half-made
// handle. The set's entry lasts until RegCloseKey, which deletes the object.
HKEY new_handle(const Target& t, REGSAM access) {
  auto* k = new RegistryKey;
  k->hive = t.hive;
  k->access = access;
  k->path = t.path;
  SharedState& s = shared_state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  s.handles.insert(k);
  return k;
}

// A name from an "A" caller: UTF-8, with malformed bytes made well-formed (an ASCII name, the
// common case, already is).
std::string from_a(const char* s) {
  if (!s) return std::string();
  const std::string_view text(s);
  // ORing all the bytes leaves bit 7 set if any byte is outside ASCII, so a single test after the
  // loop decides whether the round trip is needed.
  unsigned high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return std::string(text);
  return platform_utf16_to_utf8(platform_utf8_to_utf16(text));
}
std::string from_w(const WCHAR* s) { return s ? platform_utf16_to_utf8(std::u16string_view(s, platform_wcslen(s))) : std::string(); }

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<uint8_t> utf16_bytes(const std::u16string& w) {
  std::vector<uint8_t> out;
  out.reserve(w.size() * 2);
  for (char16_t c : w) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Stored (UTF-16) text data as an "A" caller sees it.
std::vector<uint8_t> stored_to_a(const std::vector<uint8_t>& data) {
  std::u16string w(data.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::string a = platform_utf16_to_utf8(w);
  return std::vector<uint8_t>(a.begin(), a.end());
}

// Hands out a value's data by the buffer rules of the query and enumeration calls.
LONG give_data(const Value& v, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  const std::vector<uint8_t> converted = ansi && is_text_type(v.type) ? stored_to_a(v.data) : std::vector<uint8_t>();
  const std::vector<uint8_t>& bytes = ansi && is_text_type(v.type) ? converted : v.data;
  if (!size) return ERROR_SUCCESS;
  // The caller's room must be read before `*size` is overwritten with the needed size.
  const DWORD room = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Copies a name into a caller's character buffer of `*chars` including the terminator.
template <typename Char>
LONG give_name(const std::string& name, Char* out, LPDWORD chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  std::basic_string<Char> s;
  if constexpr (sizeof(Char) == 1) s = name;
  else s = platform_utf8_to_utf16(name);
  if (*chars < s.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(out, s.data(), s.size() * sizeof(Char));
  out[s.size()] = 0;
  *chars = static_cast<DWORD>(s.size());
  return ERROR_SUCCESS;
}

// Opens the path, adding each missing key on the way. An empty `sub` makes a second handle to the
// same key, with the rights asked for in `access`.
LONG create_key(HKEY key, const std::string& sub, REGSAM access, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Target t;
  if (LONG r = resolve(key, t)) return r;
  // Splits the path into the handle's part, which must still exist, and the part that may be
  // created.
  const size_t base = t.path.size();
  append_parts(t.path, sub);
  // The right is needed whenever `sub` names something, even if all of its keys turn out to exist.
  if (t.path.size() > base && !(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  DWORD disp = REG_OPENED_EXISTING_KEY;
  LONG r = with_hive(t.hive, true, [&](Key& root, bool& changed) -> LONG {
    // Reset inside the callback because with_hive may run it again, and a result from an earlier
    // run must not remain.
    disp = REG_OPENED_EXISTING_KEY;
    Key* k = walk(root, t.path, base);
    if (!k) return ERROR_KEY_DELETED;
    for (size_t i = base; i < t.path.size(); ++i) {
      // add_subkey does not look for equal names, so this search is what prevents a doubled key.
      Key* next = k->find_subkey(t.path[i]);
      if (!next) {
        next = &k->add_subkey(t.path[i]);
        changed = true;
        disp = REG_CREATED_NEW_KEY;
      }
      k = next;
    }
    return ERROR_SUCCESS;
  });
  if (r) return r;
  *result = new_handle(t, access);
  if (disposition) *disposition = disp;
  return ERROR_SUCCESS;
}

LONG open_key(HKEY key, const std::string& sub, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Target t;
  if (LONG r = resolve(key, t)) return r;
  const size_t base = t.path.size();
  append_parts(t.path, sub);
  LONG r = with_hive(t.hive, false, [&](Key& root, bool&) -> LONG {
    // Walking the handle's own part first tells a key deleted under the handle from a sub-key that
    // was never there.
    if (!walk(root, t.path, base)) return ERROR_KEY_DELETED;
    return walk(root, t.path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (r) return r;
  *result = new_handle(t, access);
  return ERROR_SUCCESS;
}

// Where this thread's last value call found its value in its key: settings are read and
// written value after value in the order they were created.
thread_local size_t t_value_hint = 0;

LONG set_value(HKEY key, const std::string& name, DWORD type, const std::vector<uint8_t>& data) {
  return on_key(key, KEY_SET_VALUE, true, [&](Key& k, bool& changed) -> LONG {
    Value* v = k.find_value(name, t_value_hint);
    // A value set to what it holds changes nothing, and the file is not written.
    if (v && v->type == type && v->data == data) return ERROR_SUCCESS;
    if (!v) {
      k.values.push_back(Value{name, type, {}});
      // Taken again after push_back, which may move the values to new storage.
      v = &k.values.back();
      // Just past the new value, where a further appended value would go.
      t_value_hint = k.values.size();
    }
    v->type = type;
    v->data = data;  // a copy: the call may be made again (with_hive)
    changed = true;
    return ERROR_SUCCESS;
  });
}

// For "A" callers text data is stored as UTF-16, so the stored size differs from `size`. Other
// types are kept byte for byte, and no terminator is added to text that lacks one.
LONG set_value_checked(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool ansi) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> bytes(data, data + size);
  if (ansi && is_text_type(type))
    bytes = utf16_bytes(platform_utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return set_value(key, name, type, bytes);
}

LONG query_value(HKEY key, const std::string& name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  return on_key(key, KEY_QUERY_VALUE, false, [&](Key& k, bool&) -> LONG {
    // A missing value returns before give_data, so the caller's type, buffer and size stay
    // untouched.
    const Value* v = k.find_value(name, t_value_hint);
    return v ? give_data(*v, ansi, type, data, size) : ERROR_FILE_NOT_FOUND;
  });
}

template <typename Char>
LONG enum_value(HKEY key, DWORD index, Char* name, LPDWORD name_chars, LPDWORD type, LPBYTE data, LPDWORD size) {
  return on_key(key, KEY_QUERY_VALUE, false, [&](Key& k, bool&) -> LONG {
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.values[index];
    // The name comes first: if it does not fit, the type, data and size outputs are not touched.
    if (LONG r = give_name(v.name, name, name_chars)) return r;
    return give_data(v, sizeof(Char) == 1, type, data, size);
  });
}

template <typename Char>
LONG enum_key(HKEY key, DWORD index, Char* name, LPDWORD name_chars, Char* key_class, LPDWORD class_chars) {
  return on_key(key, KEY_ENUMERATE_SUB_KEYS, false, [&](Key& k, bool&) -> LONG {
    if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    if (LONG r = give_name(k.subkeys[index].name, name, name_chars)) return r;
    if (key_class && class_chars && *class_chars) key_class[0] = 0;
    if (class_chars) *class_chars = 0;
    return ERROR_SUCCESS;
  });
}

LONG delete_value(HKEY key, const std::string& name) {
  return on_key(key, KEY_SET_VALUE, true, [&](Key& k, bool& changed) -> LONG {
    for (auto it = k.values.begin(); it != k.values.end(); ++it) {
      if (name_equal(it->name, name)) {
        k.values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

// Deletes only a key without subkeys. With an empty `sub` the target is the handle's own key, and
// the handle stays registered until it is closed.
LONG delete_key(HKEY key, const std::string& sub) {
  Target t;
  if (LONG r = resolve(key, t)) return r;
  const size_t base = t.path.size();
  append_parts(t.path, sub);
  // Must come before the callback, where size() - 1 and back() need at least one part.
  if (t.path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  return with_hive(t.hive, true, [&](Key& root, bool& changed) -> LONG {
    if (!walk(root, t.path, base)) return ERROR_KEY_DELETED;
    Key* parent = walk(root, t.path, t.path.size() - 1);
    Key* k = parent ? parent->find_subkey(t.path.back()) : nullptr;
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Refused before anything is changed, so a key with subkeys keeps its values too.
    if (!k->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->remove_subkey(t.path.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace
}  // namespace zandu_registry

using namespace zandu_registry;

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM access, void*, PHKEY result,
                        LPDWORD disposition) {
  return create_key(key, from_a(sub_key), access, result, disposition);
}
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access, void*, PHKEY result,
                        LPDWORD disposition) {
  return create_key(key, from_w(sub_key), access, result, disposition);
}
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  return open_key(key, from_a(sub_key), access, result);
}
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  return open_key(key, from_w(sub_key), access, result);
}

// The predefined keys are never in the handle set, so closing them succeeds and does nothing.
LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  SharedState& s = shared_state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  // Erasing reports whether the handle was there, so a second close finds nothing and is refused
  // before the delete. Both steps happen under the lock that on_key holds while it uses the
  // handle's path.
  if (!key || !s.handles.erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return set_value_checked(key, from_a(name), type, data, size, true);
}
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return set_value_checked(key, from_w(name), type, data, size, false);
}
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value(key, from_a(name), true, type, data, size);
}
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value(key, from_w(name), false, type, data, size);
}
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  return enum_value(key, index, name, name_chars, type, data, size);
}
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  return enum_value(key, index, name, name_chars, type, data, size);
}
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD, LPSTR key_class,
                      LPDWORD class_chars, void*) {
  return enum_key(key, index, name, name_chars, key_class, class_chars);
}
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPWSTR key_class,
                      LPDWORD class_chars, void*) {
  return enum_key(key, index, name, name_chars, key_class, class_chars);
}
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) { return delete_value(key, from_a(name)); }
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) { return delete_value(key, from_w(name)); }
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  // Null is refused here because from_a would turn it into an empty path, and delete_key would
  // then aim at the handle's own key. An empty string does still mean that key.
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  return delete_key(key, from_a(sub_key));
}
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  return delete_key(key, from_w(sub_key));
}
