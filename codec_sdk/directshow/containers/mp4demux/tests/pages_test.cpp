// The two pages headless, on the test clock: the settings page's boxes, their enabling with the
// filter's state within 100 ms, the dirty state and Apply; the About page's texts.
#include <memory>

#include "Pages.h"
#include "mp4demux_fixture.h"
#include "dshow/testsupport/page_paint.h"
#include "ui/window.h"

namespace mp4demux_test {
namespace {

using MP4Demux::CMP4DemuxAboutPage;
using MP4Demux::CMP4DemuxPropPage;

class PagesTest : public RegistryTest {};

struct Shown {
  std::unique_ptr<UiShownPage> shown;
  IPropertyPage* page = nullptr;
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr, dlg = nullptr;
  Shown(CUnknown* unk, IUnknown* object) {
    IPropertyPage* created = nullptr;
    EXPECT_EQ(unk->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&created)), S_OK);
    shown = std::make_unique<UiShownPage>(created, &object, 1);
    created->Release();
    EXPECT_EQ(shown->result, S_OK);
    page = shown->page;
    site = shown->site;
    parent = shown->parent;
    dlg = shown->dialog;
  }
};

TEST_F(PagesTest, SettingsPageFollowsTheFilter) {
  const VS_FIXEDFILEINFO version = MP4Demux::MP4DemuxVersionRecord();
  MP4Demux::MP4DemuxRegisterResources(&version);
  HRESULT hr = E_FAIL;
  auto* f = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  f->NonDelegatingAddRef();
  {
    // A running filter: the boxes show the committed values, disabled.
    ASSERT_EQ(f->Pause(), S_OK);
    ASSERT_EQ(f->Run(0), S_OK);
    CUnknown* unk = CMP4DemuxPropPage::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    Shown s(unk, f->GetOwner());
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(s.dlg, MP4Demux::IDC_FIELD_RATE), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(s.dlg, MP4Demux::IDC_ANNEX_B), UINT(BST_UNCHECKED));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(s.dlg, MP4Demux::IDC_ADTS)));
    EXPECT_EQ(s.page->IsPageDirty(), S_FALSE);
    // Stopped: enabled within one 100 ms tick.
    ASSERT_EQ(f->Stop(), S_OK);
    ui_advance_clock(100);
    ui_pump_messages();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(s.dlg, MP4Demux::IDC_ADTS)));
    // A box changed marks the page dirty; Apply commits it.
    CheckDlgButton(s.dlg, MP4Demux::IDC_ADTS, BST_CHECKED);
    SendMessageA(s.dlg, WM_COMMAND, MP4Demux::IDC_ADTS, 0);
    EXPECT_EQ(s.page->IsPageDirty(), S_OK);
    EXPECT_EQ(s.page->Apply(), S_OK);
    EXPECT_TRUE(f->adtsOut.load());
    EXPECT_EQ(f->settings.adts, 1);
  }
  {
    CUnknown* unk = CMP4DemuxAboutPage::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    Shown s(unk, f->GetOwner());
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, MP4Demux::IDC_ABOUT_NAME)), "Korvane (Zandu) MP4 demultiplexer");
    EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, MP4Demux::IDC_ABOUT_VERSION)).rfind("Version ", 0), 0u);
    // Each paint blends the 96 x 48 logo with its own alpha at (120, 30), through a memory
    // device context that holds the 32-bit bitmap and is deleted afterwards.
    const zandu::dshowtest::PaintedLogo painted = zandu::dshowtest::PaintDialog(s.dlg);
    EXPECT_EQ(painted.blends, (std::vector<std::vector<intptr_t>>{{120, 30, 96, 48, 0, 0, 96, 48, 255, 1}}));
    EXPECT_EQ(painted.created, 1);
    EXPECT_EQ(painted.deleted, 1);
  }
  MP4Demux::MP4DemuxRegisterResources(nullptr);
  EXPECT_EQ(CMP4DemuxAboutPage::VersionText(ui_module_instance(reinterpret_cast<const void*>(&MP4Demux::MP4DemuxRegisterResources))),
            "Version info is not available");
  EXPECT_EQ(CMP4DemuxPropPage::CreateInstance(nullptr, nullptr), nullptr);
  f->NonDelegatingRelease();
}

}  // namespace
}  // namespace mp4demux_test
