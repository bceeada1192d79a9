// Seeks through IMediaSeeking on an output pin, in media time and in frames, against ffprobe's
// packets; the seeking object's rows.
#include <random>

#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

using zandu_test::Fields;

class SeekTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    file_ = dir_.file("seek.mp4");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-bf", "3",
                                    "-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4", file_})
                    .ok());
    video_ = zandu_test::probe_packets(file_, "v:0");
    audio_ = zandu_test::probe_packets(file_, "a:0");
  }
  static IMediaSeeking* Seeking(DemuxGraph& g) {
    IMediaSeeking* s = nullptr;
    g.demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s));
    return s;
  }
  static double Pts(const Fields& p) { return std::stod(p.at("pts_time")) * 1e7; }
  std::string file_;
  std::vector<Fields> video_, audio_;
};

TEST_F(SeekTest, StartsAtTheSyncSampleBeforeTheTarget) {
  // The edit list's shift: the first video sample's time against its packet's.
  double shift = 0;
  std::vector<Record> fullAudio;
  {
    DemuxGraph g(file_);
    ASSERT_EQ(g.connect, S_OK);
    ASSERT_TRUE(g.RunToEnd());
    const std::vector<Record> v = Samples(g.sinks[0]);
    ASSERT_EQ(v.size(), video_.size());
    shift = double(v[0].start) - Pts(video_[0]);
    fullAudio = Samples(g.sinks[1]);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    const bool frames = round >= 3;
    const LONGLONG value = frames ? LONGLONG(rng() % 90) : LONGLONG(rng() % 35000000);
    SCOPED_TRACE(std::to_string(value) + (frames ? " frames" : " ticks"));
    DemuxGraph g(file_);
    ASSERT_EQ(g.connect, S_OK);
    IMediaSeeking* s = Seeking(g);
    ASSERT_NE(s, nullptr);
    if (frames) {
      ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    }
    LONGLONG cur = value;
    ASSERT_EQ(s->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    LONGLONG target = value;
    if (frames) {
      ASSERT_EQ(s->ConvertTimeFormat(&target, &TIME_FORMAT_MEDIA_TIME, value, &TIME_FORMAT_FRAME), S_OK);
    }
    s->Release();
    ASSERT_TRUE(g.RunToEnd());
    const std::vector<Record> v = Samples(g.sinks[0]), a = Samples(g.sinks[1]);
    ASSERT_FALSE(v.empty()) << a.size() << " " << target;
    ASSERT_FALSE(a.empty());
    // The segment starts at the target.
    for (const Record& r : g.sinks[0]->Records()) {
      if (r.kind == Record::kNewSegment) {
        EXPECT_EQ(r.seg_start, target);
        break;
      }
    }
    // Video: the first sample is a sync sample, the latest one at or before the target frame;
    // the target frame starts at 0.
    EXPECT_TRUE(v[0].flags & AM_SAMPLE_SPLICEPOINT);
    EXPECT_LE(v[0].start, 0);
    size_t at = v.size();
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].start >= -1 && v[i].start <= 1) {
        at = i;
        break;
      }
    ASSERT_LT(at, v.size());
    // The frame at 0 is the one the file presents at the target (frames: exactly; times: the
    // frame whose interval holds it, a sixth of a frame early).
    const double framePts = double(target) - shift;
    const double frame = 400000;
    bool found = false;
    for (const Fields& p : video_) {
      if (std::stoul(p.at("size")) == v[at].bytes.size() && Pts(p) - frame / 6 - 2 <= framePts &&
          framePts < Pts(p) + frame * 5 / 6 + 2)
        found = true;
    }
    EXPECT_TRUE(found);
    // The sync sample delivered first is ffprobe's last key packet at or before that frame.
    const Fields* firstKey = nullptr;
    for (const Fields& p : video_) {
      if (p.at("flags").find('K') == std::string::npos) continue;
      if (Pts(p) <= framePts + frame * 5 / 6) firstKey = &p;
    }
    ASSERT_NE(firstKey, nullptr);
    EXPECT_EQ(v[0].bytes.size(), std::stoul(firstKey->at("size")));
    // Audio starts with the packet whose interval holds the target (the index's rule: a sixth
    // of a packet early), as the whole run delivered it.
    bool audioFound = false;
    for (const Record& r : fullAudio) {
      const double d = double(r.stop - r.start);
      if (r.bytes == a[0].bytes && double(r.start) - d / 6 - 2 <= double(target) &&
          double(target) < double(r.start) + d * 5 / 6 + 2)
        audioFound = true;
    }
    EXPECT_TRUE(audioFound);
    EXPECT_EQ(a[0].start, 0);
  }
}

TEST_F(SeekTest, SeekingObjectRows) {
  DemuxGraph g(file_);
  ASSERT_EQ(g.connect, S_OK);
  IMediaSeeking* s = Seeking(g);
  ASSERT_NE(s, nullptr);
  DWORD caps = 0;
  EXPECT_EQ(s->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 63u);
  LONGLONG duration = 0, current = -1;
  EXPECT_EQ(s->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, g.demux->movieDuration);
  EXPECT_EQ(s->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 0);
  // IMediaPosition: the duration in seconds, current position 0.
  IMediaPosition* position = nullptr;
  ASSERT_EQ(g.demux->GetPin(1)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  REFTIME seconds = 0, now = -1, stopTime = 0;
  EXPECT_EQ(position->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, double(duration) / 1e7);
  EXPECT_EQ(position->get_CurrentPosition(&now), S_OK);
  EXPECT_EQ(now, 0.0);
  EXPECT_EQ(position->get_StopTime(&stopTime), S_OK);
  EXPECT_DOUBLE_EQ(stopTime, seconds);
  position->Release();
  // In frames the duration is the movie duration over the frame duration.
  ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG frames = 0;
  EXPECT_EQ(s->GetDuration(&frames), S_OK);
  const double perFrame = g.demux->Streams().frameDuration;
  EXPECT_EQ(frames, LONGLONG(double(duration) / perFrame));
  EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_BYTE), E_INVALIDARG);
  ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // Rate 0 is taken as 1.
  EXPECT_EQ(s->SetRate(0), S_OK);
  double rate = 0;
  EXPECT_EQ(s->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.0);
  // A start past the end is refused.
  LONGLONG past = duration + 10000000;
  EXPECT_EQ(s->SetPositions(&past, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), E_INVALIDARG);
  // Equal current and stop with an absolute stop play to the end.
  LONGLONG a = 10000000, b = 10000000;
  EXPECT_EQ(s->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning), S_OK);
  LONGLONG stop = 0;
  EXPECT_EQ(s->GetStopPosition(&stop), S_OK);
  EXPECT_EQ(stop, MP4Demux::kNoTime);
  s->Release();
  ASSERT_TRUE(g.RunToEnd());
  const std::vector<Record> v = Samples(g.sinks[0]);
  ASSERT_FALSE(v.empty());
  // The last packet in decode order arrives.
  EXPECT_EQ(v.back().bytes.size(), std::stoul(video_.back().at("size")));
}

}  // namespace
}  // namespace mp4demux_test
