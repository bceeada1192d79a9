// The frame scan against ffprobe's frame counts and packet durations on files ffmpeg and our
// Layer I encoder write, and on headers built here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MPEGAudioUtils.h"
#include "ZDDebugLog.h"
#include "com/bstr.h"
#include "win32/text.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"

namespace {

namespace zt = zandu_test;

struct Bstr {
  BSTR b;
  explicit Bstr(const std::string& s) : b(SysAllocString(platform_utf8_to_utf16(s).c_str())) {}
  ~Bstr() { SysFreeString(b); }
};

int g_asserts = 0;
void CountAssert(const char*, int, const char*) { ++g_asserts; }

struct PeerCount {
  uint64_t frames = 0;   // decoded
  uint64_t packets = 0;  // read
  double seconds = 0;
};

// ffprobe's decoded frame and read packet counts and the sum of its packet durations.
PeerCount ProbeCount(const std::string& file) {
  PeerCount c;
  auto streams = zt::probe_streams(file, {"-count_frames", "-count_packets", "-select_streams", "a:0"});
  if (!streams.empty()) {
    c.frames = std::stoull(streams[0]["nb_read_frames"]);
    c.packets = std::stoull(streams[0]["nb_read_packets"]);
  }
  for (auto& p : zt::probe_packets(file, "a:0")) c.seconds += std::stod(p["duration_time"]);
  return c;
}

// With an encoder's gapless summary (LAME's Info frame), ffmpeg's decoder drops the frames
// that lie wholly inside the encoder delay (the first 576-sample frame at the half rates),
// so the decoded count is then below the packets; without one the two agree.
void ExpectScanEqualsPeer(const std::string& file, bool gapless = false) {
  const std::vector<uint8_t> bytes = zt::read_file(file);
  const MPEGAudioScan scan = ScanMPEGAudioData(bytes.data(), bytes.size());
  const PeerCount peer = ProbeCount(file);
  ASSERT_GT(peer.frames, 20u) << file;
  EXPECT_EQ(scan.frames, peer.packets) << file;
  if (!gapless) {
    EXPECT_EQ(scan.frames, peer.frames) << file;
  }
  EXPECT_TRUE(scan.locked) << file;
  Bstr path(file);
  EXPECT_NEAR(ScanMPEGAudioFile(path.b), peer.seconds, 1e-4 * peer.seconds) << file;
}

struct Encoded {
  std::string name;
  std::vector<std::string> args;
};

TEST(FrameScan, FfmpegMp3AndMp2EqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zt::TempDir dir;
  std::vector<Encoded> cases = {
      {"mp2_48k.mp2", {"-ar", "48000", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
      {"mp2_22k.mp2", {"-ar", "22050", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2"}},
  };
  const bool lame = zt::ffmpeg({"-h", "encoder=libmp3lame"}).out.find("libmp3lame") != std::string::npos;
  if (lame) {
    for (const char* rate : {"44100", "22050", "8000"}) {
      const std::string r = rate;
      cases.push_back({"cbr_" + r + ".mp3", {"-ar", r, "-c:a", "libmp3lame", "-b:a", r == "8000" ? "16k" : "64k"}});
      cases.push_back({"vbr_" + r + ".mp3", {"-ar", r, "-c:a", "libmp3lame", "-q:a", "4"}});
      cases.push_back({"noxing_" + r + ".mp3",
                       {"-ar", r, "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0", "-id3v2_version", "0"}});
    }
  } else {
    std::printf("ffmpeg has no libmp3lame: the MP3 rows are skipped\n");
  }
  for (auto& c : cases) {
    const std::string file = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "anoisesrc=d=2.04:c=pink:a=0.3", "-ac", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    ASSERT_TRUE(zt::ffmpeg(args).ok()) << c.name;
    ExpectScanEqualsPeer(file, c.name.find(".mp3") != std::string::npos && c.name.find("noxing") == std::string::npos);
  }
  if (!lame) GTEST_SKIP() << "ffmpeg has no libmp3lame; the MP3 rows were not run";
}

TEST(FrameScan, OurLayerIEncoderEqualsFfprobe) {
  zt::TempDir dir;
  const std::string file = dir.file("layer1.mp1");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  ASSERT_NE(out, nullptr);
  const bool made = zt::encode_layer_into(out, 1, 10, 1.0);
  close_bufstream(&out, 0);
  if (!made) GTEST_SKIP() << "our Layer I/II encoder library is absent";
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::vector<uint8_t> bytes = zt::read_file(file);
  EXPECT_EQ(ScanMPEGAudioData(bytes.data(), bytes.size()).samplesPerFrame, 384);
  ExpectScanEqualsPeer(file);
}

// A frame of MPEG-1 Layer III at `rate_index` (0 44.1, 1 48 kHz), 128 kbit/s, with the padding
// bit as given, filled with zeros.
void AppendFrame(std::vector<uint8_t>& v, int rate_index, int padding, uint8_t bitrate_index = 9) {
  MPEGAudioHeader h;
  h.Parse(0xFFFB0000u | (uint32_t(bitrate_index) << 12) | (uint32_t(rate_index) << 10) | (uint32_t(padding) << 9));
  const int32_t n = bitrate_index ? h.GetFrameLength() : 417;
  const size_t at = v.size();
  v.resize(at + static_cast<size_t>(n), 0);
  v[at] = 0xFF;
  v[at + 1] = 0xFB;
  v[at + 2] = static_cast<uint8_t>((bitrate_index << 4) | (rate_index << 2) | (padding << 1));
}

TEST(FrameScan, LeadingTagFullOfFalseSyncsIsSkipped) {
  std::vector<uint8_t> v = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0};  // 4096 bytes of tag body
  for (int i = 0; i < 1024; ++i) v.insert(v.end(), {0xFF, 0xFB, 0x90, 0x64});
  for (int i = 0; i < 40; ++i) AppendFrame(v, 0, i % 3 == 0);
  const MPEGAudioScan scan = ScanMPEGAudioData(v.data(), v.size());
  EXPECT_EQ(scan.frames, 40u);
  // A tag declared past the end of the file hides no frames in its bytes.
  EXPECT_EQ(ScanMPEGAudioData(v.data(), 3000).frames, 0u);
  EXPECT_FLOAT_EQ(scan.Seconds(), 40.0f * 1152 / 44100);
  if (!zt::peer_available("ffprobe")) GTEST_SKIP() << "ffprobe is not installed; the peer check is skipped";
  zt::TempDir dir;
  ASSERT_TRUE(zt::write_file(dir.file("tagged.mp3"), v));
  auto streams = zt::probe_streams(dir.file("tagged.mp3"), {"-count_frames"});
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0]["nb_read_frames"], "40");
}

TEST(FrameScan, RowsOfTheScan) {
  // The sample rate changing after ten frames: every frame counts, at the rate locked last.
  std::vector<uint8_t> change;
  for (int i = 0; i < 10; ++i) AppendFrame(change, 0, 0);
  for (int i = 0; i < 30; ++i) AppendFrame(change, 1, i & 1);
  EXPECT_FLOAT_EQ(ScanMPEGAudioData(change.data(), change.size()).Seconds(), 40.0f * 1152 / 48000);

  std::vector<uint8_t> few;
  for (int i = 0; i < 19; ++i) AppendFrame(few, 0, 0);
  EXPECT_EQ(ScanMPEGAudioData(few.data(), few.size()).Seconds(), 0.0f);

  std::vector<uint8_t> free_format;
  for (int i = 0; i < 40; ++i) AppendFrame(free_format, 0, 0, 0);
  EXPECT_EQ(ScanMPEGAudioData(free_format.data(), free_format.size()).Seconds(), 0.0f);

  const uint8_t tiny[4] = {0xFF, 0xFB, 0x90, 0x00};
  EXPECT_EQ(ScanMPEGAudioData(tiny, sizeof tiny).Seconds(), 0.0f);
  EXPECT_EQ(ScanMPEGAudioData(nullptr, 0).Seconds(), 0.0f);

  // MPEG-2 Layer III at 22.05 kHz and 80 kbit/s: 576 samples, the half-rate frame length.
  MPEGAudioHeader h;
  h.Parse(0xFFF39000u);
  EXPECT_EQ(h.GetSampleRate(), 22050);
  EXPECT_EQ(h.GetSamplesPerFrame(), 576);
  EXPECT_EQ(h.GetFrameLength(), 72 * 80000 / 22050);

  zt::TempDir dir;
  ASSERT_TRUE(zt::write_file(dir.file("empty.mp3"), nullptr, 0));
  Bstr empty(dir.file("empty.mp3"));
  EXPECT_EQ(ScanMPEGAudioFile(empty.b), 0.0f);
  g_asserts = 0;
  ZDSetAssertObserver(CountAssert);
  Bstr missing(dir.file("missing.mp3"));
  EXPECT_EQ(ScanMPEGAudioFile(missing.b), -1.0f);
  ZDSetAssertObserver(nullptr);
  EXPECT_EQ(g_asserts, 1);
}

}  // namespace
