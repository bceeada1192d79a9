// The pages driven headlessly over a filter whose input is connected: the Main settings page's
// enabling rules by mode and picture type, the aspect-ratio entries both ways, the spin
// coupling, Restore default, the locks while streaming (and the Advanced list's), the status
// texts, and the About page's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "FilterPageTest.h"
#include "FilterTestGraph.h"
#include "FramePages.h"
#include "H264EncFilter.h"
#include "H264MainPage.h"
#include "H264Module.h"
#include "H264Pages.h"
#include "VideoTestFrames.h"
#include "registry_fixture.h"

namespace {

namespace id = h264_id;
using filter_test::ShownPage;

const filter_test::VideoFormat kI420{"I420", MEDIASUBTYPE_I420, avc_v_fourcc("I420"), 12, "yuv420p", false, false};

CH264EncFilter* Make() {
  HRESULT hr = S_OK;
  return static_cast<CH264EncFilter*>(CH264EncFilter::CreateInstance(nullptr, &hr));
}

// Reads one parameter through its own IParamConfig, which has to be released here. The tests call
// it straight after an edit and before any Apply, so it shows what a page has pended. The odd
// start value -12345 comes back when the parameter is not found or its value cannot be read, so
// such a failure cannot pass for a real 0 or 1.
int PendingOf(CH264EncFilter& f, const GUID& g) {
  IParamConfig* p = nullptr;
  int n = -12345;
  if (SUCCEEDED(f.Config().GetParam(&g, &p)) && p) {
    VARIANT v{};
    if (SUCCEEDED(p->GetValue(&v, FALSE))) VariantToValue(&v, &n);
    VariantClear(&v);
    p->Release();
  }
  return n;
}

// Pends one value and applies it at once, so each call has to leave a block the filter accepts.
// The ASSERT lines return from this helper only; after a failure the calling test still runs on.
void Commit(CH264EncFilter& f, const GUID& g, int v) {
  ASSERT_EQ(f.Config().Pend(g, v), S_OK);
  ASSERT_EQ(f.Config().ApplyPending(0), S_OK);
}

// Each test gets a fresh filter with its input connected inside a graph. filter_ is a plain
// pointer that this class never releases, so use it only while graph_ stands.
class H264Pages : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
    filter_ = Make();
    // The input is 176x144 I420 with 400000 units of 100 ns per frame, which is 25 frames/s. A
    // picture takes 176 * 144 * 3 / 2 = 38016 bytes. StatusTexts expects the size and the rate
    // from here.
    graph_ = std::make_unique<filter_test::FilterGraph>(filter_, filter_test::VideoInputType(kI420, 176, 144, 400000,
                                                                                              176 * 144 * 3 / 2));
  }
  // The graph goes first, so that whatever it tears down still finds the registry of the base
  // fixture in place.
  void TearDown() override {
    graph_.reset();
    RegistryTest::TearDown();
  }
  // Opens a new page on the filter with each call. Tests that commit settings behind the page's
  // back therefore call it after the commits, and read what the page loads on opening.
  ShownPage Main() { return ShownPage(H264ModuleDesc().table[2], filter_->GetOwner(), IDC_H264_RESTORE); }
  CH264EncFilter* filter_ = nullptr;
  std::unique_ptr<filter_test::FilterGraph> graph_;
};

// Walks the rate modes and then the picture types on one open page. The enabled states are read
// only after a Tick.
TEST_F(H264Pages, ModeAndPictureTypeRules) {
  ShownPage page = Main();
  struct Row {
    const char* mode;
    bool rate, hss, cpb, delays, pass;
  };
  // Only the variable mode opens the maximum bitrate, and the constant quantizer closes all the
  // rate controls checked here. The columns follow the order of the checks in the loop.
  const Row rows[] = {
      {"Constant Quantizer", false, false, false, false, false},
      {"Constant Bitrate", true, false, true, true, true},
      {"Variable Bitrate", true, true, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    page.Pick(IDC_H264_RATE_MODE, r.mode);
    ShownPage::Tick();
    EXPECT_EQ(page.Enabled(IDC_H264_BITRATE), r.rate);
    EXPECT_EQ(page.Enabled(IDC_H264_MAX_BITRATE), r.hss);
    EXPECT_EQ(page.Enabled(IDC_H264_CPB_SIZE), r.cpb);
    EXPECT_EQ(page.Enabled(IDC_H264_INIT_DELAY), r.delays);
    EXPECT_EQ(page.Enabled(IDC_H264_DEST_DELAY), r.delays);
    EXPECT_EQ(page.Enabled(IDC_H264_PASS), r.pass);
  }
  // The last row picked was the variable bitrate, so its number, 2, is what remains pending after
  // the loop.
  EXPECT_EQ(PendingOf(*filter_, id::rc_bitrate_mode), 2);
  struct PictureRow {
    const char* type;
    bool field_order, pulldown;
  };
  // Field order matters once fields are coded, and pulldown is closed for pure field pictures
  // only, so MBAFF is the one type with both controls open.
  for (const PictureRow& r : {PictureRow{"Frame", false, true}, PictureRow{"Field", true, false},
                              PictureRow{"MBAFF", true, true}}) {
    SCOPED_TRACE(r.type);
    page.Pick(IDC_H264_PICTURE_TYPE, r.type);
    ShownPage::Tick();
    EXPECT_EQ(page.Enabled(IDC_H264_FIELD_ORDER), r.field_order);
    EXPECT_EQ(page.Enabled(IDC_H264_PULLDOWN), r.pulldown);
  }
  // The aspect boxes follow the radio buttons.
  SendMessageA(page.Item(IDC_H264_USE_SAR), BM_CLICK, 0, 0);
  ShownPage::Tick();
  EXPECT_EQ(PendingOf(*filter_, id::ar_use_sar), 1);
  EXPECT_TRUE(page.Enabled(IDC_H264_SAR));
  EXPECT_FALSE(page.Enabled(IDC_H264_PAR));
}

TEST_F(H264Pages, AspectEntries) {
  {
    // This page lives in a block of its own, so it is closed before the rows below commit other
    // ratios.
    ShownPage page = Main();
    EXPECT_EQ(page.Entries(IDC_H264_SAR).size(), 14u);
    EXPECT_EQ(page.Entries(IDC_H264_PAR).size(), 11u);
    // Picking a ratio has to do two things: pend both numbers and switch the auto mode off.
    // Without the second, the pair would be pending while the box still counted as automatic.
    page.Pick(IDC_H264_SAR, "40 : 33");
    EXPECT_EQ(PendingOf(*filter_, id::ar_sar_auto_mode), 0);
    EXPECT_EQ(PendingOf(*filter_, id::ar_sar_x), 40);
    EXPECT_EQ(PendingOf(*filter_, id::ar_sar_y), 33);
    page.Pick(IDC_H264_SAR, "Auto");  // the pair stays
    EXPECT_EQ(PendingOf(*filter_, id::ar_sar_auto_mode), 1);
    EXPECT_EQ(PendingOf(*filter_, id::ar_sar_x), 40);
  }
  struct Row {
    int sar_auto, sar_x, sar_y, par_auto, par_x, par_y;
    const char *sample, *picture;
  };
  // These rows go the other way, from committed numbers to the selected entry. In the second, 3 :
  // 2 shows as "Auto" although the auto mode is 0, while 221 and 100 are found as "2.21 : 1".
  const Row rows[] = {
      {0, 15, 11, 0, 16, 9, "15 : 11", "16 : 9"},
      {0, 3, 2, 0, 221, 100, "Auto", "2.21 : 1"},  // a pair without an entry
      {0, 12, 11, 1, 4, 3, "12 : 11", "Auto"},     // the picture box's auto mode wins
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sample);
    Commit(*filter_, id::ar_sar_x, r.sar_x);
    Commit(*filter_, id::ar_sar_y, r.sar_y);
    Commit(*filter_, id::ar_sar_auto_mode, r.sar_auto);
    Commit(*filter_, id::ar_par_x, r.par_x);
    Commit(*filter_, id::ar_par_y, r.par_y);
    Commit(*filter_, id::ar_par_auto_mode, r.par_auto);
    ShownPage page = Main();
    EXPECT_EQ(page.Selected(IDC_H264_SAR), r.sample);
    EXPECT_EQ(page.Selected(IDC_H264_PAR), r.picture);
  }
  int x = 0, y = 0;
  // The sample box has 14 entries, so 13 is the last valid index and 14 below must be refused.
  // Index 10 is likewise the last of the 11 picture entries; its ratio is checked in hundredths by
  // whole-number division, which gives 239 for 2.39.
  EXPECT_EQ(H264MainPage::AspectIndex(true, 160, 99), 13);
  EXPECT_TRUE(H264MainPage::AspectPair(false, 10, &x, &y));
  EXPECT_EQ(x * 100 / y, 239);
  EXPECT_FALSE(H264MainPage::AspectPair(true, 14, &x, &y));
}

// The expected B-frame count is the smaller of b and gop - 1, whichever spin moved. A length of 2
// with 3 B-frames gives 1, and a length of 30 leaves the 3 alone.
TEST_F(H264Pages, SpinCoupling) {
  ShownPage page = Main();
  struct Row {
    int gop, b, moved, want_b;
  };
  const Row rows[] = {
      {2, 3, IDC_H264_GOP_SPIN, 1},      // the GOP length lowers the B-frames below it
      {10, 2, IDC_H264_GOP_SPIN, 2},
      {3, 3, IDC_H264_BFRAMES_SPIN, 2},  // the B-frames stay below the GOP length
      {30, 3, IDC_H264_BFRAMES_SPIN, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.gop) + " " + std::to_string(r.b));
    // Both positions are set first, which may leave a pair that breaks the rule. The WM_VSCROLL
    // sent by hand then names the moved spin in its lParam, as an up-down control does towards its
    // parent, and that starts the coupling.
    SendMessageA(page.Item(IDC_H264_GOP_SPIN), UDM_SETPOS32, 0, r.gop);
    SendMessageA(page.Item(IDC_H264_BFRAMES_SPIN), UDM_SETPOS32, 0, r.b);
    SendMessageA(page.dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(page.Item(r.moved)));
    EXPECT_EQ(SendMessageA(page.Item(IDC_H264_BFRAMES_SPIN), UDM_GETPOS32, 0, 0), r.want_b);
    // The correction must reach the pending parameter as well as the control, or Apply would
    // commit a count the page no longer shows.
    EXPECT_EQ(PendingOf(*filter_, id::gop_max_b_frames), r.want_b);
    EXPECT_EQ(PendingOf(*filter_, id::gop_max_length), r.gop);
  }
}

TEST_F(H264Pages, EditsAndRestoreDefault) {
  ShownPage page = Main();
  // The maximum goes in first, so the average of 2500000 typed next lies below the 3000000 already
  // pending.
  page.Type(IDC_H264_MAX_BITRATE, "3000000");
  page.Type(IDC_H264_BITRATE, "2500000");
  EXPECT_EQ(PendingOf(*filter_, id::rc_average_bitrate), 2500000);
  page.Type(IDC_H264_CPB_SIZE, "12x");  // unreadable: unchanged
  EXPECT_EQ(PendingOf(*filter_, id::rc_cpb_size_bits), filter_->Settings().rec.bit_rate_buffer_size);
  page.Pick(IDC_H264_FORMAT, "NTSC");
  EXPECT_EQ(page.shown->page->Apply(), S_OK);
  EXPECT_EQ(filter_->Settings().video_format, 2);
  EXPECT_EQ(filter_->Settings().rec.bit_rate, 2500000);
  // Restore default takes effect without an Apply: the committed settings are read directly after
  // the click, and the page must be neither dirty nor showing the old entry.
  SendMessageA(page.Item(IDC_H264_RESTORE), BM_CLICK, 0, 0);
  EXPECT_EQ(filter_->Settings().video_format, 0);
  EXPECT_EQ(page.Selected(IDC_H264_FORMAT), "Auto");
  // The request to load defaults is a one-time switch and has to read 0 again once it has been
  // carried out.
  EXPECT_EQ(filter_->Settings().set_defaults, 0);
  EXPECT_EQ(page.shown->page->IsPageDirty(), S_FALSE);
  ASSERT_FALSE(page.shown->site->statuses().empty());
  EXPECT_EQ(page.shown->site->statuses().back(), PROPPAGESTATUS_VALIDATE);
}

TEST_F(H264Pages, StatusTexts) {
  ShownPage page = Main();
  ShownPage::Tick();
  EXPECT_EQ(page.Text(IDC_H264_INFO_SIZE), "176 x 144");
  EXPECT_EQ(page.Text(IDC_H264_INFO_RATE), "25.000");
  EXPECT_EQ(page.Text(IDC_H264_INFO_PICTURE), "na");  // VideoInfo carries no frame type
  EXPECT_EQ(page.Text(IDC_H264_INFO_COLOR), "YUV 4:2:0");
  // The graph is connected but has not run, so no frame has been counted yet.
  EXPECT_EQ(page.Text(IDC_H264_STAT_FRAMES), "0");
  struct Row {
    int code;
    const char* text;
  };
  // Codes outside 0 to 4 give "na"; -1 and 9 try both sides of the range.
  for (const Row& r : {Row{-1, "na"}, Row{0, "YUV 4:2:0"}, Row{1, "YUV 4:2:2"}, Row{2, "YUV 4:4:4"}, Row{3, "RGB 24"},
                       Row{4, "RGB 32"}, Row{9, "na"}})
    EXPECT_STREQ(H264MainPage::ColorText(r.code), r.text);
  for (int line = 0; line < 4; ++line) EXPECT_FALSE(H264AboutText(line).empty());
  EXPECT_EQ(H264AboutText(0), "Korvane AG AVC/H.264 Encoder");
  EXPECT_EQ(H264AboutText(1), "Version 7.3.0.19211 (build 2007/08/31)");
}

TEST_F(H264Pages, LockedWhileStreaming) {
  // Both pages are opened before Run, so the test covers controls that have to change on an open
  // page and not just their state at opening.
  ShownPage page = Main();
  ShownPage advanced(H264ModuleDesc().table[3], filter_->GetOwner(), 0);
  ASSERT_EQ(graph_->control->Run(), S_OK);
  ShownPage::Tick();
  for (int control : {IDC_H264_PRESET, IDC_H264_FORMAT, IDC_H264_PROFILE, IDC_H264_LEVEL, IDC_H264_PICTURE_TYPE,
                      IDC_H264_FIELD_ORDER, IDC_H264_PULLDOWN, IDC_H264_SLICES, IDC_H264_RATE_MODE, IDC_H264_PASS,
                      IDC_H264_BITRATE, IDC_H264_MAX_BITRATE, IDC_H264_CPB_SIZE, IDC_H264_INIT_DELAY,
                      IDC_H264_DEST_DELAY, IDC_H264_USE_PAR, IDC_H264_USE_SAR, IDC_H264_PAR, IDC_H264_SAR,
                      IDC_H264_GOP, IDC_H264_GOP_SPIN, IDC_H264_BFRAMES, IDC_H264_BFRAMES_SPIN,
                      IDC_H264_SCENE_CHANGE, IDC_H264_PSNR_CHECK, IDC_H264_RESTORE})
    EXPECT_FALSE(page.Enabled(control)) << control;
  // The page pointer is converted to CBasePropertyPage first and from there down to the list page.
  // Neither cast is checked at run time, so table entry 3 has to remain a FrameListPage.
  auto* list_page = static_cast<FrameListPage*>(static_cast<CBasePropertyPage*>(advanced.shown->page));
  HWND list = list_page->View().Window();
  ASSERT_NE(list, nullptr);
  // Polls until the list reaches the wanted state, with up to 200 rounds of a Tick and a 5 ms
  // sleep, so a little over a second at the least before it gives up. The final comparison decides
  // the result, so running out of rounds returns false.
  auto settles = [&](bool enabled) {
    for (int i = 0; i < 200 && (IsWindowEnabled(list) != FALSE) != enabled; ++i) {
      ShownPage::Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return (IsWindowEnabled(list) != FALSE) == enabled;
  };
  EXPECT_TRUE(settles(false));
  // Stopping must undo the lock on both pages. One control stands for the Main page here, and the
  // list is polled again.
  graph_->control->Stop();
  ShownPage::Tick();
  EXPECT_TRUE(page.Enabled(IDC_H264_PRESET));
  EXPECT_TRUE(settles(true));
}

}  // namespace
