/*
 * Checks the MPEG audio, AC-3 and ADTS header parsers against bytes packed field by field, then
 * runs them inside streams and processors. Small builders turn field values into header bytes, and
 * table tests compare the parsed sizes, rates and durations with worked values, durations being in
 * units of 100 ns. A randomised test reads the same bytes again through a bit reader and uses that
 * as the reference. The last tests follow an event from a consumer into a stream and its
 * subscriber, and compare the frame positions that two processors report for the same data.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"
#include "spl/bitstream.h"
#include "spl/processors.h"

namespace {

// Writes (value, bits) pairs MSB first.
std::vector<uint8_t> Bits(std::initializer_list<std::pair<uint64_t, int>> fields, size_t pad = 0) {
  // The fields must fit in 64 bytes, since the buffer is sized before their total width is known.
  // The resize below then rounds the bits up to whole bytes and keeps pad zero bytes after them.
  std::vector<uint8_t> out(64 + pad, 0);
  SPL::BitstreamWriter w;
  w.Init(out.data(), uint32_t(out.size()));
  uint32_t bits = 0;
  for (auto [v, n] : fields) {
    w.PutBits(v, uint8_t(n));
    bits += n;
  }
  out.resize((bits + 7) / 8 + pad);
  return out;
}

std::vector<uint8_t> Mpa(int version, int layer, int br, int sf, int pad, int mode = 0, int prot = 1, int copyright = 0,
                         int original = 0, int priv = 0) {
  return Bits({{0x7FF, 11}, {uint64_t(version), 2}, {uint64_t(layer), 2}, {uint64_t(prot), 1}, {uint64_t(br), 4},
               {uint64_t(sf), 2}, {uint64_t(pad), 1}, {uint64_t(priv), 1}, {uint64_t(mode), 2}, {0, 2},
               {uint64_t(copyright), 1}, {uint64_t(original), 1}, {0, 2}});
}

TEST(AESHdr, FrameLengthsAndDurations) {
  struct Row {
    int version, layer, br, sf, pad;
    uint32_t bitRate, rate, length;
    int64_t duration;
  };
  const Row rows[] = {
      {3, 2, 10, 1, 0, 192000, 48000, 576, 240000},  // MPEG-1 Layer II
      {3, 3, 1, 0, 1, 32000, 44100, 36, 87074},      // MPEG-1 Layer I with padding
      {2, 1, 8, 0, 0, 64000, 22050, 208, 261224},    // MPEG-2 Layer III, halved
      {2, 2, 8, 1, 0, 64000, 24000, 384, 480000},    // MPEG-2 Layer II
      {0, 1, 8, 2, 1, 64000, 8000, 577, 720000},     // MPEG-2.5 Layer III with padding
      {3, 1, 9, 0, 1, 128000, 44100, 418, 261224},   // MPEG-1 Layer III
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "v" << r.version << " l" << r.layer << " br" << r.br);
    SPL_AES::AESHdr h;
    const auto b = Mpa(r.version, r.layer, r.br, r.sf, r.pad);
    ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
    EXPECT_TRUE(h.IsValid());
    EXPECT_EQ(h.bitRate, r.bitRate);
    EXPECT_EQ(h.samplingRate, r.rate);
    EXPECT_EQ(h.frameLength, r.length);
    EXPECT_EQ(h.frameDuration, r.duration);
  }
}

TEST(AESHdr, Rejections) {
  // The last row breaks only the sync word: 0xDF clears the eleventh sync bit, while the version,
  // layer, bit rate and sampling bits that follow hold accepted values.
  const std::vector<uint8_t> rows[] = {
      Mpa(3, 2, 0, 0, 0),  // free format
      Mpa(3, 2, 15, 0, 0), // forbidden bit rate
      Mpa(1, 2, 5, 0, 0),  // reserved version
      Mpa(3, 2, 5, 3, 0),  // sampling index 3
      Mpa(3, 0, 5, 0, 0),  // layer 0
      {0xFF, 0xDF, 0x90, 0x00},
  };
  for (const auto& b : rows) {
    SPL_AES::AESHdr h;
    EXPECT_FALSE(h.Parse(b.data(), uint32_t(b.size())));
    EXPECT_FALSE(h.IsValid());
  }
  const auto ok = Mpa(3, 2, 10, 1, 0);
  SPL_AES::AESHdr h;
  EXPECT_FALSE(h.Parse(ok.data(), 3));  // too short
}

TEST(AESHdr, IsChangedComparesTheStreamDefiningFields) {
  // The parse result is dropped here, so a mistyped header would show up only through the
  // comparisons below.
  auto parse = [](const std::vector<uint8_t>& b) {
    SPL_AES::AESHdr h;
    h.Parse(b.data(), uint32_t(b.size()));
    return h;
  };
  const auto base = parse(Mpa(3, 2, 10, 1, 0));
  EXPECT_FALSE(base.IsChanged(parse(Mpa(3, 2, 12, 1, 1))));      // bit rate, padding
  // Mode 3 is single channel, so a switch between stereo and mono alone does not count as a new
  // stream.
  EXPECT_FALSE(base.IsChanged(parse(Mpa(3, 2, 10, 1, 0, 3))));   // mode
  EXPECT_TRUE(base.IsChanged(parse(Mpa(3, 1, 10, 1, 0))));       // layer
  EXPECT_TRUE(base.IsChanged(parse(Mpa(3, 2, 10, 1, 0, 0, 0)))); // protection
  EXPECT_TRUE(base.IsChanged(parse(Mpa(3, 2, 10, 0, 0))));       // sampling index
  // Bits that may change from frame to frame (an Info frame's "original") keep the stream.
  EXPECT_FALSE(base.IsChanged(parse(Mpa(3, 2, 10, 1, 0, 0, 1, 1))));        // copyright
  EXPECT_FALSE(base.IsChanged(parse(Mpa(3, 2, 10, 1, 0, 0, 1, 0, 1))));     // original
  EXPECT_FALSE(base.IsChanged(parse(Mpa(3, 2, 10, 1, 1, 0, 1, 0, 0, 1))));  // padding, private
  // A header that was never parsed counts as changed against a parsed one.
  EXPECT_TRUE(base.IsChanged(SPL_AES::AESHdr()));
  // Assign has to carry the validity and the derived values along with the raw fields, because
  // copy itself never parses anything.
  SPL_AES::AESHdr copy;
  copy.Assign(base);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.frameLength, 576u);
}

// Builds only the start of an AC-3 frame, up to the language code, with 0x1234 filling the
// checksum field. The result is much shorter than the frame size it announces, so Parse cannot be
// requiring a whole frame.
std::vector<uint8_t> Ac3(int fscod, int frmsizecod, int acmod, int lfe, int compre = 0, int langcode = 0) {
  std::vector<std::pair<uint64_t, int>> f = {{0x0B77, 16}, {0x1234, 16}, {uint64_t(fscod), 2}, {uint64_t(frmsizecod), 6},
                                             {8, 5}, {0, 3}, {uint64_t(acmod), 3}};
  // The optional two-bit fields depend on acmod and must stay in this order: centre mix level for
  // layouts with three front channels, surround mix level when bit 2 is set, and the Dolby
  // Surround mode for plain stereo only. Fixed values 1, 2 and 3 let the tests tell them apart.
  if ((acmod & 1) && acmod != 1) f.push_back({1, 2});
  if (acmod & 4) f.push_back({2, 2});
  if (acmod == 2) f.push_back({3, 2});
  f.push_back({uint64_t(lfe), 1});
  f.push_back({27, 5});
  f.push_back({uint64_t(compre), 1});
  if (compre) f.push_back({0xAA, 8});
  f.push_back({uint64_t(langcode), 1});
  if (langcode) f.push_back({0x55, 8});
  std::vector<uint8_t> out(32, 0);
  SPL::BitstreamWriter w;
  w.Init(out.data(), 32);
  uint32_t bits = 0;
  for (auto [v, n] : f) {
    w.PutBits(v, uint8_t(n));
    bits += n;
  }
  out.resize((bits + 7) / 8);
  return out;
}

TEST(AC3Hdr, FrameSizesRatesAndChannels) {
  struct Row {
    int fscod, frmsizecod, acmod, lfe;
    uint32_t size, bitRate, rate, channels;
    int64_t duration;
  };
  // A frame holds 1536 samples, so 192 kbit/s at 48 kHz gives 32 ms and 768 bytes. At 44.1 kHz the
  // size is not whole, and codes 20 and 21 share a bit rate but differ by one 16-bit word, 834
  // against 836 bytes. The channel count includes the low-frequency channel: acmod 2 with lfe
  // gives 3.
  const Row rows[] = {
      {0, 20, 2, 0, 768, 192000, 48000, 2, 320000},
      {1, 21, 2, 1, 836, 192000, 44100, 3, 348299},
      {1, 20, 1, 0, 834, 192000, 44100, 1, 348299},
      {2, 0, 7, 1, 192, 32000, 32000, 6, 480000},
      {0, 37, 0, 0, 2560, 640000, 48000, 2, 320000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "fscod " << r.fscod << " code " << r.frmsizecod);
    SPL_AC3::AC3Hdr h;
    // 99 cannot come out of a two-bit field, so it reveals whether Parse wrote to dsurmod when the
    // header does not carry it.
    h.dsurmod = 99;
    const auto b = Ac3(r.fscod, r.frmsizecod, r.acmod, r.lfe, 1, 1);
    ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
    EXPECT_EQ(h.frameSize, r.size);
    EXPECT_EQ(h.bitRate, r.bitRate);
    EXPECT_EQ(h.samplingRate, r.rate);
    EXPECT_EQ(h.channels, r.channels);
    EXPECT_EQ(h.frameDuration, r.duration);
    EXPECT_EQ(h.bsid, 8);
    EXPECT_EQ(h.dialnorm, 27);
    EXPECT_EQ(h.compr, 0xAA);
    EXPECT_EQ(h.langcod, 0x55);
    if (r.acmod == 7) {
      EXPECT_EQ(h.cmixlev, 1);
      EXPECT_EQ(h.surmixlev, 2);
      EXPECT_EQ(h.dsurmod, 99);  // not carried: keeps its value
    }
    if (r.acmod == 2) {
      EXPECT_EQ(h.dsurmod, 3);
    }
  }
}

TEST(AC3Hdr, RejectionsAndLengthChecks) {
  SPL_AC3::AC3Hdr h;
  // Covers the reserved sampling code 3, then frame size codes just past the last valid one (37)
  // and at the top of the six-bit range.
  for (const auto& b : {Ac3(3, 10, 2, 0), Ac3(0, 38, 2, 0), Ac3(0, 63, 2, 0)}) EXPECT_FALSE(h.Parse(b.data(), uint32_t(b.size())));
  auto swapped = Ac3(0, 20, 2, 0);
  std::swap(swapped[0], swapped[1]);
  SPL_AC3::AC3Parser parser;
  // The sync test accepts the byte-swapped order 77 0B, but the header parser does not, so a sync
  // match alone never proves a header.
  EXPECT_TRUE(parser.IsSync(swapped.data()));
  EXPECT_FALSE(h.Parse(swapped.data(), uint32_t(swapped.size())));
  const auto ok = Ac3(0, 20, 7, 1, 1, 1);
  EXPECT_FALSE(h.Parse(ok.data(), 4));                          // no rate byte
  // This header is 79 bits long, stored in 10 bytes. Nine bytes end one bit into the language
  // code, so the parse has to fail even though the rate and size fields are complete.
  EXPECT_FALSE(h.Parse(ok.data(), uint32_t(ok.size()) - 1));    // bit stream information cut
  EXPECT_TRUE(h.Parse(ok.data(), uint32_t(ok.size())));
  SPL_AC3::AC3Hdr a, b;
  const auto x = Ac3(0, 20, 2, 0), y = Ac3(0, 20, 7, 1);
  a.Parse(x.data(), uint32_t(x.size()));
  b.Parse(y.data(), uint32_t(y.size()));
  // The two headers differ in channel layout and lfe but share rate and size code, which keeps the
  // stream. Code 22 below changes the bit rate and ends it.
  EXPECT_FALSE(a.IsChanged(b));
  const auto z = Ac3(0, 22, 2, 0);
  b.Parse(z.data(), uint32_t(z.size()));
  EXPECT_TRUE(a.IsChanged(b));
}

// Packs the 56 bits of an ADTS header into seven bytes. With protAbsent 0 the checksum that would
// follow is not added. blocks is the raw field, which is one less than the number of raw data
// blocks.
std::vector<uint8_t> Adts(int sf, int ch, int length, int blocks, int profile = 1, int protAbsent = 1) {
  return Bits({{0xFFF, 12}, {0, 1}, {0, 2}, {uint64_t(protAbsent), 1}, {uint64_t(profile), 2}, {uint64_t(sf), 4},
               {0, 1}, {uint64_t(ch), 3}, {0, 4}, {uint64_t(length), 13}, {0x7FF, 11}, {uint64_t(blocks), 2}});
}

TEST(AACHdr, DurationsChannelsAndRejections) {
  struct Row {
    int sf, ch, blocks;
    uint32_t rate, channels;
    int64_t duration;
  };
  // The duration of one block is truncated before it is multiplied: 1024 samples at 48 kHz give
  // 213333, and blocks = 3 gives 4 * 213333 = 853332, not the 853333 that rounding once at the end
  // would give.
  const Row rows[] = {{3, 2, 0, 48000, 2, 213333}, {3, 2, 3, 48000, 2, 853332}, {4, 1, 0, 44100, 1, 232199},
                      {4, 7, 0, 44100, 2, 232199}, {4, 0, 0, 44100, 0, 232199}, {11, 6, 1, 8000, 6, 2560000}};
  for (const Row& r : rows) {
    SPL_AAC::AACHdr h;
    const auto b = Adts(r.sf, r.ch, 300, r.blocks);
    ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
    EXPECT_EQ(h.samplingRate, r.rate);
    EXPECT_EQ(h.channels, r.channels);
    EXPECT_EQ(h.frameDuration, r.duration);
    EXPECT_EQ(h.aac_frame_length, 300);
    EXPECT_EQ(h.adts_buffer_fullness, 0x7FF);
  }
  SPL_AAC::AACHdr h;
  // Sampling indices 12 and 13 have no rate in this parser, and a frame length of 0 would leave
  // nothing to step over.
  for (const auto& b : {Adts(13, 2, 300, 0), Adts(12, 2, 300, 0), Adts(3, 2, 0, 0)}) EXPECT_FALSE(h.Parse(b.data(), uint32_t(b.size())));
  const auto crc = Adts(3, 2, 300, 0, 1, 0);
  ASSERT_TRUE(h.Parse(crc.data(), uint32_t(crc.size())));
  EXPECT_EQ(h.protection_absent, 0);
  EXPECT_EQ(h.samplingRate, 48000u);
  // Six bytes cut the fixed seven-byte header, while the full seven were enough above even though
  // the header announces a checksum.
  EXPECT_FALSE(h.Parse(crc.data(), 6));
  SPL_AAC::AACHdr a, b;
  const auto x = Adts(3, 2, 300, 0, 1), y = Adts(3, 2, 200, 0, 2);
  a.Parse(x.data(), uint32_t(x.size()));
  b.Parse(y.data(), uint32_t(y.size()));
  // Frame length and profile differ here, and neither makes a new stream.
  EXPECT_FALSE(a.IsChanged(b));
  EXPECT_EQ(SPL_AAC::AACHdr::SamplingRateFromIndex(0), 96000u);
  EXPECT_EQ(SPL_AAC::AACHdr::SamplingRateFromIndex(12), 0u);
}

// The headers read their fields from the bytes as a bit reader reading them in order would,
// stopping where it stops: random headers behind the sync word against that reading.
TEST(AudioHeaders, FieldsAsABitReaderReadsThem) {
  // The fixed seed yields the same 20000 headers on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    uint8_t b[7];
    for (auto& x : b) x = uint8_t(rng());
    b[0] = 0xFF;
    // OR-ing sets just the missing sync bits, 12 for ADTS on odd rounds and 11 for MPEG audio on
    // even ones. The low bits of the byte stay random and supply the first header fields.
    b[1] |= i & 1 ? 0xF0 : 0xE0;
    SPL::BitstreamReader br;
    if (i & 1) {
      SPL_AAC::AACHdr h;
      const bool ok = h.Parse(b, 7);
      br.Init(b, 7);
      // From here each Read moves the reference on, so these checks must keep the order and widths
      // of the header fields. Dropping one would shift every comparison after it.
      br.Skip(12);
      EXPECT_EQ(h.ID, br.Read(1));
      EXPECT_EQ(h.layer, br.Read(2));
      EXPECT_EQ(h.protection_absent, br.Read(1));
      EXPECT_EQ(h.profile, br.Read(2));
      const uint32_t sf = br.Read(4);
      EXPECT_EQ(h.sampling_frequency_index, sf);
      EXPECT_EQ(h.private_bit, br.Read(1));
      EXPECT_EQ(h.channel_configuration, br.Read(3));
      EXPECT_EQ(h.original_copy, br.Read(1));
      EXPECT_EQ(h.home, br.Read(1));
      EXPECT_EQ(h.copyright_identification_bit, br.Read(1));
      EXPECT_EQ(h.copyright_identification_start, br.Read(1));
      const uint32_t length = br.Read(13);
      EXPECT_EQ(h.aac_frame_length, length);
      EXPECT_EQ(h.adts_buffer_fullness, br.Read(11));
      EXPECT_EQ(h.number_of_raw_data_blocks_in_frame, br.Read(2));
      // The result is judged last because the fields are expected to be filled in even when the
      // length or sampling index makes Parse fail.
      EXPECT_EQ(ok, length != 0 && SPL_AAC::AACHdr::SamplingRateFromIndex(sf) != 0);
    } else {
      SPL_AES::AESHdr h;
      const bool ok = h.Parse(b, 4);
      br.Init(b, 4);
      br.Skip(11);
      const uint32_t version = br.Read(2), layer = br.Read(2), protection = br.Read(1);
      EXPECT_EQ(h.version, version);
      EXPECT_EQ(h.layer, layer);
      EXPECT_EQ(h.protectionBit, protection);
      // The parser stops at a bad version or layer, so bitrateIndex keeps the zero of a fresh
      // header whatever the bytes hold.
      if (version == 1 || layer == 0) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(h.bitrateIndex, 0);
        continue;
      }
      const uint32_t bitrate = br.Read(4), sf = br.Read(2);
      EXPECT_EQ(h.bitrateIndex, bitrate);
      EXPECT_EQ(h.samplingFrequencyIndex, sf);
      // Sampling index 3 stops the parse one step later: both indices are already stored, but
      // padding is not.
      if (sf == 3) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(h.padding, 0);
        continue;
      }
      EXPECT_EQ(h.padding, br.Read(1));
      br.Skip(1);
      EXPECT_EQ(h.mode, br.Read(2));
      EXPECT_EQ(h.modeExtension, br.Read(2));
      EXPECT_EQ(h.copyright, br.Read(1));
      EXPECT_EQ(h.original, br.Read(1));
      EXPECT_EQ(h.emphasis, br.Read(2));
      // A bit rate index of 0 or 15 also fails, but only after the remaining fields have been
      // stored, which is why there is no early continue for it.
      EXPECT_EQ(ok, bitrate != 0 && bitrate != 15) << int(bitrate);
    }
    // Ends at the first bad header, since the expectations alone would let thousands of rounds
    // report the same mistake.
    if (HasFailure()) break;
  }
}

TEST(AudioParsers, SyncTests) {
  struct Row {
    uint8_t b0, b1;
    bool aes, aac, ac3;
  };
  // FF F1 satisfies two parsers, because the 12 set bits of an ADTS sync contain the 11 of an MPEG
  // audio sync. FF E0 has only the 11.
  const Row rows[] = {{0xFF, 0xE0, 1, 0, 0}, {0xFF, 0xF1, 1, 1, 0}, {0xFF, 0xDF, 0, 0, 0},
                      {0x0B, 0x77, 0, 0, 1}, {0x77, 0x0B, 0, 0, 1}, {0xFE, 0xFF, 0, 0, 0}};
  SPL_AES::AESParser aes;
  SPL_AAC::AACParser aac;
  SPL_AC3::AC3Parser ac3;
  for (const Row& r : rows) {
    const uint8_t p[2] = {r.b0, r.b1};
    EXPECT_EQ(aes.IsSync(p), r.aes);
    EXPECT_EQ(aac.IsSync(p), r.aac);
    EXPECT_EQ(ac3.IsSync(p), r.ac3);
  }
  EXPECT_EQ(aes.GetSyncSkip(), 2u);
  EXPECT_EQ(aes.GetMinHeaderSize(), 6u);
  EXPECT_EQ(aac.GetSyncSkip(), 4u);
  EXPECT_EQ(ac3.GetMinHeaderSize(), 10u);
}

struct Count : SPL::BaseNotify {
  int calls = 0;
  void Notify(SPL::StreamStateHelper*) override { ++calls; }
};

TEST(AudioStreams, FrameHeaderTakesTheFrameAndForeignEventsAreRefused) {
  SPL_AES::AESStream s;
  Count c;
  s.Subscribe(&c);
  SPL_AES::AESParserConsumer consumer;
  const auto b = Mpa(3, 2, 10, 1, 0);
  SPL::BaseEvent* e = consumer.ParseAtSync(42, b.data(), uint32_t(b.size()));
  ASSERT_NE(e, nullptr);
  SPL::ConsumeResult r;
  EXPECT_TRUE(s.OnEvent(e, &r));
  // The consumed count is the frame length from the header, although only four bytes were handed
  // to the consumer.
  EXPECT_EQ(r.consumed, 576);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(s.GetEvent(), e);
  EXPECT_EQ(s.GetState(), SPL_AES::AES_FRAME_HEADER);
  SPL::BaseEventParser<SPL_AC3::AC3Hdr> foreign;
  // 7 is a marker: a refused event must leave the result as it was, and so must AddData below.
  r.consumed = 7;
  EXPECT_FALSE(s.OnEvent(&foreign, &r));
  EXPECT_EQ(r.consumed, 7);
  EXPECT_TRUE(s.AddData(0, b.data(), 4, &r, 0));
  EXPECT_EQ(r.consumed, 7);
  EXPECT_EQ(s.Reset(), 0);
  // A failed parse leaves the header invalid; the earlier event still points at it.
  const uint8_t junk[8] = {0xFF, 0xE0};
  EXPECT_EQ(consumer.ParseAtSync(0, junk, 8), nullptr);
  EXPECT_FALSE(consumer.GetHeader().IsValid());
  SPL::StreamID id;
  id.Set(0, 0xC0, 0, 0, 0);
  SPL_AC3::AC3Stream named(id);
  EXPECT_EQ(named.GetStreamID()->streamId, 0xC0);
}

// Back-to-back frames with junk between them, through both processors: every frame once,
// and the last short frame of the data found by the end-of-data scan.
TEST(AudioStreams, ProcessorsFindEveryFrame) {
  std::vector<uint8_t> data = {0x12, 0xFF, 0x00};
  std::vector<int64_t> want;
  for (int i = 0; i < 20; ++i) {
    const uint32_t len = i == 19 ? 9 : 40 + i;  // the last frame is shorter than the minimum
    auto frame = Adts(3, 2, int(len), 0);
    // Frame 15 is filled with 0xFF, which puts ADTS sync patterns inside a payload.
    frame.resize(len, uint8_t(0x11 * i));
    // The position is taken before the frame is appended: 3 after the leading junk, then 43, then
    // 84.
    want.push_back(int64_t(data.size()));
    data.insert(data.end(), frame.begin(), frame.end());
  }
  SPL::ParserProcessor<SPL_AAC::AACParser, SPL_AAC::AACParserConsumer, SPL_AAC::AACStream> plain;
  struct Pos : SPL::BaseNotify {
    std::vector<int64_t> at;
    void Notify(SPL::StreamStateHelper* s) override { at.push_back(s->GetEvent()->GetPosition()); }
  } a, b;
  plain.GetStream().Subscribe(&a);
  plain.ProcessLast(0, data.data(), uint32_t(data.size()), 0, 0);
  EXPECT_EQ(a.at, want);
  SPL::ParserProcessorInPlace<SPL_AAC::AACParser, SPL_AAC::AACParserConsumer, SPL_AAC::AACStream> inplace;
  inplace.GetStream().Subscribe(&b);
  // Seven-byte chunks split headers across calls, so the processor has to carry partial data over.
  // The 943 bytes end in a chunk of 5, hence the min.
  for (size_t i = 0; i < data.size(); i += 7) inplace.Process(int64_t(i), data.data() + i, uint32_t(std::min<size_t>(7, data.size() - i)), 0, 1);
  EXPECT_EQ(b.at.size(), want.size() - 1);  // the short last frame waits for more data
  inplace.End();
  EXPECT_EQ(b.at, want);
}

}  // namespace
