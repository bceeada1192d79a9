// MPEG-4 systems descriptors written with Write and parsed back, the walker's rules, the
// sync-layer header under several configurations, and the SL carrier.
#include <gtest/gtest.h>

#include <memory>

#include "mp4sys_test_util.h"
#include "spl/sl_streams.h"

namespace {

using namespace spl_mp4sys_test;
using namespace SPL_MPEG4;

TEST(Mpeg4Descriptors, SLConfigRoundTrips) {
  std::vector<MPEG4DescriptorSLConfig> configs;
  configs.push_back(TimedConfig());
  MPEG4DescriptorSLConfig full;
  full.useAccessUnitStartFlag = full.useRandomAccessPointFlag = full.usePaddingFlag = full.durationFlag = 1;
  full.timeStampResolution = 1000;
  full.OCRResolution = 27000000;
  full.timeStampLength = 40;  // no time stamps in the packets: the start stamps follow
  full.OCRLength = 42;
  full.AU_Length = 24;
  full.instantBitrateLength = 12;
  full.degradationPriorityLength = 15;
  full.AU_seqNumLength = 31;
  full.packetSeqNumLength = 16;
  full.timeScale = 90000;
  full.accessUnitDuration = 3600;
  full.compositionUnitDuration = 1800;
  full.startDecodingTimeStamp = 0x12'3456'789A;
  full.startCompositionTimeStamp = 0xAB'CDEF'0123;
  full.valid = 1;
  configs.push_back(full);
  MPEG4DescriptorSLConfig wide = full;  // 200-bit stamps keep their low 64 bits
  wide.timeStampLength = 200;
  wide.startDecodingTimeStamp = 0xFEDC'BA98'7654'3210;
  configs.push_back(wide);
  for (const MPEG4DescriptorSLConfig& c : configs) {
    const Bytes b = Written(c);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0], 0x06);
    EXPECT_EQ(b[1], b.size() - 2);
    MPEG4DescriptorSLConfig back;
    uint32_t taken = 0;
    ASSERT_TRUE(back.Parse(b.data(), uint32_t(b.size()), &taken));
    EXPECT_EQ(taken, b.size());
    EXPECT_TRUE(back == c) << int(c.timeStampLength);
  }
  // Predefined 1: no flags, 32-bit stamps at 1000 Hz, the start stamps follow.
  const Bytes pre1 = {0x06, 9, 1, 0, 0, 0, 7, 0, 0, 0, 9};
  MPEG4DescriptorSLConfig p;
  uint32_t taken = 0;
  ASSERT_TRUE(p.Parse(pre1.data(), uint32_t(pre1.size()), &taken));
  EXPECT_EQ(p.timeStampLength, 32);
  EXPECT_EQ(p.timeStampResolution, 1000u);
  EXPECT_EQ(p.startDecodingTimeStamp, 7u);
  EXPECT_EQ(p.startCompositionTimeStamp, 9u);
  EXPECT_EQ(Written(p), pre1);
  // Predefined 2 is three bytes, and parses as the last bytes there are.
  const Bytes pre2 = {0x06, 1, 2};
  ASSERT_TRUE(p.Parse(pre2.data(), 3, &taken));
  EXPECT_EQ(p.useTimeStampsFlag, 1);
  EXPECT_EQ(Written(p), pre2);
  // A body that runs out fails; another tag is not parsed.
  const Bytes cut = {0x06, 3, 0, 0xFF, 0};
  EXPECT_FALSE(p.Parse(cut.data(), uint32_t(cut.size()), &taken));
  EXPECT_FALSE(p.Parse(pre1.data(), 3, &taken));
  const Bytes other = {0x07, 2, 1, 0};
  EXPECT_FALSE(p.Parse(other.data(), 4, &taken));
}

TEST(Mpeg4Descriptors, EsOdAndIodRoundTrips) {
  const Bytes sps = {0x67, 0x64, 0x00, 0x0C, 0xAC, 0xD9, 0x41, 0x41, 0xFB, 0x01, 0x10};
  const Bytes pps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
  std::unique_ptr<MPEG4DescriptorES> video(MakeES(0x101, 4, 0x21, AvcConfig(sps, pps), TimedConfig()));
  video->streamDependenceFlag = 1;
  video->OCRstreamFlag = 1;
  video->OCR_ES_Id = 0x55;
  video->streamPriority = 9;
  std::unique_ptr<MPEG4DescriptorES> audio(MakeES(0x102, 5, 0x40, {0x12, 0x10}, TimedConfig()));
  const Bytes vb = Written(*video);
  ASSERT_FALSE(vb.empty());
  // With both flags the nested descriptors begin 7 bytes after the length byte.
  EXPECT_EQ(vb[2 + 7], 0x04);
  auto back = std::make_unique<MPEG4DescriptorES>();
  uint32_t taken = 0;
  ASSERT_TRUE(back->Parse(vb.data(), uint32_t(vb.size()), &taken));
  EXPECT_EQ(taken, vb.size());
  EXPECT_EQ(back->ES_ID, 0x101);
  EXPECT_EQ(back->OCR_ES_Id, 0x55);
  EXPECT_EQ(back->streamPriority, 9);
  EXPECT_EQ(back->decoderConfig.streamType, 4);
  EXPECT_EQ(back->decoderConfig.bufferSizeDB, 0x1234u);
  EXPECT_TRUE(back->slConfig == video->slConfig);
  ASSERT_TRUE(back->decoderConfig.decoderSpecificInfo.avc.IsValid());
  EXPECT_EQ(back->decoderConfig.decoderSpecificInfo.avc.sequenceParameterSets[0].length, sps.size());
  EXPECT_EQ(Written(*back), vb);

  MPEG4DescriptorOD od;
  od.id = 3;
  od.valid = 1;
  od.OnES(*video);
  od.OnES(*audio);
  const Bytes ob = Written(od);
  ASSERT_FALSE(ob.empty());
  MPEG4DescriptorOD odBack;
  ASSERT_TRUE(odBack.Parse(ob.data(), uint32_t(ob.size()), &taken));
  EXPECT_EQ(odBack.id, 3);
  ASSERT_EQ(odBack.esDescriptors.size(), 2u);
  EXPECT_EQ(odBack.esDescriptors[1].decoderConfig.decoderSpecificInfo.audio.audioObjectType, 2);
  EXPECT_EQ(Written(odBack), ob);

  MPEG4DescriptorIOD iod;
  iod.Scope_of_IOD_label = 0x10;
  iod.IOD_label = 1;
  iod.id = 1;
  iod.includeInlineProfileLevelFlag = 1;
  iod.audioProfileLevelIndication = 0x29;
  iod.visualProfileLevelIndication = 0x7F;
  iod.valid = 1;
  iod.OnES(*audio);
  const Bytes ib = Written(iod);
  ASSERT_FALSE(ib.empty());
  EXPECT_EQ(ib[4], 0x02);
  EXPECT_EQ(ib[5], ib.size() - 6);
  MPEG4DescriptorIOD iodBack;
  ASSERT_TRUE(iodBack.Parse(ib.data(), uint32_t(ib.size()), &taken));
  EXPECT_EQ(iodBack.visualProfileLevelIndication, 0x7F);
  EXPECT_EQ(iodBack.includeInlineProfileLevelFlag, 1);
  ASSERT_NE(iodBack.FindESDescriptor(0x102), nullptr);
  EXPECT_EQ(iodBack.FindESDescriptor(0x101), nullptr);
  EXPECT_EQ(Written(iodBack), ib);
  Bytes notInitial = ib;
  notInitial[4] = 0x10;
  EXPECT_FALSE(iodBack.Parse(notInitial.data(), uint32_t(notInitial.size()), &taken));
  // A descriptor too large for its one length byte is not written.
  MPEG4DescriptorOD big;
  for (int i = 0; i < 4; ++i) big.OnES(*video);
  EXPECT_TRUE(Written(big).empty());
}

// Walks over hand-made bytes: the object descriptor id, unknown tags, merges.
TEST(Mpeg4Descriptors, WalkerRules) {
  std::unique_ptr<MPEG4DescriptorES> a(MakeES(1, 5, 0x40, {}, TimedConfig()));
  std::unique_ptr<MPEG4DescriptorES> b(MakeES(2, 4, 0x21, {}, TimedConfig()));
  Bytes body = {0x40, 0x5F};  // ObjectDescriptorID 0x101, URL flag 0
  const Bytes ea = Written(*a), eb = Written(*b);
  body.insert(body.end(), ea.begin(), ea.end());
  body.insert(body.end(), {0x0E, 2, 9, 9});
  body.insert(body.end(), eb.begin(), eb.end());
  Bytes d = {0x01, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  MPEG4DescriptorOD od;
  uint32_t taken = 0;
  ASSERT_TRUE(od.Parse(d.data(), uint32_t(d.size()), &taken));
  EXPECT_EQ(od.id, 1);
  ASSERT_EQ(od.esDescriptors.size(), 2u);
  EXPECT_EQ(od.esDescriptors[1].ES_ID, 2);
  // A length past the bytes ends the walk there; the last descriptor is read from the
  // bytes there are.
  Bytes cut = d;
  cut.resize(d.size() - 3);
  ASSERT_TRUE(od.Parse(cut.data(), uint32_t(cut.size()), &taken));
  ASSERT_EQ(od.esDescriptors.size(), 2u);
  EXPECT_FALSE(od.esDescriptors[1].slConfig.IsValid());
  // Merge: the same ES id replaces in place, a new one is appended.
  MPEG4DescriptorOD update;
  std::unique_ptr<MPEG4DescriptorES> a2(MakeES(1, 5, 0x40, {}, TimedConfig()));
  a2->streamPriority = 7;
  std::unique_ptr<MPEG4DescriptorES> c(MakeES(3, 5, 0x40, {}, TimedConfig()));
  update.OnES(*a2);
  update.OnES(*c);
  od.Merge(update);
  ASSERT_EQ(od.esDescriptors.size(), 3u);
  EXPECT_EQ(od.esDescriptors[0].streamPriority, 7);
  EXPECT_EQ(od.esDescriptors[2].ES_ID, 3);

  // Nested ES descriptors far deeper than any real stream: the walk stops at its bound.
  Bytes nest = {0x04, 2, 0, 0};
  for (int i = 0; i < 60; ++i) {
    Bytes e = {0x03, uint8_t(nest.size() + 3), 0, uint8_t(i), 0};
    e.insert(e.end(), nest.begin(), nest.end());
    nest = e.size() <= 250 ? e : nest;
  }
  MPEG4DescriptorOD deep;
  Bytes dd = {0x01, uint8_t(nest.size() + 2), 0, 0x5F};
  dd.insert(dd.end(), nest.begin(), nest.end());
  EXPECT_TRUE(deep.Parse(dd.data(), uint32_t(dd.size()), &taken));
  EXPECT_EQ(deep.esDescriptors.size(), 1u);
}

TEST(Mpeg4SyncLayer, HeaderLayouts) {
  MPEG4HdrSyncLayer h;
  const Bytes data = {0xD0, 0x00, 0x00, 0x2B, 0xF2, 0x00, 0xAA};
  EXPECT_FALSE(h.Parse(data.data(), 7));
  // Predefined 1 (no flags, time stamps off): no header at all.
  MPEG4DescriptorSLConfig pre1;
  pre1.predefined = 1;
  pre1.timeStampLength = 32;
  ASSERT_TRUE(h.ParseWithConfig(data.data(), 7, pre1));
  EXPECT_EQ(h.headerSize, 0u);
  // Padding flag only, set, with 0 padding bits: 4 bits, 1 byte.
  MPEG4DescriptorSLConfig pad;
  pad.usePaddingFlag = 1;
  const Bytes padded = {0x80};
  ASSERT_TRUE(h.ParseWithConfig(padded.data(), 1, pad));
  EXPECT_EQ(h.paddingFlag, 1);
  EXPECT_EQ(h.headerSize, 1u);
  // The timed layout: start, end, a CTS of 90000.
  const Bytes timed = TimedHeader(90000);
  ASSERT_TRUE(h.ParseWithConfig(timed.data(), uint32_t(timed.size()), TimedConfig()));
  EXPECT_EQ(h.accessUnitStartFlag, 1);
  EXPECT_EQ(h.compositionTimeStampFlag, 1);
  EXPECT_EQ(h.compositionTimeStamp, 90000u);
  EXPECT_EQ(h.headerSize, 5u);
  EXPECT_FALSE(h.ParseWithConfig(timed.data(), 4, TimedConfig()));
  // Wide fields: a 100-bit object clock reference keeps its low 64 bits.
  MPEG4DescriptorSLConfig ocr;
  ocr.OCRLength = 100;
  Bytes wide(14, 0);
  SPL::BitstreamWriter w;
  w.Init(wide.data(), 14);
  w.PutBits(1, 1);
  w.PutBits(0, 36);
  w.PutBits(0x0123'4567'89AB'CDEF, 64);
  ASSERT_TRUE(h.ParseWithConfig(wide.data(), 14, ocr));
  EXPECT_EQ(h.objectClockReference, 0x0123'4567'89AB'CDEFu);
  EXPECT_EQ(h.headerSize, 13u);
}

TEST(Mpeg4SyncLayer, CarrierSignalsPayloadAfterTheHeader) {
  SPL::StreamID id;
  id.Set(1, 0xE0, 0, 0x102, 1);
  SPL_PS::PSPESStreamSL s(id, nullptr);
  s.SetSLConfig(TimedConfig());
  Bytes pes = {0, 0, 1, 0xFA, 0, 0, 0x81, 0, 0};
  const Bytes sl = TimedHeader(90000);
  pes.insert(pes.end(), sl.begin(), sl.end());
  pes.insert(pes.end(), {0, 0, 0, 2, 0x09, 0xF0});
  pes[5] = uint8_t(pes.size() - 6);
  SPL_PS::PSPesPacket h;
  ASSERT_TRUE(h.Parse(pes.data(), uint32_t(pes.size()), 1));
  SPL::BaseEventParser<SPL_PS::PSPesPacket> e;
  e.Set(&h, 100, pes.data(), uint32_t(pes.size()), 0);
  SPL::ConsumeResult r;
  ASSERT_TRUE(s.OnEvent(&e, &r));
  EXPECT_EQ(s.GetCompositionTime(), 10000000);
  EXPECT_EQ(s.GetPayloadEvent().GetSize(), 6u);
  EXPECT_EQ(s.GetPayloadEvent().GetPosition(), 100 + 9 + 5);
  EXPECT_EQ(s.GetState(), SPL_PS::PES_PAYLOAD);
  // A packet without payload is refused.
  Bytes empty = {0, 0, 1, 0xFA, 0, 3, 0x81, 0, 0};
  ASSERT_TRUE(h.Parse(empty.data(), uint32_t(empty.size()), 1));
  e.Set(&h, 200, empty.data(), uint32_t(empty.size()), 0);
  EXPECT_FALSE(s.OnEvent(&e, &r));
  s.Release();
}

}  // namespace
