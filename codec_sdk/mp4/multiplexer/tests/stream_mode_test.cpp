// Stream mode: producers on their own threads pushing into fifos give file mode's bytes on the
// same streams, whatever the write sizes and timings; the pending feed, failures answered with
// -1, the host's control messages and Done's drain.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <mutex>

#include "instance.h"
#include "encoders.h"
#include "mux_test_util.h"
#include "stream_support.h"
#include "win32/system.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux_test;
using Bytes = std::vector<uint8_t>;

// The printers of threaded runs: messages from several threads.
std::mutex g_messageLock;
void LockedMessage(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_messageLock);
  Messages().push_back(line);
}
void* ThreadedLookup(const char* name) {
  if (std::string(name) == "err_printf") return reinterpret_cast<void*>(&LockedMessage);
  return nullptr;
}

struct FixedClock {
  FixedClock() { platform_set_wall_clock(1700000000000); }
  ~FixedClock() { platform_clear_wall_clock(); }
};

// x264's access units (6 s of 320x240, B-frames) replayed as a producer, and our Layer II
// encoder's output recorded with its messages.
struct Sources {
  Recording video, audio;
  Bytes h264;
  bool ok = false;
  Sources() {
    if (!zandu_test::peer_available("ffmpeg")) return;
    zandu_test::TempDir dir;
    const std::string file = dir.file("v.h264");
    if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "libx264",
                             "-profile:v", "high", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", file})
             .ok())
      return;
    h264 = zandu_test::read_file(file);
    video.Units(h264, 3000, MP4MUX_AUX_VIDEO_BYTES);
    ok = !h264.empty() && EncodeLayerTwo(&audio.bs, 6.0) && !audio.bytes.empty();
  }
};

const Sources& Fixture() {
  static Sources s;
  return s;
}

// File mode over the fixture's two streams with the default settings; empty when it failed.
Bytes FileModeReference(const Sources& s) {
  Messages().clear();
  int result = 0;
  const Bytes filed = FileModeBytes(Preset(0), {s.video.bytes, s.audio.bytes}, ThreadedLookup, &result);
  return result == 0 ? filed : Bytes{};
}

size_t FirstDifference(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < std::min(a.size(), b.size()) && a[k] == b[k]) ++k;
  return k;
}

TEST(Mp4MuxStreamMode, PushedStreamsGiveFileModesBytes) {
  const Sources& s = Fixture();
  if (!s.ok) GTEST_SKIP() << "ffmpeg with libx264 or our Layer II encoder is missing";
  FixedClock clock;
  for (int32_t preset : {int32_t(MP4MUX_PRESET_DEFAULT), int32_t(MP4MUX_PRESET_3GP)}) {
    SCOPED_TRACE(preset);
    Messages().clear();
    int result = 0;
    const Bytes filed = FileModeBytes(Preset(preset), {s.video.bytes, s.audio.bytes}, ThreadedLookup, &result);
    ASSERT_EQ(result, 0);
    const StreamRun pushed = RunStreamMode(Preset(preset), {Replayed(s.video), Replayed(s.audio)}, false, ThreadedLookup);
    for (const std::string& m : Messages()) ADD_FAILURE() << m;
    EXPECT_EQ(pushed.done, 0);
    EXPECT_EQ(pushed.refused, 0);
    ASSERT_FALSE(pushed.file.empty());
    EXPECT_EQ(FirstDifference(pushed.file, filed), filed.size());
    EXPECT_EQ(pushed.file.size(), filed.size());
  }
}

// Two threads, writes of 1 byte to 64 KiB with random pauses: the same bytes for every seed.
TEST(Mp4MuxStreamThreads, RandomWriteSizesAndTimingsGiveTheSameBytes) {
  const Sources& s = Fixture();
  if (!s.ok) GTEST_SKIP() << "ffmpeg with libx264 or our Layer II encoder is missing";
  FixedClock clock;
  const Bytes filed = FileModeReference(s);
  ASSERT_FALSE(filed.empty());
  for (uint32_t seed : {3u, 17u, 101u}) {
    const StreamRun pushed =
        RunStreamMode(Preset(0), {Replayed(s.video, true, seed), Replayed(s.audio, true, seed + 1)}, true, ThreadedLookup);
    EXPECT_EQ(pushed.done, 0);
    EXPECT_EQ(pushed.refused, 0);
    EXPECT_TRUE(pushed.file == filed) << "seed " << seed << ", first difference at byte "
                                      << FirstDifference(pushed.file, filed);
  }
  for (const std::string& m : Messages()) ADD_FAILURE() << m;
}

// Our Layer II encoder writes straight into its fifo on its own thread beside the video
// producer: file mode's bytes, and ffmpeg reads the file cleanly.
TEST(Mp4MuxStreamThreads, EncoderOnItsOwnThread) {
  const Sources& s = Fixture();
  if (!s.ok) GTEST_SKIP() << "ffmpeg with libx264 or our Layer II encoder is missing";
  FixedClock clock;
  const Bytes filed = FileModeReference(s);
  ASSERT_FALSE(filed.empty());
  const StreamRun live = RunStreamMode(
      Preset(0), {Replayed(s.video, true, 9), [](bufstream* we, int*) { EncodeLayerTwo(we, 6.0); }}, true,
      ThreadedLookup);
  for (const std::string& m : Messages()) ADD_FAILURE() << m;
  EXPECT_EQ(live.done, 0);
  EXPECT_TRUE(live.file == filed) << "first difference at byte " << FirstDifference(live.file, filed);
  zandu_test::TempDir dir;
  const std::string out = dir.file("live.mp4");
  zandu_test::write_file(out, live.file);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
}

// Our MPEG-2 video encoder and our Layer II encoder, each on its own thread writing straight
// into its fifo: the file equals file mode's over their recorded output, whatever the timing,
// and ffmpeg reads it cleanly.
TEST(Mp4MuxStreamThreads, OurMpeg2AndLayerTwoEncoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  FixedClock clock;
  Recording video, audio;
  if (!EncodeMpeg2(&video.bs, 0, 48) || !EncodeLayerTwo(&audio.bs, 2.0)) GTEST_SKIP() << "our encoders are not built";
  Messages().clear();
  int result = 0;
  const Bytes filed = FileModeBytes(Preset(0), {video.bytes, audio.bytes}, ThreadedLookup, &result);
  ASSERT_EQ(result, 0);
  for (int run = 0; run < 2; ++run) {
    const StreamRun live = RunStreamMode(Preset(0),
                                         {[](bufstream* we, int*) { EncodeMpeg2(we, 0, 48); },
                                          [](bufstream* we, int*) { EncodeLayerTwo(we, 2.0); }},
                                         true, ThreadedLookup);
    EXPECT_EQ(live.done, 0);
    EXPECT_TRUE(live.file == filed) << "run " << run << ": first difference at byte " << FirstDifference(live.file, filed)
                                    << " of " << filed.size();
    if (run == 0) {
      zandu_test::TempDir dir;
      const std::string out = dir.file("live.mp4");
      zandu_test::write_file(out, live.file);
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    }
  }
  for (const std::string& m : Messages()) ADD_FAILURE() << m;
}

// Our MPEG-2 video encoder and our PCM encoder's LPCM, each on its own thread writing into its
// fifo, and their recorded output replayed in random write sizes: file mode's bytes, and the
// sound decodes to the encoder's input bit for bit.
TEST(Mp4MuxStreamThreads, OurMpeg2AndLpcmEncoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  FixedClock clock;
  static std::vector<int16_t> samples;
  samples.clear();
  for (int i = 0; i < 48000 * 2; ++i)
    for (int c = 0; c < 2; ++c) samples.push_back(int16_t(8000 * std::sin(i * (0.02 + 0.01 * c))));
  Recording video, audio;
  if (!EncodeMpeg2(&video.bs, 0, 48) || !EncodeLpcm(&audio.bs, samples, 2, 48000))
    GTEST_SKIP() << "our encoders are not built";
  Messages().clear();
  int result = 0;
  const Bytes filed = FileModeBytes(Preset(0), {video.bytes, audio.bytes}, ThreadedLookup, &result);
  ASSERT_EQ(result, 0);
  const StreamRun live = RunStreamMode(Preset(0),
                                       {[](bufstream* we, int*) { EncodeMpeg2(we, 0, 48); },
                                        [](bufstream* we, int*) { EncodeLpcm(we, samples, 2, 48000); }},
                                       true, ThreadedLookup);
  EXPECT_EQ(live.done, 0);
  EXPECT_TRUE(live.file == filed) << "first difference at byte " << FirstDifference(live.file, filed) << " of "
                                  << filed.size();
  const StreamRun replayed =
      RunStreamMode(Preset(0), {Replayed(video, true, 3), Replayed(audio, true, 4)}, true, ThreadedLookup);
  EXPECT_EQ(replayed.done, 0);
  EXPECT_TRUE(replayed.file == filed) << "first difference at byte " << FirstDifference(replayed.file, filed);
  for (const std::string& m : Messages()) ADD_FAILURE() << m;
  zandu_test::TempDir dir;
  const std::string out = dir.file("live.mp4");
  zandu_test::write_file(out, live.file);
  int channels = 0, rate = 0;
  const auto decoded = zandu_test::decode_pcm16(out, &channels, &rate);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 48000);
  EXPECT_TRUE(*decoded == samples) << decoded->size() << " of " << samples.size() << " values";
}

// An AMR storage file of `frames` frames of type 0 (13 bytes each).
Bytes AmrBytes(int frames) {
  Bytes b = {'#', '!', 'A', 'M', 'R', '\n'};
  for (int f = 0; f < frames; ++f) {
    b.push_back(0x04);
    for (int i = 1; i < 13; ++i) b.push_back(uint8_t(f * 7 + i));
  }
  return b;
}

// A stream-mode instance over one fifo, output into memory.
struct OneInput {
  mp4mux_instance* m = nullptr;
  fifo_bufstream* fifo = nullptr;
  MemoryOutput out;
  explicit OneInput(mp4_m_settings settings = Preset(1), bool initOutput = true) {
    Messages().clear();
    m = mp4MuxNew(CollectingLookup, &settings);
    fifo = open_bufstream_fifo(1 << 20, 65537);
    if (initOutput) {
      EXPECT_EQ(mp4MuxInitStream(m, 0, &out.bs), 0);
    }
    EXPECT_EQ(mp4MuxAddStream(m, 0, &fifo->read_end), 0);
  }
  ~OneInput() {
    if (m) mp4MuxFree(m);
    close_bufstream_fifo(fifo);
  }
  bufstream* we() { return &fifo->write_end; }
  int32_t Send(uint32_t id, void* ptr = nullptr, uint32_t size = 0) { return we()->auxinfo(we(), 0, id, ptr, size); }
  int32_t Write(const Bytes& b, uint32_t announce) {
    EXPECT_EQ(we()->copy_bytes(we(), const_cast<uint8_t*>(b.data()), uint32_t(b.size())), b.size());
    return Send(MP4MUX_AUX_AUDIO_BYTES, &announce, 4);
  }
  int32_t Done() {
    const int32_t r = mp4MuxDone(m, 0);
    return r;
  }
};

// A notification of 70,000 pending bytes feeds one 65,536-byte block and leaves 4,464 pending
// until Done, whose drain feeds them and ends the input.
TEST(Mp4MuxStreamMode, PendingBytesAreFedInBlocks) {
  FixedClock clock;
  const Bytes amr = AmrBytes(5400);  // 70,206 bytes
  OneInput in;
  const Bytes first(amr.begin(), amr.begin() + 70000);
  EXPECT_EQ(in.Write(first, 70000), 0);
  EXPECT_EQ(in.m->inputs[0]->pending, 4464u);
  EXPECT_EQ(fifo_ring_stored(in.fifo->ring), 4464u);
  // A count of 0 feeds nothing more.
  EXPECT_EQ(in.Write({}, 0), 0);
  EXPECT_EQ(in.m->inputs[0]->pending, 4464u);
  const Bytes rest(amr.begin() + 70000, amr.end());
  EXPECT_EQ(in.Write(rest, uint32_t(rest.size())), 0);
  EXPECT_EQ(in.m->inputs[0]->pending, 4464u + rest.size());
  EXPECT_EQ(in.Done(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(fifo_ring_stored(in.fifo->ring), 0u);
  int result = 0;
  EXPECT_EQ(in.out.file, FileModeBytes(Preset(1), {amr}, CollectingLookup, &result));
  EXPECT_EQ(result, 0);
}

// A pushed input whose producer wrote nothing: Done fails with the message of a file without
// media and writes no movie.
TEST(Mp4MuxStreamMode, NoBytesAtAllFailDone) {
  OneInput in;
  EXPECT_EQ(in.Done(), 1);
  EXPECT_TRUE(HasMessage("M439:No audio or video was found in the inputs"));
  EXPECT_EQ(zandu_test::walk_boxes(in.out.file).find("moov"), nullptr);
}

// More announced than written: the request fails, the bytes stay pending, the step ends; Done
// reports the bytes it cannot read.
TEST(Mp4MuxStreamMode, AnnouncedBytesMissing) {
  OneInput in;
  const Bytes amr = AmrBytes(100);
  EXPECT_EQ(in.Write(amr, 70000), 0);
  EXPECT_EQ(in.m->inputs[0]->pending, 70000u);
  EXPECT_EQ(in.Done(), 1);
  EXPECT_TRUE(HasMessage("M437:70000 announced bytes of an input cannot be read"));
}

// An output that takes nothing: the step fails, every later message is answered with -1
// (known ids or not), Done reports it, and afterwards the stream has its own handler back.
TEST(Mp4MuxStreamMode, FailureAnswersMinusOneAndDonePutsTheSlotBack) {
  OneInput in;
  in.out.short_after = 0;
  const Bytes amr = AmrBytes(12000);
  EXPECT_EQ(in.Write(amr, uint32_t(amr.size())), -1);
  EXPECT_TRUE(HasMessage("M430:"));
  EXPECT_EQ(in.Send(0x12345), -1);
  EXPECT_EQ(in.Send(MP4MUX_AUX_WRITE_HEADER), -1);
  uint32_t n = 10;
  EXPECT_EQ(in.Send(MP4MUX_AUX_AUDIO_BYTES, &n, 4), -1);
  EXPECT_EQ(in.Done(), 1);
  // The fifo's own handler answers again.
  EXPECT_EQ(in.fifo->read_end.aux_context, nullptr);
  EXPECT_EQ(in.Send(MP4MUX_AUX_AUDIO_BYTES, &n, 4), 0);
}

// The frames of an ADTS stream: {offset, length} of each, header included.
std::vector<std::pair<size_t, size_t>> AdtsFrames(const Bytes& b) {
  std::vector<std::pair<size_t, size_t>> frames;
  for (size_t p = 0; p + 7 <= b.size();) {
    const size_t len = (size_t(b[p + 3] & 3) << 11) | (size_t(b[p + 4]) << 3) | (b[p + 5] >> 5);
    if (len < 7 || p + len > b.size()) break;
    frames.push_back({p, len});
    p += len;
  }
  return frames;
}

// The host's controls: registered streams with timed samples, settings, reset, header, drop,
// and the layered output over a named or a nameless stream.
TEST(Mp4MuxStreamMode, HostControls) {
  FixedClock clock;
  const Bytes aac = zandu_test::read_file(std::string(MP4MUX_TEST_DATA) + "/tiny.aac");
  ASSERT_FALSE(aac.empty());
  const auto frames = AdtsFrames(aac);
  ASSERT_GT(frames.size(), 5u);
  {
    SCOPED_TRACE("registered aac with its configuration, timed samples");
    OneInput in(Preset(0));
    // 16 kHz, AAC LC, mono.
    static const uint8_t asc[2] = {0x14, 0x08};
    mux_stream_info info{};
    info.handler_type = 's' << 24 | 'o' << 16 | 'u' << 8 | 'n';
    info.codec = 'a' << 24 | 'a' << 16 | 'c' << 8 | ' ';
    info.codec_word = 1;
    info.rate = 16000;
    info.unit_duration = 1024.0 / 16000 * 10000000.0;
    info.config = asc;
    info.config_size = 2;
    info.channels = 1;
    EXPECT_EQ(in.Send(MP4MUX_AUX_ADD_STREAM, &info), 0);
    EXPECT_NE(in.m->inputs[0]->stream_id, 0u);
    EXPECT_EQ(in.m->inputs[0]->stream_id, info.stream_id);
    int64_t t = 0;
    for (const auto& [at, len] : frames) {
      int64_t times[2] = {t, t + 1728000};  // 1024 samples at 16 kHz in 27 MHz units
      t += 1728000;
      mux_sample sample{const_cast<uint8_t*>(aac.data() + at), uint32_t(len), times, 1};
      EXPECT_EQ(in.Send(MP4MUX_AUX_ADD_SAMPLE, &sample), 0);
    }
    EXPECT_EQ(in.Done(), 0);
    for (const std::string& m : Messages()) ADD_FAILURE() << m;
    zandu_test::TempDir dir;
    const std::string out = dir.file("registered.mp4");
    zandu_test::write_file(out, in.out.file);
    if (zandu_test::peer_available("ffprobe")) {
      const auto packets = zandu_test::probe_packets(out, "a:0");
      EXPECT_EQ(packets.size(), frames.size());
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    }
  }
  {
    SCOPED_TRACE("a NULL sample and a refused registration");
    OneInput in(Preset(0));
    EXPECT_EQ(in.Send(MP4MUX_AUX_ADD_SAMPLE, nullptr), -1);
    EXPECT_TRUE(HasMessage("M415:add_sample failed, code 0"));
    OneInput other(Preset(0));
    mux_stream_info info{};
    info.handler_type = 0x12345678;
    EXPECT_EQ(other.Send(MP4MUX_AUX_ADD_STREAM, &info), -1);
    EXPECT_TRUE(HasMessage("M438:add_stream failed"));
    // MPEG-4 visual needs its video object layer.
    OneInput third(Preset(0));
    mux_stream_info visual{};
    visual.handler_type = 'v' << 24 | 'i' << 16 | 'd' << 8 | 'e';
    visual.codec = 'm' << 24 | 'p' << 16 | '4' << 8 | ' ';
    EXPECT_EQ(third.Send(MP4MUX_AUX_ADD_STREAM, &visual), -1);
    EXPECT_TRUE(HasMessage("M438:add_stream failed, code -30"));
  }
  {
    SCOPED_TRACE("new settings, reset, an early header, then the stream");
    OneInput in(Preset(0));
    mp4_m_settings threeGp = Preset(1);
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_SETTINGS, &threeGp), 0);
    EXPECT_EQ(in.m->engine_settings.format_type, uint32_t(MP4MUX_FORMAT_3GP));
    mp4_m_settings bad = Preset(0);
    bad.format_type = 9;
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_SETTINGS, &bad), -1);
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_SETTINGS, nullptr), -1);
    EXPECT_TRUE(HasMessage("M428:Bad parameter argument"));
    EXPECT_EQ(in.Send(MP4MUX_AUX_WRITE_HEADER), 0);
    EXPECT_FALSE(in.out.file.empty());  // the head went out at once
    const Bytes amr = AmrBytes(300);
    EXPECT_EQ(in.Write(amr, uint32_t(amr.size())), 0);
    EXPECT_EQ(in.Done(), 0);
    const auto walk = zandu_test::walk_boxes(in.out.file);
    EXPECT_TRUE(walk.errors.empty());
    ASSERT_TRUE(walk.find("ftyp"));
    EXPECT_EQ(std::string(in.out.file.begin() + 8, in.out.file.begin() + 12), "3gp5");
  }
  {
    SCOPED_TRACE("reset: the engine drops the file; a new head needs a new instance");
    OneInput in(Preset(1));
    EXPECT_EQ(in.Send(MP4MUX_AUX_RESET), 0);
    EXPECT_EQ(in.Send(MP4MUX_AUX_WRITE_HEADER), -1);
    EXPECT_TRUE(in.out.file.empty());
  }
  {
    SCOPED_TRACE("a dropped stream: the engine expects one input fewer");
    OneInput in(Preset(1));
    const Bytes amr = AmrBytes(6000);
    EXPECT_EQ(in.Write(amr, 65536), 0);  // registers the stream
    EXPECT_EQ(in.Send(MP4MUX_AUX_DROP_STREAM), 0);
    uint32_t count = 9;
    in.m->facade->get_input_streams_count(&count);
    EXPECT_EQ(count, 0u);
  }
  {
    SCOPED_TRACE("the layered output over a named stream");
    zandu_test::TempDir dir;
    const std::string name = dir.file("layered.3gp");
    OneInput in(Preset(1), false);
    bufstream* file = open_bufstream_write_file(name.c_str(), 65536, nullptr);
    ASSERT_NE(file, nullptr);
    bufstream* layer = nullptr;
    mp4mux_output_request request{file, nullptr};
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_OUTPUT, &request), -1);
    EXPECT_TRUE(HasMessage("M428:Bad parameter argument"));
    request.layered = &layer;
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_OUTPUT, &request), 0);
    ASSERT_NE(layer, nullptr);
    const Bytes amr = AmrBytes(300);
    EXPECT_EQ(in.Write(amr, uint32_t(amr.size())), 0);
    EXPECT_EQ(in.Done(), 0);
    close_bufstream(&file, 0);
    close_bufstream(&layer, 0);
    int result = 0;
    EXPECT_EQ(zandu_test::read_file(name), FileModeBytes(Preset(1), {amr}, CollectingLookup, &result));
  }
  {
    SCOPED_TRACE("a nameless stream cannot carry the patches");
    OneInput in(Preset(1), false);
    MemoryOutput nameless;
    bufstream* layer = nullptr;
    mp4mux_output_request request{&nameless.bs, &layer};
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_OUTPUT, &request), -1);
    EXPECT_TRUE(HasMessage("M408:Unable to attach mp4 bufstream"));
    EXPECT_EQ(layer, nullptr);
    request.output = nullptr;
    EXPECT_EQ(in.Send(MP4MUX_AUX_SET_OUTPUT, &request), -1);
    EXPECT_TRUE(HasMessage("M414:An output stream must be specified"));
  }
}

}  // namespace
