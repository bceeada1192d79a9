// The adapters' timing rules: the MPEG video elementary adapter's picture times on hand-made
// headers (an I picture of temporal reference 2 after a reset, 3:2 pulldown), the running time
// of MPEG video and audio in a PES carrier (per packet with a PTS, per frame of each format),
// and the transport stream's PID streams (format hints, SL PIDs without their descriptor, PCR
// samples).
#include <gtest/gtest.h>

#include "DAudioStreams.h"
#include "DTransportStream.h"
#include "DVideoStreams.h"
#include "parse_codec_support.h"
#include "spl_test/bits.h"
#include "ts_test_util.h"

using namespace codec_test;

namespace {

constexpr int64_t kF = 400000;  // 25 frames a second

// MPEG-2 headers: a 352x288 25 fps sequence (with its extension), pictures with their coding
// extension and a slice of filler, so that every header has the parser's reach behind it.
Bytes SequenceHeader(bool progressive) {
  spl_video_test::Bits b;
  b.bytes({0, 0, 1, 0xB3}).u(12, 352).u(12, 288).u(4, 2).u(4, 3).u(18, 5000).u(1, 1).u(10, 112).u(1, 0).u(1, 0).u(1, 0);
  b.bytes({0, 0, 1, 0xB5}).u(4, 1).u(8, 0x48).u(1, progressive ? 1 : 0).u(2, 1).u(2, 0).u(2, 0).u(12, 0).u(1, 1);
  b.u(8, 0).u(1, 0).u(2, 0).u(5, 0).trailing();
  return b.get();
}

Bytes Picture(uint16_t temporalReference, uint8_t type, bool repeatFirstField = false, bool topFieldFirst = false) {
  spl_video_test::Bits b;
  b.bytes({0, 0, 1, 0x00}).u(10, temporalReference).u(3, type).u(16, 0xFFFF);
  if (type == 2 || type == 3) b.u(1, 0).u(3, 7);
  if (type == 3) b.u(1, 0).u(3, 7);
  b.u(1, 0).trailing();
  b.bytes({0, 0, 1, 0xB5}).u(4, 8).u(4, 15).u(4, 15).u(4, 15).u(4, 15).u(2, 0).u(2, 3).u(1, topFieldFirst ? 1 : 0);
  b.u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, repeatFirstField ? 1 : 0).u(1, 1).u(1, 1).u(1, 0).trailing();
  Bytes out = b.get();
  out.insert(out.end(), {0, 0, 1, 0x01});
  out.insert(out.end(), 120, 0x55);
  return out;
}

// A raw MPEG video stream through its adapter: every delivery's (start flag, time) in order.
std::vector<std::pair<bool, int64_t>> RawTimes(const Bytes& es) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::DVESProcessor proc;
  SPL_VES::VESStreamDetector desc;
  EXPECT_TRUE(desc.seqHdr.Parse(es.data(), uint32_t(es.size()), true));
  EXPECT_EQ(proc.GetStream().Attach(&d, desc), S_OK);
  proc.Reset();
  Feed(proc, es, 0x10000);
  EXPECT_EQ(d.Payload(proc.GetStream().GetPin()), es);
  std::vector<std::pair<bool, int64_t>> t;
  for (const Delivery& g : d.got)
    if (g.start != kNone) t.push_back({g.startValid, g.start});
  return t;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(ParseCodecTiming, RawMpegVideoPictureTimes) {
  // After a reset, an I picture of temporal reference 2: the I at 3F (one picture duration
  // plus 2F) with the start flag, the pictures after it untimed (flag 0) at 2F, 3F and 4F.
  const auto open = RawTimes(Concat({SequenceHeader(false), Picture(2, 1), Picture(0, 3), Picture(1, 3), Picture(5, 2)}));
  ASSERT_EQ(open.size(), 5u);
  EXPECT_EQ(open[0], std::make_pair(true, int64_t(0)));  // the sequence header
  EXPECT_EQ(open[1], std::make_pair(true, 3 * kF));
  EXPECT_EQ(open[2], std::make_pair(false, 2 * kF));
  EXPECT_EQ(open[3], std::make_pair(false, 3 * kF));
  EXPECT_EQ(open[4], std::make_pair(false, 4 * kF));

  // 3:2 pulldown in a progressive sequence: a picture with repeat_first_field and
  // top_field_first lasts three frames, without top_field_first two.
  const auto pulldown = RawTimes(Concat({SequenceHeader(true), Picture(0, 1, true, true), Picture(1, 2, true, false),
                                         Picture(2, 2), Picture(3, 2)}));
  ASSERT_EQ(pulldown.size(), 5u);
  EXPECT_EQ(pulldown[2].second - pulldown[1].second, 3 * kF);
  EXPECT_EQ(pulldown[3].second - pulldown[2].second, 2 * kF);
  EXPECT_EQ(pulldown[4].second - pulldown[3].second, 1 * kF);
}

TEST(ParseCodecTiming, MpegVideoInPesAdvancesPerPacketWithPts) {
  // A PTS on every packet but the third: the running time a packet's PTS goes out with covers
  // the pictures of the packets before it.
  const Bytes seq = SequenceHeader(true);
  std::vector<Bytes> packets = {Concat({seq, Picture(0, 1), Picture(1, 2), Picture(2, 2)}), Picture(3, 2), Picture(4, 2),
                                Picture(5, 2), Picture(6, 2)};
  const bool hasPts[] = {true, true, false, true, true};
  const int64_t want[] = {0, 3 * kF, -1, 5 * kF, 6 * kF};
  DMX::DStreamVES<DMX::DPSPESStream> s(SPL::StreamID(), new SPL_VES::VESStreamDetector, nullptr, nullptr, 0);
  s.Reset();
  int64_t at = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    if (hasPts[i]) {
      s.OnPTS();
      EXPECT_EQ(s.GetRunningTime(), want[i]);
    }
    s.OnPayload(at, packets[i].data(), uint32_t(packets[i].size()), 1);
    at += int64_t(packets[i].size());
  }
  EXPECT_EQ(s.GetFrameDuration(), kF);
  // A reset restarts the running time.
  s.Reset();
  s.OnPTS();
  EXPECT_EQ(s.GetRunningTime(), 0);
}

TEST(ParseCodecTiming, AudioFramesAddTheirDurations) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int64_t perFrame;
  };
  const Row rows[] = {
      {"t.ac3", {"-c:a", "ac3", "-ar", "48000", "-f", "ac3"}, 320000},
      {"t44.mp2", {"-c:a", "mp2", "-ar", "44100", "-f", "mp2"}, 261224},
      {"t22.mp2", {"-c:a", "mp2", "-ar", "22050", "-f", "mp2"}, 522448},
      {"t22.mp3", {"-c:a", "libmp3lame", "-ar", "22050", "-write_xing", "0", "-f", "mp3"}, 261224},
      {"t44.aac", {"-c:a", "aac", "-ar", "44100", "-f", "adts"}, 232199},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"-map", "1:a"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto& f = Made(r.name, args);
    ASSERT_FALSE(f.bytes.empty());
    const size_t frames = zandu_test::probe_packets(f.path, "a:0").size();
    ASSERT_GT(frames, 10u);
    auto run = [&](auto& s) {
      s.Reset();
      // PES-sized payloads, the last one's tail parsed at the end.
      for (size_t at = 0; at < f.bytes.size(); at += 2000)
        s.OnPayload(int64_t(at), f.bytes.data() + at, uint32_t(std::min<size_t>(2000, f.bytes.size() - at)), 1);
      s.EndOfData();
      return s.GetRunningDuration();
    };
    int64_t total = 0;
    if (r.perFrame == 320000) {
      DMX::DStreamAC3<DMX::DPSPESStream> s(SPL::StreamID(), nullptr, nullptr, nullptr, 0);
      total = run(s);
    } else if (r.perFrame == 232199) {
      DMX::DStreamAAC<DMX::DPSPESStream> s(SPL::StreamID(), nullptr, nullptr, nullptr, 0);
      total = run(s);
    } else {
      DMX::DStreamAES<DMX::DPSPESStream> s(SPL::StreamID(), nullptr, nullptr, nullptr, 0);
      total = run(s);
    }
    EXPECT_EQ(total, int64_t(frames) * r.perFrame);
  }
}

TEST(ParseCodecTiming, TransportPidStreams) {
  // The kind a PES stream starts detection with: the stream id, then the PMT stream type,
  // then a descriptor's hint.
  struct Row {
    uint8_t streamType;
    uint8_t streamId;
    uint32_t hint;
    int32_t kind;
  };
  const Row rows[] = {{0x1B, 0xE0, 0, 10}, {0x81, 0xBD, 0, 3}, {0x77, 0xC0, 0, 2},
                      {0x06, 0xBD, SPL::KIND_AC3, 3}, {0x0F, 0xC0, 0, 4}, {0x10, 0xE0, 0, 9}, {0x11, 0xC0, 0, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.streamType));
    DMX::DTSStreamPID pid(nullptr, 0x100, 1, r.streamType);
    SPL::StreamID id;
    id.Set(1, 0, 0, 0x100, 1);
    pid.SetIdentity(id, r.streamType, r.hint);
    SPL::StreamID pes;
    pes.Set(1, r.streamId, 0, 0x100, 1);
    EXPECT_EQ(pid.GetProgramStream().CreateStreamFor(pes), r.kind);
    EXPECT_EQ(pid.GetStreamID(), id);
  }

  // Without a dispatcher nothing is created; an SL PID without its SL descriptor gives none.
  DMX::DTSTransportStream ts;
  EXPECT_EQ(ts.CreatePIDStream(0x100, 1, 0x1B, 0), nullptr);
  TestOwner owner;
  RecordingDispatcher d(&owner);
  ts.SetDispatcher(&d);
  EXPECT_EQ(ts.CreatePIDStream(0x101, 1, 0x12, 0), nullptr);
  SPL_TS::TSStreamPIDBase* made = ts.CreatePIDStream(0x102, 1, 0x1B, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<DMX::DTSStreamPID*>(made), nullptr);
  EXPECT_EQ(made->pid, 0x102);
  ts.Release();
}

TEST(ParseCodecTiming, PcrSamples) {
  // Packets with a PCR at rising and then falling positions: the first fills both samples,
  // later ones widen them.
  DMX::DTSTransportStreamProcessor proc;
  DMX::SetPacketSize(proc, 188);
  auto feed = [&](int64_t at, uint64_t pcr) {
    const Bytes p = spl_ts_test::Packet(0x100, 0, {}, false, 183, int64_t(pcr), false);
    proc.ProcessLast(at, p.data(), uint32_t(p.size()), 0, 0);
  };
  const auto& s = proc.GetStream();
  EXPECT_FALSE(s.GetFirstPCR().IsValid());
  feed(188 * 10, 900000);
  EXPECT_EQ(s.GetFirstPCR().position, 188 * 10);
  EXPECT_EQ(s.GetLastPCR().position, 188 * 10);
  EXPECT_EQ(s.GetFirstPCR().time, 100000000);
  feed(188 * 20, 1800000);
  EXPECT_EQ(s.GetFirstPCR().position, 188 * 10);
  EXPECT_EQ(s.GetLastPCR().position, 188 * 20);
  EXPECT_EQ(s.GetLastPCR().time, 200000000);
  feed(188 * 5, 450000);  // after a backward seek: only the lowest sample moves
  EXPECT_EQ(s.GetFirstPCR().position, 188 * 5);
  EXPECT_EQ(s.GetFirstPCR().time, 50000000);
  EXPECT_EQ(s.GetLastPCR().position, 188 * 20);
}

TEST(ParseCodecTiming, H264InPesIncrements) {
  // The picture-timing SEI's factor (from pic_struct) sets the next picture's increment.
  struct Row {
    double factor;
    int32_t clocks;
    int64_t next;
  };
  const Row rows[] = {{1.0, 1, 333333}, {2.0, 1, 666666}, {1.5, 1, 499999}, {3.0, 1, 999999}, {2.0, 0, 333333}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.factor);
    DMX::DStreamH264<DMX::DPSPESStream> s(SPL::StreamID(), nullptr, nullptr, nullptr, 0);
    s.Reset();
    SPL_H264::H264HdrSEI sei;
    sei.payloadTypes = {1};
    sei.pictureTiming.NumClockTS = r.clocks;
    sei.pictureTiming.frameFactor = r.factor;
    SPL::BaseEventParser<SPL_H264::H264HdrSEI> e;
    e.Set(&sei, 0, nullptr, 0, 0);
    s.OnSEI(&e);
    EXPECT_EQ(s.GetNextIncrement(), r.next);
    // Without a valid sequence parameter set a slice does not advance the running time.
    SPL_H264::H264HdrSlice slice;
    SPL::BaseEventParser<SPL_H264::H264HdrSlice> se;
    se.Set(&slice, 0, nullptr, 0, 0);
    s.OnSlice(&se);
    EXPECT_EQ(s.GetRunningTime(), 0);
  }
}
