// MPEG-4 systems in a transport stream: object descriptor sections, and a hand-built SL
// stream (IOD in the PMT, an OD section, SL-packetised length-prefixed H.264 and ADTS
// frames) of ffmpeg's elementary streams, whose H.264 events equal the Annex B stream's.
#include <gtest/gtest.h>

#include <memory>

#include "../../mp4sys/tests/mp4sys_test_util.h"
#include "spl_test/feed.h"
#include "ts_test_util.h"
#include "zandu_test/peers.h"

namespace {

using spl_ts_test::Bytes;
using namespace spl_mp4sys_test;
using SPL_MPEG4::MPEG4DescriptorES;
using SPL_MPEG4::MPEG4DescriptorOD;

// The caller owns the result. With only the start and end flags in use, the SL header fits in the
// single byte ODSection writes.
MPEG4DescriptorES* ODStreamES() {
  SPL_MPEG4::MPEG4DescriptorSLConfig sl;
  sl.useAccessUnitStartFlag = sl.useAccessUnitEndFlag = 1;
  sl.valid = 1;
  return MakeES(1, 1, 0x01, {}, sl);
}

// An OD section: its SL header (start and end), an ObjectDescriptorUpdate of the object
// descriptors.
Bytes ODSection(const std::vector<const MPEG4DescriptorOD*>& ods, uint8_t command = 0x01) {
  // The descriptors' total length goes into one byte after the command. It has to stay below 128,
  // since in MPEG-4's size coding a set top bit means that another length byte follows.
  Bytes all;
  for (const MPEG4DescriptorOD* od : ods) {
    const Bytes b = Written(*od);
    all.insert(all.end(), b.begin(), b.end());
  }
  Bytes body = {0xC0, command, uint8_t(all.size())};
  body.insert(body.end(), all.begin(), all.end());
  return spl_ts_test::Section(0x05, 0, body);
}

TEST(ObjectDescriptorSection, UpdatesMergeAndLookUps) {
  std::unique_ptr<MPEG4DescriptorES> odes(ODStreamES());
  std::unique_ptr<MPEG4DescriptorES> a(MakeES(0x101, 4, 0x21, {}, TimedConfig()));
  std::unique_ptr<MPEG4DescriptorES> b(MakeES(0x102, 5, 0x40, {0x12, 0x10}, TimedConfig()));
  MPEG4DescriptorOD one, two;
  one.id = 1;
  one.OnES(*a);
  two.id = 2;
  two.OnES(*a);
  SPL_TS::TSSection14496 s;
  const Bytes first = ODSection({&one, &two});
  ASSERT_TRUE(s.ParseSection(first.data(), uint32_t(first.size()), odes->slConfig));
  ASSERT_EQ(s.GetObjectDescriptors().size(), 2u);
  // The same ES id in two object descriptors: the earlier one answers.
  EXPECT_EQ(s.FindESDescriptor(0x101), &s.GetObjectDescriptors()[0]->esDescriptors[0]);
  // A repeated object descriptor with one new ES descriptor: one object, both streams.
  MPEG4DescriptorOD again;
  // Reusing id 1 makes this an update of an object already known, so the list must stay at two
  // entries while the first one gains a stream.
  again.id = 1;
  again.OnES(*b);
  const Bytes second = ODSection({&again});
  ASSERT_TRUE(s.ParseSection(second.data(), uint32_t(second.size()), odes->slConfig));
  ASSERT_EQ(s.GetObjectDescriptors().size(), 2u);
  EXPECT_EQ(s.GetObjectDescriptors()[0]->esDescriptors.size(), 2u);
  ASSERT_NE(s.FindESDescriptor(0x102), nullptr);
  EXPECT_EQ(s.FindESDescriptor(0x103), nullptr);
  // A remove command is accepted without effect; another table id is refused.
  const Bytes remove = ODSection({&again}, 0x02);
  EXPECT_TRUE(s.ParseSection(remove.data(), uint32_t(remove.size()), odes->slConfig));
  EXPECT_EQ(s.GetObjectDescriptors()[0]->esDescriptors.size(), 2u);
  Bytes other = first;
  other[0] = 0x04;
  EXPECT_FALSE(s.ParseSection(other.data(), uint32_t(other.size()), odes->slConfig));
  // A command length past the section reads only the section's bytes.
  Bytes longer = second;
  // Byte 10 is the command's length: 8 bytes of section header, one of SL header, one of command
  // tag. The CRC is not recomputed after the change, and the parse is still expected to succeed.
  longer[10] = 0xFF;
  EXPECT_TRUE(s.ParseSection(longer.data(), uint32_t(longer.size()), odes->slConfig));
  // A section shorter than its header, or with nothing after it.
  EXPECT_FALSE(s.ParseSection(first.data(), 7, odes->slConfig));
  // With predefined configuration 1 there is no SL header: the command follows at once.
  SPL_MPEG4::MPEG4DescriptorSLConfig pre1;
  pre1.predefined = 1;
  Bytes bare = second;
  // Removes the SL header byte and lowers section_length by one, so that the section still ends
  // with its bytes.
  bare.erase(bare.begin() + 8);
  bare[2] = uint8_t(bare[2] - 1);
  EXPECT_TRUE(s.ParseSection(bare.data(), uint32_t(bare.size()), pre1));
}

// NAL units of an Annex B stream (without their start codes).
std::vector<Bytes> NalUnits(const Bytes& es) {
  std::vector<Bytes> units;
  // npos means that no start code has been seen yet, so bytes before the first one belong to no
  // unit.
  size_t start = std::string::npos;
  for (size_t i = 0; i + 3 <= es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      if (start != std::string::npos) {
        // Zeros before a start code are not part of the unit; the last may be the first byte of a
        // four-byte start code. For 00 00 01 67 AA 00 00 00 01 the next code is found at 6, end
        // moves back to 5, and the unit is 67 AA.
        size_t end = i;
        while (end > start && es[end - 1] == 0) --end;
        units.emplace_back(es.begin() + start, es.begin() + end);
      }
      start = i + 3;
      // With the loop's own increment the scan resumes just after the start code.
      i += 2;
    }
  }
  // The last unit has no start code after it, so it runs to the end of the data, trailing zeros
  // included.
  if (start != std::string::npos) units.emplace_back(es.begin() + start, es.end());
  return units;
}

// Holds only header values and no positions, because byte positions differ between the Annex B
// stream and the length-prefixed one.
struct Slice {
  uint32_t firstMb, frameNum, pocLsb;
  uint8_t type;
  bool operator==(const Slice&) const = default;
};
struct SliceLog : SPL::BaseNotify {
  void Notify(SPL::StreamStateHelper* s) override {
    // The cast is not checked for null, so this log may be subscribed to H.264 streams only.
    auto* h = static_cast<SPL::StreamState<SPL_H264::E_H264StreamState>*>(dynamic_cast<SPL_H264::H264Stream*>(s));
    if (h->GetState() == SPL_H264::H264_SEQ_PAR_SET) ++parameterSets;
    if (h->GetState() != SPL_H264::H264_SLICE) return;
    const auto* e = static_cast<const SPL::BaseEventParser<SPL_H264::H264HdrSlice>*>(s->GetEvent());
    slices.push_back({e->header->first_mb_in_slice, e->header->frame_num, e->header->pic_order_cnt_lsb,
                      e->header->slice_type});
  }
  std::vector<Slice> slices;
  int parameterSets = 0;
};
struct Count : SPL::BaseNotify {
  void Notify(SPL::StreamStateHelper*) override { ++n; }
  int n = 0;
};

TEST(SyncLayerTransport, HandBuiltStreamOfPeerElementaryStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string h264 = dir.file("v.h264"), aac = dir.file("a.aac");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144", "-pix_fmt",
                                  "yuv420p", "-c:v", "libx264", "-f", "h264", h264})
                  .ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:a",
                                  "aac", "-f", "adts", aac})
                  .ok());
  const Bytes video = zandu_test::read_file(h264), audio = zandu_test::read_file(aac);

  // Access units of length-prefixed NAL units, the parameter sets moved to the avcC.
  Bytes sps, pps;
  std::vector<Bytes> units;
  bool sliceSeen = false;
  for (const Bytes& u : NalUnits(video)) {
    const int type = u[0] & 0x1F;
    // The first parameter set of each type is kept for the decoder configuration. All of them,
    // repeats included, are left out of the access units, which is why the parser must later
    // report none.
    if (type == 7 && sps.empty()) sps = u;
    if (type == 8 && pps.empty()) pps = u;
    if (type == 7 || type == 8) continue;
    const bool slice = type == 1 || type == 5;
    // Once a slice has been seen, a new access unit starts at a non-slice unit or at a slice with
    // first_mb_in_slice 0, whose code is a single 1 bit at the top of u[1]. So SEI, slice at 0,
    // slice at 50, slice at 0 gives two units, the second starting at the last slice.
    if (units.empty() || (sliceSeen && (!slice || (u[1] & 0x80)))) {
      units.emplace_back();
      sliceSeen = false;
    }
    sliceSeen = sliceSeen || slice;
    Bytes& au = units.back();
    // Writes the size as four big-endian bytes, 300 becoming 00 00 01 2C. The prefix width has to
    // agree with the decoder configuration sent for this stream.
    for (int i = 3; i >= 0; --i) au.push_back(uint8_t(u.size() >> (8 * i)));
    au.insert(au.end(), u.begin(), u.end());
  }
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  // ADTS frames, one per SL packet; the AudioSpecificConfig from the first header.
  std::vector<Bytes> frames;
  for (size_t at = 0; at + 7 <= audio.size();) {
    // The 13-bit frame length is spread over three header bytes: 80 2E 7F gives 0 + 368 + 3 = 371,
    // header included.
    const size_t n = (size_t(audio[at + 3] & 3) << 11) | (size_t(audio[at + 4]) << 3) | (audio[at + 5] >> 5);
    // A length below the 7-byte header cannot be right, and a zero would keep the loop from ever
    // advancing.
    ASSERT_GE(n, 7u);
    frames.emplace_back(audio.begin() + at, audio.begin() + std::min(at + n, audio.size()));
    at += n;
  }
  // Header bytes 4C 40 give frequency index 3 and one channel, and the configuration below becomes
  // 11 88. Its object type is fixed at 2, AAC LC, and not read from the header.
  const uint8_t sfi = (audio[2] >> 2) & 0x0F, channels = uint8_t(((audio[2] & 1) << 2) | (audio[3] >> 6));
  const Bytes asc = {uint8_t(2 << 3 | sfi >> 1), uint8_t((sfi & 1) << 7 | channels << 3)};

  std::unique_ptr<MPEG4DescriptorES> odes(ODStreamES());
  std::unique_ptr<MPEG4DescriptorES> ves(MakeES(0x101, 4, 0x21, AvcConfig(sps, pps), TimedConfig()));
  std::unique_ptr<MPEG4DescriptorES> aes(MakeES(0x102, 5, 0x40, asc, TimedConfig()));
  SPL_MPEG4::MPEG4DescriptorIOD iod;
  iod.id = 1;
  iod.valid = 1;
  // The IOD describes just the object descriptor stream. The audio and video descriptors travel
  // only in the OD section, so the parser must read that section before it can tell what the media
  // PIDs carry.
  iod.OnES(*odes);
  MPEG4DescriptorOD od;
  od.id = 1;
  od.OnES(*ves);
  od.OnES(*aes);
  const Bytes iodBytes = Written(iod);
  ASSERT_FALSE(iodBytes.empty());
  // An SL descriptor ties a PID to an ES id: sl(0x101) is 1E 02 01 01.
  auto sl = [](uint16_t esId) { return Bytes{0x1E, 2, uint8_t(esId >> 8), uint8_t(esId)}; };

  // ES ids and PIDs are deliberately unequal: PID 0x101 carries ES 1, 0x102 carries ES 0x101 and
  // 0x103 carries ES 0x102. Mixing up the two numberings would therefore pick a wrong stream.
  Bytes ts = spl_ts_test::Packet(0, 0, spl_ts_test::Pointed(spl_ts_test::Pat({{1, 0x1000}})), true);
  spl_ts_test::Append(ts, spl_ts_test::Packet(0x1000, 0,
                                              spl_ts_test::Pointed(spl_ts_test::Pmt(
                                                  1, 0x102, {{0x13, 0x101, sl(1)}, {0x12, 0x102, sl(0x101)},
                                                             {0x12, 0x103, sl(0x102)}},
                                                  iodBytes)),
                                              true));
  // Continuity is counted separately on each PID, so each needs a counter that lives across its
  // Packetise calls.
  uint8_t occ = 0, vcc = 0, acc = 0;
  const Bytes section = ODSection({&od});
  // The section starts 100 bytes into the payload and spans two packets.
  Bytes odPayload = {100};
  odPayload.resize(101, 0xFF);
  spl_ts_test::Append(odPayload, section);
  // Makes sure that the section really crosses into a second packet, as one packet holds at most
  // 184 payload bytes.
  ASSERT_GT(odPayload.size(), 184u);
  spl_ts_test::Packetise(ts, 0x101, occ, odPayload);
  for (size_t i = 0, j = 0; i < units.size() || j < frames.size();) {
    if (i < units.size()) {
      // At 90 kHz a picture lasts 90000 / 25 = 3600 ticks, and an AAC frame of 1024 samples at 48
      // kHz lasts 1920.
      Bytes payload = TimedHeader(3600 * i);
      payload.insert(payload.end(), units[i].begin(), units[i].end());
      spl_ts_test::Packetise(ts, 0x102, vcc, spl_ts_test::Pes(0xFA, payload));
      ++i;
    }
    // Up to two audio frames follow each picture; when one kind runs out, the outer loop goes on
    // with the other.
    for (int k = 0; k < 2 && j < frames.size(); ++k, ++j) {
      Bytes payload = TimedHeader(1920 * j);
      payload.insert(payload.end(), frames[j].begin(), frames[j].end());
      spl_ts_test::Packetise(ts, 0x103, acc, spl_ts_test::Pes(0xFA, payload));
    }
  }

  // The Annex B stream's slices.
  SPL_H264::H264ParserProcessorInPlace reference;
  SliceLog want;
  reference.GetStream().Subscribe(&want);
  reference.ProcessLast(0, video.data(), uint32_t(video.size()), 0, 1);
  reference.End();
  // Without this, two empty slice lists would compare as equal below.
  ASSERT_FALSE(want.slices.empty());

  for (uint32_t read : {0x10000u, 1000u}) {
    SCOPED_TRACE(read);
    auto proc = std::make_unique<SPL_TS::TSTransportStreamProcessor>();
    auto& t = proc->GetStream();
    spl_test::FeedLikeDataParser(*proc, ts.data(), ts.size(), 0x400000, read, read < 0x10000 ? 0x4000 : 0x20000);
    EXPECT_EQ(t.GetTablePIDKind(0x101), SPL_TS::TABLE_PID_MPEG4_OD);
    ASSERT_NE(t.GetODSection().FindESDescriptor(0x101), nullptr);
    auto* v = dynamic_cast<SPL_TS::TSStreamPIDSL*>(t.FindPIDStream(0x102));
    auto* a = dynamic_cast<SPL_TS::TSStreamPIDSL*>(t.FindPIDStream(0x103));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    // The PMT lists both PIDs as 0x12, so these values can only be right if the OD section was
    // used.
    EXPECT_EQ(v->streamType, 0x1B);  // from the ES descriptor's stream type
    EXPECT_EQ(a->streamType, 0x0F);
    EXPECT_EQ(v->GetESDescriptor().ES_ID, 0x101);
    EXPECT_TRUE(t.IsReady(false));
    // The typed streams looked up next are available only after detection is finished, so both
    // calls come before the subscriptions and the second feed.
    t.FinishDetection();
    proc->Reset();
    ASSERT_EQ(v->GetProgramStream().GetStreams().size(), 1u);
    ASSERT_EQ(a->GetProgramStream().GetStreams().size(), 1u);
    auto* vs = dynamic_cast<SPL_PS::PSPESStreamSLH264*>(v->GetProgramStream().GetStreams().begin()->second);
    auto* as = dynamic_cast<SPL_PS::PSPESStreamSLAAC*>(a->GetProgramStream().GetStreams().begin()->second);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(as, nullptr);
    EXPECT_EQ(*vs->GetStreamID(), (SPL::StreamID{1, 0xE0, 0, 0x102, 1}));
    SliceLog got;
    Count aacFrames;
    // Subscribing between the feeds makes the logs hold the second pass only.
    dynamic_cast<SPL::StreamStateHelper*>(vs->GetPayloadStream())->Subscribe(&got);
    dynamic_cast<SPL::StreamStateHelper*>(as->GetPayloadStream())->Subscribe(&aacFrames);
    spl_test::FeedLikeDataParser(*proc, ts.data(), ts.size(), 0x400000, read, read < 0x10000 ? 0x4000 : 0x20000);
    EXPECT_EQ(got.parameterSets, 0);  // they came from the decoder configuration
    EXPECT_TRUE(got.slices == want.slices) << got.slices.size() << " of " << want.slices.size();
    EXPECT_EQ(aacFrames.n, int(frames.size()));
    // Ticks of 90 kHz become units of 100 ns: for 50 access units, 3600 * 49 = 176400, / 9 * 1000
    // = 19600000, or 1.96 s. The division is exact because 3600 is a multiple of 9.
    EXPECT_EQ(vs->GetCompositionTime(), int64_t(3600 * (units.size() - 1)) / 9 * 1000);
  }
  // The expected audio count comes from this test's own frame splitter, so ffprobe's count of the
  // same file confirms it independently.
  const auto probed = zandu_test::probe_streams(aac, {"-count_frames"});
  ASSERT_FALSE(probed.empty());
  EXPECT_EQ(std::to_string(frames.size()), probed[0].at("nb_read_frames"));
}

}  // namespace
