// CoCreateInstance: built-in classes, then in-process servers loaded by absolute path;
// initialisation counts and GUID creation.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "com/api.h"
#include "com/registrar.h"
#include "registry/registry.h"
#include "shared_state.h"
#include "win32/process_state.h"
#include "win32/system.h"

__attribute__((visibility("default"))) inline std::atomic<zandu_com::SharedState*> zandu_com_state_v1{nullptr};

namespace zandu_com {

SharedState& shared_state() { return platform_process_state<SharedState, 1>(zandu_com_state_v1); }

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

void debug(const std::string& text) { OutputDebugStringA(("COM: " + text + "\n").c_str()); }

// The InprocServer32 path of a class, or the failure.
HRESULT server_path(REFCLSID clsid, std::string& path) {
  WCHAR id[40];
  StringFromGUID2(clsid, id, 40);
  const std::u16string key = u"CLSID\\" + std::u16string(id) + u"\\InprocServer32";
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size);
  std::string value(size, '\0');
  if (r == ERROR_SUCCESS) r = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return REGDB_E_CLASSNOTREG;
  value.resize(std::strlen(value.c_str()));
  path = value;
  return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

HRESULT load_server(const std::string& path, GetClassObjectFn& entry) {
  if (path[0] != '/') {
    debug("refusing the relative module path \"" + path + "\"");
    return CO_E_DLLNOTFOUND;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    debug("the module \"" + path + "\" is not a regular file");
    return CO_E_DLLNOTFOUND;
  }
  SharedState& s = shared_state();
  std::lock_guard<std::mutex> guard(s.mutex);
  void*& module = s.servers[path];
  if (!module) module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    debug("cannot load \"" + path + "\": " + (why ? why : "unknown"));
    s.servers.erase(path);
    return CO_E_ERRORINDLL;
  }
  entry = reinterpret_cast<GetClassObjectFn>(::dlsym(module, "DllGetClassObject"));
  if (!entry) {
    debug("\"" + path + "\" has no DllGetClassObject");
    return CO_E_ERRORINDLL;
  }
  return S_OK;
}

thread_local int t_init_count = 0;

}  // namespace
}  // namespace zandu_com

using namespace zandu_com;

void ComRegisterBuiltinClass(REFCLSID clsid, HRESULT (*create)(IUnknown*, REFIID, void**)) {
  SharedState& s = shared_state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.builtin[clsid] = create;
}

void ComUnregisterBuiltinClass(REFCLSID clsid) {
  SharedState& s = shared_state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.builtin.erase(clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::string path;
  HRESULT hr = server_path(clsid, path);
  if (FAILED(hr)) return hr;
  GetClassObjectFn entry = nullptr;
  hr = load_server(path, entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CreateFn builtin = nullptr;
  {
    SharedState& s = shared_state();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.builtin.find(clsid);
    if (it != s.builtin.end()) builtin = it->second;
  }
  // The standard component category manager is always served here.
  if (!builtin && clsid == CLSID_StdComponentCategoriesMgr) builtin = ComCreateCategoryManager;
  if (builtin) {
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return builtin(outer, riid, ppv);
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CoInitializeEx(void*, DWORD) {
  const HRESULT forced = shared_state().initialize_result.load();
  if (FAILED(forced)) return forced;
  return t_init_count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

void ComTestSetGuidSource(HRESULT (*source)(GUID*)) { platform_set_guid_source(source); }
void ComTestSetInitializeResult(HRESULT result) { shared_state().initialize_result.store(result); }
