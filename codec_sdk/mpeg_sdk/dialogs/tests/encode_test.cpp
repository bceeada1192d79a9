// Every MPEG video type's defaults block drives the real encoder: 25 frames of ffmpeg's testsrc2
// encoded by zandumpgvout decode under ffmpeg -xerror and probe with the block's size, rate,
// aspect ratio, profile and level.
#include <cstring>

#include "bitrate_limits.h"
#include "defaults.h"
#include "block_checks.h"
#include "mpegvout.h"
#include "our_encoders.h"  // the MXF tests' memory stream for encoder output
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

std::string aspect_of(const mpeg_v_settings& v) {
  if (v.mpeg_type == 0 || v.mpeg_type == 1 || v.mpeg_type == 13 || v.mpeg_type == 15 || v.mpeg_type == 17) return "";
  return v.aspect_ratio == 2 ? "4:3" : v.aspect_ratio == 3 ? "16:9" : "";
}

const char* profile_name(int32_t profile) {
  switch (profile) {
    case 1: return "High";
    case 4: return "Main";
    case 5: return "Simple";
    case 7: return "4:2:2";
    default: return "";
  }
}

// The level ffprobe reports: the low nibble of profile_and_level_indication, which for the
// 4:2:2 profile's escape codes is 5 (Main) or 2 (High).
int32_t probed_level(const mpeg_v_settings& v) {
  if (v.profile != 7) return v.level;
  return v.level == 4 ? 2 : 5;
}

class MpgdlgEncode : public testing::TestWithParam<int32_t> {};

TEST_P(MpgdlgEncode, DefaultsEncodeAndProbe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const sibling_libraries& libs = all_siblings();
  zandu_test::TempDir dir;
  {
    const int32_t t = GetParam();
    const int32_t pal = t == 18 || t == 19 || (t >= 20 && t <= 37) ? 1 : t % 2;
    SCOPED_TRACE("type " + std::to_string(t) + (pal ? " PAL" : " NTSC"));
    mpeg_dialog_params r{};
    r.flags = MPGDLG_FRAME_SIZE;
    mpeg_all_settings b;
    std::memset(&b, 0, sizeof(b));
    InitSettingsForType(libs, &r, &b, t, pal);
    mpeg_v_settings v = b.video;
    const int w = v.horizontal_size, h = v.vertical_size;
    // testsrc2 frames at the block's size, as I420.
    const std::string raw = dir.file("frames.yuv");
    const auto made = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                          ":rate=25", "-frames:v", "25", "-pix_fmt", "yuv420p", "-f", "rawvideo", raw});
    ASSERT_TRUE(made.ok()) << made.err;
    const std::vector<uint8_t> frames = zandu_test::read_file(raw);
    const size_t frame = size_t(w) * size_t(h) * 3 / 2;
    ASSERT_EQ(frames.size(), 25 * frame);

    mxf_test::Encoded out;
    mxf_test::MemoryOut mem(&out);
    venc_encoder* e = mpegOutVideoNew(capture_lookup, &v, 0, -1, 0, 0);
    ASSERT_NE(e, nullptr) << (captured_messages().empty() ? "" : captured_messages().back());
    ASSERT_EQ(mpegOutVideoInit(e, &mem.bs, 0, nullptr), 0);
    std::vector<uint8_t> f(frame);
    for (int i = 0; i < 25; ++i) {
      std::memcpy(f.data(), frames.data() + size_t(i) * frame, frame);
      ASSERT_EQ(mpegOutVideoPutFrame(e, f.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
    }
    ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
    mpegOutVideoFree(e);
    const std::string es = dir.file("video.mpv");
    ASSERT_TRUE(zandu_test::write_file(es, out.bytes));

    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(es, &err, {"-f", "mpegvideo"})) << err;
    const auto streams = zandu_test::probe_streams(es, {"-f", "mpegvideo"});
    ASSERT_EQ(streams.size(), 1u);
    const zandu_test::Fields& s = streams[0];
    EXPECT_EQ(s.at("width"), std::to_string(w));
    EXPECT_EQ(s.at("height"), std::to_string(h));
    static const char* const kRates[9] = {"", "24000/1001", "24/1", "25/1", "30000/1001", "30/1", "50/1", "60000/1001", "60/1"};
    if (v.frame_rate_code >= 1 && v.frame_rate_code <= 8 && v.pulldown_flag == 0) {
      EXPECT_EQ(s.at("r_frame_rate"), kRates[v.frame_rate_code]);
    }
    const std::string aspect = aspect_of(v);
    if (!aspect.empty()) {
      EXPECT_EQ(s.at("display_aspect_ratio"), aspect);
    }
    // Type 17 is MPEG-2 video without compliance rules, though the dialogs count it with MPEG-1.
    if (IsMpeg2Type(t) || t == 17) {
      EXPECT_EQ(s.at("profile"), profile_name(v.profile));
      EXPECT_EQ(s.at("codec_name"), "mpeg2video");
      EXPECT_EQ(std::atoi(s.at("level").c_str()), probed_level(v));
    } else {
      EXPECT_EQ(s.at("codec_name"), "mpeg1video");
    }
  }
}

std::vector<int32_t> mpeg_video_types() {
  std::vector<int32_t> t;
  for (int32_t i = 0; i <= 37; ++i)
    if (i < 5 || i > 7) t.push_back(i);
  return t;
}

INSTANTIATE_TEST_SUITE_P(EveryType, MpgdlgEncode, testing::ValuesIn(mpeg_video_types()),
                         [](const testing::TestParamInfo<int32_t>& i) { return "type" + std::to_string(i.param); });

}  // namespace
