// The sample description and its codec boxes: byte examples, the properties derived from the
// configuration bytes, and the mended length handling of the AVC configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mp4_test_util.h"

namespace {

using namespace mp4_test;

// Checks the codec boxes from two directions: configuration bytes go in through SetConfig or plain
// fields and come out as box bytes, and box bytes are read back into fields. Expected bytes are
// mostly spelled out by hand, so a change of layout shows up even when writer and reader change
// together. The descriptor, AVC, AMR, H.263 and JPEG 2000 boxes come first, alone; the sample
// description tests then build whole entries, whose size, picture shape and time scale depend on
// the codec box inside. Where an option changes the result, a shared MP4BoxProfile is handed to
// the box at construction.
TEST(CodecBoxes, EsdsWritesFiftySixBytesAndReadsBack) {
  CMP4ESDAtom esds;
  esds.mediaType = MP4FourCC("vide");
  esds.objectTypeIndication = 0x20;
  esds.dsi = {0, 0, 1, 0xB0, 0x01, 0, 0, 0, 0, 0};  // a visual object sequence, profile 1
  const Bytes b = WriteBox(esds);
  // The nested lengths count everything below them. The decoder configuration is 13 fixed bytes
  // plus the 5-byte head and 10 bytes of dsi, 28; the ES descriptor is 3 bytes, 5 + 28 and the
  // closing 3, 39; with the 12-byte box head and its own 5-byte head that makes 56. Lengths take
  // four bytes, 0x80 marking continuation. The fields never set here show the writer's defaults:
  // ES_ID 32, stream type byte 0x11 (4 << 2 | 1), buffer 0x014000 and both rates 0x0002EE00.
  const Bytes expected = Cat({{0, 0, 0, 56, 'e', 's', 'd', 's', 0, 0, 0, 0},
                              {0x03, 0x80, 0x80, 0x80, 39, 0, 32, 0x10},
                              {0x04, 0x80, 0x80, 0x80, 28, 0x20, 0x11, 0x01, 0x40, 0x00, 0, 2, 0xEE, 0, 0, 2, 0xEE, 0},
                              {0x05, 0x80, 0x80, 0x80, 10}, esds.dsi, {0x06, 0x01, 0x02}});
  EXPECT_EQ(b, expected);
  // These fields were left alone before the write, so writing a box also stores the default rates
  // in it, not just in the output.
  EXPECT_EQ(esds.maxBitrate, 192000u);
  EXPECT_EQ(esds.avgBitrate, 192000u);
  int r = 0;
  auto back = ReadBox<CMP4ESDAtom>(b, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(back->esId, 32);
  EXPECT_EQ(back->objectTypeIndication, 0x20);
  EXPECT_EQ(back->streamType, 4u);
  EXPECT_EQ(back->bufferSizeDB, 81920u);
  EXPECT_EQ(back->dsi, esds.dsi);
  EXPECT_EQ(back->profileCode, 1);
  EXPECT_EQ(back->GetBytesRead(), 56u);

  // The portable-player profile writes no ES_ID and no priority.
  auto psp = std::make_shared<MP4BoxProfile>();
  psp->psp = 1;
  CMP4ESDAtom p(psp);
  p.mediaType = MP4FourCC("vide");
  const Bytes pb = WriteBox(p);
  // Ten bytes less than the box above, which is the dsi this one lacks; the empty dsi still has
  // its tag and length. Offset 17 is the 12-byte box head plus the 5-byte ES descriptor head.
  ASSERT_EQ(pb.size(), 46u);
  EXPECT_EQ(Bytes(pb.begin() + 17, pb.begin() + 20), (Bytes{0, 0, 0}));
}

TEST(CodecBoxes, EsdsStreamTypesAndOddFirstTag) {
  // The media type picks the stream type, which sits above a constant low bit in its byte: 1, 3
  // and 5 become 0x05, 0x0D and 0x15. It also decides the buffer size: odsm keeps the stored 777,
  // sdsm writes 3 in spite of the stored 777, and soun with nothing stored writes 1536.
  struct Row {
    const char* media;
    uint32_t stored;
    uint8_t typeByte;
    uint32_t buffer;
  } rows[] = {{"odsm", 777, 1 << 2 | 1, 777}, {"sdsm", 777, 3 << 2 | 1, 3}, {"soun", 0, 5 << 2 | 1, 1536}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.media);
    CMP4ESDAtom e;
    e.mediaType = MP4FourCC(row.media[0], row.media[1], row.media[2], row.media[3]);
    e.bufferSizeDB = row.stored;
    const Bytes b = WriteBox(e);
    // Offset 25 holds the object type (12 + 5 + 3 + 5 bytes precede it), 26 the stream type, and
    // 27 to 29 the 24-bit buffer size.
    EXPECT_EQ(b[26], row.typeByte);
    EXPECT_EQ(uint32_t(b[27]) << 16 | b[28] << 8 | b[29], row.buffer);
  }
  // A first tag other than 3 skips two bytes; the decoder configuration comes next.
  const Bytes odd = {0, 0, 0, 33, 'e', 's', 'd', 's', 0, 0, 0, 0, 0x99, 0, 0, 0x04, 13, 0x6B, 0x15,
                     0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  // Here the descriptor length is a single byte, 13, so the reader must take short lengths as well
  // as the four-byte form the writer uses. 0x15 >> 2 gives stream type 5, and the rate bytes 0, 1,
  // 0, 0 give 65536.
  int r = 0;
  auto e = ReadBox<CMP4ESDAtom>(odd, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(e->objectTypeIndication, 0x6B);
  EXPECT_EQ(e->streamType, 5u);
  EXPECT_EQ(e->maxBitrate, 65536u);
  // An ES descriptor length below 20, and lengths that pass the box, are refused.
  Bytes shortEs = {0, 0, 0, 20, 'e', 's', 'd', 's', 0, 0, 0, 0, 0x03, 19, 0, 1, 0, 0x04, 13, 0x40};
  ReadBox<CMP4ESDAtom>(shortEs, &r);
  EXPECT_EQ(r, kMP4ReadMismatch);
  Bytes longDsi = Cat({{0, 0, 0, 0, 'e', 's', 'd', 's', 0, 0, 0, 0, 0x03, 0x80, 0x80, 0x80, 40, 0, 1, 0},
                       {0x04, 20, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x7F, 0x11}});
  // The box size is patched to the true 38 bytes, so the box itself is complete and only the inner
  // lengths overrun: the ES descriptor claims 40 bytes with 21 left, the dsi claims 127 with one
  // left.
  longDsi[3] = uint8_t(longDsi.size());
  ReadBox<CMP4ESDAtom>(longDsi, &r);
  EXPECT_EQ(r, kMP4ReadMismatch);
}

TEST(CodecBoxes, EsdsDerivesStreamProperties) {
  CMP4ESDAtom padded;
  const uint8_t four[4] = {1, 2, 3, 4};
  // This audio configuration is stored with four zero bytes after it, so dsi can be longer than
  // the input; code that compares or measures it must allow for that.
  EXPECT_EQ(padded.SetConfig(four, 4, MP4FourCC("soun"), 0x6B, 0), 0);
  EXPECT_EQ(padded.dsi, (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));

  // Each row is a generated video object layer header and what must be derived from it. A
  // resolution of 30000 becomes 29970, while 25 and 1000 come out multiplied by 1000. Aspect code
  // 3 is the 10:11 entry of the MPEG-4 table, and code 15 is the extended form that carries its
  // own ratio, here 4:3.
  struct Visual {
    Bytes vol;
    uint32_t timeScale;
    uint16_t ax, ay;
  } visuals[] = {{Vol(30000, false, 0, 1), 29970, 1, 1}, {Vol(25, true, 1, 3), 25000, 10, 11},
                 {Vol(1000, false, 0, 15), 1000000, 4, 3}};
  for (auto& v : visuals) {
    CMP4ESDAtom e;
    ASSERT_EQ(e.SetConfig(v.vol.data(), uint32_t(v.vol.size()), MP4FourCC("vide"), 0x20, 0), 0);
    EXPECT_EQ(e.sampleRate, v.timeScale);
    EXPECT_EQ(e.width, 352u);
    EXPECT_EQ(e.height, 288u);
    EXPECT_EQ(e.aspectX, v.ax);
    EXPECT_EQ(e.aspectY, v.ay);
  }
  CMP4ESDAtom noHeader;
  const uint8_t junk[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(noHeader.SetConfig(junk, 6, MP4FourCC("vide"), 0x20, 0), kMP4ReadMismatch);

  // 0x11 0x88 splits into 5 bits of object type (2), 4 of rate index (3, 48000) and 4 of channels
  // (1); 0x90 makes the channels 2. The third row is an ADTS header with rate index 4 (44100) and
  // two channels. It must be stored as the equivalent two-byte configuration 0x12 0x10, not as the
  // header itself.
  struct Audio {
    Bytes config;
    uint32_t rate, channels;
    Bytes dsi;
  } audios[] = {{{0x11, 0x88}, 48000, 1, {}},
                {{0x11, 0x90}, 48000, 2, {}},
                {{0xFF, 0xF1, 0x50, 0x80, 0x20, 0x1F, 0xFC}, 44100, 2, {0x12, 0x10}}};
  for (auto& a : audios) {
    CMP4ESDAtom e;
    ASSERT_EQ(e.SetConfig(a.config.data(), uint32_t(a.config.size()), MP4FourCC("soun"), 0x40, MP4FourCC("aac ")), 0);
    EXPECT_EQ(e.sampleRate, a.rate);
    EXPECT_EQ(e.channelCount, a.channels);
    // An empty dsi in a row means the stored bytes are not compared, not that they should be
    // empty.
    if (!a.dsi.empty()) {
      EXPECT_EQ(e.dsi, a.dsi);
    }
  }

  // MPEG audio: big-endian words, mode 3 is one channel.
  CMP4ESDAtom mp3;
  // Word 1 is the channel mode and word 2 the rate: 0x0000AC44 is 44100.
  const uint8_t words[12] = {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0xAC, 0x44};
  mp3.SetConfig(words, 12, MP4FourCC("soun"), 0x6B, 0);
  EXPECT_EQ(mp3.sampleRate, 44100u);
  EXPECT_EQ(mp3.channelCount, 1u);
  // PCM records are native words: channels, rate and bits at words 2, 3, 4 (lpcm: 7, 3, 6).
  uint32_t pcm[8] = {0, 0, 6, 96000, 24, 0, 20, 4};
  // The record holds different values at the two sets of positions (6 and 4 channels, 24 and 20
  // bits), so a mix-up of the layouts cannot pass. With no record at all the box falls back to
  // stereo, 48000 and 16 bits.
  CMP4ESDAtom twos, lpcm, none;
  twos.SetConfig(reinterpret_cast<uint8_t*>(pcm), 32, MP4FourCC("soun"), 0x40, 0);
  lpcm.SetConfig(reinterpret_cast<uint8_t*>(pcm), 32, MP4FourCC("soun"), 0x40, MP4FourCC("lpcm"));
  none.SetConfig(nullptr, 0, MP4FourCC("soun"), 0x40, 0);
  EXPECT_EQ((std::vector<uint32_t>{twos.channelCount, twos.sampleRate, twos.bitsPerSample}), (std::vector<uint32_t>{6, 96000, 24}));
  EXPECT_EQ((std::vector<uint32_t>{lpcm.channelCount, lpcm.sampleRate, lpcm.bitsPerSample}), (std::vector<uint32_t>{4, 96000, 20}));
  EXPECT_EQ((std::vector<uint32_t>{none.channelCount, none.sampleRate, none.bitsPerSample}), (std::vector<uint32_t>{2, 48000, 16}));

  // MPEG-2 video: a variable-rate picture (vbv_delay 0xFFFF) gives no average rate.
  Bits m2;
  // The sequence header carries aspect code 3 (16:9), frame rate code 3 (25 per second), a bit
  // rate of 15000 units of 400 bits, and the low 10 bits of the buffer size, 112. The extension
  // after it adds the upper buffer bits: 1 << 10 is 1024.
  m2.bytes({0, 0, 1, 0xB3}).u(12, 720).u(12, 576).u(4, 3).u(4, 3).u(18, 15000).u(1, 1).u(10, 112).u(3, 0);
  m2.bytes({0, 0, 1, 0xB5}).u(4, 1).u(8, 0x48).u(1, 0).u(2, 1).u(2, 0).u(2, 0).u(12, 0).u(1, 1).u(8, 1).u(1, 0).u(2, 0).u(5, 0);
  m2.bytes({0, 0, 1, 0x00}).u(10, 0).u(3, 1).u(16, 0xFFFF).u(3, 0).bytes({0, 0, 0, 0});
  const Bytes mpeg2 = m2.get();
  CMP4ESDAtom v2;
  ASSERT_EQ(v2.SetConfig(mpeg2.data(), uint32_t(mpeg2.size()), MP4FourCC("vide"), 0x61, 0), 0);
  EXPECT_EQ(v2.width, 720u);
  EXPECT_EQ(v2.height, 576u);
  // The pair is stored with the height part first: 16:9 gives aspectX 9 and aspectY 16.
  EXPECT_EQ(v2.aspectX, 9);
  EXPECT_EQ(v2.aspectY, 16);
  EXPECT_EQ(v2.sampleRate, 25000u);
  EXPECT_EQ(v2.maxBitrate, 6000000u);
  EXPECT_EQ(v2.avgBitrate, 0u);
  // The buffer size counts units of 16384 bits, which is 2048 bytes, hence the factor.
  EXPECT_EQ(v2.bufferSizeDB, (112u + 1024u) * 2048u);
  CMP4ESDAtom noSequence;
  // A missing MPEG-2 sequence header reports kMP4NotFound, whereas the MPEG-4 visual case above
  // reports kMP4ReadMismatch for the same junk; callers cannot test for one code.
  EXPECT_EQ(noSequence.SetConfig(junk, 6, MP4FourCC("vide"), 0x61, 0), kMP4NotFound);
}

TEST(CodecBoxes, AvcConfigurationFromBothForms) {
  auto profile = std::make_shared<MP4BoxProfile>();
  profile->enabled = 1;
  const Bytes sps = Sps(false);
  ASSERT_EQ(sps.size(), 9u);
  // 66 and 30 are profile and level. 0xFF is six reserved ones and a 3, meaning four-byte NAL
  // lengths; 0xE1 is three reserved ones and a count of one SPS. The total is 8 + 8 + 9 + 3 + 4 =
  // 32 bytes.
  const Bytes expected = Cat({{0, 0, 0, 32, 'a', 'v', 'c', 'C', 1, 66, 0, 30, 0xFF, 0xE1, 0, 9}, sps, {1, 0, 4}, kPps});
  for (uint32_t codec : {MP4FourCC("avc "), MP4FourCC("h264")}) {
    CH264SpecificBoxAtom avcC(profile);
    const Bytes in = codec == MP4FourCC("h264") ? AnnexB(sps, kPps) : AvcForm(sps, kPps);
    ASSERT_EQ(avcC.SetConfig(codec, in.data(), uint32_t(in.size())), 0);
    EXPECT_EQ(WriteBox(avcC), expected);
    EXPECT_EQ(avcC.cropRight, 1920);
    // Without cropping the height stays at whole macroblocks, 68 * 16 = 1088.
    EXPECT_EQ(avcC.cropBottom, 1088);
  }
  // The cropped set gives 1920x1080; timing of 25 frames gives 25000, halved while the
  // profile is not enabled.
  CH264SpecificBoxAtom cropped(profile);
  const Bytes c = AvcForm(Sps(true, true), kPps);
  ASSERT_EQ(cropped.SetConfig(MP4FourCC("avc "), c.data(), uint32_t(c.size())), 0);
  int32_t rect[4];
  cropped.GetCropRect(rect);
  EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{0, 0, 1920, 1080}));
  EXPECT_EQ(cropped.timeScale, 25000u);
  CH264SpecificBoxAtom plain;
  plain.SetConfig(MP4FourCC("avc "), c.data(), uint32_t(c.size()));
  EXPECT_EQ(plain.timeScale, 12500u);

  // Read back: the parameter sets in the 'avc ' layout, or Annex B with readAvc1.
  for (uint32_t annexB : {0u, 1u}) {
    // The profile is copied before readAvc1 is set, since setting it on the shared object would
    // alter the later pass and the boxes that hold it.
    auto p = std::make_shared<MP4BoxProfile>(*profile);
    p->readAvc1 = annexB;
    int r = 0;
    auto back = ReadBox<CH264SpecificBoxAtom>(expected, &r, p);
    ASSERT_EQ(r, 0);
    const uint8_t* config = nullptr;
    const uint32_t n = back->GetDecoderConfig(&config);
    EXPECT_EQ(Bytes(config, config + n), annexB ? AnnexB(sps, kPps) : AvcForm(sps, kPps));
    EXPECT_EQ(back->profile, 66);
    EXPECT_EQ(back->level, 30);
    // readAvc1 changes only the form handed to a decoder; the box written back is the same in both
    // passes.
    EXPECT_EQ(WriteBox(*back), expected);
  }
}

TEST(CodecBoxes, AvcLengthsAreChecked) {
  const Bytes sps = Sps(false);
  // Parameter sets past 255 bytes keep their 16-bit lengths.
  Bytes bigPps(300, 0x5A);
  bigPps[0] = 0x68;
  CH264SpecificBoxAtom big;
  const Bytes in = AvcForm(sps, bigPps);
  ASSERT_EQ(big.SetConfig(MP4FourCC("avc "), in.data(), uint32_t(in.size())), 0);
  const Bytes b = WriteBox(big);
  // The 11 bytes are six fixed ones, the SPS length (2), the PPS count (1) and the PPS length (2).
  // The PPS length therefore sits at offsets 26 and 27, and 300 is 0x012C; a one-byte length would
  // have kept only 0x2C.
  ASSERT_EQ(b.size(), 8u + 11 + 9 + 300);
  EXPECT_EQ(b[8 + 9 + 9], 0x01);
  EXPECT_EQ(b[8 + 9 + 10], 0x2C);
  int r = 0;
  auto back = ReadBox<CH264SpecificBoxAtom>(b, &r);
  ASSERT_EQ(r, 0);
  const uint8_t* config = nullptr;
  const uint32_t n = back->GetDecoderConfig(&config);
  EXPECT_EQ(Bytes(config, config + n), in);

  // Both input forms must yield one SPS and one PPS. The length rows claim 40 bytes with 3 left
  // and 9 with 1 left; the Annex B rows lack a PPS or a leading start code.
  struct Bad {
    const char* name;
    uint32_t codec;
    Bytes config;
  } bad[] = {{"sps length past the data", MP4FourCC("avc "), {0, 40, 0x67, 1, 2}},
             {"pps length past the data", MP4FourCC("avc "), Cat({{0, 9}, sps, {0, 9, 0x68}})},
             {"no second start code", MP4FourCC("h264"), Cat({{0, 0, 0, 1}, sps})},
             {"no start code", MP4FourCC("h264"), Cat({{1, 2, 3, 4}, sps})}};
  for (auto& c : bad) {
    CH264SpecificBoxAtom a;
    EXPECT_EQ(a.SetConfig(c.codec, c.config.data(), uint32_t(c.config.size())), kMP4Malformed) << c.name;
  }
  // A null configuration reports kMP4NoMemory rather than kMP4Malformed.
  EXPECT_EQ(CH264SpecificBoxAtom().SetConfig(MP4FourCC("avc "), nullptr, 0), kMP4NoMemory);
  // A read record whose set lengths pass the box is malformed.
  Bytes cut = Bytes(b.begin(), b.begin() + 40);
  // The header is rewritten to 40 bytes so that the box looks whole and the failure comes from the
  // PPS length: it claims 300 bytes where 12 remain after offset 28.
  cut[2] = 0;
  cut[3] = 40;
  ReadBox<CH264SpecificBoxAtom>(cut, &r);
  EXPECT_EQ(r, kMP4Malformed);
}

TEST(CodecBoxes, H263AndAmrPayloads) {
  const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CAMRSpecificBoxAtom damr;
  ASSERT_EQ(damr.SetConfig(nine, 9), 0);
  EXPECT_EQ(WriteBox(damr), (Bytes{0, 0, 0, 20, 'd', 'a', 'm', 'r', 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  int r = 0;
  auto back = ReadBox<CAMRSpecificBoxAtom>(WriteBox(damr), &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(back->Payload().size(), 12u);
  EXPECT_EQ(CAMRSpecificBoxAtom().SetConfig(nullptr, 3), kMP4NoMemory);

  // Byte 7 of the record is the level, which alone sets the time scale in these rows. Width and
  // height are big-endian words at offsets 12 and 16: 0x0160 is 352 and 0x0120 is 288.
  for (auto [level, scale] : {std::pair{20u, 29970u}, {45u, 14985u}, {60u, 59940u}}) {
    const Bytes record = {'M', 'a', 'i', 'n', 0, 0, 0, uint8_t(level), 0, 0, 0, 0, 0, 0, 0x01, 0x60, 0, 0, 0x01, 0x20};
    CH263SpecificBoxAtom d263;
    ASSERT_EQ(d263.SetConfig(record.data(), 20), 0);
    EXPECT_EQ(d263.timeScale, scale);
    EXPECT_EQ(d263.width, 352u);
    EXPECT_EQ(d263.height, 288u);
    // The 20-byte record is written as a 24-byte payload.
    EXPECT_EQ(WriteBox(d263).size(), 8u + 24);
  }
}

TEST(CodecBoxes, MotionJpeg2000Boxes) {
  CMJ2SignatureAtom jp;
  EXPECT_EQ(WriteBox(jp), (Bytes{0, 0, 0, 8, 0x6A, 0x50, 0x20, 0x20}));
  CMJ2SpecificBoxAtom jp2h;
  EXPECT_EQ(WriteBox(jp2h), (Bytes{0, 0, 0, 8, 0x6A, 0x70, 0x32, 0x68}));
  // The sizes add up as 8 + 22 + 15 = 45. The first four bytes of the image header lie outside
  // value32, so its second element is the word 4 and value8[1] is the final 6.
  const Bytes read = Cat({{0, 0, 0, 45, 'j', 'p', '2', 'h', 0, 0, 0, 22, 'i', 'h', 'd', 'r'},
                          {0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6},
                          {0, 0, 0, 15, 'c', 'o', 'l', 'r', 1, 2, 3, 4, 5, 6, 7}});
  int r = 0;
  auto box = ReadBox<CMJ2SpecificBoxAtom>(read, &r);
  ASSERT_EQ(r, 0);
  ASSERT_NE(box->imageHeader, nullptr);
  EXPECT_EQ(box->imageHeader->value32[1], 4u);
  EXPECT_EQ(box->imageHeader->value8[1], 6);
  EXPECT_EQ(box->GetBytesRead(), 45u);
}

TEST(SampleDescription, OneVisualEntryWithDescriptor) {
  CMP4SampleDescriptionAtom stsd;
  stsd.mediaType = MP4FourCC("vide");
  stsd.entryType = MP4FourCC("mp4v");
  stsd.esds = std::make_unique<CMP4ESDAtom>();
  stsd.esds->mediaType = MP4FourCC("vide");
  stsd.esds->objectTypeIndication = 0x61;
  stsd.esds->width = 720;
  stsd.esds->height = 576;
  stsd.esds->sampleRate = 25000;
  ASSERT_EQ(stsd.BuildEntry(), 0);
  const Bytes b = WriteBox(stsd);
  // 16 bytes of box head and count, then an entry of 132: 86 for the fixed visual fields and 46
  // for a descriptor box with an empty dsi.
  ASSERT_EQ(b.size(), 148u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 24),
            (Bytes{0, 0, 0, 148, 's', 't', 's', 'd', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 132, 'm', 'p', '4', 'v'}));
  EXPECT_EQ(stsd.GetTimeScale(), 25000u);

  int r = 0;
  auto back = ReadBox<CMP4SampleDescriptionAtom>(b, &r);
  ASSERT_EQ(r, 0);
  // Reading alone is not enough to get entries: their layout depends on the media type, which this
  // box does not carry, so the caller passes it in.
  ASSERT_EQ(back->ParseEntries(MP4FourCC("vide")), 0);
  // Entries are numbered from 1, as sample-to-chunk runs refer to them; 0 and numbers past the end
  // give null.
  ASSERT_NE(back->GetEntry(1), nullptr);
  EXPECT_EQ(back->GetEntry(2), nullptr);
  EXPECT_EQ(back->GetEntry(0), nullptr);
  EXPECT_EQ(back->GetEntry(1)->width, 720);
  EXPECT_EQ(back->GetEntry(1)->horizResolution, 72.0f);
  EXPECT_EQ(back->GetEntry(1)->objectTypeIndication, 0x61);
  ASSERT_NE(back->esds, nullptr);
  EXPECT_EQ(WriteBox(*back), b);

  // Time scales from the codec box.
  CMP4SampleDescriptionAtom mj2;
  // This codec needs no configuration, so null is accepted and the time scale is a fixed 25000.
  mj2.SetEntry(MP4FourCC("jp2c"), nullptr, 0, 0);
  EXPECT_EQ(mj2.GetTimeScale(), 25000u);
  CMP4SampleDescriptionAtom audio;
  audio.mediaType = MP4FourCC("soun");
  audio.esds = std::make_unique<CMP4ESDAtom>();
  audio.BuildEntry();
  audio.SetRates(44100, 0);
  EXPECT_EQ(audio.GetTimeScale(), 44100u);
}

TEST(SampleDescription, EntriesByCodec) {
  auto psp = std::make_shared<MP4BoxProfile>();
  psp->enabled = psp->psp = 1;
  const Bytes avc = AvcForm(Sps(true, true), kPps);
  CMP4SampleDescriptionAtom p(psp);
  ASSERT_EQ(p.SetEntry(MP4FourCC("avc "), avc.data(), uint32_t(avc.size()), 0), 0);
  EXPECT_EQ(p.GetEntry(1)->format, MP4FourCC("avc1"));
  // With psp set the entry takes 30000 and 96 dpi, although the same parameter sets gave a time
  // scale of 25000 in the AVC test. The compressor name begins with its length byte.
  EXPECT_EQ(p.GetEntry(1)->rate, 30000.0f);
  EXPECT_EQ(p.GetEntry(1)->vertResolution, 96.0f);
  EXPECT_EQ(p.GetEntry(1)->width, 1920);
  EXPECT_EQ(p.GetEntry(1)->height, 1080);
  EXPECT_EQ(p.GetEntry(1)->compressorName[0], 10);

  const uint8_t amr[9] = {};
  // The last argument of SetEntry selects narrowband or wideband AMR; the nine configuration bytes
  // are the same in both rows.
  for (auto [mode, type, rate] : {std::tuple{2u, "sawb", 16000u}, {0u, "samr", 8000u}}) {
    CMP4SampleDescriptionAtom d;
    ASSERT_EQ(d.SetEntry(MP4FourCC("amr "), amr, 9, mode), 0);
    EXPECT_EQ(d.GetEntry(1)->format, MP4FourCC(type[0], type[1], type[2], type[3]));
    EXPECT_EQ(d.GetTimeScale(), rate);
    EXPECT_EQ(d.GetEntry(1)->channelCount, 1);
  }
  CMP4SampleDescriptionAtom aac;
  const uint8_t mono[2] = {0x11, 0x88};
  ASSERT_EQ(aac.SetEntry(MP4FourCC("aac "), mono, 2, 0), 0);
  // The configuration says mono, but the sound entry still states two channels; the real count has
  // to be taken from the descriptor.
  EXPECT_EQ(aac.GetEntry(1)->channelCount, 2);
  EXPECT_EQ(aac.GetEntry(1)->sampleSize, 16);
  EXPECT_EQ(aac.GetEntry(1)->rate, 48000.0f);
  // A second entry replaces the first.
  ASSERT_EQ(aac.SetEntry(MP4FourCC("aac "), mono, 2, 0), 0);
  EXPECT_EQ(aac.EntryCount(), 1u);
  const Bytes written = WriteBox(aac);
  // The sound entry has 16 + 20 fixed bytes, and its descriptor box is four bytes longer than the
  // 46 of one with an empty dsi. A leftover first entry would show up here as extra bytes.
  EXPECT_EQ(written.size(), 16u + 16 + 20 + 46 + 4);
  // A failing fill leaves the entries as they were.
  const uint8_t junk[4] = {9, 9, 9, 9};
  EXPECT_EQ(aac.SetEntry(MP4FourCC("mp4 "), junk, 4, 0), kMP4ReadMismatch);
  EXPECT_EQ(aac.GetEntry(1)->format, MP4FourCC("mp4a"));
}

}  // namespace
