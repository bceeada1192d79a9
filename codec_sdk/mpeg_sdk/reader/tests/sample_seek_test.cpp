// Decoded audio through the reader: sequential reading against ffmpeg's decode, random sample
// seeks against sequential reading, the end of the samples and the range checks.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"

using namespace reader_test;

namespace {

struct SampleApi {
  decltype(&mpegInSeekSample64) SeekSample64;
  decltype(&mpegInSeekSample) SeekSample;
  decltype(&mpegInGetNextSample) GetNextSample;
};

SampleApi sample_api(const ReaderFolder& f) {
  return {reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64")),
          reinterpret_cast<decltype(&mpegInSeekSample)>(f.symbol("mpegInSeekSample")),
          reinterpret_cast<decltype(&mpegInGetNextSample)>(f.symbol("mpegInGetNextSample"))};
}

std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

std::string make_audio(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out) {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.5", "-f",
                                "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=1.5", "-filter_complex",
                                "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]"};
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// A reader opened for audio decoding, quick or full.
std::unique_ptr<mpegInInfo> open_audio(const ReaderFolder& f, const std::string& path, int quick) {
  auto info = info_for(f, path);
  info->quick_open = uint32_t(quick);
  info->decode_flags = 4;
  EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
  return info;
}

// Every sample frame from 0 on as bytes, read in chunks of `chunk`.
std::vector<uint8_t> read_all_bytes(const SampleApi& api, mpegInInfo* info, int32_t chunk) {
  const size_t frame = info->bytes_per_sample_frame;
  std::vector<uint8_t> all, buffer(size_t(chunk) * frame);
  int32_t n = api.SeekSample64(info, buffer.data(), 0, chunk);
  while (n > 0) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + size_t(n) * frame);
    if (all.size() / frame >= info->audio_sample_count) break;
    n = api.GetNextSample(info, buffer.data(), chunk);
  }
  return all;
}

// 16-bit samples of `a` and of `b` at `at` differ by at most `tolerance` (0: the bytes are equal).
bool samples_near(const uint8_t* a, const uint8_t* b, size_t bytes, int tolerance) {
  if (tolerance == 0) return memcmp(a, b, bytes) == 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t x, y;
    memcpy(&x, a + i, 2);
    memcpy(&y, b + i, 2);
    if (std::abs(int(x) - int(y)) > tolerance) return false;
  }
  return true;
}

// Random seeks (the first to `first`, half of them forced) read 1,500 sample frames equal to
// sequential reading `ours` (16-bit samples within `tolerance`), and so do the 700 after them;
// the count is cut at the end.
void check_random_seeks(const SampleApi& api, mpegInInfo* info, const std::vector<uint8_t>& ours, std::mt19937& rng,
                        int rounds, int64_t first, int tolerance = 0) {
  const size_t frame = info->bytes_per_sample_frame;
  std::uniform_int_distribution<int64_t> pick(0, int64_t(info->audio_sample_count) - 1);
  std::vector<uint8_t> buffer(3000 * frame);
  for (int k = 0; k < rounds; ++k) {
    const int64_t s = k == 0 && first >= 0 ? first : pick(rng);
    info->always_seek = uint32_t(k & 1);
    const int32_t n = api.SeekSample64(info, buffer.data(), s, 1500);
    const int64_t left = int64_t(info->audio_sample_count) - s;
    ASSERT_EQ(n, int32_t(std::min<int64_t>(1500, left))) << s << ": " << last_message();
    EXPECT_EQ(info->bytes_returned, uint32_t(n) * frame);
    EXPECT_TRUE(samples_near(buffer.data(), ours.data() + s * frame, size_t(n) * frame, tolerance)) << "sample " << s;
    if (left > 1500) {
      const int32_t m = api.GetNextSample(info, buffer.data(), 700);
      ASSERT_GT(m, 0) << s + 1500;
      EXPECT_TRUE(samples_near(buffer.data(), ours.data() + (s + 1500) * frame, size_t(m) * frame, tolerance))
          << "after " << s;
    }
  }
  const int64_t last = int64_t(info->audio_sample_count) - 10;
  EXPECT_EQ(api.SeekSample64(info, buffer.data(), last, 100), 10);
  EXPECT_EQ(api.GetNextSample(info, buffer.data(), 100), -1);
}

}  // namespace

TEST(ReaderSamples, LayerTwoAndLpcmMatchFfmpegAndSeeksEqualSequential) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  struct Case {
    const char* name;
    std::vector<std::string> out;
    int tolerance = 2;  // Layer II within 2 LSB of ffmpeg's decode, PCM exact
  };
  const Case cases[] = {
      {"a.mp2", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
      {"a.ts", {"-c:a", "mp2", "-b:a", "192k", "-f", "mpegts"}},
      {"a.mpg", {"-c:a", "mp2", "-b:a", "128k", "-f", "mpeg"}},
      {"lpcm.vob", {"-c:a", "pcm_s16be", "-f", "vob"}, 0},
  };
  std::mt19937 rng(2029);
  for (const Case& c : cases) {
    const std::string path = make_audio(f, c.name, c.out);
    int peer_channels = 0;
    const auto peer = zandu_test::decode_pcm16(path, &peer_channels);
    ASSERT_TRUE(peer.has_value()) << c.name;
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = open_audio(f, path, quick);
      ASSERT_TRUE(info->has_audio) << last_message();
      const uint32_t channels = info->bytes_per_sample_frame / 2;
      ASSERT_EQ(int(channels), peer_channels);
      const auto bytes = read_all_bytes(api, info.get(), 1000);
      std::vector<int16_t> ours(bytes.size() / 2);
      memcpy(ours.data(), bytes.data(), ours.size() * 2);
      ASSERT_EQ(ours.size(), size_t(info->audio_sample_count) * channels);
      ASSERT_LE(ours.size(), peer->size());
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int((*peer)[i])));
      EXPECT_LE(worst, c.tolerance);
      check_random_seeks(api, info.get(), bytes, rng, 12, -1);
      std::vector<int16_t> buffer(16);
      EXPECT_EQ(api.SeekSample64(info.get(), buffer.data(), int64_t(info->audio_sample_count), 1), -1);
      EXPECT_EQ(api.SeekSample(info.get(), buffer.data(), 0x80000000u, 1), -1);
      EXPECT_NE(last_message().find("0x0000000080000000"), std::string::npos) << last_message();
      EXPECT_EQ(api.GetNextSample(info.get(), nullptr, 5), -1);
      EXPECT_EQ(last_message(), "Invalid destination buffer");
      f.api.CloseMPEG(info.get());
    }
  }
}

// AAC through the AAC decoder engine, as ADTS in a transport stream and as an ADTS file:
// sequential reading within 1 LSB of ffmpeg's decode; random seeks give the sequential read's
// samples, their noise bands within a little (the decoder's noise generator starts afresh at a
// seek, the sequential read's ran on; a read one sample off differs by hundreds in these
// tones).
TEST(ReaderSamples, AacMatchesFfmpegAndSeeksFollowSequential) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  std::mt19937 rng(67);
  for (const char* name : {"aac.ts", "aac.aac"}) {
    const std::string path =
        make_audio(f, name, {"-c:a", "aac", "-b:a", "128k", "-f", std::string(name) == "aac.ts" ? "mpegts" : "adts"});
    int peer_channels = 0;
    const auto peer = zandu_test::decode_pcm16(path, &peer_channels);
    ASSERT_TRUE(peer.has_value()) << name;
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(name) + (quick ? " quick" : " full"));
      auto info = open_audio(f, path, quick);
      ASSERT_TRUE(info->has_audio) << last_message();
      ASSERT_EQ(int(info->channels), peer_channels);
      const auto bytes = read_all_bytes(api, info.get(), 1000);
      std::vector<int16_t> ours(bytes.size() / 2);
      memcpy(ours.data(), bytes.data(), ours.size() * 2);
      ASSERT_EQ(ours.size(), size_t(info->audio_sample_count) * info->channels);
      ASSERT_EQ(ours.size(), peer->size());
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int((*peer)[i])));
      EXPECT_LE(worst, 1);
      check_random_seeks(api, info.get(), bytes, rng, 12, -1, 48);
      f.api.CloseMPEG(info.get());
    }
  }
}

// s302m in transport streams and HDMV LPCM in M2TS, as ffmpeg writes them: sequential reading
// equals ffmpeg's s16le or s24le decode byte for byte, random seeks equal sequential reading.
TEST(ReaderSamples, PcmFamilyMatchesFfmpegAndSeeksEqualSequential) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  struct Case {
    const char* name;
    std::vector<std::string> out;
    const char* raw;  // ffmpeg's output format of the same samples
    uint32_t kind, bits;
  };
  const Case cases[] = {
      {"s302.ts", {"-c:a", "s302m", "-strict", "-2", "-f", "mpegts"}, "s16le", 10, 16},
      {"s302_24.ts", {"-c:a", "s302m", "-strict", "-2", "-sample_fmt", "s32", "-f", "mpegts"}, "s24le", 10, 24},
      {"s302_20.ts", {"-c:a", "s302m", "-strict", "-2", "-sample_fmt", "s32", "-bits_per_raw_sample", "20", "-f", "mpegts"},
       "s24le", 10, 20},
      {"hdmv.m2ts", {"-c:a", "pcm_bluray", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, "s16le", 13, 16},
      {"hdmv_24.m2ts", {"-c:a", "pcm_bluray", "-sample_fmt", "s32", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, "s24le", 13, 24},
  };
  std::mt19937 rng(302);
  for (const Case& c : cases) {
    const std::string path = make_audio(f, c.name, c.out);
    const auto peer = zandu_test::ffmpeg({"-i", path, "-map", "0:a:0", "-f", c.raw, "-c:a", std::string("pcm_") + c.raw, "-"});
    ASSERT_TRUE(peer.ok()) << c.name;
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto info = open_audio(f, path, quick);
      ASSERT_TRUE(info->has_audio) << last_message();
      EXPECT_EQ(info->audio_kind, c.kind);
      EXPECT_EQ(info->bits_per_sample, c.bits);
      const size_t frame = info->bytes_per_sample_frame;
      ASSERT_EQ(frame, size_t(2 * (c.bits == 16 ? 2 : 3)));
      const auto ours = read_all_bytes(api, info.get(), 1000);
      ASSERT_EQ(ours.size(), size_t(info->audio_sample_count) * frame)
          << last_message() << " spf " << info->samples_per_audio_frame << " pcm " << info->pcm_frame_bytes;
      ASSERT_EQ(ours.size(), peer.out.size());
      const std::vector<uint8_t> theirs(peer.out.begin(), peer.out.end());
      const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
      EXPECT_TRUE(diff.first == ours.end()) << "first difference at byte " << (diff.first - ours.begin());
      // The first seek goes to a unit's first sample.
      check_random_seeks(api, info.get(), ours, rng, 10, int64_t(info->samples_per_audio_frame));
      f.api.CloseMPEG(info.get());
    }
  }
}

namespace {

// A transport stream of video and MPEG audio made by ffmpeg with the audio arguments given.
std::string make_av(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& audio_in,
                    const std::vector<std::string>& audio_out) {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3"};
  a.insert(a.end(), audio_in.begin(), audio_in.end());
  a.insert(a.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-b:a", "192k"});
  a.insert(a.end(), audio_out.begin(), audio_out.end());
  a.insert(a.end(), {"-f", "mpegts", path});
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

std::unique_ptr<mpegInInfo> open_av(const ReaderFolder& f, const std::string& path, int quick, bool all_frames) {
  auto info = info_for(f, path);
  info->quick_open = uint32_t(quick);
  info->decode_flags = 5;
  info->output_fourcc = 0x32315659u;
  info->use_all_frames = all_frames ? 1 : 0;
  EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
  return info;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

// GOP mode: audio that starts after the video is led by silence from the video start; the
// samples after the lead are the direct path's.
TEST(ReaderSamples, GopModeLeadsLateAudioWithSilence) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  const std::string path =
      make_av(f, "late.ts", {"-itsoffset", "0.2", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5"}, {});
  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 2u);
  const double gap = std::stod(streams[1].at("start_time")) - std::stod(streams[0].at("start_time"));
  ASSERT_GT(gap, 0.15);
  std::mt19937 rng(129);
  for (int quick = 1; quick >= 0; --quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    auto direct = open_av(f, path, quick, false);
    const auto expected = read_all_bytes(api, direct.get(), 1000);
    const uint64_t direct_count = direct->audio_sample_count;
    f.api.CloseMPEG(direct.get());
    auto info = open_av(f, path, quick, true);
    const size_t frame = info->bytes_per_sample_frame;
    const int64_t lead = int64_t(info->audio_sample_count) - int64_t(direct_count);
    EXPECT_NEAR(double(lead), gap * 48000, 2.0);
    EXPECT_NEAR(double(info->audio_start_time), double(info->video_start_time), 27000000.0 / 48000);
    const auto ours = read_all_bytes(api, info.get(), 1000);
    ASSERT_EQ(ours.size(), expected.size() + size_t(lead) * frame);
    EXPECT_TRUE(all_zero(ours.data(), size_t(lead) * frame));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ours.begin() + lead * int64_t(frame)));
    // Seeks into the lead, across its end and past it.
    std::vector<uint8_t> buffer(4000 * frame);
    for (int64_t s : {int64_t(0), lead / 2, lead - 100, lead, lead + 5000, int64_t(rng() % uint32_t(lead)),
                      lead + int64_t(rng() % 40000)}) {
      info->always_seek = 1;
      const int32_t n = api.SeekSample64(info.get(), buffer.data(), s, 3000);
      ASSERT_EQ(n, 3000) << s << ": " << last_message();
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 3000 * int64_t(frame), ours.begin() + s * int64_t(frame)))
          << "sample " << s;
      ASSERT_EQ(api.GetNextSample(info.get(), buffer.data(), 500), 500);
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 500 * int64_t(frame),
                             ours.begin() + (s + 3000) * int64_t(frame)))
          << "after sample " << s;
    }
    f.api.CloseMPEG(info.get());
  }
}

// GOP mode: two MPEG audio frames missing from the stream (their times skipped) come out as
// two frames of silence; the direct path runs the frames on without them.
TEST(ReaderSamples, GopModeFillsAudioGapsWithSilence) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  const std::string path = make_av(f, "gap.ts", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3"},
                                   {"-bsf:a", "noise=drop=between(n\\,40\\,41)"});
  for (int quick = 1; quick >= 0; --quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    auto direct = open_av(f, path, quick, false);
    const auto expected = read_all_bytes(api, direct.get(), 1152);
    const int64_t direct_start = direct->audio_start_time;
    f.api.CloseMPEG(direct.get());
    auto info = open_av(f, path, quick, true);
    const size_t frame = info->bytes_per_sample_frame;
    auto ours = read_all_bytes(api, info.get(), 1152);
    // GOP mode keeps audio that starts before the video, which the direct path's quick count
    // starts at the video.
    const int64_t early = int64_t(double(direct_start - info->audio_start_time) * 48000 / 27000000 + 0.5);
    ASSERT_GE(early, 0);
    ours.erase(ours.begin(), ours.begin() + early * int64_t(frame));
    ASSERT_GE(ours.size(), expected.size());
    // The gap: two frames of zeros in ours where the direct path has the sine.
    const size_t gap = 2 * 1152 * frame;
    size_t first = 0;
    for (size_t run = 0, i = 0; i < ours.size() / frame; ++i) {
      run = all_zero(ours.data() + i * frame, frame) ? run + 1 : 0;
      if (run == 2 * 1152) {
        first = i + 1 - run;
        break;
      }
    }
    ASSERT_GT(first, 0u) << "no gap filled";
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + int64_t(first * frame), ours.begin()));
    EXPECT_FALSE(all_zero(expected.data() + first * frame, gap));
    const size_t rest = std::min(expected.size() - first * frame, ours.size() - first * frame - gap);
    EXPECT_GT(rest, 48000 * frame);
    EXPECT_TRUE(std::equal(expected.begin() + int64_t(first * frame), expected.begin() + int64_t(first * frame + rest),
                           ours.begin() + int64_t(first * frame + gap)));
    // Seeks before and after the gap, and reading across it, give the samples of sequential reading.
    std::vector<uint8_t> buffer(6000 * frame);
    for (int64_t at : {int64_t(first) - 3000, int64_t(first) + 1000, int64_t(first) + 2304 + 700,
                       int64_t(first) + 9000}) {
      info->always_seek = 1;
      ASSERT_EQ(api.SeekSample64(info.get(), buffer.data(), at + early, 6000), 6000) << at << ": " << last_message();
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), ours.begin() + at * int64_t(frame))) << "sample " << at;
    }
    f.api.CloseMPEG(info.get());
  }
}

// GOP mode: audio that starts half a second before the video moves the video start back by the
// whole frames that fit in between (12 at 25 frames a second), which come out black before the
// first picture; the pictures follow as the direct path gives them and the audio keeps its own
// start, every sample as ffmpeg decodes it.
TEST(ReaderSamples, GopModeMovesTheVideoStartBackToEarlierAudio) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  auto seek_frame = reinterpret_cast<decltype(&mpegInSeekFrame)>(f.symbol("mpegInSeekFrame"));
  auto next_frame = reinterpret_cast<decltype(&mpegInGetNextFrame)>(f.symbol("mpegInGetNextFrame"));
  const std::string path = f.dir().file("early.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-itsoffset", "0.5", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-b:a", "192k", "-f", "mpegts", path})
                  .ok());
  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 2u);
  const int64_t video_pts = std::stoll(streams[0].at("start_pts")), audio_pts = std::stoll(streams[1].at("start_pts"));
  const int64_t frame_ticks = 1080000, gap = (video_pts - audio_pts) * 300;
  ASSERT_GT(gap, 12 * frame_ticks);
  const int64_t moved = gap / frame_ticks;
  int peer_channels = 0;
  const auto peer = zandu_test::decode_pcm16(path, &peer_channels);
  ASSERT_TRUE(peer && peer_channels > 0);
  auto frames_of = [&](mpegInInfo* info, std::vector<uint32_t>* substituted) {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t rc = seek_frame(info, 0); rc != 2; rc = next_frame(info)) {
      EXPECT_EQ(rc, 0) << out.size() << ": " << last_message();
      if (rc) break;
      out.push_back(planar_frame_bytes(info));
      if (substituted) substituted->push_back(info->substituted);
    }
    return out;
  };
  std::mt19937 rng(127);
  for (int quick = 1; quick >= 0; --quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    auto direct = open_av(f, path, quick, false);
    const auto expected = frames_of(direct.get(), nullptr);
    const int64_t direct_start = direct->video_start_time;
    // The quick count of the direct path starts the audio with the video.
    if (quick) { EXPECT_EQ(direct->audio_start_time, direct_start); }
    f.api.CloseMPEG(direct.get());
    auto info = open_av(f, path, quick, true);
    EXPECT_EQ(info->video_frame_count, expected.size() + size_t(moved));
    EXPECT_EQ(info->video_start_time, direct_start - moved * frame_ticks);
    EXPECT_EQ(info->audio_start_time, audio_pts * 300);
    EXPECT_LT(info->video_start_time - info->audio_start_time, frame_ticks);
    std::vector<uint32_t> substituted;
    const auto ours = frames_of(info.get(), &substituted);
    ASSERT_EQ(ours.size(), expected.size() + size_t(moved));
    for (size_t n = 0; n < ours.size(); ++n) {
      if (int64_t(n) < moved) {
        EXPECT_EQ(substituted[n], 1u) << n;
        EXPECT_EQ(ours[n][0], 16) << n;  // black
        EXPECT_TRUE(ours[n] == ours[0]) << n;
      } else {
        EXPECT_EQ(substituted[n], 0u) << n;
        EXPECT_TRUE(ours[n] == expected[n - size_t(moved)]) << n;
      }
    }
    for (int k = 0; k < 6; ++k) {
      const int32_t n = int32_t(rng() % ours.size());
      info->always_seek = 1;
      ASSERT_EQ(seek_frame(info.get(), n), 0) << n << ": " << last_message();
      EXPECT_TRUE(planar_frame_bytes(info.get()) == ours[size_t(n)]) << "seek " << n;
    }
    info->always_seek = 0;
    // The audio from its first sample, within 2 of ffmpeg's Layer II decode.
    const auto samples = read_all_bytes(api, info.get(), 1152);
    const size_t values = samples.size() / 2;
    EXPECT_EQ(values, size_t(info->audio_sample_count) * size_t(peer_channels));
    ASSERT_GE(values + 1152 * size_t(peer_channels), peer->size());
    int worst = 0;
    for (size_t i = 0; i < std::min(values, peer->size()); ++i) {
      int16_t v;
      memcpy(&v, samples.data() + 2 * i, 2);
      worst = std::max(worst, std::abs(int(v) - int((*peer)[i])));
    }
    EXPECT_LE(worst, 2);
    f.api.CloseMPEG(info.get());
    // Opened again (from the recent-files cache), the frames before the first picture stay.
    auto again = open_av(f, path, quick, true);
    EXPECT_EQ(again->video_frame_count, ours.size());
    EXPECT_EQ(again->video_start_time, direct_start - moved * frame_ticks);
    for (int64_t n : {moved - 1, moved, moved + 13}) {
      ASSERT_EQ(seek_frame(again.get(), int32_t(n)), 0) << n << ": " << last_message();
      EXPECT_TRUE(planar_frame_bytes(again.get()) == ours[size_t(n)]) << "reopened " << n;
    }
    f.api.CloseMPEG(again.get());
  }
}

namespace {

// Every sample the reader gives from sample 0 on, as 16-bit values, read until it gives no more.
std::vector<int16_t> read_everything(const SampleApi& api, mpegInInfo* info) {
  const size_t frame = info->bytes_per_sample_frame;
  std::vector<uint8_t> buffer(1000 * frame);
  std::vector<int16_t> all;
  for (int32_t n = api.SeekSample64(info, buffer.data(), 0, 1000); n > 0;
       n = api.GetNextSample(info, buffer.data(), 1000)) {
    const size_t at = all.size();
    all.resize(at + size_t(n) * frame / 2);
    memcpy(all.data() + at, buffer.data(), size_t(n) * frame);
  }
  return all;
}

int worst_difference(const int16_t* a, const int16_t* b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

// A transport stream whose Layer II audio leads the MPEG-2 video by 10 ms (ffmpeg's own
// multiplex): the quick count gives the samples delivered from the video start on, which are
// ffmpeg's decode from that sample on; seeks into the first frames, which lean on the frame
// before, give the samples of the sequential read.
TEST(ReaderSamples, QuickCountOfAudioLeadingTheVideoCountsAndSeeksWhatIsDelivered) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  const std::string path = f.dir().file("lead.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=4", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "mpeg2video", "-c:a", "mp2",
                                  "-b:a", "192k", "-f", "mpegts", path})
                  .ok());
  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 2u);
  const int64_t video_pts = std::stoll(streams[0].at("start_pts")), audio_pts = std::stoll(streams[1].at("start_pts"));
  ASSERT_GT(video_pts, audio_pts);
  int channels = 0;
  const auto peer = zandu_test::decode_pcm16(path, &channels);
  ASSERT_TRUE(peer && channels > 0);
  // The samples before the video start, as the reader places them (the nearest sample).
  const size_t lead = size_t(double(video_pts - audio_pts) * 48000 / 90000 + 0.5);
  const size_t peer_samples = peer->size() / size_t(channels);
  ASSERT_GT(peer_samples, lead);

  auto info = open_av(f, path, 1, false);
  ASSERT_TRUE(info->has_audio);
  EXPECT_EQ(info->audio_start_time, video_pts * 300);
  EXPECT_EQ(info->audio_sample_count, peer_samples - lead);
  const auto ours = read_everything(api, info.get());
  EXPECT_EQ(ours.size() / size_t(channels), size_t(info->audio_sample_count)) << last_message();
  ASSERT_LE(ours.size() + lead * size_t(channels), peer->size());
  EXPECT_LE(worst_difference(ours.data(), peer->data() + lead * size_t(channels), ours.size()), 2);

  const size_t frame = info->bytes_per_sample_frame;
  std::vector<int16_t> buffer(3000 * frame / 2);
  for (int64_t s : {int64_t(1), int64_t(600), int64_t(700), int64_t(900), int64_t(1100), int64_t(1150), int64_t(1151),
                    int64_t(1152), int64_t(1700), int64_t(2400), int64_t(100000)}) {
    info->always_seek = 1;
    ASSERT_EQ(api.SeekSample64(info.get(), buffer.data(), s, 3000), 3000) << s << ": " << last_message();
    const size_t at = size_t(s) * size_t(channels);
    EXPECT_EQ(worst_difference(buffer.data(), ours.data() + at, 3000 * size_t(channels)), 0) << "sample " << s;
  }
  // The last samples, and nothing past them.
  const int64_t last = int64_t(info->audio_sample_count) - 10;
  EXPECT_EQ(api.SeekSample64(info.get(), buffer.data(), last, 100), 10);
  EXPECT_EQ(worst_difference(buffer.data(), ours.data() + size_t(last) * size_t(channels), 10 * size_t(channels)), 0);
  f.api.CloseMPEG(info.get());
}

namespace {

// MPEG-2 video with stereo AAC, a tone and noise, made by ffmpeg into `name` (its extension
// names the container): noise substitution is off, so a decode that starts anywhere gives the
// samples of the sequential read.
std::string make_av_aac(const ReaderFolder& f, const std::string& name, double seconds,
                        const std::vector<std::string>& extra = {}) {
  const std::string path = f.dir().file(name);
  const std::string d = std::to_string(seconds);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=" + d, "-f", "lavfi",
                                "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-f", "lavfi", "-i",
                                "anoisesrc=a=0.1:r=48000:d=" + d, "-filter_complex", "[1:a][2:a]amerge=inputs=2[a]",
                                "-map", "0:v", "-map", "[a]", "-c:v", "mpeg2video", "-c:a", "aac", "-aac_pns", "0",
                                "-b:a", "128k"};
  a.insert(a.end(), extra.begin(), extra.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// The opens the sample seeks are checked in: the full index, the quick count, GOP mode on the
// full index and on the quick count.
struct OpenMode {
  const char* name;
  int quick;
  bool all_frames;
};
const OpenMode kOpenModes[] = {{"full", 0, false}, {"quick", 1, false}, {"GOP", 0, true}, {"GOP quick", 1, true}};

// Seeks to each of `at` right after the open (`count` samples each; past the end the count is
// cut), then the sequential read: every seek gives the sequential read's very samples, and
// nothing is reported on the way.
void expect_seeks_equal_sequential(const SampleApi& api, mpegInInfo* info, const std::vector<int64_t>& at,
                                   int32_t count) {
  const size_t frame = info->bytes_per_sample_frame;
  std::vector<std::vector<uint8_t>> sought;
  std::vector<uint8_t> buffer(size_t(count) * frame);
  for (size_t k = 0; k < at.size(); ++k) {
    info->always_seek = uint32_t(k & 1);
    const int64_t left = int64_t(info->audio_sample_count) - at[k];
    const int32_t n = api.SeekSample64(info, buffer.data(), at[k], count);
    EXPECT_EQ(n, int32_t(std::min<int64_t>(count, left))) << "sample " << at[k] << ": " << last_message();
    sought.emplace_back(buffer.begin(), buffer.begin() + std::max(n, 0) * int64_t(frame));
  }
  info->always_seek = 0;
  const auto sequential = read_all_bytes(api, info, 1000);
  ASSERT_EQ(sequential.size(), size_t(info->audio_sample_count) * frame) << last_message();
  for (size_t k = 0; k < at.size(); ++k) {
    ASSERT_LE(size_t(at[k]) * frame + sought[k].size(), sequential.size());
    EXPECT_TRUE(std::equal(sought[k].begin(), sought[k].end(), sequential.begin() + at[k] * int64_t(frame)))
        << "sample " << at[k];
  }
  EXPECT_TRUE(messages().empty()) << messages().size() << " messages, the first: " << messages().front();
}

}  // namespace

// AAC with video in every open, right after it, in a transport stream and in MP4: seeks into
// the first frame (whose decode starts afresh) and anywhere else give the sequential read's
// samples, and nothing is reported. In the transport stream a PES holds several frames in
// several packets; a frame's index entry names the packet it starts in, from which the
// demultiplexer resumes at the next PES. In MP4 the quick count and GOP mode seek by the
// track's sample numbers (a byte guess is none the demultiplexer has).
TEST(ReaderSamples, AacSeeksRightAfterTheOpenEqualTheSequentialRead) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  std::mt19937 rng(121);
  for (const char* name : {"aac_video.ts", "aac_video.mp4"}) {
    const std::string path = make_av_aac(f, name, 16);
    for (const OpenMode& mode : kOpenModes) {
      SCOPED_TRACE(std::string(name) + " " + mode.name);
      auto info = open_av(f, path, mode.quick, mode.all_frames);
      ASSERT_TRUE(info->has_audio && info->has_video) << last_message();
      messages().clear();
      std::vector<int64_t> at = {0, 1, 700, 1000, 1023, 1024};
      for (int k = 0; k < 10; ++k) at.push_back(int64_t(rng() % info->audio_sample_count));
      at.push_back(int64_t(info->audio_sample_count) - 1);
      expect_seeks_equal_sequential(api, info.get(), at, 2000);
      f.api.CloseMPEG(info.get());
    }
  }
}

// A 40-second MP4 of 250-frame GOPs, larger than a read chunk, in every open: seeks far into
// it, to its last sample and near its end give the sequential read's samples (placed by the
// demultiplexer's times, truncated to 100 ns a sample, they came one to three samples late and
// the last sample could not be sought), and neither the open nor the reading reports anything
// (the quick count's search from the end handed byte positions to the demultiplexer).
TEST(ReaderSamples, Mp4SeeksOfALongFileLandOnTheirSamples) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const SampleApi api = sample_api(f);
  const std::string path = make_av_aac(f, "long.mp4", 40, {"-g", "250"});
  ASSERT_GT(zandu_test::read_file(path).size(), size_t(1) << 20);
  std::mt19937 rng(40);
  for (const OpenMode& mode : kOpenModes) {
    SCOPED_TRACE(mode.name);
    auto info = open_av(f, path, mode.quick, mode.all_frames);
    ASSERT_TRUE(info->has_audio && info->has_video) << last_message();
    EXPECT_TRUE(messages().empty()) << last_message();
    EXPECT_EQ(info->video_frame_count, 1000u);
    const int64_t count = int64_t(info->audio_sample_count);
    ASSERT_GT(count, 1900000);
    std::vector<int64_t> at = {500000, 1900000, count - 1, count - 2000, count - 1025};
    for (int k = 0; k < 5; ++k) at.push_back(int64_t(rng() % uint64_t(count)));
    expect_seeks_equal_sequential(api, info.get(), at, 2000);
    f.api.CloseMPEG(info.get());
  }
}
