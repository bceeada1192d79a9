// The adapters on hand-built inputs, each first checked with ffprobe: a PVA file of
// ffmpeg-made MPEG-2 video and MP2, a 204-byte transport stream, a VC-1 elementary stream; and
// a transport stream of MPEG-4 SL PIDs (IOD, object descriptors, H.264 and AAC).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "DAudioStreams.h"
#include "DTransportStream.h"
#include "DVideoStreams.h"
#include "DataParser.h"
#include "file_source.h"
#include "parse_codec_support.h"
#include "../../../streamlibrary/mp4sys/tests/mp4sys_test_util.h"
#include "ps_test_util.h"
#include "ts_test_util.h"
#include "vc1_stream.h"

using namespace codec_test;


TEST(ParseCodecHandmade, Pva) {
  ZANDU_REQUIRE_PEER("ffprobe");
  // The raw elementary streams serve twice: they are cut up to build the PVA file, and they are
  // the payload expected back from it.
  const auto& v = Made("p.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-g", "12", "-f", "mpeg2video"});
  const auto& a = Made("p.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  ASSERT_FALSE(v.bytes.empty() || a.bytes.empty());
  // Video packets of 3000 bytes, every other one with a PTS in its PVA header; audio packets
  // of two frames in a PES packet with a PTS.
  Bytes pva;
  std::vector<int64_t> videoPts;
  // Video and audio packets are numbered separately, and as bytes the counters wrap from 255 to 0.
  uint8_t counter[2] = {};
  size_t vi = 0, ai = 0;
  // The round number k is also the clock: 3600 ticks of 90 kHz are 40 ms. The loop runs until both
  // streams are used up, and a stream that ends early is skipped.
  for (int k = 0; vi < v.bytes.size() || ai < a.bytes.size(); ++k) {
    if (vi < v.bytes.size()) {
      // The limit shortens the last chunk, so 7000 bytes would be cut into 3000, 3000 and 1000.
      const Bytes chunk(v.bytes.begin() + long(vi), v.bytes.begin() + long(std::min(vi + 3000, v.bytes.size())));
      // Round 0 gets 90000, round 1 gets -1 for no time stamp, and round 2 gets 97200.
      const int64_t pts = k % 2 == 0 ? 90000 + k * 3600 : -1;
      if (pts >= 0) videoPts.push_back(pts);
      spl_ps_test::Pva(pva, 1, counter[0]++, chunk, pts);
      vi += chunk.size();
    }
    if (ai < a.bytes.size() && k % 2 == 0) {
      const Bytes frames(a.bytes.begin() + long(ai), a.bytes.begin() + long(std::min(ai + 1152, a.bytes.size())));
      Bytes pes;
      // Video goes into the PVA packet bare with its time in the PVA header, while audio is
      // wrapped in a PES packet that carries the time itself.
      spl_ps_test::Pes(pes, 0xC0, frames, 90000 + k * 3600);
      spl_ps_test::Pva(pva, 2, counter[1]++, pes);
      ai += frames.size();
    }
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("h.pva");
  ASSERT_TRUE(zandu_test::write_file(path, pva));
  ASSERT_EQ(zandu_test::probe_streams(path).size(), 2u) << "ffprobe reads the PVA file";
  // ffmpeg must read the same video back first, so that a later mismatch points at the
  // demultiplexer and not at the hand-built file.
  EXPECT_EQ(zandu_test::copy_stream_data(path, "0:v"), v.bytes);

  // The second size is no multiple of the packet sizes, so packets are split across reads; the
  // results must not depend on it.
  for (uint32_t read : {0x10000u, 5003u}) {
    SCOPED_TRACE(read);
    ContainerRun run(path, pva, read);
    ASSERT_EQ(run.init, S_OK);
    ASSERT_EQ(run.owner.pins.size(), 2u);
    // The order of the pins is not assumed: the one with stream id 1 is the video, and the other
    // must be the audio.
    DMX::DemuxerPinOutput* video = run.owner.pins[0]->GetStreamIdentity().streamId == 1 ? run.owner.pins[0] : run.owner.pins[1];
    DMX::DemuxerPinOutput* audio = video == run.owner.pins[0] ? run.owner.pins[1] : run.owner.pins[0];
    EXPECT_EQ(run.d.Payload(video), v.bytes);
    EXPECT_EQ(run.d.Payload(audio), a.bytes) << "the PES header inside the audio packets is not payload";
    // Every video packet with a PTS starts a timed delivery at its time.
    const auto timed = Timed(run.d, video);
    ASSERT_EQ(timed.size(), videoPts.size());
    // Times are compared relative to the first, so a constant offset does not matter. For i = 1
    // the stamps 97200 and 90000 become 10800000 and 10000000, a difference of 800000.
    for (size_t i = 1; i < timed.size(); ++i)
      EXPECT_EQ(timed[i].second - timed[0].second, DMX::PtsToRefTime(videoPts[i]) - DMX::PtsToRefTime(videoPts[0]));
  }
}

TEST(ParseCodecHandmade, TransportStreamOf204BytePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = Made("t188.ts", {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"});
  ASSERT_FALSE(f.bytes.empty());
  // The loop below copies 188 bytes at a time, so a partial last packet would make it read past
  // the end.
  ASSERT_EQ(f.bytes.size() % 188, 0u);
  // Each packet followed by 16 bytes of (zero) parity.
  Bytes ts204;
  for (size_t i = 0; i < f.bytes.size(); i += 188) {
    ts204.insert(ts204.end(), f.bytes.begin() + long(i), f.bytes.begin() + long(i + 188));
    ts204.insert(ts204.end(), 16, 0);
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("t204.ts");
  ASSERT_TRUE(zandu_test::write_file(path, ts204));
  ASSERT_EQ(zandu_test::probe_streams(path).size(), 2u) << "ffprobe reads the 204-byte stream";

  // The ordinary 188-byte file is the reference; the widened one must give the same payload and
  // times.
  ContainerRun plain(f.path, f.bytes, 0x10000);
  ContainerRun wide(path, ts204, 0x10000);
  ASSERT_EQ(plain.init, S_OK);
  ASSERT_EQ(wide.init, S_OK);
  ASSERT_EQ(wide.owner.pins.size(), 2u);
  for (uint16_t pid : {uint16_t(256), uint16_t(257)}) {
    SCOPED_TRACE(pid);
    DMX::DemuxerPinOutput *a = nullptr, *b = nullptr;
    for (auto* p : plain.owner.pins)
      if (p->GetStreamIdentity().pid == pid) a = p;
    for (auto* p : wide.owner.pins)
      if (p->GetStreamIdentity().pid == pid) b = p;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(wide.d.Payload(b), plain.d.Payload(a));
    EXPECT_EQ(wide.d.Payload(b), zandu_test::copy_stream_data(path, "0:i:" + std::to_string(pid)));
    // The same times, at the same packets (positions scaled by the packet size).
    const auto ta = Timed(plain.d, a), tb = Timed(wide.d, b);
    // The loop indexes both lists, so their lengths must agree first.
    ASSERT_EQ(ta.size(), tb.size());
    for (size_t i = 0; i < ta.size(); ++i) {
      EXPECT_EQ(tb[i].second - tb[0].second, ta[i].second - ta[0].second);
      // The division turns a byte position into a packet number and drops the offset inside the
      // packet: packet 10 starts at 1880 in one file and at 2040 in the other, and both give 10.
      EXPECT_EQ(tb[i].first / 204, ta[i].first / 188);
    }
  }
}

TEST(ParseCodecHandmade, Vc1ElementaryStream) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const vc1_test::Vc1Stream made = vc1_test::MakeVc1Stream(60, 5, 100, 3000);
  const Bytes& es = made.bytes;
  // These are the byte offsets at which the pictures start, compared below with the positions of
  // the timed deliveries.
  const std::vector<size_t>& pictures = made.pictures;
  zandu_test::TempDir dir;
  const std::string path = dir.file("v.vc1");
  ASSERT_TRUE(zandu_test::write_file(path, es));
  // A bare elementary stream has no container to describe it, so the format is named to ffprobe.
  ASSERT_EQ(zandu_test::probe_packets(path, "v:0", {"-f", "vc1"}).size(), pictures.size()) << "ffprobe agrees";

  ContainerRun run(path, es, 0x10000);
  ASSERT_EQ(run.init, S_OK);
  // The pin is looked up by name, there being no PID to find it by.
  DMX::DemuxerPinOutput* pin = run.Pin(u"VC1");
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(run.d.Payload(pin), es);
  // The sequence layer at time 0, then each picture one frame (400000) after the one before.
  const auto timed = Timed(run.d, pin);
  // The extra delivery is the sequence layer ahead of the first picture, which is why picture i is
  // matched with entry i + 1 below.
  ASSERT_EQ(timed.size(), pictures.size() + 1);
  EXPECT_EQ(timed[0].first, 0);
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(timed[i + 1].first, int64_t(pictures[i]));
    EXPECT_EQ(timed[i + 1].second - timed[0].second, int64_t(i + 1) * 400000);
  }
  // Small reads cut through headers and pictures at many places; positions and times must still
  // equal those of the large read.
  for (uint32_t read : {1000u, 77u}) {
    SCOPED_TRACE(read);
    ContainerRun other(path, es, read);
    EXPECT_EQ(other.d.Payload(other.Pin(u"VC1")), es);
    EXPECT_EQ(Timed(other.d, other.Pin(u"VC1")), timed);
  }
}

TEST(ParseCodecHandmade, SyncLayerPids) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  using namespace spl_mp4sys_test;
  namespace tst = spl_ts_test;
  // The parameter sets of an ffmpeg-made H.264 stream (the media type is built from them).
  const auto& v = Made("sl.h264", {"-map", "0:v", "-c:v", "libx264", "-f", "h264"});
  ASSERT_FALSE(v.bytes.empty());
  Bytes sps, pps;
  // Walks the stream for 00 00 01 start codes and stops as soon as both parameter sets are found.
  for (size_t i = 0; i + 4 < v.bytes.size() && (sps.empty() || pps.empty()); ++i) {
    if (v.bytes[i] || v.bytes[i + 1] || v.bytes[i + 2] != 1) continue;
    // The unit begins after the three start code bytes and runs up to the next 00 00 01 or 00 00
    // 00, so zero bytes in front of a longer start code are not taken into it.
    size_t end = i + 3;
    while (end + 3 < v.bytes.size() && !(v.bytes[end] == 0 && v.bytes[end + 1] == 0 && v.bytes[end + 2] <= 1)) ++end;
    const Bytes unit(v.bytes.begin() + long(i + 3), v.bytes.begin() + long(end));
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, a sequence
    // parameter set, and 0x68 gives 8, a picture parameter set. The first of each is kept.
    if ((unit[0] & 0x1F) == 7 && sps.empty()) sps = unit;
    if ((unit[0] & 0x1F) == 8 && pps.empty()) pps = unit;
  }
  ASSERT_FALSE(sps.empty() || pps.empty());

  // IOD in the PMT, the object descriptor stream (PID 0x101) and two SL PIDs: H.264 (0x102)
  // and AAC (0x103, 48 kHz mono), each access unit one PES packet with its SL header's CTS.
  SPL_MPEG4::MPEG4DescriptorSLConfig odConfig;
  odConfig.useAccessUnitStartFlag = odConfig.useAccessUnitEndFlag = odConfig.valid = 1;
  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> odes(MakeES(1, 1, 0x01, {}, odConfig));
  // The ES ids are not the PIDs: ES 0x101 travels on PID 0x102 and ES 0x102 on PID 0x103, as the
  // descriptors in the PMT below pair them.
  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> ves(MakeES(0x101, 4, 0x21, AvcConfig(sps, pps), TimedConfig()));
  // The two bytes 0x11 0x88 read as bits 00010 0011 0001 000: object type 2 (AAC LC), frequency
  // index 3 (48 kHz), one channel.
  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> aes(MakeES(0x102, 5, 0x40, {0x11, 0x88}, TimedConfig()));
  SPL_MPEG4::MPEG4DescriptorIOD iod;
  iod.id = iod.valid = 1;
  // The descriptors form a chain: the IOD names the object descriptor stream, and the descriptor
  // sent there names the video and audio streams. A break in it leaves the media PIDs undescribed.
  iod.OnES(*odes);
  SPL_MPEG4::MPEG4DescriptorOD od;
  od.id = 1;
  od.OnES(*ves);
  od.OnES(*aes);
  // Tag, length 2, then the ES id with its high byte first, so 0x101 becomes 1E 02 01 01.
  auto slDescriptor = [](uint16_t esId) { return Bytes{0x1E, 2, uint8_t(esId >> 8), uint8_t(esId)}; };
  Bytes ts = tst::Packet(0, 0, tst::Pointed(tst::Pat({{1, 0x1000}})), true);
  tst::Append(ts, tst::Packet(0x1000, 0,
                              tst::Pointed(tst::Pmt(1, 0x102,
                                                    {{0x13, 0x101, slDescriptor(1)}, {0x12, 0x102, slDescriptor(0x101)},
                                                     {0x12, 0x103, slDescriptor(0x102)}},
                                                    Written(iod))),
                              true));
  const Bytes ods = Written(od);
  // The first byte is the SL header that odConfig describes, the start and end flags as two set
  // bits filled up to a byte. The size is written as one byte, which in MPEG-4 descriptors holds
  // at most 127.
  Bytes odBody = {0xC0, 0x01, uint8_t(ods.size())};
  odBody.insert(odBody.end(), ods.begin(), ods.end());
  // Each PID has its own continuity counter, carried through the loop because its packets are
  // numbered across the whole stream.
  uint8_t occ = 0, vcc = 0, acc = 0;
  tst::Packetise(ts, 0x101, occ, tst::Pointed(tst::Section(0x05, 0, odBody)));
  Bytes videoUnits, audioUnits;
  std::vector<uint64_t> videoCts;
  // The fixed seed gives the same stream on each run.
  std::mt19937 rng(3);
  for (int i = 0; i < 30; ++i) {
    // Sizes run from 300 to 2299 bytes, more than one transport packet holds, so the units must be
    // put together again.
    Bytes unit(300 + rng() % 2000);
    for (uint8_t& b : unit) b = uint8_t(rng());
    Bytes payload = TimedHeader(3600 * uint64_t(i) + 90000);
    videoCts.push_back(3600 * uint64_t(i) + 90000);
    payload.insert(payload.end(), unit.begin(), unit.end());
    // The unit is stored without its SL header, which is what the pin should deliver.
    videoUnits.insert(videoUnits.end(), unit.begin(), unit.end());
    tst::Packetise(ts, 0x102, vcc, tst::Pes(0xFA, payload));
    Bytes frame(200 + rng() % 100);
    for (uint8_t& b : frame) b = uint8_t(rng());
    // An AAC frame of 1024 samples at 48 kHz lasts 1024 * 90000 / 48000 = 1920 ticks.
    payload = TimedHeader(1920 * uint64_t(i) + 90000);
    payload.insert(payload.end(), frame.begin(), frame.end());
    audioUnits.insert(audioUnits.end(), frame.begin(), frame.end());
    tst::Packetise(ts, 0x103, acc, tst::Pes(0xFA, payload));
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("sl.ts");
  ASSERT_TRUE(zandu_test::write_file(path, ts));

  ContainerRun run(path, ts, 0x10000);
  ASSERT_EQ(run.init, S_OK);
  DMX::DemuxerPinOutput* video = run.Pin(u"H264");
  DMX::DemuxerPinOutput* audio = run.Pin(u"AAC");
  ASSERT_TRUE(video && audio);
  // Both PES streams were written with id 0xFA, so the pins' 0xE0 and 0xC0 must come from the
  // descriptors.
  EXPECT_EQ(video->GetStreamIdentity().streamId, 0xE0);
  EXPECT_EQ(video->GetStreamIdentity().pid, 0x102);
  EXPECT_EQ(audio->GetStreamIdentity().streamId, 0xC0);
  // The access units without their SL headers, each a timed delivery at its CTS.
  EXPECT_EQ(run.d.Payload(video), videoUnits);
  EXPECT_EQ(run.d.Payload(audio), audioUnits);
  const auto timed = Timed(run.d, video);
  ASSERT_EQ(timed.size(), videoCts.size());
  // Times are taken relative to the second delivery, since the first may be moved when the streams
  // are aligned.
  for (size_t i = 1; i < timed.size(); ++i)
    EXPECT_EQ(timed[i].second - timed[1].second, DMX::PtsToRefTime(int64_t(videoCts[i])) - DMX::PtsToRefTime(int64_t(videoCts[1])));
}
