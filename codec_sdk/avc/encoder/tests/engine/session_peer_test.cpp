// The engine's session: slot answers, the output buffer size, the end-of-sequence unit, the
// state before any picture, PSNR against ffmpeg's psnr filter, the summary, pulldown picture
// structures in ffprobe, the deblocking filter's offsets and mode in every slice header and in
// the reconstruction, and the same stream whether the loop runs in the background or on the
// caller's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine_fixture.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {
namespace {

TEST(EngineSession, SlotsAndBufferSize) {
  avcenc_engine_iface* e = avcenc_engine_create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->engine_word(), 0);
  EXPECT_EQ(e->report_available(), 1);
  EXPECT_EQ(e->load_defaults(nullptr, nullptr), -2);
  EXPECT_EQ(e->store_settings(nullptr, nullptr), -2);
  EXPECT_EQ(e->get_state(nullptr), -2);
  EXPECT_EQ(e->print_summary(nullptr), 1);
  avcenc_config c;
  avcenc_picture_format f;
  EXPECT_EQ(e->load_defaults(&c, &f), 0);
  EXPECT_EQ(f.Width, 352);
  f = {320, 240, 1};
  EXPECT_EQ(avcenc_output_buffer_size(&c, &f), 230400);
  c.Level = 10;  // an explicit level that cannot hold the picture
  avcenc_picture_format big{1920, 1088, 1};
  EXPECT_EQ(e->store_settings(&c, &big), -1);
  avcenc_config back;
  avcenc_picture_format back_f;
  e->fetch_settings(&back, &back_f);
  EXPECT_EQ(back_f.Width, 352);  // the previous configuration is kept

  // get_state before any picture: the frame rate and zero counters.
  Sink sink;
  ASSERT_EQ(e->open_session(&sink, 24), 0);
  avcenc_stats s;
  ASSERT_EQ(e->get_state(&s), 0);
  EXPECT_DOUBLE_EQ(s.frame_rate, 25.0);
  EXPECT_EQ(s.frames_coded, 0);
  EXPECT_EQ(s.kilobits, 0);
  // finish_stream with WriteEOS 0 writes nothing; drain with no frames codes nothing.
  EXPECT_EQ(e->drain_frames(), 0);
  EXPECT_EQ(e->finish_stream(), 0);
  EXPECT_TRUE(sink.pictures.empty());
  EXPECT_EQ(e->abort_session(), 0);
  EXPECT_EQ(e->close_session(), 0);
  e->destroy_engine(1);
}

TEST(EngineSession, EndOfSequenceByStreamType) {
  for (int type : {0, 1, 2}) {
    avcenc_config c = base_config();
    c.WriteEOS = 1;
    c.StreamType = type;
    const EngineRun run = encode(c, Frames{176, 144, {}});
    ASSERT_EQ(run.open_result, 0);
    if (type > 1) {
      ASSERT_EQ(run.sink.pictures.size(), 1u);
      EXPECT_EQ(run.sink.pictures[0].type_index, -1);
      EXPECT_EQ(run.sink.units[0], (std::vector<uint8_t>{0, 0, 0, 1, 0x0A}));
    } else {
      EXPECT_TRUE(run.sink.pictures.empty()) << type;
    }
  }
}

TEST(AvcEncEngineThreaded, BackgroundAndCallerThreadGiveTheSameStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Frames frames = moving_frames(8);
  avcenc_config c = base_config();
  c.BFramesCount = 2;
  c.Buffering = 3;  // a roomy ring: the background loop codes
  const EngineRun roomy = encode(c, frames);
  c.Buffering = 0;  // BFramesCount + 2 slots: the caller's thread codes when it fills
  const EngineRun tight = encode(c, frames);
  c.LiveMode = 1;   // live: the background loop stops at a full ring
  const EngineRun live = encode(c, frames);
  ASSERT_EQ(roomy.open_result, 0);
  EXPECT_EQ(roomy.sink.stream, tight.sink.stream);
  ASSERT_EQ(roomy.sink.pictures.size(), 8u);
  ASSERT_EQ(live.sink.pictures.size(), 8u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(tight.sink.pictures[k].display_number, roomy.sink.pictures[k].display_number);
    EXPECT_EQ(live.sink.pictures[k].coding_number, static_cast<int>(k));
  }
  EXPECT_EQ(roomy.stats.frames_put, 8);
  EXPECT_EQ(roomy.stats.frames_coded, 8);
  EXPECT_EQ(roomy.sink.reconstructed, 8);
}

TEST(AvcEncEngineThreaded, AbortDropsQueuedFramesAndTheSessionReopens) {
  const Frames frames{176, 144, std::vector<std::vector<uint8_t>>(6, std::vector<uint8_t>(176 * 144 * 3 / 2, 77))};
  avcenc_engine_iface* e = avcenc_engine_create();
  avcenc_config c = base_config();
  c.BFramesCount = 2;
  avcenc_picture_format f{176, 144, 1};
  ASSERT_EQ(e->store_settings(&c, &f), 0);
  Sink sink;
  for (int session = 0; session < 2; ++session) {
    ASSERT_EQ(e->open_session(&sink, 24), 0);
    for (const auto& yuv : frames.yuv) {
      input_frame in{yuv.data(), 176, 144, 176, nullptr, 0, 1, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
      ASSERT_EQ(e->encode_frame(&in), 0);
    }
    if (session == 0) {
      EXPECT_EQ(e->abort_session(), 0);
      EXPECT_EQ(e->drain_frames(), 0);  // nothing is left to code after the abort
    } else {
      EXPECT_EQ(e->drain_frames(), 0);
    }
    EXPECT_EQ(e->close_session(), 0);
  }
  // The second session coded its six frames from an IDR of its own.
  ASSERT_GE(sink.pictures.size(), 6u);
  EXPECT_EQ(sink.pictures[sink.pictures.size() - 6].closed_group, 1);
  e->destroy_engine(1);
}

TEST(EngineSession, PsnrAndSsimEqualFfmpegsFilters) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // 176x136 is coded as 176x144 with 8 rows cropped, as 1080 lines are coded as 1088 (and as
  // 176x160 in field pictures): the measure takes the picture the decoder hands out, without
  // the cropped rows.
  struct Case { int count, w, h, interlace; };
  for (const Case k : {Case{1, 176, 144, 0}, Case{5, 176, 144, 0}, Case{5, 176, 136, 0}, Case{3, 168, 136, 0},
                       Case{3, 176, 136, 1}, Case{3, 160, 120, 0}}) {
    const int count = k.count;
    const Frames frames = moving_frames(count, k.w, k.h);
    avcenc_config c = base_config();
    c.InterlaceMode = k.interlace;
    c.CalcQuality = 1;
    c.QuantI = c.QuantP = c.QuantB = 34;
    const EngineRun run = encode(c, frames);
    ASSERT_EQ(run.open_result, 0);
    const std::string file = write_stream(dir, "q.264", run.sink.stream);
    std::vector<uint8_t> raw;
    for (const auto& f : frames.yuv) raw.insert(raw.end(), f.begin(), f.end());
    const std::string src = write_stream(dir, "src.yuv", raw);
    const std::string size = std::to_string(k.w) + "x" + std::to_string(k.h);
    const auto p = zandu_test::psnr(file, src, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
    ASSERT_TRUE(p);
    SCOPED_TRACE(testing::Message() << count << " frames " << size);
    EXPECT_NEAR(run.stats.psnr_all[0], p->y, 0.01);
    EXPECT_NEAR(run.stats.psnr_all[1], p->u, 0.01);
    EXPECT_NEAR(run.stats.psnr_all[2], p->v, 0.01);
    EXPECT_NEAR(run.stats.psnr_all[3], p->average, 0.01);
    // SSIM: the same pictures through ffmpeg's ssim filter. Its windows are ours (8x8 at steps
    // of 4) except in planes whose width is 8 more than a multiple of 16, where it leaves out
    // the last 4 columns; planes of a width in multiples of 32 (chroma 16) give the same value.
    const auto q = zandu_test::ssim(file, src, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
    ASSERT_TRUE(q);
    const double within = k.w % 32 == 0 ? 1e-5 : 0.003;
    EXPECT_NEAR(run.stats.ssim_all[0], q->y, within);
    EXPECT_NEAR(run.stats.ssim_all[1], q->u, within);
    EXPECT_NEAR(run.stats.ssim_all[2], q->v, within);
    EXPECT_NEAR(run.stats.ssim_all[3], q->all, within);
    EXPECT_GT(run.stats.ssim[3], 0.5);
    EXPECT_LE(run.stats.ssim_all[3], 1.0);
    if (count == 1) {
      EXPECT_DOUBLE_EQ(run.stats.psnr[0], run.stats.psnr_all[0]);
      EXPECT_DOUBLE_EQ(run.stats.psnr[3], run.stats.psnr_all[3]);
    }
  }
  EXPECT_DOUBLE_EQ(avcenc_psnr(176 * 144, 0), 120.0);
  EXPECT_NEAR(avcenc_psnr(100, 100), 10 * std::log10(65025.0), 1e-9);
}

TEST(EngineSession, SummaryAndTableLines) {
  avcenc_stats s{};
  s.frame_rate = 25;
  s.frames_coded = 10;
  s.milliseconds = 500;
  s.bitrate = 123.456;
  zandu_test::TempDir dir;
  const std::string path = dir.file("summary.txt");
  FILE* f = std::fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  avcenc_print_summary(f, &s, 0);
  std::fclose(f);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "\n\nSummary information:\nNumber of coded frames  10\nTotal encoding time     500 ms\n"
            "Average time per frame  50.000 ms\nAverage speed achieved  20.0 fps \n"
            "Average bitrate         123.46 kbit/sec @ 25.000 Hz\n");
  const std::string table = dir.file("table.txt");
  for (int run = 0; run < 2; ++run) {
    FILE* t = std::fopen(table.c_str(), "a+");
    ASSERT_NE(t, nullptr);
    s.psnr_all[0] = 40, s.psnr_all[1] = 41, s.psnr_all[2] = 42, s.psnr_all[3] = 40.5;
    avcenc_print_summary(t, &s, 2);
    std::fclose(t);
  }
  std::ifstream tin(table);
  std::stringstream ttext;
  ttext << tin.rdbuf();
  const std::string line = "   10  20.0   123.46 25.000 40.000 41.000 42.000 40.500\n";
  EXPECT_EQ(ttext.str(), "Count Speed BitRate  FRate  YPSNR  UPSNR  VPSNR  PSNR\n" + line + line);
}

TEST(EngineSession, PulldownPictureStructures) {
  ZANDU_REQUIRE_PEER("ffprobe");
  avcenc_config c = base_config();
  c.pulldown_mode = 1;
  c.TopFieldFirst = 1;
  c.BFramesCount = 0;
  c.RCMode = 1;  // with the HRD, whose picture timing carries pic_struct
  c.AvgBitrate = 300000;
  const EngineRun run = encode(c, moving_frames(4));
  ASSERT_EQ(run.open_result, 0);
  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "pulldown.264", run.sink.stream);
  EXPECT_TRUE(zandu_test::decodes_cleanly(file));
  std::vector<int64_t> pic_struct;
  for (const auto& s : zandu_test::trace_headers(file))
    if (s.name == "Picture Timing") pic_struct.push_back(s.get("pic_struct"));
  EXPECT_EQ(pic_struct, (std::vector<int64_t>{3, 5, 4, 6}));
  std::vector<std::string> repeat;
  for (const auto& f : zandu_test::probe_frames(file)) repeat.push_back(f.count("repeat_pict") ? f.at("repeat_pict") : "?");
  EXPECT_EQ(repeat, (std::vector<std::string>{"0", "1", "0", "1"}));
  // Durations 2, 3, 2, 3 field periods: the coded-picture records' presentation times.
  std::vector<int> starts;
  for (const auto& p : run.sink.pictures) starts.push_back(p.presentation_fields);
  EXPECT_EQ(starts, (std::vector<int>{0, 2, 5, 7}));
}

// The filter offsets and mode the caller sets reach every slice header, and the encoder's own
// filtered pictures (its references) are the ones ffmpeg decodes: frames, two slices filtered
// only inside each, and MBAFF pairs.
TEST(EngineSession, DeblockingOffsetsAndModeReachTheStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct offsets_case {
    const char* name;
    int32_t mode, slices, interlace, alpha, beta;
  };
  for (const offsets_case& oc : {offsets_case{"frames", 0, 1, 0, 6, -3}, offsets_case{"two slices, inside only", 2, 2, 0, -4, 5},
                                 offsets_case{"MBAFF", 0, 1, 2, 3, 6}}) {
    SCOPED_TRACE(oc.name);
    avcenc_config c = base_config();
    c.BFramesCount = 0;  // coding order is display order
    c.QuantI = c.QuantP = 36;
    c.DeblockMode = oc.mode;
    c.SliceArgument = oc.slices;
    c.InterlaceMode = oc.interlace;
    c.AlphaC0Offset = oc.alpha;
    c.BetaOffset = oc.beta;
    const int frames = 3, W = 176, H = 160;
    avc_v_preview preview{};
    const EngineRun run = encode(c, moving_frames(frames, W, H), [&](input_frame& in, int) { in.preview = &preview; });
    ASSERT_EQ(run.open_result, 0);
    ASSERT_EQ(run.sink.recon.size(), static_cast<size_t>(frames));
    zandu_test::TempDir dir;
    const std::string file = write_stream(dir, "offsets.264", run.sink.stream);
    int slices = 0;
    for (const auto& sec : zandu_test::trace_headers(file)) {
      if (sec.name.find("Slice Header") == std::string::npos) continue;
      ++slices;
      EXPECT_EQ(sec.get("disable_deblocking_filter_idc"), oc.mode);
      EXPECT_EQ(sec.get("slice_alpha_c0_offset_div2"), oc.alpha);
      EXPECT_EQ(sec.get("slice_beta_offset_div2"), oc.beta);
    }
    EXPECT_EQ(slices, frames * oc.slices);
    const auto decoded = zandu_test::decode_raw_video_with(file, {"-r", "25"});
    ASSERT_TRUE(decoded);
    const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
    ASSERT_EQ(decoded->size(), frames * frame);
    for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
      const auto& rec = run.sink.recon[f];
      size_t first = 0;
      while (first < frame && (*decoded)[f * frame + first] == rec[first]) ++first;
      EXPECT_EQ(first, frame) << "frame " << f << ": first difference at byte " << first;
    }
  }
}

}  // namespace
}  // namespace avcenc::enginetest
