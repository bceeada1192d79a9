// The About page, headless: the product names, the version text from the module's version
// record (or none), the notices and the logo drawn on paint.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "Logging.h"
#include "PageResources.h"
#include "PropPageAbout.h"
#include "PropPageMain.h"
#include "list_cell.h"
#include "registry_fixture.h"
#include "ui/controls.h"
#include "com/api.h"
#include "ui/window.h"

namespace {

// The texts and drawing calls are copied out before the page is torn down, so a test compares them
// after the windows are gone.
struct Shown {
  std::string demux_name, parser_name, version, notice;
  std::vector<UiGdiCall> paint;  // the drawing calls of one WM_PAINT
};

// Takes a new page through the sequence a property frame uses: site, objects, page info,
// activation, one paint, then the same steps undone. The checks are EXPECT because gtest's ASSERT
// macros return without a value and so do not compile in a function that returns one.
Shown ShowAbout(bool parser, const VS_FIXEDFILEINFO* version) {
  // The record is registered before the page exists, so the page finds this row's version; null is
  // the row that expects an empty version text.
  MpgDmxRegisterResources(version);
  // Starting from a failure code makes the S_OK check below prove that the factory wrote its
  // result.
  HRESULT hr = E_FAIL;
  CUnknown* unk = parser ? PropPageAbout::CreateInstanceParser(nullptr, &hr)
                         : PropPageAbout::CreateInstanceDemux(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  IPropertyPage* page = nullptr;
  // This is the reference the test holds on the page; unk is the same object without a count of
  // its own, and page->Release() at the end gives the reference back.
  EXPECT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
  UiPropertyPageSite* site = UiPropertyPageSite::Create();
  EXPECT_EQ(page->SetPageSite(site), S_OK);
  // The page itself stands in as the one object it is given, so the About page is exercised with
  // no filter behind it.
  IUnknown* objects[1] = {unk->GetOwner()};
  EXPECT_EQ(page->SetObjects(1, objects), S_OK);
  PROPPAGEINFO info{};
  EXPECT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle ? info.pszTitle : u""), u"About");
  // A horizontal dialog unit is a quarter of the character width, here 6 pixels: 178 * 6 = 1068,
  // and 1068 / 4 = 267.
  EXPECT_EQ(info.size.cx, 178 * 6 / 4);  // the dialog's width in pixels
  // By COM's rule the caller owns the title string GetPageInfo returns; CoTaskMemFree accepts
  // null, so a page without a title needs no branch.
  CoTaskMemFree(info.pszTitle);
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 480, 320, nullptr, nullptr, nullptr, nullptr);
  RECT r{0, 0, 400, 300};
  EXPECT_EQ(page->Activate(parent, &r, FALSE), S_OK);
  // The page does not hand out its dialog window, so it is found as the one child that Activate
  // added to the parent.
  const std::vector<HWND> pages = ui_children(parent);
  EXPECT_EQ(pages.size(), 1u);
  const HWND dlg = pages.empty() ? nullptr : pages[0];
  Shown s;
  auto read = [&](int id) {
    // A control that is not in the dialog reads as an empty string, so the "" a row expects for
    // the other filter's name fits both a missing control and an empty one.
    const HWND w = GetDlgItem(dlg, id);
    return w ? ui_window_text(w) : std::string();
  };
  s.demux_name = read(IDC_ABOUT_DEMUX_NAME);
  s.parser_name = read(IDC_ABOUT_PARSER_NAME);
  s.version = read(IDC_ABOUT_VERSION);
  s.notice = read(IDC_ABOUT_NOTICE);
  // Painting draws the logo through the mask method; every call succeeds headless.
  ui_record_gdi(true);
  // SendMessageA returns after the paint handler has run, so the calls taken next are those of
  // this one paint.
  if (dlg) SendMessageA(dlg, WM_PAINT, 0, 0);
  s.paint = ui_take_gdi_calls();
  ui_record_gdi(false);
  EXPECT_EQ(page->Apply(), S_OK);
  // The teardown runs against the order of the setup: the dialog goes before the objects and the
  // site it may use, and the parent window goes last.
  EXPECT_EQ(page->Deactivate(), S_OK);
  // The page was given itself as its object, so a reference it kept on that object would hold it
  // alive past the Release below.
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
  // This is the fixed signature that marks a valid VS_FIXEDFILEINFO.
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
  // The first two rows show that a page names its own filter and leaves the other name empty; the
  // third shows that the name stays when there is no version record.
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
    // The logo lands at (30, 10) of the page, white being transparent.
    int at_logo = 0, white = 0;
    for (const UiGdiCall& c : s.paint) {
      // BitBlt's recorded arguments are target, x, y, width, height, source, source x, source y
      // and operation. The first half of the test finds a copy to the logo's place (arguments 1
      // and 2), the second a copy from it (6 and 7).
      if (c.name == "BitBlt" && ((c.args[1] == 30 && c.args[2] == 10) || (c.args[6] == 30 && c.args[7] == 10))) ++at_logo;
      // The mask method sets the transparent colour and later sets a background colour again,
      // which may be white too, so the check below asks for at least one call and not an exact
      // count.
      if (c.name == "SetBkColor" && c.args[1] == 0xFFFFFF) ++white;
    }
    // One copy fetches the page's background from under the logo, the other puts the finished
    // picture back.
    EXPECT_EQ(at_logo, 2);
    EXPECT_GE(white, 1);
  }
  // The module's own record carries the toolkit's version.
  const VS_FIXEDFILEINFO own = MpgDmxVersionRecord();
  // The expected value is packed as the record packs it, so a version 2.5 would be 0x00020005; the
  // cast comes before the shift so that the major part is shifted as a DWORD.
  const ModuleVersion& mv = ZanduMpgDmxVersion();
  EXPECT_EQ(own.dwFileVersionMS, (static_cast<DWORD>(mv.major) << 16) | mv.minor);
}

// The mask method's GDI calls in their order: five contexts, two monochrome and two compatible
// bitmaps, the mask under the transparent background colour, the four raster operations, the
// copy to the target and the restore, then every made bitmap and context deleted.
TEST(AboutPage, MaskDrawingCallOrder) {
  HDC target = GetDC(nullptr);
  // Width and height differ, so a call that swapped them would not match the "40", "20" arguments
  // below.
  HBITMAP logo = CreateBitmap(40, 20, 1, 32, nullptr);
  ui_record_gdi(true);
  // The position, the size and the transparent colour are all distinct values, and the colour is
  // not white, so a mixed-up argument shows.
  DrawTransparentBitmap(target, logo, 7, 9, 0x00FF00FF);
  const std::vector<UiGdiCall> calls = ui_take_gdi_calls();
  ui_record_gdi(false);

  // Each expected argument is a number, or a role: "dc" and "logo" are given, "$name" binds at
  // its first use (a new handle, but for the bitmaps a context held before) and must match
  // after.
  const struct {
    // A call that yields a handle has it recorded as its last argument: the new context of
    // CreateCompatibleDC, the new bitmap of CreateBitmap, the object that SelectObject replaced.
    // That is how the roles below get bound.
    const char* name;
    std::vector<std::string> args;
  } expected[] = {
      {"CreateCompatibleDC", {"dc", "$bitmap"}},
      {"SelectObject", {"$bitmap", "logo", "$bitmap_old"}},
      {"CreateCompatibleDC", {"dc", "$back"}},
      {"CreateCompatibleDC", {"dc", "$object"}},
      {"CreateCompatibleDC", {"dc", "$memory"}},
      {"CreateCompatibleDC", {"dc", "$save"}},
      {"CreateBitmap", {"40", "20", "1", "1", "$back_bm"}},
      {"CreateBitmap", {"40", "20", "1", "1", "$object_bm"}},
      {"CreateCompatibleBitmap", {"dc", "40", "20", "$memory_bm"}},
      {"CreateCompatibleBitmap", {"dc", "40", "20", "$save_bm"}},
      {"SelectObject", {"$back", "$back_bm", "$back_old"}},
      {"SelectObject", {"$object", "$object_bm", "$object_old"}},
      {"SelectObject", {"$memory", "$memory_bm", "$memory_old"}},
      {"SelectObject", {"$save", "$save_bm", "$save_old"}},
      {"SetMapMode", {"$bitmap", "1"}},
      {"BitBlt", {"$save", "0", "0", "40", "20", "$bitmap", "0", "0", std::to_string(SRCCOPY)}},
      {"SetBkColor", {"$bitmap", std::to_string(0x00FF00FF)}},
      {"BitBlt", {"$object", "0", "0", "40", "20", "$bitmap", "0", "0", std::to_string(SRCCOPY)}},
      {"SetBkColor", {"$bitmap", std::to_string(0xFFFFFF)}},
      {"BitBlt", {"$back", "0", "0", "40", "20", "$object", "0", "0", std::to_string(NOTSRCCOPY)}},
      {"BitBlt", {"$memory", "0", "0", "40", "20", "dc", "7", "9", std::to_string(SRCCOPY)}},
      {"BitBlt", {"$memory", "0", "0", "40", "20", "$object", "0", "0", std::to_string(SRCAND)}},
      {"BitBlt", {"$bitmap", "0", "0", "40", "20", "$back", "0", "0", std::to_string(SRCAND)}},
      {"BitBlt", {"$memory", "0", "0", "40", "20", "$bitmap", "0", "0", std::to_string(SRCPAINT)}},
      {"BitBlt", {"dc", "7", "9", "40", "20", "$memory", "0", "0", std::to_string(SRCCOPY)}},
      {"BitBlt", {"$bitmap", "0", "0", "40", "20", "$save", "0", "0", std::to_string(SRCCOPY)}},
      {"SelectObject", {"$back", "$back_old", "$back_bm"}},
      {"DeleteObject", {"$back_bm"}},
      {"SelectObject", {"$object", "$object_old", "$object_bm"}},
      {"DeleteObject", {"$object_bm"}},
      {"SelectObject", {"$memory", "$memory_old", "$memory_bm"}},
      {"DeleteObject", {"$memory_bm"}},
      {"SelectObject", {"$save", "$save_old", "$save_bm"}},
      {"DeleteObject", {"$save_bm"}},
      {"SelectObject", {"$bitmap", "$bitmap_old", "logo"}},
      {"DeleteDC", {"$back"}},
      {"DeleteDC", {"$object"}},
      {"DeleteDC", {"$memory"}},
      {"DeleteDC", {"$save"}},
      {"DeleteDC", {"$bitmap"}},
  };
  // The two handles known beforehand are entered here; the "$" roles join them as the calls are
  // walked.
  std::map<std::string, intptr_t> roles = {{"dc", reinterpret_cast<intptr_t>(target)},
                                           {"logo", reinterpret_cast<intptr_t>(logo)}};
  // The loop indexes both lists by i, so unequal lengths must stop the test here and not read past
  // the shorter one.
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i << " " << expected[i].name);
    EXPECT_EQ(calls[i].name, expected[i].name);
    ASSERT_EQ(calls[i].args.size(), expected[i].args.size());
    for (size_t a = 0; a < calls[i].args.size(); ++a) {
      const std::string& want = expected[i].args[a];
      const bool role = want[0] == '$' || want == "dc" || want == "logo";
      if (!role) {
        // Numbers are compared as 64-bit integers, so "40" becomes 40 and SRCCOPY, 0x00CC0020, is
        // written and read back as 13369376.
        EXPECT_EQ(calls[i].args[a], std::stoll(want)) << "argument " << a;
      } else if (auto it = roles.find(want); it != roles.end()) {
        EXPECT_EQ(calls[i].args[a], it->second) << want;
      } else {
        // A made object is new; the contexts' own bitmaps (selected back later) may be one.
        if (want.size() < 4 || want.compare(want.size() - 4, 4, "_old") != 0) {
          // Two roles sharing one handle would let a call on the wrong object pass. No handle can
          // be reused legitimately here, since the deletions come after the last creation.
          for (const auto& [name, handle] : roles) EXPECT_NE(handle, calls[i].args[a]) << want << " is " << name;
        }
        // Once bound, the role is checked at later uses: "$bitmap_old" is learnt when the logo
        // goes in, and must be the handle selected back when the logo comes out.
        roles[want] = calls[i].args[a];
      }
    }
  }
  // The drawing method selects the logo out again but does not delete it, so the bitmap is still
  // the test's to free; this happens after the recording has ended and is not in the table.
  DeleteObject(logo);
  ReleaseDC(nullptr, target);
}

// ---- the Settings page ----

namespace {

// The filter as the page sees it: IModuleConfig over the demultiplexer's configuration.
class Filter : public CUnknown, public DemuxerConfig {
 public:
  Filter() : CUnknown("Filter", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast picks the IModuleConfig base of an object with several bases, whose address may
    // differ from that of the object itself.
    if (riid == IID_IModuleConfig) return GetInterface(static_cast<IModuleConfig*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  // Publishing is what brings changed parameters into the settings that GetSettings returns, which
  // the tests read to see what reached the filter.
  HRESULT OnParamsChanged(LONG, const GUID*, DWORD) override {
    PublishSettings();
    return S_OK;
  }
};

// Each test gets a new filter and an activated page on it, so no edit carries over from one test
// to the next through these objects.
class SettingsPageTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    MpgDmxRegisterResources(nullptr);
    filter = new Filter;
    // The test's own reference keeps the filter alive whatever the page takes and drops, so it can
    // be read until TearDown releases it.
    filter->NonDelegatingAddRef();
    HRESULT hr = E_FAIL;
    unk = PropPageMain::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    // A plain view of the same object with no reference of its own: main and unk are valid until
    // page->Release().
    main = static_cast<PropPageMain*>(unk);
    ASSERT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    site = UiPropertyPageSite::Create();
    ASSERT_EQ(page->SetPageSite(site), S_OK);
    IUnknown* objects[1] = {filter->GetOwner()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 480, 320, nullptr, nullptr, nullptr, nullptr);
    RECT r{0, 0, 400, 300};
    ASSERT_EQ(page->Activate(parent, &r, FALSE), S_OK);
    list = main->View().Window();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page->Release();
    site->Release();
    DestroyWindow(parent);
    filter->NonDelegatingRelease();
    // The flag is static and outlives the page, so a test that ended after Escape would hand its
    // cleared flag to the next one.
    PropPageView::commit_flag = true;
    RegistryTest::TearDown();
  }
  std::string Cell(int row, int column) { return dsparams_test::ListCell(list, row, column); }
  // Setting the focus on the list also takes it from an open editor, which closes that editor.
  void Focus(int row) {
    LVITEMA it{};
    it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    SetFocus(list);
  }
  // The double click carries the position (0, 0) for any row, so the row must be focused first to
  // be the one opened. Returns null when no editor opens; the handle is of no use once the editor
  // closes, hence a new call for each edit.
  HWND OpenEditor(int row) {
    Focus(row);
    SendMessageA(list, WM_LBUTTONDBLCLK, 0, 0);
    return main->View().Editor() ? main->View().Editor()->Window() : nullptr;
  }
  // IsPageDirty answers S_FALSE for an unchanged page, which is a success code too, so SUCCEEDED
  // would not tell the two apart.
  bool Dirty() { return page->IsPageDirty() == S_OK; }

  Filter* filter = nullptr;
  CUnknown* unk = nullptr;
  PropPageMain* main = nullptr;
  IPropertyPage* page = nullptr;
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr, list = nullptr;
};

}  // namespace

TEST_F(SettingsPageTest, RowsOfAFreshFilter) {
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
  const char* rows[3][2] = {{"Stream type", "UNKNOWN"}, {"Init mode", "Normal"}, {"Subpicture support", "Off"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell(i, 0), rows[i][0]);
    EXPECT_EQ(Cell(i, 1), rows[i][1]);
  }
  // This timer on the list's parent is what the other tests set off by advancing the clock.
  EXPECT_EQ(ui_timer_count(GetParent(list)), 1);
  // The read-only stream type gets no editor.
  EXPECT_EQ(OpenEditor(0), nullptr);
}

// Follows one choice through its stages: the editor, the page's edit record, the dirty state, the
// filter on Apply, and the saved settings.
TEST_F(SettingsPageTest, ChooseApplyAndReload) {
  HWND combo = OpenEditor(1);
  ASSERT_NE(combo, nullptr);
  SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0);  // "Simple"
  ui_key(VK_RETURN);
  EXPECT_EQ(main->EditRecord().initMode, INIT_SIMPLE);
  // The commit changes the record at once, but the page reports itself dirty after a timer tick;
  // the clock must advance and the messages be pumped for that tick to arrive.
  EXPECT_FALSE(Dirty());
  ui_advance_clock(100);
  ui_pump_messages();
  EXPECT_TRUE(Dirty());
  // Until Apply, the edit lives in the page's record and the filter keeps its old mode.
  EXPECT_EQ(filter->GetSettings()->initMode, INIT_NORMAL);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(filter->GetSettings()->initMode, INIT_SIMPLE);
  // A fresh filter's load reads what Apply saved.
  Filter fresh;
  EXPECT_EQ(fresh.LoadSettings(), S_OK);
  EXPECT_EQ(fresh.GetSettings()->initMode, INIT_SIMPLE);
  // Choosing from the list closes the editor with the choice.
  combo = OpenEditor(2);
  ASSERT_NE(combo, nullptr);
  // Entry 0 is "On", the one above the default "Off".
  ui_combo_pick(combo, 0);
  EXPECT_EQ(main->View().Editor(), nullptr);
  EXPECT_TRUE(main->EditRecord().subpictureSupport);
}

// The commit flag outlasts the editor that set it: Escape clears it, Tab sets it, and a close by
// lost focus does what the flag says. The order of the steps therefore matters.
TEST_F(SettingsPageTest, EscapeDiscardsAndTheFlagStaysClear) {
  HWND combo = OpenEditor(1);
  ASSERT_NE(combo, nullptr);
  SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0);  // "Simple", still open
  ui_key(VK_ESCAPE);
  EXPECT_EQ(main->View().Editor(), nullptr);
  EXPECT_EQ(main->EditRecord().initMode, INIT_NORMAL);
  // With the flag clear, closing by a lost focus discards as well.
  combo = OpenEditor(1);
  ASSERT_NE(combo, nullptr);
  SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0);
  SetFocus(list);
  EXPECT_EQ(main->View().Editor(), nullptr);
  EXPECT_EQ(main->EditRecord().initMode, INIT_NORMAL);
  // Tab commits again, and then a lost focus commits too.
  combo = OpenEditor(2);
  ASSERT_NE(combo, nullptr);
  SendMessageA(combo, WM_KEYDOWN, VK_UP, 0);  // "On"
  ui_key(VK_TAB);
  EXPECT_TRUE(main->EditRecord().subpictureSupport);
  EXPECT_EQ(Cell(2, 1), "On");
  combo = OpenEditor(1);
  ASSERT_NE(combo, nullptr);
  SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0);
  // Losing the focus to no window at all commits just as losing it to another window would.
  SetFocus(nullptr);
  EXPECT_EQ(main->EditRecord().initMode, INIT_SIMPLE);
}

TEST_F(SettingsPageTest, DetectedStreamTypeShowsWithoutDirt) {
  // The type is set on the filter, as detection would, and the timer tick brings it into the list;
  // it is no edit by the user, so there is nothing to apply.
  filter->SetStreamType(ST_TRANSPORT);
  ui_advance_clock(100);
  ui_pump_messages();
  EXPECT_EQ(Cell(0, 1), "TRANSPORT");
  EXPECT_FALSE(Dirty());
}
