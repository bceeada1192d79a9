// Registrar scripts, type-library keys and the component category manager.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "com/api.h"
#include "com/registrar.h"
#include "com/server.h"

namespace {

// --- Registrar scripts ----------------------------------------------------------------
struct Value {
  std::string name;  // empty: the default value
  char type;         // 's', 'd' or 'b'
  std::string data;
};

struct Key {
  std::string name;
  bool no_remove = false, force_remove = false, remove = false;
  std::vector<Value> values;
  std::vector<Key> children;
};

struct Root {
  HKEY hive;
  std::vector<Key> keys;
};

class Parser {
 public:
  Parser(const char* text, const ComReplacements& replacements) : p_(text), replacements_(replacements) {}

  bool parse(std::vector<Root>& roots) {
    for (;;) {
      std::string word;
      if (!next(word)) return ok_;
      Root root{hive(word), {}};
      if (!root.hive || !expect("{") || !keys(root.keys)) return false;
      roots.push_back(std::move(root));
    }
  }

 private:
  static HKEY hive(const std::string& w) {
    if (w == "HKCR" || w == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    if (w == "HKCU" || w == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (w == "HKLM" || w == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    return nullptr;
  }
  // Keys up to the closing brace of the block.
  bool keys(std::vector<Key>& out) {
    for (;;) {
      std::string t;
      if (!next(t)) return false;
      if (t == "}") return true;
      if (t == "{") return false;
      Key key;
      bool is_value = false;
      for (;;) {
        if (t == "NoRemove") key.no_remove = true;
        else if (t == "ForceRemove") key.force_remove = true;
        else if (t == "Delete") key.remove = true;
        else if (t == "val") is_value = true;
        else break;
        if (!next(t)) return false;
      }
      if (t == "{" || t == "}" || t == "=") return false;
      key.name = t;
      std::string after;
      const char* mark = p_;
      if (!next(after)) return false;
      if (is_value) {
        Value v{key.name, 's', {}};
        if (after != "=" || !value(v)) return false;
        if (!values_here_) return false;  // a value outside any key
        values_here_->push_back(std::move(v));
        continue;
      }
      if (after == "=") {
        Value v{"", 's', {}};
        if (!value(v)) return false;
        key.values.push_back(std::move(v));
        mark = p_;
        if (!next(after)) return false;
      }
      if (after == "{") {
        if (++depth_ > kMaxDepth) return false;
        std::vector<Value>* outer = values_here_;
        values_here_ = &key.values;
        const bool good = keys(key.children);
        values_here_ = outer;
        --depth_;
        if (!good) return false;
      } else {
        p_ = mark;  // not this key's block: read again as the next key
      }
      out.push_back(std::move(key));
    }
  }
  bool value(Value& v) {
    std::string type, data;
    if (!next(type) || type.size() != 1 || !std::strchr("sdb", type[0])) return false;
    if (!next(data, true)) return false;
    v.type = type[0];
    v.data = data;
    return valid(v) || (ok_ = false);
  }
  // Numbers and bytes are checked here, so a bad one fails before anything is written.
  static bool valid(const Value& v) {
    if (v.type == 'd') {
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(v.data.c_str(), &end, 0);
      return !v.data.empty() && v.data[0] != '-' && !*end && errno == 0 && n <= 0xFFFFFFFFull;
    }
    if (v.type == 'b') {
      if (v.data.size() % 2) return false;
      for (char c : v.data)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  bool expect(const char* what) {
    std::string t;
    return next(t) && t == what;
  }
  static bool is_guid_at(const char* p) {
    if (*p != '{') return false;
    for (int i = 1; i <= 36; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(p[i])) && p[i] != '-') return false;
    return p[37] == '}';
  }
  // The next token; `quoted_only` asks for a quoted text.
  bool next(std::string& out, bool quoted_only = false) {
    while (*p_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    out.clear();
    if (!*p_) return false;
    if (*p_ == '\'') {
      std::string raw;
      for (++p_;; ++p_) {
        if (!*p_) return ok_ = false;
        if (*p_ == '\'') {
          if (p_[1] != '\'') break;
          ++p_;
        }
        raw.push_back(*p_);
      }
      ++p_;
      return replace(raw, out);
    }
    if (quoted_only) return ok_ = false;
    if (is_guid_at(p_)) {
      out.assign(p_, 38);
      p_ += 38;
      return true;
    }
    if (*p_ == '{' || *p_ == '}' || *p_ == '=') {
      out.assign(1, *p_++);
      return true;
    }
    std::string raw;
    while (*p_ && !std::isspace(static_cast<unsigned char>(*p_)) && !std::strchr("{}='", *p_)) raw.push_back(*p_++);
    return replace(raw, out);
  }
  bool replace(const std::string& raw, std::string& out) {
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out.push_back(raw[i]);
        continue;
      }
      const size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) return ok_ = false;
      const std::string name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out.push_back('%');
      } else {
        bool found = false;
        for (auto& [k, v] : replacements_)
          if (k == name) out += v, found = true;
        if (!found) return ok_ = false;
      }
      i = end;
    }
    return true;
  }

  const char* p_;
  const ComReplacements& replacements_;
  static constexpr int kMaxDepth = 64;  // registry paths end long before this
  std::vector<Value>* values_here_ = nullptr;
  int depth_ = 0;
  bool ok_ = true;
};

HRESULT from_status(LONG status) { return status == ERROR_SUCCESS ? S_OK : hresult_from_win32(status); }

LONG write_value(HKEY key, const Value& v) {
  const char* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == 'd') {
    const DWORD d = static_cast<DWORD>(std::strtoull(v.data.c_str(), nullptr, 0));  // checked by the parser
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
  }
  if (v.type == 'b') {
    std::vector<BYTE> bytes;  // hex pairs, checked by the parser
    for (size_t i = 0; i < v.data.size(); i += 2)
      bytes.push_back(static_cast<BYTE>(std::strtoul(v.data.substr(i, 2).c_str(), nullptr, 16)));
    return RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.data.c_str()),
                        static_cast<DWORD>(v.data.size() + 1));
}

LONG delete_tree(HKEY hive, const std::string& path) {
  return ComDeleteKeyTree(hive, platform_utf8_to_utf16(path).c_str());
}

LONG register_key(HKEY hive, const std::string& parent, const Key& k) {
  const std::string path = parent.empty() ? k.name : parent + "\\" + k.name;
  if (k.remove) return delete_tree(hive, path);
  if (k.force_remove) delete_tree(hive, path);
  HKEY key = nullptr;
  LONG r = RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return r;
  for (const Value& v : k.values)
    if ((r = write_value(key, v)) != ERROR_SUCCESS) break;
  RegCloseKey(key);
  for (const Key& c : k.children)
    if (r == ERROR_SUCCESS) r = register_key(hive, path, c);
  return r;
}

LONG unregister_key(HKEY hive, const std::string& parent, const Key& k) {
  const std::string path = parent.empty() ? k.name : parent + "\\" + k.name;
  if (!k.no_remove) return delete_tree(hive, path);
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return ERROR_SUCCESS;
  for (const Value& v : k.values)
    if (!v.name.empty()) RegDeleteValueA(key, v.name.c_str());
  RegCloseKey(key);
  LONG r = ERROR_SUCCESS;
  for (const Key& c : k.children) {
    const LONG cr = unregister_key(hive, path, c);
    if (r == ERROR_SUCCESS) r = cr;
  }
  return r;
}

}  // namespace

HRESULT ComRunRegistrarScript(const char* script, const ComReplacements& replacements, bool do_register) {
  if (!script) return E_POINTER;
  std::vector<Root> roots;
  Parser parser(script, replacements);
  if (!parser.parse(roots)) return static_cast<HRESULT>(0x80020009u);  // DISP_E_EXCEPTION, as the platform registrar answers a bad script
  LONG r = ERROR_SUCCESS;
  for (const Root& root : roots)
    for (const Key& k : root.keys) {
      const LONG kr = do_register ? register_key(root.hive, "", k) : unregister_key(root.hive, "", k);
      if (r == ERROR_SUCCESS) r = kr;
      if (do_register && r != ERROR_SUCCESS) return from_status(r);
    }
  return from_status(r);
}

HRESULT ComCheckRegistrarScript(const char* script, const ComReplacements& replacements) {
  if (!script) return E_POINTER;
  std::vector<Root> roots;
  Parser parser(script, replacements);
  return parser.parse(roots) ? S_OK : static_cast<HRESULT>(0x80020009u);
}

// --- Type libraries -------------------------------------------------------------------
namespace {

const char* const kAutomationMarshaller = "{00020424-0000-0000-C000-000000000046}";

LONG set_string(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return r;
}

std::string version_text(const ComTypeLibInfo& lib) {
  char text[24];
  std::snprintf(text, sizeof text, "%x.%x", static_cast<unsigned>(lib.major), static_cast<unsigned>(lib.minor));
  return text;
}

}  // namespace

HRESULT ComRegisterTypeLib(const ComTypeLibInfo& lib, const std::string& module_path) {
  if (!lib.libid) return E_POINTER;
  const std::string libid = ComGuidText(*lib.libid);
  const std::string base = "TypeLib\\" + libid + "\\" + version_text(lib);
  std::string dir = module_path.substr(0, module_path.find_last_of('/') == std::string::npos ? 0 : module_path.find_last_of('/'));
  LONG r = set_string(base, nullptr, lib.help_string ? lib.help_string : "");
  if (r == ERROR_SUCCESS) r = set_string(base + "\\0\\win32", nullptr, module_path);
  if (r == ERROR_SUCCESS) r = set_string(base + "\\FLAGS", nullptr, "0");
  if (r == ERROR_SUCCESS) r = set_string(base + "\\HELPDIR", nullptr, dir);
  for (int i = 0; i < lib.interface_count && r == ERROR_SUCCESS; ++i) {
    const std::string key = "Interface\\" + ComGuidText(*lib.interfaces[i].iid);
    r = set_string(key, nullptr, lib.interfaces[i].name);
    if (r == ERROR_SUCCESS) r = set_string(key + "\\ProxyStubClsid32", nullptr, kAutomationMarshaller);
    if (r == ERROR_SUCCESS) r = set_string(key + "\\TypeLib", nullptr, libid);
    if (r == ERROR_SUCCESS) r = set_string(key + "\\TypeLib", "Version", version_text(lib));
  }
  return from_status(r);
}

HRESULT ComUnregisterTypeLib(const ComTypeLibInfo& lib) {
  if (!lib.libid) return E_POINTER;
  const std::string libkey = "TypeLib\\" + ComGuidText(*lib.libid);
  LONG r = delete_tree(HKEY_CLASSES_ROOT, libkey + "\\" + version_text(lib));
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libkey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    char name[64];
    DWORD chars = sizeof name;
    const bool empty = RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
    RegCloseKey(key);
    if (empty) delete_tree(HKEY_CLASSES_ROOT, libkey);
  }
  for (int i = 0; i < lib.interface_count; ++i) {
    const LONG ir = delete_tree(HKEY_CLASSES_ROOT, "Interface\\" + ComGuidText(*lib.interfaces[i].iid));
    if (r == ERROR_SUCCESS) r = ir;
  }
  return from_status(r);
}

// --- Component categories -------------------------------------------------------------
namespace {

class ClassEnum final : public IEnumCLSID {
 public:
  explicit ClassEnum(std::vector<CLSID> ids) : ids_(std::move(ids)) { ComModuleObjectCreated(); }
  ~ClassEnum() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumCLSID) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    const ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT Next(ULONG count, CLSID* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && pos_ < ids_.size(); ++n) out[n] = ids_[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = ids_.size() - pos_;
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override { return pos_ = 0, S_OK; }
  HRESULT Clone(IEnumCLSID** copy) override {
    if (!copy) return E_POINTER;
    auto* c = new (std::nothrow) ClassEnum(ids_);
    if (!c) return E_OUTOFMEMORY;
    c->pos_ = pos_;
    *copy = c;
    return S_OK;
  }

 private:
  RefCount ref_{1};
  std::vector<CLSID> ids_;
  size_t pos_ = 0;
};

bool key_exists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class CategoryManager final : public ICatRegister, public ICatInformation {
 public:
  CategoryManager() { ComModuleObjectCreated(); }
  ~CategoryManager() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICatRegister) return GetInterface(static_cast<ICatRegister*>(this), ppv);
    if (riid == IID_ICatInformation) return GetInterface(static_cast<ICatInformation*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    const ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) override {
    if (count && !infos) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      char locale[16];
      std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(infos[i].lcid));
      OLECHAR text[129];
      std::memcpy(text, infos[i].szDescription, sizeof infos[i].szDescription);
      text[128] = 0;
      const LONG r = set_string("Component Categories\\" + ComGuidText(infos[i].catid), locale,
                                platform_utf16_to_utf8(text));
      if (r != ERROR_SUCCESS) return from_status(r);
    }
    return S_OK;
  }
  HRESULT UnRegisterCategories(ULONG count, CATID* ids) override {
    return remove_each("Component Categories\\", "", count, ids);
  }
  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    return add_each(clsid, "Implemented Categories", count, ids);
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    return remove_each("CLSID\\" + ComGuidText(clsid) + "\\Implemented Categories\\", "", count, ids);
  }
  HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    return add_each(clsid, "Required Categories", count, ids);
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    return remove_each("CLSID\\" + ComGuidText(clsid) + "\\Required Categories\\", "", count, ids);
  }
  HRESULT EnumClassesOfCategories(ULONG implemented_count, const CATID* implemented, ULONG, const CATID*,
                                  IEnumCLSID** classes) override {
    if (!classes || (implemented_count && !implemented)) return E_POINTER;
    *classes = nullptr;
    std::vector<CLSID> found;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &root) == ERROR_SUCCESS) {
      char name[64];
      for (DWORD i = 0;; ++i) {
        DWORD chars = sizeof name;
        if (RegEnumKeyExA(root, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        CLSID clsid;
        if (!ComGuidFromText(name, &clsid)) continue;
        if (IsClassOfCategories(clsid, implemented_count, implemented, 0, nullptr) == S_OK) found.push_back(clsid);
      }
      RegCloseKey(root);
    }
    *classes = new (std::nothrow) ClassEnum(std::move(found));
    return *classes ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implemented_count, const CATID* implemented, ULONG,
                              const CATID*) override {
    if (implemented_count && !implemented) return E_POINTER;
    const std::string base = "CLSID\\" + ComGuidText(clsid) + "\\Implemented Categories\\";
    for (ULONG i = 0; i < implemented_count; ++i)
      if (!key_exists(base + ComGuidText(implemented[i]))) return S_FALSE;
    return S_OK;
  }

 private:
  static HRESULT add_each(REFCLSID clsid, const char* kind, ULONG count, CATID* ids) {
    if (count && !ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      const std::string path = "CLSID\\" + ComGuidText(clsid) + "\\" + kind + "\\" + ComGuidText(ids[i]);
      HKEY key = nullptr;
      const LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      if (r != ERROR_SUCCESS) return from_status(r);
      RegCloseKey(key);
    }
    return S_OK;
  }
  static HRESULT remove_each(const std::string& base, const char*, ULONG count, CATID* ids) {
    if (count && !ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) delete_tree(HKEY_CLASSES_ROOT, base + ComGuidText(ids[i]));
    return S_OK;
  }
  RefCount ref_{1};
};

}  // namespace

HRESULT ComCreateCategoryManager(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* m = new (std::nothrow) CategoryManager;
  if (!m) return E_OUTOFMEMORY;
  const HRESULT hr = m->QueryInterface(riid, ppv);
  m->Release();
  return hr;
}
