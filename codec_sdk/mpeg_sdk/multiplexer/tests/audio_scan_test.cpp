// The audio and other-stream scanners and the audio header analysis, over ffmpeg's streams,
// our audio and PCM encoders' output and hand-built files, against ffprobe.
#include <dlfcn.h>

#include <cmath>

#include "input_streams.h"
#include "scan_test_support.h"

using namespace mux_test;

namespace {

// ffprobe's packet sizes for the first audio stream, in file order, so a scan can be compared
// entry by entry with lengths().
std::vector<uint32_t> probe_packet_sizes(const std::string& file) {
  std::vector<uint32_t> sizes;
  for (const auto& p : zandu_test::probe_packets(file, "a:0")) sizes.push_back(static_cast<uint32_t>(std::stoul(p.at("size"))));
  return sizes;
}

std::vector<uint32_t> lengths(const std::vector<au_record>& records) {
  std::vector<uint32_t> out;
  for (const au_record& r : records) out.push_back(r.length);
  return out;
}

mux_audio_input* audio_of(mux_fixture& f) { return f.mux->audio[0]; }

// One file that ffmpeg makes and what the header analysis has to report for it. The args go after
// the common ones, so they can override them.
struct ffmpeg_case {
  const char* name;
  std::vector<std::string> args;
  int32_t type;       // audio type of the analysis
  // Zero leaves the rate to be found from the stream itself.
  int32_t bit_rate;   // given with the input (AAC)
  int samples;        // per frame
};

TEST(MuxAudioScan, FfmpegStreamsMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const ffmpeg_case cases[] = {
      {"a.mp2", {"-c:a", "mp2", "-b:a", "192k", "-ar", "48000"}, 2, 0, 1152},
      {"a44.mp2", {"-c:a", "mp2", "-b:a", "128k", "-ar", "44100", "-ac", "1"}, 2, 0, 1152},
      {"a.ac3", {"-c:a", "ac3", "-b:a", "192k", "-ar", "48000"}, 5, 0, 1536},
      {"a44.ac3", {"-c:a", "ac3", "-b:a", "160k", "-ar", "44100"}, 5, 0, 1536},
      {"a.eac3", {"-c:a", "eac3", "-b:a", "192k", "-ar", "48000"}, 5, 0, 1536},
      // ffmpeg writes MPEG-4 ADTS headers (ID 0): type 7.
      {"a.aac", {"-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-f", "adts"}, 7, 128000, 1024},
  };
  zandu_test::TempDir dir;
  for (const ffmpeg_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    // The common "-ac 2" comes before the case's own arguments because ffmpeg takes the last of
    // repeated options: a44.mp2 ends up mono through its later "-ac 1".
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.1", "-ac", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    ASSERT_TRUE(make_with_ffmpeg(args));
    mux_fixture f(c.type == 5 ? 5 : 2);
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_AUDIO, c.bit_rate), 0);
    const mux_audio_input* a = audio_of(f);
    const auto stream = zandu_test::probe_streams(file)[0];
    EXPECT_EQ(a->audio_type, c.type);
    EXPECT_EQ(a->sample_rate, std::stoi(stream.at("sample_rate")));
    EXPECT_EQ(a->channels, std::stoi(stream.at("channels")));
    // The AAC rate is handed in with the input, so it is not held against the figure ffprobe
    // reports.
    if (c.type != 7) {
      EXPECT_NEAR(a->bit_rate, std::stod(stream.at("bit_rate")), 1000.0);
    }
    // Durations are in 27 MHz ticks and stay fractional: 1152 samples at 48 kHz give 648000, at
    // 44.1 kHz about 705306.12.
    EXPECT_DOUBLE_EQ(a->frame_duration, 27000000.0 * c.samples / a->sample_rate);
    const std::vector<au_record> records = f.records(MUX_INPUT_AUDIO);
    EXPECT_EQ(lengths(records), probe_packet_sizes(file));
    uint64_t sum = 0;
    for (size_t k = 0; k < records.size(); ++k) {
      sum += records[k].length;
      // Each stamp is rounded up from k times the exact duration, not summed from rounded ones, so
      // the error never grows. At 44.1 kHz with 1152 samples, frames 1 and 2 stand at 705307 and
      // 1410613; adding up rounded durations would give 1410614.
      EXPECT_EQ(records[k].pts, static_cast<int64_t>(std::ceil(a->frame_duration * k)));
    }
    // Together with the matching sizes this shows that the frames cover the whole file, with no
    // gap and nothing left at the end.
    EXPECT_EQ(sum, file_size(file));
  }
}

TEST(MuxAudioScan, WaveBecomesLpcmFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("a.wav");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", "2",
                                "-c:a", "pcm_s16le", file}));
  mux_fixture f(2);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_AUDIO), 0);
  const mux_audio_input* a = audio_of(f);
  EXPECT_EQ(a->audio_type, 4);
  // 320 bytes hold 80 stereo samples of 16 bits, which is 1/600 s at 48 kHz.
  EXPECT_EQ(a->frame_length[0], 320);
  EXPECT_EQ(a->sample_rate, 48000);
  EXPECT_EQ(a->channels, 2);
  // No ids are passed with the input, so these are assigned by the multiplexer: private stream 1
  // with an LPCM sub-stream. The unary plus turns the field into a plain int for the comparison
  // and the failure text.
  EXPECT_EQ(+f.mux->audio[0]->in.settings.stream_id, 0xBD);
  EXPECT_EQ(+f.mux->audio[0]->in.settings.sub_stream_id, 0xA0);
  const std::vector<au_record> records = f.records(MUX_INPUT_AUDIO);
  // Half a second is 24000 samples of 4 bytes, or 96000 bytes, which makes exactly 300 frames with
  // no partial one.
  EXPECT_EQ(records.size(), 48000u * 2 * 2 / 2 / 320);
  // The data stream starts at the first sample, delivered big-endian.
  const std::vector<uint8_t> bytes = zandu_test::read_file(file);
  bufstream* data = f.mux->audio[0]->in.data;
  uint8_t first[4];
  ASSERT_EQ(data->copy_bytes(data, first, 4), 4u);
  // The samples are the last 96000 bytes of the file, so counting back from the end finds the
  // first one without parsing the WAVE header.
  const size_t at = bytes.size() - 48000 * 2 * 2 / 2;
  EXPECT_EQ(first[0], bytes[at + 1]);
  EXPECT_EQ(first[1], bytes[at]);
}

// AC-3 with a 16-byte preamble before every frame, and the same stream byte-swapped.
TEST(MuxAudioScan, Ac3PreamblesAndByteSwap) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string plain = dir.file("a.ac3");
  // 384 kbit/s at 48 kHz: 1536-byte frames, one per preamble.
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", "2",
                                "-c:a", "ac3", "-b:a", "384k", plain}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(plain);
  // The loop below copies 1536 bytes at every step, so a file that is not a whole number of frames
  // would make it read past the end.
  ASSERT_EQ(bytes.size() % 1536, 0u);
  std::vector<uint8_t> with_preambles, swapped = bytes;
  for (size_t at = 0; at < bytes.size(); at += 1536) {
    // The preamble bytes run from 0xA0 to 0xAF and so contain neither byte of the AC-3 sync word
    // 0x0B77; a scanner cannot take a preamble for the start of a frame.
    for (int k = 0; k < 16; ++k) with_preambles.push_back(static_cast<uint8_t>(0xA0 + k));
    with_preambles.insert(with_preambles.end(), bytes.begin() + at, bytes.begin() + at + 1536);
  }
  // Every 16-bit word is swapped, so the sync word reads 0x77 0x0B in this file.
  for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
  const std::string pre = dir.file("pre.ac3"), sw = dir.file("swapped.ac3");
  ASSERT_TRUE(zandu_test::write_file(pre, with_preambles));
  ASSERT_TRUE(zandu_test::write_file(sw, swapped));

  {
    mux_fixture f(2);
    ASSERT_EQ(f.add(pre, MPGMUX_STREAM_AUDIO), 0);
    mux_audio_input* a = audio_of(f);
    EXPECT_EQ(a->audio_type, 5);
    EXPECT_TRUE(a->preamble_skip);
    const std::vector<au_record> records = f.records(MUX_INPUT_AUDIO);
    EXPECT_EQ(records.size(), bytes.size() / 1536);
    for (const au_record& r : records) {
      // The length counts the frame alone, 1536 and not 1552 with its preamble.
      EXPECT_EQ(r.length, 1536u);
    }
    std::vector<uint8_t> payload(bytes.size());
    // The first read stops inside frame 0, with 536 bytes of it left. The second has to resume
    // there and then step over the preamble of each later frame, so the position must survive
    // between calls.
    ASSERT_EQ(mux_ac3_preamble_read(a, payload.data(), 1000), 1000u);
    ASSERT_EQ(mux_ac3_preamble_read(a, payload.data() + 1000, static_cast<uint32_t>(bytes.size() - 1000)),
              bytes.size() - 1000);
    EXPECT_EQ(payload, bytes);
    uint8_t more;
    // At the end of the data the reader returns 0 and does not repeat or invent bytes.
    EXPECT_EQ(mux_ac3_preamble_read(a, &more, 1), 0u);
  }
  {
    mux_fixture f(2);
    ASSERT_EQ(f.add(sw, MPGMUX_STREAM_AUDIO), 0);
    mux_audio_input* a = audio_of(f);
    EXPECT_TRUE(a->byte_swapped);
    // The rate can only be read from the header once the swap is undone, so this also checks that
    // the analysis works on the restored bytes.
    EXPECT_EQ(a->bit_rate, 384000);
    EXPECT_EQ(f.records(MUX_INPUT_AUDIO).size(), bytes.size() / 1536);
    // The data stream undoes the swap.
    std::vector<uint8_t> head(64);
    bufstream* data = a->in.data;
    ASSERT_EQ(data->copy_bytes(data, head.data(), 64), 64u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  }
}

// ---- our encoders ----------------------------------------------------------------------------

TEST(MuxAudioScan, OurLayerOneAndTwoMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  for (int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    const std::string file = encode_layer(dir, layer, 10);
    // An empty name means that no file was encoded; the skip leaves the whole test, not only this
    // layer.
    if (file.empty()) GTEST_SKIP() << "the MPEG audio encoder library is not built";
    mux_fixture f(2);
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_AUDIO), 0);
    EXPECT_EQ(audio_of(f)->audio_type, layer == 1 ? 3 : 2);
    EXPECT_EQ(lengths(f.records(MUX_INPUT_AUDIO)), probe_packet_sizes(file));
  }
}

// Encoder settings for one packet format, the mux preset that takes it, and the audio type and
// unit size the analysis must find.
struct pcm_case {
  int32_t layer, channels_minus1, quantization, sample_rate;
  int32_t mux_preset;
  int32_t type;
  // Bytes of a whole unit, including its own header where the format has one: the AES3 unit is
  // 9600 + 4 = 9604 bytes, the HDMV unit 960 + 4 = 964.
  int32_t frame_length;
};

TEST(MuxAudioScan, OurPcmEncoderPackets) {
  if (!sibling("zandupcmaout.so").handle) GTEST_SKIP() << "the PCM encoder library is not built";
  const pcm_case cases[] = {
      {4, 1, 0, 48000, 2, 4, 320},        // DVD LPCM, 16-bit stereo
      {4, 1, 0, 96000, 2, 4, 640},        // DVD LPCM, 16-bit stereo at 96 kHz
      {10, 1, 0, 48000, 2, 10, 1920 * 40 / 8 + 4},  // AES3 (302M) at 25 Hz, one pair of 20-bit slots
      {13, 1, 0, 48000, 5, 13, 240 * 4 + 4},        // HDMV LPCM 16-bit stereo
  };
  zandu_test::TempDir dir;
  for (const pcm_case& c : cases) {
    SCOPED_TRACE(c.layer);
    // The sample rate is part of the name because layer 4 occurs twice, at 48 and 96 kHz.
    const std::string file = dir.file("pcm" + std::to_string(c.layer) + "_" + std::to_string(c.sample_rate));
    ASSERT_TRUE(encode_pcm(file, c.layer, c.channels_minus1, c.quantization, c.sample_rate, 0.2));

    mux_fixture f(c.mux_preset);
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_AUDIO), 0);
    const mux_audio_input* a = audio_of(f);
    EXPECT_EQ(a->audio_type, c.type);
    EXPECT_EQ(a->frame_length[0], c.frame_length);
    EXPECT_EQ(a->sample_rate, c.sample_rate);
    // LPCM, AES3 and HDMV units of one size are scanned.
    const std::vector<au_record> records = f.records(MUX_INPUT_AUDIO);
    // The 8 bytes taken off are the file's header, which belongs to no unit. For 48 kHz stereo
    // LPCM, 0.2 s is 38400 bytes, or 120 units of 320.
    EXPECT_EQ(records.size(), (file_size(file) - 8) / static_cast<uint32_t>(c.frame_length));
  }
}

// ---- other inputs ---------------------------------------------------------------------------

std::vector<uint8_t> record_file(const std::vector<std::pair<uint64_t, uint16_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& [stamp, length] : units) {
    // A record starts with its stamp, 8 bytes with the highest first, followed by the length in 2
    // bytes.
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(stamp >> (8 * k)));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    // The length counts its own two bytes, so the filler starts at 2: a unit of 40 has 38 filler
    // bytes and takes 48 in the file with its stamp. Lengths 0, 1 and 2 write no filler.
    for (int k = 2; k < length; ++k) out.push_back(static_cast<uint8_t>(k));
  }
  return out;
}

// Three pictures at 25 per second; that rate fixes the 1080000-tick picture period the plain
// stream's times are checked against.
std::string small_mpeg2(const zandu_test::TempDir& dir) {
  const std::string file = dir.file("v.m2v");
  make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", file});
  return file;
}

TEST(MuxOtherScan, RecordFilesAndUnitLengths) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string video = small_mpeg2(dir);
  struct file_case {
    const char* what;
    std::vector<std::pair<uint64_t, uint16_t>> units;
    // Records expected before the scan ends. A length below 2 cannot cover its own field, so it
    // stops the scan, and the valid unit behind it is not read either.
    size_t records;
  };
  const file_case cases[] = {
      {"backwards stamps", {{900000, 40}, {300000, 100}, {1200000, 2}}, 3},
      {"length 0 ends", {{100, 20}, {200, 0}, {300, 20}}, 1},
      {"length 1 ends", {{100, 20}, {200, 1}, {300, 20}}, 1},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.file("sub.rec");
    ASSERT_TRUE(zandu_test::write_file(file, record_file(c.units)));
    mux_fixture f(0x1010);
    ASSERT_EQ(f.add(video, MPGMUX_STREAM_VIDEO), 0);
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_OTHER | MPGMUX_OTHER_RECORD_FILE), 0);
    EXPECT_EQ(+f.mux->other[0]->in.settings.stream_id, 0xBD);
    EXPECT_EQ(+f.mux->other[0]->in.settings.sub_stream_id, 0x20);
    const std::vector<au_record> records = f.records(MUX_INPUT_OTHER);
    ASSERT_EQ(records.size(), c.records);
    for (size_t k = 0; k < records.size(); ++k) {
      // Index k fits both lists because the units that count all stand in front of the one that
      // ends the scan.
      EXPECT_EQ(records[k].length, c.units[k].second);
      // Stamps are kept as written and in file order: 900000 followed by 300000 is neither sorted
      // nor corrected.
      EXPECT_EQ(static_cast<uint64_t>(records[k].pts), c.units[k].first);
    }
    // The data stream delivers the units without their stamps.
    bufstream* data = f.mux->other[0]->in.data;
    uint8_t unit[2];
    ASSERT_EQ(data->copy_bytes(data, unit, 2), 2u);
    // The first two bytes must be the length, 0x00 0x28 for the unit of 40. If the stamp were
    // still in front, its leading zero bytes would show here.
    EXPECT_EQ((unit[0] << 8) | unit[1], c.units[0].second);
  }
}

TEST(MuxOtherScan, PlainOtherStreamIsTimedByTheVideo) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string video = small_mpeg2(dir);
  // Three units of 10 bytes, each a length and filler, with no stamp to take a time from.
  std::vector<uint8_t> units;
  for (int k = 0; k < 3; ++k) {
    units.push_back(0);
    units.push_back(10);
    for (int j = 2; j < 10; ++j) units.push_back(static_cast<uint8_t>(j));
  }
  const std::string file = dir.file("sub.sup");
  ASSERT_TRUE(zandu_test::write_file(file, units));
  mux_fixture f(0x1010);
  ASSERT_EQ(f.add(video, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_OTHER), 0);
  const std::vector<au_record> records = f.records(MUX_INPUT_OTHER);
  ASSERT_EQ(records.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // Unit k is timed one picture period past k: 27000000 / 25 = 1080000 ticks, so the units stand
    // at 1080000, 2160000 and 3240000.
    EXPECT_EQ(records[k].pts, (k + 1) * 1080000);
  }
}

}  // namespace
