// Stream mode: our encoders' output pushed through fifos gives the program streams file mode
// gives over the same bytes, whatever the write sizes and thread timings.
#include <gtest/gtest.h>

#include "stream_support.h"
#include "ts_reader.h"
#include "win32/system.h"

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

// Every mux type in stream mode (a row each), producers on two threads writing in random sizes,
// gives file mode's stream over the same bytes (through the file writer, which completes the
// DVD navigation packs); ffmpeg reads each cleanly.
TEST(MuxStreamThreads, EveryTypeEqualsFileMode) {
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
    const encoded e(c.video_type, 24, c.adjust, c.lpcm);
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

namespace {

// A test producer of H.264: an x264 stream replayed as access units, each unit's bytes followed
// by its picture header values (0x100) and its 32-byte picture record (0xF0001) as the file
// scanner finds them, behind a sequence message that gives the bit rate.
bool record_h264_producer(const std::string& file, int32_t bit_rate, recording* r) {
  mux_fixture f(2);
  if (f.add(file, MPGMUX_STREAM_VIDEO, bit_rate)) return false;
  mux_input* in = f.input(MUX_INPUT_VIDEO);
  const std::vector<uint8_t> bytes = zandu_test::read_file(file);
  uint32_t sequence[6] = {0, 0, static_cast<uint32_t>(bit_rate), static_cast<uint32_t>(bit_rate), 0, 0};
  r->bs.auxinfo(&r->bs, 0, 0x1B3, sequence, sizeof sequence);
  uint8_t rec[80];
  size_t at = 0;
  while (in->scan->copy_bytes(in->scan, rec, 80) == 80) {
    const uint32_t length = get32(rec);
    if (at + length > bytes.size()) return false;
    uint32_t picture[6] = {rec[4], get32(rec + 40), get32(rec + 44), get32(rec + 56), get32(rec + 60), get32(rec + 64)};
    r->bs.auxinfo(&r->bs, 0, 0x100, picture, sizeof picture);
    r->bs.copy_bytes(&r->bs, const_cast<uint8_t*>(bytes.data() + at), length);
    at += length;
    r->bs.auxinfo(&r->bs, 0, 0xF0001, rec, 32);
  }
  return at == bytes.size();
}

// Stream mode over the replayed x264 stream with our Layer II audio, on two threads in random
// write sizes: file mode's stream over the same bytes (which the file-mode tests check with
// the peers).
TEST(MuxStreamThreads, H264FromAReplayedX264Stream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  zandu_test::TempDir dir;
  const std::string h264 = dir.file("v.h264"), mp2 = dir.file("a.mp2"), filed = dir.file("filed.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "libx264",
                                "-preset", "veryfast", "-bf", "2", "-g", "25", "-b:v", "1000k", h264}));
  recording video;
  ASSERT_TRUE(record_h264_producer(h264, 1000000, &video));
  zandu_test::write_file(mp2, e.audio.bytes);
  const auto [rc, done] = multiplex(2, filed, {{h264, MPGMUX_STREAM_VIDEO, 1000000}, {mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  pushed_input v = replayed(MPGMUX_STREAM_VIDEO, video, {true, 9}, 0xF0080);
  v.settings.frame_rate = 25;
  const std::string out = dir.file("pushed.mpg");
  const stream_result pushed =
      run_stream_mode(2, nullptr, {v, replayed(MPGMUX_STREAM_AUDIO, e.audio, {true, 10}, 0xF0080)}, true, 8 << 20, out);
  for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
  EXPECT_EQ(pushed.done, 0);
  EXPECT_EQ(pushed.refused, 0);
  const std::vector<uint8_t> expected = zandu_test::read_file(filed);
  size_t k = 0;
  while (k < std::min(pushed.bytes.size(), expected.size()) && pushed.bytes[k] == expected[k]) ++k;
  EXPECT_EQ(k, expected.size()) << "first difference at byte " << k << " of " << pushed.bytes.size();
}

}  // namespace

namespace {

// A job whose audio producer never pushed anything starts at Done with what is queued: the audio
// input is left out and the video goes out whole, as file mode gives it alone.
TEST(MuxStreamMode, DoneStartsAJobThatNeverStarted) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  pushed_input silent{MPGMUX_STREAM_AUDIO, [](bufstream*, int*) {}};
  const stream_result pushed = run_stream_mode(2, nullptr, {replayed(MPGMUX_STREAM_VIDEO, e.video, as_file), silent}, false);
  EXPECT_EQ(pushed.done, 0);
  zandu_test::TempDir dir;
  const std::string v = dir.file("v.m2v"), out = dir.file("out.mpg");
  zandu_test::write_file(v, e.video.bytes);
  const auto [rc, done] = multiplex(2, out, {{v, MPGMUX_STREAM_VIDEO}});
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(pushed.bytes == zandu_test::read_file(out));
}

// An input that ends without a single unit is finished for the job: the other input, in a fifo
// smaller than its stream, goes on without it (whether the empty input ends before the other's
// first unit or while its producer waits for room), and the stream is file mode's of the other
// input alone, program and transport. An empty audio input beside video, and an empty video input
// beside audio (ending plainly, or with a drain).
TEST(MuxStreamThreads, AnInputThatEndsEmptyLetsTheOtherGoOn) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  constexpr uint32_t kFifo = 96 << 10;
  ASSERT_GT(e.video.bytes.size(), 2u * kFifo);
  zandu_test::TempDir dir;
  const std::string v = dir.file("v.m2v"), a = dir.file("a.mp2");
  zandu_test::write_file(v, e.video.bytes);
  zandu_test::write_file(a, e.audio.bytes);
  for (uint32_t empty_kind : {MPGMUX_STREAM_AUDIO, MPGMUX_STREAM_VIDEO})
    for (int32_t preset_code : {2, 0x10000}) {
      const uint32_t kind = empty_kind == MPGMUX_STREAM_AUDIO ? MPGMUX_STREAM_VIDEO : MPGMUX_STREAM_AUDIO;
      const recording& r = kind == MPGMUX_STREAM_VIDEO ? e.video : e.audio;
      const std::string out = dir.file("alone.mpg");
      const auto [rc, done] = multiplex(preset_code, out, {{kind == MPGMUX_STREAM_VIDEO ? v : a, kind}});
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(done, 0);
      const std::vector<uint8_t> alone = zandu_test::read_file(out);
      for (int delay_ms : {0, 300}) {
        SCOPED_TRACE(std::string(kind == MPGMUX_STREAM_VIDEO ? "empty audio" : "empty video") + ", preset " +
                     std::to_string(preset_code) + ", its end after " + std::to_string(delay_ms) + " ms");
        // The later end of the empty video is a drain (0xE0004), which finds its input left out.
        const uint32_t end_id = empty_kind == MPGMUX_STREAM_VIDEO && delay_ms > 0 ? 0xE0004 : 0xF0080;
        pushed_input empty{empty_kind, [delay_ms, end_id](bufstream* we, int* refused) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                             if (we->auxinfo(we, 0, end_id, nullptr, 0) == -1) ++*refused;
                           }};
        // Without a delay the empty input's end comes before the other's first byte.
        pushed_input other{kind, [&r, delay_ms, kind](bufstream* we, int* refused) {
                             if (delay_ms == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                             replay(r, we, as_file_style(true, 5), kind == MPGMUX_STREAM_AUDIO ? 0xF0080 : 0, refused);
                           }};
        std::vector<pushed_input> inputs = {other, empty};
        if (empty_kind == MPGMUX_STREAM_VIDEO) std::swap(inputs[0], inputs[1]);
        const stream_result pushed = run_stream_mode(preset_code, nullptr, inputs, true, kFifo);
        for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
        EXPECT_EQ(pushed.done, 0);
        EXPECT_EQ(pushed.refused, 0);
        EXPECT_TRUE(pushed.bytes == alone) << pushed.bytes.size() << " bytes against " << alone.size();
      }
    }
}

}  // namespace

namespace {

// Init attaches the output and both pushed inputs with the default settings in one call: the
// stream equals the one of InitStream and two AddStream calls.
TEST(MuxStreamMode, InitTakesTheVideoAndAudioInputs) {
  const encoded& e = program_fixture();
  if (!e.ok) GTEST_SKIP() << "our encoders are not built";
  mpeg_m_settings s = preset(2);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  capture_output out;
  fifo_bufstream* vf = open_bufstream_fifo(8 << 20, 65537);
  fifo_bufstream* af = open_bufstream_fifo(8 << 20, 65537);
  ASSERT_EQ(mpegOutMuxInit(m, &out.bs, &af->read_end, &vf->read_end), 0);
  int refused = 0;
  replay(e.video, &vf->write_end, as_file, 0, &refused);
  replay(e.audio, &af->write_end, as_file, 0xF0080, &refused);
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  mpegOutMuxFree(m);
  close_bufstream_fifo(vf);
  close_bufstream_fifo(af);
  EXPECT_EQ(refused, 0);
  const stream_result added = run_stream_mode(
      2, nullptr, {replayed(MPGMUX_STREAM_VIDEO, e.video, as_file), replayed(MPGMUX_STREAM_AUDIO, e.audio, as_file, 0xF0080)},
      false);
  EXPECT_TRUE(out.bytes == added.bytes);
}

}  // namespace

namespace {

// A test producer of audio that our encoders do not make (AC-3): a file's frames replayed as
// units, each unit's bytes followed by its 16-byte frame record (0xF0002) as the file scanner
// finds it.
bool record_audio_producer(const std::string& file, recording* r) {
  mux_fixture f(2);
  if (f.add(file, MPGMUX_STREAM_AUDIO)) return false;
  mux_input* in = f.input(MUX_INPUT_AUDIO);
  const std::vector<uint8_t> bytes = zandu_test::read_file(file);
  uint8_t rec[24];
  size_t at = 0;
  while (in->scan->copy_bytes(in->scan, rec, 24) == 24) {
    const uint32_t length = get32(rec);
    if (at + length > bytes.size()) return false;
    r->bs.copy_bytes(&r->bs, const_cast<uint8_t*>(bytes.data() + at), length);
    at += length;
    r->bs.auxinfo(&r->bs, 0, 0xF0002, rec, 16);
  }
  return at == bytes.size();
}

// The producers of the transport rows, made once: our MPEG-2 encoder (also at a constant rate,
// whose pictures carry their vbv_delay, as HDV HD2 needs), an x264 stream replayed as access
// units, our Layer II and PCM encoders, an AC-3 file replayed as frames.
struct transport_sources {
  zandu_test::TempDir dir;
  recording mpeg2, mpeg2_cbr, h264, layer2, aes3, hdmv, ac3;
  std::string m2v, m2v_cbr, h264_file, mp2, aes3_file, hdmv_file, ac3_file;
  bool ok = false;
  transport_sources() {
    m2v = dir.file("v.m2v"), m2v_cbr = dir.file("cbr.m2v"), h264_file = dir.file("v.h264");
    mp2 = dir.file("a.mp2"), aes3_file = dir.file("a.302m"), hdmv_file = dir.file("a.hdmv"), ac3_file = dir.file("a.ac3");
    const double seconds = 24 / 25.0 + 0.2;
    ok = encode_mpeg_video_into(&mpeg2.bs, MPEG_TYPE_MPEG2, [](mpeg_v_settings&) {}, 24) &&
         encode_mpeg_video_into(&mpeg2_cbr.bs, MPEG_TYPE_MPEG2,
                                [](mpeg_v_settings& v) {
                                  v.bit_rate_mode = 1;
                                  v.fixed_vbv_delay = 0;
                                },
                                24) &&
         encode_layer_into(&layer2.bs, 2, 12, seconds) && encode_pcm_into(&aes3.bs, 10, 1, 0, 48000, seconds) &&
         encode_pcm_into(&hdmv.bs, 13, 1, 0, 48000, seconds) &&
         make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "24", "-c:v", "libx264", "-preset",
                           "veryfast", "-bf", "2", "-g", "12", "-b:v", "1000k", "-level", "3.0", h264_file}) &&
         record_h264_producer(h264_file, 1000000, &h264) &&
         make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1.2", "-c:a", "ac3", "-b:a", "192k", ac3_file}) &&
         record_audio_producer(ac3_file, &ac3);
    if (!ok) return;
    zandu_test::write_file(m2v, mpeg2.bytes);
    zandu_test::write_file(m2v_cbr, mpeg2_cbr.bytes);
    zandu_test::write_file(mp2, layer2.bytes);
    zandu_test::write_file(aes3_file, aes3.bytes);
    zandu_test::write_file(hdmv_file, hdmv.bytes);
  }
};

struct transport_case {
  const char* name;
  int32_t preset;
  recording transport_sources::*video;
  std::string transport_sources::*video_file;
  recording transport_sources::*audio;
  std::string transport_sources::*audio_file;
};

// Every transport type in stream mode (a row each): the producers on two threads writing in random
// sizes with random pauses (two seeds) give file mode's transport stream over the same bytes.
const transport_sources& sources() {
  static transport_sources src;
  return src;
}

TEST(MuxStreamThreads, TransportTypesEqualFileMode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const transport_sources& src = sources();
  if (!src.ok) GTEST_SKIP() << "our encoders are not built";
  using S = transport_sources;
  const transport_case cases[] = {
      {"generic", 0x10000, &S::mpeg2, &S::m2v, &S::layer2, &S::mp2},
      {"generic with AES3", 0x10000, &S::mpeg2, &S::m2v, &S::aes3, &S::aes3_file},
      {"generic AVC with AC-3", 0x10000, &S::h264, &S::h264_file, &S::ac3, &S::ac3_file},
      {"DVB", 0x1020, &S::mpeg2, &S::m2v, &S::layer2, &S::mp2},
      {"MicroMV", 0x1021, &S::mpeg2, &S::m2v, &S::layer2, &S::mp2},
      {"DVHS", 0x1022, &S::mpeg2, &S::m2v, &S::layer2, &S::mp2},
      {"ATSC", 0x1023, &S::mpeg2, &S::m2v, &S::ac3, &S::ac3_file},
      {"ATSC-HI", 0x1024, &S::mpeg2, &S::m2v, &S::ac3, &S::ac3_file},
      {"HDV HD1", 0x1030, &S::mpeg2, &S::m2v, &S::layer2, &S::mp2},
      {"CableLabs", 0x1025, &S::h264, &S::h264_file, &S::ac3, &S::ac3_file},
      {"AVCHD", 0x2800, &S::h264, &S::h264_file, &S::ac3, &S::ac3_file},
      {"AVCHD with HDMV LPCM", 0x2800, &S::h264, &S::h264_file, &S::hdmv, &S::hdmv_file},
  };
  // The time and date section follows the wall clock.
  platform_set_wall_clock(1798761600000);
  for (const transport_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool avc = c.video == &S::h264;
    zandu_test::TempDir dir;
    const std::string out = dir.file("filed.ts");
    const auto [rc, done] =
        multiplex(c.preset, out, {{src.*c.video_file, MPGMUX_STREAM_VIDEO, avc ? 1000000 : 0}, {src.*c.audio_file, MPGMUX_STREAM_AUDIO}});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const std::vector<uint8_t> filed = zandu_test::read_file(out);
    ASSERT_FALSE(filed.empty());
    for (uint32_t seed : {7u, 29u}) {
      pushed_input v = replayed(MPGMUX_STREAM_VIDEO, src.*c.video, as_file_style(true, seed), avc ? 0xF0080 : 0);
      if (avc) v.settings.frame_rate = 25;
      const stream_result pushed =
          run_stream_mode(c.preset, nullptr, {v, replayed(MPGMUX_STREAM_AUDIO, src.*c.audio, as_file_style(true, seed + 1), 0xF0080)},
                          true);
      for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
      EXPECT_EQ(pushed.done, 0);
      EXPECT_EQ(pushed.refused, 0);
      std::vector<uint8_t> bytes = pushed.bytes;
      if (c.preset == 0x1025) {
        // CableLabs marks the discontinuity in the first packet of the pushed video (which
        // carries the first PCR), and nowhere else; file mode marks none.
        const ts_walk w = walk_ts(bytes);
        size_t marked = 0, first = w.packets.size();
        for (size_t p = 0; p < w.packets.size(); ++p) {
          if (!(w.packets[p].af_flags & 0x80)) continue;
          ++marked;
          first = std::min(first, p);
        }
        EXPECT_EQ(marked, 1u);
        ASSERT_LT(first, w.packets.size());
        EXPECT_EQ(w.packets[first].pid, 0x1E1);
        EXPECT_TRUE(w.packets[first].pusi);
        for (size_t p = 0; p < first; ++p) EXPECT_NE(w.packets[p].pid, 0x1E1);
        bytes[first * 188 + 5] &= 0x7F;
      }
      size_t k = 0;
      while (k < std::min(bytes.size(), filed.size()) && bytes[k] == filed[k]) ++k;
      EXPECT_EQ(k, filed.size()) << "seed " << seed << ": first difference at byte " << k << " of " << bytes.size();
    }
  }
  platform_clear_wall_clock();
}

}  // namespace

namespace {

// The payload of every transport packet on a PID.
std::vector<std::vector<uint8_t>> payloads_of(const std::vector<uint8_t>& ts, int pid) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const uint8_t* p = &ts[at];
    if (((p[1] & 0x1F) << 8 | p[2]) != pid) continue;
    const size_t start = (p[3] & 0x20) ? 5 + p[4] : 4;
    out.emplace_back(p + start, p + 188);
  }
  return out;
}

uint64_t le_value(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// HDV HD2 from producers: video input 0's pictures are grouped (a picture that is not a B picture
// and the B pictures behind it), and every group but the last, which the end releases, has one
// AUX-V packet on 0x811 and one AUX-A packet on 0x815 with its values; the stream does not depend
// on the write sizes and timings, its elementary streams are the producers' bytes and ffmpeg
// reads it.
TEST(MuxStreamThreads, Hd2AuxiliaryPacketsFromProducers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const transport_sources& src = sources();
  if (!src.ok) GTEST_SKIP() << "our encoders are not built";
  // The groups from the producer's picture records: picture count, type and vbv_delay of the
  // first picture.
  struct group {
    int pictures, type;
    uint32_t vbv_delay;
  };
  std::vector<group> groups;
  std::vector<uint32_t> vbv;
  for (const producer_message& msg : src.mpeg2_cbr.messages) {
    if (msg.id == 0x100 && msg.record.size() >= 16) vbv.push_back(get32(msg.record.data() + 12));
    if (msg.id != 0xF0001 || msg.record.size() < 32) continue;
    const int type = msg.record[4];
    const bool headers = (msg.record[6] & 0x03) != 0;
    if (groups.empty() || type != 3 || headers) groups.push_back({0, type, vbv.empty() ? 0 : vbv.back()});
    ++groups.back().pictures;
  }
  ASSERT_GE(groups.size(), 4u);
  std::vector<uint8_t> first_run;
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    zandu_test::TempDir dir;
    const std::string out = dir.file("hd2.ts");
    const stream_result pushed =
        run_stream_mode(0x1031, nullptr,
                        {replayed(MPGMUX_STREAM_VIDEO, src.mpeg2_cbr, {true, seed}),
                         replayed(MPGMUX_STREAM_AUDIO, src.layer2, {true, seed + 100}, 0xF0080)},
                        true, 8 << 20, out);
    for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
    ASSERT_EQ(pushed.done, 0);
    EXPECT_EQ(pushed.refused, 0);
    if (first_run.empty()) {
      first_run = pushed.bytes;
    } else {
      EXPECT_TRUE(pushed.bytes == first_run) << "the stream depends on the write sizes or timings";
      continue;
    }
    const ts_walk w = walk_ts(pushed.bytes);
    ASSERT_TRUE(w.ok) << w.fault;
    EXPECT_TRUE(w.continuity_errors.empty());
    EXPECT_TRUE(es_of(w, 0x810) == src.mpeg2_cbr.bytes);
    EXPECT_TRUE(es_of(w, 0x814) == src.layer2.bytes);
    // The PMT announces the auxiliary streams: AUX-A 0xA0 on 0x815, AUX-V 0xA1 on 0x811.
    const std::vector<uint8_t>& pmt = w.sections.at(0x81).at(0);
    std::map<int, int> types;
    for (size_t at = 12 + ((pmt[10] & 0x0F) << 8 | pmt[11]); at + 5 <= pmt.size() - 4; at += 5 + ((pmt[at + 3] & 0x0F) << 8 | pmt[at + 4]))
      types[(pmt[at + 1] & 0x1F) << 8 | pmt[at + 2]] = pmt[at];
    EXPECT_EQ(types[0x811], 0xA1);
    EXPECT_EQ(types[0x815], 0xA0);
    // Video PES packets in order: each group's first picture gives its DTS.
    std::vector<int64_t> dts;
    for (const ts_pes& p : w.pes.at(0x810)) dts.push_back(p.dts ? p.dts_90k : p.pts_90k);
    const auto aux_v = payloads_of(pushed.bytes, 0x811), aux_a = payloads_of(pushed.bytes, 0x815);
    ASSERT_EQ(aux_v.size(), groups.size() - 1);
    ASSERT_EQ(aux_a.size(), groups.size() - 1);
    size_t picture = 0;
    for (size_t k = 0; k < aux_v.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<uint8_t>& v = aux_v[k];
      ASSERT_EQ(v.size(), 65u);
      EXPECT_EQ(le_value(v.data(), 4), 0xBF010000u);
      EXPECT_EQ(v[5], 0x3B);
      EXPECT_EQ(v[11], groups[k].pictures);
      EXPECT_EQ(v[12], groups[k].type == 1 ? 1 : 3);
      EXPECT_EQ(v[13] | v[14] << 8, int(groups[k].vbv_delay & 0xFFFF));
      ASSERT_LT(picture, dts.size());
      EXPECT_EQ(int64_t(le_value(&v[16], 5)), dts[picture]) << "the group's first decoding time";
      EXPECT_EQ(v[49], k == 0 ? 0x10 : 0x30);
      picture += size_t(groups[k].pictures);
      const std::vector<uint8_t>& a = aux_a[k];
      ASSERT_EQ(a.size(), 23u);
      EXPECT_EQ(le_value(a.data(), 4), 0xBF010000u);
      EXPECT_EQ(a[5], 0x11);
      EXPECT_EQ(le_value(&a[8], 3), le_value(&v[8], 3)) << "AUX-A and AUX-V count the same time";
      EXPECT_GT(a[11], 0);
      EXPECT_EQ(a[22], k == 0 ? 0x00 : 0x20);
    }
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  }
}

}  // namespace

namespace {

// HDV HD2 from a producer while the job cannot start (the audio input has nothing yet): the
// AUX-V queue takes 127 groups; the group released behind them fails with M018 and its picture
// message answers -1. A picture without a vbv_delay is refused.
TEST(MuxStreamMode, Hd2AuxQueueBound) {
  mpeg_m_settings s = preset(0x1031);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  bufstream* null_out = open_bufstream_null(nullptr);
  ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, null_out), 0);
  fifo_bufstream* vf = open_bufstream_fifo(1 << 20, 65537);
  fifo_bufstream* af = open_bufstream_fifo(1 << 16, 4097);
  stream_settings v{}, a{};
  v.flags = MPGMUX_STREAM_VIDEO;
  v.fifo_size = 1 << 20;
  a.flags = MPGMUX_STREAM_AUDIO;
  ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vf->read_end), 0);
  ASSERT_EQ(mpegOutMuxAddStream(m, &a, &af->read_end), 0);
  bufstream* we = &vf->write_end;
  svc().clear();
  uint8_t unit[16] = {0, 0, 1, 0};
  std::vector<int32_t> answers;
  for (int k = 0; k < 130; ++k) {
    uint32_t picture[6] = {0, 0, 0, 0x1000, 1, 0};
    EXPECT_EQ(we->auxinfo(we, 0, 0x100, picture, sizeof picture), 0);
    ASSERT_EQ(we->copy_bytes(we, unit, sizeof unit), sizeof unit);
    uint8_t rec[32] = {};
    rec[0] = sizeof unit;
    rec[4] = 1;  // every picture an I picture: a group each
    const int64_t dts = int64_t{k} * 1080000, pts = dts + 1080000;
    std::memcpy(rec + 16, &dts, 8);
    std::memcpy(rec + 24, &pts, 8);
    answers.push_back(we->auxinfo(we, 0, 0xF0001, rec, sizeof rec));
  }
  // Group k is released by picture k + 1: pictures 1 to 127 release 127 groups.
  for (int k = 0; k < 128; ++k) EXPECT_EQ(answers[size_t(k)], 0) << k;
  EXPECT_EQ(answers[128], -1);
  EXPECT_TRUE(svc().has_error("M018:Unable to allocate memory for next hd2_aux_v_info_struct"));
  mpegOutMuxDone(m, 1);
  mpegOutMuxFree(m);
  // A picture header without a vbv_delay.
  m = mpegOutMuxNew(lookup, &s);
  ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, null_out), 0);
  fifo_bufstream* vf2 = open_bufstream_fifo(1 << 16, 4097);
  ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vf2->read_end), 0);
  uint32_t picture[6] = {0, 0, 0, 0xFFFF, 1, 0};
  svc().clear();
  EXPECT_EQ(vf2->write_end.auxinfo(&vf2->write_end, 0, 0x100, picture, sizeof picture), -1);
  EXPECT_TRUE(svc().has_error("Illegal fixed vbv_delay for HDV HD2!"));
  mpegOutMuxDone(m, 1);
  mpegOutMuxFree(m);
  close_bufstream_fifo(vf);
  close_bufstream_fifo(vf2);
  close_bufstream_fifo(af);
  null_out->free(null_out);
}

}  // namespace

namespace {

// A pushed picture record with the split flag (0x20) on an I picture opens a new file part of a
// transport stream there: the file writer gets two parts, each a transport stream ffmpeg reads,
// the second beginning with that picture; the parts do not depend on the write sizes and timings
// and their video joined is the producer's.
TEST(MuxStreamThreads, TransportSplitAtAPushedRecord) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const transport_sources& src = sources();
  if (!src.ok) GTEST_SKIP() << "our encoders are not built";
  recording video;
  video.bytes = src.mpeg2.bytes;
  video.messages = src.mpeg2.messages;
  int intra = 0;
  for (producer_message& msg : video.messages)
    if (msg.id == 0xF0001 && msg.record.size() >= 32 && msg.record[4] == 1 && ++intra == 2) msg.record[6] |= 0x20;
  ASSERT_GE(intra, 2) << "the fixture has a second I picture";
  std::vector<std::vector<uint8_t>> first_parts;
  for (uint32_t seed : {41u, 42u}) {
    SCOPED_TRACE(seed);
    zandu_test::TempDir dir;
    const std::string out = dir.file("pushed.ts"), second = dir.file("pushed001.ts");
    const stream_result pushed =
        run_stream_mode(0x10000, nullptr,
                        {replayed(MPGMUX_STREAM_VIDEO, video, as_file_style(true, seed)),
                         replayed(MPGMUX_STREAM_AUDIO, src.layer2, as_file_style(true, seed + 1), 0xF0080)},
                        true, 8 << 20, out);
    for (const std::string& m : pushed.errors) ADD_FAILURE() << m;
    ASSERT_EQ(pushed.done, 0);
    const std::vector<std::vector<uint8_t>> parts = {zandu_test::read_file(out), zandu_test::read_file(second)};
    ASSERT_FALSE(parts[1].empty()) << "the split reached the output";
    EXPECT_TRUE(zandu_test::read_file(dir.file("pushed002.ts")).empty());
    if (first_parts.empty()) first_parts = parts;
    else EXPECT_TRUE(parts == first_parts) << "the parts depend on the write sizes or timings";
    std::vector<uint8_t> es;
    for (size_t k = 0; k < parts.size(); ++k) {
      const ts_walk w = walk_ts(parts[k]);
      ASSERT_TRUE(w.ok) << w.fault;
      const std::vector<uint8_t> v = es_of(w, 0x1E1);
      ASSERT_GT(v.size(), 4u);
      EXPECT_TRUE(v[0] == 0 && v[1] == 0 && v[2] == 1 && v[3] == 0xB3) << "part " << k << " opens with a sequence header";
      es.insert(es.end(), v.begin(), v.end());
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(k ? second : out, &err)) << err;
    }
    EXPECT_TRUE(es == src.mpeg2.bytes);
  }
}

}  // namespace
