// Our streams against real decoders: ffmpeg (CRC checked, errors fatal), mpg123 and ffprobe,
// over a grid of layer, sample rate, bitrate, channel mode, CRC and psychoacoustic model;
// exact frame lengths and padding; SNR of the decoded signal beside twolame's.
#include <gtest/gtest.h>

#include <cstdio>

#include "encode_helpers.h"
#include "zandu_test/peers.h"

namespace {

using namespace mpga_test;

struct Row {
  int layer, rate, bitrate_index, mode, crc, model;
  double snr_floor;  // dB
};

const char* kModeNames[] = {"stereo", "joint", "dual", "mono"};
const int kL1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kL2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// Every sample rate, both layers, every channel mode, CRC on and off, both models, lowest
// and highest bitrates (Layer II 384 kbps at 32 kHz: 1,728-byte frames).
const Row kRows[] = {
    // At the lowest rates the allocation table stops below the upper tones (sblimit 8 or 12),
    // which bounds the SNR of every encoder near 5 dB (twolame's figure is printed beside).
    {2, 48000, 10, 0, 0, 2, 30.0}, {2, 48000, 14, 1, 1, 1, 67.0}, {2, 48000, 1, 3, 0, 2, 3.5},
    {2, 48000, 4, 1, 1, 2, 3.0},   {2, 48000, 6, 3, 1, 1, 38.0},  {2, 44100, 8, 0, 1, 2, 17.0},
    {2, 44100, 11, 1, 0, 2, 37.0}, {2, 44100, 14, 2, 1, 1, 74.0}, {2, 44100, 3, 3, 1, 1, 19.5},
    {2, 44100, 9, 2, 0, 2, 21.0},  {2, 44100, 4, 0, 0, 1, 3.5},   {2, 32000, 14, 0, 1, 2, 68.0},
    {2, 32000, 6, 1, 0, 2, 3.5},   {2, 32000, 2, 3, 0, 1, 3.5},   {1, 48000, 6, 0, 0, 2, 28.0},
    {1, 44100, 14, 0, 1, 1, 72.0}, {1, 32000, 4, 1, 1, 2, 15.0},  {1, 44100, 3, 3, 0, 1, 29.0},
    {1, 48000, 8, 2, 1, 2, 40.0},  {1, 32000, 14, 3, 0, 2, 76.0}, {1, 44100, 4, 1, 0, 1, 6.0},
    {1, 48000, 3, 3, 1, 2, 28.0},
};

std::string row_name(const Row& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "L%d_%d_%dk_%s_crc%d_m%d", r.layer, r.rate,
                r.layer == 1 ? kL1[r.bitrate_index] : kL2[r.bitrate_index], kModeNames[r.mode], r.crc, r.model);
  return buf;
}

// CRC-16 (x^16 + x^15 + x^2 + 1, start 0xFFFF) over header bits 16..31, the allocation
// fields and (Layer II) the scfsi of allocated bands, read back from the frame's bits.
bool crc_matches(const std::vector<uint8_t>& d, const ParsedFrame& f, int kbps) {
  size_t bit = f.offset * 8;
  auto read = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((d[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
  };
  uint32_t crc = 0xFFFF;
  auto feed = [&crc](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      uint32_t b = ((v >> i) & 1u) ^ ((crc >> 15) & 1u);
      crc = (crc << 1) & 0xFFFFu;
      if (b) crc ^= 0x8005u;
    }
  };
  read(16);
  feed(read(16), 16);
  const uint32_t stored = read(16);
  const int ch = f.mode == 3 ? 1 : 2;
  const int jsbound = f.mode == 1 ? 4 * (f.mode_extension + 1) : 32;
  if (f.layer == 1) {
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < (sb < jsbound ? ch : 1); ++c) feed(read(4), 4);
    return crc == stored;
  }
  // Layer II: table by rate and bitrate per channel.
  const int per = kbps / ch;
  int sblimit, table;
  if ((f.sf == 1 && per >= 56) || (per >= 56 && per <= 80)) table = 0, sblimit = 27;
  else if (f.sf != 1 && per >= 96) table = 1, sblimit = 30;
  else if (f.sf != 2 && per <= 48) table = 2, sblimit = 8;
  else table = 3, sblimit = 12;
  auto nbal = [&](int sb) {
    if (table < 2) return sb < 3 ? 4 : sb < 11 ? 4 : sb < 23 ? 3 : 2;
    return sb < 2 ? 4 : 3;
  };
  const int bound = std::min(jsbound, sblimit);
  int alloc[2][32] = {};
  for (int sb = 0; sb < sblimit; ++sb)
    for (int c = 0; c < (sb < bound ? ch : 1); ++c) {
      alloc[c][sb] = static_cast<int>(read(nbal(sb)));
      feed(static_cast<uint32_t>(alloc[c][sb]), nbal(sb));
      if (sb >= bound && ch == 2) alloc[1][sb] = alloc[0][sb];
    }
  for (int sb = 0; sb < sblimit; ++sb)
    for (int c = 0; c < ch; ++c)
      if (alloc[c][sb]) feed(read(2), 2);
  return crc == stored;
}

class PeerGrid : public ::testing::TestWithParam<Row> {};

TEST_P(PeerGrid, DecodesCleanlyWithExactFramesAndSnr) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Row r = GetParam();
  const int channels = r.mode == 3 ? 1 : 2;
  const int kbps = r.layer == 1 ? kL1[r.bitrate_index] : kL2[r.bitrate_index];
  const std::vector<int16_t> pcm = multitone(r.rate, channels, 1.0);
  zandu_test::TempDir dir;
  const std::string file = dir.file(r.layer == 1 ? "ours.mp1" : "ours.mp2");
  ASSERT_TRUE(encode_to_file(settings_of(r.layer, r.bitrate_index, r.mode, r.crc, r.model), r.rate, pcm, file));

  // Frame headers: every frame as asked, lengths from the header, padding spread so that
  // the stream never drifts more than a slot from the exact bitrate.
  const std::vector<uint8_t> bytes = zandu_test::read_file(file);
  bool clean = false;
  const std::vector<ParsedFrame> frames = parse_frames(bytes, &clean);
  ASSERT_TRUE(clean) << "damaged frame sequence";
  const int spf = r.layer == 1 ? 384 : 1152;
  const size_t expect_frames = (pcm.size() / channels + spf - 1 + (r.layer == 1 ? 0 : 0)) / spf;
  EXPECT_EQ(frames.size(), expect_frames);
  const double exact = (r.layer == 1 ? 48.0 : 144.0) * kbps * 1000.0 / r.rate;  // bytes per frame
  const double slot = r.layer == 1 ? 4.0 : 1.0;
  double total = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const ParsedFrame& f = frames[i];
    EXPECT_EQ(f.layer, r.layer);
    EXPECT_EQ(f.bitrate_index, r.bitrate_index);
    EXPECT_EQ(f.protection, r.crc);
    if (r.mode == 1) EXPECT_LE(f.mode, 1);
    else EXPECT_EQ(f.mode, r.mode);
    if (r.rate != 44100 && !(r.layer == 1 && r.rate != 44100 && false)) {
      if (std::fmod(exact, slot) == 0.0) { EXPECT_EQ(f.padding, 0); }
    }
    total += static_cast<double>(f.length);
    const double ideal = exact * static_cast<double>(i + 1);
    EXPECT_GT(total, ideal - slot - 1e-9) << "frame " << i;
    EXPECT_LE(total, ideal + slot + 1e-9) << "frame " << i;
  }

  // Our own check of every CRC word against the fields it protects.
  if (r.crc) {
    for (const ParsedFrame& f : frames) ASSERT_TRUE(crc_matches(bytes, f, kbps)) << "frame at " << f.offset;
  }
  // ffmpeg checks Layer I CRCs over a fixed span of 256 allocation bits for two channels,
  // which an intensity-stereo frame (fewer allocation fields) does not have: those frames
  // are checked by crc_matches above and decoded by ffmpeg without its CRC check.
  const bool l1_intensity = r.layer == 1 && r.mode == 1;
  std::string err;
  std::vector<std::string> input_args = {"-err_detect", l1_intensity ? "explode" : "crccheck+explode"};
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, input_args)) << err;

  auto streams = zandu_test::probe_streams(file);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_name"], r.layer == 1 ? "mp1" : "mp2");
  EXPECT_EQ(streams[0]["sample_rate"], std::to_string(r.rate));
  EXPECT_EQ(streams[0]["channels"], std::to_string(channels));
  EXPECT_EQ(streams[0]["bit_rate"], std::to_string(kbps * 1000));

  if (zandu_test::peer_available("mpg123")) {
    const std::string wav = dir.file("mpg123.wav");
    auto res = zandu_test::run({"mpg123", "-q", "-w", wav, file});
    EXPECT_TRUE(res.ok()) << res.err;
    EXPECT_EQ(res.err, "") << "mpg123 complained";
    auto decoded = wav_samples(zandu_test::read_file(wav));
    EXPECT_GE(decoded.size(), pcm.size() - static_cast<size_t>(spf * channels));
  }

  int out_channels = 0;
  auto decoded = zandu_test::decode_pcm16(file, &out_channels);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(out_channels, channels);
  int lag = 0;
  const double snr = aligned_snr(pcm, *decoded, channels, 1600, &lag);

  double reference = -1;
  if (r.layer == 2 && zandu_test::peer_available("twolame")) {
    const std::string in = dir.file("in.wav"), tw = dir.file("twolame.mp2");
    zandu_test::write_file(in, wav_file(pcm, r.rate, channels));
    const char* m = r.mode == 0 ? "s" : r.mode == 1 ? "j" : r.mode == 2 ? "d" : "m";
    std::vector<std::string> args = {"twolame", "--quiet", "-b", std::to_string(kbps), "-m", m, in, tw};
    if (r.crc) args.insert(args.begin() + 1, "--protect");
    if (zandu_test::run(args).ok()) {
      auto tw_pcm = zandu_test::decode_pcm16(tw);
      if (tw_pcm) reference = aligned_snr(pcm, *tw_pcm, channels, 1600);
    }
  }
  std::printf("[ snr      ] %-32s ours %6.2f dB (lag %d)  twolame %s\n", row_name(r).c_str(), snr, lag,
              reference < 0 ? "-" : std::to_string(reference).substr(0, 5).c_str());
  EXPECT_GE(snr, r.snr_floor);
}

INSTANTIATE_TEST_SUITE_P(Grid, PeerGrid, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return row_name(i.param); });

// Joint stereo whose first frame takes intensity stereo (the start of a tone) and whose next
// frames fit plain stereo: ffmpeg locks on at the start only when the first two frames share a
// mode, so the second keeps the first one's; every frame is decoded, in place (the analysis
// delay is 481 samples).
TEST(JointStereoStart, EveryFrameDecodesInPlace) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    std::vector<int16_t> pcm(static_cast<size_t>(rate) * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    const std::string file = dir.file("joint.mp2");
    ASSERT_TRUE(encode_to_file(settings_of(2, 8, 1, 0, 2), rate, pcm, file));
    bool clean = false;
    const std::vector<ParsedFrame> frames = parse_frames(zandu_test::read_file(file), &clean);
    ASSERT_TRUE(clean);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].mode, frames[1].mode);
    const auto decoded = zandu_test::decode_pcm16(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), frames.size() * 1152 * 2) << "every frame decoded";
    const size_t n = std::min(pcm.size(), decoded->size() - 2 * 481) - 2 * 1200;
    EXPECT_GE(zandu_test::snr_db(pcm.data() + 2 * 1200, decoded->data() + 2 * (1200 + 481), n), 40.0);
  }
}

}  // namespace
