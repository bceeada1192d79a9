// Class factories over a module's table, DllGetClassObject/DllCanUnloadNow, and the class
// keys of registration.
#include <cstring>

#include "com/api.h"
#include "com/server.h"
#include "win32/module.h"
#include "win32/system.h"

// Serves COM classes from a module's table and writes or removes their registry keys. A class
// request finds its entry by CLSID and wraps it in a ClassFactory, whose CreateInstance goes back
// to the entry to build the object. Living factories and server locks are reported to the module's
// counts, which ComCanUnloadNow asks about. Registration builds paths under HKEY_CLASSES_ROOT,
// passes Win32 codes up through the key helpers and turns them into an HRESULT at the end.
HRESULT CFactoryTemplate::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) const {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An outer object needs the inner one's own IUnknown to control it, so aggregation is refused
  // for any other first interface.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  if (m_lpfnCreate) return m_lpfnCreate(outer, riid, ppv);
  if (!m_lpfnNew) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  CUnknown* object = nullptr;
  try {
    object = m_lpfnNew(outer, &hr);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // A null object is a failure even when hr still says S_OK; a failing hr is kept because it says
  // more.
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // Hold the object while it is asked, so a failed query destroys it.
  object->NonDelegatingAddRef();
  // The non-delegating calls reach the object's own interfaces and count even under an outer. On
  // success the query's reference keeps the object alive past the release below.
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

namespace {

// Holds a bare pointer to the table entry, so the table must outlive the factory. Each factory
// counts as a module object from constructor to destructor.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const CFactoryTemplate* entry) : entry_(entry) { ComModuleObjectCreated(); }
  ~ClassFactory() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return GetInterface(this, ppv);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    // The count is copied out first because ref_ is gone after the delete.
    const ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return entry_->CreateInstance(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    ComModuleLock(lock != FALSE);
    return S_OK;
  }

 private:
  const CFactoryTemplate* entry_;
  RefCount ref_;
};

std::u16string class_key(REFCLSID clsid) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return u"CLSID\\" + std::u16string(text);
}

LONG set_string(HKEY key, const WCHAR* name, const std::u16string& value) {
  // The size is in bytes and includes the terminator: "Both" is stored as (4 + 1) * 2 = 10 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

// Creates HKEY_CLASSES_ROOT\<path> and sets its default value (when `value` is given) and one
// named value.
LONG write_key(const std::u16string& path, const std::u16string* value, const WCHAR* name = nullptr,
               const std::u16string* named = nullptr) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (r) return r;
  // A failed write stays in r and falls through to the close, so the opened key is released either
  // way.
  if (value) r = set_string(key, nullptr, *value);
  if (!r && name && named) r = set_string(key, name, *named);
  RegCloseKey(key);
  return r;
}

HRESULT registry_result(LONG r) { return r == ERROR_SUCCESS ? S_OK : hresult_from_win32(r); }

}  // namespace

HRESULT ComCreateClassFactory(const CFactoryTemplate* entry, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* factory = new (std::nothrow) ClassFactory(entry);
  if (!factory) return E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

HRESULT ComGetClassObject(const CFactoryTemplate* table, int count, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Tested before the table is searched, so an unsupported interface gives E_NOINTERFACE even for
  // a class that is not listed.
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i)
    if (table[i].IsClassID(clsid)) return ComCreateClassFactory(&table[i], riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComCanUnloadNow() { return ComModuleCanUnload() ? S_OK : S_FALSE; }

// Tries a plain delete first and goes into the subkeys only when that fails. A key that is already
// gone counts as success, so removing twice does no harm.
LONG ComDeleteKeyTree(HKEY root, const WCHAR* name) {
  LONG r = RegDeleteKeyW(root, name);
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  HKEY key = nullptr;
  r = RegOpenKeyExW(root, name, 0, KEY_READ, &key);
  if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (r) return r;
  std::u16string base(name);
  base += u'\\';
  for (;;) {
    WCHAR sub[256];
    DWORD chars = 256;
    // Index 0 is asked for on every turn because the subkey found there was just deleted. With
    // subkeys A and B, A goes first and B then moves to index 0; a rising index would miss it.
    if (RegEnumKeyExW(key, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    r = ComDeleteKeyTree(root, (base + sub).c_str());
    if (r) break;
  }
  RegCloseKey(key);
  if (r) return r;
  r = RegDeleteKeyW(root, name);
  return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

HRESULT ComRegisterInprocServer(REFCLSID clsid, const WCHAR* description, const void* module_address,
                                const char* threading_model) {
  const std::string path = platform_module_path(module_address);
  // Only an absolute path is written, since a relative one would depend on the working directory
  // of whichever process loads the server.
  if (path.empty() || path[0] != '/') return E_FAIL;
  const std::u16string key = class_key(clsid);
  const std::u16string desc = description ? description : u"";
  const std::u16string module = platform_utf8_to_utf16(path);
  const std::u16string model = platform_utf8_to_utf16(threading_model ? threading_model : "Both");
  LONG r = write_key(key, &desc);
  if (!r) r = write_key(key + u"\\InprocServer32", &module, u"ThreadingModel", &model);
  return registry_result(r);
}

HRESULT ComUnregisterInprocServer(REFCLSID clsid) {
  return registry_result(ComDeleteKeyTree(HKEY_CLASSES_ROOT, class_key(clsid).c_str()));
}

HRESULT ComRegisterProgID(const WCHAR* prog_id, const WCHAR* version_independent, REFCLSID clsid,
                          const WCHAR* description) {
  if (!prog_id || !*prog_id) return E_INVALIDARG;
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  const std::u16string id(text), desc(description ? description : u""), prog(prog_id);
  LONG r = write_key(prog, &desc);
  if (!r) r = write_key(prog + u"\\CLSID", &id);
  if (!r) r = write_key(class_key(clsid) + u"\\ProgID", &prog);
  // For "App.Thing.1" with version-independent "App.Thing", the latter gets its own CLSID key and
  // a CurVer naming "App.Thing.1", and the class key points back to both names.
  if (!r && version_independent && *version_independent) {
    const std::u16string vi(version_independent);
    r = write_key(vi, &desc);
    if (!r) r = write_key(vi + u"\\CLSID", &id);
    if (!r) r = write_key(vi + u"\\CurVer", &prog);
    if (!r) r = write_key(class_key(clsid) + u"\\VersionIndependentProgID", &vi);
  }
  return registry_result(r);
}

HRESULT ComUnregisterProgID(const WCHAR* prog_id, const WCHAR* version_independent) {
  LONG r = prog_id ? ComDeleteKeyTree(HKEY_CLASSES_ROOT, prog_id) : ERROR_SUCCESS;
  if (!r && version_independent) r = ComDeleteKeyTree(HKEY_CLASSES_ROOT, version_independent);
  return registry_result(r);
}

HRESULT ComRegisterTemplates(const CFactoryTemplate* table, int count, bool do_register, const void* module_address,
                             const char* threading_model) {
  HRESULT result = S_OK;
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& t = table[i];
    if (!t.m_ClsID) continue;
    const HRESULT hr = do_register ? ComRegisterInprocServer(*t.m_ClsID, t.m_Name, module_address, threading_model)
                                   : ComUnregisterInprocServer(*t.m_ClsID);
    // One failing entry does not stop the rest; the last failure is the one returned.
    if (FAILED(hr)) result = hr;
  }
  return result;
}
