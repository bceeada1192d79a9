// Stream mode: our encoders' output pushed through fifos gives the program streams file mode
// gives over the same bytes, whatever the write sizes and thread timings.
#include <gtest/gtest.h>

#include "stream_support.h"

namespace {

using namespace mux_test;

// Our video encoder's and our Layer II (or PCM: DVD LPCM) encoder's output, recorded.
struct encoded {
  recording video, audio;
  bool ok = false;
  encoded(int32_t video_type, int frames, void (*adjust)(mpeg_v_settings&) = [](mpeg_v_settings&) {}, bool lpcm = false) {
    const double seconds = frames / 29.97 + 0.2;
    ok = encode_mpeg_video_into(&video.bs, video_type, adjust, frames) &&
         (lpcm ? encode_pcm_into(&audio.bs, 4, 1, 0, 48000, seconds) : encode_layer_into(&audio.bs, 2, 12, seconds));
  }
};

const encoded& program_fixture() {
  static encoded e(MPEG_TYPE_MPEG2, 60);
  return e;
}

// File mode over the recorded bytes.
std::vector<uint8_t> file_mode(int32_t preset_code, void (*edit)(mpeg_m_settings&), const encoded& e) {
  zandu_test::TempDir dir;
  const std::string v = dir.file("v.m2v"), a = dir.file("a.es"), out = dir.file("out.mpg");
  zandu_test::write_file(v, e.video.bytes);
  zandu_test::write_file(a, e.audio.bytes);
  const auto [rc, done] = multiplex(preset_code, out, {{v, MPGMUX_STREAM_VIDEO}, {a, MPGMUX_STREAM_AUDIO}}, edit);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(done, 0);
  return zandu_test::read_file(out);
}

// Replays whose messages say what the file says.
replay_style as_file_style(bool random, uint32_t seed) {
  replay_style s;
  s.random = random;
  s.seed = seed;
  s.header_vbv_delay = true;
  return s;
}
const replay_style as_file = as_file_style(false, 1);

TEST(MuxStreamMode, PushedEncodersGiveFileModesProgramStream) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  const stream_result pushed = run_stream_mode(2, nullptr,
                                               {replayed(MPGMUX_STREAM_VIDEO, e.video, as_file),
                                                replayed(MPGMUX_STREAM_AUDIO, e.audio, {}, 0xF0080)},
                                               false);
  for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
  EXPECT_EQ(pushed.done, 0);
  EXPECT_EQ(pushed.refused, 0);
  const std::vector<uint8_t> filed = file_mode(2, nullptr, e);
  ASSERT_FALSE(pushed.bytes.empty());
  EXPECT_EQ(pushed.bytes.size(), filed.size());
  size_t k = 0;
  while (k < std::min(pushed.bytes.size(), filed.size()) && pushed.bytes[k] == filed[k]) ++k;
  EXPECT_EQ(k, filed.size()) << "first difference at byte " << k;
  if (const char* keep = std::getenv("MUX_KEEP_STREAM")) {
    zandu_test::write_file(std::string(keep) + ".pushed", pushed.bytes);
    zandu_test::write_file(std::string(keep) + ".filed", filed);
  }
}

}  // namespace

namespace {

// The bytes do not depend on how the producers' writes are cut or timed: two threads, writes of
// 1 byte to 64 KB with random pauses, several seeds.
TEST(MuxStreamThreads, RandomWriteSizesAndTimingsGiveTheSameBytes) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  const std::vector<uint8_t> filed = file_mode(2, nullptr, e);
  for (uint32_t seed : {3u, 17u, 101u}) {
    const stream_result pushed =
        run_stream_mode(2, nullptr,
                        {replayed(MPGMUX_STREAM_VIDEO, e.video, as_file_style(true, seed)),
                         replayed(MPGMUX_STREAM_AUDIO, e.audio, as_file_style(true, seed + 1), 0xF0080)},
                        true);
    for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
    EXPECT_EQ(pushed.done, 0);
    EXPECT_EQ(pushed.refused, 0);
    EXPECT_TRUE(pushed.bytes == filed) << "seed " << seed;
  }
}

// Our encoders write straight into the fifos on two threads: the program stream equals the one
// of their recorded output pushed from one thread, and ffmpeg reads it cleanly.
TEST(MuxStreamThreads, EncodersOnTwoThreads) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  const stream_result recorded =
      run_stream_mode(2, nullptr,
                      {replayed(MPGMUX_STREAM_VIDEO, e.video, {}), replayed(MPGMUX_STREAM_AUDIO, e.audio, {}, 0xF0080)},
                      false);
  pushed_input video{MPGMUX_STREAM_VIDEO, [](bufstream* we, int*) {
                       encode_mpeg_video_into(we, MPEG_TYPE_MPEG2, [](mpeg_v_settings&) {}, 60);
                     }};
  pushed_input audio{MPGMUX_STREAM_AUDIO, [](bufstream* we, int* refused) {
                       encode_layer_into(we, 2, 12, 60 / 29.97 + 0.2);
                       if (we->auxinfo(we, 0, 0xF0080, nullptr, 0) == -1) ++*refused;
                     }};
  const stream_result live = run_stream_mode(2, nullptr, {video, audio}, true);
  for (const std::string& m : live.errors) ADD_FAILURE() << m;
  EXPECT_EQ(live.done, 0);
  EXPECT_EQ(live.refused, 0);
  EXPECT_TRUE(live.bytes == recorded.bytes);
  zandu_test::TempDir dir;
  const std::string out = dir.file("live.mpg");
  zandu_test::write_file(out, live.bytes);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
}

}  // namespace

namespace {

struct program_case {
  const char* name;
  int32_t preset;
  int32_t video_type;
  void (*adjust)(mpeg_v_settings&);
  bool lpcm;
};

// Every program stream kind in stream mode, producers on two threads writing in random sizes,
// gives file mode's stream over the same bytes (through the file writer, which completes the
// DVD navigation packs); ffmpeg reads each cleanly.
TEST(MuxStreamThreads, ProgramStreamTypesEqualFileMode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const program_case cases[] = {
      {"MPEG-1 system", 0, MPEG_TYPE_MPEG1, [](mpeg_v_settings&) {}, false},
      {"MPEG-2 program with LPCM", 2, MPEG_TYPE_MPEG2, [](mpeg_v_settings&) {}, true},
      {"SVCD", 0x1001, MPEG_TYPE_SVCD, [](mpeg_v_settings& s) { s.horizontal_size = 480, s.vertical_size = 576; }, false},
      {"DVD", 0x1010, MPEG_TYPE_DVD, [](mpeg_v_settings& s) { s.i_frame_distance = 15; }, false},
      {"DVD with LPCM", 0x1010, MPEG_TYPE_DVD, [](mpeg_v_settings& s) { s.i_frame_distance = 15; }, true},
      {"DVD-VR", 0x1012, MPEG_TYPE_DVD, [](mpeg_v_settings& s) { s.i_frame_distance = 15; }, false},
  };
  for (const program_case& c : cases) {
    SCOPED_TRACE(c.name);
    const encoded e(c.video_type, 45, c.adjust, c.lpcm);
    if (!e.ok) GTEST_SKIP() << "our encoders are not built";
    zandu_test::TempDir dir;
    const std::string out = dir.file("pushed.mpg");
    const stream_result pushed =
        run_stream_mode(c.preset, nullptr,
                        {replayed(MPGMUX_STREAM_VIDEO, e.video, as_file_style(true, 5)),
                         replayed(MPGMUX_STREAM_AUDIO, e.audio, as_file_style(true, 6), 0xF0080)},
                        true, 8 << 20, out);
    for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
    EXPECT_EQ(pushed.done, 0);
    EXPECT_EQ(pushed.refused, 0);
    const std::vector<uint8_t> filed = file_mode(c.preset, nullptr, e);
    size_t k = 0;
    while (k < std::min(pushed.bytes.size(), filed.size()) && pushed.bytes[k] == filed[k]) ++k;
    EXPECT_EQ(k, filed.size()) << "first difference at byte " << k << " of " << pushed.bytes.size();
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  }
}

}  // namespace
