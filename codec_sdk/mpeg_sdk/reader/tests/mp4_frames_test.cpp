// MP4 files decoded: sequential frames and samples against ffmpeg, frame and sample seeks
// against the sequential read.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>

#include "mp4_fixtures.h"
#include "zandu_test/mp4_muxer.h"

using namespace reader_test;

// Decoded frames of a sequential read equal ffmpeg's decode of the same file (AVC through the
// H.264 binding, MPEG-2 through the MPEG video decoder), quick and full, movie box first and
// last; the frame count is ffprobe's, and random frame seeks give the sequential read's pictures.
TEST(ReaderMp4, SequentialFramesMatchFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  std::mt19937 rng(4);
  for (const Mp4Case& c : mp4_cases()) {
    if (c.video_type == 0x10) continue;
    const std::string path = make_mp4(f, c);
    auto probed = zandu_test::probe_frames(path);
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      Yv12Target target(176, 144);
      auto info = external_frame_record(f, path, quick, &target);
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
      ASSERT_TRUE(info->has_video);
      EXPECT_EQ(info->video_frame_count, probed.size());
      const auto peer = peer_frames(path, 176, 144);
      std::vector<Yv12Frame> sequential;
      ASSERT_EQ(api.SeekFrame(info.get(), 0), 0) << last_message();
      sequential.push_back(grab(info.get(), &target.frame));
      while (api.GetNextFrame(info.get()) == 0) sequential.push_back(grab(info.get(), &target.frame));
      ASSERT_EQ(sequential.size(), peer.size());
      for (size_t i = 0; i < peer.size(); ++i) {
        if (c.video_type == 0x1B) {
          EXPECT_EQ(sequential[i].bytes, peer[i]) << "frame " << i;  // H.264 decodes exactly
        } else {
          // MPEG-2 within the IDCT's tolerance, and nearer its own frame than the next.
          const double db = zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i].data(), peer[i].size());
          EXPECT_GE(db, 45.0) << "frame " << i;
          if (i + 1 < peer.size()) {
            EXPECT_LT(zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i + 1].data(), peer[i].size()), db - 3)
                << "frame " << i;
          }
        }
      }
      // 50 random seeks, half of them in full, each the sequential read's picture.
      std::uniform_int_distribution<int32_t> pick(0, int32_t(sequential.size()) - 1);
      for (int k = 0; k < 50; ++k) {
        const int32_t n = k == 0 ? int32_t(sequential.size()) - 1 : pick(rng);
        info->always_seek = uint32_t(k & 1);
        ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
        EXPECT_EQ(grab(info.get(), &target.frame).bytes, sequential[size_t(n)].bytes) << "seek " << n;
      }
      info->always_seek = 0;
      EXPECT_NE(api.SeekFrame(info.get(), int32_t(sequential.size())), 0);
      f.api.CloseMPEG(info.get());
    }
  }
}

namespace {

struct SampleApi {
  decltype(&mpegInSeekSample64) SeekSample64;
  decltype(&mpegInGetNextSample) GetNextSample;
};

// Every sample frame from 0 on as bytes, read in chunks of 1,000.
std::vector<uint8_t> read_all_samples(const SampleApi& api, mpegInInfo* info) {
  const size_t frame = info->bytes_per_sample_frame;
  std::vector<uint8_t> all, buffer(1000 * frame);
  int32_t n = api.SeekSample64(info, buffer.data(), 0, 1000);
  while (n > 0) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + size_t(n) * frame);
    if (all.size() / frame >= info->audio_sample_count) break;
    n = api.GetNextSample(info, buffer.data(), 1000);
  }
  return all;
}

}  // namespace

namespace {

// Decoded samples of a sequential read of the cases `wanted` takes against ffmpeg's s16 decode
// (its edit list ignored: the demultiplexer describes none, so every coded sample is
// delivered, the encoder's delay too): PCM byte for byte, compressed audio within `tolerance`;
// the count is ffmpeg's, quick and full. Random seeks give the sequential read's samples
// within `seek_tolerance`.
template <typename Wanted>
void check_samples(const std::vector<std::string>& siblings, Wanted wanted, int tolerance, int seek_tolerance) {
  ReaderFolder f(siblings);
  ASSERT_TRUE(f.loaded());
  const SampleApi api{reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64")),
                      reinterpret_cast<decltype(&mpegInGetNextSample)>(f.symbol("mpegInGetNextSample"))};
  std::mt19937 rng(14);
  int checked = 0;
  for (const Mp4Case& c : mp4_cases()) {
    if (!wanted(c)) continue;
    ++checked;
    const std::string path = make_mp4(f, c);
    const auto peer = zandu_test::ffmpeg(
        {"-ignore_editlist", "1", "-i", path, "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-"});
    ASSERT_TRUE(peer.ok()) << c.name;
    const std::vector<int16_t> theirs(reinterpret_cast<const int16_t*>(peer.out.data()),
                                      reinterpret_cast<const int16_t*>(peer.out.data()) + peer.out.size() / 2);
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = info_for(f, path);
      info->quick_open = uint32_t(quick);
      info->decode_flags = 4;
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
      ASSERT_TRUE(info->has_audio) << last_message();
      EXPECT_EQ(info->audio_kind, c.audio_kind);
      const auto bytes = read_all_samples(api, info.get());
      ASSERT_FALSE(bytes.empty()) << last_message();
      std::vector<int16_t> ours(bytes.size() / 2);
      memcpy(ours.data(), bytes.data(), ours.size() * 2);
      ASSERT_EQ(ours.size(), size_t(info->audio_sample_count) * info->channels);
      ASSERT_EQ(ours.size(), theirs.size());
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
      EXPECT_LE(worst, c.audio_kind == 14 ? 0 : tolerance);
      // Random sample seeks read what the sequential read gave, half of them in full.
      const size_t frame = info->bytes_per_sample_frame;
      std::uniform_int_distribution<int64_t> pick(0, int64_t(info->audio_sample_count) - 1);
      std::vector<uint8_t> buffer(1500 * frame);
      for (int k = 0; k < 20; ++k) {
        const int64_t s = pick(rng);
        info->always_seek = uint32_t(k & 1);
        const int32_t n = api.SeekSample64(info.get(), buffer.data(), s, 1500);
        ASSERT_EQ(n, int32_t(std::min<int64_t>(1500, int64_t(info->audio_sample_count) - s))) << s << ": " << last_message();
        // AAC's noise substitution draws from the decoder's generator, which starts afresh at a
        // seek while the sequential read's ran on: the noise bands of a sought frame differ a
        // little (a read one sample off differs by hundreds in this 440 Hz tone).
        int seek_worst = 0;
        for (size_t q = 0; q < size_t(n) * info->channels; ++q) {
          int16_t x, y;
          memcpy(&x, &buffer[q * 2], 2);
          memcpy(&y, &bytes[size_t(s) * frame + q * 2], 2);
          seek_worst = std::max(seek_worst, std::abs(int(x) - int(y)));
        }
        EXPECT_LE(seek_worst, seek_tolerance) << "sample " << s;
      }
      f.api.CloseMPEG(info.get());
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

// MPEG audio Layer II and big-endian PCM ("twos"); Layer II within 1 LSB of ffmpeg's decode.
TEST(ReaderMp4, SequentialSamplesMatchFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  check_samples({"mpgdmux", "mp4dmux", "mpgadec"}, [](const Mp4Case& c) { return c.audio_kind == 2 || c.audio_kind == 14; }, 1, 0);
}

// AAC samples go through the AAC decoder engine, bound by name as "zanduaacadec", within
// 1 LSB of ffmpeg's s16 decode.
TEST(ReaderMp4, AacSamplesMatchFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  check_samples({"mpgdmux", "mp4dmux", "aacadec"}, [](const Mp4Case& c) { return c.audio_kind == 6 || c.audio_kind == 7; }, 1, 48);
}

// Index files of MP4 files: saved from a full open, an open from them (read from the files and
// held in memory) has the counts and times of the scan, saves the same bytes again, and seeks
// to the frames and samples of the first reader.
TEST(ReaderMp4, IndexFilesRoundTrip) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "mpgadec", "h264dec", "stdh264dec", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi frames_api = frame_api(f);
  const auto Save = reinterpret_cast<decltype(&mpegInSaveIdx)>(f.symbol("mpegInSaveIdx"));
  const auto OpenIdx = reinterpret_cast<decltype(&mpegInOpenMPEGIdx)>(f.symbol("mpegInOpenMPEGIdx"));
  const auto SeekSample64 = reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64"));
  std::mt19937 rng(109);
  for (const Mp4Case& c : mp4_cases()) {
    // MPEG audio, AAC and PCM (whose last unit is short: the files keep its samples).
    if (c.audio_kind != 2 && c.audio_kind != 7 && c.audio_kind != 14) continue;
    SCOPED_TRACE(c.name);
    const std::string path = make_mp4(f, c);
    const std::string vdx = path + ".vdx", adx = path + ".adx";
    Yv12Target target(176, 144);
    auto first = external_frame_record(f, path, false, &target);
    first->decode_flags = 1 | 4;
    ASSERT_EQ(f.api.OpenMPEG(first.get()), 0) << last_message();
    ASSERT_TRUE(first->has_video && first->has_audio);
    ASSERT_EQ(Save(first.get(), adx.c_str(), vdx.c_str()), 0) << last_message();
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t n = 0; n < first->video_frame_count; ++n) {
      ASSERT_EQ(frames_api.SeekFrame(first.get(), int32_t(n)), 0) << n << ": " << last_message();
      frames.push_back(grab(first.get(), &target.frame).bytes);
    }
    const size_t frame = first->bytes_per_sample_frame;
    std::vector<uint8_t> samples(size_t(first->audio_sample_count) * frame);
    ASSERT_EQ(SeekSample64(first.get(), samples.data(), 0, int32_t(first->audio_sample_count)),
              int32_t(first->audio_sample_count));
    for (int32_t mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(mode ? "in memory" : "from the files");
      auto again = external_frame_record(f, path, false, &target);
      again->decode_flags = 1 | 4;
      ASSERT_EQ(OpenIdx(again.get(), adx.c_str(), vdx.c_str(), mode), 0) << last_message();
      EXPECT_EQ(again->video_frame_count, first->video_frame_count);
      EXPECT_EQ(again->audio_sample_count, first->audio_sample_count);
      EXPECT_EQ(again->video_start_time, first->video_start_time);
      EXPECT_EQ(again->audio_start_time, first->audio_start_time);
      const std::string v2 = path + ".2.vdx", a2 = path + ".2.adx";
      ASSERT_EQ(Save(again.get(), a2.c_str(), v2.c_str()), 0) << last_message();
      EXPECT_EQ(zandu_test::read_file(v2), zandu_test::read_file(vdx));
      EXPECT_EQ(zandu_test::read_file(a2), zandu_test::read_file(adx));
      std::uniform_int_distribution<int32_t> pick(0, int32_t(frames.size()) - 1);
      for (int k = 0; k < 10; ++k) {
        const int32_t n = k == 0 ? int32_t(frames.size()) - 1 : pick(rng);
        again->always_seek = uint32_t(k & 1);
        ASSERT_EQ(frames_api.SeekFrame(again.get(), n), 0) << n << ": " << last_message();
        EXPECT_EQ(grab(again.get(), &target.frame).bytes, frames[size_t(n)]) << "frame " << n;
      }
      std::uniform_int_distribution<int64_t> sample(0, int64_t(first->audio_sample_count) - 1000);
      std::vector<uint8_t> got(1000 * frame);
      for (int k = 0; k < 6; ++k) {
        const int64_t s = sample(rng);
        ASSERT_EQ(SeekSample64(again.get(), got.data(), s, 1000), 1000) << s << ": " << last_message();
        // AAC's noise bands after a seek draw from a generator started afresh.
        int worst = 0;
        for (size_t q = 0; q + 1 < got.size(); q += 2) {
          int16_t x, y;
          memcpy(&x, &got[q], 2);
          memcpy(&y, &samples[size_t(s) * frame + q], 2);
          worst = std::max(worst, std::abs(int(x) - int(y)));
        }
        EXPECT_LE(worst, c.audio_kind == 7 ? 48 : 0) << "sample " << s;
      }
      f.api.CloseMPEG(again.get());
    }
    f.api.CloseMPEG(first.get());
  }
}

// A file of the toolkit's own MP4 multiplexer (AVC with B pictures and AAC from ffmpeg's
// elementary streams): the frame and sample counts are ffprobe's, the frames of a sequential
// read are ffmpeg's decode and the samples within 1 LSB of it, quick and full.
TEST(ReaderMp4, OurMultiplexersFileReadsAsFfmpegDecodesIt) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::OurMp4Muxer mux;
  if (!mux.ok()) GTEST_SKIP() << "the MP4 multiplexer is not built";
  ReaderFolder f({"mpgdmux", "mp4dmux", "h264dec", "stdh264dec", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const std::string h264 = f.dir().file("v.h264"), aac = f.dir().file("a.aac"), path = f.dir().file("ours.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-c:v", "libx264",
                                  "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-f", "h264", h264}).ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac",
                                  "-f", "adts", aac}).ok());
  ASSERT_EQ(mux.Mux(0, {h264, aac}, path), 0);
  const FrameApi frames = frame_api(f);
  const SampleApi samples{reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64")),
                          reinterpret_cast<decltype(&mpegInGetNextSample)>(f.symbol("mpegInGetNextSample"))};
  const auto peer = peer_frames(path, 176, 144);
  const auto pcm = zandu_test::ffmpeg(
      {"-ignore_editlist", "1", "-i", path, "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-"});
  ASSERT_TRUE(pcm.ok());
  const std::vector<int16_t> theirs(reinterpret_cast<const int16_t*>(pcm.out.data()),
                                    reinterpret_cast<const int16_t*>(pcm.out.data()) + pcm.out.size() / 2);
  ASSERT_EQ(peer.size(), 50u);
  for (int quick = 0; quick < 2; ++quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    Yv12Target target(176, 144);
    auto info = external_frame_record(f, path, quick, &target);
    info->decode_flags = 1 | 4;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    ASSERT_TRUE(info->has_video && info->has_audio) << last_message();
    EXPECT_EQ(info->video_frame_count, peer.size());
    ASSERT_EQ(frames.SeekFrame(info.get(), 0), 0) << last_message();
    size_t n = 0;
    do {
      ASSERT_LT(n, peer.size());
      EXPECT_EQ(grab(info.get(), &target.frame).bytes, peer[n]) << "frame " << n;
      ++n;
    } while (frames.GetNextFrame(info.get()) == 0);
    EXPECT_EQ(n, peer.size());
    const auto bytes = read_all_samples(samples, info.get());
    std::vector<int16_t> ours(bytes.size() / 2);
    memcpy(ours.data(), bytes.data(), ours.size() * 2);
    ASSERT_EQ(ours.size(), size_t(info->audio_sample_count) * info->channels);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LE(worst, 1);
    f.api.CloseMPEG(info.get());
  }
}
// AVC in MP4 in one GOP of 100 frames (libx264's default key interval): the quick open's time
// search lands on the only sync sample however far it jumps, and decodes on from there; its
// seeks give the full open's pictures.
TEST(ReaderMp4, QuickSeeksInAGopLongerThanTheSearch) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string path = f.dir().file("long_gop.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p", "-f", "mp4", path}).ok());
  Yv12Target target(176, 144);
  auto full = external_frame_record(f, path, false, &target);
  ASSERT_EQ(f.api.OpenMPEG(full.get()), 0) << last_message();
  ASSERT_EQ(full->video_frame_count, 100u);
  std::vector<std::vector<uint8_t>> sequential;
  ASSERT_EQ(api.SeekFrame(full.get(), 0), 0) << last_message();
  sequential.push_back(grab(full.get(), &target.frame).bytes);
  while (api.GetNextFrame(full.get()) == 0) sequential.push_back(grab(full.get(), &target.frame).bytes);
  f.api.CloseMPEG(full.get());
  ASSERT_EQ(sequential.size(), 100u);
  auto quick = external_frame_record(f, path, true, &target);
  ASSERT_EQ(f.api.OpenMPEG(quick.get()), 0) << last_message();
  for (int n : {60, 99, 30, 75, 51}) {
    quick->always_seek = 1;
    ASSERT_EQ(api.SeekFrame(quick.get(), n), 0) << n << ": " << last_message();
    EXPECT_EQ(grab(quick.get(), &target.frame).bytes, sequential[size_t(n)]) << "seek " << n;
    EXPECT_EQ(quick->substituted, 0u) << n;
  }
  f.api.CloseMPEG(quick.get());
}
