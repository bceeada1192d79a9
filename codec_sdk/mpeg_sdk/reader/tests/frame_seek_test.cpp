// Decoded frames through the reader: sequential reading against ffmpeg's decode, random seeks
// against sequential reading, forward decoding, the last frame, external frames and H.264.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame_harness.h"

using namespace reader_test;

TEST(ReaderFrames, SequentialFramesMatchFfmpegInQuickAndFullMode) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  for (const ClipCase& c : kClips) {
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    auto probed = zandu_test::probe_frames(path);
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = open_clip(f, path, quick);
      ASSERT_EQ(info->video_frame_count, probed.size());
      const auto peer = peer_frames(path, info->horizontal_size, info->vertical_size);
      ASSERT_EQ(peer.size(), probed.size());
      const auto ours = read_sequentially(f, info.get());
      ASSERT_EQ(ours.size(), peer.size());
      for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i].bytes.size(), peer[i].size()) << i;
        const double db = zandu_test::psnr_8bit(ours[i].bytes.data(), peer[i].data(), peer[i].size());
        EXPECT_GE(db, 45.0) << "frame " << i;
        if (i + 1 < ours.size()) {
          EXPECT_LT(zandu_test::psnr_8bit(ours[i].bytes.data(), peer[i + 1].data(), peer[i].size()), db - 3)
              << "frame " << i << " against " << i + 1;
        }
      }
      f.api.CloseMPEG(info.get());
    }
  }
}

TEST(ReaderFrames, RandomSeeksEqualSequentialFrames) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  std::mt19937 rng(29);
  for (const ClipCase& c : kClips) {
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = open_clip(f, path, quick);
      const auto sequential = read_sequentially(f, info.get());
      ASSERT_EQ(sequential.size(), info->video_frame_count);
      std::uniform_int_distribution<int32_t> pick(0, int32_t(sequential.size()) - 1);
      for (int k = 0; k < 24; ++k) {
        const int32_t n = k == 0 ? int32_t(sequential.size()) - 1 : pick(rng);
        // Odd rounds seek in full (no forward decoding from the frame before).
        info->always_seek = uint32_t(k & 1);
        ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
        EXPECT_EQ(grab(info.get()).bytes, sequential[size_t(n)].bytes) << "frame " << n;
        info->always_seek = 0;
        if (size_t(n) + 1 < sequential.size()) {
          ASSERT_EQ(api.GetNextFrame(info.get()), 0) << n + 1;
          EXPECT_EQ(grab(info.get()).bytes, sequential[size_t(n) + 1].bytes) << "frame " << n + 1;
        } else {
          EXPECT_EQ(api.GetNextFrame(info.get()), 2);
        }
      }
      f.api.CloseMPEG(info.get());
    }
  }
}

TEST(ReaderFrames, ForwardWindowAndRangeChecks) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string path = make_clip(f, "w.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "45", "-f", "mpegts"},
                                     "176x144", "30000/1001", 4.0);
  auto info = open_clip(f, path, false);
  EXPECT_EQ(info->forward_decode_window, 30u);
  EXPECT_EQ(api.GetNextFrame(info.get()), 1);
  EXPECT_EQ(last_message(), "No seek has been performed yet");
  const auto sequential = read_sequentially(f, info.get());
  ASSERT_EQ(sequential.size(), info->video_frame_count);
  for (int32_t ahead : {30, 31}) {
    ASSERT_EQ(api.SeekFrame(info.get(), 10), 0);
    ASSERT_EQ(api.SeekFrame(info.get(), 10 + ahead), 0) << last_message();
    EXPECT_EQ(grab(info.get()).bytes, sequential[size_t(10 + ahead)].bytes) << ahead;
  }
  EXPECT_EQ(api.SeekFrame(info.get(), int32_t(info->video_frame_count)), 2);
  EXPECT_EQ(last_message(), "Invalid frame number " + std::to_string(info->video_frame_count) + ", range is 0 .. " +
                                std::to_string(info->video_frame_count - 1));
  EXPECT_EQ(api.SeekFrame(info.get(), -1), 2);
  f.api.CloseMPEG(info.get());
}

TEST(ReaderFrames, ExternalFramesEqualInternalOnes) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string path = make_clip(f, "x.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "vob"});
  auto internal = open_clip(f, path, false);
  const auto sequential = read_sequentially(f, internal.get());
  f.api.CloseMPEG(internal.get());
  ASSERT_FALSE(sequential.empty());
  Yv12Target target(sequential[0].w, sequential[0].h);
  mpeg_output_frame& frame = target.frame;
  for (int quick = 0; quick < 2; ++quick) {
    auto info = info_for(f, path);
    info->quick_open = uint32_t(quick);
    info->external_frame_buffer = &frame;
    info->frame_descriptor = &frame;
    info->output_fourcc = kYV12;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    ASSERT_EQ(api.SeekFrame(info.get(), 0), 0) << last_message();
    for (size_t i = 0;; ++i) {
      ASSERT_EQ(grab(info.get(), &frame).bytes, sequential[i].bytes) << "frame " << i << (quick ? " quick" : " full");
      const int32_t rc = api.GetNextFrame(info.get());
      if (rc == 2) {
        EXPECT_EQ(i + 1, sequential.size());
        break;
      }
      ASSERT_EQ(rc, 0) << i + 1 << ": " << last_message();
    }
    for (int32_t n : {37, 5, 22, 49, 0, 13}) {
      ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
      EXPECT_EQ(grab(info.get(), &frame).bytes, sequential[size_t(n)].bytes) << "seek " << n;
    }
    f.api.CloseMPEG(info.get());
  }
}

TEST(ReaderFrames, H264SeeksThroughTheBinding) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const ClipCase clips[] = {
      {"h.ts", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "12", "-pix_fmt", "yuv420p", "-f", "mpegts"}},
      {"h.m2ts", {"-c:v", "libx264", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p", "-f", "mpegts",
                  "-mpegts_m2ts_mode", "1"}},
      {"hf.ts", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-flags", "+ildct+ilme", "-x264-params", "tff=1",
                 "-pix_fmt", "yuv420p", "-f", "mpegts"}},
  };
  std::mt19937 rng(264);
  for (const ClipCase& c : clips) {
    const std::string path = make_clip(f, c.name, c.out);
    auto probed = zandu_test::probe_frames(path);
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = info_for(f, path);
      info->quick_open = uint32_t(quick);
      info->decode_flags = 1;
      info->output_fourcc = kYV12;
      Yv12Target target(176, 144);
      mpeg_output_frame& frame = target.frame;
      info->external_frame_buffer = &frame;
      info->frame_descriptor = &frame;
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
      ASSERT_TRUE(info->has_video);
      EXPECT_EQ(info->video_frame_count, probed.size());
      const auto peer = peer_frames(path, 176, 144);
      std::vector<Yv12Frame> sequential;
      ASSERT_EQ(api.SeekFrame(info.get(), 0), 0) << last_message();
      sequential.push_back(grab(info.get(), &frame));
      while (api.GetNextFrame(info.get()) == 0) sequential.push_back(grab(info.get(), &frame));
      ASSERT_EQ(sequential.size(), info->video_frame_count);
      ASSERT_EQ(peer.size(), sequential.size());
      for (size_t i = 0; i < peer.size(); ++i) {
        EXPECT_GE(zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i].data(), peer[i].size()), 45.0) << i;
      }
      std::uniform_int_distribution<int32_t> pick(0, int32_t(sequential.size()) - 1);
      for (int k = 0; k < 16; ++k) {
        const int32_t n = pick(rng);
        info->always_seek = uint32_t(k & 1);
        ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
        EXPECT_EQ(grab(info.get(), &frame).bytes, sequential[size_t(n)].bytes) << "frame " << n;
      }
      f.api.CloseMPEG(info.get());
    }
  }
}

// A libx264 stream cut so that it starts at a non-IDR I picture (open GOPs: the B pictures
// after it in coding order reference the GOP that was cut away): every frame the reader
// returns, in order and by seeks, in the quick and the full open, is ffmpeg's decode of that
// frame number, the undecodable leading pictures skipped as ffmpeg skips them.
TEST(ReaderFrames, H264StartingAtANonIdrIPicture) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string whole = f.dir().file("open.264"), path = f.dir().file("cut.264");
  auto made = zandu_test::ffmpeg({"-f", "lavfi", "-i", "mandelbrot=size=176x144:rate=25", "-frames:v", "48", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-x264-params",
                                  "open-gop=1:keyint=12:min-keyint=12:scenecut=0:bframes=2", "-f", "h264", whole});
  if (!made.ok()) GTEST_SKIP() << "ffmpeg lacks libx264";
  // From the second sequence parameter set on: the first open GOP's I picture (not an IDR).
  const std::vector<uint8_t> bytes = zandu_test::read_file(whole);
  size_t cut = 0;
  for (size_t i = 0, seen = 0; i + 4 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7 && ++seen == 2) {
      cut = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
      break;
    }
  ASSERT_GT(cut, 0u);
  ASSERT_TRUE(zandu_test::write_file(path, bytes.data() + cut, bytes.size() - cut));
  const auto peer = peer_frames(path, 176, 144);
  ASSERT_GT(peer.size(), 20u);
  for (bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    Yv12Target target(176, 144);
    auto info = external_frame_record(f, path, quick, &target);
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    EXPECT_EQ(info->video_frame_count, peer.size());
    std::vector<Yv12Frame> sequential;
    if (api.SeekFrame(info.get(), 0) == 0) {
      sequential.push_back(grab(info.get(), &target.frame));
      while (api.GetNextFrame(info.get()) == 0) sequential.push_back(grab(info.get(), &target.frame));
    }
    EXPECT_EQ(sequential.size(), peer.size());
    if (sequential.size() != peer.size()) {
      f.api.CloseMPEG(info.get());
      continue;
    }
    for (size_t i = 0; i < peer.size(); ++i) {
      EXPECT_GE(zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i].data(), peer[i].size()), 45.0) << i;
    }
    for (int32_t n : {5, 0, 13, 2, 30, 1}) {
      if (size_t(n) >= peer.size()) continue;
      info->always_seek = 1;
      ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
      const Yv12Frame got = grab(info.get(), &target.frame);
      EXPECT_GE(zandu_test::psnr_8bit(got.bytes.data(), peer[size_t(n)].data(), peer[size_t(n)].size()), 45.0)
          << "frame " << n;
    }
    f.api.CloseMPEG(info.get());
  }
}

// The quick count's time search over GOPs longer than its window of 1.3 seconds, in transport
// and program streams: MPEG-2 and H.264 GOPs of 50 (libx264 -bf 3), and an open H.264 GOP of 30
// with a B pyramid (moving content, so libx264 places B pictures around its I pictures). The
// count is ffprobe's and every frame sought is ffmpeg's decode of it, with no substitution.
// The open GOP's file is read with a read chunk under half its size, so the count's read from
// the end starts in the middle of a GOP as it does in a long file.
TEST(ReaderFrames, QuickSeeksLandOnTheFrameInLongGops) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::vector<std::string> testsrc = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=4"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool avc;
    uint32_t read_chunk = 0;
  };
  const Case cases[] = {
      {"m2v50.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "50", "-f", "mpegts"}, false},
      {"m2v50.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "50", "-f", "vob"}, false},
      {"closed50.ts", {"-c:v", "libx264", "-bf", "3", "-g", "50", "-pix_fmt", "yuv420p", "-f", "mpegts"}, true},
      {"open30.ts",
       {"-c:v", "libx264", "-bf", "3", "-x264-params", "open-gop=1:b-pyramid=normal:keyint=30", "-pix_fmt", "yuv420p",
        "-f", "mpegts"},
       true, 0x40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> args = c.read_chunk ? std::vector<std::string>{"-f", "lavfi", "-i",
                                                                             "mandelbrot=size=352x288:rate=30", "-t", "4"}
                                                 : testsrc;
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    const size_t probed = zandu_test::probe_frames(path).size();
    const auto peer = peer_frames(path, 352, 288);
    ASSERT_EQ(peer.size(), probed);
    Yv12Target target(352, 288);
    auto info = c.avc ? external_frame_record(f, path, true, &target) : info_for(f, path);
    if (!c.avc) {
      info->quick_open = 1;
      info->decode_flags = 1;
      info->output_fourcc = kYV12;
    }
    info->read_buffer_size = c.read_chunk;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    ASSERT_EQ(info->video_frame_count, probed);
    info->always_seek = 1;
    // Every third frame (each takes a decode run from its GOP's I picture), and the last one.
    std::vector<size_t> frames;
    for (size_t n = 0; n < probed; n += 3) frames.push_back(n);
    if (frames.back() != probed - 1) frames.push_back(probed - 1);
    for (size_t n : frames) {
      ASSERT_EQ(api.SeekFrame(info.get(), int32_t(n)), 0) << n << ": " << last_message();
      const auto ours = c.avc ? grab(info.get(), &target.frame) : grab(info.get());
      EXPECT_GE(zandu_test::psnr_8bit(ours.bytes.data(), peer[n].data(), peer[n].size()), 45.0) << "frame " << n;
      EXPECT_EQ(info->substituted, 0u) << "frame " << n;
    }
    f.api.CloseMPEG(info.get());
  }
}

// H.264 with intra refresh (no I picture after the first but one forced near the end, so the
// quick count holds): a seek with no I picture within ten seconds before it decodes from the
// time search's position and marks the frame substituted, unless it is ffmpeg's decode of the
// frame; seeks nearer the first I picture land on the frame. The small read chunk makes the
// walk back step as a long file's does.
TEST(ReaderFrames, QuickSeekWithoutAnAccessPointSaysSo) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string path = f.dir().file("refresh.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=13", "-c:v", "libx264",
                                  "-bf", "0", "-x264-params", "intra-refresh=1:keyint=25", "-force_key_frames", "12.5",
                                  "-pix_fmt", "yuv420p", "-f", "mpegts", path})
                  .ok());
  const auto peer = peer_frames(path, 176, 144);
  Yv12Target target(176, 144);
  auto info = external_frame_record(f, path, true, &target);
  info->read_buffer_size = 0x4000;
  ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
  ASSERT_EQ(info->video_frame_count, peer.size());
  info->always_seek = 1;
  int flagged = 0;
  for (size_t n = 0; n < peer.size(); n += 6) {
    ASSERT_EQ(api.SeekFrame(info.get(), int32_t(n)), 0) << n << ": " << last_message();
    const auto ours = grab(info.get(), &target.frame);
    const bool right = zandu_test::psnr_8bit(ours.bytes.data(), peer[n].data(), peer[n].size()) >= 45.0;
    if (n < 240) {
      EXPECT_TRUE(right) << "frame " << n;
      EXPECT_EQ(info->substituted, 0u) << "frame " << n;
    } else {
      EXPECT_TRUE(right || info->substituted) << "frame " << n << " wrong and not marked";
    }
    flagged += info->substituted != 0;
  }
  EXPECT_GT(flagged, 0);
  f.api.CloseMPEG(info.get());
}

TEST(ReaderFrames, SizeChangeStopsDecoding) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::vector<std::string> es = {"-c:v", "mpeg2video", "-bf", "0", "-g", "5", "-f", "mpeg2video"};
  const auto a = zandu_test::read_file(make_clip(f, "a.m2v", es, "176x144", "25", 0.4));
  const auto b = zandu_test::read_file(make_clip(f, "b.m2v", es, "128x96", "25", 0.4));
  std::vector<uint8_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  const std::string path = f.dir().file("ab.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, both));
  // The record keeps the first sequence's size after the open's scan. The size check reads the
  // bytes before they reach the decoder, so decoding stops with the message at the latest
  // where the second clip starts (an elementary stream's unit may hold both); in GOP mode too,
  // where the decoder takes the record's bytes a unit at a time.
  for (int run = 0; run < 4; ++run) {
    const bool quick = run & 1, gop = run >= 2;
    SCOPED_TRACE(std::string(quick ? "quick" : "full") + (gop ? ", GOP mode" : ""));
    auto info = open_clip(f, path, quick, gop);
    EXPECT_EQ(info->horizontal_size, 176u);
    EXPECT_EQ(info->vertical_size, 144u);
    int32_t rc = api.SeekFrame(info.get(), 0);
    int delivered = 0;
    for (; delivered < 40 && rc == 0; ++delivered) rc = api.GetNextFrame(info.get());
    EXPECT_LE(delivered, 10);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(last_message(), "Frame size change is not yet supported");
    f.api.CloseMPEG(info.get());
  }
}

// A DVD title set (dvdauthor, three cells) opened through its information file: sequential
// frames match ffmpeg's decode of the title's VOB, random seeks equal sequential reading.
TEST(ReaderFrames, DvdTitleSetSeeksEqualSequentialFrames) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("dvdauthor")) GTEST_SKIP() << "no peers";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string vob = f.dir().file("d.vob"), disc = f.dir().file("disc");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=4", "-target", "pal-dvd",
                                  "-aspect", "4:3", "-g", "12", "-bf", "2", vob})
                  .ok());
  const std::string dvdauthor = zandu_test::find_program("dvdauthor");
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", disc, "-t", "-c", "0,1.5,2.6", vob}).ok());
  ASSERT_TRUE(zandu_test::run({"env", "VIDEO_FORMAT=PAL", dvdauthor, "-o", disc, "-T"}).ok());
  const std::string ifo = disc + "/VIDEO_TS/VTS_01_0.IFO";
  const auto peer = peer_frames(disc + "/VIDEO_TS/VTS_01_1.VOB", 720, 576);
  std::mt19937 rng(107);
  for (int quick = 0; quick < 2; ++quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    auto info = open_clip(f, ifo, quick);
    ASSERT_TRUE(info->has_video);
    const auto sequential = read_sequentially(f, info.get());
    ASSERT_EQ(sequential.size(), info->video_frame_count);
    ASSERT_EQ(sequential.size(), peer.size());
    for (size_t n = 0; n < sequential.size(); ++n) {
      EXPECT_GE(zandu_test::psnr_8bit(sequential[n].bytes.data(), peer[n].data(), peer[n].size()), 45.0) << "frame " << n;
    }
    std::uniform_int_distribution<int32_t> pick(0, int32_t(sequential.size()) - 1);
    for (int k = 0; k < 16; ++k) {
      const int32_t n = k == 0 ? int32_t(sequential.size()) - 1 : pick(rng);
      info->always_seek = uint32_t(k & 1);
      ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
      EXPECT_EQ(grab(info.get()).bytes, sequential[size_t(n)].bytes) << "frame " << n;
    }
    f.api.CloseMPEG(info.get());
  }
}
