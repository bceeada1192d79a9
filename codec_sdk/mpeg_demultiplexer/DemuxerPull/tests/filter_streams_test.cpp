// What the pins carry of ffmpeg-made streams that once came out wrong or not at all: the picture
// aspect of a 1080-line H.264 stream (coded 1088 lines high) and an MP3 as ffmpeg and LAME write
// it (an ID3v2 tag and an Info frame whose header differs from the audio frames' in "original"),
// and sound that starts before the first picture.
#include <algorithm>
#include <climits>
#include <cstring>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

using zandu_test::Fields;

class FilterStreamsTest : public GraphTest {};

std::pair<long, long> Ratio(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return {0, 0};
  return {std::stol(s.substr(0, colon)), std::stol(s.substr(colon + 1))};
}

TEST_F(FilterStreamsTest, H264AspectIsTheDisplayedPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* size;
    const char* sar;
  } rows[] = {{"1920x1080", "1/1"}, {"1920x1080", "10/11"}, {"720x576", "16/15"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.size) + " " + r.sar);
    const std::string ts = dir_.file("aspect.ts");
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", std::string("testsrc=rate=25:duration=0.4:size=") + r.size, "-vf",
                                std::string("setsar=") + r.sar, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                "ultrafast", "-f", "mpegts", ts}));
    const std::vector<Fields> probed = zandu_test::probe_streams(ts, {"-select_streams", "v:0"});
    ASSERT_EQ(probed.size(), 1u);
    const auto dar = Ratio(probed[0].at("display_aspect_ratio"));
    Playback play(ts);
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.outputs.size(), 1u);
    const CMediaType& mt = play.outputs[0].type;
    ASSERT_EQ(*mt.FormatType(), FORMAT_MPEG2Video);
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    EXPECT_EQ(long(v->dwPictAspectRatioX), dar.first) << "ffprobe's display aspect " << probed[0].at("display_aspect_ratio");
    EXPECT_EQ(long(v->dwPictAspectRatioY), dar.second);
    EXPECT_EQ(v->rcSource.bottom - v->rcSource.top, std::stol(probed[0].at("height")));
  }
}

TEST_F(FilterStreamsTest, Mp3WithTagAndInfoFramePlays) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string mp3 = dir_.file("a.mp3");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:a", "libmp3lame",
                              mp3}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(mp3);
  ASSERT_GT(bytes.size(), 10u);
  ASSERT_EQ(std::memcmp(bytes.data(), "ID3", 3), 0) << "ffmpeg wrote no ID3v2 tag";
  const auto info = std::search(bytes.begin(), bytes.end(), std::begin("Info"), std::end("Info") - 1);
  ASSERT_NE(info, bytes.end()) << "ffmpeg wrote no Info frame";
  const auto copy = zandu_test::copy_stream_data(mp3, "0:a:0");
  ASSERT_TRUE(copy.has_value());
  ASSERT_GT(copy->size(), 1000u);
  Playback play(mp3);
  ASSERT_EQ(play.connect, S_OK) << std::hex << play.connect;
  ASSERT_EQ(play.outputs.size(), 1u);
  EXPECT_EQ(*play.outputs[0].type.Type(), MEDIATYPE_Audio);
  EXPECT_EQ(play.RunToEnd(), EC_COMPLETE);
  // Every audio frame ffmpeg hands out; the Info frame before them may come too.
  const std::vector<uint8_t> got = Payload(play.outputs[0].sink);
  ASSERT_GE(got.size(), copy->size());
  EXPECT_TRUE(std::equal(copy->begin(), copy->end(), got.end() - std::ptrdiff_t(copy->size()))) << "audio frames lost";
  const size_t extra = got.size() - copy->size();
  if (extra) {
    EXPECT_LE(extra, 1441u) << "more than the Info frame before the audio";
    EXPECT_NE(std::search(got.begin(), got.begin() + std::ptrdiff_t(extra), std::begin("Info"), std::end("Info") - 1),
              got.begin() + std::ptrdiff_t(extra));
  }
}

// Audio that starts before the video (0.48 s in a program and a transport stream, an AAC
// encoder's first frame beside H.264 in a transport stream): every audio packet
// ffprobe lists is delivered, in order, the first with its own time against the video's start
// (negative), and the duration covers both streams.
TEST_F(FilterStreamsTest, SoundBeforeTheFirstPictureIsDelivered) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* label;
    const char* format;
    std::vector<std::string> codecs;
    int64_t early;  // at least this much earlier (90 kHz)
  } rows[] = {
      {"ts", "mpegts", {"-vf", "setpts=PTS+0.48/TB", "-c:v", "mpeg2video", "-c:a", "mp2"}, 40000},
      {"vob", "vob", {"-vf", "setpts=PTS+0.48/TB", "-c:v", "mpeg2video", "-c:a", "mp2"}, 40000},
      // libx264 behind the AAC encoder's first frame: the first AAC packet 21.3 ms early.
      {"ts h264 aac", "mpegts", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string path = dir_.file("early." + std::string(row.format));
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000", "-t", "2"};
    args.insert(args.end(), row.codecs.begin(), row.codecs.end());
    args.insert(args.end(), {"-f", row.format, path});
    ASSERT_TRUE(MakeWithFfmpeg(args));
    const std::vector<Fields> video = zandu_test::probe_packets(path, "v:0");
    const std::vector<Fields> audio = zandu_test::probe_packets(path, "a:0");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    int64_t firstVideo = INT64_MAX, lastEnd = 0;
    for (const std::vector<Fields>* packets : {&video, &audio})
      for (const Fields& f : *packets) {
        if (f.at("pts") == "N/A") continue;
        const int64_t pts = std::stoll(f.at("pts"));
        if (packets == &video) firstVideo = std::min(firstVideo, pts);
        lastEnd = std::max<int64_t>(lastEnd, pts + (f.at("duration") == "N/A" ? 0 : std::stoll(f.at("duration"))));
      }
    ASSERT_NE(audio.front().at("pts"), "N/A");
    const int64_t firstAudio = std::stoll(audio.front().at("pts"));
    ASSERT_LT(firstAudio, firstVideo - row.early) << "ffmpeg did not start the audio early";
    const auto copy = zandu_test::copy_stream_data(path, "0:a:0");
    ASSERT_TRUE(copy.has_value());
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    const OutputPin* pin = nullptr;
    for (const OutputPin& o : play.outputs)
      if (*o.type.Type() == MEDIATYPE_Audio) pin = &o;
    ASSERT_NE(pin, nullptr);
    LONGLONG duration = 0;
    ASSERT_EQ(play.seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), double(lastEnd - firstAudio) * 1000 / 9, 1000000.0) << "the duration leaves out the early sound";
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    const std::vector<Record> got = Samples(pin->sink);
    std::vector<uint8_t> bytes;
    for (const Record& r : got) bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
    EXPECT_EQ(bytes.size(), copy->size()) << "audio lost";
    EXPECT_TRUE(bytes == *copy);
    // The first sample: the first packet, at its own time against the video's start.
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(got[0].time_result == S_OK || got[0].time_result == VFW_S_NO_STOP_TIME);
    EXPECT_NEAR(double(got[0].start), double(firstAudio - firstVideo) * 1000 / 9, 10000.0) << "the first audio packet's time";
  }
}

}  // namespace
}  // namespace mpgdmx_graph
