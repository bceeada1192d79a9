// Elementary-stream detection: ffmpeg-made streams fed in random PES-sized blocks end with
// the kind and notification of their format; data no probe knows stays undetected and is
// trimmed; private stream 1 sub-streams; the kinds known at once; AES3; H.264 entered in
// the middle with the parameter sets of a probed descriptor.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frames.h"
#include "peer_streams.h"
#include "spl/detect_streams.h"
#include "spl/h264.h"

using namespace spl_detect_test;
using SPL::DetectStreams;

namespace {

// Records every notification by name.
class Recorder : public DetectStreams {
 public:
  using DetectStreams::DetectStreams;
  // Callback names in the order they arrive. Comparing the whole vector checks that the expected
  // notification came, came once and came alone.
  std::vector<std::string> calls;
  // Filled by the AC-3 and LPCM sub-stream callbacks only, not by the subpicture one, so its
  // indexes do not match those of calls.
  std::vector<SPL::StreamID> subIds;
  SPL_LPCM::LPCMHdr lpcm;

  void OnMPEGVideo(SPL_VES::VESStreamDetector*) override { calls.push_back("MPEGVideo"); }
  void OnMPEGAudio(SPL_AES::AESStreamDescriptor*) override { calls.push_back("MPEGAudio"); }
  void OnAAC(SPL_AAC::AACStreamDescriptor*) override { calls.push_back("AAC"); }
  void OnAES3(SPL_AES3::AES3StreamDescriptor*) override { calls.push_back("AES3"); }
  void OnSubStreamAC3(SPL_AC3::AC3StreamDescriptor*, const SPL::StreamID& id) override {
    calls.push_back("SubStreamAC3");
    subIds.push_back(id);
  }
  void OnAC3(SPL_AC3::AC3StreamDescriptor*) override { calls.push_back("AC3"); }
  void OnSubStreamLPCM(SPL_LPCM::LPCMStreamDescriptor* d, const SPL::StreamID& id) override {
    calls.push_back("SubStreamLPCM");
    subIds.push_back(id);
    // Copies the header, so the values can still be compared after the callback has returned; each
    // further LPCM notification overwrites them.
    lpcm = d->header;
  }
  void OnH264(SPL_H264::H264StreamDescriptor*) override { calls.push_back("H264"); }
  void OnMPEG4(SPL_MPEG4::MPEG4StreamDescriptor*) override { calls.push_back("MPEG4"); }
  void OnVC1(SPL_VC1::VC1StreamDescriptor*) override { calls.push_back("VC1"); }
  void OnSubpicture(SPL_SUBP::SUBPStreamDescriptor*, const SPL::StreamID&) override { calls.push_back("Subpicture"); }
  void OnKnownKind() override { calls.push_back("KnownKind"); }
  void OnPrivateStream2() override { calls.push_back("PrivateStream2"); }
};

SPL::StreamID Sid(uint8_t sid) {
  SPL::StreamID id;
  id.streamId = sid;
  return id;
}

// Feeds the payload as packets of random size (each split into up to three blocks, the
// first one a packet start), asking CheckDetected after each packet as a container does.
bool FeedPackets(DetectStreams& d, const Bytes& payload, std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> packet(184, 6000), parts(1, 3);
  size_t pos = 0;
  while (pos < payload.size()) {
    const size_t end = std::min(payload.size(), pos + packet(rng));
    const uint32_t n = parts(rng);
    for (uint32_t k = 0; k < n && pos < end; ++k) {
      // The last part takes whatever is left. A 6000-byte packet in three parts gives 2001, 2000
      // and 1999 bytes. The added 1 guarantees progress even when the division yields 0, and the
      // pos < end test in the loop avoids empty blocks when a short packet is used up early.
      const size_t cut = k + 1 == n ? end : std::min(end, pos + 1 + (end - pos) / (n - k));
      d.AddData(payload.data() + pos, uint32_t(cut - pos), k == 0);
      pos = cut;
    }
    if (d.CheckDetected(0)) return true;
  }
  // The argument is 1 only here, once the whole payload has been fed; the calls between packets
  // pass 0.
  return d.CheckDetected(1);
}

// LOAS frames (sync 0x2B7 and a 13-bit length).
std::vector<Bytes> LoasFrames(const Bytes& s) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  // The 11-bit sync spans two bytes: 0x56 << 3 is 0x2B0, and the top three bits of 0xE0 add 7. The
  // walk ends at the first position without a sync, or at a frame cut off by the end of the data,
  // so every returned frame is whole.
  while (pos + 3 <= s.size() && (s[pos] << 3 | s[pos + 1] >> 5) == 0x2B7) {
    const size_t len = 3 + ((s[pos + 1] & 0x1F) << 8 | s[pos + 2]);
    if (pos + len > s.size()) break;
    frames.emplace_back(s.begin() + long(pos), s.begin() + long(pos + len));
    pos += len;
  }
  return frames;
}

}  // namespace

TEST(DetectStreamsPeer, RandomPacketsEndWithTheKindAndNotificationOfTheFormat) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* stream;
    int32_t expected;
    uint8_t sid;
    int32_t kind;
    const char* call;
  };
  // The expected kind is a hint, not the answer: H.264 and MPEG-4 video are found under kind 1,
  // and ADTS under kind 2. With an expected kind of 0 the stream id has to lead to the right
  // probes. Each row holds the ffmpeg stream, expected kind, stream id, resulting kind and
  // callback.
  const Case cases[] = {
      {"mpeg1video", 1, 0xE0, 1, "MPEGVideo"}, {"mpeg2video", 0, 0xE0, 1, "MPEGVideo"},
      {"mpeg2video", 1, 0xE1, 1, "MPEGVideo"}, {"h264", 1, 0xE0, 10, "H264"},
      {"h264", 10, 0xE0, 10, "H264"},          {"mpeg4", 1, 0xE0, 9, "MPEG4"},
      {"mpeg4", 9, 0xE0, 9, "MPEG4"},          {"mp2", 2, 0xC0, 2, "MPEGAudio"},
      {"mp2", 0, 0xC1, 2, "MPEGAudio"},        {"mp3", 2, 0xC0, 2, "MPEGAudio"},
      {"ac3", 3, 0xBD, 3, "AC3"},              {"ac3", 0, 0xBD, 3, "AC3"},
      {"adts", 2, 0xC0, 4, "AAC"},             {"adts", 4, 0xC0, 4, "AAC"},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    const Bytes payload = PeerBytes(c.stream);
    ASSERT_FALSE(payload.empty()) << c.stream;
    for (int round = 0; round < 3; ++round) {
      // Every round starts with a new detector, while the random generator runs on, so the same
      // payload is split differently each time.
      Recorder d(Sid(c.sid), c.expected);
      EXPECT_TRUE(FeedPackets(d, payload, rng)) << c.stream << " expected " << c.expected;
      EXPECT_EQ(d.GetDetectedKind(), c.kind) << c.stream << " expected " << c.expected;
      EXPECT_EQ(d.calls, std::vector<std::string>{c.call}) << c.stream << " expected " << c.expected;
    }
  }
}

TEST(DetectStreamsPeer, LatmIsRecognisedAtAPacketThatStartsWithAConfiguration) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto frames = LoasFrames(PeerBytes("latm"));
  // One second at 48 kHz with 1024 samples per AAC frame gives about 47 frames, so 30 leaves a
  // margin and still catches a walk that stopped early.
  ASSERT_GT(frames.size(), 30u);
  Recorder d(Sid(0xC0), 5);
  std::mt19937 rng(5);
  size_t i = 0;
  // The probe needs a configuration in the first frame of a packet, and frames that reuse the
  // previous one do not qualify. Random groups of one to four frames are fed until a packet
  // happens to start with a suitable frame; running out of frames leaves the kind at 0 and fails
  // below.
  while (i < frames.size() && d.GetDetectedKind() == 0) {
    Bytes packet;  // one to four whole frames
    for (uint32_t n = 1 + rng() % 4; n > 0 && i < frames.size(); --n) Append(packet, frames[i++]);
    d.AddData(packet.data(), uint32_t(packet.size()), 1);
  }
  EXPECT_EQ(d.GetDetectedKind(), 5);
  // LATM has its own kind, 5, but shares the AAC callback with ADTS.
  EXPECT_EQ(d.calls, std::vector<std::string>{"AAC"});
  EXPECT_TRUE(d.CheckDetected(0));
  EXPECT_EQ(d.GetAAC().header.samplingRate, 48000u);
  EXPECT_EQ(d.GetAAC().header.channels, 1);
}

TEST(DetectStreams, UnknownDataStaysUndetectedAndIsTrimmed) {
  std::mt19937 rng(7);
  Bytes noise(20000);
  for (auto& b : noise) b = uint8_t(rng());
  const Bytes zeros(20000, 0);
  Bytes wav;
  // Without ffmpeg the WAV input stays empty and is skipped in the loop, so the noise and zero
  // inputs are still tested.
  if (zandu_test::peer_available("ffmpeg")) {
    zandu_test::TempDir dir;
    const std::string f = dir.file("a.wav");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=0.2", "-f", "wav", f}).ok());
    wav = zandu_test::read_file(f);
  }
  const Bytes* inputs[] = {&noise, &zeros, &wav};
  for (const Bytes* data : inputs) {
    if (data->empty()) continue;
    for (int32_t expected : {1, 9, 10, 17, 2, 4, 3}) {
      Recorder d(Sid(0xE0), expected);
      EXPECT_FALSE(FeedPackets(d, *data, rng)) << "expected " << expected;
      EXPECT_TRUE(d.calls.empty());
      const bool video = expected == 1 || expected == 9 || expected == 10 || expected == 17;
      if (video) {
        // The video kinds keep the last 100 bytes, so a start code or header cut by the end of the
        // data can be completed by the next block.
        EXPECT_EQ(d.GetBuffer().GetReadSize(), 100u) << "expected " << expected;
      } else if (data == &zeros && expected != 3) {
        // Only the all-zero input is sure to hold no sync byte, so only there can the remainder be
        // predicted. Kind 3 is left out of this expectation.
        EXPECT_EQ(d.GetBuffer().GetReadSize(), 0u) << "expected " << expected;
      }
    }
  }
  // Expected kind 2 with no sync at all: everything goes.
  Recorder audio(Sid(0xC0), 2);
  audio.AddData(zeros.data(), 10000, 1);
  EXPECT_FALSE(audio.CheckDetected(0));
  EXPECT_EQ(audio.GetBuffer().GetReadSize(), 0u);
  // Expected kind 0 with an id that no probe fits is never recognised.
  Recorder other(Sid(0xFA), 0);
  Bytes frames;
  // Eight good frames, one more than MPEG audio needs, so it is the stream id that prevents
  // recognition and not the data.
  Append(frames, MpegAudioFrame(), 8);
  other.AddData(frames.data(), uint32_t(frames.size()), 1);
  EXPECT_FALSE(other.CheckDetected(1));
}

TEST(DetectStreams, KindsKnownAtOnceAndTheAccumulator) {
  const uint8_t b[4] = {1, 2, 3, 4};
  Recorder subp(Sid(0xBD), 14), known(Sid(0xBD), 16), padding(Sid(0xBE), 8), ps2(Sid(0xBF), 7);
  // An empty block does not trigger the notification, even when flagged as a packet start. The
  // next call shows that the first real bytes do, and that they need no packet start.
  subp.AddData(b, 0, 1);
  EXPECT_TRUE(subp.calls.empty());
  subp.AddData(b, 4, 0);
  EXPECT_EQ(subp.calls, std::vector<std::string>{"Subpicture"});
  EXPECT_EQ(subp.GetDetectedKind(), 14);
  known.AddData(b, 4, 1);
  known.AddData(b, 4, 1);
  EXPECT_EQ(known.calls, std::vector<std::string>{"KnownKind"});
  EXPECT_TRUE(known.CheckDetected(0));
  // Kind 8 is complete as soon as something has been gathered, and it has no callback: calls stays
  // empty after detection.
  EXPECT_FALSE(padding.CheckDetected(0));  // nothing gathered yet
  padding.AddData(b, 4, 1);
  EXPECT_TRUE(padding.CheckDetected(0));
  EXPECT_TRUE(padding.calls.empty());
  ps2.AddData(b, 4, 1);
  EXPECT_TRUE(ps2.CheckDetected(0));
  EXPECT_EQ(ps2.calls, std::vector<std::string>{"PrivateStream2"});

  // A subpicture sub-stream of private stream 1 is announced at each packet start.
  Recorder ps1(Sid(0xBD), 6);
  const uint8_t spu[6] = {0x21, 0x00, 0x40, 0x00, 0x20, 0x00};
  ps1.AddData(spu, 6, 1);
  ps1.AddData(spu + 1, 5, 0);
  // A single byte at a packet start is enough, since the sub-stream id is the first byte. With the
  // 5-byte continuation ignored, that makes two notifications for three blocks.
  ps1.AddData(spu, 1, 1);
  EXPECT_EQ(ps1.calls, (std::vector<std::string>{"Subpicture", "Subpicture"}));
  EXPECT_EQ(ps1.GetDetectedKind(), 6);
  EXPECT_TRUE(ps1.CheckDetected(0));

  // A block larger than the accumulator: probes on nothing, the first 131,071 bytes taken.
  Recorder video(Sid(0xE0), 1);
  const Bytes big(200000, 0x47);
  // The remaining 200,000 - 131,071 = 68,929 bytes of the block are not kept.
  video.AddData(big.data(), uint32_t(big.size()), 1);
  EXPECT_EQ(video.GetBuffer().GetReadSize(), DetectStreams::kBufferSize);
  // Audio kinds gather at most 32,767 bytes.
  Recorder audio(Sid(0xC0), 2);
  audio.AddData(big.data(), uint32_t(big.size()), 1);
  EXPECT_EQ(audio.GetCapacity(), DetectStreams::kAudioBufferSize);
  EXPECT_EQ(audio.GetBuffer().GetReadSize(), DetectStreams::kAudioBufferSize);
}

TEST(DetectStreams, AccumulatorMemoryGrowsWithWhatItGathersAndItsCapacityStays) {
  Recorder video(Sid(0xE0), 1);
  const Bytes block(1000, 0x47);
  for (int i = 0; i < 3; ++i) video.AddData(block.data(), 1000, i == 0);
  EXPECT_EQ(video.GetBuffer().GetReadSize(), 3000u);
  // The memory behind the buffer follows its contents: after 3000 bytes it is still far from the
  // 131,071 the accumulator may reach.
  EXPECT_LT(video.GetBuffer().GetCapacity(), 8192u);
  // Blocks 3 to 130 bring the total to 131 x 1000 bytes. That leaves 71 bytes free, too few for
  // another block.
  for (int i = 3; i < 131; ++i) video.AddData(block.data(), 1000, 0);
  EXPECT_EQ(video.GetBuffer().GetReadSize(), 131000u);
  EXPECT_EQ(video.GetBuffer().GetCapacity(), DetectStreams::kBufferSize);
  EXPECT_TRUE(video.calls.empty());
  // The 132nd block no longer fits the 131,071 bytes: the probes run on what is there (nothing
  // found), the accumulator starts again with that block.
  video.AddData(block.data(), 1000, 0);
  EXPECT_EQ(video.GetBuffer().GetReadSize(), 1000u);
  // The detector's own capacity is the limit for gathering, not the memory in use, so it is
  // unchanged after the restart.
  EXPECT_EQ(video.GetCapacity(), DetectStreams::kBufferSize);
}

TEST(DetectStreams, MpegAudioIdWithSevenFramesAndAdtsUnderMpegAudio) {
  Bytes frames;
  Append(frames, MpegAudioFrame(), 7);
  Recorder d(Sid(0xC2), 0);
  // The 4032 bytes go in as four blocks of 1000 and one of 32, so frames straddle the block
  // borders and recognition depends on the accumulator joining them.
  for (size_t pos = 0; pos < frames.size(); pos += 1000)
    d.AddData(frames.data() + pos, uint32_t(std::min<size_t>(1000, frames.size() - pos)), pos == 0);
  EXPECT_TRUE(d.CheckDetected(0));
  EXPECT_EQ(d.calls, std::vector<std::string>{"MPEGAudio"});
  EXPECT_EQ(d.GetBuffer().GetReadSize(), frames.size());  // no trimming for expected kind 0

  Bytes adts;
  Append(adts, AdtsFrame(), 8);
  Recorder a(Sid(0xC0), 2);
  a.AddData(adts.data(), uint32_t(adts.size()), 1);
  EXPECT_TRUE(a.CheckDetected(0));
  EXPECT_EQ(a.GetDetectedKind(), 4);
  EXPECT_EQ(a.calls, std::vector<std::string>{"AAC"});
}

TEST(DetectStreams, AES3NeedsFourEqualHeadersAtPacketStarts) {
  const uint8_t packet[8] = {0x00, 0x04, 0x40, 0x10, 0, 0, 0, 0};  // 2 channels, 20 bits
  Recorder d(Sid(0xBD), 13);
  for (int i = 0; i < 3; ++i) {
    d.AddData(packet, 8, 1);
    // These four zero bytes would interrupt the run of equal headers if continuations were parsed
    // as headers; the fourth packet start could then not complete the detection.
    d.AddData(packet + 4, 4, 0);  // continuations are not headers
  }
  EXPECT_FALSE(d.CheckDetected(0));
  d.AddData(packet, 8, 1);
  EXPECT_TRUE(d.CheckDetected(0));
  EXPECT_EQ(d.calls, std::vector<std::string>{"AES3"});
  EXPECT_EQ(d.GetAES3().header.bitsPerSample, 20);
}

namespace {

struct PesPayload {
  uint8_t streamId;
  Bytes data;
};

// The payloads of the PES packets of a program stream, in file order.
std::vector<PesPayload> PesPayloads(const Bytes& ps) {
  std::vector<PesPayload> out;
  size_t pos = 0;
  while (pos + 6 <= ps.size()) {
    if (ps[pos] != 0 || ps[pos + 1] != 0 || ps[pos + 2] != 1) {
      ++pos;
      continue;
    }
    const uint8_t code = ps[pos + 3];
    if (code == 0xB9) break;
    if (code == 0xBA) {
      if (pos + 14 > ps.size()) break;
      // An MPEG-2 pack header has 14 fixed bytes, and the low three bits of the last one give the
      // number of stuffing bytes after it.
      pos += 14 + (ps[pos + 13] & 7);
      continue;
    }
    const size_t len = size_t(ps[pos + 4]) << 8 | ps[pos + 5];
    const size_t end = pos + 6 + len;
    if (end > ps.size()) break;
    // Padding (0xBE) and private stream 2 (0xBF) have no optional PES header, and codes below
    // 0xBD, such as the system header, are not wanted. All of them are stepped over by their
    // length.
    if (code >= 0xBD && code != 0xBE && code != 0xBF && pos + 9 <= end) {
      // Byte 8 holds the length of the optional header fields: with a value of 5 the payload
      // begins 14 bytes after the start code. For private stream 1 its first byte is the
      // sub-stream id.
      const size_t start = pos + 9 + ps[pos + 8];
      if (start <= end) out.push_back({code, Bytes(ps.begin() + long(start), ps.begin() + long(end))});
    }
    pos = end;
  }
  return out;
}

}  // namespace

TEST(DetectStreamsPeer, PrivateStream1SubStreamsAC3AndLPCM) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string vob = dir.file("a.vob");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi",
                               "-i", "sine=frequency=660:sample_rate=48000:duration=1", "-map", "0", "-map", "1",
                               "-ac", "2", "-c:a:0", "ac3", "-c:a:1", "pcm_dvd", "-f", "vob", vob});
  ASSERT_TRUE(r.ok()) << r.err;
  const auto streams = zandu_test::probe_streams(vob);
  ASSERT_EQ(streams.size(), 2u);
  const auto payloads = PesPayloads(zandu_test::read_file(vob));

  Recorder d(Sid(0xBD), 6);
  const uint8_t lead[3] = {0x0B, 0x77, 0x00};  // a continuation before any packet start
  // The bytes look like an AC-3 sync word, but sub-stream ids are taken at packet starts only, so
  // no sub-stream may be created from them.
  d.AddData(lead, 3, 0);
  EXPECT_TRUE(d.GetSubStreams().empty());
  // A separate LPCM parser receives the same packets as the detector. Its notifications are
  // counted to check that each packet yields exactly one header.
  SPL_LPCM::LPCMStream lpcmStream;
  struct Count : SPL::BaseNotify {
    int headers = 0;
    void Notify(SPL::StreamStateHelper*) override { ++headers; }
  } lpcmHeaders;
  lpcmStream.Subscribe(&lpcmHeaders);
  bool sawLpcm = false;
  int lpcmPackets = 0;
  for (const PesPayload& p : payloads) {
    if (p.streamId != 0xBD || p.data.empty()) continue;
    const bool isLpcm = p.data[0] == 0xA0;
    if (isLpcm) {
      lpcmStream.Process(0, p.data.data(), uint32_t(p.data.size()), 1, 1);
      ++lpcmPackets;
    }
    d.AddData(p.data.data(), uint32_t(p.data.size()), 1);
    if (isLpcm && !sawLpcm) {
      sawLpcm = true;  // announced at its first packet start
      ASSERT_EQ(std::count(d.calls.begin(), d.calls.end(), "SubStreamLPCM"), 1);
      EXPECT_EQ(d.GetDetectedKind(), 6);
    }
    // Complete only once the AC-3 sub-stream's probe has succeeded too.
    if (d.CheckDetected(0)) {
      EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "SubStreamAC3"), 1);
    }
  }
  ASSERT_TRUE(sawLpcm);
  EXPECT_TRUE(d.CheckDetected(0));
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "SubStreamAC3"), 1);
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "SubStreamLPCM"), lpcmPackets);  // at every packet start
  // The order in which the two streams are probed is not assumed; the LPCM one is picked by codec
  // name.
  const auto& lpcmFields = streams[0].at("codec_name") == "pcm_dvd" ? streams[0] : streams[1];
  EXPECT_EQ(std::to_string(d.lpcm.samplingRate), lpcmFields.at("sample_rate"));
  EXPECT_EQ(std::to_string(d.lpcm.channels), lpcmFields.at("channels"));
  EXPECT_EQ(d.lpcm.bitsPerSample, 16u);
  EXPECT_EQ(lpcmHeaders.headers, lpcmPackets);
  for (const auto& id : d.subIds) EXPECT_TRUE(id.subStreamId == 0x80 || id.subStreamId == 0xA0);

  // A DTS sub-stream id joins: never recognised, so detection is no longer complete.
  std::mt19937 rng(3);
  Bytes dts(2000);
  for (auto& b : dts) b = uint8_t(rng());
  dts[0] = 0x88;
  // Five packets of random data after the id 0x88 add a sub-stream that stays at kind 0.
  // Completeness covers all sub-streams, so a detection that was already complete becomes
  // incomplete again, even with the final flag set.
  for (int i = 0; i < 5; ++i) d.AddData(dts.data(), uint32_t(dts.size()), 1);
  EXPECT_FALSE(d.CheckDetected(1));
  EXPECT_EQ(d.GetSubStreams().at(0x88)->GetDetectedType(), 0);
  // Ids outside the three ranges get no detector.
  dts[0] = 0x70;
  d.AddData(dts.data(), uint32_t(dts.size()), 1);
  EXPECT_EQ(d.GetSubStreams().count(0x70), 0u);
}

namespace {
struct SliceCounter : SPL::BaseNotify {
  std::vector<SPL_H264::E_H264StreamState> states;
  void Notify(SPL::StreamStateHelper* s) override {
    // The cast relies on this observer being subscribed only to a stream whose state type is
    // E_H264StreamState.
    states.push_back(static_cast<SPL::StreamState<SPL_H264::E_H264StreamState>*>(s)->GetState());
  }
};
}  // namespace

TEST(DetectStreamsPeer, H264EnteredMidStreamReportsSlicesAfterSetParameterSets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Bytes stream = PeerBytes("h264");
  ASSERT_FALSE(stream.empty());
  Recorder d(Sid(0xE0), 10);
  // The start of the stream goes in as one packet, below the accumulator limit, and leaves the
  // parameter sets in the detector's H.264 descriptor for use further down.
  d.AddData(stream.data(), uint32_t(std::min<size_t>(stream.size(), 60000)), 1);
  ASSERT_TRUE(d.CheckDetected(0));
  // Enter at the fifth slice's start code (past the only parameter sets of the stream).
  size_t entry = 0;
  int slices = 0;
  for (size_t i = 0; i + 4 < stream.size(); ++i) {
    // NAL type 1 is a non-IDR slice, so slices of IDR pictures (type 5) are not counted. The
    // increment stands last in the condition and runs only when a slice start code was matched.
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 1 && ++slices == 5) {
      entry = i;
      break;
    }
  }
  ASSERT_GT(entry, 0u);
  for (bool withSets : {false, true}) {
    SPL_H264::H264ParserProcessor processor;
    SliceCounter counter;
    processor.GetStream().Subscribe(&counter);
    // The sets have to be in place before any data is processed: a slice header refers to them and
    // cannot be parsed without them, which the run without sets confirms by reporting no slice.
    if (withSets) processor.GetConsumer().SetParameterSets(d.GetH264());
    processor.ProcessLast(0, stream.data() + entry, uint32_t(stream.size() - entry), 0, 0);
    const auto sliceCount = std::count(counter.states.begin(), counter.states.end(), SPL_H264::H264_SLICE);
    if (withSets) {
      ASSERT_FALSE(counter.states.empty());
      // The first state reported is already a slice, so handing over the sets does not itself show
      // up as a parameter set state.
      EXPECT_EQ(counter.states.front(), SPL_H264::H264_SLICE);
      EXPECT_GT(sliceCount, 10);
    } else {
      EXPECT_EQ(sliceCount, 0);
    }
  }
}
