// Tests of the core object through the runtime module: each test registers ZDRuntime.so (from
// a folder of the process that holds the engine stand-in beside it), the stand-ins of the
// outside components and the analysers into its own registry folder, points the default
// folders into its own tree and creates the core by class id.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ZDCoreInterfaces.h"
#include "StyleEnumers.h"
#include "ZDRuntimeIds.h"
#include "com/api.h"
#include "com/automation.h"
#include "outside/recording.h"
#include "com/registrar.h"
#include "registry/registry.h"
#include "styles_standin/control.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

// An owned BSTR argument or result.
class CoreBstr {
 public:
  CoreBstr() = default;
  CoreBstr(const char16_t* text) : b_(SysAllocString(text)) {}
  CoreBstr(const std::string& text) : CoreBstr(platform_utf8_to_utf16(text).c_str()) {}
  ~CoreBstr() { SysFreeString(b_); }
  CoreBstr(const CoreBstr&) = delete;
  CoreBstr& operator=(const CoreBstr&) = delete;
  operator BSTR() const { return b_; }
  BSTR* operator&() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }
  std::string utf8() const { return platform_utf16_to_utf8(str()); }
  bool null() const { return b_ == nullptr; }

 private:
  BSTR b_ = nullptr;
};

// An event sink of _IDualZDCoreEvents: records "TLDone", "AnalysisDone <text>" and
// "RenderDone <text>" with the thread that saw each.
class CoreEventSink : public IDispatch {
 public:
  struct Event {
    std::string text;
    DWORD thread;
  };
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IDualZDCoreEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::string text;
    switch (id) {
      case DISPID_TLDone: text = "TLDone"; break;
      case DISPID_AnalysisDone: text = "AnalysisDone"; break;
      case DISPID_RenderDone: text = "RenderDone"; break;
      default: text = "event " + std::to_string(id);
    }
    if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR && params->rgvarg[0].bstrVal)
      text += " " + platform_utf16_to_utf8(
                        std::u16string(params->rgvarg[0].bstrVal, SysStringLen(params->rgvarg[0].bstrVal)));
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({text, GetCurrentThreadId()});
    return S_OK;
  }
  std::vector<Event> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    out.swap(events_);
    return out;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const Event& e : Take()) out.push_back(e.text);
    return out;
  }
  int refs() const { return refs_.load(); }

 private:
  std::atomic<int> refs_{1};
  std::mutex mutex_;
  std::vector<Event> events_;
};

class CoreTest : public ::testing::Test {
 protected:
  // The folder every test of the process loads the runtime from: the module and the engine
  // stand-in side by side (the process keeps the module loaded once it was loaded).
  static const std::string& RuntimeFolder() {
    static const std::string folder = [] {
      const std::string dir = std::filesystem::temp_directory_path().string() + "/zdrt_core_" +
                              std::to_string(static_cast<long>(getpid()));
      std::filesystem::create_directories(dir);
      std::error_code ignored;
      // The module itself (a hard link, or a copy across file systems), not a symbolic link:
      // code that finds its own folder through the real path must find this folder.
      std::filesystem::create_hard_link(zandu_test::bin_dir() + "/ZDRuntime.so", dir + "/ZDRuntime.so", ignored);
      if (ignored) std::filesystem::copy_file(zandu_test::bin_dir() + "/ZDRuntime.so", dir + "/ZDRuntime.so", ignored);
      std::filesystem::create_symlink(std::string(ZDRT_DOUBLES_DIR) + "/ORBCore.so", dir + "/ORBCore.so", ignored);
      // The engine stand-in stays loaded for the process, as the module does: each core loads
      // and frees it, and a library with thread-local data unloaded again and again leaves the
      // leak checker stale thread-local entries to trip over at exit.
      dlopen((dir + "/ORBCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(std::filesystem::temp_directory_path().string() + "/zdrt_core_" +
                                        std::to_string(static_cast<long>(getpid())),
                                    e);
      });
      return dir;
    }();
    return folder;
  }

  void SetUp() override {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    ::setenv("ZANDU_ROOT", root_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() + "/user").c_str(), 1);
    ASSERT_EQ(outside_register_module(RuntimeFolder() + "/ZDRuntime.so"), S_OK);
    for (const char* module : {"zdstyles_standin.so", "zdtimeline_standin.so", "zdengine_standin.so",
                               "zdanalysers_standin.so", "zdplayer_standin.so"})
      ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/" + module), S_OK) << module;
    outside_reset();
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core_)), S_OK);
    outside_take_calls();
  }
  void TearDown() override {
    if (core_) {
      if (sinkCookie_) Unadvise();
      EXPECT_EQ(core_->Release(), 0u);
    }
    core_ = nullptr;
    SetErrorInfo(0, nullptr);
    outside_reset();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("ZANDU_ROOT");
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }

  // Another interface of the core (released by the caller).
  template <class T>
  T* As(REFIID iid) {
    T* out = nullptr;
    EXPECT_EQ(core_->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }
  // The last error of the core as "code text".
  std::string LastError() {
    ULONG code = 0;
    CoreBstr text;
    EXPECT_EQ(core_->GetLastErrorCode(&code), S_OK);
    EXPECT_EQ(core_->GetLastErrorDescription(&text), S_OK);
    return std::to_string(code) + " " + text.utf8();
  }
  // The thread's error information as "source: description" ("(none)" when empty).
  static std::string ErrorInfo() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "(none)";
    BSTR source = nullptr, text = nullptr;
    info->GetSource(&source);
    info->GetDescription(&text);
    auto narrow = [](BSTR b) { return b ? platform_utf16_to_utf8(std::u16string(b, SysStringLen(b))) : std::string(); };
    std::string out = narrow(source) + ": " + narrow(text);
    SysFreeString(source);
    SysFreeString(text);
    info->Release();
    return out;
  }
  // The calls one stand-in object logged, as "slot: arguments".
  static std::vector<std::string> Calls(const std::string& object) {
    std::vector<std::string> out;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
    return out;
  }
  // The sink advised on the core's connection point.
  void Advise() {
    IConnectionPointContainer* container = As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ASSERT_NE(container, nullptr);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IDualZDCoreEvents, &point), S_OK);
    ASSERT_EQ(point->Advise(&sink_, &sinkCookie_), S_OK);
    point->Release();
    container->Release();
  }
  void Unadvise() {
    IConnectionPointContainer* container = As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    if (container && container->FindConnectionPoint(DIID__IDualZDCoreEvents, &point) == S_OK) {
      point->Unadvise(sinkCookie_);
      point->Release();
    }
    if (container) container->Release();
    sinkCookie_ = 0;
  }
  // Takes a class's server out of the test's registry: creating it by class id then fails.
  static void UnregisterServer(const char* clsid) {
    const std::string key = std::string("CLSID\\") + clsid + "\\InprocServer32";
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS);
  }

  // The component style stand-in "standin" (found by Init with the component bit) and, with
  // `text`, the component text module.
  static void RegisterComponentStyle(bool text = false) {
    ICatRegister* reg = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                               reinterpret_cast<void**>(&reg)),
              S_OK);
    CATID styles = CATID_ZDComponentStyles, texts = CATID_ZDComponentTexts;
    EXPECT_EQ(reg->RegisterClassImplCategories(CLSID_StandinStylePlain, 1, &styles), S_OK);
    if (text) {
      EXPECT_EQ(reg->RegisterClassImplCategories(CLSID_StandinTextModulePlain, 1, &texts), S_OK);
    }
    reg->Release();
  }

  zandu_test::TempDir registry_;
  zandu_test::TempDir root_;
  IZDCore* core_ = nullptr;
  CoreEventSink sink_;
  DWORD sinkCookie_ = 0;
};
