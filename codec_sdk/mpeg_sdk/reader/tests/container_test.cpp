// The information open over ffmpeg-made files: container type, file size, stream counts,
// masks, PIDs and public lists as ffprobe reports them; absent MXF and MP4 libraries are silent.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include "reader_harness.h"

using namespace reader_test;

namespace {

// One clip and the figures the open must report for it. Rows are brace-initialised by position, so
// a member added anywhere but at the end shifts the values of the existing rows.
struct Case {
  const char* name;
  std::vector<std::string> args;  // ffmpeg output options
  // The rows use 1 for the -f mpeg clip, 2 for the -f vob clips and 3 for transport streams. A
  // value of 3 also switches the stream checks below from stream ids to PIDs.
  uint32_t system_stream_type;
  // Nonzero in the m2ts row alone: that mode puts a four-byte header before each 188-byte
  // transport packet.
  uint32_t ts_extra_bytes;
  int video_streams, mpeg_audio_streams, ac3_streams, subpicture_streams;
};

// Builds the front part of an ffmpeg command: the inputs, then the stream maps. Callers append
// codec options and, last, the output path. Input 0 is the picture and tone i is input i + 1, so
// sources(2) makes tones of 440 and 540 Hz and maps 0:v, 1:a and 2:a.
std::vector<std::string> sources(int audio_tracks) {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1"};
  for (int i = 0; i < audio_tracks; ++i) {
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(440 + 100 * i) + ":duration=1"});
  }
  // Without explicit maps ffmpeg keeps just one audio stream for an output, and the clips with
  // several tones would lose all but one.
  a.insert(a.end(), {"-map", "0:v"});
  for (int i = 0; i < audio_tracks; ++i) a.insert(a.end(), {"-map", std::to_string(i + 1) + ":a"});
  return a;
}

TEST(ReaderContainer, InformationOpenMatchesFfprobe) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const Case cases[] = {
      {"sys.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, 1, 0, 1, 2, 0, 0},
      {"ps.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}, 2, 0, 1, 0, 2, 0},
      {"ps2.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, 2, 0, 1, 2, 0, 0},
      {"a.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, 3, 0, 1, 2, 0, 0},
      {"h.ts", {"-c:v", "libx264", "-c:a", "mp2", "-f", "mpegts"}, 3, 0, 1, 2, 0, 0},
      {"a.m2ts", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, 3, 4, 1, 0, 2, 0},
  };
  for (const Case& c : cases) {
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> args = sources(2);
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << c.name;
    auto info = std::make_unique<mpegInInfo>();
    f.api.InfoInit(info.get());
    info->err_printf = &record_printf;
    info->file_name = path.c_str();
    // The message list outlives one pass of the loop, so it is emptied here to make the check
    // after the open speak for this clip alone.
    messages().clear();
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << c.name << ": " << (messages().empty() ? "" : messages().back());
    EXPECT_TRUE(messages().empty()) << c.name << ": " << messages().front();  // absent MXF and MP4 print nothing
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(info->file_size, uint64_t(st.st_size)) << c.name;
    EXPECT_EQ(info->system_stream_type, c.system_stream_type) << c.name;
    EXPECT_EQ(info->ts_extra_bytes, c.ts_extra_bytes) << c.name;
    EXPECT_EQ(info->video_stream_count, c.video_streams) << c.name;
    EXPECT_EQ(info->mpeg_audio_stream_count, c.mpeg_audio_streams) << c.name;
    EXPECT_EQ(info->ac3_stream_count, c.ac3_streams) << c.name;
    // An information open leaves the reader closed and attaches no state to a structure the caller
    // allocated, which is why this test has no CloseMPEG call.
    EXPECT_EQ(info->is_open, 0u) << c.name;
    EXPECT_EQ(info->state, nullptr) << c.name;
    EXPECT_EQ(info->has_video, 1u) << c.name;
    EXPECT_EQ(info->has_audio, 1u) << c.name;

    // Streams as ffprobe lists them: the PIDs of a transport stream and the stream ids.
    auto probed = zandu_test::probe_streams(path);
    // This has to be an assertion that stops the test: the loop below steps through the reader's
    // tables once per probed stream, and a surplus stream would read entries that were not filled.
    ASSERT_EQ(int(probed.size()), c.video_streams + c.mpeg_audio_streams + c.ac3_streams) << c.name;
    // One counter per kind of stream. The comparison relies on the reader's tables keeping, within
    // each kind, the order in which ffprobe lists the streams.
    int v = 0, a = 0, d = 0;
    for (auto& s : probed) {
      const uint32_t id = uint32_t(std::stoul(s["id"], nullptr, 16));
      const std::string codec = s["codec_name"];
      if (codec == "mpeg1video" || codec == "mpeg2video" || codec == "h264") {
        EXPECT_EQ(info->horizontal_size, uint32_t(std::stoul(s["width"]))) << c.name;
        EXPECT_EQ(info->vertical_size, uint32_t(std::stoul(s["height"]))) << c.name;
        // ffprobe writes the rate as a fraction, so "25/1" is split at the slash and becomes 25.0.
        const std::string r = s["r_frame_rate"];
        EXPECT_NEAR(info->frame_rate, std::stod(r.substr(0, r.find('/'))) / std::stod(r.substr(r.find('/') + 1)), 0.01)
            << c.name;
        EXPECT_EQ(info->is_mpeg2, codec == "mpeg2video" ? 1u : 0u) << c.name;
        EXPECT_EQ(info->is_h264, codec == "h264" ? 1u : 0u) << c.name;
        EXPECT_EQ(info->forward_decode_window, 25u) << c.name;
        const auto& e = info->video_streams[v++];
        if (c.system_stream_type == 3) {
          EXPECT_EQ(e.pid, id) << c.name;
          // The PID array is indexed by stream id, not by order of discovery: id 0xE0 uses slot 0
          // and 0xE1 would use slot 1.
          EXPECT_EQ(info->video_pids[e.stream_id - 0xE0], id) << c.name;
        } else {
          EXPECT_EQ(e.stream_id, id & 0xFF) << c.name;  // ffprobe prints 0x1e0
        }
        EXPECT_NE(info->video_id_mask & (1u << (e.stream_id - 0xE0)), 0u) << c.name;
      } else if (codec == "mp2") {
        const auto& e = info->mpeg_audio_streams[a++];
        if (c.system_stream_type == 3) EXPECT_EQ(e.pid, id) << c.name;
        else EXPECT_EQ(e.stream_id, id & 0xFF) << c.name;  // ffprobe prints 0x1e0
        // Bit 0 stands for id 0xC0 and bit 1 for 0xC1. Transport stream tracks may share an id, in
        // which case both tracks test the same bit.
        EXPECT_NE(info->mpeg_audio_id_mask & (1u << (e.stream_id - 0xC0)), 0u) << c.name;
      } else if (codec == "ac3") {
        const auto& e = info->ac3_streams[d];
        if (c.system_stream_type == 3) {
          EXPECT_EQ(e.pid, id) << c.name;
          // In a transport stream the AC-3 slot and mask bit follow the position in the table, so
          // the second track is slot 1 and bit 1. The program stream branch takes the bit from the
          // sub-stream id instead.
          EXPECT_EQ(info->ac3_pids[d], id) << c.name;
          EXPECT_NE(info->ac3_id_mask & (1u << d), 0u) << c.name;
        } else {
          // ffprobe names a private-stream-1 sub-stream by it.
          EXPECT_EQ(e.sub_stream_id, id & 0xFF) << c.name;
          // Sub-stream 0x80 maps to bit 0 and 0x81 to bit 1.
          EXPECT_NE(info->ac3_id_mask & (1u << (e.sub_stream_id - 0x80)), 0u) << c.name;
        }
        ++d;
      }
    }
    // Catches a video stream whose codec name matched no branch above, since its size and rate
    // would then have gone unchecked.
    EXPECT_EQ(v, c.video_streams) << c.name;
  }
}

// Opens one file with three audio tracks under different requests, with a fresh structure per row
// so that no choice carries over to the next.
TEST(ReaderContainer, StreamChoiceClampsNumbers) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = f.dir().file("three.mpg");
  std::vector<std::string> args = sources(3);
  args.insert(args.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", path});
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  // An audio number out of range comes back as 0 with audio off, while a valid number survives
  // even when audio is not requested. In the flags, 7 asks for both kinds, 3 (without the 4 bit)
  // drops audio, and 4 alone leaves audio without video.
  struct Row { int32_t audio_number; uint32_t decode_flags; uint32_t has_audio; uint32_t has_video; int32_t audio_after; } rows[] = {
      {2, 7, 1, 1, 2},
      {5, 7, 0, 1, 0},   // beyond three streams: no audio, not the last stream
      {-1, 7, 0, 1, 0},
      {1, 3, 0, 1, 1},   // audio not asked for
      {1, 4, 1, 0, 1},   // video not asked for (no FourCC either)
  };
  for (const Row& r : rows) {
    auto info = std::make_unique<mpegInInfo>();
    f.api.InfoInit(info.get());
    info->file_name = path.c_str();
    info->audio_stream_number = r.audio_number;
    info->decode_flags = r.decode_flags;
    ASSERT_EQ(f.api.GetInfo(info.get()), 0);
    // The count and mask describe the file rather than the choice, so they stay at three streams
    // and bits 0 to 2 (0x7) in every row, including those that end without audio.
    EXPECT_EQ(info->mpeg_audio_stream_count, 3);
    EXPECT_EQ(info->mpeg_audio_id_mask, 0x7u);
    EXPECT_EQ(info->has_audio, r.has_audio) << r.audio_number;
    EXPECT_EQ(info->has_video, r.has_video) << r.decode_flags;
    EXPECT_EQ(info->audio_stream_number, r.audio_after) << r.audio_number;
  }
}

}  // namespace

namespace {

// Memory file behind the four callbacks below. They ignore their context pointer and work on these
// globals, with a single read position, so they model one open file at a time.
std::vector<uint8_t> g_bytes;
uint64_t g_at;
int g_opens, g_closes;
// Counts the call, then yields 7 as the handle that seek and read insist on. The name is ignored,
// so the file name given to the reader need not exist on disk.
intptr_t mem_open(void*, const char*) { return ++g_opens, 7; }
// The offset arrives in two halves: high 1 with low 0 means byte 4294967296. Seeking exactly to
// the end is allowed; beyond it the call returns 1 and leaves the position as it was. This keeps
// g_at at or below the size, which the subtraction in mem_read needs to avoid wrapping around.
int32_t mem_seek(void*, intptr_t h, uint32_t low, uint32_t high) {
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (h != 7 || pos > g_bytes.size()) return 1;
  g_at = pos;
  return 0;
}
int32_t mem_read(void*, intptr_t h, uint8_t* buffer, uint32_t count) {
  if (h != 7) return -1;
  const uint64_t left = g_bytes.size() - g_at;
  // A request past the end is cut short: with 100 bytes left, asking for 188 copies 100 and
  // returns 100, and at the end it returns 0. The comparison is made in 64 bits, and the remainder
  // is narrowed only when it is no larger than count.
  const uint32_t n = count < left ? count : uint32_t(left);
  memcpy(buffer, g_bytes.data() + g_at, n);
  g_at += n;
  return int32_t(n);
}
void mem_close(void*, intptr_t) { ++g_closes; }

TEST(ReaderContainer, SplitReadCallbacksServeTheFile) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = f.dir().file("p.vob");
  std::vector<std::string> args = sources(1);
  args.insert(args.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", path});
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  // The callbacks serve this copy, so it must be loaded before the open; the counters are reset
  // for the same reason.
  g_bytes = zandu_test::read_file(path);
  g_opens = g_closes = 0;
  auto info = std::make_unique<mpegInInfo>();
  f.api.InfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = "not-on-disk.vob";
  info->split_read_mode = 1;
  // The slots go by position: open, seek, read, close. The casts to void* discard the function
  // types, so the compiler will not notice a callback whose signature no longer fits its slot.
  info->split_read_callbacks[0] = reinterpret_cast<void*>(&mem_open);
  info->split_read_callbacks[1] = reinterpret_cast<void*>(&mem_seek);
  info->split_read_callbacks[2] = reinterpret_cast<void*>(&mem_read);
  info->split_read_callbacks[3] = reinterpret_cast<void*>(&mem_close);
  // None of the four callbacks can report a length, so the caller supplies it, and the open must
  // leave it unchanged.
  info->file_size = g_bytes.size();
  messages().clear();
  ASSERT_EQ(f.api.GetInfo(info.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_GE(g_opens, 1);
  // The reader may open the source more than once, but each open must be paired with a close by
  // the time GetInfo returns.
  EXPECT_EQ(g_opens, g_closes);
  EXPECT_EQ(info->system_stream_type, 2u);
  EXPECT_EQ(info->file_size, g_bytes.size());
  EXPECT_EQ(info->horizontal_size, 176u);
  EXPECT_EQ(info->vertical_size, 144u);
  EXPECT_EQ(info->mpeg_audio_stream_count, 1);
}

}  // namespace

namespace {

// Nine AES3 streams in a transport stream: the table takes all (32 entries), the PID array
// only its eight slots, and nothing is written past it.
TEST(ReaderContainer, NineAes3StreamsStayInsideThePidArray) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = f.dir().file("aes.ts");
  std::vector<std::string> args;
  // Nine mono tones from 300 to 700 Hz, one more than the PID array has slots.
  for (int i = 0; i < 9; ++i)
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 50 * i) +
                                                      ":sample_rate=48000:duration=0.3"});
  for (int i = 0; i < 9; ++i) args.insert(args.end(), {"-map", std::to_string(i) + ":a"});
  // The s302m encoder carries PCM as AES3 in a transport stream. It takes an even number of
  // channels, hence -ac 2 for the mono tones, and counts as experimental, hence -strict -2.
  args.insert(args.end(), {"-ac", "2", "-c:a", "s302m", "-strict", "-2", "-f", "mpegts", path});
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  auto probed = zandu_test::probe_streams(path);
  ASSERT_EQ(probed.size(), 9u);
  auto info = std::make_unique<mpegInInfo>();
  f.api.InfoInit(info.get());
  info->file_name = path.c_str();
  // Guard pattern for the last check of this test: a ninth PID written beyond aes3_pids would
  // disturb it. It must be set before GetInfo runs.
  memset(info->reserved_21024, 0xA5, sizeof info->reserved_21024);
  ASSERT_EQ(f.api.GetInfo(info.get()), 0);
  ASSERT_EQ(info->aes3_stream_count, 9);
  // Nine streams give nine set bits, 0x1FF, so the mask counts the ninth stream even though it has
  // no PID slot.
  EXPECT_EQ(info->aes3_id_mask, 0x1FFu);
  // The bounds of these two loops differ on purpose: eight slots in the PID array, nine entries in
  // the stream table.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(info->aes3_pids[i], std::stoul(probed[i]["id"], nullptr, 16)) << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(info->aes3_streams[i].pid, std::stoul(probed[i]["id"], nullptr, 16)) << i;
  EXPECT_EQ(info->has_audio, 1u);
  EXPECT_EQ(info->aes3_stream_number, 1);  // the only audio kind takes the audio number
  EXPECT_EQ(info->reserved_21024[0], 0xA5);
}

}  // namespace

namespace {

// Runs one reader over three files whose order matters, because each leaves values that the next
// must not show. The first sets two audio mask bits where the second expects one; the second sets
// PIDs and the MPEG-2 flag, which the third expects to be zero.
TEST(ReaderContainer, ReusedReaderStartsFromCleanTables) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string ps = f.dir().file("two.vob"), ts = f.dir().file("two.ts"), one = f.dir().file("one.mpg");
  std::vector<std::string> a = sources(2), b = sources(2), c = sources(1);
  a.insert(a.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", ps});
  b.insert(b.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", ts});
  c.insert(c.end(), {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg", one});
  ASSERT_TRUE(zandu_test::ffmpeg(a).ok());
  ASSERT_TRUE(zandu_test::ffmpeg(b).ok());
  ASSERT_TRUE(zandu_test::ffmpeg(c).ok());
  mpegInInfo* r = f.api.New(nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  r->file_name = ps.c_str();
  ASSERT_EQ(f.api.GetInfo(r), 0);
  EXPECT_EQ(r->mpeg_audio_id_mask, 0x3u);  // stream ids 0xC0 and 0xC1
  r->file_name = ts.c_str();
  ASSERT_EQ(f.api.GetInfo(r), 0);
  EXPECT_EQ(r->mpeg_audio_id_mask, 0x1u);  // both PIDs carry stream id 0xC0
  EXPECT_EQ(r->mpeg_audio_stream_count, 2);
  EXPECT_NE(r->video_pids[0], 0u);
  EXPECT_EQ(r->is_mpeg2, 1u);
  r->file_name = one.c_str();
  ASSERT_EQ(f.api.GetInfo(r), 0);
  EXPECT_EQ(r->system_stream_type, 1u);
  EXPECT_EQ(r->mpeg_audio_id_mask, 0x1u);
  EXPECT_EQ(r->mpeg_audio_stream_count, 1);
  // A program stream has no PIDs, so anything other than zero here would be left over from the
  // transport stream.
  EXPECT_EQ(r->video_pids[0], 0u);
  EXPECT_EQ(r->mpeg_audio_pids[0], 0u);
  EXPECT_EQ(r->is_mpeg2, 0u);
  // A reader made by New has its state directly behind the structure. Clearing the tables between
  // files must therefore spare this pointer, whereas the caller-allocated structure in the first
  // test ends with a null state.
  EXPECT_EQ(r->state, reinterpret_cast<uint8_t*>(r) + sizeof(mpegInInfo));  // the embedded state stays
  f.api.Free(r);
}

}  // namespace

namespace {

// ffmpeg's MXF files through the MXF demultiplexer's stand-in: the video and AES3 tables, the
// edit-unit figures the file record hands over, and the video headers read from edit units.
// The same folder opens MPEG files through the MPEG demultiplexer after the MXF one refuses.
TEST(ReaderContainer, MxfFilesFillTheTables) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Both demultiplexers are needed: the MXF one for the rows, the MPEG one for the plain file at
  // the end.
  ReaderFolder f({"mpgdmux"}, {"mxfdmux"});
  ASSERT_TRUE(f.loaded());
  struct Row {
    const char* name;
    std::vector<std::string> args;
    uint32_t kind;     // system stream type the demultiplexer reports
    uint32_t audio_kind;
  } rows[] = {
      {"op1a.mxf", {"-c:v", "mpeg2video", "-b:v", "8M", "-c:a", "pcm_s16le", "-f", "mxf"}, 5, 11},
      // Two encoder threads: at one, ffmpeg's MPEG-2 encoder refuses the stuffing that fills the
      // constant rate ("stuffing too large").
      {"d10.mxf", {"-c:v", "mpeg2video", "-g", "1", "-b:v", "30M", "-minrate", "30M", "-maxrate", "30M", "-bufsize",
                   "1200000", "-rc_init_occupancy", "1200000", "-pix_fmt", "yuv422p", "-threads", "2", "-c:a", "pcm_s16le",
                   "-f", "mxf_d10"}, 5, 11},
  };
  for (const Row& r : rows) {
    const std::string path = f.dir().file(r.name);
    // 720x608 is the 625-line D-10 picture, 576 active lines plus 32 above them. The rate matters
    // to the D-10 row too: 30,000,000 bits per second over 25 frames is 1,200,000 bits per frame,
    // the buffer size given there, so changing one of these figures means changing the others.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=720x608:rate=25:duration=1", "-f", "lavfi",
                                     "-i", "sine=sample_rate=48000:duration=1"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(path);
    auto run = zandu_test::ffmpeg(args);
    // The result is kept in a variable so that ffmpeg's own error text can be shown when an encode
    // fails.
    ASSERT_TRUE(run.ok()) << r.name << ": " << run.err;
    auto info = info_for(f, path);
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << r.name << ": " << (messages().empty() ? "" : messages().back());
    EXPECT_EQ(info->system_stream_type, r.kind) << r.name;
    EXPECT_EQ(info->video_stream_count, 1) << r.name;
    EXPECT_EQ(info->aes3_stream_count, 1) << r.name;
    EXPECT_EQ(info->aes3_id_mask, 1u) << r.name;
    ASSERT_EQ(info->has_video, 1u) << r.name;
    auto streams = zandu_test::probe_streams(path, {"-select_streams", "v:0"});
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(info->horizontal_size, uint32_t(std::stoul(streams[0]["width"]))) << r.name;
    EXPECT_EQ(info->vertical_size, uint32_t(std::stoul(streams[0]["height"]))) << r.name;
    EXPECT_DOUBLE_EQ(info->frame_rate, 25.0) << r.name;
    EXPECT_EQ(info->is_mpeg2, 1u) << r.name;
    ASSERT_EQ(info->has_audio, 1u) << r.name;
    EXPECT_EQ(info->audio_kind, r.audio_kind) << r.name;
    EXPECT_EQ(info->sample_rate, 48000u) << r.name;
    // Not the sample size of the file: both rows encode 16-bit PCM, and the reader is still
    // expected to report 24.
    EXPECT_EQ(info->bits_per_sample, 24u) << r.name;
  }
  // An MPEG file in the same folder: the MXF stand-in refuses it without a word.
  const std::string mpg = f.dir().file("plain.mpg");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-c:v", "mpeg2video",
                                  "-f", "vob", mpg})
                  .ok());
  auto info = info_for(f, mpg);
  ASSERT_EQ(f.api.GetInfo(info.get()), 0);
  EXPECT_TRUE(messages().empty());
  // The same type the vob clips report in the first test, which shows that the MPEG demultiplexer
  // identified the file.
  EXPECT_EQ(info->system_stream_type, 2u);
  EXPECT_EQ(info->has_video, 1u);
}

}  // namespace
