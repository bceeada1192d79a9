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

namespace {

// A producer whose output fails after the first bytes: the step fails, and from then on every
// message is answered with -1; Done reports the failure.
TEST(MuxStreamMode, FailedOutputAnswersMinusOne) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  bufstream out{};
  out.copy_bytes = [](bufstream*, uint8_t*, uint32_t) -> uint32_t { return 0; };
  out.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, &out), 0);
  fifo_bufstream* fifo = open_bufstream_fifo(8 << 20, 65537);
  stream_settings v{};
  v.flags = MPGMUX_STREAM_VIDEO;
  ASSERT_EQ(mpegOutMuxAddStream(m, &v, &fifo->read_end), 0);
  svc().clear();
  int refused = 0;
  replay(e.video, &fifo->write_end, {}, 0, &refused);
  EXPECT_TRUE(svc().has_error("M0")) << "the failed write is reported";
  EXPECT_GT(refused, 0);
  bufstream* we = &fifo->write_end;
  EXPECT_EQ(we->auxinfo(we, 0, 0x1B8, nullptr, 0), -1);
  EXPECT_EQ(we->auxinfo(we, 0, 0x12345, nullptr, 0), -1);
  EXPECT_EQ(mpegOutMuxDone(m, 0), 16);
  mpegOutMuxFree(m);
  // Done gave the producer's stream its own slot back: a late message reaches no freed state.
  EXPECT_EQ(we->auxinfo(we, 0, 0xF0001, nullptr, 0), 0);
  close_bufstream_fifo(fifo);
}

// Pictures pushed while the audio input stays empty queue in the video record fifo; once it is
// full the picture message answers -1 (and nothing of the record is written).
TEST(MuxStreamMode, FullRecordFifoAnswersMinusOne) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  capture_output out;
  ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, &out.bs), 0);
  fifo_bufstream* vf = open_bufstream_fifo(8 << 20, 65537);
  fifo_bufstream* af = open_bufstream_fifo(1 << 20, 65537);
  stream_settings v{}, a{};
  v.flags = MPGMUX_STREAM_VIDEO;
  v.fifo_size = 54 * 52;  // a record fifo of 52 records' bytes (the smallest the fifo takes)
  a.flags = MPGMUX_STREAM_AUDIO;
  ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vf->read_end), 0);
  ASSERT_EQ(mpegOutMuxAddStream(m, &a, &af->read_end), 0);
  int refused = 0;
  replay(e.video, &vf->write_end, {}, 0, &refused);
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 60 - 40);
  EXPECT_TRUE(out.bytes.empty()) << "nothing goes out before the audio input has its first units";
  mpegOutMuxDone(m, 1);
  mpegOutMuxFree(m);
  close_bufstream_fifo(vf);
  close_bufstream_fifo(af);
}

// 0xE0004 ends the input and drains it on the producer's thread: when the call returns, the
// producer's fifo holds only the end code no unit took, and the stream equals file mode's.
TEST(MuxStreamMode, EndOfInputDrainsOnTheProducersThread) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  uint32_t left = 0;
  pushed_input audio = replayed(MPGMUX_STREAM_AUDIO, e.audio, as_file, 0xF0080);
  pushed_input video{MPGMUX_STREAM_VIDEO, [&](bufstream* we, int* refused) {
                       std::thread producer([&] {
                         replay_style style = as_file;
                         style.drop_id = 0x1B7;
                         replay(e.video, we, style, 0xE0004, refused);
                         bufstream* re = &reinterpret_cast<fifo_bufstream*>(we->state)->read_end;
                         left = re->bytes_available(re);
                       });
                       producer.join();
                     }};
  const stream_result pushed = run_stream_mode(2, nullptr, {audio, video}, false);
  for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
  EXPECT_EQ(pushed.refused, 0);
  EXPECT_EQ(left, 4u) << "the sequence end code behind the last picture";
  EXPECT_TRUE(pushed.bytes == file_mode(2, nullptr, e));
}

// AddStream refusals: a null record, file mode, and a job that already started.
TEST(MuxStreamMode, AddStreamRefusals) {
  mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  bufstream* null_out = open_bufstream_null(nullptr);
  fifo_bufstream* fifo = open_bufstream_fifo(1 << 16, 4097);
  ASSERT_EQ(mpegOutMuxInitFileBS(m, nullptr, null_out), 0);
  stream_settings v{};
  v.flags = MPGMUX_STREAM_VIDEO;
  svc().clear();
  EXPECT_EQ(mpegOutMuxAddStream(m, nullptr, &fifo->read_end), 16);
  EXPECT_EQ(mpegOutMuxAddStream(m, &v, &fifo->read_end), 16) << "file mode takes no pushed input";
  EXPECT_EQ(fifo->read_end.aux_context, nullptr);
  mpegOutMuxFree(m);
  m = mpegOutMuxNew(lookup, &s);
  EXPECT_EQ(mpegOutMuxInit(m, nullptr, &fifo->read_end, nullptr), 16);
  EXPECT_TRUE(svc().has_error("M015"));
  EXPECT_EQ(mpegOutMuxInit(m, null_out, nullptr, nullptr), 16);
  EXPECT_TRUE(svc().has_error("M016"));
  mpegOutMuxFree(m);
  close_bufstream_fifo(fifo);
  null_out->free(null_out);
}

}  // namespace
