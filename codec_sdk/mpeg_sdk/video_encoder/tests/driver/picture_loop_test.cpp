// Picture loop and source queue through the exported interface: coding order, the records
// after every picture, time stamps, pulldown flags, the queue with and without its thread,
// the final flush, abort, decimation and the statistics report; and the streams through
// ffprobe once the coding step is linked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "encoder.h"
#include "motion_test_support.h"
#include "mpegvout.h"
#include "test_support.h"

using namespace venc_test;

namespace {

// One auxinfo call as the output stream received it.
struct Event {
  uint32_t id;
  uint32_t offset;
  std::vector<uint8_t> payload;
};

// Output stream that keeps the bytes and every announcement.
struct Capture {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  std::vector<Event> events;

  Capture() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 4096; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<Capture*>(b->state);
      if (n > c->buffer.size()) return nullptr;
      return c->buffer.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<Capture*>(b->state);
      c->bytes.insert(c->bytes.end(), c->buffer.begin(), c->buffer.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.auxinfo = [](bufstream* b, uint32_t offs, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* c = static_cast<Capture*>(b->state);
      Event ev{id, offs, {}};
      if (ptr != nullptr && size != 0 && id != 0x1B2 && !(id >= 0x101 && id <= 0x1AF)) {
        const auto* p = static_cast<const uint8_t*>(ptr);
        ev.payload.assign(p, p + size);
      }
      c->events.push_back(std::move(ev));
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  template <typename T>
  static T as(const Event& e) {
    T v{};
    std::memcpy(&v, e.payload.data(), std::min(sizeof v, e.payload.size()));
    return v;
  }
  std::vector<Event> of(uint32_t id) const {
    std::vector<Event> r;
    for (const auto& e : events)
      if (e.id == id) r.push_back(e);
    return r;
  }
};

// The coding step linked into the tests writes decodable pictures only when it is the real
// one: the stand-in writes picture start codes alone.
bool stream_is_decodable(const Capture& c) {
  // The real step writes sequence headers; the stand-in announces none.
  for (const auto& e : c.events)
    if (e.id == MPEG_V_AUX_SEQUENCE) return true;
  return false;
}

mpeg_v_settings small_settings(int32_t type, int32_t n, int32_t m, bool pal = true) {
  return venc_motion_test::small_settings_base(type, n, m, pal);
}

// A moving gradient, I420 at 176x144.
std::vector<uint8_t> frame_pixels(int index) {
  const int w = 176, h = 144;
  std::vector<uint8_t> f(w * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[y * w + x] = static_cast<uint8_t>((x + 2 * y + 3 * index) & 0xFF);
  std::memset(f.data() + w * h, 128, w * h / 2);
  return f;
}

struct EncodeRun {
  Capture out;
  std::vector<int32_t> results;
  int32_t done = -1;
};

// Bit rates handed in with one frame (PutFrame option entry 11).
struct RateChange {
  int frame;
  uint32_t rates[3];  // maximum, average, minimum
};

// Codes `frames` frames with the given settings; `mt_off` switches the source-queue thread
// off through the feature word.
void encode(EncodeRun& run, mpeg_v_settings s, int frames, bool mt_off, uint32_t frame_flags = 0,
            bool with_times = false, int32_t abort = 0, const RateChange* change = nullptr) {
  if (mt_off) s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr) << testing::PrintToString(g_captured.err);
  ASSERT_EQ(mpegOutVideoInit(e, &run.out.bs, 0, nullptr), 0);
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t> px = frame_pixels(i);
    uint32_t times[5] = {};
    uint32_t rates[3] = {};
    void* list[2] = {};
    size_t entries = 0;
    uint32_t flags = frame_flags;
    if (with_times) {
      const int64_t start = 400000LL * i, stop = start + 400000;
      std::memcpy(times, &start, 8);
      std::memcpy(times + 2, &stop, 8);
      list[entries++] = times;
      flags |= MPEG_V_FRAME_TIMES;
    }
    if (change != nullptr && change->frame == i) {
      std::memcpy(rates, change->rates, sizeof rates);
      list[entries++] = rates;
      flags |= MPEG_V_FRAME_BIT_RATES;
    }
    run.results.push_back(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), flags,
                                               entries != 0 ? list : nullptr));
  }
  run.done = mpegOutVideoDone(e, abort);
  mpegOutVideoFree(e);
}

struct PictureSeen {
  uint32_t type, temporal_reference, tff, rff;
  mpeg_v_picture_record record;
};

// Pictures in output order, each with the record that followed it; checks that every
// picture is followed by exactly one picture record and then one statistics record.
std::vector<PictureSeen> pictures_of(const Capture& c) {
  std::vector<PictureSeen> r;
  int state = 0;  // 0 expect picture, 1 expect record, 2 expect statistics
  for (const auto& e : c.events) {
    if (e.id == MPEG_V_AUX_PICTURE) {
      EXPECT_EQ(state, 0) << "a picture starts before the previous one was closed";
      const auto info = Capture::as<mpeg_v_aux_picture>(e);
      r.push_back({info.picture_coding_type, info.temporal_reference, info.top_field_first, info.repeat_first_field, {}});
      state = 1;
    } else if (e.id == MPEG_V_AUX_PICTURE_DONE) {
      EXPECT_EQ(state, 1);
      EXPECT_EQ(e.payload.size(), 32u);
      if (!r.empty()) r.back().record = Capture::as<mpeg_v_picture_record>(e);
      state = 2;
    } else if (e.id == MPEG_V_AUX_STATISTICS) {
      EXPECT_EQ(state, 2);
      EXPECT_EQ(e.payload.size(), 128u);
      state = 0;
    }
  }
  EXPECT_EQ(state, 0);
  return r;
}

class PictureLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alloc = {};
    g_captured.clear();
  }
  void TearDown() override { EXPECT_EQ(g_alloc.live, 0) << "every malloc is matched by a free"; }
  WinIni ini_{"Trace=0\n"};
};

}  // namespace

TEST_F(PictureLoop, CodingOrderRecordsAndTimeStamps) {
  // M = 3: display 0..6 go out as I0 P3 B1 B2 P6 B4 B5.
  EncodeRun run;
  encode(run, small_settings(MPEG_TYPE_MPEG2, 12, 3), 7, true);
  ASSERT_EQ(run.done, 0);
  const auto pics = pictures_of(run.out);
  ASSERT_EQ(pics.size(), 7u);
  const uint32_t kTypes[7] = {1, 2, 3, 3, 2, 3, 3};
  const uint32_t kDisplay[7] = {0, 3, 1, 2, 6, 4, 5};
  const uint64_t d = 1080000;  // 25 Hz in 27 MHz ticks
  for (size_t k = 0; k < pics.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pics[k].type, kTypes[k]);
    EXPECT_EQ(pics[k].temporal_reference, kDisplay[k]);
    EXPECT_EQ(pics[k].record.picture_coding_type, kTypes[k]);
    EXPECT_EQ(pics[k].record.dts, d * k);
    EXPECT_EQ(pics[k].record.pts, d * (kDisplay[k] + 1));
    EXPECT_GT(pics[k].record.access_unit_bytes, pics[k].record.start_code_offset);
    EXPECT_GE(pics[k].record.header_end_offset, pics[k].record.start_code_offset + 4);
  }
  // The access units cover the stream up to the sequence end code.
  uint64_t total = 0;
  for (const auto& p : pics) total += p.record.access_unit_bytes;
  EXPECT_EQ(total + 4, run.out.bytes.size());
  ASSERT_GE(run.out.bytes.size(), 4u);
  EXPECT_EQ(run.out.bytes[run.out.bytes.size() - 1], 0xB7);
  // The statistics records count pictures.
  const auto stats = run.out.of(MPEG_V_AUX_STATISTICS);
  ASSERT_EQ(stats.size(), 7u);
  EXPECT_EQ(Capture::as<mpeg_v_frame_statistics>(stats[6]).pictures_coded, 7u);
  EXPECT_EQ(Capture::as<mpeg_v_frame_statistics>(stats[6]).frames_queued, 7u);
}

TEST_F(PictureLoop, DoneDrainsEveryQueuedFrame) {
  struct Case {
    int32_t n, m, frames;
  };
  for (const Case c : {Case{1, 1, 5}, Case{12, 1, 10}, Case{12, 3, 10}, Case{15, 3, 17}, Case{6, 2, 11}}) {
    for (bool mt_off : {false, true}) {
      SCOPED_TRACE(testing::Message() << "N=" << c.n << " M=" << c.m << " frames=" << c.frames << " mt_off=" << mt_off);
      EncodeRun run;
      encode(run, small_settings(MPEG_TYPE_MPEG2, c.n, c.m), c.frames, mt_off);
      EXPECT_EQ(run.done, 0);
      const auto pics = pictures_of(run.out);
      ASSERT_EQ(pics.size(), static_cast<size_t>(c.frames));
      // Every display number appears once, I pictures every N frames.
      std::vector<int> seen(c.frames, 0);
      for (const auto& p : pics) {
        const uint64_t display = p.record.pts / 1080000 - 1;
        ASSERT_LT(display, static_cast<uint64_t>(c.frames));
        ++seen[display];
        if (display % c.n == 0) { EXPECT_EQ(p.type, 1u) << "display " << display; }
      }
      for (int v : seen) EXPECT_EQ(v, 1);
    }
  }
}

// Two runs of the same frames, with and without the source-queue thread, wrote the same
// bytes and the same announcements.
void expect_same_output(const EncodeRun& threaded, const EncodeRun& single) {
  ASSERT_EQ(threaded.done, 0);
  ASSERT_EQ(single.done, 0);
  EXPECT_EQ(threaded.out.bytes, single.out.bytes);
  ASSERT_EQ(threaded.out.events.size(), single.out.events.size());
  for (size_t k = 0; k < threaded.out.events.size(); ++k) {
    EXPECT_EQ(threaded.out.events[k].id, single.out.events[k].id) << k;
    EXPECT_EQ(threaded.out.events[k].offset, single.out.events[k].offset) << k;
    // The records match too, except the count of frames queued when the picture was done,
    // which with the thread depends on how far the caller has run ahead.
    std::vector<uint8_t> a = threaded.out.events[k].payload, b = single.out.events[k].payload;
    if (threaded.out.events[k].id == MPEG_V_AUX_STATISTICS && a.size() >= 4 && b.size() >= 4) {
      std::memset(a.data(), 0, 4);
      std::memset(b.data(), 0, 4);
    }
    EXPECT_EQ(a, b) << k;
  }
}

// bit_rate_value of every sequence header of a stream, in stream order.
std::vector<uint32_t> sequence_bit_rates(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> r;
  for (size_t i = 0; i + 11 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB3)
      r.push_back(static_cast<uint32_t>(b[i + 8]) << 10 | static_cast<uint32_t>(b[i + 9]) << 2 | b[i + 10] >> 6);
  return r;
}

TEST_F(PictureLoop, ThreadedAndSingleThreadedQueuesGiveIdenticalOutput) {
  EncodeRun threaded, single;
  encode(threaded, small_settings(MPEG_TYPE_MPEG2, 12, 3), 13, false, 0, true);
  encode(single, small_settings(MPEG_TYPE_MPEG2, 12, 3), 13, true, 0, true);
  expect_same_output(threaded, single);
}

TEST_F(PictureLoop, PulldownStreamsAreTheSameWithAndWithoutTheThread) {
  // Film frames with B pictures under 3:2 and 2:3 pulldown, scene analysis holding the first
  // two frames back, and a source marked bottom field first. The picture loop rewrites the
  // field flags per picture while the caller queues frames; the frame entry keeps the
  // structure fixed at Init, so the held-back frames and those queued during coding are
  // converted alike (film frames are never shifted by field order).
  for (const int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3, false);
    s.pulldown_flag = mode;
    s.progressive_sequence = 0;
    s.progressive_frame = 1;
    s.topfirst = 1;
    s.repeatfirst = 0;
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    s.feature_flags |= MPEG_V_FEATURE_SCENE_BLOCK_MEAN;
    EncodeRun threaded, single;
    encode(threaded, s, 16, false, 0x20);
    encode(single, s, 16, true, 0x20);
    expect_same_output(threaded, single);
    EXPECT_EQ(pictures_of(threaded.out).size(), 16u);
    if (!zandu_test::peer_available("ffmpeg")) continue;
    zandu_test::TempDir dir;
    const std::string file = dir.file("pulldown.m2v");
    ASSERT_TRUE(zandu_test::write_file(file, threaded.out.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  }
}

TEST_F(PictureLoop, BitRateChangeComesIntoForceAtTheFirstIPictureFromItsFrame) {
  // GOPs of 6 frames (I pictures 0, 6, 12), a sequence header before each announcing the
  // maximum rate in 400 bit/s units: 2 Mbit/s, and the 1.2 Mbit/s asked with frame `frame`
  // from the header of GOP `first_new` on, with the source-queue thread as without it.
  struct Case {
    int frame, first_new;
  };
  for (const Case c : {Case{4, 1}, Case{6, 1}, Case{7, 2}, Case{12, 2}}) {
    SCOPED_TRACE(c.frame);
    const RateChange change{c.frame, {1200000, 600000, 0}};
    EncodeRun threaded, single;
    encode(threaded, small_settings(MPEG_TYPE_MPEG2, 6, 3), 15, false, 0, false, 0, &change);
    encode(single, small_settings(MPEG_TYPE_MPEG2, 6, 3), 15, true, 0, false, 0, &change);
    expect_same_output(threaded, single);
    const std::vector<uint32_t> rates = sequence_bit_rates(single.out.bytes);
    ASSERT_EQ(rates.size(), 3u);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(rates[g], g < c.first_new ? 5000u : 3000u) << "GOP " << g;
  }
}

TEST_F(PictureLoop, FrameTimesAreAnnouncedBeforeTheirPictures) {
  EncodeRun run;
  encode(run, small_settings(MPEG_TYPE_MPEG2, 12, 3), 4, true, 0, true);
  std::vector<int64_t> starts;
  for (size_t k = 0; k + 1 < run.out.events.size(); ++k) {
    if (run.out.events[k].id != MPEG_V_AUX_FRAME_TIMES) continue;
    const auto t = Capture::as<mpeg_v_aux_frame_times>(run.out.events[k]);
    EXPECT_EQ(t.stop - t.start, 400000);
    EXPECT_EQ(run.out.events[k].offset, 0u);
    starts.push_back(t.start);
  }
  // Coding order I0 P3 B1 B2.
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 1200000, 400000, 800000}));
}

TEST_F(PictureLoop, PulldownFlagsAndTimeStamps) {
  // 3:2 pulldown (mode 2) on an interlaced 29.97 Hz sequence without B pictures.
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 1, false);
  s.pulldown_flag = 2;
  s.progressive_sequence = 0;
  s.progressive_frame = 1;  // film frames, shown with repeated fields
  s.repeatfirst = 0;
  for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
  EncodeRun run;
  encode(run, s, 8, true);
  ASSERT_EQ(run.done, 0);
  const auto pics = pictures_of(run.out);
  ASSERT_EQ(pics.size(), 8u);
  const uint32_t kTff[4] = {1, 0, 0, 1}, kRff[4] = {1, 0, 1, 0};
  venc_video_params p{};
  derive_video_params(&s, &p);
  const uint64_t d = p.frame_period_27mhz;
  const uint64_t kDts[4] = {0, d, 5 * d / 2, 7 * d / 2};
  for (size_t k = 0; k < pics.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pics[k].tff, kTff[k % 4]);
    EXPECT_EQ(pics[k].rff, kRff[k % 4]);
    if (k < 4) { EXPECT_EQ(pics[k].record.dts, kDts[k]); }
  }
}

TEST_F(PictureLoop, ReportPrintsAfterCodedPictures) {
  EncodeRun run;
  encode(run, small_settings(MPEG_TYPE_MPEG2, 12, 3), 5, true);
  EXPECT_TRUE(g_captured.inf_has("Finishing video encoder"));
  bool geometry = false, bitrate = false, size = false, time = false, all_types = false;
  for (const auto& m : g_captured.inf) {
    geometry |= m == "   Frame width/height = 176x160";  // interlaced: whole field macroblock rows
    bitrate |= m.rfind("   Bitrate avg = ", 0) == 0;
    size |= m.rfind("   Total size  = ", 0) == 0;
    time |= m.rfind("   Total time: ", 0) == 0;
    all_types |= m.rfind("   ::mquant=", 0) == 0 && m.find("frames:") != std::string::npos;
    EXPECT_EQ(m.find("encoding aborted"), std::string::npos);
  }
  EXPECT_TRUE(geometry);
  EXPECT_TRUE(bitrate);
  EXPECT_TRUE(size);
  EXPECT_TRUE(time);
  EXPECT_TRUE(all_types);
}

TEST_F(PictureLoop, AbortDropsQueuedFramesAndWritesNoEnd) {
  for (bool mt_off : {true, false}) {
    SCOPED_TRACE(mt_off);
    g_captured.clear();
    EncodeRun run;
    encode(run, small_settings(MPEG_TYPE_MPEG2, 12, 3), 5, mt_off, 0, false, 1);
    const auto pics = pictures_of(run.out);
    EXPECT_LT(pics.size(), 5u);
    EXPECT_TRUE(run.out.of(MPEG_V_AUX_SEQUENCE_END).empty());
    bool aborted = false;
    for (const auto& m : g_captured.inf) aborted |= m.rfind("encoding aborted: 1, frames encoded: ", 0) == 0;
    EXPECT_TRUE(aborted);
  }
}

TEST_F(PictureLoop, DecimationDropsOneFrameInN) {
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 1);
  s.ignore_frame_interval = 5;
  EncodeRun run;
  encode(run, s, 12, true);
  // Frames 2, 7 and 12 (counting from 1) are dropped.
  EXPECT_EQ(pictures_of(run.out).size(), 9u);
  for (int32_t r : run.results) EXPECT_EQ(r, 0);
}

TEST_F(PictureLoop, NoSequenceEndWhenNotAsked) {
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
  s.write_sequence_end_code = 0;
  EncodeRun run;
  encode(run, s, 4, true);
  EXPECT_EQ(pictures_of(run.out).size(), 4u);
  EXPECT_TRUE(run.out.of(MPEG_V_AUX_SEQUENCE_END).empty());
}

TEST_F(PictureLoop, LookAheadHoldsFramesBack) {
  // Scene analysis looks two frames ahead: without the thread the first two calls code
  // nothing, the third releases the first frame.
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 1);
  s.feature_flags |= MPEG_V_FEATURE_SCENE_BLOCK_MEAN | MPEG_V_FEATURE_SINGLE_THREAD;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  Capture out;
  ASSERT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
  std::vector<size_t> pictures;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> px = frame_pixels(i);
    ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
    pictures.push_back(out.of(MPEG_V_AUX_PICTURE_DONE).size());
  }
  EXPECT_EQ(pictures, (std::vector<size_t>{0, 0, 1}));
  EXPECT_EQ(mpegOutVideoDone(e, 0), 0);
  EXPECT_EQ(out.of(MPEG_V_AUX_PICTURE_DONE).size(), 3u);
  mpegOutVideoFree(e);
}

// ---- through ffprobe ---------------------------------------------------------------------

namespace {

struct PeerCase {
  const char* name;
  int32_t type, n, m, frames, pulldown;
  bool pal;
  const char* expected_types;  // picture types in display order
};

std::string display_types(const std::vector<zandu_test::Fields>& frames) {
  std::string r;
  for (const auto& f : frames) {
    auto it = f.find("pict_type");
    r += it != f.end() ? it->second : "?";
  }
  return r;
}

}  // namespace

TEST_F(PictureLoop, StreamsProbeWithTheAskedStructure) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const PeerCase cases[] = {
      {"mpeg2_i_only", MPEG_TYPE_MPEG2, 1, 1, 10, 0, true, "IIIIIIIIII"},
      {"mpeg2_ipb", MPEG_TYPE_MPEG2, 12, 3, 13, 0, true, "IBBPBBPBBPBBI"},
      {"mpeg1_ipb", MPEG_TYPE_MPEG1, 6, 2, 10, 0, true, "IBPBPBIBPP"},
      {"mpeg2_pulldown", MPEG_TYPE_MPEG2, 12, 1, 8, 2, false, "IPPPPPPP"},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    mpeg_v_settings s = small_settings(c.type, c.n, c.m, c.pal);
    if (c.pulldown != 0) {
      s.pulldown_flag = c.pulldown;
      s.progressive_sequence = 0;
      s.progressive_frame = 1;
      for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    }
    EncodeRun run;
    encode(run, s, c.frames, false);
    ASSERT_EQ(run.done, 0);
    if (!stream_is_decodable(run.out)) GTEST_SKIP() << "the coding step is not linked yet";
    zandu_test::TempDir dir;
    const std::string file = dir.file(std::string(c.name) + ".m2v");
    ASSERT_TRUE(zandu_test::write_file(file, run.out.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    const auto frames = zandu_test::probe_frames(file);
    EXPECT_EQ(display_types(frames), c.expected_types);
    const auto pics = pictures_of(run.out);
    const auto packets = zandu_test::probe_packets(file);
    ASSERT_EQ(packets.size(), pics.size());
    if (c.pulldown == 0) {
      // ffprobe times a raw stream in 1/1200000 s: its decoding times are ours in 27 MHz
      // ticks x 2/45. Its presentation times of a raw elementary stream are guesses (B pictures
      // can get times before their anchors), so they are not compared; the presentation times
      // are checked against their formula in the coding-order test.
      for (size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        const auto dts = packets[k].find("dts");
        ASSERT_NE(dts, packets[k].end());
        EXPECT_EQ(dts->second, std::to_string(pics[k].record.dts * 2 / 45));
      }
    }
    if (c.pulldown != 0) {
      // 3:2 pulldown: every other frame repeats its first field.
      ASSERT_EQ(frames.size(), 8u);
      for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        auto rp = frames[k].find("repeat_pict");
        ASSERT_NE(rp, frames[k].end());
        EXPECT_EQ(rp->second, (k % 2 == 0) ? "1" : "0");
      }
    }
  }
}

// ---- frame entry and field coding ----------------------------------------------------------

namespace {

// Coded-frame record of PutFrame option entry 7, at native pointer width.
struct CodedFrameRecord {
  uint32_t flags;
  uint32_t unused;
  const uint8_t* bytes;
  uint32_t count;
  uint32_t value;
};

// An encoder whose queue holds frames back (look-ahead of scene analysis, no thread), so a
// test can look at a queued buffer before it is coded.
venc_encoder* holding_encoder(mpeg_v_settings s, Capture& out) {
  s.feature_flags |= MPEG_V_FEATURE_SCENE_BLOCK_MEAN | MPEG_V_FEATURE_SINGLE_THREAD;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  if (e != nullptr && mpegOutVideoInit(e, &out.bs, 0, nullptr) != 0) {
    mpegOutVideoFree(e);
    return nullptr;
  }
  return e;
}

}  // namespace

TEST_F(PictureLoop, CodedFrameIsParsedAndStoredForCopying) {
  // Sequence header loading both matrices, a closed GOP, an I picture.
  uint8_t intra[64], non_intra[64];
  for (int i = 0; i < 64; ++i) {
    intra[i] = static_cast<uint8_t>(8 + i);
    non_intra[i] = static_cast<uint8_t>(16 + 2 * i);
  }
  std::vector<uint8_t> b = {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0};
  b.push_back(static_cast<uint8_t>(0x02 | (intra[0] >> 7)));
  for (int i = 0; i < 64; ++i) {
    const uint8_t next = i < 63 ? static_cast<uint8_t>(intra[i + 1] >> 7) : 1;  // last: load_non_intra
    b.push_back(static_cast<uint8_t>(((intra[i] & 0x7F) << 1) | next));
  }
  b.insert(b.end(), non_intra, non_intra + 64);
  b.insert(b.end(), 48, 0);
  b.insert(b.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
  b.insert(b.end(), {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
  CodedFrameRecord rec{0, 0, b.data(), static_cast<uint32_t>(b.size()), 77};
  void* list[1] = {&rec};

  Capture out;
  venc_encoder* e = holding_encoder(small_settings(MPEG_TYPE_MPEG2, 12, 3), out);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoPutFrame(e, nullptr, 0, 0, 0, 0, MPEG_V_FRAME_CODED, list), 0);
  const src_buffer* q = e->queue.ring[1];
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->state.load() & SRC_CODED_FRAME);
  EXPECT_EQ(q->picture_info, 0x11u);  // temporal_reference 0, I, closed_gop
  EXPECT_EQ(q->bytes_before_picture, b.size() - 8);
  EXPECT_EQ(q->bytes_from_picture, 8u);
  EXPECT_EQ(q->bytes_stored, b.size() + 1024);
  EXPECT_EQ(q->coded_word4, 77u);
  static const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // The frame carries the matrices; the coding state keeps the sequence matrices until the
  // frame is coded.
  EXPECT_EQ(q->matrices.load_intra, 1);
  EXPECT_EQ(q->matrices.load_non_intra, 1);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(q->matrices.intra[kZigzag[i]], intra[i]) << i;
    EXPECT_EQ(q->matrices.non_intra[kZigzag[i]], non_intra[i]) << i;
  }
  EXPECT_EQ(e->load_intra_matrix, e->saved_load_intra);
  EXPECT_EQ(std::memcmp(e->intra_matrix, e->saved_intra_matrix, sizeof e->intra_matrix), 0);
  // The stored bytes are the picture's, followed by 1,024 zero bytes.
  const uint8_t* stored = raw_fifo_peek(e->raw_fifo_ref, q->bytes_stored);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::memcmp(stored, b.data(), b.size()), 0);
  // A normal frame afterwards brings the sequence matrices back.
  std::vector<uint8_t> px = frame_pixels(0);
  ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
  const src_buffer* normal = e->queue.ring[2];
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->matrices.load_intra, e->saved_load_intra);
  EXPECT_EQ(normal->matrices.load_non_intra, e->saved_load_non_intra);
  EXPECT_EQ(std::memcmp(normal->matrices.intra, e->saved_intra_matrix, sizeof normal->matrices.intra), 0);
  EXPECT_EQ(std::memcmp(normal->matrices.non_intra, e->saved_non_intra_matrix, sizeof normal->matrices.non_intra), 0);
  mpegOutVideoDone(e, 1);
  mpegOutVideoFree(e);
}

TEST_F(PictureLoop, FieldOrderShiftMovesThePlanes) {
  struct Case {
    int32_t topfirst;
    uint32_t flags;
    int first_row;  // source row seen as row 0
  };
  for (const Case c : {Case{0, 0x10, 1}, Case{1, 0x20, -1}, Case{0, 0x30, 0}, Case{1, 0x10, 0}}) {
    SCOPED_TRACE(testing::Message() << "topfirst " << c.topfirst << " flags " << c.flags);
    mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
    s.progressive_sequence = 0;
    s.progressive_frame = 0;
    s.topfirst = c.topfirst;
    Capture out;
    venc_encoder* e = holding_encoder(s, out);
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> px(176 * 144 * 3 / 2, 128);
    for (int y = 0; y < 144; ++y) std::memset(px.data() + y * 176, 10 + y, 176);
    ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), c.flags, nullptr), 0);
    const src_buffer* q = e->queue.ring[1];
    ASSERT_NE(q, nullptr);
    const venc_plane& y = q->picture.plane[0];
    // Row 0 shows the source row first_row (the guard row copy of row 0 when shifted up).
    EXPECT_EQ(y.data[0], 10 + std::max(c.first_row, 0));
    EXPECT_EQ(y.data[5 * y.stride], 10 + 5 + c.first_row);
    mpegOutVideoDone(e, 1);
    mpegOutVideoFree(e);
  }
}

TEST_F(PictureLoop, FieldPicturesAreRefusedAndSettingOneCodesFrames) {
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
  s.progressive_sequence = 0;
  s.progressive_frame = 0;
  s.fieldpic = 2;
  EXPECT_EQ(mpegOutVideoChkSettings(counting_lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0), 0x20045);
  ASSERT_FALSE(g_captured.err.empty());
  EXPECT_EQ(g_captured.err[0].rfind("V161:", 0), 0u) << g_captured.err[0];
  EXPECT_EQ(mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0), nullptr);

  // 1 codes frame pictures with the whole-frame geometry.
  s.fieldpic = 1;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  Capture out;
  ASSERT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
  EXPECT_EQ(e->fieldpic, 0);
  EXPECT_EQ(e->params.luma_stride, e->params.coded_width);
  EXPECT_EQ(e->params.chroma_stride, e->params.chroma_width);
  EXPECT_EQ(e->params.picture_height, e->params.coded_height);
  EXPECT_EQ(e->params.mbs_per_picture, e->params.mb_width * e->params.mb_height);
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> px = frame_pixels(i);
    ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
  }
  ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);
  EXPECT_EQ(pictures_of(out).size(), 5u);
  if (!zandu_test::peer_available("ffmpeg") || !stream_is_decodable(out)) return;
  zandu_test::TempDir dir;
  const std::string file = dir.file("fieldpic1.m2v");
  ASSERT_TRUE(zandu_test::write_file(file, out.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  EXPECT_EQ(zandu_test::probe_frames(file).size(), 5u);
}

TEST_F(PictureLoop, CodingFailureStopsCodingAndIsReturnedFromThenOn) {
  for (bool mt_off : {true, false}) {
    SCOPED_TRACE(mt_off);
    mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 1);
    if (mt_off) s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    // The stream takes the first buffer, then confirms short.
    Capture out;
    static int confirms;
    confirms = 0;
    out.bs.confirm = [](bufstream*, uint32_t n) -> uint32_t { return ++confirms > 1 ? n / 2 : n; };
    ASSERT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
    std::vector<int32_t> results;
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> px = frame_pixels(i);
      results.push_back(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr));
    }
    const uint32_t coded = e->pictures_coded;
    EXPECT_LT(coded, 12u);
    EXPECT_EQ(results.back(), 2) << "a failure is returned by every later call";
    EXPECT_EQ(mpegOutVideoDone(e, 0), 2);
    mpegOutVideoFree(e);
    g_captured.clear();
  }
}

TEST_F(PictureLoop, PsnrIsMeasuredWhenAsked) {
  mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
  s.calc_psnr = 1;
  EncodeRun run;
  encode(run, s, 7, true);
  ASSERT_EQ(run.done, 0);
  const auto stats = run.out.of(MPEG_V_AUX_STATISTICS);
  ASSERT_EQ(stats.size(), 7u);
  for (const auto& ev : stats) {
    const auto r = Capture::as<mpeg_v_frame_statistics>(ev);
    for (int p = 0; p < 3; ++p) {
      EXPECT_GT(r.psnr[p], 20.0) << p;
      EXPECT_GT(r.psnr_stream[p], 20.0) << p;
    }
    EXPECT_GT(r.psnr_combined, 20.0);
    EXPECT_GT(r.average_bit_rate, 0.0);
  }
  bool line = false;
  for (const auto& m : g_captured.inf) line |= m.rfind("   PSNR Y/U/V (avg.) = ", 0) == 0;
  EXPECT_TRUE(line);
}

TEST(PlaneErrorStats, VarianceAndErrorWithTheirFloors) {
  uint8_t a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 10);
  venc_plane_error r = plane_error_stats(a, b, 4, 4, 4);
  EXPECT_DOUBLE_EQ(r.mse, 0.00001);  // perfect reconstruction: about 98.13 dB
  EXPECT_NEAR(10.0 * std::log10(65025.0 / r.mse), 98.13, 0.01);
  b[5] += 4;
  r = plane_error_stats(a, b, 4, 4, 4);
  EXPECT_DOUBLE_EQ(r.mse, 1.0);
  std::memset(a, 7, sizeof a);
  r = plane_error_stats(a, a, 4, 4, 4);
  EXPECT_DOUBLE_EQ(r.variance, 0.00001);
  // Only width x height samples of each stride count.
  uint8_t c[8] = {1, 2, 100, 100, 3, 4, 100, 100}, d[8] = {1, 2, 0, 0, 3, 4, 0, 0};
  EXPECT_DOUBLE_EQ(plane_error_stats(c, d, 4, 2, 2).mse, 0.00001);
}

namespace {

std::vector<frame_statistics_callback> g_statistics;
void keep_statistics(frame_statistics_callback* r) { g_statistics.push_back(*r); }

// Frames handed in with a statistics request get the record after their picture, in coding
// order, with their own user values and the picture's type, place and size; a frame without
// a request gets none.
TEST(PictureStatistics, RequestIsAnsweredAfterEachPicture) {
  const int frames = 14, silent = 5;
  for (const bool mt_off : {true, false}) {
    SCOPED_TRACE(mt_off ? "without the thread" : "with the thread");
    g_statistics.clear();
    mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
    if (mt_off) s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    Capture out;
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
    std::vector<mpeg_v_statistics_request> requests(frames);
    for (int i = 0; i < frames; ++i) {
      std::vector<uint8_t> px = frame_pixels(i);
      requests[size_t(i)] = {0, uint32_t(i), 0xC0DE, keep_statistics};
      void* list[1] = {&requests[size_t(i)]};
      const bool ask = i != silent;
      ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'),
                                     ask ? uint32_t{MPEG_V_FRAME_STATS_CALLBACK} : 0u, ask ? list : nullptr),
                0);
    }
    ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
    mpegOutVideoFree(e);
    if (!stream_is_decodable(out)) GTEST_SKIP() << "the coding step is a stand-in";

    // The pictures in coding order, and the buffer size the encoder reported.
    std::vector<mpeg_v_aux_picture> pictures;
    uint32_t vbv_bits = 0;
    for (const auto& ev : out.events) {
      if (ev.id == MPEG_V_AUX_PICTURE) pictures.push_back(Capture::as<mpeg_v_aux_picture>(ev));
      if (ev.id == MPEG_V_AUX_VBV_REPORT) vbv_bits = Capture::as<mpeg_v_aux_vbv_report>(ev).vbv_size_bits;
    }
    ASSERT_EQ(pictures.size(), size_t(frames));
    ASSERT_EQ(g_statistics.size(), size_t(frames - 1));
    // Walk both in coding order; the silent frame's picture has no record.
    std::vector<bool> seen(frames, false);
    size_t c = 0;
    int skipped = 0;
    int64_t bits = 0;
    for (const frame_statistics_callback& r : g_statistics) {
      const int32_t display = r.gop_base_frame + r.temporal_reference;
      SCOPED_TRACE(::testing::Message() << "frame " << display);
      if (c < pictures.size() && int32_t(pictures[c].temporal_reference) != r.temporal_reference) {
        ++c;  // the silent frame's picture
        ++skipped;
      }
      ASSERT_LT(c, pictures.size());
      EXPECT_EQ(r.kind, 3);
      EXPECT_EQ(r.user1, uint32_t(display));
      EXPECT_EQ(r.user2, 0xC0DEu);
      EXPECT_EQ(r.picture_coding_type, int32_t(pictures[c].picture_coding_type));
      EXPECT_EQ(r.temporal_reference, int32_t(pictures[c].temporal_reference));
      EXPECT_GT(r.picture_bits, 0);
      EXPECT_GE(r.bits_since_previous, r.picture_bits);
      EXPECT_GE(r.buffer_emptiness, 0);
      EXPECT_LE(r.buffer_emptiness, int32_t(vbv_bits));
      EXPECT_GE(r.average_quantiser, 1);
      EXPECT_GE(r.activity, 1);
      if (display >= 0 && display < frames) seen[size_t(display)] = true;
      bits += r.bits_since_previous;
      ++c;
    }
    EXPECT_LE(skipped, 1);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(seen[size_t(i)], i != silent) << "frame " << i;
    EXPECT_LE(bits, int64_t(out.bytes.size()) * 8);
  }
}

}  // namespace

namespace {

// Preview outputs of coded frames: the source picture and the picture as a decoder rebuilds
// it, written after the picture is coded; a frame described larger than the picture gets the
// picture only, the rest of its memory untouched.
TEST(PicturePreview, SourceAndReconstructionReachTheCallersFrames) {
  const int w = 176, h = 144, fw = 200, fh = 160;  // the caller's frames are larger
  for (const bool mt_off : {true, false}) {
    SCOPED_TRACE(mt_off ? "without the thread" : "with the thread");
    mpeg_v_settings s = small_settings(MPEG_TYPE_MPEG2, 12, 3);
    if (mt_off) s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    Capture out;
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
    const int frames = 7;
    std::vector<std::vector<uint8_t>> sources, memory(2 * frames);
    std::vector<mpeg_v_output_frame> descriptors(2 * frames);
    for (int i = 0; i < frames; ++i) {
      sources.push_back(frame_pixels(i));
      for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t>& m = memory[size_t(2 * i + k)];
        m.assign(size_t(fw) * fh * 3 / 2, 0xEE);
        mpeg_v_output_frame& d = descriptors[size_t(2 * i + k)];
        d = {};
        d.width = fw;
        d.height = fh;
        d.fourcc = MPEG_V_FOURCC('I', '4', '2', '0');
        d.plane[0] = m.data();
        d.plane[1] = m.data() + fw * fh;
        d.plane[2] = d.plane[1] + fw * fh / 4;
        d.pitch[0] = fw;
        d.pitch[1] = d.pitch[2] = fw / 2;
      }
      void* list[2] = {&descriptors[size_t(2 * i)], &descriptors[size_t(2 * i + 1)]};
      ASSERT_EQ(mpegOutVideoPutFrame(e, sources.back().data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'),
                                     uint32_t{MPEG_V_FRAME_PREVIEW_SOURCE} | MPEG_V_FRAME_PREVIEW_RECON, list),
                0);
    }
    ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
    mpegOutVideoFree(e);
    if (!stream_is_decodable(out)) GTEST_SKIP() << "the coding step is a stand-in";
    for (int i = 0; i < frames; ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t>& m = memory[size_t(2 * i + k)];
        EXPECT_EQ(descriptors[size_t(2 * i + k)].flags & 0x120u, 0x120u) << "preview " << k;
        // Luma inside the picture, and nothing beyond its columns and rows.
        std::vector<uint8_t> luma(size_t(w) * h);
        for (int y = 0; y < h; ++y) std::memcpy(luma.data() + size_t(y) * w, m.data() + size_t(y) * fw, w);
        const double db = zandu_test::psnr_8bit(luma.data(), sources[size_t(i)].data(), luma.size());
        if (k == 0) EXPECT_EQ(db, 1000.0) << "the source picture as handed in";
        else EXPECT_GT(db, 30.0) << "the reconstruction";
        bool untouched = true;
        for (int y = 0; y < fh; ++y)
          for (int x = (y < h ? w : 0); x < fw; ++x) untouched = untouched && m[size_t(y) * fw + x] == 0xEE;
        EXPECT_TRUE(untouched) << "preview " << k << " wrote outside the picture";
      }
    }
  }
}

}  // namespace
