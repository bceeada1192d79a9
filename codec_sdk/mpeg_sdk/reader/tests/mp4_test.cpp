// MP4 files through the MP4 demultiplexer: ffmpeg-made files (AVC with B pyramids, MPEG-4
// visual, MPEG-2, MP2, MP3 and AAC sound, big-endian PCM in "twos"; movie box first and last)
// listed and described as ffprobe describes them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string.h>

#include <algorithm>
#include <memory>

#include "container.h"
#include "mp4_fixtures.h"

using namespace reader_test;

// The information open of each file, by extension (".mp4") and by the quiet probe (".mov"):
// file size, stream tables with the track identifiers, picture size and rate, audio format.
TEST(ReaderMp4, InformationOpenMatchesFfprobe) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(f.loaded());
  for (const Mp4Case& c : mp4_cases()) {
    const std::string path = make_mp4(f, c);
    auto info = info_for(f, path);
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << c.name << ": " << last_message();
    // MPEG-4 visual is listed but has no decoder: the video probe names it.
    if (c.video_type == 0x10) {
      EXPECT_EQ(last_message(), "MPEG-4 visual: video stream 1 (track 0x1) is not supported") << c.name;
      EXPECT_EQ(info->has_video, 0u) << c.name;
    } else {
      EXPECT_TRUE(messages().empty()) << c.name << ": " << last_message();
    }
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(info->file_size, uint64_t(st.st_size)) << c.name;
    EXPECT_EQ(info->video_stream_count, 1) << c.name;
    EXPECT_EQ(info->mpeg_audio_stream_count, c.mpeg_audio) << c.name;
    EXPECT_EQ(info->aes3_stream_count, c.pcm) << c.name;
    EXPECT_EQ(info->video_id_mask, 1u) << c.name;
    auto probed = zandu_test::probe_streams(path);
    ASSERT_EQ(probed.size(), 2u) << c.name;
    // Track identifiers in the PID slots, as ffprobe's stream ids.
    EXPECT_EQ(info->video_streams[0].pid, std::stoul(probed[0]["id"], nullptr, 16)) << c.name;
    const mpegin_stream_entry& audio = c.pcm ? info->aes3_streams[0] : info->mpeg_audio_streams[0];
    EXPECT_EQ(audio.pid, std::stoul(probed[1]["id"], nullptr, 16)) << c.name;
    if (c.video_type != 0x10) {
      EXPECT_EQ(info->has_video, 1u) << c.name;
      EXPECT_EQ(info->horizontal_size, 176u) << c.name;
      EXPECT_EQ(info->vertical_size, 144u) << c.name;
      EXPECT_NEAR(info->frame_rate, 25.0, 1e-6) << c.name;
      EXPECT_EQ(info->is_h264, c.video_type == 0x1B ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(info->has_audio, 1u) << c.name;
    EXPECT_EQ(info->audio_kind, c.audio_kind) << c.name;
    EXPECT_EQ(info->sample_rate, uint32_t(std::stoul(probed[1]["sample_rate"]))) << c.name;
    EXPECT_EQ(info->channels, uint32_t(std::stoul(probed[1]["channels"]))) << c.name;
  }
}

// The stream tables behind the public lists: stream types by kind, the PCM flavour with the
// track's description, the MP4 flag of the quiet probe.
TEST(ReaderMp4, StreamTablesKeepTheTrackDescriptions) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(f.loaded());
  for (const Mp4Case& c : mp4_cases()) {
    const std::string path = make_mp4(f, c);
    auto info = linked_info_for(f, path);
    reader_store_name(info.get());
    ASSERT_EQ(reader_prepare_open(info.get(), 0, 0), 0);
    info->decode_flags = 7;
    ASSERT_EQ(container_setup(info.get()), 0) << c.name << ": " << last_message();
    mpegin_reader_state* s = reader_state(info.get());
    EXPECT_NE(s->container_flags & CONTAINER_MP4, 0u) << c.name;
    ASSERT_EQ(s->video.count, 1) << c.name;
    EXPECT_EQ(s->video.slots[0].stream_type, c.video_type) << c.name;
    EXPECT_GT(s->video.slots[0].extra[0], 1000000u) << c.name;  // 1,080,000 ticks a frame at 25/s
    const uint64_t frames = uint64_t(s->video.slots[0].extra[5]) << 32 | s->video.slots[0].extra[4];
    EXPECT_EQ(frames, 25u) << c.name;
    if (c.pcm) {
      EXPECT_EQ(s->pcm_flavour, 14u) << c.name;
      EXPECT_EQ(s->aes3.slots[0].extra[0], 16u) << c.name;
      EXPECT_EQ(s->aes3.slots[0].extra[1], 1u) << c.name;
      EXPECT_EQ(s->aes3.slots[0].extra[2], 48000u) << c.name;
    }
    mpegInCloseMPEG(info.get());
  }
}

// Without the MP4 demultiplexer only MP4 is lost: a ".mov" file is tried by the MPEG
// demultiplexer, which finds nothing in it; a ".mp4" one names the missing library.
TEST(ReaderMp4, MissingDemultiplexerDisablesOnlyMp4) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux"});
  ASSERT_TRUE(f.loaded());
  const std::string path = make_mp4(f, mp4_cases()[0]);
  auto info = info_for(f, path);
  EXPECT_NE(f.api.GetInfo(info.get()), 0);
  EXPECT_EQ(last_message(), "Unable to load MP4 demuxer");
}

// MPEG-4 visual has no decoder here: an open for decoding names it as the information open
// does (the video probe used to say "No sequence header found, unknown file type"), in the
// quick and the full open, and goes on with the sound (AAC, re-multiplexed beside it).
TEST(ReaderMp4, Mpeg4VisualIsNamedAsNotSupported) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "aacadec"});
  ASSERT_TRUE(f.loaded());
  const std::string path = make_mp4(f, {"mpeg4_aac.mp4", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4"}, 0x10, 1, 0, 7});
  for (int quick = 0; quick < 2; ++quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    auto info = info_for(f, path);
    info->quick_open = uint32_t(quick);
    info->decode_flags = 5;
    info->output_fourcc = kYV12;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    EXPECT_EQ(info->has_video, 0u);
    EXPECT_EQ(info->has_audio, 1u);
    ASSERT_FALSE(messages().empty());
    for (const std::string& m : messages()) {
      EXPECT_EQ(m, "MPEG-4 visual: video stream 1 (track 0x1) is not supported");
    }
    f.api.CloseMPEG(info.get());
  }
}

// Damaged and cut MP4 files give the reader's error or an open without the lost streams,
// never a crash, in the information open and in an open for decoding with its seeks.
TEST(ReaderMp4, DamagedFilesFailCleanly) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgadec", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const auto SeekSample64 = reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64"));
  const std::string path = make_mp4(f, mp4_cases()[1]);
  const std::vector<uint8_t> bytes = zandu_test::read_file(path);
  const std::string cut = f.dir().file("cut.mp4");
  // The information open, then an open for decoding with a frame and a sample sought.
  auto try_file = [&] {
    auto info = info_for(f, cut);
    f.api.GetInfo(info.get());
    Yv12Target target(176, 144);
    auto open = external_frame_record(f, cut, false, &target);
    open->decode_flags = 1 | 4;
    messages().clear();
    if (f.api.OpenMPEG(open.get()) == 0) {
      if (open->has_video && open->video_frame_count) api.SeekFrame(open.get(), int32_t(open->video_frame_count / 2));
      std::vector<uint8_t> samples(4096 * 8);
      if (open->has_audio && open->audio_sample_count && open->bytes_per_sample_frame <= 8)
        SeekSample64(open.get(), samples.data(), int64_t(open->audio_sample_count / 2), 1024);
    }
    f.api.CloseMPEG(open.get());
  };
  for (size_t keep : {size_t(16), bytes.size() / 3, bytes.size() - 7}) {
    ASSERT_TRUE(zandu_test::write_file(cut, bytes.data(), keep));
    try_file();
  }
  for (size_t at = 0; at < bytes.size(); at += bytes.size() / 23 + 1) {
    std::vector<uint8_t> damaged = bytes;
    for (size_t k = at; k < at + 64 && k < damaged.size(); ++k) damaged[k] ^= 0x5A;
    ASSERT_TRUE(zandu_test::write_file(cut, damaged));
    try_file();
  }
}


namespace {

// A file served from memory through the split-read callbacks.
std::vector<uint8_t> g_served;
uint64_t g_at;
intptr_t served_open(void*, const char*) { return 7; }
int32_t served_seek(void*, intptr_t h, uint32_t low, uint32_t high) {
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (h != 7 || pos > g_served.size()) return 1;
  g_at = pos;
  return 0;
}
int32_t served_read(void*, intptr_t h, uint8_t* buffer, uint32_t count) {
  if (h != 7) return -1;
  const uint64_t n = std::min<uint64_t>(count, g_served.size() - g_at);
  memcpy(buffer, g_served.data() + g_at, size_t(n));
  g_at += n;
  return int32_t(n);
}
void served_close(void*, intptr_t) {}

}  // namespace

// In split-read mode the MP4 demultiplexer reads through the caller's callbacks: the quiet
// probe finds an MP4 file under another name and the information open describes it.
TEST(ReaderMp4, CallerFilesOpenThroughTheCallbacks) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(f.loaded());
  const std::string path = make_mp4(f, mp4_cases()[0]);
  g_served = zandu_test::read_file(path);
  const std::string name = "served.mpg";
  auto info = info_for(f, name);
  info->split_read_mode = 1;
  info->split_read_callbacks[0] = reinterpret_cast<void*>(&served_open);
  info->split_read_callbacks[1] = reinterpret_cast<void*>(&served_seek);
  info->split_read_callbacks[2] = reinterpret_cast<void*>(&served_read);
  info->split_read_callbacks[3] = reinterpret_cast<void*>(&served_close);
  info->file_size = g_served.size();
  ASSERT_EQ(f.api.GetInfo(info.get()), 0) << last_message();
  EXPECT_EQ(info->video_stream_count, 1);
  EXPECT_EQ(info->mpeg_audio_stream_count, 1);
  EXPECT_EQ(info->horizontal_size, 176u);
  EXPECT_EQ(info->is_h264, 1u);
}

// Tracks of sample entries the MP4 demultiplexer does not map ("sowt" little-endian PCM, "m2v1"
// MPEG-2 video of QuickTime) are left out: the file opens with its other track, as ffprobe
// lists it.
TEST(ReaderMp4, UnmappedSampleEntriesAreLeftOut) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(f.loaded());
  const struct {
    const char* name;
    std::vector<std::string> args;
    int video, pcm;  // the streams kept
  } files[] = {{"sowt.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "mov"}, 1, 0},
               {"m2v1.mov", {"-c:v", "mpeg2video", "-bf", "2", "-c:a", "pcm_s16be", "-f", "mov"}, 0, 1}};
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=1"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    a.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(a).ok());
    const auto probed = zandu_test::probe_streams(path);
    ASSERT_EQ(probed.size(), 2u);
    auto info = info_for(f, path);
    messages().clear();
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << last_message();
    EXPECT_EQ(info->video_stream_count, c.video);
    EXPECT_EQ(info->aes3_stream_count, c.pcm);
    EXPECT_EQ(info->mpeg_audio_stream_count, 0);
    if (c.video) {
      EXPECT_EQ(info->video_streams[0].pid, std::stoul(probed[0].at("id"), nullptr, 16));
      EXPECT_EQ(info->horizontal_size, 176u);
      EXPECT_EQ(info->is_h264, 1u);
    } else {
      EXPECT_EQ(info->aes3_streams[0].pid, std::stoul(probed[1].at("id"), nullptr, 16));
      EXPECT_EQ(info->sample_rate, 48000u);
    }
  }
}
