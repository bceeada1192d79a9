// The stream object's requests: a fresh stream, the settings step, the status bits, the SPS
// copy, the picture information table; pictures fetched through copy_bytes and 0x10007 against
// ffmpeg under any chunking, both output orders, small frames and bottom-up pitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "cavlc_writer.h"
#include "stream_driver.h"
#include "stream_state.h"
#include "win32/system.h"
#include "zandu_test/affinity.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcdec_test;
using zandu::avcdec::avcdec_engine;
using zandu::avcdec::avcdec_stream_state;

avcdec_stream_state& state(h264in_video_stream* bs) { return *static_cast<avcdec_stream_state*>(bs->state); }

struct StreamHandle {
  h264in_video_stream* bs = open_h264in_Video_stream_ex(nullptr, 0, 0);
  ~StreamHandle() {
    if (bs) bs->free(bs);
  }
  int32_t aux(uint32_t id, uint32_t offs = 0, void* ptr = nullptr, uint32_t size = 0) {
    return bs->auxinfo(bs, offs, id, ptr, size);
  }
};

TEST(StreamRequests, FreshStreamAnswersPictureRequestsWithFailure) {
  StreamHandle s;
  ASSERT_NE(s.bs, nullptr);
  EXPECT_EQ(s.bs->bytes_available(s.bs), 0u);
  EXPECT_EQ(s.bs->chunk_size(s.bs), 0u);
  EXPECT_EQ(s.bs->split(s.bs), 0);
  ASSERT_EQ(s.aux(AVCDEC_REQ_INIT), 0);
  void* p = nullptr;
  avcdec_frame_descriptor frame{};
  const struct {
    uint32_t id;
    void* ptr;
    uint32_t size;
    int32_t expected;
  } cases[] = {
      {AVCDEC_REQ_GET_FRAME, &frame, sizeof frame, -1}, {AVCDEC_REQ_GET_SAMPLE_INFO, &p, 0, -1},
      {AVCDEC_REQ_CAPTIONS, &p, 0, -1},                 {AVCDEC_REQ_PIC_INFO_FULL, &p, 0, -1},
      {AVCDEC_REQ_PIC_INFO, &p, 0, -1},                 {AVCDEC_REQ_SEQ_INFO, &p, 0, -1},
      {AVCDEC_REQ_SPS, &p, 1308, -1},                   {AVCDEC_REQ_STATUS, nullptr, 0, 0},
      {AVCDEC_REQ_RELEASE, nullptr, 0, 0},              {0x10005, nullptr, 0, -1},
      {AVCDEC_REQ_SET_SAMPLE_INFO, &frame, 8, 0},       {AVCDEC_REQ_DRAIN, nullptr, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(s.aux(c.id, 0, c.ptr, c.size), c.expected) << std::hex << c.id;
  // Without state every request answers 0 and does nothing.
  bufstream bare = *s.bs;
  bare.state = nullptr;
  EXPECT_EQ(bare.auxinfo(&bare, 0, AVCDEC_REQ_GET_FRAME, &frame, 0), 0);
  EXPECT_EQ(bare.copy_bytes(&bare, reinterpret_cast<uint8_t*>(&frame), 4), 0u);
}

TEST(StreamRequests, SettingsStepSetsEveryEngineOption) {
  using namespace zandu::avcdec;
  const int32_t cpus = std::max<int32_t>(1, int32_t(platform_processor_count(1)));
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // id, offs
    std::map<int, int32_t> options;
  };
  const Case cases[] = {
      {"init only: every option 0", {}, {{kOptDecodePictures, 0}, {kOptThreadMode, 0}, {kOptWorkers, 0}}},
      {"defaults", {{AVCDEC_REQ_SETTINGS, 0}},
       {{kOptDecodePictures, 1}, {kOptThreadMode, cpus > 1 ? 2 : 0}, {kOptWorkers, cpus}, {kOptDeblocking, 0},
        {kOpt8BitOutput, 1}, {kOptOutputAtOnce, 1}, {kOptSkipMode, 0}}},
      {"skip mode 7 becomes 0", {{AVCDEC_REQ_SETTINGS, 7}}, {{kOptSkipMode, 0}}},
      {"skip mode 2 stays", {{AVCDEC_REQ_SETTINGS, 2}}, {{kOptSkipMode, 2}}},
      {"thread mode without a count runs one worker", {{AVCDEC_REQ_THREAD_MODE, 1}},
       {{kOptThreadMode, 1}, {kOptWorkers, 1}, {kOptDecodePictures, 1}}},
      {"thread mode 2 with 8 workers", {{AVCDEC_REQ_WORKERS, 8}, {AVCDEC_REQ_THREAD_MODE, 2}},
       {{kOptThreadMode, 2}, {kOptWorkers, 8}}},
      {"thread mode 5 is the default", {{AVCDEC_REQ_WORKERS, 3}, {AVCDEC_REQ_THREAD_MODE, 5}},
       {{kOptThreadMode, cpus > 1 ? 2 : 0}, {kOptWorkers, 3}}},
      {"deblocking 0: none", {{AVCDEC_REQ_DEBLOCKING, 0}}, {{kOptDeblocking, 2}}},
      {"deblocking 2: references", {{AVCDEC_REQ_DEBLOCKING, 2}}, {{kOptDeblocking, 1}}},
      {"hold output", {{AVCDEC_REQ_STREAM_FLAGS, 0x10}, {AVCDEC_REQ_SETTINGS, 0}}, {{kOptOutputAtOnce, 0}}},
  };
  for (const Case& c : cases) {
    StreamHandle s;
    ASSERT_EQ(s.aux(AVCDEC_REQ_INIT), 0);
    for (const auto& [id, offs] : c.requests) EXPECT_EQ(s.aux(id, offs), id == AVCDEC_REQ_STATUS ? -1 : 0) << c.name;
    for (const auto& [id, value] : c.options) EXPECT_EQ(state(s.bs).engine->option(id), value) << c.name << " option " << id;
  }
  // The display flags switch the overlay on at the next settings step.
  StreamHandle s;
  s.aux(AVCDEC_REQ_STREAM_FLAGS, 0x2000);
  EXPECT_FALSE(state(s.bs).osd_enabled);
  s.aux(AVCDEC_REQ_DEBLOCKING, 1);
  EXPECT_TRUE(state(s.bs).osd_enabled);
}

// The default thread mode and worker count follow the processors the process may run on, not
// the system's count: confined to one processor the stream decodes on the caller's thread.
TEST(StreamRequests, DefaultWorkersFollowTheAffinityMask) {
  using namespace zandu::avcdec;
  zandu_test::ProcessorAffinity affinity;
  for (const int processors : {1, 2, 3}) {
    if (processors > affinity.allowed()) break;
    affinity.confine(processors);
    StreamHandle s;
    ASSERT_EQ(s.aux(AVCDEC_REQ_INIT), 0);
    s.aux(AVCDEC_REQ_SETTINGS, 0);
    EXPECT_EQ(state(s.bs).engine->option(kOptThreadMode), processors > 1 ? 2 : 0) << processors;
    EXPECT_EQ(state(s.bs).engine->option(kOptWorkers), processors) << processors;
  }
}

TEST(StreamRequests, PictureInformationFollowsPicStruct) {
  // pic_struct 0..8 as structure, top first, repeat first field, progressive; above 8 the
  // words keep their previous values.
  const int expected[10][4] = {{0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0},
                               {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}};
  avcdec_stream_state st;
  zandu::avcdec::avcdec_picture pic;
  pic.output_value = 14;
  pic.slice_type = zandu::avcdec::kSliceB;
  st.held_picture = &pic;
  for (int ps = 0; ps <= 9; ++ps) {
    pic.pic_struct = ps;
    zandu::avcdec::avcdec_fill_pic_info(st, true);
    const avcdec_pic_info& q = st.pic_info;
    EXPECT_EQ(q.picture_structure, expected[ps][0]) << ps;
    EXPECT_EQ(q.top_field_first, expected[ps][1]) << ps;
    EXPECT_EQ(q.repeat_first_field, expected[ps][2]) << ps;
    EXPECT_EQ(q.progressive_frame, expected[ps][3]) << ps;
    EXPECT_EQ(q.reserved12, 8);
    EXPECT_EQ(q.output_number, 7);
    EXPECT_EQ(q.coding_type, 3);
  }
  st.stream_flags = AVCDEC_FLAG_COUNT_FIELDS;
  zandu::avcdec::avcdec_fill_pic_info(st, false);
  EXPECT_EQ(st.pic_info.output_number, 14);
  st.held_picture = nullptr;
}

std::vector<uint8_t> read_stream(const std::string& name, const std::string& size, int frames,
                                 const std::string& params, const std::string& extra, std::string* file,
                                 zandu_test::TempDir& dir) {
  return libx264_stream(dir.path(), name, size, frames, params, extra, file);
}

// Pictures in decoding order (output at once) and display order (held back), fetched after
// random chunks of 1 byte to 64 KB: every order and chunking gives ffmpeg's pictures, for CAVLC
// and CABAC streams.
TEST(StreamPeer, AnyChunkingAndBothOrdersGiveFfmpegsPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (const char* entropy : {"cabac=0:", ""}) {
    SCOPED_TRACE(*entropy ? "CAVLC" : "CABAC");
    std::string file;
    const auto stream =
        read_stream("bpyr", "200x120", 14, std::string(entropy) + "bframes=3:b-pyramid=2:ref=3:keyint=6", "", &file, dir);
    ASSERT_FALSE(stream.empty());
    const auto expected = zandu_test::framemd5(file);
    ASSERT_EQ(expected.size(), 14u);
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
      DriveOptions o;
      o.seed = seed;
      o.max_chunk = seed == 3 ? 8 : 65536;  // seed 3: chunks of 1 to 8 bytes
      o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
      const auto held = drive_stream(stream, o);
      ASSERT_EQ(held.size(), expected.size()) << "seed " << seed;
      for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(md5_of(held[i]), expected[i]) << "display order, seed " << seed << " picture " << i;
        EXPECT_EQ(held[i].status & 0x1700801u, 0x700801u) << std::hex << held[i].status;
      }
      o.stream_flags = 0;
      const auto at_once = drive_stream(stream, o);
      ASSERT_EQ(at_once.size(), expected.size()) << "seed " << seed;
      std::vector<std::string> got;
      for (const auto& p : at_once) got.push_back(md5_of(p));
      auto sorted_expected = expected;
      std::sort(got.begin(), got.end());
      std::sort(sorted_expected.begin(), sorted_expected.end());
      EXPECT_EQ(got, sorted_expected) << "decoding order, seed " << seed;
    }
  }
}

// Frames smaller than the picture and bottom-up pitches receive the top-left part, and nothing
// outside their rows is written.
TEST(StreamPeer, SmallFramesAndNegativePitches) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = read_stream("crop", "176x100", 3, "cabac=0", "", &file, dir);
  ASSERT_FALSE(stream.empty());
  const auto raw = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(raw.has_value());
  const int W = 176, H = 100;
  ASSERT_EQ(raw->size(), size_t(W * H * 3 / 2) * 3);
  const struct {
    int w, h;
    bool negative;
  } cases[] = {{0, 0, true}, {64, 32, false}, {64, 32, true}, {2, 2, false}, {400, 50, true}};
  for (const auto& c : cases) {
    DriveOptions o;
    o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
    o.frame_width = c.w;
    o.frame_height = c.h;
    o.negative_pitch = c.negative;
    const auto pics = drive_stream(stream, o);
    ASSERT_EQ(pics.size(), 3u);
    const int vw = c.w ? std::min(c.w, W) : W, vh = c.h ? std::min(c.h, H) : H;
    for (size_t i = 0; i < pics.size(); ++i) {
      std::vector<uint8_t> want;
      const uint8_t* frame = raw->data() + i * size_t(W * H * 3 / 2);
      for (int y = 0; y < vh; ++y) want.insert(want.end(), frame + y * W, frame + y * W + vw);
      for (int pl = 0; pl < 2; ++pl) {
        const uint8_t* plane = frame + W * H + pl * (W / 2) * (H / 2);
        for (int y = 0; y < vh / 2; ++y) want.insert(want.end(), plane + y * (W / 2), plane + y * (W / 2) + vw / 2);
      }
      EXPECT_EQ(pics[i].yuv, want) << c.w << "x" << c.h << (c.negative ? " bottom-up" : "") << " picture " << i;
    }
  }
}

TEST(StreamPeer, RequestsAroundAPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = read_stream("req", "64x64", 4, "cabac=0", "", &file, dir);
  ASSERT_FALSE(stream.empty());
  StreamHandle s;
  ASSERT_EQ(s.aux(AVCDEC_REQ_INIT), 0);
  ASSERT_EQ(s.aux(AVCDEC_REQ_SETTINGS, 0), 0);
  // The first call stops at the new sequence parameters (0x100) and takes no more.
  uint32_t at = s.bs->copy_bytes(s.bs, const_cast<uint8_t*>(stream.data()), uint32_t(stream.size()));
  EXPECT_LT(at, stream.size());
  EXPECT_TRUE(s.aux(AVCDEC_REQ_STATUS) & AVCDEC_STATUS_SEQUENCE);
  const void* sps = nullptr;
  EXPECT_EQ(s.aux(AVCDEC_REQ_SPS, 0, &sps, 1307), -1);
  ASSERT_EQ(s.aux(AVCDEC_REQ_SPS, 0, &sps, 1308), 0);
  const auto* rec = static_cast<const zandu::avcdec::avcdec_sps*>(sps);
  EXPECT_EQ(rec->pic_width_in_mbs_minus1, 3);
  while (!(s.aux(AVCDEC_REQ_STATUS) & AVCDEC_STATUS_PICTURE) && at < stream.size())
    at += s.bs->copy_bytes(s.bs, const_cast<uint8_t*>(stream.data() + at), uint32_t(stream.size() - at));
  ASSERT_TRUE(s.aux(AVCDEC_REQ_STATUS) & AVCDEC_STATUS_PICTURE);
  // While a picture is held, copy_bytes takes nothing until the held one was released.
  avcdec_pic_info* info = nullptr;
  ASSERT_EQ(s.aux(AVCDEC_REQ_PIC_INFO, 0, &info), 0);
  EXPECT_EQ(info->coding_type, 1);
  // A record smaller than the frame descriptor is refused, and nothing in it or past it is read
  // or written: each one is allocated exactly that long (a read past it faults under ASan).
  std::vector<uint8_t> planes(64 * 64 * 3 / 2, 7);
  avcdec_frame_descriptor frame{64, 64, fourcc_of("YV12"), 0, {planes.data(), planes.data() + 4096, planes.data() + 5120},
                                nullptr, {64, 32, 32}, {}};
  for (const uint32_t size : {0u, 8u, uint32_t(sizeof frame) - 1}) {
    const auto record = std::make_unique<uint8_t[]>(size);
    std::memcpy(record.get(), &frame, size);
    EXPECT_EQ(s.aux(AVCDEC_REQ_GET_FRAME, 0, record.get(), size), -1) << size;
    EXPECT_EQ(std::memcmp(record.get(), &frame, size), 0) << size;
  }
  EXPECT_EQ(std::count(planes.begin(), planes.end(), 7), long(planes.size()));
  ASSERT_EQ(s.aux(AVCDEC_REQ_GET_FRAME, 0, &frame, sizeof frame), 0);
  EXPECT_EQ(zandu_test::md5_hex(planes.data(), planes.size()), zandu_test::framemd5(file).at(0));
  // The SPS copy stays what it was while the table entry changes (a re-sent SPS of id 0).
  zandu::avcdec::avcdec_sps before = *rec;
  state(s.bs).sps_copy.pic_width_in_mbs_minus1 = 3;
  EXPECT_EQ(std::memcmp(&before, rec, sizeof before), 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_STATUS_CLEAR) & AVCDEC_STATUS_PICTURE, AVCDEC_STATUS_PICTURE);
  EXPECT_EQ(s.aux(AVCDEC_REQ_STATUS), 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_RELEASE), 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_PIC_INFO, 0, &info), -1);
  // The drain drops everything waiting; later pictures come from new data only.
  EXPECT_EQ(s.aux(AVCDEC_REQ_DRAIN), 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_STATUS), 0);
  uint8_t dummy = 0;
  s.bs->copy_bytes(s.bs, &dummy, 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_STATUS) & AVCDEC_STATUS_PICTURE, 0);
  // Header-only mode parses parameter sets and delivers no pictures.
  ASSERT_EQ(s.aux(AVCDEC_REQ_HEADERS_ONLY), 0);
  at = 0;
  for (int guard = 0; guard < 100 && at < stream.size(); ++guard)
    at += s.bs->copy_bytes(s.bs, const_cast<uint8_t*>(stream.data() + at), uint32_t(stream.size() - at));
  s.bs->copy_bytes(s.bs, nullptr, 0);
  EXPECT_EQ(s.aux(AVCDEC_REQ_STATUS) & (AVCDEC_STATUS_PICTURE | AVCDEC_STATUS_SLICE), 0);
  EXPECT_TRUE(s.aux(AVCDEC_REQ_STATUS) & AVCDEC_STATUS_SEQUENCE);
  avcdec_seq_info* seq = nullptr;
  ASSERT_EQ(s.aux(AVCDEC_REQ_SEQ_INFO, 0, &seq), 0);
  EXPECT_EQ(seq->width, 64);
  s.bs->done(s.bs, 0);
}

}  // namespace

namespace {

// The writer's SPS and PPS units, which open a stream.
std::vector<uint8_t> parameter_units(avcdec_test::CavlcWriter& w) {
  std::vector<uint8_t> units = w.sps_unit();
  const auto pu = w.pps_unit();
  units.insert(units.end(), pu.begin(), pu.end());
  return units;
}

// The test writer's VUI carries no aspect ratio and no timing: the aspect words give the display
// size, the frame rate follows the picture height, its denominator halved when counting fields.
TEST(StreamRequests, SequenceInformationWithoutTiming) {
  for (const auto& [height_mbs, flags, rate, scale] :
       {std::tuple{3, 0u, 60000, 2002}, std::tuple{3, 0x40u, 60000, 1001}, std::tuple{18, 0u, 50, 2},
        std::tuple{18, 0x40u, 50, 1}}) {
    avcdec_test::WriterSps sps;
    sps.width_mbs = 4;
    sps.height_mbs = height_mbs;
    avcdec_test::WriterPps pps;
    avcdec_test::CavlcWriter w(sps, pps);
    std::vector<uint8_t> stream = parameter_units(w);
    avcdec_test::WriterSlice s;
    s.idr = true;
    s.mbs.resize(size_t(4 * height_mbs));
    for (auto& m : s.mbs) m.kind = avcdec_test::WriterMb::kPcm;
    const auto su = w.slice_unit(s);
    stream.insert(stream.end(), su.begin(), su.end());
    avcdec_test::DriveOptions o;
    o.stream_flags = flags;
    const auto pics = avcdec_test::drive_stream(stream, o);
    ASSERT_EQ(pics.size(), 1u);
    const avcdec_seq_info& q = pics[0].seq;
    EXPECT_EQ(q.width, 64);
    EXPECT_EQ(q.height, 16 * height_mbs);
    EXPECT_EQ(q.aspect_ratio_idc, 0);
    EXPECT_EQ(q.aspect_numerator, 64);
    EXPECT_EQ(q.aspect_denominator, 16 * height_mbs);
    EXPECT_EQ(q.frame_rate_numerator, rate) << 16 * height_mbs;
    EXPECT_EQ(q.frame_rate_denominator, scale) << 16 * height_mbs;
    EXPECT_EQ(q.reserved4, 0x3FFFF);
    EXPECT_EQ(q.reserved5, 1);
  }
}

}  // namespace

namespace {

// What one run of a whole stream through the stream object gave: pictures, and how many status
// reads carried the unsupported bit.
struct UnsupportedRun {
  int pictures = 0;
  int unsupported_reads = 0;
};

UnsupportedRun decode_whole(StreamHandle& s, const std::vector<uint8_t>& stream) {
  UnsupportedRun r;
  auto poll = [&]() {
    const int32_t st = s.aux(AVCDEC_REQ_STATUS_CLEAR);
    if (st & AVCDEC_STATUS_UNSUPPORTED) ++r.unsupported_reads;
    if (st & AVCDEC_STATUS_PICTURE) ++r.pictures;
    return st;
  };
  size_t at = 0;
  for (int guard = 0; guard < 10000 && at < stream.size(); ++guard) {
    at += s.bs->copy_bytes(s.bs, const_cast<uint8_t*>(stream.data() + at), uint32_t(stream.size() - at));
    poll();
  }
  s.bs->copy_bytes(s.bs, nullptr, 0);
  uint8_t dummy = 0;
  for (int guard = 0; guard < 100 && (poll() & AVCDEC_STATUS_PICTURE); ++guard) s.bs->copy_bytes(s.bs, &dummy, 0);
  return r;
}

// The stream decoded twice in a row on one object (the second time goes on with the same
// stream), then once more after a new INIT, with the debugger output on; what it received.
struct ReportedRuns {
  UnsupportedRun first, again, fresh;
  std::string debug;
};
// How a run decodes: thread mode (-1 the stream's own choice) and workers, output at once or
// held to the bumping rules.
struct Threads {
  int mode = -1, workers = 0;
  bool hold = false;
};
ReportedRuns decode_three_times(const std::vector<uint8_t>& stream, Threads t = {}) {
  ReportedRuns r;
  setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  ::testing::internal::CaptureStderr();
  StreamHandle s;
  for (UnsupportedRun* run : {&r.first, &r.again, &r.fresh}) {
    if (run != &r.again) {
      EXPECT_EQ(s.aux(AVCDEC_REQ_INIT), 0);
      EXPECT_EQ(s.aux(AVCDEC_REQ_SETTINGS, 0), 0);
      if (t.hold) EXPECT_EQ(s.aux(AVCDEC_REQ_STREAM_FLAGS, AVCDEC_FLAG_HOLD_OUTPUT), 0);
      if (t.mode >= 0) {
        EXPECT_EQ(s.aux(AVCDEC_REQ_WORKERS, uint32_t(t.workers)), 0);
        EXPECT_EQ(s.aux(AVCDEC_REQ_THREAD_MODE, uint32_t(t.mode)), 0);
      }
    }
    *run = decode_whole(s, stream);
  }
  r.debug = ::testing::internal::GetCapturedStderr();
  unsetenv("ZANDU_DEBUG_OUTPUT");
  return r;
}

// Streams of formats the decoder does not decode, written by libx264: no picture comes, and the
// status and the debugger output say why, once per stream (again after a new INIT). A stream the
// decoder does decode raises neither.
TEST(StreamPeer, UnsupportedFormatsAreReportedOncePerStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> options;  // of libx264's output
    const char* reason;                // in the debugger line; null: a stream it decodes
  };
  const Case cases[] = {
      {"lossless 4:4:4", {"-pix_fmt", "yuv444p", "-qp", "0"}, "profile_idc 244 (High 4:4:4 Predictive): 4:4:4 chroma, lossless transform bypass"},
      {"lossless 4:2:0", {"-pix_fmt", "yuv420p", "-qp", "0"}, "profile_idc 244 (High 4:4:4 Predictive): lossless transform bypass"},
      {"4:2:2", {"-pix_fmt", "yuv422p"}, "profile_idc 122 (High 4:2:2): 4:2:2 chroma"},
      {"10-bit", {"-pix_fmt", "yuv420p10le"}, "profile_idc 110 (High 10): 10-bit luma, 10-bit chroma"},
      {"8-bit 4:2:0", {"-pix_fmt", "yuv420p"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("s.264");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=rate=25:size=64x48", "-frames:v", "3", "-c:v", "libx264"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file);
    const zandu_test::RunResult made = zandu_test::ffmpeg(args);
    if (!made.ok()) {
      ADD_FAILURE() << "ffmpeg: " << made.err;
      continue;
    }
    const ReportedRuns r = decode_three_times(zandu_test::read_file(file));
    if (!c.reason) {
      EXPECT_EQ(r.first.pictures + r.again.pictures + r.fresh.pictures, 9);
      EXPECT_EQ(r.first.unsupported_reads + r.again.unsupported_reads + r.fresh.unsupported_reads, 0);
      EXPECT_EQ(r.debug.find("AVC decoder"), std::string::npos) << r.debug;
      continue;
    }
    EXPECT_EQ(r.first.pictures + r.again.pictures + r.fresh.pictures, 0);
    EXPECT_EQ(r.first.unsupported_reads, 1);
    EXPECT_EQ(r.again.unsupported_reads, 0);
    EXPECT_EQ(r.fresh.unsupported_reads, 1);
    const std::string line = std::string("AVC decoder: the pictures of sequence parameter set 0 are not decoded, ") + c.reason +
                             " (decoded are 8-bit 4:2:0 and 4:0:0 without transform bypass)\n";
    EXPECT_EQ(r.debug, line + line);
  }
}

// The Extended profile's slice data partitions and SI slices, which no peer writes: the same bit
// and one line a stream naming the tool.
TEST(StreamRequests, ExtendedProfileToolsAreReportedOncePerStream) {
  avcdec_test::WriterSps sps;
  avcdec_test::WriterPps pps;
  avcdec_test::CavlcWriter w(sps, pps);
  const std::vector<uint8_t> sets = parameter_units(w);
  avcdec_test::WriterSlice si;
  si.idr = true;
  si.type = 4;  // SI
  si.mbs.resize(12);
  for (auto& m : si.mbs) m.kind = avcdec_test::WriterMb::kPcm;
  const std::vector<uint8_t> si_slice = w.slice_unit(si);
  // A partition A unit (NAL type 2): its type alone says what it is.
  const std::vector<uint8_t> partition = {0, 0, 0, 1, 0x62, 0x88, 0x80};
  const struct {
    const char* name;
    std::vector<uint8_t> unit;
    const char* line;
  } cases[] = {
      {"SI slice", si_slice, "AVC decoder: SP and SI slices (Extended profile) are not decoded\n"},
      {"partition", partition, "AVC decoder: slice data partitions (Extended profile) are not decoded\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = sets;
    for (int k = 0; k < 2; ++k) stream.insert(stream.end(), c.unit.begin(), c.unit.end());
    const ReportedRuns r = decode_three_times(stream);
    EXPECT_EQ(r.first.pictures + r.again.pictures + r.fresh.pictures, 0);
    EXPECT_EQ(r.first.unsupported_reads, 1);
    EXPECT_EQ(r.again.unsupported_reads, 0);
    EXPECT_EQ(r.fresh.unsupported_reads, 1);
    EXPECT_EQ(r.debug, std::string(c.line) + c.line);
  }
}

// Data that holds no AVC picture gives no picture: an MPEG-2 video stream (whose slice start
// codes read as slice, parameter-set and IDR units) and written IDR pictures whose slices all
// fail. For the written ones the status and one debugger line a stream say so; once a picture
// decoded, pictures whose slices fail come as before (flagged damaged). The same in every
// thread mode, output at once or held (with picture workers whether a picture decoded is known
// once its worker is done; the engine asks only when a picture is due to be reported).
TEST(StreamRequests, DataWithoutAvcPicturesGivesNoPicture) {
  avcdec_test::WriterSps sps;
  avcdec_test::WriterPps pps;
  avcdec_test::CavlcWriter w(sps, pps);
  auto idr = [&](int id, bool cut) {
    avcdec_test::WriterSlice s;
    s.idr = true;
    s.idr_pic_id = id;
    s.mbs.resize(12);
    for (auto& m : s.mbs) m.kind = avcdec_test::WriterMb::kPcm;
    std::vector<uint8_t> unit = w.slice_unit(s);
    if (cut) unit.resize(40);  // into the first macroblock's samples
    return unit;
  };
  const std::vector<uint8_t> sets = parameter_units(w);
  std::vector<uint8_t> failing = sets, then_decodable = sets;
  for (const auto& u : {idr(0, true), idr(1, true)}) failing.insert(failing.end(), u.begin(), u.end());
  for (const auto& u : {idr(0, true), idr(1, false), idr(2, true)})
    then_decodable.insert(then_decodable.end(), u.begin(), u.end());
  const std::string line =
      "AVC decoder: no slice of the pictures so far decoded, and they are not shown (the data may hold no AVC video)\n";

  const Threads modes[] = {{}, {0, 1, false}, {0, 1, true}, {1, 3, false}, {2, 4, false}, {2, 4, true}, {2, 1, true}};
  for (const Threads& t : modes) {
    SCOPED_TRACE(testing::Message() << "thread mode " << t.mode << ", " << t.workers << " workers, hold " << t.hold);
    const ReportedRuns none = decode_three_times(failing, t);
    EXPECT_EQ(none.first.pictures + none.again.pictures + none.fresh.pictures, 0);
    EXPECT_EQ(none.first.unsupported_reads, 1);
    EXPECT_EQ(none.again.unsupported_reads, 0);
    EXPECT_EQ(none.fresh.unsupported_reads, 1);
    EXPECT_EQ(none.debug, line + line);

    // The cut picture before the decodable one is dropped; the one after it comes.
    const ReportedRuns later = decode_three_times(then_decodable, t);
    EXPECT_EQ(later.first.pictures, 2);
    EXPECT_EQ(later.again.pictures, 3);
    EXPECT_EQ(later.fresh.pictures, 2);
    EXPECT_EQ(later.debug, line + line);
  }

  if (zandu_test::peer_available("ffmpeg")) {
    zandu_test::TempDir dir;
    const std::string file = dir.file("v.m2v");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "10", "-c:v",
                                    "mpeg2video", "-q:v", "23", file})
                    .ok());
    const ReportedRuns mpeg2 = decode_three_times(zandu_test::read_file(file));
    EXPECT_EQ(mpeg2.first.pictures + mpeg2.again.pictures + mpeg2.fresh.pictures, 0);
    EXPECT_GE(mpeg2.first.unsupported_reads, 1);
    EXPECT_EQ(mpeg2.again.unsupported_reads, 0);
  }
}

}  // namespace
