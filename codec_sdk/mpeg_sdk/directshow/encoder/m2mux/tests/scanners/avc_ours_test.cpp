// The H.264 scanner over our own AVC encoder's streams (B frames, field pairs, MBAFF, 3:2
// pulldown) and x264's, in both timing modes: units where ffprobe puts its packets, kinds its
// picture types; Reconstruction Mode's PTS in ffprobe's display order, stepping one frame (or
// the pulldown cadence's 1.5 and 1 frames), I and P units decoded at the previous anchor's PTS.
// The media-type block of a cropped 1920x1080 stream against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ScannerH264.h"
#include "api_fixture.h"
#include "dshow/types.h"
#include "probed_video.h"
#include "scanner_pin.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::CScannerH264;
using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

// Our encoder's stream of `frames` moving pictures, probed by ffprobe; empty when the library
// is not built.
bool OursBuilt() { return avcapi::library().complete(); }

m2mux_test::ProbedVideo Ours(void (*adjust)(avc_v_settings&), int w, int h, int frames) {
  m2mux_test::ProbedVideo r;
  avcapi::library lib;
  if (!lib.complete()) return r;
  avc_v_settings s = avcapi::small_settings(lib, w, h);
  s.idr_interval = 12;
  s.reordering_delay = 3;
  s.use_b_slices = 1;
  s.profile_id = 1;  // Main: B slices and interlace
  s.num_reference_frames = 2;
  adjust(s);
  r.bytes = avcapi::code_session(lib, s, 0, nullptr, [&](avcenc_instance* e) {
    for (int t = 0; t < frames; ++t) {
      const auto f = avcapi::pattern_frame(w, h, t);
      lib.put(e, f.data(), w, w, h, avc_v_fourcc("I420"), 0, nullptr);
    }
  });
  if (r.bytes.empty()) {
    for (const auto& l : avcapi::prints().lines) ADD_FAILURE() << l.first << ": " << l.second;
    return r;
  }
  zt::TempDir dir;
  const std::string file = dir.file("ours.h264");
  zt::write_file(file, r.bytes);
  return m2mux_test::ProbeVideoFile(file);
}

void Scan(StandInPin& pin, CScannerH264& s, const std::vector<uint8_t>& bytes, uint32_t seed) {
  pin.Start();
  std::mt19937 rng(seed);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 3000);
    pin.Feed(bytes.data() + at, n);
    at += n;
    pin.Scan(s);
  }
  pin.End(s);
}

// Both modes: units at ffprobe's packets; PTS in its display order. Reconstruction Mode: the
// display steps `steps` (cycled) apart, and the anchor rule for the DTS.
void ExpectBothModes(const m2mux_test::ProbedVideo& p, const std::vector<int64_t>& steps, bool captureOrder = true) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "Reconstruction Mode" : "Capture Mode");
    StandInPin pin(true);
    pin.timingMode = mode;
    CScannerH264 s(pin);
    Scan(pin, s, p.bytes, 7 + uint32_t(mode));
    m2mux_test::ExpectProbedUnits(pin, p);
    if (pin.units.size() != p.packets.size()) return;
    std::vector<PacketEntry> shown = pin.units;
    std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
    if (mode == 1 || captureOrder) {
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
    }
    if (mode == 0) continue;
    EXPECT_EQ(shown[0].pts, s.TimeOffset());
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].pts - shown[i - 1].pts, steps[(i - 1) % steps.size()]) << i;
    int64_t anchor = -1;
    for (const PacketEntry& u : pin.units) {
      ASSERT_TRUE(u.hasPTS && u.hasTime);
      if (u.kind == 0 || u.kind == 1) {
        EXPECT_EQ(u.dts, anchor < 0 ? u.pts - 2 * pin.frameDuration : anchor);
        anchor = u.pts;
      } else {
        EXPECT_EQ(u.dts, u.pts);
      }
    }
  }
}

TEST(ScannerH264Ours, FramesFieldPairsMbaffAndPulldownInBothModes) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    const char* name;
    void (*adjust)(avc_v_settings&);
    int height;
  } cases[] = {
      {"B frames", [](avc_v_settings&) {}, 144},
      {"field pairs", [](avc_v_settings& s) { s.interlace_mode = 1; }, 160},
      {"MBAFF", [](avc_v_settings& s) { s.interlace_mode = 2; }, 160},
  };
  if (!OursBuilt()) GTEST_SKIP() << "zanduh264vout.so is not built";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = Ours(c.adjust, 176, c.height, 30);
    ASSERT_FALSE(p.packets.empty());
    ExpectBothModes(p, {400000});
  }
}

// 3:2 pulldown at 29.97 frames/s (D = 333,666): interlaced (pic_struct 5 and 6 on alternate
// pictures) steps 1.5 D and D; progressive (frame tripling and doubling, which ffprobe counts
// as 3 and 2 frames) steps 3 D and 2 D. Capture Mode's estimate weighs repeats of 1.5 only, so
// its order is checked for the interlaced cadence alone.
TEST(ScannerH264Ours, PulldownCadenceInReconstructionMode) {
  ZANDU_REQUIRE_PEER("ffprobe");
  if (!OursBuilt()) GTEST_SKIP() << "zanduh264vout.so is not built";
  const auto interlaced = Ours([](avc_v_settings& s) { s.video_pulldown_flag = 2; avc_v_set_frame_rate(&s, 29.97); }, 176, 144, 24);
  ExpectBothModes(interlaced, {500499, 333666});
  const auto progressive = Ours([](avc_v_settings& s) { s.video_pulldown_flag = 5; avc_v_set_frame_rate(&s, 29.97); }, 176, 144, 24);
  ExpectBothModes(progressive, {1000998, 667332}, false);
}

// The media-type block of x264's cropped 1920x1080 (coded 1088), with the extended SAR 5:4 and
// with none, in 4:4:4 (x264's choice for the RGB source: a crop unit of one line) and 4:2:0:
// its size and SAR as ffprobe reads them, the sequence parameter set copied whole.
TEST(ScannerH264, MediaTypeBlockOfACroppedStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const char* sar : {"5/4", "1/1"})
  for (const char* format : {"yuv444p", "yuv420p"}) {
    SCOPED_TRACE(std::string(sar) + " " + format);
    zt::TempDir dir;
    const std::string file = dir.file("hd.h264");
    if (!zt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "2", "-vf", std::string("setsar=") + sar,
                     "-pix_fmt", format, "-c:v", "libx264", "-preset", "ultrafast", file})
             .ok())
      GTEST_SKIP() << "ffmpeg has no libx264";
    const auto bytes = zt::read_file(file);
    const auto streams = zt::probe_streams(file);
    ASSERT_FALSE(streams.empty());
    StandInPin pin(true);
    CScannerH264 s(pin);
    Scan(pin, s, bytes, 1);
    ASSERT_TRUE(pin.mediaType);
    AM_MEDIA_TYPE mt;
    std::memcpy(&mt, pin.mediaType.get(), sizeof mt);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, (GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}}));
    EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
    ASSERT_EQ(mt.pbFormat, pin.mediaType.get() + sizeof mt);
    MPEG2VIDEOINFO info;
    std::memcpy(&info, mt.pbFormat, sizeof info);
    // The sequence parameter set: the first NAL unit of type 7, start code included.
    size_t spsAt = 0, spsEnd = 0;
    bool found = false;
    for (size_t i = 0; i + 4 < bytes.size() && !spsEnd; ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        if (found) spsEnd = bytes[i - 1] == 0 ? i - 1 : i;
        if (!found && (bytes[i + 3] & 0x1F) == 7) {
          found = true;
          spsAt = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
        }
      }
    ASSERT_GT(spsEnd, spsAt);
    const uint8_t* sps = mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    EXPECT_EQ(info.cbSequenceHeader, spsEnd - spsAt);
    EXPECT_EQ(mt.cbFormat, 136 + info.cbSequenceHeader);
    EXPECT_EQ(std::vector<uint8_t>(sps, sps + info.cbSequenceHeader), std::vector<uint8_t>(bytes.begin() + long(spsAt), bytes.begin() + long(spsEnd)));
    const VIDEOINFOHEADER2& v = info.hdr;
    EXPECT_EQ(v.rcSource.right - v.rcSource.left, std::stol(streams[0].at("width")));
    EXPECT_EQ(v.rcSource.bottom - v.rcSource.top, std::stol(streams[0].at("height")));
    EXPECT_EQ(v.bmiHeader.biWidth, 1920);
    EXPECT_EQ(v.bmiHeader.biHeight, 1088);
    EXPECT_EQ(v.AvgTimePerFrame, 400000);
    EXPECT_EQ(v.bmiHeader.biXPelsPerMeter, 2868);
    const std::string probed = streams[0].at("sample_aspect_ratio");
    const long sw = std::stol(probed.substr(0, probed.find(':'))), sh = std::stol(probed.substr(probed.find(':') + 1));
    if (std::string(sar) == "5/4") {
      // The pixel's width over its height, from the pixels per metre.
      EXPECT_EQ(v.bmiHeader.biYPelsPerMeter * sh, 2868 * sw);
      EXPECT_EQ(v.dwPictAspectRatioX, 64u);  // 1920 : 1088 x 4 / 5, reduced
      EXPECT_EQ(v.dwPictAspectRatioY, 29u);
    } else {
      EXPECT_EQ(v.bmiHeader.biYPelsPerMeter, 3128);
      EXPECT_EQ(v.dwPictAspectRatioX, 4u);
      EXPECT_EQ(v.dwPictAspectRatioY, 3u);
    }
  }
}

}  // namespace

