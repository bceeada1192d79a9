// The property page, headless: what it shows, the enabling rules, pending values committed on
// Apply, "Clear filename".
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "com/api.h"
#include "mux_filter.h"
#include "mux_page.h"
#include "registry_scope.h"
#include "ui/controls.h"
#include "ui/window.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;

namespace {

// A filter at its default settings with its property page shown on it. The shown object owns the
// window side; page, site, parent and dlg are borrowed from it and must not be used once it is
// reset.
struct shown_page {
  CMpegMuxFilter* f = nullptr;
  std::unique_ptr<UiShownPage> shown;
  IPropertyPage* page = nullptr;
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr, dlg = nullptr;

  // prepare runs after the reset and before the page exists, so the page is first shown over the
  // state that prepare set up.
  explicit shown_page(const std::function<void(CMpegMuxFilter*)>& prepare = nullptr) {
    register_page_resources();
    HRESULT hr = S_OK;
    f = static_cast<CMpegMuxFilter*>(CMpegMuxFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    // A new filter loads the settings an earlier one saved, so without this reset the values shown
    // would depend on which tests ran before.
    f->config()->ResetToDefaults();
    if (prepare) prepare(f);
    CUnknown* unk = CMpegMuxPropPage::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    IPropertyPage* created = nullptr;
    unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&created));
    IUnknown* objects[1] = {static_cast<IBaseFilter*>(f)};
    shown = std::make_unique<UiShownPage>(created, objects, 1, 480, 400, RECT{0, 0, 400, 360});
    created->Release();
    EXPECT_EQ(shown->result, S_OK);
    page = shown->page;
    site = shown->site;
    parent = shown->parent;
    dlg = shown->dialog;
  }
  ~shown_page() {
    // The page was handed the filter as its object, so it goes first. Left to member destruction,
    // it would outlive the release below.
    shown.reset();
    f->NonDelegatingRelease();
  }
  HWND item(int id) const { return GetDlgItem(dlg, id); }
  bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
  // Sends what a control would send its parent: notification code in the high word, id in the low
  // word, the control's handle in lParam.
  void command(int id, int code) { SendMessageA(dlg, WM_COMMAND, (static_cast<WPARAM>(code) << 16) | static_cast<WORD>(id), reinterpret_cast<LPARAM>(item(id))); }
};

}  // namespace

TEST(MuxFilterPage, ShowsTheSettingsAndCommitsOnApply) {
  shown_page p;
  ASSERT_NE(p.dlg, nullptr);
  EXPECT_EQ(ui_window_text(p.item(IDC_COMPANY)), "Korvane AG");
  // rfind from position 0 is a prefix test, so the version number itself is left free.
  EXPECT_EQ(ui_window_text(p.item(IDC_VERSION)).rfind("Version ", 0), 0u);
  const HWND list = p.item(IDC_MUX_TYPE);
  EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 15);
  const LRESULT sel = SendMessageA(list, CB_GETCURSEL, 0, 0);
  // The item data carries the multiplex type, which differs from the list position: position 6,
  // chosen below, gives type 5.
  EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0), 2);
  // Stopped, no file name: the type controls are on, the file controls off.
  EXPECT_TRUE(p.enabled(IDC_MUX_TYPE));
  EXPECT_FALSE(p.enabled(IDC_SPLIT));
  // Choose "MPEG TS" and split mode, apply.
  SendMessageA(list, CB_SETCURSEL, 6, 0);
  // CB_SETCURSEL and CheckDlgButton do not notify the dialog, so each change is followed by its
  // command; the page learns of the choice from that.
  p.command(IDC_MUX_TYPE, CBN_SELCHANGE);
  CheckDlgButton(p.dlg, IDC_SPLIT, 1);
  p.command(IDC_SPLIT, BN_CLICKED);
  EXPECT_EQ(p.page->IsPageDirty(), S_OK);
  EXPECT_EQ(p.page->Apply(), S_OK);
  EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(p.f->mux_type(), 5);
  intptr_t v = 0;
  p.f->GetOption(MPEGMUX_OPT_SPLIT_MODE, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(p.f->params().MPEGType, 5u);
}

TEST(MuxFilterPage, EnablingRules) {
  zandu_test::TempDir dir;
  const std::string name = dir.file("page.mpg");
  // The first four fields set the filter up, the last three are expected: type_on for the type
  // list and the sync box, file_on for split mode and maximum size.
  struct row {
    uint32_t display_mode;
    bool named, running;
    int32_t type;
    bool type_on, file_on, selected;
  } rows[] = {
      {2, true, false, 2, false, false, true},   // display mode 2: everything off
      {1, false, false, 2, true, true, true},    // display mode 1: everything on
      {1, true, true, 2, true, true, true},      // ... even while running
      {0, true, true, 2, false, false, true},    // running: the type and the file are fixed
      {0, true, false, 2, true, true, true},     // stopped with a file name
      {0, false, false, 6, true, false, false},  // a type not in the list: no selection
  };
  for (const row& r : rows) {
    shown_page p([&](CMpegMuxFilter* f) {
      f->SetOption(MPEGMUX_OPT_DISPLAY_MODE, r.display_mode);
      if (r.named) f->SetFileName(platform_utf8_to_utf16(name).c_str(), nullptr);
      if (r.running) {
        EXPECT_EQ(f->Run(0), S_OK);  // no input connected: no session
      }
      // SetMuxType refuses 6, so the type goes in through the settings: the defaults of type 2
      // with only the type number changed.
      if (r.type == 6) {
        mpeg_m_settings s{};
        mpegOutMuxDefaults(&s, 2);
        s.programStreamType = 6;
        f->SetSettings(&s);
      }
    });
    EXPECT_EQ(p.enabled(IDC_MUX_TYPE), r.type_on) << r.display_mode;
    EXPECT_EQ(p.enabled(IDC_SYNC), r.type_on) << r.display_mode;
    EXPECT_EQ(p.enabled(IDC_SPLIT), r.file_on) << r.display_mode;
    EXPECT_EQ(p.enabled(IDC_MAX_SIZE), r.file_on) << r.display_mode;
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected.
    EXPECT_EQ(SendMessageA(p.item(IDC_MUX_TYPE), CB_GETCURSEL, 0, 0) >= 0, r.selected) << r.type;
    if (r.running) p.f->Stop();
  }
}

TEST(MuxFilterPage, ClearFilenameBringsBackTheOutputPin) {
  zandu_test::TempDir dir;
  shown_page p([&](CMpegMuxFilter* f) { f->SetFileName(platform_utf8_to_utf16(dir.file("x.mpg")).c_str(), nullptr); });
  EXPECT_EQ(p.f->GetPinCount(), 1);
  EXPECT_TRUE(p.enabled(IDC_SPLIT));
  // No Apply follows: clearing the name acts on the filter at once, and the page turns its file
  // controls off in the same step.
  p.command(IDC_CLEAR_NAME, BN_CLICKED);
  EXPECT_EQ(p.f->GetPinCount(), 2);
  EXPECT_FALSE(p.enabled(IDC_SPLIT));
}
