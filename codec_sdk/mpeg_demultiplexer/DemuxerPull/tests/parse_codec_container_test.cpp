// The codec adapters inside containers, over ffmpeg-made transport and program streams run
// through the data dispatcher's detection and then fed as the pull thread feeds it: per pin,
// the payload against ffmpeg's stream copy, a timed delivery at each of ffprobe's packet starts
// with its time at pts x 1000 / 9 relative to the pin's first, the same records whatever the
// read sizes, and the running times the embedded parsers keep.
#include <gtest/gtest.h>

#include <map>

#include "DAudioStreams.h"
#include "DTransportStream.h"
#include "DVideoStreams.h"
#include "DataParser.h"
#include "file_source.h"
#include "parse_codec_support.h"

using namespace codec_test;

namespace {

// One elementary stream of a file: how ffmpeg selects it, and our identity of it.
struct Expect {
  std::string selector;  // ffmpeg's -map of the stream
  SPL::StreamID id;
};

SPL::StreamID Ts(uint16_t pid, uint8_t sid, uint16_t program = 1) {
  SPL::StreamID id;
  id.Set(program, sid, 0, pid, 1);
  return id;
}
SPL::StreamID Ps(uint8_t sid, uint8_t sub = 0) {
  SPL::StreamID id;
  id.Set(0, sid, sub, 0, 0);
  return id;
}

// The checks of one stream of one run against the peer.
// `copy`: the payload equals ffmpeg's stream copy (not for LPCM, whose copy keeps the
// sub-stream header's last three bytes).
void CheckStream(ContainerRun& run, const spl_test::MadeFile& f, const Expect& e, bool copy = true) {
  SCOPED_TRACE(e.selector);
  DMX::DemuxerPinOutput* pin = run.Pin(e.id);
  ASSERT_NE(pin, nullptr) << "no pin for the stream";
  if (copy) {
    const auto copied = zandu_test::copy_stream_data(f.path, e.selector);
    ASSERT_TRUE(copied.has_value());
    const Bytes payload = run.d.Payload(pin);
    EXPECT_EQ(payload.size(), copied->size());
    EXPECT_TRUE(payload == *copied) << "payload differs from ffmpeg's stream copy";
  }

  // ffprobe's packets with a pts: each one has a timed delivery inside its container packet,
  // at pts x 1000 / 9 relative to the first.
  const std::string probeSel = e.selector.substr(e.selector.find(':') + 1);
  std::vector<ProbedPacket> packets;
  for (const ProbedPacket& p : Packets(f.path, probeSel))
    if (p.pts >= 0 && p.pos >= 0) packets.push_back(p);
  const auto timed = Timed(run.d, pin);
  // (ffprobe also gives an interpolated pts to a last packet without one.)
  ASSERT_GE(timed.size() + 1, packets.size());
  ASSERT_LE(timed.size(), packets.size());
  ASSERT_GE(timed.size(), 2u);
  // Each timed delivery lies in the container packet where ffprobe's packet starts. The time
  // supervision aligns the program's streams once all have begun, which may move a stream's
  // first time a little; from the second on the times follow the time stamps.
  size_t k = 0;
  int64_t base = kNone;
  for (size_t i = 0; i < timed.size(); ++i) {
    SCOPED_TRACE(i);
    while (k < packets.size() && packets[k].pos + 192 <= timed[i].first) ++k;
    ASSERT_LT(k, packets.size());
    EXPECT_GE(timed[i].first, packets[k].pos);
    EXPECT_LT(timed[i].first, packets[k].pos + 192);
    const int64_t want = DMX::PtsToRefTime(packets[k].pts);
    if (i == 1) base = timed[1].second - want;
    if (i >= 1) {
      EXPECT_EQ(timed[i].second - base, want);
    }
    ++k;
  }
  EXPECT_NEAR(double(timed[0].second - (timed[1].second - DMX::PtsToRefTime(packets[1].pts))),
              double(DMX::PtsToRefTime(packets[0].pts)), 400000.0);
}

template <class T>
T* TypedStream(ContainerRun& run, const SPL::StreamID& id) {
  SPL::ParserProcessorBase* proc = run.d.GetParser()->GetProcessor();
  if (auto* ts = dynamic_cast<DMX::DTSTransportStreamProcessor*>(proc)) {
    auto* pid = dynamic_cast<DMX::DTSStreamPID*>(ts->GetStream().FindPIDStream(uint16_t(id.pid)));
    if (!pid) return nullptr;
    for (auto& [key, s] : pid->GetProgramStream().GetStreams())
      if (key.streamId == id.streamId) return dynamic_cast<T*>(s);
    return nullptr;
  }
  if (auto* ps = dynamic_cast<SPL_PS::PSProgramStreamProcessor*>(proc)) (void)ps;
  return nullptr;
}

struct FileCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Expect> streams;
};

void CheckFile(const FileCase& c) {
  SCOPED_TRACE(c.name);
  const auto& f = Made(c.name, c.args);
  ASSERT_FALSE(f.bytes.empty()) << "ffmpeg could not make " << c.name;
  ContainerRun run(f.path, f.bytes, 0x10000);
  ASSERT_EQ(run.init, S_OK);
  EXPECT_EQ(run.owner.pins.size(), c.streams.size());
  for (const Expect& e : c.streams) CheckStream(run, f, e);
  // Random block cuts: the same records.
  ContainerRun other(f.path, f.bytes, 7001);
  ASSERT_EQ(other.init, S_OK);
  for (const Expect& e : c.streams) {
    SCOPED_TRACE(e.selector);
    DMX::DemuxerPinOutput* a = run.Pin(e.id);
    DMX::DemuxerPinOutput* b = other.Pin(e.id);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(other.d.Payload(b), run.d.Payload(a));
    EXPECT_EQ(Timed(other.d, b), Timed(run.d, a));
  }
}

}  // namespace

TEST(ParseCodecTransport, FfmpegStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::vector<std::string> mpeg2ac3 = {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                                             "-c:a", "ac3", "-f", "mpegts"};
  const std::vector<std::string> h264aac = {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-bf", "2", "-g", "25",
                                            "-c:a", "aac", "-f", "mpegts"};
  // (ffmpeg's m2ts gives AAC stream type 6 without a descriptor, which the stream parser library
  // does not take: the m2ts row carries AC-3.)
  const std::vector<std::string> m2ts = {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-bf", "2", "-g", "25",
                                         "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"};
  const FileCase cases[] = {
      {"mpeg2ac3.ts", mpeg2ac3, {{"0:i:256", Ts(256, 0xE0)}, {"0:i:257", Ts(257, 0xBD)}}},
      {"h264aac.ts", h264aac, {{"0:i:256", Ts(256, 0xE0)}, {"0:i:257", Ts(257, 0xC0)}}},
      {"h264ac3.m2ts", m2ts, {{"0:i:0x1011", Ts(0x1011, 0xE0)}, {"0:i:0x1100", Ts(0x1100, 0xBD)}}},
  };
  for (const FileCase& c : cases) CheckFile(c);
}

TEST(ParseCodecTransport, EmbeddedParsersKeepRunningTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = Made("h264aac.ts", {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-bf", "2", "-g", "25", "-c:a",
                                      "aac", "-f", "mpegts"});
  ASSERT_FALSE(f.bytes.empty());
  ContainerRun run(f.path, f.bytes, 0x10000);
  ASSERT_EQ(run.init, S_OK);
  auto* video = TypedStream<DMX::DStreamH264<DMX::DPSPESStream>>(run, Ts(256, 0xE0));
  auto* audio = TypedStream<DMX::DStreamAAC<DMX::DPSPESStream>>(run, Ts(257, 0xC0));
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  run.d.GetParser()->GetProcessor()->End();  // the parsers' buffered tails
  // Every picture and every frame since the reset: ffprobe's counts times their durations.
  const size_t pictures = zandu_test::probe_packets(f.path, "v:0").size();
  const size_t frames = zandu_test::probe_packets(f.path, "a:0").size();
  EXPECT_EQ(video->GetFrameDuration(), 400000);
  EXPECT_EQ(video->GetRunningTime(), int64_t(pictures) * 400000);
  EXPECT_EQ(audio->GetRunningDuration(), int64_t(frames) * (10240000000LL / 48000));
}

TEST(ParseCodecProgram, FfmpegStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  auto vob = [](const char* audio) {
    return std::vector<std::string>{"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-flags", "+ilme+ildct",
                                    "-g", "12", "-bf", "2", "-c:a", audio, "-f", "vob"};
  };
  const FileCase cases[] = {
      {"ac3.vob", vob("ac3"), {{"0:i:0x1e0", Ps(0xE0)}, {"0:i:0x80", Ps(0xBD, 0x80)}}},
      {"mp2.vob", vob("mp2"), {{"0:i:0x1e0", Ps(0xE0)}, {"0:i:0x1c0", Ps(0xC0)}}},
      {"mpeg1.mpg", {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"},
       {{"0:i:0x1e0", Ps(0xE0)}, {"0:i:0x1c0", Ps(0xC0)}}},
  };
  for (const FileCase& c : cases) CheckFile(c);
}

TEST(ParseCodecProgram, Lpcm) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = Made("lpcm.vob", {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "vob"});
  ASSERT_FALSE(f.bytes.empty());
  ContainerRun run(f.path, f.bytes, 0x10000);
  ASSERT_EQ(run.init, S_OK);
  ASSERT_EQ(run.owner.pins.size(), 2u);
  // The samples as ffmpeg decodes them to s16be (the 7-byte sub-stream header skipped).
  DMX::DemuxerPinOutput* lpcm = run.Pin(Ps(0xBD, 0xA0));
  ASSERT_NE(lpcm, nullptr);
  uint32_t tag = 0;
  EXPECT_EQ(lpcm->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 7u);
  zandu_test::TempDir out;
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", f.path, "-map", "0:a", "-f", "s16be", out.file("a.raw")}).ok());
  EXPECT_TRUE(run.d.Payload(lpcm) == zandu_test::read_file(out.file("a.raw")));
  CheckStream(run, f, {"0:i:0xa0", Ps(0xBD, 0xA0)}, false);
}
