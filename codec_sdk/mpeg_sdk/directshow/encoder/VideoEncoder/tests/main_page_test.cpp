// The main settings page driven as a user drives it (picks, typing, spins, Apply) over a filter
// whose input is connected in a graph: the rate fields by mode, the level list by profile, the
// spin rules, the locks while streaming, the statistics, and the chosen settings in a stream
// that ffprobe reads back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "M2VMainPage.h"
#include "FilterPageTest.h"
#include "M2VModule.h"
#include "encoder_graph.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/window.h"

using namespace m2ve_test;
namespace id = m2v_id;

namespace {

// The main page shown over the filter through the module's factory table.
struct Shown : filter_test::ShownPage {
  explicit Shown(CMpeg2EncFilter& filter) : ShownPage(M2VModuleDesc().table[2], filter.GetOwner(), IDC_M2V_RESTORE) {}
};

long PendingOf(CMpeg2EncFilter& filter, const GUID& param) {
  IModuleConfig* config = nullptr;
  filter.GetOwner()->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config));
  IParamConfig* p = nullptr;
  long n = -12345;
  if (config && SUCCEEDED(config->GetParam(&param, &p)) && p) {
    VARIANT v{};
    if (SUCCEEDED(p->GetValue(&v, FALSE))) VariantToValue(&v, &n);
    VariantClear(&v);
    p->Release();
  }
  if (config) config->Release();
  return n;
}

class MainPage : public EncoderGraph {
 protected:
  // An empty run whose filter has its input connected while `act` drives the page.
  void WithPage(const std::function<void(CMpeg2EncFilter&, Shown&)>& act) {
    PushItem eos;
    eos.kind = PushItem::kEndOfStream;
    Encode(InputType(kFormats[0], kW, kH, 400000, kW * kH * 3 / 2), {eos}, [&](CMpeg2EncFilter& f) {
      Shown page(f);
      act(f, page);
    });
  }
};

TEST_F(MainPage, ModeRelabelsTheRateFields) {
  WithPage([](CMpeg2EncFilter& f, Shown& page) {
    page.Pick(IDC_M2V_RATE_MODE, "Variable");
    EXPECT_EQ(PendingOf(f, id::bitrate_mode), 0);
    EXPECT_EQ(page.Text(IDC_M2V_RATE_LABEL), "Bit-rate (Kb/s):");
    EXPECT_EQ(page.Text(IDC_M2V_MAX_RATE_LABEL), "Max. rate (Kb/s):");
    EXPECT_EQ(page.Text(IDC_M2V_VBV_LABEL), "VBV buf. size (16 kbit):");
    EXPECT_EQ(page.Text(IDC_M2V_RATE), std::to_string(PendingOf(f, id::bitrate) / 1000));
    EXPECT_EQ(page.Text(IDC_M2V_MAX_RATE), std::to_string(PendingOf(f, id::max_bitrate) / 1000));

    page.Pick(IDC_M2V_RATE_MODE, "CQ adaptive");
    EXPECT_EQ(page.Text(IDC_M2V_RATE_LABEL), "I-frames quant:");
    EXPECT_EQ(page.Text(IDC_M2V_MAX_RATE_LABEL), "P-frames quant:");
    EXPECT_EQ(page.Text(IDC_M2V_VBV_LABEL), "B-frames quant:");
    EXPECT_EQ(page.Text(IDC_M2V_RATE), "2");
    EXPECT_EQ(page.Text(IDC_M2V_MAX_RATE), "4");
    EXPECT_EQ(page.Text(IDC_M2V_VBV), "6");

    // A quantiser typed in CQ mode stays a quantiser when the mode goes back to a rate mode,
    // and the rates come back as they were.
    const long rate = PendingOf(f, id::bitrate);
    page.Type(IDC_M2V_RATE, "5");
    EXPECT_EQ(PendingOf(f, id::quant_i), 5);
    page.Pick(IDC_M2V_RATE_MODE, "Constant");
    EXPECT_EQ(page.Text(IDC_M2V_RATE_LABEL), "Bit-rate (Kb/s):");
    EXPECT_EQ(PendingOf(f, id::quant_i), 5);
    EXPECT_EQ(PendingOf(f, id::bitrate), rate);
    // Text that is no number leaves the parameter unchanged.
    page.Type(IDC_M2V_RATE, "fast");
    EXPECT_EQ(PendingOf(f, id::bitrate), rate);
    page.Type(IDC_M2V_RATE, "4500");
    EXPECT_EQ(PendingOf(f, id::bitrate), 4500000);
  });
}

TEST_F(MainPage, LevelListFollowsTheProfile) {
  struct Row {
    const char* profile;
    std::vector<std::string> levels;
  };
  const Row rows[] = {
      {"High profile", {"High level", "High1440 level", "Main level"}},
      {"Main profile", {"High level", "High1440 level", "Main level", "Low level"}},
      {"Simple profile", {"Main level"}},
      {"422 profile", {"Unspecified level", "High level", "Main level"}},
  };
  // A level the new profile does not pair with becomes the profile's last paired level.
  struct Fallback {
    const char* level;
    const char* profile;
    long expect;
    const char* shown;
  };
  const Fallback fallbacks[] = {
      {"Low level", "High profile", 8, "Main level"},
      {"Low level", "422 profile", 15, "Unspecified level"},
      {"High1440 level", "Simple profile", 8, "Main level"},
  };
  WithPage([&](CMpeg2EncFilter& f, Shown& page) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.profile);
      page.Pick(IDC_M2V_PROFILE, r.profile);
      EXPECT_EQ(page.Entries(IDC_M2V_LEVEL), r.levels);
    }
    for (const Fallback& fb : fallbacks) {
      SCOPED_TRACE(fb.profile);
      page.Pick(IDC_M2V_PROFILE, "Main profile");
      page.Pick(IDC_M2V_LEVEL, fb.level);
      page.Pick(IDC_M2V_PROFILE, fb.profile);
      EXPECT_EQ(PendingOf(f, id::level), fb.expect);
      EXPECT_EQ(page.Selected(IDC_M2V_LEVEL), fb.shown);
    }
  });
}

// The aspect list and the MPEG-2-only lists by the video type.
TEST_F(MainPage, VideoTypeSetsAspectsAndLocks) {
  struct Row {
    const char* type;
    size_t aspects;
    const char* second;  // the aspect list's second text
    bool mpeg2_lists;    // profile, level, picture type, field order, pulldown enabled
  };
  const Row rows[] = {
      {"MPEG-1  ", 14, "1:1 - Square Pels", false}, {"MPEG-1 VideoCD", 14, "1:1 - Square Pels", false},
      {"MPEG-1 DVD", 14, "1:1 - Square Pels", false}, {"MPEG-2 HDV HD1", 5, "square pels", true},
      {"MPEG-2", 5, "square pels", true},
  };
  WithPage([&](CMpeg2EncFilter&, Shown& page) {
    page.Pick(IDC_M2V_PICTURE_TYPE, "Interlaced");
    for (const Row& r : rows) {
      SCOPED_TRACE(r.type);
      page.Pick(IDC_M2V_VIDEO_TYPE, r.type);
      const auto aspects = page.Entries(IDC_M2V_ASPECT);
      ASSERT_EQ(aspects.size(), r.aspects);
      EXPECT_EQ(aspects[1], r.second);
      Shown::Tick();
      for (int c : {IDC_M2V_PROFILE, IDC_M2V_LEVEL, IDC_M2V_PICTURE_TYPE})
        EXPECT_EQ(IsWindowEnabled(page.Item(c)) != FALSE, r.mpeg2_lists) << c;
      EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_M2V_VIDEO_TYPE)));
    }
    // Field order follows interlaced pictures, pulldown progressive ones.
    page.Pick(IDC_M2V_PICTURE_TYPE, "Interlaced");
    Shown::Tick();
    EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_M2V_FIELD_ORDER)));
    EXPECT_FALSE(IsWindowEnabled(page.Item(IDC_M2V_PULLDOWN)));
    page.Pick(IDC_M2V_PICTURE_TYPE, "Progressive");
    Shown::Tick();
    EXPECT_FALSE(IsWindowEnabled(page.Item(IDC_M2V_FIELD_ORDER)));
    EXPECT_TRUE(IsWindowEnabled(page.Item(IDC_M2V_PULLDOWN)));
  });
}

TEST_F(MainPage, SpinsKeepTheGopAboveTheBFrames) {
  WithPage([](CMpeg2EncFilter& f, Shown& page) {
    page.Type(IDC_M2V_GOP, "4");
    page.Type(IDC_M2V_BFRAMES, "2");
    ASSERT_EQ(PendingOf(f, id::i_frame_distance), 4);
    ASSERT_EQ(PendingOf(f, id::b_frames), 2);
    struct Step {
      int spin;
      UINT key;
      long gop, b;  // afterwards
    };
    const Step steps[] = {
        {IDC_M2V_BFRAMES_SPIN, VK_UP, 4, 2},    // 3 B-frames in a GOP of 4: refused
        {IDC_M2V_GOP_SPIN, VK_DOWN, 4, 2},      // a GOP of 3 with 2 B-frames: refused
        {IDC_M2V_GOP_SPIN, VK_UP, 5, 2},
        {IDC_M2V_BFRAMES_SPIN, VK_UP, 5, 3},
        {IDC_M2V_BFRAMES_SPIN, VK_DOWN, 5, 2},
        {IDC_M2V_BFRAMES_SPIN, VK_DOWN, 5, 1},
        {IDC_M2V_BFRAMES_SPIN, VK_DOWN, 5, 0},
        {IDC_M2V_GOP_SPIN, VK_DOWN, 4, 0},
        {IDC_M2V_GOP_SPIN, VK_DOWN, 3, 0},
        {IDC_M2V_GOP_SPIN, VK_DOWN, 2, 0},
        {IDC_M2V_GOP_SPIN, VK_DOWN, 1, 0},      // without B-frames a GOP of 1 is fine
        {IDC_M2V_GOP_SPIN, VK_DOWN, 1, 0},      // the spin's own floor
    };
    int i = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(i++);
      page.Spin(s.spin, s.key);
      EXPECT_EQ(PendingOf(f, id::i_frame_distance), s.gop);
      EXPECT_EQ(PendingOf(f, id::b_frames), s.b);
      EXPECT_EQ(page.Text(IDC_M2V_GOP), std::to_string(s.gop));
    }
  });
}

// Enabled per control, stopped and streaming, with "Variable" and an MPEG-2 type.
TEST_F(MainPage, StreamingLocksAllButTheRateEdits) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const auto frames = Frames(kFormats[0], 4, dir_.path());
  ASSERT_EQ(frames.size(), 4u);
  const int controls[] = {IDC_M2V_VIDEO_TYPE, IDC_M2V_VIDEO_FORMAT, IDC_M2V_PROFILE, IDC_M2V_LEVEL,
                          IDC_M2V_PICTURE_TYPE, IDC_M2V_ASPECT, IDC_M2V_RATE_MODE, IDC_M2V_PASS,
                          IDC_M2V_VBV, IDC_M2V_GOP, IDC_M2V_GOP_SPIN, IDC_M2V_BFRAMES, IDC_M2V_BFRAMES_SPIN,
                          IDC_M2V_SCENE_CHANGE, IDC_M2V_PSNR_CHECK, IDC_M2V_RESTORE, IDC_M2V_FIELD_ORDER};
  std::unique_ptr<Shown> page;
  Encode(
      InputType(kFormats[0], kW, kH, 400000, kW * kH * 3 / 2), Items(frames, 400000),
      [&](CMpeg2EncFilter& f) {
        page = std::make_unique<Shown>(f);
        page->Pick(IDC_M2V_RATE_MODE, "Variable");
        page->Pick(IDC_M2V_PICTURE_TYPE, "Interlaced");
        EXPECT_EQ(page->shown->page->Apply(), S_OK);
        Shown::Tick();
        for (int c : controls) EXPECT_TRUE(IsWindowEnabled(page->Item(c))) << c;
        EXPECT_FALSE(IsWindowEnabled(page->Item(IDC_M2V_PULLDOWN)));  // interlaced pictures
        EXPECT_EQ(page->Text(IDC_M2V_INFO_SIZE), "176 x 144");
        EXPECT_EQ(page->Text(IDC_M2V_INFO_RATE), "25.000 fps");
      },
      1 << 21,
      [&](CMpeg2EncFilter&) {
        Shown::Tick();
        EXPECT_TRUE(IsWindowEnabled(page->Item(IDC_M2V_RATE)));
        EXPECT_TRUE(IsWindowEnabled(page->Item(IDC_M2V_MAX_RATE)));
        for (int c : controls) EXPECT_FALSE(IsWindowEnabled(page->Item(c))) << c;
        EXPECT_EQ(page->Text(IDC_M2V_INFO_COLOR), "YUV 4:2:0");
        page.reset();
      });
}

// Picks, typing and Apply reach the filter's settings, and the stream carries them.
TEST_F(MainPage, ChosenSettingsReachTheStream) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  constexpr int kFrames = 12;
  const auto frames = Frames(kFormats[0], kFrames, dir_.path());
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  Run run = Encode(InputType(kFormats[0], kW, kH, 400000, kW * kH * 3 / 2), Items(frames, 400000),
                   [&](CMpeg2EncFilter& f) {
                     Shown page(f);
                     page.Pick(IDC_M2V_RATE_MODE, "Variable");
                     page.Type(IDC_M2V_RATE, "3000");
                     page.Type(IDC_M2V_MAX_RATE, "5000");
                     page.Pick(IDC_M2V_ASPECT, "16:9");
                     page.Pick(IDC_M2V_PICTURE_TYPE, "Interlaced");
                     page.Pick(IDC_M2V_FIELD_ORDER, "Top field first");
                     page.Type(IDC_M2V_GOP, "6");
                     ui_click(page.Item(IDC_M2V_PSNR_CHECK), 1, 1);
                     EXPECT_EQ(page.shown->page->IsPageDirty(), S_OK);
                     EXPECT_EQ(page.shown->page->Apply(), S_OK);
                     EXPECT_EQ(page.shown->page->IsPageDirty(), S_FALSE);
                     EXPECT_EQ(page.Text(IDC_M2V_RATE), "3000");  // reloaded from the commit
                   });
  EXPECT_EQ(run.settings.bitrate, 3000000u);
  EXPECT_EQ(run.settings.max_bitrate, 5000000u);
  EXPECT_EQ(run.settings.bitrate_mode, 0u);
  EXPECT_EQ(run.settings.aspect_ratio, 3u);
  const uint32_t psnr = run.settings.rec.calc_psnr;  // a packed field: read by value
  EXPECT_EQ(psnr, 1u);
  const std::string path = File("page.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, run.stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto streams = zandu_test::probe_streams(path, {"-count_frames"});
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "mpeg2video");
  EXPECT_EQ(streams[0].at("profile"), "Main");
  EXPECT_EQ(streams[0].at("display_aspect_ratio"), "16:9");
  EXPECT_EQ(streams[0].at("field_order"), "tt");
  if (zandu_test::peer_available("mediainfo")) {
    // The sequence header carries the maximum in Variable mode.
    EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%BitRate_Mode%|%BitRate_Maximum%|%DisplayAspectRatio/String%|%ScanOrder%"),
              "VBR|5000000|16:9|TFF");
  }
  EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(kFrames));
  // A GOP of 6: intra pictures at 0 and 6 in display order (the last picture, which has no
  // later anchor for its B-frames, may be one too).
  const auto pictures = zandu_test::probe_frames(path);
  std::vector<size_t> intra;
  for (size_t i = 0; i + 1 < pictures.size(); ++i)
    if (pictures[i].at("pict_type") == "I") intra.push_back(i);
  EXPECT_EQ(intra, (std::vector<size_t>{0, 6}));
}

// The configuration tells its sinks under its own lock, also on the page's thread: the page
// then touches no window and reloads at its next tick (after its own Apply at once, above).
TEST_F(MainPage, NotificationReloadsAtTheNextTick) {
  WithPage([](CMpeg2EncFilter& f, Shown& page) {
    IModuleConfig* config = nullptr;
    ASSERT_EQ(f.GetOwner()->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
    const std::string before = page.Text(IDC_M2V_GOP);
    ASSERT_NE(before, "9");
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 9;
    ASSERT_TRUE(SUCCEEDED(config->SetValue(&id::i_frame_distance, &v)));
    EXPECT_EQ(config->ApplyPending(0), S_OK);
    EXPECT_EQ(page.Text(IDC_M2V_GOP), before);
    Shown::Tick();
    EXPECT_EQ(page.Text(IDC_M2V_GOP), "9");
    config->Release();
  });
}

// "Restore default" fills the parameters from the presets of the pending video type.
TEST_F(MainPage, RestoreDefaultAndDisconnect) {
  WithPage([](CMpeg2EncFilter& f, Shown& page) {
    page.Type(IDC_M2V_GOP, "7");
    ASSERT_EQ(PendingOf(f, id::i_frame_distance), 7);
    ui_click(page.Item(IDC_M2V_RESTORE), 1, 1);
    EXPECT_NE(PendingOf(f, id::i_frame_distance), 7);
    EXPECT_EQ(page.Text(IDC_M2V_GOP), std::to_string(PendingOf(f, id::i_frame_distance)));
    EXPECT_EQ(page.shown->page->IsPageDirty(), S_OK);
    // Closing without Apply drops what was pending.
    page.Type(IDC_M2V_GOP, "9");
    page.shown.reset();
    EXPECT_NE(PendingOf(f, id::i_frame_distance), 9);
  });
}

// Without an input every commit is refused (the picture size is 0): Apply answers the
// refusal and the page stays dirty.
TEST_F(MainPage, RefusedApplyKeepsThePageDirty) {
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  filter->NonDelegatingAddRef();
  {
    Shown page(*filter);
    page.Pick(IDC_M2V_RATE_MODE, "Variable");
    EXPECT_EQ(page.shown->page->IsPageDirty(), S_OK);
    EXPECT_TRUE(FAILED(page.shown->page->Apply()));
    EXPECT_EQ(page.shown->page->IsPageDirty(), S_OK);
    EXPECT_EQ(page.Text(IDC_M2V_INFO_SIZE), "na");
    EXPECT_EQ(page.Text(IDC_M2V_INFO_RATE), "na");
    EXPECT_EQ(page.Text(IDC_M2V_INFO_COLOR), "na");
    EXPECT_EQ(page.Text(IDC_M2V_INFO_PICTURE), "na");
  }
  filter->NonDelegatingRelease();
}

}  // namespace
