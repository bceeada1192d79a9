// Registration by a module's DllRegisterServer, creation through the registry, the error
// codes of creation, ProgIDs, identifier text, initialisation and GUID creation.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "com/com.h"
#include "probe.h"
#include "registry_fixture.h"

namespace {

// Loads the probe server with dlopen, has it register itself, and then checks what the registry
// holds and how classes are created from it. The ServerTest fixture registers the module before
// each of its tests, so they start with the keys written. The module's DllCanUnloadNow serves as
// the gauge for objects or locks left behind. Small helpers read, list and plant entries under
// HKEY_CLASSES_ROOT, and Outer plays the aggregating object. The GUID text and runtime tests at
// the end use no fixture, as they need no module.
std::string probe_path() {
  char buf[PATH_MAX];
  const std::string p = zandu_test::bin_dir() + "/zanducomprobe.so";
  // Registration is expected to store the resolved path, so the text compared with it has symbolic
  // links resolved too. If realpath fails, the unresolved path is returned and the load in SetUp
  // reports the problem.
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// A null name reads the key's default value. Failures come back as marker texts, so a failed
// comparison shows whether the key or the value was absent.
std::string read_sz(const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[PATH_MAX] = {};
  // Size goes in as the buffer's capacity and comes back as the number of bytes stored.
  DWORD size = sizeof buf, type = 0;
  LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : "<no value>";
}

std::vector<std::string> root_keys() {
  std::vector<std::string> out;
  // Enumeration is by index and ends at the first error of whatever kind, so the keys must not
  // change while it runs.
  for (DWORD i = 0;; ++i) {
    char name[300];
    // The call overwrites chars with the length of the name it found, so the full capacity has to
    // be set again on each pass.
    DWORD chars = sizeof name;
    if (RegEnumKeyExA(HKEY_CLASSES_ROOT, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(name);
  }
  return out;
}

// Plants a class entry that points at a chosen path, without going through a server's own
// registration. The assertions return from this helper only; the calling test goes on.
void set_server(const CLSID& clsid, const std::string& path) {
  HKEY k = nullptr;
  const std::string key = "CLSID\\" + ComGuidText(clsid) + "\\InprocServer32";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // A null value name sets the default value, and the size includes the terminating zero, as
  // REG_SZ data should.
  ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

class ServerTest : public RegistryTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because reg_ below already writes to the registry.
    RegistryTest::SetUp();
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // the module's symbols out of the global scope, so its exports are reached through dlsym.
    module_ = dlopen(probe_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    // dlsym returns an untyped address, so these casts must match the exported signatures; the
    // compiler can't check them.
    reg_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    unreg_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllUnregisterServer"));
    can_unload_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
    ASSERT_TRUE(reg_ && unreg_ && can_unload_);
    ASSERT_EQ(reg_(), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the module may not have loaded. The
    // function pointers above dangle once it is closed.
    if (module_) dlclose(module_);
    RegistryTest::TearDown();
  }
  void* module_ = nullptr;
  HRESULT (*reg_)() = nullptr;
  HRESULT (*unreg_)() = nullptr;
  HRESULT (*can_unload_)() = nullptr;
};

// An outer object for the aggregated creation.
class Outer final : public IUnknown {
 public:
  // Answers for IUnknown itself, which makes this object the identity of the aggregate, and passes
  // other requests to the inner object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) return GetInterface(this, ppv);
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref.increment(); }
  ULONG Release() override { return ref.decrement(); }  // lives on the test's stack
  // Starts at 1 for the test's own hold, so balanced use must bring it back to 1.
  RefCount ref{1};
  // Receives the inner object's own IUnknown straight from CoCreateInstance. It carries a
  // reference that the test must release by hand.
  IUnknown* inner = nullptr;
};

}  // namespace

TEST_F(ServerTest, RegistrationWritesTheClassKeys) {
  const std::string key = "CLSID\\" + ComGuidText(CLSID_ComProbe);
  EXPECT_EQ(read_sz(key, nullptr), "Zandu COM probe");
  EXPECT_EQ(read_sz(key + "\\InprocServer32", nullptr), probe_path());
  EXPECT_EQ(read_sz(key + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(read_sz(key + "\\ProgID", nullptr), "Zandu.ComProbe.1");
  EXPECT_EQ(read_sz(key + "\\VersionIndependentProgID", nullptr), "Zandu.ComProbe");
  EXPECT_EQ(read_sz("Zandu.ComProbe\\CurVer", nullptr), "Zandu.ComProbe.1");
  // Registering twice changes nothing.
  ASSERT_EQ(reg_(), S_OK);
  // The vectors are compared in order, so this also fixes the order in which the root keys are
  // enumerated.
  EXPECT_EQ(root_keys(), (std::vector<std::string>{"CLSID", "Zandu.ComProbe", "Zandu.ComProbe.1"}));
  // Unregistering leaves no key of the module, and the CLSID key.
  ASSERT_EQ(unreg_(), S_OK);
  EXPECT_EQ(root_keys(), (std::vector<std::string>{"CLSID"}));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &k), ERROR_SUCCESS);
  char name[64];
  DWORD chars = sizeof name;
  // Index 0 already reports the end, so neither of the two class keys is left under CLSID.
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"Zandu.ComProbe", &clsid), CO_E_CLASSSTRING);
  IProbe* p = nullptr;
  // The fixture still has the module loaded at this point, yet creation fails, because the class
  // is looked up in the registry.
  EXPECT_EQ(CoCreateInstance(CLSID_ComProbe, nullptr, CLSCTX_ALL, IID_IProbe, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ServerTest, CreatesPlainAndAggregatedAndUnloadFollowsObjects) {
  for (const CLSID* clsid : {&CLSID_ComProbe, &CLSID_ComProbeMapped}) {
    // Each class returns its own number from Kind, which proves that the right one was created.
    const int kind = *clsid == CLSID_ComProbe ? 1 : 2;
    EXPECT_EQ(can_unload_(), S_OK);
    IProbe* p = nullptr;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_EQ(p->Kind(), kind);
    // One live object is enough to keep the module; the release below must be the last one, hence
    // the expected 0.
    EXPECT_EQ(can_unload_(), S_FALSE);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(can_unload_(), S_OK);

    Outer outer;
    // With an outer object only IID_IUnknown may be requested, and the pointer returned is the
    // inner object's private IUnknown.
    ASSERT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    // Outer doesn't know IProbe and forwards to the inner object. The reference gained is counted
    // on the outer object.
    ASSERT_EQ(outer.QueryInterface(IID_IProbe, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_EQ(p->Kind(), kind);
    IUnknown* identity = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // An interface of the inner object must lead back to the outer IUnknown, or the aggregate
    // would show two identities.
    EXPECT_EQ(identity, &outer);
    identity->Release();
    p->Release();
    // The outer count went from 1 to 2 for p and to 3 for identity, and the two releases bring it
    // back to 1.
    EXPECT_EQ(outer.ref.value(), 1u);
    EXPECT_EQ(can_unload_(), S_FALSE);
    // The inner object has a count of its own that the outer references never touched, so this
    // single release destroys it.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(can_unload_(), S_OK);
  }
  // A server lock keeps the module too.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_ComProbe, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock belongs to the module and not to this factory, so it outlasts the release below and
  // can be undone later through another factory.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(can_unload_(), S_FALSE);
  ASSERT_EQ(CoGetClassObject(CLSID_ComProbe, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(can_unload_(), S_OK);
}

TEST_F(ServerTest, EachCreationFailureHasItsCode) {
  // This identifier is never given to set_server, so the lookup finds no key for it.
  const CLSID kUnknownClass = {0x7A616E64, 0x00FF, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kRelative = {0x7A616E64, 0x0101, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kFolder = {0x7A616E64, 0x0102, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kNotALibrary = {0x7A616E64, 0x0103, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kNoEntry = {0x7A616E64, 0x0104, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kNotServed = {0x7A616E64, 0x0105, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  const CLSID kMissingFile = {0x7A616E64, 0x0106, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  // The file name is that of a real module, but a path that isn't absolute must be refused.
  set_server(kRelative, "zanducomprobe.so");
  set_server(kFolder, dir_.path());
  const std::string text = dir_.file("not_a_library.so");
  // The file exists but holds only four bytes of text, which separates a failed load from a
  // missing file.
  ASSERT_TRUE(zandu_test::write_file(text, "text", 4));
  set_server(kNotALibrary, text);
  set_server(kNoEntry, zandu_test::bin_dir() + "/zanduplatformprobe.so");
  // The module loads and has its entry point, but its class table lacks this identifier, so the
  // error is the module's own answer.
  set_server(kNotServed, probe_path());
  set_server(kMissingFile, dir_.file("missing.so"));
  const IID kNone = {0x7A616E64, 0x7777, 0, {0}};
  Outer outer;
  struct Row {
    const char* what;
    const CLSID* clsid;
    IUnknown* outer;
    const IID* iid;
    HRESULT result;
  } rows[] = {
      {"class not registered", &kUnknownClass, nullptr, &IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"relative module path", &kRelative, nullptr, &IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module path is a folder", &kFolder, nullptr, &IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module file missing", &kMissingFile, nullptr, &IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module does not load", &kNotALibrary, nullptr, &IID_IUnknown, CO_E_ERRORINDLL},
      {"module without DllGetClassObject", &kNoEntry, nullptr, &IID_IUnknown, CO_E_ERRORINDLL},
      {"module does not serve the class", &kNotServed, nullptr, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"aggregate asked for another interface", &CLSID_ComProbe, &outer, &IID_IProbe, CLASS_E_NOAGGREGATION},
      {"mapped aggregate asked for another interface", &CLSID_ComProbeMapped, &outer, &IID_IProbe, CLASS_E_NOAGGREGATION},
      {"interface not offered", &CLSID_ComProbe, nullptr, &kNone, E_NOINTERFACE},
      {"mapped interface not offered", &CLSID_ComProbeMapped, nullptr, &kNone, E_NOINTERFACE},
  };
  for (const Row& r : rows) {
    // A non-null start value makes the null check below meaningful: the failing call itself must
    // have cleared the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(*r.clsid, r.outer, CLSCTX_ALL, *r.iid, &p), r.result) << r.what;
    EXPECT_EQ(p, nullptr) << r.what;
  }
  EXPECT_EQ(CoCreateInstance(CLSID_ComProbe, nullptr, CLSCTX_ALL, IID_IProbe, nullptr), E_POINTER);
  // None of the failed creations may leave an object or a lock behind.
  EXPECT_EQ(can_unload_(), S_OK);
}

namespace {
// Its Kind of 3 differs from the module's 1 and 2, so the test can tell which implementation
// answered.
class ComObjectRootProbe : public ComObjectRoot, public IProbe {
 public:
  BEGIN_INTERFACE_MAP(ComObjectRootProbe)
  INTERFACE_ENTRY(IID_IProbe, IProbe)
  END_INTERFACE_MAP()
  int Kind() override { return 3; }
};
HRESULT make_builtin(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<ComObjectRootProbe>(outer, riid, ppv);
}
}  // namespace

TEST_F(ServerTest, BuiltinClassesComeFirst) {
  // The same class is also registered by the module, so this shows which source wins. The entry
  // stays until it is unregistered below, after which the module answers again.
  ComRegisterBuiltinClass(CLSID_ComProbe, &make_builtin);
  IProbe* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ComProbe, nullptr, CLSCTX_ALL, IID_IProbe, reinterpret_cast<void**>(&p)), S_OK);
  EXPECT_EQ(p->Kind(), 3);
  p->Release();
  ComUnregisterBuiltinClass(CLSID_ComProbe);
  ASSERT_EQ(CoCreateInstance(CLSID_ComProbe, nullptr, CLSCTX_ALL, IID_IProbe, reinterpret_cast<void**>(&p)), S_OK);
  EXPECT_EQ(p->Kind(), 1);
  p->Release();
}

TEST_F(ServerTest, KeyHandlesWorkAcrossModules) {
  // The key is opened by the module's copy of the registry layer and then read and closed by the
  // test's copy, so both must understand the same handle.
  auto open = reinterpret_cast<HKEY (*)(const char*)>(dlsym(module_, "ProbeOpenKey"));
  ASSERT_NE(open, nullptr);
  HKEY k = open("Zandu.ComProbe\\CurVer");
  ASSERT_NE(k, nullptr);
  char buf[64];
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "Zandu.ComProbe.1");
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // A second close must be recognised as stale and reported as an error.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(ServerTest, ProgIdsResolveThroughCurVer) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"Zandu.ComProbe", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ComProbe);
  clsid = GUID_NULL;
  // The lower-case spelling must resolve too, since key names compare without case.
  EXPECT_EQ(CLSIDFromProgID(u"zandu.comprobe.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ComProbe);
  // A newer current version wins over the version-independent key's own CLSID.
  const CLSID kV2 = {0x7A616E64, 0x0200, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xB1}};
  ASSERT_EQ(ComRegisterProgID(u"Zandu.ComProbe.2", u"Zandu.ComProbe", kV2, u"v2"), S_OK);
  // CLSIDFromString takes a ProgID as well as a braced identifier.
  EXPECT_EQ(CLSIDFromString(u"Zandu.ComProbe", &clsid), S_OK);
  EXPECT_EQ(clsid, kV2);
  LPOLESTR prog = nullptr;
  // The reverse lookup reads the ProgID stored under the class itself, so the newer version
  // registered for kV2 doesn't change it.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_ComProbe, &prog), S_OK);
  EXPECT_EQ(std::u16string(prog), u"Zandu.ComProbe.1");
  CoTaskMemFree(prog);
  // The mapped class is registered without a ProgID, so there is nothing to return.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_ComProbeMapped, &prog), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"Nothing.Here", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"Nothing.Here", &clsid), CO_E_CLASSSTRING);
}

TEST(GuidText, RoundTripsAndRefusesMalformedText) {
  const GUID g = {0x01C387D0, 0xE31C, 0x4630, {0x99, 0x31, 0x12, 0xC2, 0x87, 0xF6, 0x2A, 0x4B}};
  // Text length is 32 digits, 4 hyphens and 2 braces, 38 characters; the terminating zero makes
  // 39. A buffer of 38 is therefore refused with 0.
  WCHAR text[39];
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{01C387D0-E31C-4630-9931-12C287F62A4B}");
  GUID back = GUID_NULL;
  EXPECT_EQ(IIDFromString(u"{01c387d0-e31c-4630-9931-12c287f62a4b}", &back), S_OK);
  EXPECT_EQ(back, g);
  LPOLESTR s = nullptr;
  ASSERT_EQ(StringFromCLSID(g, &s), S_OK);
  EXPECT_EQ(std::u16string(s), text);
  CoTaskMemFree(s);
  // In order: no braces, a digit short, a digit too many, a wrong separator, a letter that is no
  // hex digit, and no text.
  for (const char16_t* bad : {u"01C387D0-E31C-4630-9931-12C287F62A4B", u"{01C387D0-E31C-4630-9931-12C287F62A4}",
                              u"{01C387D0-E31C-4630-9931-12C287F62A4BB}", u"{01C387D0+E31C-4630-9931-12C287F62A4B}",
                              u"{01C387D0-E31C-4630-9931-12C287F62A4G}", u""})
    EXPECT_EQ(IIDFromString(bad, &back), E_INVALIDARG) << platform_utf16_to_utf8(bad);
}

namespace {
HRESULT fixed_guid(GUID* g) {
  *g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  return S_OK;
}
HRESULT failing_guid(GUID*) { return E_FAIL; }
}  // namespace

TEST(ComRuntime, InitialiseCountsAndGuidsCanBeFixedOrFail) {
  // Initialisation is counted per thread, so a new thread starts from zero whatever the test's own
  // thread has done.
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // The nested call returns S_FALSE but still counts, so two CoUninitialize calls are needed
    // before CoInitialize returns S_OK again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
    ComTestSetInitializeResult(E_OUTOFMEMORY);
    EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
    ComTestSetInitializeResult(S_OK);
  }).join();
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);          // version 4
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);  // variant 1
  ComTestSetGuidSource(&fixed_guid);
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  // Each field is padded to its full width, so 1 becomes 00000001 and the last two bytes, 10 and
  // 11, become 0A0B.
  EXPECT_EQ(ComGuidText(a), "{00000001-0002-0003-0405-060708090A0B}");
  ComTestSetGuidSource(&failing_guid);
  EXPECT_EQ(CoCreateGuid(&a), E_FAIL);
  // Null puts the normal source back; otherwise later calls would go on failing.
  ComTestSetGuidSource(nullptr);
  EXPECT_EQ(CoCreateGuid(&a), S_OK);
}
