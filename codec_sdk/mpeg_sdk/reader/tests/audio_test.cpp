// The audio header check: the information open over ffmpeg-made files fills the audio fields
// as ffprobe reports them; the header parsers refuse what they cannot handle by name.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "audio_headers.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

// The tests check audio headers at three levels: whole files made by ffmpeg and opened through the
// reader, hand-built bytes given to the header parsers, and single header words given to the
// per-frame matchers. For the first file test ffprobe's report is the reference beside the table,
// while the hand-built cases carry their answers in their rows. Tests that need ffmpeg skip
// themselves when it is not installed. Printed messages are collected by messages() and compared
// as exact text, so a changed wording in the reader fails here.
struct AudioCase {
  const char* name;
  std::vector<std::string> args;  // ffmpeg audio and container options
  uint32_t kind, layer, samples_per_frame, frame_bytes;
  uint32_t bit_rate;  // kbit/s, 0 when ffprobe's figure is not the frame header's
};

TEST(ReaderAudio, InformationOpenMatchesFfprobe) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // The numbers after the options are kind, layer, samples a frame, frame bytes and kbit/s; a 0 in
  // one of the last three leaves that check out. Layer II at 192 kbit/s and 44.1 kHz gives 144 *
  // 192000 / 44100 = 626 bytes, truncated. AC-3 at 384 kbit/s and 48 kHz gives 384000 / 8 * 1536 /
  // 48000 = 1536. The LPCM frame is 80 samples * 2 channels * 2 bytes = 320.
  const AudioCase cases[] = {
      {"mp2.mpg", {"-c:a", "mp2", "-ar", "44100", "-ac", "2", "-b:a", "192k", "-f", "mpeg"}, 2, 2, 1152, 626, 192},
      {"mp2mono.vob", {"-c:a", "mp2", "-ar", "48000", "-ac", "1", "-b:a", "64k", "-f", "vob"}, 2, 2, 1152, 192, 64},
      {"mp2lsf.ts", {"-c:a", "mp2", "-ar", "24000", "-ac", "2", "-b:a", "64k", "-f", "mpegts"}, 2, 2, 1152, 384, 64},
      {"mp3.ts", {"-c:a", "libmp3lame", "-ar", "48000", "-ac", "2", "-b:a", "128k", "-f", "mpegts"}, 3, 3, 1152, 384, 128},
      {"ac3.vob", {"-c:a", "ac3", "-ar", "48000", "-ac", "6", "-b:a", "384k", "-f", "vob"}, 5, 0, 1536, 1536, 384},
      {"ac3.m2ts", {"-c:a", "ac3", "-ar", "44100", "-ac", "2", "-b:a", "192k", "-f", "mpegts", "-mpegts_m2ts_mode", "1"},
       5, 0, 1536, 0, 192},
      {"adts.ts", {"-c:a", "aac", "-ar", "48000", "-ac", "2", "-f", "mpegts"}, 7, 0, 1024, 0, 0},
      {"lpcm.vob", {"-c:a", "pcm_dvd", "-ar", "48000", "-ac", "2", "-f", "vob"}, 4, 0, 80, 320, 1536},
      {"s302m.ts", {"-c:a", "s302m", "-strict", "-2", "-ar", "48000", "-ac", "2", "-f", "mpegts"}, 10, 0, 0, 0, 1536},
  };
  for (const AudioCase& c : cases) {
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                     "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video"};
    // The row's options follow the inputs and maps and precede the path, because ffmpeg applies
    // output options to the output file named after them.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << c.name;
    auto info = info_for(f, path);
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << c.name;
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages().empty()) << c.name << ": " << messages().front();
    ASSERT_EQ(info->has_audio, 1u) << c.name;
    auto probed = zandu_test::probe_streams(path, {"-select_streams", "a"});
    ASSERT_EQ(probed.size(), 1u) << c.name;
    auto& s = probed[0];
    EXPECT_EQ(info->sample_rate, std::stoul(s["sample_rate"])) << c.name;
    EXPECT_EQ(info->channels, std::stoul(s["channels"])) << c.name;
    EXPECT_EQ(info->stereo, std::stoul(s["channels"]) > 1 ? 1u : 0u) << c.name;
    EXPECT_EQ(info->audio_kind, c.kind) << c.name;
    EXPECT_EQ(info->mpeg_layer, c.layer) << c.name;
    EXPECT_EQ(info->bits_per_sample, 16u) << c.name;
    // Sample frames are counted in 16-bit samples whatever the coding: 4 bytes for stereo, 12 for
    // the six channels of ac3.vob.
    EXPECT_EQ(info->bytes_per_sample_frame, 2 * info->channels) << c.name;
    if (c.samples_per_frame) {
      EXPECT_EQ(info->samples_per_audio_frame, c.samples_per_frame) << c.name;
    }
    if (c.frame_bytes) {
      EXPECT_EQ(info->pcm_frame_bytes, c.frame_bytes) << c.name;
    }
    if (c.bit_rate) {
      EXPECT_EQ(info->audio_bit_rate, c.bit_rate) << c.name;
      // The record holds kbit/s and ffprobe reports bit/s, hence the factor of 1000. Kind 10 is
      // held against the table alone.
      if (c.kind != 10) {
        EXPECT_EQ(uint64_t(info->audio_bit_rate) * 1000, std::stoull(s["bit_rate"])) << c.name;
      }
    }
    if (c.kind == 4 || c.kind >= 10) {
      EXPECT_EQ(info->audio_header_word, 20u) << c.name;  // the WAVE record
      EXPECT_EQ(info->audio_header_words[0], 6u) << c.name;
    }
  }
}

// Frame headers written byte by byte, each case naming what the parser must answer.
std::vector<uint8_t> mpeg_frames(uint8_t b1, uint8_t b2, uint8_t b3, int frames, size_t length) {
  // Only the four header bytes of each frame are written and the rest stays zero. Three frames of
  // 384 bytes put headers at 0, 384 and 768, so the length passed in has to agree with the bit
  // rate and sampling rate in b2 for one header to lead to the next.
  std::vector<uint8_t> d(frames * length, 0);
  for (int i = 0; i < frames; ++i) {
    uint8_t* p = d.data() + i * length;
    p[0] = 0xFF, p[1] = b1, p[2] = b2, p[3] = b3;
  }
  return d;
}

TEST(ReaderAudio, HeaderParsersRefuseByName) {
  // Each refused row spoils one property. In the DVD LPCM rows it is the fifth private byte: 0x81
  // has 2 in its top two bits for 24 bits, 0x21 has 2 in the next two for 44.1 kHz, and 0x02 has 2
  // in the low three for three channels. In the first MPEG row, 0x84 means 128 kbit/s at 48 kHz,
  // so 144 * 128000 / 48000 = 384 bytes, while 0x04 has bit-rate index 0, free format.
  struct Row {
    const char* name;
    audio_family family;
    std::vector<uint8_t> data, priv;
    uint32_t flavour;
    const char* message;  // null: parsed
    uint32_t channels;
  } rows[] = {
      {"layer II 48k", AUDIO_FAMILY_MPEG, mpeg_frames(0xFD, 0x84, 0x00, 3, 384), {}, 0, nullptr, 2},
      {"free format", AUDIO_FAMILY_MPEG, mpeg_frames(0xFD, 0x04, 0x00, 3, 576), {}, 0, "Could not find an audio header", 0},
      {"lpcm 24 bit", AUDIO_FAMILY_LPCM, {}, {7, 0, 4, 0x00, 0x81, 0x80}, 0, "Unsupported PCM quantization", 0},
      {"lpcm 44.1k", AUDIO_FAMILY_LPCM, {}, {7, 0, 4, 0x00, 0x21, 0x80}, 0, "Invalid PCM frequency", 0},
      {"lpcm 3 channels", AUDIO_FAMILY_LPCM, {}, {7, 0, 4, 0x00, 0x02, 0x80}, 0, "Unsupported number of PCM channels", 0},
      {"lpcm mono 96k", AUDIO_FAMILY_LPCM, {}, {7, 0, 4, 0x00, 0x10, 0x80}, 0, nullptr, 1},
      {"aes3 quantization 3", AUDIO_FAMILY_PCM, {}, {0, 100, 0x00, 0x30}, 10, "Unsupported AES3 quantization", 0},
      {"aes3 24 bit 6 ch", AUDIO_FAMILY_PCM, {}, {0, 100, 0x80, 0x20}, 10, nullptr, 6},
      {"hdmv mono", AUDIO_FAMILY_PCM, {}, {0, 100, 0x11, 0x40}, 13, nullptr, 2},
      {"hdmv width 0", AUDIO_FAMILY_PCM, {}, {0, 100, 0x31, 0x00}, 13, "Unsupported HDMV LPCM quantization", 0},
      {"hdmv assignment 2", AUDIO_FAMILY_PCM, {}, {0, 100, 0x21, 0x40}, 13, "Unsupported HDMV LPCM number of channels", 0},
      {"hdmv 44.1k", AUDIO_FAMILY_PCM, {}, {0, 100, 0x32, 0x40}, 13, "Unsupported HDMV LPCM sampling rate", 0},
      {"twos 8 bit", AUDIO_FAMILY_PCM, {}, {}, 14, "Unsupported TWOS quantization", 0},
      {"flavour 9", AUDIO_FAMILY_PCM, {}, {}, 9, "Unsupported AES3 type", 0},
      {"no ac3", AUDIO_FAMILY_AC3, std::vector<uint8_t>(300, 0), {}, 0, "Invalid AC3 header", 0},
  };
  for (const Row& r : rows) {
    // A new record for each row keeps fields filled by one parse from reaching the next.
    auto info = std::make_unique<mpegInInfo>();
    audio_probe_input in{};
    in.data = r.data.data();
    in.size = r.data.size();
    // Rows without a private header pass null with length 0, as a stream that carries none would.
    in.private_header = r.priv.empty() ? nullptr : r.priv.data();
    in.private_length = uint32_t(r.priv.size());
    in.payload_size = 2000;
    in.pcm_flavour = r.flavour;
    // The sample width is 8 in every row; the twos row relies on it to be refused, having no
    // header bytes of its own.
    in.stream_bits = 8;
    audio_probe_result out;
    const char* m = parse_audio_header(info.get(), r.family, in, &out);
    if (r.message) {
      // This compares the characters, and a null answer counts as a mismatch, so a row that is
      // wrongly accepted fails without a crash.
      EXPECT_STREQ(m, r.message) << r.name;
    } else {
      EXPECT_EQ(m, nullptr) << r.name << ": " << m;
      EXPECT_EQ(info->channels, r.channels) << r.name;
      // The channel count alone would not show that timing was worked out, so an accepted header
      // must also yield a positive duration.
      EXPECT_GT(out.frame_duration, 0) << r.name;
    }
  }
}

// Layer II at 44.1 kHz: the padding bit alternates, so the frames are 626 and 627 bytes long.
TEST(ReaderAudio, PaddedLayerTwoFramesConfirm) {
  // Twenty filler bytes come before the first header, so the search has to skip them. The 0x55
  // filler also makes up the frame bodies and cannot be mistaken for a sync byte.
  std::vector<uint8_t> d(20 + 626 + 627 + 626, 0x55);
  size_t at = 20;
  for (int i = 0; i < 3; ++i) {
    const bool pad = i == 1;
    // 0xA0 is bit-rate index 10, 192 kbit/s, with sampling index 0, 44.1 kHz. Bit 1 is the padding
    // flag and is set in the middle frame only.
    d[at] = 0xFF, d[at + 1] = 0xFD, d[at + 2] = uint8_t(0xA0 | (pad ? 2 : 0)), d[at + 3] = 0x04;
    at += pad ? 627 : 626;
  }
  // The headers lie at 20, 646 and 1273. A parser that ignored the padding bit would look for the
  // third one at 1272 and miss it.
  EXPECT_EQ(mpeg_audio_sync(d.data(), d.size(), 0), 20);
}

}  // namespace

namespace {

// A byte-swapped AC-3 stream (sync 0x770B) parses to the fields of the plain one; a 5.1
// stream reports six channels while no decoder downmixes and two when one does.
TEST(ReaderAudio, SwappedAc3ParsesAlike) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  const std::string path = dir.file("a.ac3");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", "-ar", "48000", "-ac", "6", "-c:a", "ac3", "-b:a", "448k",
                                  "-f", "ac3", path})
                  .ok());
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> plain(65536);
  plain.resize(fread(plain.data(), 1, plain.size(), file));
  fclose(file);
  // The swap below works on pairs of bytes, so an odd last byte is dropped to keep i + 1 inside
  // the buffer.
  plain.resize(plain.size() & ~size_t(1));
  std::vector<uint8_t> swapped(plain.size());
  for (size_t i = 0; i < plain.size(); i += 2) swapped[i] = plain[i + 1], swapped[i + 1] = plain[i];
  auto a = std::make_unique<mpegInInfo>(), b = std::make_unique<mpegInInfo>(), c = std::make_unique<mpegInInfo>();
  audio_probe_input in{};
  audio_probe_result out;
  in.data = plain.data();
  in.size = plain.size();
  ASSERT_EQ(parse_audio_header(a.get(), AUDIO_FAMILY_AC3, in, &out), nullptr);
  // The same input is reused for all three parses, so the decoder setting is put back to 0 before
  // the swapped one; otherwise b would report two channels and differ from a.
  in.decoder_channels = 1;
  ASSERT_EQ(parse_audio_header(c.get(), AUDIO_FAMILY_AC3, in, &out), nullptr);
  in.decoder_channels = 0;
  in.data = swapped.data();
  ASSERT_EQ(parse_audio_header(b.get(), AUDIO_FAMILY_AC3, in, &out), nullptr);
  EXPECT_EQ(b->ac3_byte_swapped, 1u);
  // The flag is the one difference allowed between the two records, so it is cleared before the
  // comparison.
  b->ac3_byte_swapped = 0;
  // All bytes from sample_rate to the end of the record are compared, which makes a field added
  // there part of the test. Both records start value-initialised, so fields the parser leaves
  // alone agree too.
  EXPECT_EQ(memcmp(&a->sample_rate, &b->sample_rate, sizeof(mpegInInfo) - offsetof(mpegInInfo, sample_rate)), 0);
  EXPECT_EQ(a->channels, 6u);
  EXPECT_EQ(c->channels, 2u);
  EXPECT_EQ(a->audio_bit_rate, 448u);
  EXPECT_EQ(a->sample_rate, 48000u);
  // 448000 / 8 * 1536 / 48000 = 1792 bytes a frame.
  EXPECT_EQ(a->pcm_frame_bytes, 1792u);
  // One frame lasts 1536 / 48000 s, which is 864000 ticks of 27 MHz. The value comes from the
  // swapped parse, the last to write out.
  EXPECT_EQ(out.frame_duration, 27000000LL * 1536 / 48000);
}

}  // namespace

namespace {

// The per-frame header matches the audio indexes rely on, and the totals from counts.
TEST(ReaderAudio, FrameHeaderMatchesAndTotals) {
  auto info = std::make_unique<mpegInInfo>();
  // Clears the whole record before setting the stream's fields, so nothing accepted from an
  // earlier header is left in it.
  auto stream = [&](uint32_t id, uint32_t layer, uint32_t sfi, uint32_t mode, uint32_t bri) {
    memset(info.get(), 0, sizeof(mpegInInfo));
    info->mpeg_audio_id = id, info->mpeg_layer_code = layer, info->sampling_frequency_index = sfi;
    info->audio_mode = mode, info->bit_rate_index = bri;
  };
  // The headers are held against a Layer II, 48 kHz stereo stream with bit-rate index 12. Index 15
  // is forbidden in MPEG audio. Changes of layer, sampling rate or between mono and stereo are
  // refused, whereas a new bit rate passes unless fixed is set.
  struct MpegRow {
    uint32_t header;
    int fixed;
    int result;
  } mpeg[] = {
      {0xFFFDC404, 0, 0},  // Layer II, 384 kbit/s, 48 kHz, stereo
      {0xFFFDF404, 0, 1},  // bit-rate index 15
      {0xFFFDC4C4, 0, 1},  // a mono header in a stereo stream
      {0xFFFDA404, 1, 1},  // another bit rate where the rate is fixed
      {0xFFFDA444, 0, 0},  // another bit rate and joint stereo otherwise
      {0xFFFBC404, 0, 1},  // Layer III
      {0xFFFDC804, 0, 1},  // 32 kHz
      {0x7FFDC404, 0, 1},  // no sync
  };
  for (const MpegRow& r : mpeg) {
    // The stream is set up again for each row because a match writes the header's bit-rate index
    // and mode back into the record.
    stream(1, 2, 1, 0, 12);
    EXPECT_EQ(mpeg_frame_header_match(info.get(), r.header, r.fixed), r.result) << std::hex << r.header;
    if (r.result == 0) {
      // For 0xFFFDA444 these give index 10 and mode 1, joint stereo, in place of the 12 and 0 set
      // above.
      EXPECT_EQ(info->bit_rate_index, (r.header >> 12) & 15);
      EXPECT_EQ(info->audio_mode, (r.header >> 6) & 3);
    }
  }
  // ADTS: profile, sampling index and channel configuration must agree.
  stream(0, 0, 3, 0, 0);
  info->adts_profile = 1, info->adts_channel_configuration = 2;
  // In 0x4C80 the fields read profile 1, sampling index 3 and channel configuration 2, as in the
  // record; 0x50 in the next header raises the sampling index to 4.
  EXPECT_EQ(mpeg_frame_header_match(info.get(), 0xFFF14C80, 0), 0);
  EXPECT_EQ(mpeg_frame_header_match(info.get(), 0xFFF15080, 0), 1);  // another sampling index

  // For AC-3 the top byte of w1 holds the sampling code and the frame size code: 0x1C is 48 kHz
  // with code 28, 768 words or 1536 bytes, and 0x5C changes the sampling code to 44.1 kHz. E-AC-3
  // keeps its size in w0 as words less one, so 0x2FF gives (767 + 1) * 2 = 1536.
  struct Ac3Row {
    uint32_t w0, w1, bsid, swapped;
    int result;
    uint32_t bytes;
  } ac3[] = {
      {0x0B770000, 0x1C404000, 8, 0, 0, 1536},   // 384 kbit/s at 48 kHz, 2/0
      {0x770B0000, 0x401C0040, 8, 1, 0, 1536},   // the same, byte-swapped
      {0x0B770000, 0x1C406000, 8, 0, 1, 0},      // another coding mode
      {0x0B770000, 0x5C404000, 8, 0, 1, 0},      // 44.1 kHz
      {0x0B7702FF, 0x34800000, 16, 0, 0, 1536},  // E-AC-3 frame of 767 words
      {0x0B7702FF, 0x34400000, 16, 0, 1, 0},     // bsid 8 in an E-AC-3 stream
  };
  for (const Ac3Row& r : ac3) {
    memset(info.get(), 0, sizeof(mpegInInfo));
    // Every row meets a 48 kHz 2/0 stream; only the bitstream id and the byte order come from the
    // row.
    info->ac3_bsid = r.bsid, info->ac3_fscod = 0, info->ac3_acmod = 2, info->ac3_byte_swapped = r.swapped;
    uint32_t bytes = 0;
    EXPECT_EQ(ac3_frame_header_match(info.get(), r.w0, r.w1, &bytes), r.result) << std::hex << r.w0 << " " << r.w1;
    // The frame size is compared for matches only; the 0 in the refused rows is not checked.
    if (r.result == 0) {
      EXPECT_EQ(bytes, r.bytes) << std::hex << r.w0;
    }
  }

  memset(info.get(), 0, sizeof(mpegInInfo));
  info->sample_rate = 48000, info->samples_per_audio_frame = 1152;
  int64_t duration = 0;
  audio_totals(info.get(), 100, 0, &duration);
  // 100 frames of 1152 samples make 115200, or 2.4 s at 48 kHz. The returned duration counts
  // 270000 units a second, giving 648000, and the record's field 27000000 a second, giving
  // 64800000.
  EXPECT_EQ(info->audio_sample_count, 115200u);
  EXPECT_EQ(duration, 648000);
  EXPECT_EQ(info->audio_duration, 64800000);
  EXPECT_EQ(info->audio_start_time, 0);
}

}  // namespace

// A DVD program stream with 24-bit LPCM (listed first, so the default choice) beside AC-3, as
// ffmpeg writes it: every open names the LPCM stream it cannot take and why, and goes on with
// the AC-3 stream where the Dolby decoder is there (information opens list it as found); a
// caller who named the LPCM stream gets no audio.
TEST(ReaderAudio, UnsupportedLpcmIsNamedAndTheNextStreamTaken) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string name = "Unsupported PCM quantization, 24 bits a sample: DVD LPCM stream 1 (sub-stream 0xA0) "
                           "is not supported";
  // The two folders differ in the Dolby decoder alone, so a different outcome for the same open
  // comes from its presence.
  ReaderFolder plain({"mpgdmux", "mpgvdec", "mpgadec"});
  ReaderFolder dolby({"mpgdmux", "mpgvdec", "mpgadec"}, {"dddec"});
  ASSERT_TRUE(plain.loaded() && dolby.loaded());
  const std::string path = plain.dir().file("lpcm24.vob");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a",
                                  "-map", "1:a", "-c:v", "mpeg2video", "-c:a:0", "pcm_dvd", "-sample_fmt:a:0", "s32",
                                  "-c:a:1", "ac3", "-f", "vob", path})
                  .ok());
  const auto probed = zandu_test::probe_streams(path, {"-select_streams", "a"});
  // The probes make sure ffmpeg wrote what the test is about, 24-bit LPCM ahead of AC-3; without
  // them a change in ffmpeg could look like a fault of the reader.
  ASSERT_EQ(probed.size(), 2u);
  ASSERT_EQ(probed[0].at("codec_name"), "pcm_dvd");
  ASSERT_EQ(probed[0].at("bits_per_raw_sample"), "24");
  // Each AC-3 packet is one frame of 1536 samples, so the packet count gives the exact total for
  // the full open.
  const uint64_t ac3_samples = zandu_test::probe_packets(path, "a:1").size() * 1536;
  // Other messages may be printed beside the expected one, so the whole list is searched for it.
  auto said = [&] {
    for (const auto& m : messages()) {
      if (m == name) return true;
    }
    return false;
  };
  struct Case {
    const ReaderFolder* folder;
    int open;  // 0 information, 1 quick, 2 full
    int32_t lpcm_number;
    uint32_t kind;  // the audio taken, 0 none
  };
  // The first two rows lack the decoder and end without audio; the next two fall back to AC-3,
  // kind 5. The information open lists AC-3 even without a decoder, and in the last row the named
  // LPCM stream rules out the fallback.
  const Case cases[] = {{&plain, 1, 0, 0}, {&plain, 2, 0, 0}, {&dolby, 1, 0, 5}, {&dolby, 2, 0, 5},
                        {&plain, 0, 0, 5}, {&dolby, 2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("open " + std::to_string(c.open) + (c.folder == &dolby ? " with Dolby" : "") +
                 (c.lpcm_number ? " LPCM named" : ""));
    auto info = info_for(*c.folder, path);
    info->lpcm_stream_number = c.lpcm_number;
    if (c.open == 0) {
      ASSERT_EQ(c.folder->api.GetInfo(info.get()), 0);
    } else {
      info->quick_open = c.open == 1;
      info->decode_flags = 5;
      info->output_fourcc = 0x32315659u;
      ASSERT_EQ(c.folder->api.OpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
      EXPECT_TRUE(info->has_video);
    }
    EXPECT_TRUE(said()) << (messages().empty() ? "no message" : messages().back());
    EXPECT_EQ(info->lpcm_stream_count, 1);
    EXPECT_EQ(info->has_audio, c.kind ? 1u : 0u);
    if (c.kind) {
      EXPECT_EQ(info->audio_kind, c.kind);
      EXPECT_EQ(info->ac3_stream_number, 1);
      // The total is compared for the full open alone; the quick open is not held to an exact
      // count.
      if (c.open == 2) {
        EXPECT_EQ(info->audio_sample_count, ac3_samples);
      }
    }
    if (c.open) c.folder->api.CloseMPEG(info.get());
  }
}

// MPEG audio the MPEG audio decoder does not decode (Layer III, and the lower sampling
// frequencies of MPEG-2) is described by the information open but dropped by the opens for
// decoding, by name: its samples could not be delivered. The video stays.
TEST(ReaderAudio, LayerThreeAndLowerRatesAreNotDecoded) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  // The identifiers in the messages are those ffmpeg's muxers give the audio: PID 0x101 and track
  // 2 after the video, and stream id 0xC0 in a program stream.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint32_t kind;
    const char* message;
  } cases[] = {
      {"mp3.ts", {"-c:a", "libmp3lame", "-ar", "48000", "-f", "mpegts"}, 3,
       "MPEG audio Layer III: MPEG audio stream 1 (PID 0x101) is not supported"},
      {"mp3.mp4", {"-c:a", "libmp3lame", "-ar", "44100", "-f", "mp4"}, 3,
       "MPEG audio Layer III: MPEG audio stream 1 (track 0x2) is not supported"},
      {"mp2lsf.mpg", {"-c:a", "mp2", "-ar", "24000", "-b:a", "64k", "-f", "mpeg"}, 2,
       "MPEG-2 audio at the lower sampling frequencies: MPEG audio stream 1 (stream id 0xC0) is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg2video"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    // The information open comes first, to show that the stream is recognised and its kind known.
    // The missing audio further down is then a decision of the decoding opens and not a failed
    // parse.
    auto described = info_for(f, path);
    ASSERT_EQ(f.api.GetInfo(described.get()), 0);
    EXPECT_EQ(described->has_audio, 1u);
    EXPECT_EQ(described->audio_kind, c.kind);
    for (int quick = 0; quick < 2; ++quick) {
      // Emptying the list ties the message found below to this open; otherwise one left by the
      // pass before could satisfy the check.
      messages().clear();
      auto info = info_for(f, path);
      info->quick_open = uint32_t(quick);
      info->decode_flags = 5;
      info->output_fourcc = 0x32315659u;
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
      EXPECT_TRUE(info->has_video);
      // Losing the audio must not fail the open: it returns 0, keeps the video and reports neither
      // an audio stream nor samples.
      EXPECT_FALSE(info->has_audio);
      EXPECT_EQ(info->audio_sample_count, 0u);
      EXPECT_NE(std::find(messages().begin(), messages().end(), c.message), messages().end())
          << (messages().empty() ? "no message" : messages().back());
      f.api.CloseMPEG(info.get());
    }
  }
}
