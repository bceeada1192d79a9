// The C interface's tables: presets, the checker, the numbered messages, how file inputs are
// cut into samples, the input and output limits, and yield.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "mxfmux.h"
#include "our_encoders.h"
#include "zandu_test/peers.h"

namespace {

// Drives the muxer through its C calls, with inputs held in memory and outputs that discard their
// data, and compares return codes with the messages printed on the way. An instance gets its host
// functions from lookup, which hands out keep; keep appends each formatted message to g_messages,
// where last() or a search finds it. These globals outlive a single test, so a test clears or sets
// the ones it depends on just before the step it checks. File-style tests add inputs and outputs
// and call mxfMux, while the pushed-stream test has its announcements do the feeding and goes
// straight to mxfMuxDone.
std::vector<std::string> g_messages;
// Formats into a fixed buffer, so a message longer than 511 characters is stored cut off;
// vsnprintf still terminates it.
void keep(const char* f, ...) {
  char line[512];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  g_messages.push_back(line);
}
int32_t g_yields = 0;
// The increment comes first, so the first call already returns 1, and that nonzero answer is what
// stops the run.
int32_t stop_at_once() { return ++g_yields; }
bool g_stop = false;
// Yield is offered only while g_stop is set, so an instance created at other times finds none.
// Other names get null.
void* lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf") return reinterpret_cast<void*>(keep);
  if (n == "yield" && g_stop) return reinterpret_cast<void*>(stop_at_once);
  return nullptr;
}
// An empty string stands for no message, which lets the checker table compare accepted and refused
// rows in the same way.
std::string last() { return g_messages.empty() ? "" : g_messages.back(); }

TEST(MxfInterface, Presets) {
  struct Row {
    int32_t preset;
    int32_t format, reserved, type;
    const char* name;
  };
  // Both the long preset numbers and the bare mplex types are accepted. Numbers outside the known
  // ones, such as 33, 0x10106 or -1, get the same values as XDCAM HD (0, 10, 32) and differ only
  // in the returned name.
  const Row rows[] = {
      {0x10000, 0, 10, 28, "Sony XDCAM IMX, MXF Muxer"},     {0x10003, 0, 10, 28, "Sony XDCAM IMX, MXF Muxer"},
      {28, 0, 10, 28, "Sony XDCAM IMX, MXF Muxer"},          {0x10101, 0, 10, 32, "Sony XDCAM HD, MXF Muxer"},
      {0x10105, 0, 10, 32, "Sony XDCAM HD, MXF Muxer"},      {32, 0, 10, 32, "Sony XDCAM HD, MXF Muxer"},
      {0x11000, 3, 1, 100, "Panasonic P2 DVCPRO, MXF Muxer"}, {0x11001, 3, 1, 100, "Panasonic P2 DVCPRO, MXF Muxer"},
      {100, 3, 1, 100, "Panasonic P2 DVCPRO, MXF Muxer"},     {0x11002, 3, 1, 101, "Panasonic P2 AVC-I, MXF Muxer"},
      {101, 3, 1, 101, "Panasonic P2 AVC-I, MXF Muxer"},      {99, 0, 10, 32, "Default, MXF Muxer"},
      {33, 0, 10, 32, "Default, MXF Muxer"},                  {37, 0, 10, 32, "Default, MXF Muxer"},
      {0x10106, 0, 10, 32, "Default, MXF Muxer"},             {-1, 0, 10, 32, "Default, MXF Muxer"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.preset);
    mxf_m_settings s;
    // The filler shows which bytes mxfMuxDefaults writes: a byte it leaves alone still reads 0xAB
    // afterwards, whereas a zeroed record would hide the difference.
    std::memset(&s, 0xAB, sizeof s);
    EXPECT_STREQ(mxfMuxDefaults(&s, r.preset), r.name);
    EXPECT_EQ(s.format_type, r.format);
    EXPECT_EQ(s.reserved_1, r.reserved);
    EXPECT_EQ(s.mplex_type, r.type);
    EXPECT_EQ(s.start_timecode, 0);
    const bool p2 = r.format == 3;
    // A 108-byte caller's record of the XDCAM family is not touched past word 23.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    // The first byte after the common part tells the families apart: P2 presets clear it to 0, the
    // others must leave the filler, because their caller's record may end there.
    EXPECT_EQ(bytes[MXF_M_SETTINGS_COMMON_BYTES], p2 ? 0 : 0xAB);
    if (p2) {
      EXPECT_EQ(s.clip_name, nullptr);
    }
  }
  EXPECT_EQ(mxfMuxDefaults(nullptr, 32), nullptr);
}

TEST(MxfInterface, Checker) {
  struct Row {
    int32_t format, type, result;
    const char* message;
  };
  // Format 3 with type 7 passes although no preset yields it, so the checker does not limit P2 to
  // the known types. Format 0 with 99 is refused as unsupported, but with 100, a P2 type, as a bad
  // combination.
  const Row rows[] = {
      {0, 32, 0, nullptr},
      {3, 100, 0, nullptr},
      {3, 7, 0, nullptr},
      {0, 100, 1, "M426:Invalid combination of profile (0) and mplex_type 100"},
      {3, 32, 1, "M426:Invalid combination of profile (3) and mplex_type 32"},
      {1, 32, 1, "M426:Invalid format type (1), must be 0 or 3"},
      {0, 28, 1, "M433:Mux type XDCAM IMX, XDCAM DV or P2 AVCI not yet supported"},
      {0, 99, 1, "M433:Mux type XDCAM IMX, XDCAM DV or P2 AVCI not yet supported"},
      {3, 101, 1, "M433:Mux type XDCAM IMX, XDCAM DV or P2 AVCI not yet supported"},
  };
  for (const Row& r : rows) {
    // Cleared for each row so that an accepted row sees an empty last() and not the refusal of the
    // row before it.
    g_messages.clear();
    mxf_m_settings s{};
    s.format_type = r.format;
    s.mplex_type = r.type;
    EXPECT_EQ(mxfMuxChkSettings(lookup, &s, 1, 0), r.result) << r.format << "/" << r.type;
    EXPECT_EQ(last(), r.message ? r.message : "");
    // Creation has to agree with the checker: settings refused above must give no instance. The
    // free below then receives null for those rows.
    mxf_mux_instance* m = mxfMuxNew(lookup, &s);
    EXPECT_EQ(m != nullptr, r.result == 0);
    mxfMuxFree(m);
  }
  EXPECT_EQ(mxfMuxChkSettings(lookup, nullptr, 0, 0), 1);
  EXPECT_EQ(last(), "M428:Invalid mxf_m_settings parameter");
  EXPECT_EQ(mxfMuxChkSettings(nullptr, nullptr, 0, 0), 1);  // no printer: still refused
  EXPECT_EQ(mxfMuxNew(lookup, nullptr), nullptr);
}

// A caller-owned input over bytes in memory that records the sizes it was asked to confirm.
struct MemoryInput {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  // Read position: request looks at the bytes from here without moving it, and only confirm
  // advances it.
  size_t at = 0;
  std::vector<uint32_t> confirmed;
  explicit MemoryInput(std::vector<uint8_t> b) : bytes(std::move(b)) {
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      auto* m = static_cast<MemoryInput*>(s->state);
      // Gives all n bytes or null, never a shorter piece, and null for n = 0 as well. The unsigned
      // subtraction relies on `at` staying within the size, which holds as long as no more is
      // confirmed than a request returned.
      return m->bytes.size() - m->at >= n && n ? m->bytes.data() + m->at : nullptr;
    };
    bs.confirm = [](bufstream* s, uint32_t n) -> uint32_t {
      auto* m = static_cast<MemoryInput*>(s->state);
      m->at += n;
      m->confirmed.push_back(n);
      return n;
    };
    // The callbacks find their object through this address, so a MemoryInput must not be moved or
    // copied once built: the copy's state would still point to the old object.
    bs.state = this;
  }
};

struct NullOutput {
  bufstream bs{};
  NullOutput() {
    // Reports every byte as taken, so the writer sees a complete write. Neither callback uses
    // state, so unlike MemoryInput this type can be copied freely.
    bs.copy_bytes = [](bufstream*, uint8_t*, uint32_t n) -> uint32_t { return n; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
  }
};

TEST(MxfInterface, FileInputsAreCutIn65536ByteSamples) {
  const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 3);
  ASSERT_EQ(video.error, "");
  // The extra 1 makes the padded size exceed the video, so the resize below never cuts video off.
  // A 200,000-byte video gives n = 3 + 1 = 4, hence 262,144 bytes plus r.
  const uint32_t n = uint32_t(video.bytes.size() / 65536) + 1;
  for (uint32_t r : {0u, 1u, 4321u}) {
    SCOPED_TRACE(r);
    std::vector<uint8_t> bytes = video.bytes;
    bytes.resize(size_t(65536) * n + r, 0);  // zeros after the end code: the last unit's
    MemoryInput in(bytes);
    NullOutput out;
    mxf_m_settings s;
    mxfMuxDefaults(&s, 32);
    mxf_mux_instance* m = mxfMuxNew(lookup, &s);
    ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &in.bs), 0);
    ASSERT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
    EXPECT_EQ(mxfMux(m), 0) << last();
    EXPECT_EQ(mxfMuxDone(m, 0), 0);
    mxfMuxFree(m);
    std::vector<uint32_t> expected(n, 65536);
    // With r = 0 the input ends exactly on a sample boundary and no empty sample may follow; with
    // r = 1 the last sample is a single byte.
    if (r) expected.push_back(r);
    EXPECT_EQ(in.confirmed, expected);
  }
  // An empty input ends at once: nothing reaches the muxer, which then cannot finish.
  MemoryInput empty({});
  NullOutput out;
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  mxf_mux_instance* m = mxfMuxNew(lookup, &s);
  ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &empty.bs), 0);
  ASSERT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
  g_messages.clear();
  EXPECT_EQ(mxfMux(m), 1);
  EXPECT_TRUE(empty.confirmed.empty());
  EXPECT_EQ(last(), "M422:Not every input stream delivered data; the output was not finished");
  mxfMuxDone(m, 1);
  mxfMuxFree(m);
}

TEST(MxfInterface, MessagesAndLimits) {
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  mxf_mux_instance* m = mxfMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  struct Row {
    int32_t result;
    const char* message;
  };
  g_messages.clear();
  // The calls run in the order written, since a braced list is evaluated left to right, and all of
  // them before the loop below. Messages have therefore piled up, and each is searched for instead
  // of read with last(). M410 in the final row also shows that the refused inputs were not added.
  const std::vector<std::pair<int32_t, const char*>> rows = {
      {mxfMuxAddInputFile(m, 0, nullptr), "M405:Invalid input filename parameter"},
      {mxfMuxAddInputFile(m, 0, ""), "M405:Invalid input filename parameter"},
      {mxfMuxAddOutputFile(m, 0, nullptr), "M405:Invalid output filename parameter"},
      {mxfMuxAddInputFileBS(m, 0, nullptr), "M406:Invalid input bufstream parameter"},
      {mxfMuxAddOutputFileBS(m, 0, nullptr), "M406:Invalid output bufstream parameter"},
      {mxfMuxAddInputStream(m, 0, nullptr), "M413:Invalid input stream parameter"},
      {mxfMuxAddOutputStream(m, 0, nullptr), "M413:Invalid output stream parameter"},
      {mxfMuxAddInputFile(m, 0, "/nonexistent/zandu/in.m2v"), "M425:Unable to open input file"},
      {mxfMuxAddOutputFile(m, 0, "/nonexistent/zandu/out.mxf"), "M425:Unable to open output file"},
      {mxfMux(m), "M410:No input streams were specified"},
  };
  for (const auto& [result, message] : rows) {
    EXPECT_EQ(result, 1) << message;
    EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), message), g_messages.end()) << message;
  }
  // 32 inputs and outputs are taken; the 33rd of each is refused.
  std::vector<MemoryInput> inputs;
  // Reserving all 33 places keeps the vector from reallocating, which would move the inputs and
  // break both their state pointers and the addresses already given to the instance.
  inputs.reserve(33);
  std::vector<NullOutput> outputs(33);
  for (int i = 0; i < 33; ++i) inputs.emplace_back(std::vector<uint8_t>{});
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(mxfMuxAddInputFileBS(m, 0, &inputs[i].bs), 0);
    EXPECT_EQ(mxfMuxAddOutputFileBS(m, 0, &outputs[i].bs), 0);
  }
  EXPECT_EQ(mxfMuxAddInputFileBS(m, 0, &inputs[32].bs), 1);
  EXPECT_EQ(last(), "M423:Maximum input streams have been added");
  EXPECT_EQ(mxfMuxAddOutputFileBS(m, 0, &outputs[32].bs), 1);
  EXPECT_EQ(last(), "M423:Maximum output streams have been added");
  // Done answers 0 although mxfMux was refused above and the 32 accepted inputs were never run.
  EXPECT_EQ(mxfMuxDone(m, 0), 0);
  mxfMuxFree(m);
  mxfMuxFree(nullptr);
  EXPECT_EQ(mxfMuxDone(nullptr, 0), 1);
  EXPECT_EQ(mxfMux(nullptr), 1);
}

TEST(MxfInterface, YieldStopsAfterTheFirstFeed) {
  const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 6);
  MemoryInput a(video.bytes), b(video.bytes);
  NullOutput out;
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  // Set only around mxfMuxNew: the yield still being called later shows that the instance looks it
  // up at creation and keeps it.
  g_stop = true;
  g_yields = 0;
  mxf_mux_instance* m = mxfMuxNew(lookup, &s);
  g_stop = false;
  ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &a.bs), 0);
  ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &b.bs), 0);
  ASSERT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
  EXPECT_EQ(mxfMux(m), 1);
  EXPECT_EQ(g_yields, 1);
  // One sample of the first input went before the yield was asked; the second input was not
  // reached.
  EXPECT_EQ(a.confirmed.size(), 1u);
  EXPECT_TRUE(b.confirmed.empty());
  EXPECT_EQ(mxfMux(m), 1);  // stays stopped until Done
  mxfMuxDone(m, 1);
  mxfMuxFree(m);
}

TEST(MxfInterface, P2NeedsAnOutputPerStream) {
  MemoryInput a({1, 2, 3}), b({4, 5, 6});
  NullOutput out;
  mxf_m_settings s;
  mxfMuxDefaults(&s, 100);
  mxf_mux_instance* m = mxfMuxNew(lookup, &s);
  ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &a.bs), 0);
  ASSERT_EQ(mxfMuxAddInputFileBS(m, 0, &b.bs), 0);
  ASSERT_EQ(mxfMuxAddOutputFileBS(m, 0, &out.bs), 0);
  g_messages.clear();
  EXPECT_EQ(mxfMux(m), 1);
  // Only the message number is compared, so the wording after it can change without touching this
  // test.
  EXPECT_EQ(last().substr(0, 5), "M411:");
  mxfMuxDone(m, 1);
  mxfMuxFree(m);
}

}  // namespace

namespace {

// Pushed-stream failures: a header that is not AES3 aborts at once (M414); a planar header of
// an unsupported sample size is refused when the drain hands the stream over (M415), and Done
// reports it.
TEST(MxfInterface, PushedStreamFailures) {
  struct Row {
    uint8_t byte4, byte5;
    int32_t announce;  // the header announcement's answer
    int32_t done;
    const char* message;
  };
  // The header check takes 11 or 12 in byte 4, so 10 fails at once. The low three bits of byte 5
  // hold the channel count less one: 0x08 and 0x10 both give one channel, so neither stream is
  // split into fifos.
  const Row rows[] = {{10, 0, -1, 1, "M414:Invalid AES3 stream header"},
                      {12, 0x08, 0, 1, "M415:add_sample failed, code -120"},
                      {12, 0x10, 0, 0, nullptr}};
  for (const Row& r : rows) {
    // Joins both header bytes into one number for the failure output: 12 and 0x10 show as 12 * 256
    // + 16 = 3088.
    SCOPED_TRACE(r.byte4 * 256 + r.byte5);
    const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 2);
    mxf_m_settings s;
    mxfMuxDefaults(&s, 32);
    mxf_mux_instance* m = mxfMuxNew(lookup, &s);
    NullOutput out;
    fifo_bufstream* vf = open_bufstream_fifo(1 << 20, 65537);
    fifo_bufstream* af = open_bufstream_fifo(1 << 20, 65537);
    ASSERT_EQ(mxfMuxAddOutputStream(m, 0, &out.bs), 0);
    ASSERT_EQ(mxfMuxAddInputStream(m, 0, &vf->read_end), 0);
    ASSERT_EQ(mxfMuxAddInputStream(m, 0, &af->read_end), 0);
    g_messages.clear();
    uint8_t header[8] = {'A', 'E', 'S', '3', r.byte4, r.byte5, 0, 0};
    af->write_end.copy_bytes(&af->write_end, header, 8);
    // A sound announcement of exactly 8 bytes is taken as a header, so the header is announced
    // apart from the samples.
    uint32_t count = 8;
    EXPECT_EQ(af->write_end.auxinfo(&af->write_end, 0, 0xF0002, &count, 4), r.announce);
    std::vector<uint8_t> pcm(2 * 3 * 1920, 0);
    af->write_end.copy_bytes(&af->write_end, pcm.data(), uint32_t(pcm.size()));
    count = uint32_t(pcm.size());
    // The answer is not checked because it differs by row: after the bad header the instance has
    // aborted and refuses further announcements.
    af->write_end.auxinfo(&af->write_end, 0, 0xF0002, &count, 4);
    // The whole video must fit in the 1 MiB fifo, since this same thread only announces it, and so
    // lets the muxer read it, after the copy.
    vf->write_end.copy_bytes(&vf->write_end, const_cast<uint8_t*>(video.bytes.data()), uint32_t(video.bytes.size()));
    count = uint32_t(video.bytes.size());
    // Feeding can start only now, when both inputs have announced. The video was added first, so
    // its first sample goes before the sound's 8 + 11,520 = 11,528 bytes.
    vf->write_end.auxinfo(&vf->write_end, 0, 0xF0001, &count, 4);
    EXPECT_EQ(mxfMuxDone(m, 0), r.done);
    if (r.message) {
      EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), r.message), g_messages.end()) << last();
    }
    // The instance holds the read ends of both fifos, so it is freed before they are closed.
    mxfMuxFree(m);
    close_bufstream_fifo(vf);
    close_bufstream_fifo(af);
  }
}

}  // namespace
