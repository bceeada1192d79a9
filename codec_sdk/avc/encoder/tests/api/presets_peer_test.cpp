// Through the exports alone: the main preset in PAL and NTSC codes testsrc2 into a file stream
// that ffmpeg decodes without an error, and ffprobe and mediainfo read the settings back; the
// records follow every picture (times in ffprobe's order, PSNR ffmpeg's) and each frame's I420
// preview is the picture ffmpeg decodes. The interlaced DVD preset codes field pictures.
#include <algorithm>

#include "api_fixture.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcapi;

struct preset_case {
  const char* name;
  int32_t pal;
  int32_t height;
  const char* rate;
  const char* mediainfo_rate;
  const char* types;
};

class PresetPeer : public ::testing::TestWithParam<preset_case> {};

TEST_P(PresetPeer, FileStreamDecodesAndProbes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("mediainfo");
  const preset_case& pc = GetParam();
  library lib;
  ASSERT_TRUE(lib.complete());
  avc_v_settings s;
  lib.defaults(&s, 2, pc.pal);  // H264 main, progressive, CABAC, B pictures, 4 references
  s.search_range = 16;          // keeps the sanitizer build quick; the stream syntax is the same
  s.calc_quality = 1;
  ASSERT_EQ(s.def_vertical_size, pc.height);
  const int w = s.def_horizontal_size, h = s.def_vertical_size;
  auto frames = source_frames(w, h, 8);
  ASSERT_EQ(frames.size(), 8u);

  zandu_test::TempDir dir;
  const std::string path = dir.file(std::string(pc.name) + ".264");
  bufstream* file = open_bufstream_write_file(path.c_str(), 1 << 16, nullptr);
  ASSERT_NE(file, nullptr);
  capture out;
  out.forward = file;
  avcenc_instance* e = lib.create(lookup, &s);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e, AVC_V_NEW_REFUSED);
  ASSERT_EQ(lib.init(e, &out.bs, 0, nullptr), 0);
  // Every frame its own I420 preview destination, rows at a pitch wider than the picture.
  const int pitch = w + 16;
  std::vector<std::vector<uint8_t>> previews(frames.size(), std::vector<uint8_t>(static_cast<size_t>(pitch) * h * 3 / 2, 7));
  std::vector<avc_v_preview> dest(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    uint8_t* p = previews[i].data();
    dest[i] = avc_v_preview{w, h, avc_v_fourcc("I420"), 0, {p, p + pitch * h, p + pitch * h + pitch / 2 * (h / 2)}, 0, pitch};
    void* list[] = {&dest[i]};
    ASSERT_EQ(lib.put(e, frames[i].data(), w, w, h, avc_v_fourcc("I420"), AVC_V_OPT_PREVIEW, list), 0);
  }
  EXPECT_EQ(lib.done(e, 0), 0);
  lib.release(e);
  file->done(file, 0);
  file->free(file);

  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["profile"], "Main");
  EXPECT_EQ(streams[0]["level"], "31");
  EXPECT_EQ(streams[0]["width"], std::to_string(w));
  EXPECT_EQ(streams[0]["height"], std::to_string(h));
  EXPECT_EQ(streams[0]["sample_aspect_ratio"], "1:1");
  EXPECT_EQ(streams[0]["r_frame_rate"], pc.rate);
  EXPECT_EQ(streams[0]["field_order"], "progressive");
  EXPECT_EQ(streams[0]["refs"], "1");  // ffprobe's own field; the SPS's count is mediainfo's
  // The group: an I picture, then P pictures with B pictures between them in output order.
  auto frames_read = zandu_test::probe_frames(path);
  ASSERT_EQ(frames_read.size(), frames.size());
  std::string types;
  for (auto& f : frames_read) types += f["pict_type"];
  EXPECT_EQ(types, pc.types);

  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%Format_Profile%"), "Main@L3.1");
  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%Format_Settings_CABAC%"), "Yes");
  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%Format_Settings_RefFrames%"), "4");
  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%ScanType%"), "Progressive");
  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%FrameRate%"), pc.mediainfo_rate);
  // The preset's buffer in bytes, as the HRD's bits.
  EXPECT_EQ(zandu_test::mediainfo_inform(path, "Video;%BufferSize%"), std::to_string(8 * s.bit_rate_buffer_size));

  // The records of every picture, in order, around its bytes.
  ASSERT_FALSE(out.records.empty());
  EXPECT_EQ(out.records[0].id, AVC_V_AUX_SEQUENCE);
  const auto seq = out.of(AVC_V_AUX_SEQUENCE);
  ASSERT_EQ(seq.size(), 1u);
  const auto q = seq[0].as<avc_v_sequence_info>();
  EXPECT_EQ(q.frame_rate_code, pc.pal ? 3 : 4);
  EXPECT_EQ(q.bit_rate, s.bit_rate);
  EXPECT_EQ(q.max_bit_rate, s.max_bit_rate);
  EXPECT_EQ(q.buffer_bytes, s.bit_rate_buffer_size);
  ASSERT_EQ(out.records[1].id, AVC_V_AUX_GOP);
  const auto g = out.records[1].as<avc_v_gop_info>();
  EXPECT_EQ(g.sixteen, 16);
  EXPECT_EQ(g.max_intra_period, s.idr_interval);
  EXPECT_EQ(g.b_group, s.reordering_delay);
  EXPECT_EQ(g.closed, 1);
  EXPECT_EQ(out.of(AVC_V_AUX_PICTURE).size(), frames.size());
  EXPECT_EQ(out.of(AVC_V_AUX_STATS).size(), frames.size());
  // One completion per picture and one for the end-of-sequence unit (type 3), the bytes of all.
  const auto done = out.of(AVC_V_AUX_FRAME_DONE);
  ASSERT_EQ(done.size(), frames.size() + 1);
  EXPECT_EQ(done.back().as<avc_v_frame_done>().type, 3);
  EXPECT_EQ(done.front().as<avc_v_frame_done>().new_sequence, 3);
  size_t total = 0;
  for (const record& r : done) total += r.as<avc_v_frame_done>().bytes;
  EXPECT_EQ(total, zandu_test::read_file(path).size());

  // Times: decode times a frame apart; sorted by presentation time the pictures stand in
  // ffprobe's output order.
  const int64_t frame_ticks = pc.pal ? 1'080'000 : 900'900;
  std::vector<std::pair<int64_t, char>> by_pts;
  const auto pics = out.of(AVC_V_AUX_PICTURE);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto f = done[i].as<avc_v_frame_done>();
    EXPECT_EQ(f.decode_time, static_cast<int64_t>(i) * frame_ticks) << i;
    EXPECT_GE(f.presentation_time, f.decode_time) << i;
    by_pts.emplace_back(f.presentation_time, "IPBB"[pics[i].as<avc_v_picture_info>().type - 1]);
  }
  std::sort(by_pts.begin(), by_pts.end());
  std::string order;
  for (auto& p : by_pts) order += p.second;
  EXPECT_EQ(order, pc.types);

  // Quality: the last record's overall PSNR is ffmpeg's over the decoded stream.
  const std::string raw = dir.file("source.yuv");
  std::vector<uint8_t> all;
  for (auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  ASSERT_TRUE(zandu_test::write_file(raw, all));
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  auto peer = zandu_test::psnr(path, raw, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
  ASSERT_TRUE(peer.has_value());
  const auto st = out.of(AVC_V_AUX_STATS).back().as<avc_v_stats_info>();
  EXPECT_NEAR(st.psnr_all[0], peer->y, 0.02);
  EXPECT_NEAR(st.psnr_all[1], peer->u, 0.02);
  EXPECT_NEAR(st.psnr_all[2], peer->v, 0.02);
  EXPECT_EQ(st.frames_coded, static_cast<int32_t>(frames.size()));

  // Previews: each frame's reconstruction, the decoder's picture, bytes past the rows untouched.
  auto hashes = zandu_test::framemd5(path, "v:0", {"-fps_mode", "passthrough"});
  ASSERT_EQ(hashes.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(dest[i].flags & AVC_V_PREVIEW_WRITTEN, AVC_V_PREVIEW_WRITTEN);
    zandu_test::Md5 md5;
    const uint8_t* p = previews[i].data();
    for (int r = 0; r < h; ++r) md5.add(p + r * pitch, static_cast<size_t>(w));
    for (int k = 0; k < 2; ++k)
      for (int r = 0; r < h / 2; ++r) md5.add(p + pitch * h + k * (pitch / 2) * (h / 2) + r * (pitch / 2), static_cast<size_t>(w / 2));
    EXPECT_EQ(md5.hex(), hashes[i]) << "frame " << i;
    EXPECT_EQ(p[w], 7);
    EXPECT_EQ(p[pitch * h + w / 2], 7);
  }
}

INSTANTIATE_TEST_SUITE_P(MainPreset, PresetPeer,
                         ::testing::Values(preset_case{"pal", 1, 576, "25/1", "25.000", "IBBBPBBP"},
                                           preset_case{"ntsc", 0, 480, "30000/1001", "29.970", "IBBBPBBP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main DVD preset codes every frame as a pair of field pictures (B frames as B fields), or
// with interlace_mode 2 as MBAFF frames: ffmpeg decodes the stream without an error, ffprobe and
// mediainfo call it interlaced, and every frame comes out.
TEST(PresetPeerFields, DvdPresetCodesFieldPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("mediainfo");
  for (int32_t mode : {1, 0, 2}) {  // PAL, NTSC, PAL as MBAFF
    const int32_t pal = mode != 0;
    SCOPED_TRACE(mode == 2 ? "PAL MBAFF" : pal ? "PAL" : "NTSC");
    library lib;
    ASSERT_TRUE(lib.complete());
    avc_v_settings s;
    lib.defaults(&s, 4, pal);  // H264 main DVD: 720 wide, fields, CABAC, B pictures
    s.search_range = 16;       // keeps the sanitizer build quick; the stream syntax is the same
    ASSERT_EQ(s.interlace_mode, 1);
    if (mode == 2) s.interlace_mode = 2;
    const int w = s.def_horizontal_size, h = s.def_vertical_size;
    auto frames = source_frames(w, h, 4);
    ASSERT_EQ(frames.size(), 4u);
    zandu_test::TempDir dir;
    const std::string path = dir.file("dvd.264");
    bufstream* file = open_bufstream_write_file(path.c_str(), 1 << 16, nullptr);
    ASSERT_NE(file, nullptr);
    capture out;
    out.forward = file;
    avcenc_instance* e = lib.create(lookup, &s);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e, AVC_V_NEW_REFUSED);
    ASSERT_EQ(lib.init(e, &out.bs, 0, nullptr), 0);
    for (const auto& f : frames) ASSERT_EQ(lib.put(e, f.data(), w, w, h, avc_v_fourcc("I420"), 0, nullptr), 0);
    EXPECT_EQ(lib.done(e, 0), 0);
    lib.release(e);
    file->done(file, 0);
    file->free(file);

    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err, {"-r", pal ? "25" : "30000/1001"})) << err;
    auto streams = zandu_test::probe_streams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["profile"], "Main");
    EXPECT_EQ(streams[0]["width"], std::to_string(w));
    EXPECT_EQ(streams[0]["height"], std::to_string(h));
    EXPECT_TRUE(streams[0]["field_order"] == "tt" || streams[0]["field_order"] == "bb") << streams[0]["field_order"];
    const std::string scan = zandu_test::mediainfo_inform(path, "Video;%ScanType%");
    EXPECT_TRUE(scan == "Interlaced" || (mode == 2 && scan == "MBAFF")) << scan;
    const auto decoded = zandu_test::decode_raw_video_with(path, {"-r", pal ? "25" : "30000/1001"});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), frames.size() * static_cast<size_t>(w) * h * 3 / 2);
  }
}

}  // namespace
