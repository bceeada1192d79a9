// The About page, headless: the product names, the version text from the module's version
// record (or none), the notices and the logo drawn on paint.
#include <gtest/gtest.h>

#include <string>

#include "Logging.h"
#include "PageResources.h"
#include "PropPageAbout.h"
#include "com/api.h"
#include "ui/window.h"

namespace {

struct Shown {
  std::string demux_name, parser_name, version, notice;
};

Shown ShowAbout(bool parser, const VS_FIXEDFILEINFO* version) {
  MpgDmxRegisterResources(version);
  HRESULT hr = E_FAIL;
  CUnknown* unk = parser ? PropPageAbout::CreateInstanceParser(nullptr, &hr)
                         : PropPageAbout::CreateInstanceDemux(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  IPropertyPage* page = nullptr;
  EXPECT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
  UiPropertyPageSite* site = UiPropertyPageSite::Create();
  EXPECT_EQ(page->SetPageSite(site), S_OK);
  IUnknown* objects[1] = {unk->GetOwner()};
  EXPECT_EQ(page->SetObjects(1, objects), S_OK);
  PROPPAGEINFO info{};
  EXPECT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle ? info.pszTitle : u""), u"About");
  EXPECT_EQ(info.size.cx, 178 * 6 / 4);  // the dialog's width in pixels
  CoTaskMemFree(info.pszTitle);
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 480, 320, nullptr, nullptr, nullptr, nullptr);
  RECT r{0, 0, 400, 300};
  EXPECT_EQ(page->Activate(parent, &r, FALSE), S_OK);
  const std::vector<HWND> pages = ui_children(parent);
  EXPECT_EQ(pages.size(), 1u);
  const HWND dlg = pages.empty() ? nullptr : pages[0];
  Shown s;
  auto read = [&](int id) {
    const HWND w = GetDlgItem(dlg, id);
    return w ? ui_window_text(w) : std::string();
  };
  s.demux_name = read(IDC_ABOUT_DEMUX_NAME);
  s.parser_name = read(IDC_ABOUT_PARSER_NAME);
  s.version = read(IDC_ABOUT_VERSION);
  s.notice = read(IDC_ABOUT_NOTICE);
  // Painting draws the logo through the mask method; every call succeeds headless.
  if (dlg) SendMessageA(dlg, WM_PAINT, 0, 0);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  page->SetPageSite(nullptr);
  page->Release();
  site->Release();
  DestroyWindow(parent);
  return s;
}

}  // namespace

TEST(AboutPage, Rows) {
  VS_FIXEDFILEINFO v{};
  v.dwSignature = 0xFEEF04BD;
  v.dwFileVersionMS = 0x00010002;
  v.dwFileVersionLS = 0x00030004;
  struct Row {
    bool parser;
    const VS_FIXEDFILEINFO* version;
    const char* demux_name;
    const char* parser_name;
    const char* version_text;
  };
  const Row rows[] = {
      {false, &v, "Korvane (Zandu) MPEG Demultiplexer", "", "1.2.3.4"},
      {true, &v, "", "Korvane (Zandu) Stream Parser", "1.2.3.4"},
      {false, nullptr, "Korvane (Zandu) MPEG Demultiplexer", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version_text);
    const Shown s = ShowAbout(r.parser, r.version);
    EXPECT_EQ(s.demux_name, r.demux_name);
    EXPECT_EQ(s.parser_name, r.parser_name);
    EXPECT_EQ(s.version, r.version_text);
    EXPECT_FALSE(s.notice.empty());
  }
  // The module's own record carries the toolkit's version.
  const VS_FIXEDFILEINFO own = MpgDmxVersionRecord();
  const ModuleVersion& mv = ZanduMpgDmxVersion();
  EXPECT_EQ(own.dwFileVersionMS, (static_cast<DWORD>(mv.major) << 16) | mv.minor);
}
