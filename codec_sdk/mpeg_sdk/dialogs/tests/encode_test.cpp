// Every MPEG video type's defaults block drives the real encoder and multiplexer: 25 frames of
// ffmpeg's testsrc2 encoded by zandumpgvout and multiplexed by zandumpgmux (the MXF types
// through it by zandumxfmux) decode under ffmpeg -xerror and probe with the block's size, rate,
// aspect ratio, profile and level.
#include <cstring>

#include "bitrate_limits.h"
#include "defaults.h"
#include "settings_from_file.h"
#include "block_checks.h"
#include "mpegvout.h"
#include "mpgmux.h"
#include "our_encoders.h"  // the MXF tests' memory stream for encoder output
#include "sibling_folder.h"
#include "page_driver.h"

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

// Encodes 25 frames of testsrc2 at the record's size into an elementary stream file; empty on
// failure (with a test failure).
std::string encode_es(const zandu_test::TempDir& dir, mpeg_v_settings v, const std::string& name) {
  const int w = v.horizontal_size, h = v.vertical_size;
  const std::string raw = dir.file("frames.yuv");
  const auto made = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                        ":rate=25", "-frames:v", "25", "-pix_fmt", "yuv420p", "-f", "rawvideo", raw});
  EXPECT_TRUE(made.ok()) << made.err;
  const std::vector<uint8_t> frames = zandu_test::read_file(raw);
  const size_t frame = size_t(w) * size_t(h) * 3 / 2;
  EXPECT_EQ(frames.size(), 25 * frame);
  if (frames.size() != 25 * frame) return "";
  mxf_test::Encoded out;
  mxf_test::MemoryOut mem(&out);
  captured_messages().clear();
  venc_encoder* e = mpegOutVideoNew(capture_lookup, &v, 0, -1, 0, 0);
  EXPECT_NE(e, nullptr) << (captured_messages().empty() ? "" : captured_messages().back());
  if (!e) return "";
  bool ok = mpegOutVideoInit(e, &mem.bs, 0, nullptr) == 0;
  std::vector<uint8_t> f(frame);
  for (int i = 0; i < 25 && ok; ++i) {
    std::memcpy(f.data(), frames.data() + size_t(i) * frame, frame);
    ok = mpegOutVideoPutFrame(e, f.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) == 0;
  }
  ok = mpegOutVideoDone(e, 0) == 0 && ok;
  mpegOutVideoFree(e);
  EXPECT_TRUE(ok);
  const std::string es = dir.file(name);
  EXPECT_TRUE(zandu_test::write_file(es, out.bytes));
  return ok ? es : "";
}

// Multiplexes the elementary stream with the block's multiplexer record into `name`; empty on
// failure (with a test failure).
std::string multiplex(const zandu_test::TempDir& dir, const mpeg_all_settings& b, const std::string& es,
                      const std::string& name) {
  const mpeg_m_settings m = copy_out<mpeg_m_settings>(&b, kMuxRecord);
  captured_messages().clear();
  mpeg_mux* mux = mpegOutMuxNew(capture_lookup, &m);
  EXPECT_NE(mux, nullptr) << (captured_messages().empty() ? "" : captured_messages().back());
  if (!mux) return "";
  const std::string out = dir.file(name);
  // A variable-rate stream carries no true bit rate in its header: the multiplexer is given the
  // maximum.
  const int32_t rate = b.video.bit_rate_mode == 1 ? 0 : int32_t(b.video.max_bit_rate);
  bool ok = mpegOutMuxInitNames(mux, out.c_str(), nullptr, nullptr, es.c_str(), rate) == 0;
  ok = ok && mpegOutMux(mux) == 0;
  ok = mpegOutMuxDone(mux, ok ? 0 : 1) == 0 && ok;
  mpegOutMuxFree(mux);
  for (const std::string& e : captured_messages()) ADD_FAILURE() << e;
  EXPECT_TRUE(ok);
  return ok ? out : "";
}

// The one video stream of `path` decodes cleanly and probes with the record's values (DVD
// navigation packs and transport tables may add data streams).
void expect_probe(const std::string& path, const mpeg_v_settings& v, const std::vector<std::string>& format) {
  SCOPED_TRACE(path);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err, format)) << err;
  std::vector<zandu_test::Fields> video;
  for (const zandu_test::Fields& f : zandu_test::probe_streams(path, format))
    if (f.count("codec_type") && f.at("codec_type") == "video") video.push_back(f);
  ASSERT_EQ(video.size(), 1u);
  const zandu_test::Fields& s = video[0];
  EXPECT_EQ(s.at("width"), std::to_string(v.horizontal_size));
  EXPECT_EQ(s.at("height"), std::to_string(v.vertical_size));
  static const char* const kRates[9] = {"", "24000/1001", "24/1", "25/1", "30000/1001", "30/1", "50/1", "60000/1001", "60/1"};
  if (v.frame_rate_code >= 1 && v.frame_rate_code <= 8 && v.pulldown_flag == 0) {
    EXPECT_EQ(s.at("r_frame_rate"), kRates[v.frame_rate_code]);
  }
  const std::string aspect = aspect_of(v);
  if (!aspect.empty()) {
    EXPECT_EQ(s.at("display_aspect_ratio"), aspect);
  }
  // Type 17 is MPEG-2 video without compliance rules, though the dialogs count it with MPEG-1.
  if (IsMpeg2Type(v.mpeg_type) || v.mpeg_type == 17) {
    EXPECT_EQ(s.at("profile"), profile_name(v.profile));
    EXPECT_EQ(s.at("codec_name"), "mpeg2video");
    EXPECT_EQ(std::atoi(s.at("level").c_str()), probed_level(v));
  } else {
    EXPECT_EQ(s.at("codec_name"), "mpeg1video");
  }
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
    const mpeg_v_settings v = b.video;
    const std::string es = encode_es(dir, v, "video.mpv");
    ASSERT_FALSE(es.empty());
    expect_probe(es, v, {"-f", "mpegvideo"});
    // The multiplexer record the type asks for (7: Defaults left it unfilled, no multiplex).
    const int32_t kind = mux_type(&b);
    if (kind == 7) return;
    const std::string muxed = multiplex(dir, b, es, kind == 28 || kind == 32 ? "out.mxf" : "out.mpg");
    ASSERT_FALSE(muxed.empty());
    expect_probe(muxed, v, {});
  }
}

// Our encoder's output and its DVD multiplex from known settings come back as those settings,
// and a re-encode with the derived block probes the same.
TEST(MpgdlgEncodeFromFile, KnownSettingsComeBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const sibling_libraries& libs = all_siblings();
  zandu_test::TempDir dir;
  struct row {
    const char* name;
    bool vbr, matrices;
  };
  for (const row& c : {row{"cbr", false, false}, row{"vbr", true, false}, row{"matrices", false, true}}) {
    SCOPED_TRACE(c.name);
    mpeg_dialog_params r{};
    r.flags = MPGDLG_FRAME_SIZE;
    mpeg_all_settings b;
    std::memset(&b, 0, sizeof(b));
    InitSettingsForType(libs, &r, &b, 4, 1);
    mpeg_v_settings v = b.video;
    v.timecode0 = 90005;  // 01:00:00:05 at 25 frames per second
    if (c.vbr) {
      v.bit_rate_mode = 0;
      v.fixed_vbv_delay = 1;
      v.max_bit_rate = 8000000;
      v.avg_bit_rate = 5000000;
      v.min_bit_rate = 2000000;
    } else {
      v.bit_rate_mode = 1;
      v.fixed_vbv_delay = 0;
      v.bit_rate = 6000000;
    }
    if (c.matrices) {
      // Both matrices loaded: the reader's copy of the header ends inside the sequence extension.
      v.user_iquant = v.user_niquant = 1;
      for (int i = 0; i < 64; ++i) {
        v.intra_q[i] = uint8_t(8 + (i * 7) % 60);
        v.inter_q[i] = uint8_t(16 + (i * 5) % 40);
      }
    } else {
      // Picture coding choices away from the type's defaults, read back from the first
      // picture's coding extension.
      v.intra_dc_precision = 2;
      for (int i = 0; i < 3; ++i) {
        v.qscale_tab[i] = 1;
        v.intravlc_tab[i] = 1;
        v.altscan_tab[i] = 1;
      }
    }
    const std::string es = encode_es(dir, v, std::string(c.name) + ".m2v");
    ASSERT_FALSE(es.empty());

    // The elementary stream and its DVD multiplex come back as the settings used.
    mpeg_all_settings muxed_block = b;
    muxed_block.video = v;
    const std::string muxed = multiplex(dir, muxed_block, es, std::string(c.name) + ".mpg");
    ASSERT_FALSE(muxed.empty());
    mpeg_v_settings d{};
    for (const std::string& source : {es, muxed}) {
      SCOPED_TRACE(source);
      const bool program = source == muxed;
      mpeg_dialog_params dr{};
      dr.flags = MPGDLG_PAGE_VIDEO | MPGDLG_FRAME_SIZE | (program ? uint32_t(MPGDLG_PAGE_MUX) : 0u);
      mpeg_all_settings derived;
      std::memset(&derived, 0, sizeof(derived));
      captured_messages().clear();
      ASSERT_EQ(settings_from_mpeg_file(capture_lookup, libs, &dr, &derived, source.c_str(), 0), 0)
          << (captured_messages().empty() ? "" : captured_messages().back());
      d = derived.video;
      if (program) {
        EXPECT_EQ(mux_type(&derived), 4);
      }
      EXPECT_EQ(+d.horizontal_size, +v.horizontal_size);
      EXPECT_EQ(+d.vertical_size, +v.vertical_size);
      EXPECT_EQ(+d.frame_rate_code, +v.frame_rate_code);
      EXPECT_EQ(+d.aspect_ratio, +v.aspect_ratio);
      EXPECT_EQ(+d.profile, +v.profile);
      EXPECT_EQ(+d.level, +v.level);
      EXPECT_EQ(+d.chroma_format, +v.chroma_format);
      EXPECT_EQ(+d.p_frame_distance, +v.p_frame_distance);
      EXPECT_EQ(+d.bit_rate_mode, c.vbr ? 0 : 1);
      EXPECT_EQ(+d.user_iquant, +v.user_iquant);
      EXPECT_EQ(+d.user_niquant, +v.user_niquant);
      if (c.matrices) {
        EXPECT_EQ(std::memcmp(d.intra_q, v.intra_q, 64), 0);
        EXPECT_EQ(std::memcmp(d.inter_q, v.inter_q, 64), 0);
      }
      EXPECT_EQ(+d.intra_dc_precision, +v.intra_dc_precision);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+d.qscale_tab[i], +v.qscale_tab[i]);
        EXPECT_EQ(+d.intravlc_tab[i], +v.intravlc_tab[i]);
        EXPECT_EQ(+d.altscan_tab[i], +v.altscan_tab[i]);
        EXPECT_EQ(+d.frame_pred_dct_tab[i], +v.frame_pred_dct_tab[0]);
      }
      if (c.vbr) {
        EXPECT_EQ(+d.max_bit_rate, 8000000.0);
        EXPECT_EQ(+d.fixed_vbv_delay, 1);
      } else {
        EXPECT_EQ(+d.bit_rate, 6000000.0);
      }
      // The time code of the stream's first GOP (the second starts at 01:00:00:15).
      EXPECT_EQ(+d.timecode0, 90005);
    }

    // A re-encode with the derived block probes the same.
    const std::string again = encode_es(dir, d, std::string(c.name) + "_again.m2v");
    ASSERT_FALSE(again.empty());
    const auto first = zandu_test::probe_streams(es, {"-f", "mpegvideo"});
    const auto second = zandu_test::probe_streams(again, {"-f", "mpegvideo"});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    for (const char* key : {"codec_name", "profile", "level", "width", "height", "r_frame_rate", "display_aspect_ratio",
                            "pix_fmt", "field_order"})
      EXPECT_EQ(second[0].count(key) ? second[0].at(key) : "", first[0].count(key) ? first[0].at(key) : "") << key;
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

// A block set through the pages as a user sets it (DVD PAL 16:9, a GOP of 12 with two B pictures,
// 5000 kbit/s constant) encodes into a stream that ffprobe reads with those settings.
TEST(MpgdlgEncodeFromPages, SettingsChosenInThePagesEncode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const sibling_libraries& libs = all_siblings();
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  mpeg_dialog_params r{};
  r.flags = 0x1F | MPGDLG_FRAME_SIZE;
  r.settings = &b;
  InitSettingsForType(libs, &r, &b, 0, 0);
  const INT_PTR result = run_dialog(libs, &r, [&](settings_dialog& d) {
    HWND basic = page_of(d, 1050)->hwnd();
    ASSERT_TRUE(pick(basic, BASIC_TYPE, 4));
    ASSERT_TRUE(pick(basic, BASIC_SUBTYPE, 3));  // PAL MPEG-2
    HWND video = show_page(d, 1048);
    ASSERT_TRUE(pick(video, VIDEO_ASPECT, 3));
    ASSERT_TRUE(pick(video, VIDEO_BITRATE_TYPE, 0));
    ASSERT_TRUE(pick(video, VIDEO_P_INTERVAL, 2));
    ASSERT_TRUE(pick(video, VIDEO_I_INTERVAL, 12));
    basic = show_page(d, 1050);
    enter(basic, BASIC_BITRATE_EDIT, "5000");
    press(d.hwnd(), IDOK);
  });
  ASSERT_EQ(result, IDOK);
  const mpeg_v_settings v = b.video;
  ASSERT_EQ(+v.mpeg_type, 4);
  EXPECT_EQ(+v.aspect_ratio, 3);
  EXPECT_EQ(+v.bit_rate_mode, 1);
  EXPECT_EQ(+v.bit_rate, 5000000.0);
  EXPECT_EQ(+v.i_frame_distance, 12);
  EXPECT_EQ(+v.p_frame_distance, 3);
  std::string why;
  EXPECT_EQ(check_block(libs, b, &why), 0) << why;

  zandu_test::TempDir dir;
  const std::string es = encode_es(dir, v, "pages.m2v");
  ASSERT_FALSE(es.empty());
  expect_probe(es, v, {"-f", "mpegvideo"});
  // Three I pictures in 25 at a GOP of 12, and B pictures between the anchors.
  int i_pictures = 0, b_pictures = 0;
  for (const zandu_test::Fields& f : zandu_test::probe_frames(es, "v:0", {"-f", "mpegvideo"})) {
    if (f.count("pict_type") && f.at("pict_type") == "I") ++i_pictures;
    if (f.count("pict_type") && f.at("pict_type") == "B") ++b_pictures;
  }
  EXPECT_EQ(i_pictures, 3);
  EXPECT_GE(b_pictures, 14);
  const std::string muxed = multiplex(dir, b, es, "pages.mpg");
  ASSERT_FALSE(muxed.empty());
  expect_probe(muxed, v, {});
}

}  // namespace
