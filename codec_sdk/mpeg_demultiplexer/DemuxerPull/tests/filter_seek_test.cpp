// Seeks through the graph's IMediaSeeking: to random frame times of ffmpeg-made files, the
// first video sample after the new segment is a discontinuity, the segment begins with a key
// picture and decodes to ffmpeg's picture at that time; the audio restarts with the frame that
// opens the packet playing at that time, at its own time; the duration against ffprobe's; rate 2
// halves the sample times.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <random>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

using zandu_test::Fields;

class FilterSeekTest : public GraphTest {};

// Whether the bytes begin a key picture: MPEG-2 a sequence or group header or an I picture;
// H.264 an access unit whose first slice is IDR.
bool BeginsKeyPicture(const std::vector<BYTE>& b, bool h264) {
  for (size_t i = 0; i + 4 < b.size(); ++i) {
    if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
    const BYTE code = b[i + 3];
    if (!h264) {
      if (code == 0x00) return i + 5 < b.size() && ((b[i + 5] >> 3) & 7) == 1;
      continue;
    }
    const int type = code & 0x1F;
    if (type == 5) return true;
    if (type >= 1 && type <= 4) return false;
  }
  return false;
}

// The audio after a seek to the picture at `target_pts` (90 kHz): `as` holds the audio pin's
// samples after the new segment, `es` the stream's bytes as ffmpeg hands them out and `packets`
// ffprobe's frames of it (a frame with a position opens a PES packet, and only those carry a time
// stamp of their own). The audio restarts with the packet that plays at the target: its first
// frame is the last one opening a packet at or before the target, the first sample is stamped
// with that frame's time against the target's, and every frame from there on is delivered. So
// the frame playing at the target, and the one after it, arrive within one frame of it.
void ExpectAudioRestart(const std::vector<Record>& as, const std::vector<uint8_t>& es, const std::vector<Fields>& packets,
                        int64_t target_pts) {
  ASSERT_FALSE(as.empty()) << "no audio after the seek";
  ASSERT_TRUE(as[0].time_result == S_OK || as[0].time_result == VFW_S_NO_STOP_TIME) << "the first audio sample has no time";
  std::vector<size_t> offsets;  // each frame's offset in `es`
  size_t restart = packets.size();
  for (size_t i = 0, at = 0; i < packets.size(); ++i) {
    offsets.push_back(at);
    at += std::stoul(packets[i].at("size"));
    if (packets[i].at("pos") != "N/A" && std::stoll(packets[i].at("pts")) <= target_pts) restart = i;
  }
  ASSERT_LT(restart, packets.size()) << "no audio packet opens at or before the target";
  std::vector<uint8_t> delivered;
  for (const Record& r : as) delivered.insert(delivered.end(), r.bytes.begin(), r.bytes.end());
  const std::vector<uint8_t> expected(es.begin() + long(offsets[restart]), es.end());
  ASSERT_EQ(delivered.size(), expected.size()) << "the audio does not restart at frame " << restart;
  EXPECT_TRUE(delivered == expected) << "the audio after the seek is not the stream's from frame " << restart;
  const int64_t frame_pts = std::stoll(packets[restart].at("pts"));
  EXPECT_NEAR(double(as[0].start), double((frame_pts - target_pts) * 1000 / 9), 1.0) << "the first audio frame's time";
  EXPECT_LE(as[0].start, 0) << "the audio playing at the target is not delivered";
}

struct SeekFile {
  std::string label, file;
  std::vector<std::string> codec;
  bool h264;
  std::string raw;  // ffmpeg's muxer of the raw video
};

TEST_F(FilterSeekTest, RandomFrameSeeksDurationAndRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::vector<SeekFile> files = {
      {"ts h264 aac", "b.ts", {"-c:v", "libx264", "-g", "25", "-preset", "veryfast", "-c:a", "aac", "-f", "mpegts"}, true, "h264"},
      {"ps mpeg2", "a.mpg", {"-c:v", "mpeg2video", "-g", "12", "-flags", "+cgop", "-sc_threshold", "1000000000", "-b:v", "2500k", "-c:a", "mp2", "-f", "vob"},
       false, "mpegvideo"},
  };
  std::mt19937 rng(20260);
  for (const SeekFile& f : files) {
    SCOPED_TRACE(f.label);
    const std::string path = dir_.file(f.file);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t",
                                     "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:amplitude=0.3:seed=5", "-t", "4"};
    args.insert(args.end(), f.codec.begin(), f.codec.end());
    args.push_back(path);
    ASSERT_TRUE(MakeWithFfmpeg(args));
    const std::vector<Fields> frames = zandu_test::probe_frames(path, "v:0");
    ASSERT_GT(frames.size(), 90u);
    const Fields format = zandu_test::probe_format(path);
    const double start_time = std::stod(format.at("start_time"));
    // ffmpeg's whole decode, picture by picture in the order ffprobe lists the frames: the
    // picture at a target is the one at the target frame's index.
    const std::vector<std::string> whole = zandu_test::framemd5_decoded(path, {}, "v:0", {"-fps_mode", "passthrough"});
    ASSERT_EQ(whole.size(), frames.size());

    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    const OutputPin* video = play.Find(f.h264 ? "H264" : "Video");
    const OutputPin* audio = nullptr;
    for (const OutputPin& o : play.outputs)
      if (*o.type.Type() == MEDIATYPE_Audio) audio = &o;
    ASSERT_TRUE(video && audio);
    const int64_t base = play.BaseTime();
    // Noise, so that no two audio frames share their bytes.
    const std::vector<Fields> audio_packets = zandu_test::probe_packets(path, "a:0");
    const std::optional<std::vector<uint8_t>> audio_es = zandu_test::copy_stream_data(path, "0:a:0");
    ASSERT_TRUE(audio_es && !audio_packets.empty());

    LONGLONG duration = 0;
    ASSERT_EQ(play.seeking->GetDuration(&duration), S_OK);
    const double probed = std::stod(format.at("duration"));
    EXPECT_LE(std::fabs(duration / 1e7 - probed), std::max(0.5, probed * 0.01)) << duration;

    for (int n = 0; n < 20; ++n) {
      const Fields& target = frames[1 + rng() % (frames.size() - 20)];
      const int64_t pts = std::stoll(target.at("pts"));
      LONGLONG at = pts * 1000 / 9 - base;
      SCOPED_TRACE("seek to " + std::to_string(at));
      ASSERT_EQ(play.control->Stop(), S_OK);
      const size_t from_v = video->sink->Records().size();
      const size_t from_a = audio->sink->Records().size();
      ASSERT_EQ(play.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
      ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
      play.DrainEvents();
      ExpectAudioRestart(AfterSegment(audio->sink, from_a), *audio_es, audio_packets, pts);
      const std::vector<Record> vs = AfterSegment(video->sink, from_v);
      ASSERT_FALSE(vs.empty());
      EXPECT_TRUE(vs[0].flags & AM_SAMPLE_DATADISCONTINUITY) << "first video sample is no discontinuity";
      // The first picture of the segment (its headers may come in samples of their own).
      std::vector<BYTE> head;
      for (size_t i = 0; i < vs.size() && head.size() < 65536; ++i) head.insert(head.end(), vs[i].bytes.begin(), vs[i].bytes.end());
      EXPECT_TRUE(BeginsKeyPicture(head, f.h264)) << "the segment begins with no key picture";
      std::vector<BYTE> es;
      for (const Record& r : vs) es.insert(es.end(), r.bytes.begin(), r.bytes.end());
      const std::string dumped = dir_.file("dump." + f.raw);
      ASSERT_TRUE(zandu_test::write_file(dumped, es));
      const std::vector<std::string> ours = zandu_test::framemd5_decoded(dumped, {"-f", f.raw}, "v:0", {"-fps_mode", "passthrough"});
      char ss[32];
      std::snprintf(ss, sizeof ss, "%.6f", (pts / 90000.0 - start_time) - 0.0005);
      const std::vector<std::string> peer = zandu_test::framemd5_decoded(path, {"-ss", ss}, "v:0", {"-frames:v", "1"});
      ASSERT_EQ(peer.size(), 1u);
      // ffmpeg's picture at the time decodes from what the segment delivered.
      EXPECT_NE(std::find(ours.begin(), ours.end(), peer[0]), ours.end()) << "ffmpeg's picture at " << ss << " was not delivered";
      // The picture stamped 0 is the target's: the delivered pictures in time order (headers
      // sent as samples of their own carry their picture's time, so times are taken once).
      std::vector<REFERENCE_TIME> times;
      for (const Record& r : vs)
        if (r.time_result == S_OK || r.time_result == VFW_S_NO_STOP_TIME) times.push_back(r.start);
      std::sort(times.begin(), times.end());
      times.erase(std::unique(times.begin(), times.end()), times.end());
      const auto zero = std::find(times.begin(), times.end(), REFERENCE_TIME(0));
      ASSERT_NE(zero, times.end()) << "no picture stamped 0";
      const size_t shown = size_t(zero - times.begin());
      ASSERT_LT(shown, ours.size());
      EXPECT_EQ(ours[shown], whole[size_t(&target - frames.data())]) << "the picture stamped 0 is not the target";
    }

    // Rate 2: the same stretch with its times halved.
    ASSERT_EQ(play.control->Stop(), S_OK);
    LONGLONG zero = 0;
    ASSERT_EQ(play.seeking->SetRate(2.0), S_OK);
    const size_t from = video->sink->Records().size();
    ASSERT_EQ(play.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    std::vector<REFERENCE_TIME> fast;
    for (const Record& r : AfterSegment(video->sink, from))
      if (r.time_result == S_OK || r.time_result == VFW_S_NO_STOP_TIME) fast.push_back(r.start);
    std::vector<REFERENCE_TIME> expected;
    for (const Fields& fr : frames) expected.push_back((std::stoll(fr.at("pts")) * 1000 / 9 - base) / 2);
    std::sort(expected.begin(), expected.end());
    int off = 0;
    for (REFERENCE_TIME t : fast) {
      auto it = std::lower_bound(expected.begin(), expected.end(), t - 1);
      if (it == expected.end() || *it > t + 1) ++off;
    }
    EXPECT_GT(fast.size(), frames.size() / 2);
    EXPECT_EQ(off, 0) << "times at rate 2 are not half the stream's";
    play.control->Stop();
    play.seeking->SetRate(1.0);
  }
}

// The GOP headers' time codes (in pictures at 25 per second) in the order the bytes hold them.
std::vector<int> GopTimeCodes(const std::vector<BYTE>& b) {
  std::vector<int> codes;
  for (size_t i = 0; i + 8 < b.size(); ++i) {
    if (b[i] || b[i + 1] || b[i + 2] != 1 || b[i + 3] != 0xB8) continue;
    const uint32_t v = (uint32_t(b[i + 4]) << 24) | (uint32_t(b[i + 5]) << 16) | (uint32_t(b[i + 6]) << 8) | b[i + 7];
    const int hours = (v >> 26) & 31, minutes = (v >> 20) & 63, seconds = (v >> 13) & 63, pictures = (v >> 7) & 63;
    codes.push_back(((hours * 60 + minutes) * 60 + seconds) * 25 + pictures);
  }
  return codes;
}

// Backward playback at rate -1 from near the end: the target's group first, then every group
// of pictures once, in falling order, sample times rising, to the completion. Closed groups of
// 12 in a video-only VOB, and in transport streams that carry MP2 or AC-3 audio beside the
// video (with and without B pictures), where the audio's packets lie between the groups.
TEST_F(FilterSeekTest, BackwardPlaybackDeliversEveryGroupOnceInFallingOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* label;
    const char* file;
    std::vector<std::string> audio;  // empty: video only
    const char* bframes;
  } rows[] = {{"vob", "back.mpg", {}, nullptr},
              {"ts mp2 no B", "back_mp2.ts", {"-c:a", "mp2", "-b:a", "192k"}, "0"},
              {"ts mp2", "back_b.ts", {"-c:a", "mp2", "-b:a", "192k"}, "2"},
              {"ts ac3", "back_ac3.ts", {"-c:a", "ac3", "-b:a", "192k"}, "2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string path = dir_.file(row.file);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t"};
    if (!row.audio.empty()) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
    args.insert(args.end(), {"-t", "4", "-c:v", "mpeg2video", "-g", "12", "-flags", "+cgop", "-sc_threshold", "1000000000",
                             "-b:v", "2000k"});
    if (row.bframes) args.insert(args.end(), {"-bf", row.bframes});
    args.insert(args.end(), row.audio.begin(), row.audio.end());
    args.insert(args.end(), {"-f", row.audio.empty() ? "vob" : "mpegts", path});
    ASSERT_TRUE(MakeWithFfmpeg(args));
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    const OutputPin* video = play.Find("Video");
    ASSERT_NE(video, nullptr);
    RecordingSink* sink = video->sink;
    LONGLONG duration = 0;
    ASSERT_EQ(play.seeking->GetDuration(&duration), S_OK);
    ASSERT_EQ(play.seeking->SetRate(-1.0), S_OK);
    LONGLONG at = duration - 5000000;
    ASSERT_EQ(play.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    const size_t from = sink->Records().size();
    ASSERT_EQ(play.RunToEnd(60000), EC_COMPLETE);
    std::vector<BYTE> es;
    const std::vector<Record> all = sink->Records();
    for (size_t i = from; i < all.size(); ++i) {
      const Record& r = all[i];
      if (r.kind != Record::kSample) continue;
      es.insert(es.end(), r.bytes.begin(), r.bytes.end());
    }
    const std::vector<int> codes = GopTimeCodes(es);
    ASSERT_GE(codes.size(), 3u) << "too few groups delivered backwards";
    // The groups of the stream as ffmpeg hands it out, in their forward order.
    const auto copy = zandu_test::copy_stream_data(path, "0:v:0");
    ASSERT_TRUE(copy.has_value());
    const std::vector<int> groups = GopTimeCodes(*copy);
    // The first group shown is the target's own: the last group starting at or before the
    // picture at the target (25 a second, the first at 0).
    const int target = int(at / 400000);
    size_t k = 0;
    while (k + 1 < groups.size() && groups[k + 1] <= target) ++k;
    EXPECT_EQ(codes[0], groups[k]) << "the target's group is not shown first";
    // Then every group before it once, in falling order, down to the first, which the last
    // step repeats before the end.
    std::vector<int> steps = codes;
    if (steps.size() > 1 && steps.back() == steps[steps.size() - 2]) steps.pop_back();
    const std::vector<int> expected(std::make_reverse_iterator(groups.begin() + std::ptrdiff_t(k) + 1),
                                    std::make_reverse_iterator(groups.begin()));
    EXPECT_EQ(steps, expected) << "delivered " << ::testing::PrintToString(codes);
    // Step by step the times go on rising: each step's first timed sample after its new segment
    // comes after the step before.
    std::vector<REFERENCE_TIME> firsts;
    bool want = false;
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].kind == Record::kNewSegment) want = true;
      if (want && all[i].kind == Record::kSample && (all[i].time_result == S_OK || all[i].time_result == VFW_S_NO_STOP_TIME)) {
        firsts.push_back(all[i].start);
        want = false;
      }
    }
    ASSERT_GE(firsts.size(), 3u);
    for (size_t i = 1; i < firsts.size(); ++i)
      EXPECT_GT(firsts[i], firsts[i - 1]) << "step " << i << ": " << ::testing::PrintToString(firsts);
    play.control->Stop();
    play.seeking->SetRate(1.0);
  }
}

// Two 12 s transport streams joined byte for byte (`cat`, the same time stamps in both): the
// time line repeats, so the duration and seeks go by byte position. The duration is the whole
// 24 s, and seeks to 2, 12 (the join) and 18 s land in the right file, within the precision of
// a byte position (two seconds here, the first pictures being the largest): the second file's
// group time codes start at one hour.
TEST_F(FilterSeekTest, JoinedTransportStreamsNavigateByBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<uint8_t> joined;
  for (const char* timecode : {"00:00:00:00", "01:00:00:00"}) {
    const std::string part = dir_.file("part.ts");
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t", "-t", "12",
                                "-c:v", "mpeg2video", "-g", "12", "-b:v", "1000k", "-timecode", timecode, "-f", "mpegts",
                                part}));
    const std::vector<uint8_t> bytes = zandu_test::read_file(part);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const std::string path = dir_.file("joined.ts");
  ASSERT_TRUE(zandu_test::write_file(path, joined));
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.outputs.size(), 1u);
  RecordingSink* sink = play.outputs[0].sink;
  LONGLONG duration = 0;
  ASSERT_EQ(play.seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(double(duration), 240000000.0, 10000000.0) << "the duration of the joined files";
  constexpr int kSecondFile = 60 * 60 * 25;  // the second file's first time code, in pictures
  for (int seconds : {2, 12, 18}) {
    SCOPED_TRACE("seek to " + std::to_string(seconds) + " s");
    const std::vector<Record> after = play.PlayFrom(LONGLONG(seconds) * 10000000, sink);
    ASSERT_FALSE(after.empty());
    std::vector<BYTE> es;
    for (const Record& r : after) es.insert(es.end(), r.bytes.begin(), r.bytes.end());
    const std::vector<int> codes = GopTimeCodes(es);
    ASSERT_FALSE(codes.empty());
    const int expected = seconds < 12 ? seconds * 25 : kSecondFile + (seconds - 12) * 25;
    EXPECT_EQ(codes[0] >= kSecondFile, expected >= kSecondFile) << "landed in the wrong file: " << codes[0];
    EXPECT_NEAR(codes[0], expected, 50) << "landed more than two seconds away";
  }
}

// A seek to the very end: the pass is empty, and the run still completes.
TEST_F(FilterSeekTest, SeekToTheEndStillCompletes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = dir_.file("end.mpg");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg2video",
                              "-f", "vob", path}));
  for (int n = 0; n < 5; ++n) {
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(play.seeking->GetDuration(&duration), S_OK);
    ASSERT_EQ(play.seeking->SetPositions(&duration, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(play.RunToEnd(20000), EC_COMPLETE) << "run " << n;
  }
}

// HD transport PES packets larger than 196,605 bytes: a seek delivers its target picture.
TEST_F(FilterSeekTest, HdTransportSeekDeliversTheTargetPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = dir_.file("hd.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25,noise=alls=20:allf=t", "-t", "1.2",
                              "-c:v", "mpeg2video", "-q:v", "2", "-g", "6", "-flags", "+cgop", "-sc_threshold",
                              "1000000000", "-f", "mpegts", path}));
  const std::vector<Fields> packets = zandu_test::probe_packets(path, "v:0");
  size_t largest = 0;
  for (const Fields& p : packets) largest = std::max<size_t>(largest, std::stoul(p.at("size")));
  ASSERT_GT(largest, 196605u) << "no picture large enough";
  const std::vector<Fields> frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_GT(frames.size(), 20u);
  const double start_time = std::stod(zandu_test::probe_format(path).at("start_time"));
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.outputs.size(), 1u);
  RecordingSink* sink = play.outputs[0].sink;
  const int64_t base = play.BaseTime();
  for (size_t index : {size_t(7), size_t(14), size_t(20)}) {
    const int64_t pts = std::stoll(frames[index].at("pts"));
    LONGLONG at = pts * 1000 / 9 - base;
    SCOPED_TRACE("seek to " + std::to_string(at));
    const std::vector<Record> after = play.PlayFrom(at, sink);
    ASSERT_FALSE(after.empty());
    std::vector<BYTE> es;
    for (const Record& r : after) es.insert(es.end(), r.bytes.begin(), r.bytes.end());
    const std::string dumped = dir_.file("hd.m2v");
    ASSERT_TRUE(zandu_test::write_file(dumped, es));
    const std::vector<std::string> ours =
        zandu_test::framemd5_decoded(dumped, {"-f", "mpegvideo"}, "v:0", {"-fps_mode", "passthrough"});
    char ss[32];
    std::snprintf(ss, sizeof ss, "%.6f", (pts / 90000.0 - start_time) - 0.0005);
    const std::vector<std::string> peer = zandu_test::framemd5_decoded(path, {"-ss", ss}, "v:0", {"-frames:v", "1"});
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_NE(std::find(ours.begin(), ours.end(), peer[0]), ours.end()) << "the target picture was not delivered";
  }
}

}  // namespace
}  // namespace mpgdmx_graph
