// Tests of the style catalogue: each test registers the style stand-ins into its own registry
// folder, builds its style folders in a temporary tree and works on a collection made by the
// class's creation function, its environment's module folder placed in that tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "ZDStyleCollection.h"
#include "com/api.h"
#include "outside/recording.h"
#include "styles_standin/control.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

// An owned BSTR argument or result.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
  Bstr(const std::string& text) : Bstr(platform_utf8_to_utf16(text).c_str()) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }
  BSTR* operator&() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string str() const { return ZDText(b_); }
  bool null() const { return b_ == nullptr; }

 private:
  BSTR b_ = nullptr;
};

class StylesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdstyles_standin.so"), S_OK);
    outside_reset();
    module_ = root_.path() + "/module";
    std::filesystem::create_directories(module_);
    ASSERT_EQ(ZDCreateStyleCollection(nullptr, IID_IZDStyleCollection, reinterpret_cast<void**>(&coll_)), S_OK);
    impl_ = static_cast<CZDStyleCollection*>(coll_);
    impl_->SetEnv(std::make_shared<Environment>());  // as the core does right after creation
    impl_->GetEnv()->SetModuleLocation(platform_utf8_to_utf16(module_));
  }
  void TearDown() override {
    if (coll_) coll_->Release();
    outside_reset();
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }

  // An engine style module: folder `name` under `parent` with "data.scm" (display name, then
  // the extra lines).
  static std::string MakeModule(const std::string& parent, const std::string& name,
                                const std::vector<std::string>& lines = {}) {
    const std::string folder = parent + "/" + name;
    std::filesystem::create_directories(folder);
    std::ofstream scm(folder + "/data.scm");
    scm << name << " style\n";
    for (const std::string& l : lines) scm << l << "\n";
    return folder;
  }
  void WriteIni(const std::string& text) { std::ofstream(module_ + "/ZDRT.ini") << text; }
  // Registers a stand-in class under a component category.
  static void RegisterInCategory(REFCLSID clsid, const CATID& category) {
    ICatRegister* reg = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                               reinterpret_cast<void**>(&reg)),
              S_OK);
    CATID id = category;
    EXPECT_EQ(reg->RegisterClassImplCategories(clsid, 1, &id), S_OK);
    reg->Release();
  }
  // Another collection on the same module folder (the caller releases it).
  CZDStyleCollection* Fresh() {
    IZDStyleCollection* fresh = nullptr;
    EXPECT_EQ(ZDCreateStyleCollection(nullptr, IID_IZDStyleCollection, reinterpret_cast<void**>(&fresh)), S_OK);
    auto* f = static_cast<CZDStyleCollection*>(fresh);
    f->SetEnv(std::make_shared<Environment>());
    f->GetEnv()->SetModuleLocation(platform_utf8_to_utf16(module_));
    return f;
  }
  void SetMode(DWORD mode) { impl_->GetEnv()->SetMode(mode); }
  DWORD Mode() { return impl_->GetEnv()->Mode(); }

  // Every style name by index.
  std::vector<std::u16string> Names() {
    ULONG n = 0;
    EXPECT_EQ(coll_->get_Size(&n), S_OK);
    std::vector<std::u16string> out;
    for (ULONG i = 0; i < n; ++i) {
      Bstr name;
      EXPECT_EQ(coll_->GetZDStyleInternalName(i, &name), S_OK);
      out.push_back(name.str());
    }
    return out;
  }
  // The thread's error information: its description, with GUID null and help context 0.
  static std::u16string ErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"(none)";
    GUID guid{};
    DWORD context = 7;
    info->GetGUID(&guid);
    info->GetHelpContext(&context);
    EXPECT_TRUE(guid == GUID_NULL);
    EXPECT_EQ(context, 0u);
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    std::u16string out = ZDText(text);
    SysFreeString(text);
    return out;
  }
  // A record as an enumerator would fill it.
  static _zdstydata Record(const std::u16string& name, ULONG id, LONG kind) {
    _zdstydata r;
    r.name = name;
    r.id = id;
    r.m_ZDSTYTYPE = kind;
    r.displayName = name + u" display";
    r.description = name + u" description";
    r.iconPath = u"/icons/" + name + u"/icon.png";
    r.samplePath = u"/samples/" + name + u".mp4";
    r.defaultTitle = r.defaultCredits = u"T" + name.substr(1) + u"Text";
    if (kind != ZDSTY_TYPE_DES) {
      r.scmFile = u"/icons/" + name + u"/data.scm";
      r.scmLocFile = u"/icons/" + name + u"/strings.txt";
    }
    return r;
  }

  zandu_test::TempDir registry_, root_;
  std::string module_;
  IZDStyleCollection* coll_ = nullptr;
  CZDStyleCollection* impl_ = nullptr;
  AssertCapture asserts_;
};
