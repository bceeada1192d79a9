// The sample-processing stages, on the test's own bytes and on ffmpeg-made streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "L2DecAc3Framing.h"
#include "L2DecByteAccumulator.h"
#include "L2DecPcmStages.h"
#include "L2DecPes.h"
#include "L2DecZaduDododer.h"
#include "zandu_test/peers.h"
#include "zandu_test/ps_reader.h"

namespace {

// Builds one PES packet with an MPEG-2 style header: nine fixed bytes, header_len bytes of header
// data, then the body.
std::vector<uint8_t> pes(uint8_t id, const std::vector<uint8_t>& body, int header_len = 5) {
  std::vector<uint8_t> p = {0, 0, 1, id, 0, 0, 0x81, 0x80, static_cast<uint8_t>(header_len)};
  for (int i = 0; i < header_len; ++i) p.push_back(i == 0 ? 0x21 : 0x01);
  p.insert(p.end(), body.begin(), body.end());
  // The length field counts what follows its own two bytes, hence the 6. A 40-byte body with 5
  // header bytes makes 54 bytes and a field of 48, stored high byte first. It can be written only
  // once the body is in place.
  const size_t len = p.size() - 6;
  p[4] = static_cast<uint8_t>(len >> 8);
  p[5] = static_cast<uint8_t>(len);
  return p;
}

// A 14-byte MPEG-2 pack header. The low three bits of the last byte, 0xF8, give a stuffing length
// of zero, so the next packet starts right behind it.
std::vector<uint8_t> pack_header() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xc3, 0xf8}; }

// Whole PES packets of one stream key of a program stream, in order.
std::vector<std::vector<uint8_t>> ps_packets(const std::vector<uint8_t>& file, int key) {
  std::vector<std::vector<uint8_t>> out;
  const zandu_test::ps_walk w = zandu_test::walk(file);
  for (const zandu_test::pes_packet& p : w.packets) {
    if (p.key != key) continue;
    // end is the offset just past the packet; going back over the payload, the header and the
    // first six bytes finds the start code.
    const size_t start = p.end - (6 + p.header_bytes + p.payload);
    out.emplace_back(file.begin() + start, file.begin() + p.end);
  }
  return out;
}

// Decodes a file with ffmpeg to interleaved 32-bit samples. A failed run gives an empty vector,
// which the callers catch by comparing sizes.
std::vector<int32_t> peer_s32(const std::string& file, const std::vector<std::string>& in_args = {}) {
  const std::string out = file + ".s32";
  // Options of the input have to stand before "-i"; behind it ffmpeg would apply them to the
  // output.
  std::vector<std::string> args = in_args;
  args.insert(args.end(), {"-i", file, "-f", "s32le", "-c:a", "pcm_s32le", out});
  if (!zandu_test::ffmpeg(args).ok()) return {};
  const std::vector<uint8_t> raw = zandu_test::read_file(out);
  // The division drops an incomplete last sample, and the copy uses the rounded size so that it
  // stays inside both buffers.
  std::vector<int32_t> v(raw.size() / 4);
  std::memcpy(v.data(), raw.data(), v.size() * 4);
  return v;
}

// Builds an aevalsrc expression with one term per channel, separated by "|". The centre
// frequencies differ (300, 410, 520 Hz and so on) and so do the noise generators, so swapped
// channels show up in a comparison. The peak is 0.4 + 0.05, well below clipping.
std::string tone_source(int channels, int rate, double seconds) {
  std::string exprs;
  for (int c = 0; c < channels; ++c)
    exprs += (c ? "|" : "") + std::string("0.4*sin(2*PI*(") + std::to_string(300 + 110 * c) +
             "+60*sin(2*PI*0.9*t))*t)+0.1*(random(" + std::to_string(c) + ")-0.5)";
  return "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}

}  // namespace

TEST(L2DecAccumulator, BoundsAndConsume) {
  L2DecByteAccumulator acc;
  std::vector<uint8_t> big(1500000, 7);
  EXPECT_EQ(acc.Append(big.data(), big.size()), big.size());
  // Append takes what fits and returns that count: the second 1500000 bytes are cut at the
  // capacity instead of being refused as a whole.
  EXPECT_EQ(acc.Append(big.data(), big.size()), L2DecByteAccumulator::kCapacity - big.size());
  EXPECT_EQ(acc.Fill(), L2DecByteAccumulator::kCapacity);
  EXPECT_EQ(acc.Append(big.data(), 1), 0u);
  EXPECT_EQ(acc.Append(nullptr, 5), 0u);
  // Asking for more than is held fails and removes nothing; the next call can still take all but
  // three bytes.
  EXPECT_FALSE(acc.Consume(L2DecByteAccumulator::kCapacity + 1));
  EXPECT_TRUE(acc.Consume(L2DecByteAccumulator::kCapacity - 3));
  EXPECT_EQ(acc.Fill(), 3u);
  // Three bytes are left, so an offset at the capacity lies outside the data and gives null.
  EXPECT_EQ(acc.Data(L2DecByteAccumulator::kCapacity), nullptr);
}

TEST(L2DecPes, Table) {
  const std::vector<uint8_t> audio(40, 0x55);
  // The sub-stream id and three more bytes precede the AC-3 data; the unwrapped payload has to be
  // the 40 bytes after them.
  std::vector<uint8_t> ac3 = {0x80, 1, 0, 1};
  ac3.insert(ac3.end(), audio.begin(), audio.end());
  // Seven bytes of sub-header. In 0x55, binary 01 01 0 101, the first pair selects 20 bits, the
  // second 96 kHz, and the last three bits hold the channel count less one, 5 + 1 = 6.
  std::vector<uint8_t> lpcm = {0xA0, 1, 0, 4, 0, 0x55, 0x80};  // 20 bits, 96 kHz, 6 channels
  lpcm.insert(lpcm.end(), audio.begin(), audio.end());
  std::vector<uint8_t> packed = pack_header();
  const std::vector<uint8_t> mpeg = pes(0xC0, audio);
  packed.insert(packed.end(), mpeg.begin(), mpeg.end());
  std::vector<uint8_t> video_only = pack_header();
  // The same video packet serves two rows: alone it is passed through unchanged as kNone, behind a
  // pack header it is dropped, because the pack marks the sample as a program stream without
  // audio.
  const std::vector<uint8_t> v = pes(0xE0, audio);
  video_only.insert(video_only.end(), v.begin(), v.end());
  std::vector<uint8_t> long_header = pes(0xC0, audio);
  // The packet has 54 bytes, while 9 + 200 would place the payload at offset 209.
  long_header[8] = 200;  // header data beyond the sample
  struct Row {
    const char* name;
    std::vector<uint8_t> data;
    L2DecPesKind kind;
    size_t payload;
  };
  // kNone hands the whole input on, so its payload equals the input size, even for three bytes
  // that are too short for a stream id. kDrop means there is nothing to pass on, and the size is
  // not compared for it.
  const Row rows[] = {
      {"plain", audio, L2DecPesKind::kNone, audio.size()},
      {"other start code", v, L2DecPesKind::kNone, v.size()},
      {"mpeg audio", mpeg, L2DecPesKind::kMpegAudio, audio.size()},
      {"pack then mpeg audio", packed, L2DecPesKind::kMpegAudio, audio.size()},
      {"pack then video only", video_only, L2DecPesKind::kDrop, 0},
      {"ac3", pes(0xBD, ac3), L2DecPesKind::kAc3, audio.size()},
      {"lpcm", pes(0xBD, lpcm), L2DecPesKind::kLpcm, audio.size()},
      {"other private sub-stream", pes(0xBD, std::vector<uint8_t>(40, 0x20)), L2DecPesKind::kDrop, 0},
      {"header beyond the sample", long_header, L2DecPesKind::kDrop, 0},
      {"ac3 sub-header cut", pes(0xBD, {0x80, 1}), L2DecPesKind::kDrop, 0},
      {"three bytes", {0, 0, 1}, L2DecPesKind::kNone, 3},
  };
  for (const Row& r : rows) {
    const L2DecPesResult res = L2DecUnwrapPes(r.data.data(), r.data.size());
    EXPECT_EQ(static_cast<int>(res.kind), static_cast<int>(r.kind)) << r.name;
    if (r.kind != L2DecPesKind::kDrop) {
      EXPECT_EQ(res.size, r.payload) << r.name;
    }
    if (r.kind == L2DecPesKind::kLpcm) {
      EXPECT_EQ(res.lpcm_bits, 20);
      EXPECT_EQ(res.lpcm_rate, 96000);
      EXPECT_EQ(res.lpcm_channels, 6);
    }
  }
}

TEST(L2DecAc3Framing, WaitsDiscardsAndKeepsTheLastByte) {
  L2DecAc3Decoder dec;
  L2DecByteAccumulator acc;
  // 448 kbit/s at 48 kHz: a 1792-byte frame.
  std::vector<uint8_t> frame(1792, 0);
  // Sync word 0x0B77; in byte 4 the rate bits 00 stand for 48 kHz and size code 30 for 448 kbit/s;
  // byte 5 holds bsid 8 in its upper five bits. A frame has 1536 samples, so 448000 * 1536 / 48000
  // / 8 = 1792 bytes.
  frame[0] = 0x0B, frame[1] = 0x77, frame[4] = 0x1E, frame[5] = 0x40, frame[6] = 0xE0;
  // The last byte may be the first half of a sync word whose second half comes with the next
  // sample, so it has to survive the discard.
  const uint8_t junk[] = {1, 2, 3, 0x0B};
  acc.Append(junk, sizeof(junk));
  EXPECT_EQ(L2DecAc3NextFrame(acc, dec).status, L2DecAc3Frame::kNeedMore);
  EXPECT_EQ(acc.Fill(), 1u);  // only the last byte stays
  acc.Clear();
  // Too little to read the header: the search waits and keeps the 19 bytes as they are.
  acc.Append(frame.data(), 2 + 17);  // 17 bytes after the sync word
  EXPECT_EQ(L2DecAc3NextFrame(acc, dec).status, L2DecAc3Frame::kNeedMore);
  EXPECT_EQ(acc.Fill(), 19u);
  // With 1019 bytes held the header can be read, so the length is already reported although the
  // status still asks for more.
  acc.Append(frame.data() + 19, 1000);
  L2DecAc3Frame f = L2DecAc3NextFrame(acc, dec);
  EXPECT_EQ(f.status, L2DecAc3Frame::kNeedMore);
  EXPECT_EQ(f.length, 1792u);
  acc.Append(frame.data() + 1019, frame.size() - 1019);
  f = L2DecAc3NextFrame(acc, dec);
  ASSERT_EQ(f.status, L2DecAc3Frame::kFrame);
  EXPECT_EQ(f.info.sample_rate, 48000);
  EXPECT_EQ(f.info.bit_rate, 448);
  std::vector<uint8_t> burst(kL2DecBurstBytes);
  ASSERT_EQ(L2DecBuildBurst(acc.Data(f.offset), f.length, burst.data()), kL2DecBurstBytes);
  const std::vector<uint8_t> head(burst.begin(), burst.begin() + 8);
  // Four little-endian words: the sync pair 0xF872 and 0x4E1F, data type 1 for AC-3, and the
  // payload length in bits, 1792 * 8 = 14336 = 0x3800.
  EXPECT_EQ(head, (std::vector<uint8_t>{0x72, 0xF8, 0x1F, 0x4E, 0x01, 0x00, 0x00, 0x38}));
  // The frame's bytes are swapped in pairs, since its big-endian words are carried as
  // little-endian 16-bit samples.
  EXPECT_EQ(burst[8], 0x77);
  EXPECT_EQ(burst[9], 0x0B);
  // An invalid header after a sync word discards what was held.
  std::vector<uint8_t> bad = frame;
  bad[5] = 0x48;  // bsid 9
  acc.Clear();
  // 100 bytes are enough, because the header is judged before the whole frame has arrived.
  acc.Append(bad.data(), 100);
  EXPECT_EQ(L2DecAc3NextFrame(acc, dec).status, L2DecAc3Frame::kBadHeader);
  EXPECT_EQ(acc.Fill(), 0u);
}

TEST(L2DecAc3Framing, BurstsMatchFfmpegSpdif) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // At 44.1 kHz, 192 kbit/s does not give a whole number of words per frame, so the encoder mixes
  // 834 and 836 bytes and the length has to be taken from each header.
  for (int rate : {32000, 44100, 48000}) {
    SCOPED_TRACE(rate);
    const std::string ac3 = dir.file("b" + std::to_string(rate) + ".ac3"), spdif = dir.file("b.spdif");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", tone_source(2, rate, 0.5), "-c:a", "ac3", "-b:a", "192k", ac3}).ok());
    ASSERT_TRUE(zandu_test::ffmpeg({"-i", ac3, "-c", "copy", "-f", "spdif", spdif}).ok());
    const std::vector<uint8_t> in = zandu_test::read_file(ac3), ref = zandu_test::read_file(spdif);
    L2DecAc3Decoder dec;
    L2DecByteAccumulator acc;
    std::vector<uint8_t> ours;
    // Fed in pieces of 1000 bytes.
    for (size_t pos = 0; pos < in.size(); pos += 1000) {
      acc.Append(in.data() + pos, std::min<size_t>(1000, in.size() - pos));
      // One piece can complete more than one frame. At 48 kHz a frame has 768 bytes, so 700 left
      // over plus 1000 new ones hold two; the inner loop takes frames until more input is needed.
      for (;;) {
        const L2DecAc3Frame f = L2DecAc3NextFrame(acc, dec);
        if (f.status != L2DecAc3Frame::kFrame) break;
        std::vector<uint8_t> burst(kL2DecBurstBytes);
        ASSERT_EQ(L2DecBuildBurst(acc.Data(f.offset), f.length, burst.data()), kL2DecBurstBytes);
        ours.insert(ours.end(), burst.begin(), burst.end());
        // Consumed after the burst is built, since the burst is read straight from the
        // accumulator; offset covers what lies before the sync word.
        acc.Consume(f.offset + f.length);
      }
    }
    // The sizes are compared first, and the contents as one boolean, so a mismatch does not print
    // whole streams.
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_TRUE(ours == ref);
  }
}

TEST(L2DecMpeg, WrapperMatchesTheLibraryAndFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    const char* encoder;
    int rate, channels;
  };
  std::vector<Case> cases = {{"mp2", 32000, 1}, {"mp2", 44100, 2}, {"mp2", 48000, 2}, {"mp2", 48000, 1}};
  // twolame is an optional second encoder; without it the ffmpeg cases still run.
  if (zandu_test::peer_available("twolame")) {
    cases.push_back({"twolame", 44100, 1});
    cases.push_back({"twolame", 32000, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.rate) + " " + std::to_string(c.channels));
    const std::string mp2 = dir.file("t.mp2");
    if (std::string(c.encoder) == "mp2") {
      ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", tone_source(c.channels, c.rate, 1.0), "-c:a", "mp2", "-b:a",
                                      c.channels == 1 ? "96k" : "192k", mp2})
                      .ok());
    } else {
      const std::string wav = dir.file("t.wav");
      ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", tone_source(c.channels, c.rate, 1.0), wav}).ok());
      ASSERT_TRUE(zandu_test::run({"twolame", "--quiet", wav, mp2}).ok());
    }
    const std::vector<uint8_t> in = zandu_test::read_file(mp2);
    // The wrapper, fed in pieces of 700 bytes, into an output of 0x80000 bytes.
    L2DecZaduDododer w;
    ASSERT_TRUE(w.Create());
    std::vector<uint8_t> ours, out(0x80000);
    for (size_t pos = 0; pos < in.size(); pos += 700) {
      const size_t n = std::min<size_t>(700, in.size() - pos);
      // Pieces are skipped until Search finds a stream. The piece where it succeeds is then
      // decoded from its first byte, so the frame found there is not lost.
      if (!w.Started()) {
        if (!w.Search(in.data() + pos, n)) continue;
        w.Start();
      }
      size_t used = 0, off = 0;
      // A call may take part of the input, so the rest of the piece is offered again. The loop
      // also ends when a call neither consumes nor produces, which would otherwise repeat forever.
      while (off < n) {
        const size_t got = w.Decode(in.data() + pos + off, n - off, out.data(), out.size(), &used);
        ours.insert(ours.end(), out.begin(), out.begin() + got);
        off += used;
        if (used == 0 && got == 0) break;
      }
    }
    // Collects what the decoder still holds after the last piece. Flush has filled out before
    // insert reads it, because arguments are evaluated before the call; the end of the range comes
    // from its return value.
    ours.insert(ours.end(), out.begin(), out.begin() + w.Flush(out.data(), out.size()));
    EXPECT_EQ(w.Header().sample_rate, c.rate);
    EXPECT_EQ(w.Header().channels, c.channels);
    // The library directly, the whole stream at once.
    bufstream* d = open_MPEGin_Audio_stream();
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> copy = in;
    ASSERT_EQ(init_audio_decoder(d, copy.data(), copy.size()), 0);
    std::vector<int16_t> direct;
    std::vector<int16_t> buf(1 << 16);
    size_t pos = 0;
    for (;;) {
      // count goes in as the room in bytes and comes back as the bytes written, so it is set anew
      // on each pass; half of it is the number of 16-bit samples.
      uint32_t count = buf.size() * 2;
      // Once the input is used up, a null pointer with size zero drains the samples still held,
      // until a call takes and gives nothing.
      const uint32_t took = get_audio_samples(d, buf.data(), &count, pos < copy.size() ? copy.data() + pos : nullptr,
                                              pos < copy.size() ? copy.size() - pos : 0);
      direct.insert(direct.end(), buf.begin(), buf.begin() + count / 2);
      pos += took;
      ASSERT_LE(pos, copy.size()) << "a feed accepts no more than it was given";
      if (took == 0 && count == 0) break;
    }
    free_audio_decoder(d);
    // ours counts bytes and direct counts 16-bit samples, hence the factor of two.
    ASSERT_EQ(ours.size(), direct.size() * 2);
    EXPECT_EQ(std::memcmp(ours.data(), direct.data(), ours.size()), 0);
    // ffmpeg's decode within 1 LSB.
    int ch = 0, rate = 0;
    const auto ref = zandu_test::decode_pcm16(mp2, &ch, &rate);
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(direct.size(), ref->size()) << "every frame, the last one included";
    const size_t n = direct.size();
    int worst = 0;
    // Two correct decoders may round differently, so the largest deviation is measured instead of
    // requiring equal samples.
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs((*ref)[i] - direct[i]));
    EXPECT_LE(worst, 1);
  }
}

TEST(L2DecLpcm, MatchesFfmpegPcmDvd) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    int bits, channels, rate;
    const char* layout;
  };
  // ffmpeg orders the low bytes of 24-bit streams of more than two channels by its own rule
  // (four upper words, then their four low bytes), not by groups of two sample times of every
  // channel: its multichannel streams are compared at 16 bits.
  const Case cases[] = {{16, 1, 48000, "mono"},      {16, 2, 48000, "stereo"},    {24, 2, 96000, "stereo"},
                        {20, 2, 48000, "stereo"},    {24, 1, 48000, "mono"},      {20, 1, 96000, "mono"},
                        {16, 6, 48000, "5.1(side)"}, {16, 8, 48000, "7.1"},       {16, 2, 96000, "stereo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.channels) + " ch " + std::to_string(c.rate));
    const std::string vob = dir.file("l.vob");
    // ffmpeg writes 16 and 24 bits; the 20-bit groups are made from its 24-bit ones (the
    // upper 16 bits stay, each channel's two low bytes become one byte of two nibbles).
    const int made_bits = c.bits == 20 ? 24 : c.bits;
    std::vector<std::string> args = {"-f", "lavfi", "-i", tone_source(c.channels, c.rate, 0.5), "-af",
                                     std::string("aformat=channel_layouts=") + c.layout, "-c:a", "pcm_dvd",
                                     "-sample_fmt", made_bits == 16 ? "s16" : "s32"};
    args.insert(args.end(), {"-f", "vob", vob});
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    const std::vector<uint8_t> file = zandu_test::read_file(vob);
    // The key joins the private stream id 0xBD with the LPCM sub-stream id 0xA0.
    const auto packets = ps_packets(file, 0xBDA0);
    ASSERT_FALSE(packets.empty());
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& p : packets) {
      const L2DecPesResult r = L2DecUnwrapPes(p.data(), p.size());
      ASSERT_EQ(r.kind, L2DecPesKind::kLpcm);
      // For the 20-bit cases the packets still announce 24 bits, as the conversion happens
      // afterwards.
      ASSERT_EQ(r.lpcm_bits, made_bits);
      ASSERT_EQ(r.lpcm_channels, c.channels);
      ASSERT_EQ(r.lpcm_rate, c.rate);
      payloads.emplace_back(r.payload, r.payload + r.size);
    }
    if (c.bits == 20) {
      std::vector<uint8_t> all;
      // The payloads are joined first, since a group may run across the end of a packet.
      for (const auto& p : payloads) all.insert(all.end(), p.begin(), p.end());
      // A group holds two sample times: for stereo four samples of three bytes, 12 in all, of
      // which the first 8 are the upper words. The 20-bit group made from it has 8 + 2 = 10 bytes.
      const size_t g24 = 6u * c.channels, upper = 4u * c.channels;
      std::vector<uint8_t> g20;
      for (size_t g = 0; g + g24 <= all.size(); g += g24) {
        g20.insert(g20.end(), all.begin() + g, all.begin() + g + upper);
        for (int ch = 0; ch < c.channels; ++ch)
          g20.push_back(static_cast<uint8_t>((all[g + upper + 2 * ch] & 0xF0) | all[g + upper + 2 * ch + 1] >> 4));
      }
      payloads.clear();
      // 2011 is a multiple of neither 5 nor 10, the group sizes of the mono and stereo cases, so
      // groups are split between pieces and the accumulator has to carry the remainder.
      for (size_t pos = 0; pos < g20.size(); pos += 2011)
        payloads.emplace_back(g20.begin() + pos, g20.begin() + std::min(g20.size(), pos + 2011));
    }
    L2DecByteAccumulator acc;
    std::vector<int16_t> ours;
    std::vector<uint8_t> out(0x80000);
    for (const auto& p : payloads) {
      acc.Append(p.data(), p.size());
      L2DecLpcmState s{c.bits, 16, c.channels};
      size_t used = 0;
      const size_t n = L2DecLpcmUnpack(s, acc.Data(), acc.Fill(), out.data(), out.size(), &used);
      // Only the bytes of whole groups are removed; an incomplete group stays in front of the next
      // payload.
      acc.Consume(used);
      const size_t at = ours.size();
      ours.resize(at + n / 2);
      std::memcpy(ours.data() + at, out.data(), n);
    }
    const std::vector<int32_t> ref = peer_s32(vob);
    ASSERT_EQ(ours.size(), ref.size());
    size_t differ = 0;
    // The output is the upper 16 bits of the sample, cut and not rounded, so the reference is
    // shifted the same way.
    for (size_t i = 0; i < ref.size(); ++i) differ += ours[i] != static_cast<int16_t>(ref[i] >> 16);
    EXPECT_EQ(differ, 0u);
  }
}

TEST(L2DecLpcm, WidthsAndWholeGroups) {
  // Two sample times of two channels, 24 bits: upper words then the extra bytes.
  const uint8_t in[] = {0x12, 0x34, 0x80, 0x01, 0xFF, 0xFE, 0x00, 0x02, 9, 9, 9, 9, 9, 9, 9, 9, 0xAA};  // 17 bytes
  struct Row {
    int out_bits;
    std::vector<uint8_t> first_two;
  };
  // At 16 bits the words come out little-endian. At 8 bits the top byte becomes unsigned by adding
  // 0x80: 0x12 gives 0x92, and 0x80 wraps to 0x00. At 24 and 32 bits zeros fill the low end, and
  // the low bytes of the input do not appear.
  const Row rows[] = {{16, {0x34, 0x12, 0x01, 0x80}},
                      {8, {0x92, 0x00}},
                      {24, {0x00, 0x34, 0x12, 0x00, 0x01, 0x80}},
                      {32, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x01, 0x80}}};
  for (const Row& r : rows) {
    L2DecLpcmState s{24, r.out_bits, 2};
    uint8_t out[64];
    size_t used = 0;
    const size_t n = L2DecLpcmUnpack(s, in, sizeof(in), out, sizeof(out), &used);
    EXPECT_EQ(used, 12u) << r.out_bits;  // one whole group of 12 bytes; the other 5 wait
    EXPECT_EQ(n, 4u * r.out_bits / 8) << r.out_bits;
    EXPECT_EQ(std::vector<uint8_t>(out, out + r.first_two.size()), r.first_two) << r.out_bits;
  }
  L2DecLpcmState s{16, 16, 2};
  uint8_t out[4];
  size_t used = 0;
  // An output of three bytes cannot take even one sample time of 2 channels * 2 bytes, so the
  // input is left unconsumed for a later call.
  EXPECT_EQ(L2DecLpcmUnpack(s, in, 16, out, 3, &used), 0u);  // no room for a group
  EXPECT_EQ(used, 0u);
}

TEST(L2DecAes3, MatchesFfmpegS302m) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    int bits, channels;
    const char* layout;
  };
  const Case cases[] = {{16, 2, "stereo"}, {20, 4, "quad"}, {24, 6, "5.1"}, {16, 8, "7.1"}, {24, 2, "stereo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.channels) + " ch");
    const std::string ts = dir.file("a.ts");
    // The rate is fixed at 48 kHz, the one SMPTE 302M defines; "-strict -2" admits the encoder,
    // which ffmpeg marks as experimental.
    std::vector<std::string> args = {"-f", "lavfi", "-i", tone_source(c.channels, 48000, 0.5), "-af",
                                     std::string("aformat=channel_layouts=") + c.layout, "-c:a", "s302m", "-strict", "-2"};
    if (c.bits != 16) args.insert(args.end(), {"-sample_fmt", "s32", "-bits_per_raw_sample", std::to_string(c.bits)});
    else args.insert(args.end(), {"-sample_fmt", "s16"});
    args.push_back(ts);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    const auto data = zandu_test::copy_stream_data(ts, "0:a:0");
    ASSERT_TRUE(data.has_value());
    // Kept across the calls for this stream, as a call may stop partway and the next one has to
    // continue from there.
    L2DecAes3State st;
    std::vector<int16_t> ours;
    std::vector<uint8_t> out(0x80000);
    size_t pos = 0;
    while (pos < data->size()) {
      size_t used = 0;
      const size_t n =
          L2DecAes3Unpack(st, c.channels, c.bits, 16, data->data() + pos, data->size() - pos, out.data(), out.size(), &used);
      ASSERT_FALSE(st.error);
      const size_t at = ours.size();
      ours.resize(at + n / 2);
      std::memcpy(ours.data() + at, out.data(), n);
      pos += used;
      // Without progress the loop would not end; samples missing because of this stop show up in
      // the size comparison.
      if (used == 0) break;
    }
    const std::vector<int32_t> ref = peer_s32(ts);
    ASSERT_EQ(ours.size(), ref.size());
    size_t differ = 0;
    for (size_t i = 0; i < ref.size(); ++i) differ += ours[i] != static_cast<int16_t>(ref[i] >> 16);
    EXPECT_EQ(differ, 0u);
    // A packet header announcing another channel count stops the unpacking.
    L2DecAes3State other;
    size_t used = 0;
    EXPECT_EQ(L2DecAes3Unpack(other, c.channels == 2 ? 4 : 2, c.bits, 16, data->data(), data->size(), out.data(),
                              out.size(), &used),
              0u);
    EXPECT_TRUE(other.error);
    EXPECT_EQ(used, data->size());
  }
}

TEST(L2DecMixing, FixedSetsAndArithmetic) {
  // An input layout a and an output layout o select a numbered set of coefficients, with one row
  // per output channel and one column per input channel.
  struct Fixed {
    int a, o, set;
    std::vector<std::vector<double>> rows;
  };
  const Fixed fixed[] = {{0, 1, 2, {{1.0}, {1.0}}},
                         {1, 0, 19, {{0.5, 0.5}}},
                         {1, 1, 21, {{1.0, 0.0}, {0.0, 1.0}}},
                         {2, 1, 40, {{0.6, 0.0, 0.4}, {0.0, 0.6, 0.4}}},
                         {7, 1, 134, {{0.4, 0.0, 0.3, 0.0, 0.2, 0.0}, {0.0, 0.4, 0.0, 0.3, 0.0, 0.2}}},
                         {1, 7, 31, {{1, 0}, {0, 1}, {1, 0}, {0, 1}, {0.7, 0}, {0, 0.7}}}};
  for (const Fixed& f : fixed) {
    EXPECT_EQ(L2DecMixSet(f.a, f.o), f.set);
    // The low four bits of the shape are the number of output channels; the bits above them,
    // checked further down, are the number of input channels.
    EXPECT_EQ(L2DecMixShape(f.a, f.o) & 0x0F, static_cast<int>(f.rows.size()));
    for (size_t j = 0; j < f.rows.size(); ++j)
      for (size_t i = 0; i < f.rows[j].size(); ++i) EXPECT_EQ(L2DecMixCoefficient(f.set, j, i), f.rows[j][i]);
  }
  // These output layouts have no set for any input layout, which -1 reports.
  for (int o : {3, 4, 13, 14, 19})
    for (int a = 0; a < kL2DecInputLayouts; ++a) EXPECT_EQ(L2DecMixSet(a, o), -1);
  // Every set number is used once at most, and every row sums to at most full scale.
  std::vector<int> seen(kL2DecMixSets, 0);
  for (int a = 0; a < kL2DecInputLayouts; ++a)
    for (int o = 0; o < kL2DecOutputLayouts; ++o) {
      const int s = L2DecMixSet(a, o);
      if (s < 0) continue;
      ASSERT_LT(s, kL2DecMixSets);
      EXPECT_EQ(++seen[s], 1);
      EXPECT_EQ(L2DecMixShape(a, o) >> 4, L2DecInputChannels(a));
      // All 8 by 8 places are read, beyond the shape as well, so a stray coefficient there would
      // count in the sum. A row such as 0.6 + 0.4 may reach 1.0; the small margin allows for
      // decimal fractions that binary cannot hold exactly.
      for (int j = 0; j < 8; ++j) {
        double sum = 0;
        for (int i = 0; i < 8; ++i) sum += L2DecMixCoefficient(s, j, i);
        EXPECT_LE(sum, 1.0 + 1e-12) << a << " " << o;
      }
    }
  // Stereo to mono truncates toward zero; "Second" copies the second channel to both.
  const int16_t st[] = {3, 4, -3, -4, 32767, 32767};
  int16_t mono[3];
  // Three frames go in and three 16-bit samples, 6 bytes, come out. The averages 3.5 and -3.5
  // become 3 and -3, where rounding down would give -4, and two full-scale inputs stay at 32767.
  ASSERT_EQ(L2DecMix(reinterpret_cast<const uint8_t*>(st), 16, 1, 0, 3, 0, reinterpret_cast<uint8_t*>(mono), 6), 6u);
  EXPECT_EQ(mono[0], 3);
  EXPECT_EQ(mono[1], -3);
  EXPECT_EQ(mono[2], 32767);
  int16_t second[6];
  L2DecMix(reinterpret_cast<const uint8_t*>(st), 16, 1, 1, 3, 2, reinterpret_cast<uint8_t*>(second), 12);
  EXPECT_EQ(second[0], 4);
  EXPECT_EQ(second[1], 4);
  EXPECT_EQ(second[2], -4);
  // 24-bit inputs are signed, 8-bit inputs unsigned.
  const uint8_t s24[] = {0x00, 0x00, 0x80, 0x02, 0x00, 0x00};  // -8388608, 2
  uint8_t m24[3];
  L2DecMix(s24, 24, 1, 0, 1, 0, m24, 3);
  // (-8388608 + 2) / 2 = -4194303; reading the input as unsigned would give 4194305. The mask
  // brings the expected value to the 24 bits put together from the output bytes.
  EXPECT_EQ(m24[0] | m24[1] << 8 | m24[2] << 16, (-4194303) & 0xFFFFFF);
  const uint8_t s8[] = {200, 100};
  uint8_t m8 = 0;
  L2DecMix(s8, 8, 1, 0, 1, 0, &m8, 1);
  // (200 + 100) / 2 = 150. Taken as signed bytes, the inputs would be -56 and 100, with an average
  // of 22.
  EXPECT_EQ(m8, 150);
  // No room: nothing written.
  EXPECT_EQ(L2DecMix(reinterpret_cast<const uint8_t*>(st), 16, 1, 7, 3, 0, reinterpret_cast<uint8_t*>(second), 12), 0u);
}
