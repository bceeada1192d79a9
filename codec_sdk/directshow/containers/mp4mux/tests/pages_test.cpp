// The two pages headless: values shown and every control disabled while the graph runs, the
// rules that keep the compatibility boxes exclusive, Apply, and the About page's texts and logo.
#include <memory>

#include "Pages.h"
#include "mux_fixture.h"
#include "dshow/testsupport/page_paint.h"
#include "ui/window.h"

namespace mp4muxf_test {
namespace {

using mp4muxf::CMP4MuxerAboutPage;
using mp4muxf::CMP4MuxerPropPage;

class Mp4MuxFilterPages : public RegistryTest {};

// Creates a property page for one object and shows it. The checks here are EXPECT because a
// constructor cannot contain ASSERT, so a failed creation does not stop the test by itself: each
// test must check dlg against null before using the controls.
struct Shown {
  std::unique_ptr<UiShownPage> shown;
  IPropertyPage* page = nullptr;
  HWND dlg = nullptr;
  Shown(CUnknown* unk, IUnknown* object) {
    IPropertyPage* created = nullptr;
    EXPECT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&created)), S_OK);
    shown = std::make_unique<UiShownPage>(created, &object, 1);
    // Drops the reference from the query; from here on the page is reached through the
    // UiShownPage, so page and dlg must not outlive shown.
    created->Release();
    EXPECT_EQ(shown->result, S_OK);
    page = shown->page;
    dlg = shown->dialog;
  }
  bool Checked(int id) const { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
  // CheckDlgButton changes the box without notifying the dialog, so the WM_COMMAND is sent by
  // hand. The state is set first so that the handler reads the new one; the high word of 0 is
  // BN_CLICKED.
  void Click(int id, bool on) {
    CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(dlg, WM_COMMAND, WPARAM(id), 0);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE either, so the notification follows by hand. The index
  // counts from 0.
  void Choose(int index) {
    SendMessageA(GetDlgItem(dlg, mp4muxf::IDC_FORMAT), CB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(mp4muxf::IDC_FORMAT, CBN_SELCHANGE), 0);
  }
};

const int kControls[] = {mp4muxf::IDC_FORMAT, mp4muxf::IDC_ISMA, mp4muxf::IDC_PSP, mp4muxf::IDC_IPOD, mp4muxf::IDC_LIVE};

TEST_F(Mp4MuxFilterPages, SettingsPageRules) {
  const VS_FIXEDFILEINFO version = mp4muxf::MP4MuxVersionRecord();
  mp4muxf::MP4MuxRegisterResources(&version);
  HRESULT hr = E_FAIL;
  {
    SCOPED_TRACE("a running graph: values shown, every control disabled");
    MuxGraph g;
    // Set before the page exists, so the checked iPod box below shows that the page reads its
    // values from the filter.
    g.Set(MP4MUX_IpodCompatible, 1);
    ASSERT_EQ(g.AddInput(WaveType(0x0180, 48000, 2, {})), S_OK);
    zandu_test::TempDir dir;
    ASSERT_EQ(g.ToFileWriter(dir.file("page.mp4")), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    Shown s(CMP4MuxerPropPage::CreateInstance(nullptr, &hr), g.mux->GetOwner());
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_TRUE(s.Checked(mp4muxf::IDC_IPOD));
    EXPECT_FALSE(s.Checked(mp4muxf::IDC_PSP));
    for (int id : kControls) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(s.dlg, id))) << id;
    EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, mp4muxf::IDC_FORMAT)), "MP4 file");
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
  // A graph that never ran: the same controls must now be enabled. It is declared before the page,
  // so the page is destroyed first.
  MuxGraph g;
  Shown s(CMP4MuxerPropPage::CreateInstance(nullptr, &hr), g.mux->GetOwner());
  ASSERT_NE(s.dlg, nullptr);
  for (int id : kControls) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(s.dlg, id))) << id;
  {
    SCOPED_TRACE("PSP checked while ISMA is checked unchecks ISMA");
    s.Click(mp4muxf::IDC_ISMA, true);
    EXPECT_TRUE(s.Checked(mp4muxf::IDC_ISMA));
    s.Click(mp4muxf::IDC_PSP, true);
    EXPECT_FALSE(s.Checked(mp4muxf::IDC_ISMA));
    EXPECT_TRUE(s.Checked(mp4muxf::IDC_PSP));
    // S_OK means there are changes to apply, S_FALSE would mean none. The filter's settings are
    // read only after Apply.
    EXPECT_EQ(s.page->IsPageDirty(), S_OK);
    EXPECT_EQ(s.page->Apply(), S_OK);
    EXPECT_EQ(g.mux->settings.bPspCompatible, 1);
    EXPECT_EQ(g.mux->settings.bIsmaCompatible, 0);
  }
  {
    SCOPED_TRACE("3GPP unchecks every compatibility box, and they stay unchecked");
    // Gives the format change a checked box to clear.
    s.Click(mp4muxf::IDC_IPOD, true);
    s.Choose(2);
    for (int id : {mp4muxf::IDC_ISMA, mp4muxf::IDC_PSP, mp4muxf::IDC_IPOD}) EXPECT_FALSE(s.Checked(id)) << id;
    for (int id : {mp4muxf::IDC_ISMA, mp4muxf::IDC_PSP, mp4muxf::IDC_IPOD}) {
      // Click checks the box itself, so finding it clear afterwards proves that the page's handler
      // unchecked it again.
      s.Click(id, true);
      EXPECT_FALSE(s.Checked(id)) << id;
    }
    s.Click(mp4muxf::IDC_LIVE, true);
    EXPECT_EQ(s.page->Apply(), S_OK);
    EXPECT_EQ(g.mux->settings.nOutputFormat, 2);
    // The flags are 0 or 1, so a sum of 0 means all three are off.
    EXPECT_EQ(g.mux->settings.bPspCompatible + g.mux->settings.bIsmaCompatible + g.mux->settings.bIpodCompatible, 0);
    EXPECT_EQ(g.mux->settings.bTimesFromSamples, 1);
  }
}

TEST_F(Mp4MuxFilterPages, AboutPageTexts) {
  VS_FIXEDFILEINFO version = mp4muxf::MP4MuxVersionRecord();
  // Each half packs two 16-bit numbers, high word first: 7 and 6 here, 0 and 19211 below, which
  // the page shows as 7.6.0 (build 19211).
  version.dwFileVersionMS = 7u << 16 | 6u;
  version.dwFileVersionLS = 0u << 16 | 19211u;
  mp4muxf::MP4MuxRegisterResources(&version);
  MuxGraph g;
  HRESULT hr = E_FAIL;
  {
    Shown s(CMP4MuxerAboutPage::CreateInstance(nullptr, &hr), g.mux->GetOwner());
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, mp4muxf::IDC_ABOUT_VERSION)), "Version 7.6.0 (build 19211)");
    EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, mp4muxf::IDC_ABOUT_NAME)), "Korvane (Zandu) MP4 Multiplexer");
    // Each paint blends the 197 x 96 logo with its own alpha at (110, 10), through a memory
    // device context that holds the 32-bit bitmap and is deleted afterwards.
    const zandu::dshowtest::PaintedLogo painted = zandu::dshowtest::PaintDialog(s.dlg);
    // Destination and source rectangles have the same size, so the logo is not stretched; 255
    // leaves the constant alpha at full, and 1 is AC_SRC_ALPHA, the per-pixel alpha.
    EXPECT_EQ(painted.blends, (std::vector<std::vector<intptr_t>>{{110, 10, 197, 96, 0, 0, 197, 96, 255, 1}}));
    EXPECT_EQ(painted.created, 1);
    EXPECT_EQ(painted.deleted, 1);
  }
  // Without a registered version record the text falls back to a fixed sentence. The page above is
  // already closed by its scope.
  mp4muxf::MP4MuxRegisterResources(nullptr);
  EXPECT_EQ(CMP4MuxerAboutPage::VersionText(ui_module_instance(reinterpret_cast<const void*>(&mp4muxf::MP4MuxRegisterResources))),
            "Version info is not available");
  // Registers the module's own record again, because the registration is not tied to any object in
  // this test and would otherwise stay empty after it.
  const VS_FIXEDFILEINFO ours = mp4muxf::MP4MuxVersionRecord();
  mp4muxf::MP4MuxRegisterResources(&ours);
  EXPECT_EQ(CMP4MuxerPropPage::CreateInstance(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace mp4muxf_test
