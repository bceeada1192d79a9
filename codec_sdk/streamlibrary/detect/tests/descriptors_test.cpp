// Probe rules on hand-made blocks: frame counts, strictness, header changes, the video
// configuration sequences, LOAS and AES3 recognition, copies.
#include <gtest/gtest.h>

#include "frames.h"
#include "spl/descriptors.h"

using namespace spl_detect_test;
using spl_video_test::Bits;
using Bytes = std::vector<uint8_t>;

// Each check builds its input from whole hand-made frames, so the count at which recognition
// begins is exact: seven Layer II frames (7 x 576 = 4032 bytes) pass in strict mode and six (3456
// bytes) do not. The last argument of Detect selects strict mode.
TEST(AESProbe, SevenFramesStrictGapsAndLayerChanges) {
  Bytes seven;
  Append(seven, MpegAudioFrame(), 7);
  SPL_AES::AESStreamDescriptor aes;
  EXPECT_TRUE(aes.Detect(seven.data(), uint32_t(seven.size()), true));
  EXPECT_TRUE(aes.IsDetected());
  EXPECT_EQ(aes.firstFrame, seven.data());
  EXPECT_EQ(aes.header.samplingRate, 48000u);

  Bytes six;
  Append(six, MpegAudioFrame(), 6);
  SPL_AES::AESStreamDescriptor short6;
  EXPECT_FALSE(short6.Detect(six.data(), uint32_t(six.size()), true));
  EXPECT_FALSE(short6.IsDetected());

  Bytes gap;
  Append(gap, MpegAudioFrame(), 3);
  // One zero byte breaks the contiguity of the frames. Neither run, of 3 and of 5 frames, has the
  // seven that the strict case above needs, so the non-strict probe has to carry on across the
  // gap, while the strict one fails at it.
  gap.push_back(0);
  Append(gap, MpegAudioFrame(), 5);
  SPL_AES::AESStreamDescriptor strict, loose;
  EXPECT_FALSE(strict.Detect(gap.data(), uint32_t(gap.size()), true));
  EXPECT_TRUE(loose.Detect(gap.data(), uint32_t(gap.size()), false));

  // There are eight valid frames without a gap, but the layer changes after the second. Even the
  // non-strict probe refuses them, because neither the 2 nor the 6 frames of one layer are enough.
  Bytes change;
  Append(change, MpegAudioFrame(), 2);
  Append(change, MpegAudioFrame(true), 6);
  SPL_AES::AESStreamDescriptor changed;
  EXPECT_FALSE(changed.Detect(change.data(), uint32_t(change.size()), false));
}

TEST(AC3AndADTSProbes, TwoFramesEndingTheBlockAndHeaderChanges) {
  Bytes two;
  // Two 512-byte frames make 1024 bytes, so the second frame ends exactly where the block ends.
  // The probe has to accept that without seeing a third sync word.
  Append(two, Ac3Frame(), 2);
  SPL_AC3::AC3StreamDescriptor ac3;
  EXPECT_TRUE(ac3.Detect(two.data(), uint32_t(two.size()), true));
  EXPECT_EQ(ac3.header.channels, 2);
  Bytes one = Ac3Frame();
  SPL_AC3::AC3StreamDescriptor single;
  EXPECT_FALSE(single.Detect(one.data(), uint32_t(one.size()), true));

  Bytes adts;
  Append(adts, AdtsFrame(), 2);
  SPL_AAC::AACStreamDescriptor aac;
  EXPECT_TRUE(aac.Detect(adts.data(), uint32_t(adts.size()), true));
  ASSERT_EQ(aac.GetConfigSize(), 300u);  // the frame where recognition ended
  EXPECT_EQ(aac.GetConfigData()[0], 0xFF);
  EXPECT_EQ(aac.latm, 0);

  // A rate change after two frames: non-strict goes on with the new header, strict fails.
  Bytes rate;
  // Sampling index 3 is 48 kHz and index 4 is 44.1 kHz. The header left in the descriptor must be
  // that of the later run, not that of the first frame.
  Append(rate, AdtsFrame(3), 2);
  Append(rate, AdtsFrame(4), 8);
  SPL_AAC::AACStreamDescriptor loose, strict;
  EXPECT_TRUE(loose.Detect(rate.data(), uint32_t(rate.size()), false));
  EXPECT_EQ(loose.header.samplingRate, 44100u);
  EXPECT_FALSE(strict.Detect(rate.data(), uint32_t(rate.size()), true));
}

TEST(LATMProbe, SyncVersionAndConfigurationBytes) {
  // The fields up to the CRC flag take 25 + 15 + 16 + 13 = 69 bits, so the configuration ends
  // inside the ninth byte. The bit positions matter below: useSameStreamMux is bit 24 and
  // audioMuxVersion bit 25, the top two bits of byte 3.
  Bits b;
  b.u(11, 0x2B7).u(13, 40).u(1, 0);           // LOAS sync, length, useSameStreamMux 0
  b.u(1, 0).u(1, 1).u(6, 0).u(4, 0).u(3, 0);  // StreamMuxConfig: version 0, one layer
  b.u(5, 2).u(4, 3).u(4, 2).u(3, 0);          // AAC LC, 48 kHz, stereo
  b.u(3, 0).u(8, 0xFF).u(1, 0).u(1, 0);       // frame length type 0, no other data, no CRC
  b.u(8, 30);                                 // PayloadLengthInfo (numSubFrames 0: none read)
  Bytes frame = b.get();
  // The LOAS length counts the bytes after the 3-byte header, so a length of 40 makes a 43-byte
  // frame.
  frame.resize(43, 0x11);
  SPL_AAC::AACStreamDescriptor aac;
  ASSERT_TRUE(aac.DetectLATM(frame.data(), uint32_t(frame.size())));
  EXPECT_EQ(aac.latm, 1);
  EXPECT_EQ(aac.header.samplingRate, 48000u);
  EXPECT_EQ(aac.header.channels, 2);
  EXPECT_EQ(aac.header.sampling_frequency_index, 3);
  EXPECT_GE(aac.GetConfigSize(), 8u);
  EXPECT_LE(aac.GetConfigSize(), frame.size());

  // The configuration never reaches past the block: a frame cut right after its config.
  SPL_AAC::AACStreamDescriptor cut;
  // Nine bytes hold all 69 bits of the configuration although the length field announces 43. The
  // probe accepts the cut frame, and the configuration size is clamped to the block.
  ASSERT_TRUE(cut.DetectLATM(frame.data(), 9));
  EXPECT_EQ(cut.GetConfigSize(), 9u);

  Bytes wrongSync = frame;
  // The sync 0x2B7 begins with byte 0x56; 0x57 turns the eleven bits into 0x2BF. The same
  // descriptor then takes all three bad frames, which shows that failed probes do not leave it
  // marked as detected.
  wrongSync[0] = 0x57;
  SPL_AAC::AACStreamDescriptor other;
  EXPECT_FALSE(other.DetectLATM(wrongSync.data(), uint32_t(wrongSync.size())));
  Bytes version1 = frame;
  version1[3] |= 0x40;  // audioMuxVersion
  EXPECT_FALSE(other.DetectLATM(version1.data(), uint32_t(version1.size())));
  Bytes sameMux = frame;
  sameMux[3] |= 0x80;  // useSameStreamMux: no configuration in this frame
  EXPECT_FALSE(other.DetectLATM(sameMux.data(), uint32_t(sameMux.size())));
  EXPECT_FALSE(other.IsDetected());
}

namespace {

// Puts the 00 00 01 prefix and the start code value in front of a body that is already packed into
// bytes.
Bytes Mpeg2Start(uint8_t code, std::initializer_list<uint8_t> body) {
  Bytes b = {0, 0, 1, code};
  b.insert(b.end(), body);
  return b;
}
// 720x576, 4:3, 25 Hz, bit rate value 1000, with marker bit, vbv 112, no matrices.
const Bytes kSeqHdr = [] {
  Bits b;
  b.u(32, 0x1B3).u(12, 720).u(12, 576).u(4, 2).u(4, 3).u(18, 1000).u(1, 1).u(10, 112).u(3, 0);
  return b.get();
}();
const Bytes kSeqExt = Mpeg2Start(0xB5, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
const Bytes kGop = Mpeg2Start(0xB8, {0x00, 0x08, 0x00, 0x40});
Bytes Picture(uint32_t type) {
  Bits b;
  b.u(32, 0x100).u(10, 0).u(3, type).u(16, 0xFFFF);
  // P and B pictures carry a forward vector flag and f_code (4 bits), and B pictures the same
  // again for backward. Without them the bits that follow would be read at the wrong position.
  if (type >= 2) b.u(4, 0x7);
  if (type == 3) b.u(4, 0x7);
  b.u(8, 0);
  return b.get();
}
const Bytes kPicCodingExt = Mpeg2Start(0xB5, {0x8F, 0xFF, 0xF3, 0x41, 0x80});

}  // namespace

TEST(VESProbe, SkipsToASequenceFollowedByAnIOrPPicture) {
  Bytes b;
  for (const Bytes* p : {&kSeqHdr, &kSeqExt, &kGop}) Append(b, *p);
  Append(b, Picture(3));  // a B picture first: not a start
  Append(b, Bytes(20, 0x55));
  // Offset of the second sequence header, where the probe is expected to resume. The 0x55 filler
  // before it contains no start code prefix.
  const size_t second = b.size();
  for (const Bytes* p : {&kSeqHdr, &kSeqExt, &kGop}) Append(b, *p);
  Append(b, Picture(1));
  Append(b, kPicCodingExt);
  Append(b, Bytes(200, 0x55));
  Append(b, Bytes{0, 0, 1, 0x01});
  SPL_VES::VESStreamDetector ves;
  ASSERT_TRUE(ves.Detect(b.data(), uint32_t(b.size())));
  EXPECT_EQ(ves.resume, b.data() + second);
  // 12 bytes of sequence header and 10 of extension make 22. The group of pictures header that
  // follows them is not part of the configuration.
  EXPECT_EQ(ves.GetConfigSize(), kSeqHdr.size() + kSeqExt.size());
  EXPECT_EQ(ves.pictureHdr.pictureType, 1u);
  EXPECT_TRUE(ves.pictureCodingExt.IsValid());

  // Only the first sequence: no I or P picture, and the resume position is that sequence.
  Bytes only(b.begin(), b.begin() + long(second));
  SPL_VES::VESStreamDetector none;
  EXPECT_FALSE(none.Detect(only.data(), uint32_t(only.size())));
  // A failed probe still sets the resume position. Here it stays on the sequence header, so a
  // caller that keeps the data from there loses nothing if a usable picture follows later.
  EXPECT_EQ(none.resume, only.data());
  Bytes noise(10000, 0x42);
  EXPECT_FALSE(none.Detect(noise.data(), uint32_t(noise.size())));
  // With no start code at all, everything but the last 100 of the 10000 bytes can be dropped.
  EXPECT_EQ(none.resume, noise.data() + 9900);
}

TEST(AES3Descriptor, FourEqualHeadersComplete) {
  const uint8_t h16[4] = {0x01, 0x00, 0x40, 0x00};
  const uint8_t h24[4] = {0x01, 0x00, 0x40, 0x20};
  // The last byte has bits set in its low nibble, which is zero in both good headers. Such a
  // header sets the count to 0, whereas a valid but different one counts as the first of a new
  // run.
  const uint8_t bad[4] = {0x01, 0x00, 0x40, 0x05};
  SPL_AES3::AES3StreamDescriptor d;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.AddFrame(h16, 4));
  EXPECT_FALSE(d.IsComplete());
  d.AddFrame(h16, 4);
  EXPECT_TRUE(d.IsComplete());
  d.AddFrame(h24, 4);  // a change of the bit-depth code restarts the count at 1
  EXPECT_EQ(d.count, 1);
  d.AddFrame(bad, 4);
  EXPECT_EQ(d.count, 0);
  EXPECT_FALSE(d.IsDetected());
}

TEST(Descriptors, CopiesAndTheSubpictureDescriptor) {
  SPL_SUBP::SUBPStreamDescriptor subp;
  // This descriptor counts as detected from construction, and Reset does not change that, unlike
  // the audio descriptor further down.
  EXPECT_TRUE(subp.IsDetected());
  const uint8_t start[6] = {0x20, 0x01, 0x00, 0x00, 0x80, 0x99};
  // A continuation before any unit start is refused, and its 3 bytes do not enter the total:
  // received is later 6 + 4 = 10.
  EXPECT_FALSE(subp.AddData(start + 1, 3, 0));
  EXPECT_TRUE(subp.AddData(start, 6, 1));
  // Byte 0 is skipped; bytes 1-2 (01 00) give the size and bytes 3-4 (00 80) the control offset,
  // both big-endian.
  EXPECT_EQ(subp.unitSize, 0x100);
  EXPECT_EQ(subp.controlOffset, 0x80);
  EXPECT_TRUE(subp.AddData(start, 4, 0));
  EXPECT_EQ(subp.received, 10u);
  subp.Reset();
  EXPECT_TRUE(subp.IsDetected());

  Bytes frames;
  Append(frames, MpegAudioFrame(), 7);
  SPL_AES::AESStreamDescriptor detected;
  ASSERT_TRUE(detected.Detect(frames.data(), uint32_t(frames.size()), true));
  const uint8_t cfg[3] = {1, 2, 3};
  detected.SetConfigData(cfg, 3);
  SPL_AES::AESStreamDescriptor copy(detected);
  EXPECT_TRUE(copy.IsDetected());
  ASSERT_EQ(copy.GetConfigSize(), 3u);
  // The copy owns its own configuration bytes. firstFrame is not carried over, since it points
  // into the block handed to Detect, which belongs to the caller.
  EXPECT_NE(copy.GetConfigData(), detected.GetConfigData());
  EXPECT_EQ(copy.GetConfigData()[2], 3);
  EXPECT_EQ(copy.firstFrame, nullptr);
  EXPECT_EQ(copy.header.samplingRate, 48000u);

  SPL_AES::AESStreamDescriptor undetected;
  copy = undetected;  // nothing taken from an undetected source but its headers
  // Assigning from an undetected source drops the configuration but leaves the detected flag set.
  // Only Reset clears it, also after the self-assignment below.
  EXPECT_EQ(copy.GetConfigData(), nullptr);
  EXPECT_TRUE(copy.IsDetected());
  copy = copy;
  copy.Reset();
  EXPECT_FALSE(copy.IsDetected());

  SPL_H264::H264StreamDescriptor h264;
  h264.SetDetected();
  ASSERT_TRUE(h264.SetConfigData(nullptr, 16));  // left to the caller, zero-filled
  EXPECT_EQ(h264.GetConfigData()[15], 0);
  h264.nalLengthSize = 4;
  SPL_H264::H264StreamDescriptor h264copy(h264);
  EXPECT_EQ(h264copy.nalLengthSize, 4u);
  EXPECT_TRUE(h264copy.IsDetected());
}
