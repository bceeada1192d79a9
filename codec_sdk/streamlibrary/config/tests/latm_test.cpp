// LATM mux configuration, AudioSpecificConfig and PayloadLengthInfo on hand-built bits.
#include <gtest/gtest.h>

#include "spl/aac_latm.h"
#include "spl_test/bits.h"

using spl_video_test::Bits;
using namespace SPL_AAC;

namespace {

// AudioSpecificConfig of AAC LC at a sampling index with a channel configuration, with the
// three GASpecificConfig bits 0.
Bits& AscLC(Bits& b, uint32_t index, uint32_t channels) { return b.u(5, 2).u(4, index).u(4, channels).u(3, 0); }

}  // namespace

TEST(AudioSpecificConfig, FieldsAndBitsConsumed) {
  Bits b;
  AscLC(b, 3, 2).u(16, 0xFFFF);
  SPL::BitstreamReader r;
  r.Init(b.get().data(), uint32_t(b.get().size()));
  AACAudioSpecificConfig asc;
  ASSERT_TRUE(asc.Parse(r));
  EXPECT_EQ(asc.audioObjectType, 2);
  EXPECT_EQ(asc.samplingFrequency, 48000u);
  EXPECT_EQ(asc.channelConfiguration, 2);
  EXPECT_EQ(r.GetBitsConsumed(), 16u);

  Bits x;  // index 15: the next 24 bits are the frequency
  x.u(5, 2).u(4, 15).u(24, 12345).u(4, 1).u(3, 0);
  ASSERT_TRUE(asc.Parse(x.get().data(), uint32_t(x.get().size())));
  EXPECT_EQ(asc.samplingFrequency, 12345u);
  EXPECT_EQ(asc.channelConfiguration, 1);
  EXPECT_EQ(AACAudioSpecificConfig::SamplingFrequencyFromIndex(12), 7350u);
  EXPECT_EQ(AACAudioSpecificConfig::SamplingFrequencyFromIndex(13), 0u);
}

TEST(AudioSpecificConfig, GASpecificConfigReadsCoreDelayAndExtension) {
  Bits b;  // dependsOnCoreCoder with its 14-bit delay, extension flag with extensionFlag3
  b.u(1, 0).u(1, 1).u(14, 0x1234).u(1, 1).u(1, 0).u(8, 0xAA);
  SPL::BitstreamReader r;
  r.Init(b.get().data(), uint32_t(b.get().size()));
  AACGASpecificConfig ga;
  ASSERT_TRUE(ga.Parse(r, 2, 2));
  EXPECT_EQ(r.GetBitsConsumed(), 18u);
  EXPECT_EQ(r.Read(8), 0xAAu);
}

TEST(StreamMuxConfig, VersionOneAndFrameLengthTypeTwoFail) {
  Bits v1;
  v1.u(1, 1).u(7, 0);
  AACLATMStreamMuxConfig mux;
  EXPECT_FALSE(mux.Parse(v1.get().data(), uint32_t(v1.get().size())));
  EXPECT_FALSE(mux.IsValid());

  Bits t2;
  t2.u(1, 0).u(1, 1).u(6, 0).u(4, 0).u(3, 0);
  AscLC(t2, 4, 2).u(3, 2).u(16, 0);
  EXPECT_FALSE(mux.Parse(t2.get().data(), uint32_t(t2.get().size())));
}

TEST(StreamMuxConfig, TwoLayersShareAConfigAndLengthsFollowTheirTypes) {
  Bits b;
  b.u(1, 0).u(1, 1).u(6, 0).u(4, 0).u(3, 1);  // version 0, same framing, 1 subframe, 1 program, 2 layers
  AscLC(b, 4, 2).u(3, 0).u(8, 0xFF);            // layer 0: config, type 0, buffer fullness
  b.u(1, 1).u(3, 1).u(9, 300);                  // layer 1: same config, type 1, frame length
  b.u(1, 0).u(1, 0);                            // no other data, no CRC
  b.u(8, 255).u(8, 255).u(8, 10);               // PayloadLengthInfo of layer 0 (layer 1 reads nothing)
  b.u(8, 0x5A);
  SPL::BitstreamReader r;
  r.Init(b.get().data(), uint32_t(b.get().size()));
  AACLATMStreamMuxConfig mux;
  ASSERT_TRUE(mux.Parse(r));
  EXPECT_EQ(mux.numLayer[0], 1);
  EXPECT_EQ(mux.streamID[0][0], 0);
  EXPECT_EQ(mux.streamID[0][1], 1);
  EXPECT_EQ(mux.laySIndx[1], 1);
  EXPECT_TRUE(mux.config[0].IsValid());
  EXPECT_EQ(mux.config[0].samplingFrequency, 44100u);
  EXPECT_FALSE(mux.config[1].IsValid());
  EXPECT_EQ(mux.frameLengthType[1], 1);
  AACPayloadLengthInfo lengths;
  ASSERT_TRUE(lengths.Parse(r, mux));
  EXPECT_EQ(lengths.MuxSlotLengthBytes[0], 520);
  EXPECT_EQ(lengths.MuxSlotLengthBytes[1], 0);
  EXPECT_EQ(r.Read(8), 0x5Au);
}

TEST(PayloadLengthInfo, ChunksNameTheirStreams) {
  Bits m;
  m.u(1, 0).u(1, 0).u(6, 0).u(4, 0).u(3, 0);
  AscLC(m, 3, 1).u(3, 0).u(8, 0).u(1, 1).u(1, 1).u(8, 0).u(1, 0).u(1, 1).u(8, 0);  // other data, CRC
  AACLATMStreamMuxConfig mux;
  ASSERT_TRUE(mux.Parse(m.get().data(), uint32_t(m.get().size())));
  EXPECT_EQ(mux.allStreamsSameTimeFraming, 0);
  Bits p;
  p.u(4, 1).u(4, 0).u(8, 20).u(1, 1).u(4, 0).u(8, 7).u(1, 0);  // two chunks of stream 0
  AACPayloadLengthInfo lengths;
  ASSERT_TRUE(lengths.Parse(p.get().data(), uint32_t(p.get().size()), mux));
  EXPECT_EQ(lengths.MuxSlotLengthBytes[0], 7);
  EXPECT_EQ(lengths.AuEndFlag[0], 0);
  EXPECT_EQ(lengths.progCIndx[1], 0);
}

TEST(StreamMuxConfig, EndlessBytesStopAtTheRangeEnd) {
  // All ones: the escape loop of the other-data length and the 255 runs end where the
  // reader runs out (bits past the range read 0).
  std::vector<uint8_t> ones(64, 0xFF);
  ones[0] = 0x40;  // version 0, same framing
  AACLATMStreamMuxConfig mux;
  mux.Parse(ones.data(), uint32_t(ones.size()));
  AACPayloadLengthInfo lengths;
  EXPECT_TRUE(lengths.Parse(ones.data(), uint32_t(ones.size()), mux));
}
