// Object life through the exported functions: leak-free New/Init/Done/Free with the
// caller's allocator, every allocation failure with its message and result, refused
// settings, the profile switches, frame entry checks and the final flush.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder.h"
#include "mpegvout.h"
#include "test_support.h"
#include "win32/module.h"

using namespace venc_test;

namespace {

// Drives the encoder through its exported functions, from mpegOutVideoNew through Init and the
// frame entries to Done and Free, and checks result codes, messages and live blocks along the way.
// The settings start from mpeg1_settings and are altered per test; counting_lookup is handed to
// New, and the tests then read the allocation counts in g_alloc and the printed lines in
// g_captured. Those globals outlive a test, so the fixture resets them before each body and
// compares the live count with zero afterwards. A body therefore has to free each encoder it made
// before it ends.
mpeg_v_settings mpeg1_settings() {
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof s);
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG1, 1);
  return s;
}

// Holds what the tests share: an output that accepts everything and a profile with Trace=0. A test
// that needs other profile keys declares its own WinIni in its body, after this one is already in
// place.
class Lifecycle : public ::testing::Test {
 protected:
  // The counters and captured lines are process-wide, so without this reset a test would see the
  // allocations and messages of the one before it. g_answer_dbg is set back too, because one test
  // turns it off.
  void SetUp() override {
    g_alloc = {};
    g_captured.clear();
    g_answer_dbg = true;
    // Frames are coded now: the output takes every byte and keeps none.
    null_ = &sink_;
    // Each request gets the same 4096-byte array, so later output overwrites earlier output; a
    // larger request gets null. chunk_size reports the same 4096, which keeps the two answers
    // consistent.
    sink_.request = [](bufstream*, uint32_t n) -> uint8_t* { return n <= sizeof g_sink ? g_sink : nullptr; };
    sink_.confirm = [](bufstream*, uint32_t n) -> uint32_t { return n; };
    sink_.chunk_size = [](bufstream*) -> uint32_t { return sizeof g_sink; };
    sink_.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    sink_.direction = 1;
  }
  // Runs after the body even when an ASSERT left it early, so an encoder abandoned that way is
  // reported here as well as by the ASSERT.
  void TearDown() override {
    EXPECT_EQ(g_alloc.live, 0) << "every malloc is matched by a free";
  }
  // Static because the callbacks are lambdas without captures, which is what lets them convert to
  // plain function pointers; they could not reach a per-object array.
  static inline uint8_t g_sink[4096];
  bufstream sink_{};
  bufstream* null_ = nullptr;
  WinIni ini_{"Trace=0\n"};
};

}  // namespace

TEST_F(Lifecycle, NewInitDoneFreeReturnsEveryBlock) {
  mpeg_v_settings s = mpeg1_settings();
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
  EXPECT_TRUE(g_captured.inf_has("Initializing video encoder"));
  EXPECT_TRUE(g_captured.inf_has("NO SIMD"));
  // More than one block, since Init has added its buffers to the object block that New made. Done
  // must bring the count back to exactly that one.
  EXPECT_GT(g_alloc.live, 1);
  EXPECT_EQ(mpegOutVideoDone(e, 0), 0);
  EXPECT_TRUE(g_captured.inf_has("encoding aborted: 0, frames encoded: 0"));
  EXPECT_EQ(g_alloc.live, 1);  // only the object block stays until Free
  mpegOutVideoFree(e);
  EXPECT_TRUE(g_captured.err.empty());
}

// A first, undisturbed run counts the allocations; the loop then repeats New and Init once per
// allocation with just that one failing. The messages are matched by position, so adding, removing
// or reordering an allocation in the encoder means changing the expected list too.
TEST_F(Lifecycle, EveryFailedAllocationGivesItsMessageAndResult) {
  mpeg_v_settings s = mpeg1_settings();
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
  // Read while the encoder still exists; the number of source buffers decides how many queue
  // messages the list needs.
  const int sources = e->queue.count;
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
  // Counts since SetUp, so no other encoder may be created in this test before this point.
  const int total = g_alloc.calls;

  // Allocation order: the object (New), the source buffers, the four macroblock arrays,
  // the four picture buffers, the quantiser tables, the two mean planes of the default search
  // level, v_content.
  std::vector<std::string> expected(1, "");
  // Entry 0 is an unused place for the object block, so allocation k matches expected[k - 1]. With
  // n source buffers, k = 2 to n + 1 are the queue, and k = n + 2 is the first macroblock array.
  for (int i = 0; i < sources; ++i) expected.push_back("Cannot allocate memory for source queue");
  for (const char* m : {"V014:Cannot allocate memory for mb info", "V015:Cannot allocate memory for mb_P info",
                        "V014:Cannot allocate memory for sav_mb info", "V015:Cannot allocate memory for sav_mb_P info",
                        "Critical error: Cannot allocate memory for newframe_planes.",
                        "Critical error: Cannot allocate memory for oldframe_planes.",
                        "Critical error: Cannot allocate memory for auxframe_planes.",
                        "Critical error: Cannot allocate memory for predframe_planes.",
                        "Critical error: Cannot allocate memory for the quantiser tables.",
                        "Critical error: Cannot allocate memory for backward filter (motion estimation).",
                        "Critical error: Cannot allocate memory for forward filter (motion estimation).",
                        "V000:Cannot allocate memory for v_content"})
    expected.push_back(m);
  // Has to stop the test on a mismatch: the loop below indexes the list up to total - 1 and would
  // read past its end if the list were shorter.
  ASSERT_EQ(static_cast<int>(expected.size()), total);

  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    g_alloc = {};
    // Set after the reset above, which would otherwise wipe it. Calls are counted from 1, so k = 1
    // hits the allocation inside New.
    g_alloc.fail_at = k;
    g_captured.clear();
    venc_encoder* f = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    // Only the object block is allocated in New, so this is the one pass without an encoder to
    // finish; later passes fail inside Init.
    if (k == 1) {
      EXPECT_EQ(f, nullptr);
      EXPECT_TRUE(g_captured.err.empty());  // no printers yet
      EXPECT_EQ(g_alloc.live, 0);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mpegOutVideoInit(f, null_, 0, nullptr), 2);
    // Exactly one message: Init has to stop at the first failure and not report follow-on errors.
    ASSERT_EQ(g_captured.err.size(), 1u);
    EXPECT_EQ(g_captured.err[0], expected[k - 1]);
    // Done must cope with a half-built encoder, where the buffers after the failed one were never
    // made, and still return 0.
    EXPECT_EQ(mpegOutVideoDone(f, 0), 0);
    mpegOutVideoFree(f);
    EXPECT_EQ(g_alloc.live, 0);
  }
}

namespace {
int g_crt_calls = 0;
int g_crt_fail_at = 0;
// Counts before comparing, so g_crt_fail_at is 1-based and the default of 0 matches no call. With
// 3, two calls reach std::malloc and the third returns null.
void* failing_crt_malloc(size_t n) { return ++g_crt_calls == g_crt_fail_at ? nullptr : std::malloc(n); }
}  // namespace

TEST_F(Lifecycle, RawFifoFailuresAreReported) {
  mpeg_v_settings s = mpeg1_settings();
  const venc_allocator saved = venc_crt_allocator;
  // Each fifo takes two run-time blocks (record, ring): the 2nd and 4th are the rings.
  const struct {
    int fail_at;
    const char* message;
  } cases[] = {{1, "Cannot allocate memory for raw_fifo_ref"}, {2, "Cannot allocate memory for raw_fifo_ref"},
               {3, "Cannot allocate memory for raw_fifo_B"}, {4, "Cannot allocate memory for raw_fifo_B"}};
  for (const auto& c : cases) {
    g_captured.clear();
    g_crt_calls = 0;
    g_crt_fail_at = c.fail_at;
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    // Installed after New, so the count starts with the allocations of Init. Case 3 lets both
    // blocks of the first fifo through and fails the record of the second, hence the raw_fifo_B
    // message.
    venc_crt_allocator.allocate = failing_crt_malloc;
    EXPECT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 2);
    // Restored before the ASSERT below, which could leave the test and pass the failing hook on to
    // later ones.
    venc_crt_allocator = saved;
    ASSERT_EQ(g_captured.err.size(), 1u);
    EXPECT_EQ(g_captured.err[0], c.message);
    mpegOutVideoDone(e, 0);
    mpegOutVideoFree(e);
  }
}

TEST_F(Lifecycle, NewRefusesNullAndInvalidSettings) {
  EXPECT_EQ(mpegOutVideoNew(counting_lookup, nullptr, 0, 0, 0, 0), nullptr);
  ASSERT_FALSE(g_captured.err.empty());
  EXPECT_EQ(g_captured.err.back(), "mpegOutVideoNew: Invalid settings pointer.");

  mpeg_v_settings s = mpeg1_settings();
  s.mpeg_type = 5;  // an invalid type: a checker error
  g_captured.clear();
  EXPECT_EQ(mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0), nullptr);
  ASSERT_FALSE(g_captured.err.empty());
  // Only the last line is compared, so the settings checker may print lines of its own before it.
  EXPECT_EQ(g_captured.err.back(), "mpegOutVideoNew: Invalid settings.");
  // The report lines come before the check.
  EXPECT_EQ(g_captured.inf.size(), 2u);
}

TEST_F(Lifecycle, NullArgumentsOfTheOtherEntries) {
  EXPECT_EQ(mpegOutVideoInit(nullptr, null_, 0, nullptr), 2);
  EXPECT_EQ(mpegOutVideoDone(nullptr, 0), 2);
  mpegOutVideoFree(nullptr);
  EXPECT_EQ(mpegOutVideoPutFrame(nullptr, nullptr, 0, 0, 0, 0, 0, nullptr), 2);
  EXPECT_EQ(mpegOutVideoPut(nullptr, nullptr), 2);

  mpeg_v_settings s = mpeg1_settings();
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  // A refused Init leaves the object usable enough for Done to return 0 and for Free to release
  // it, as the end of this test expects.
  EXPECT_EQ(mpegOutVideoInit(e, nullptr, 0, nullptr), 2);
  EXPECT_EQ(g_captured.err.back(), "mpegOutVideoInit: Invalid video bufstream.");
  // Frames before a successful Init are refused.
  uint8_t px[16] = {};
  EXPECT_EQ(mpegOutVideoPutFrame(e, px, 4, 4, 2, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 2);
  EXPECT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);
}

// Keys of the profile override what the caller's settings asked for, and Init both applies and
// reports them.
TEST_F(Lifecycle, ProfileSwitchesOfInit) {
  WinIni ini("MT_OFF=1\nFORCE_CQT_STRICT=1\nCQT_P=9\nDisplayQuality=1\n");
  mpeg_v_settings s = mpeg1_settings();
  s.bit_rate_mode = 2;  // constant quantiser, which writes vbv_delay 0xFFFF
  s.fixed_vbv_delay = 1;
  s.max_bit_rate = s.bit_rate;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
  EXPECT_TRUE(g_captured.inf_has("Disabling multithreading"));
  EXPECT_TRUE(g_captured.inf_has("Switching from CQT to CQT_STRICT"));
  EXPECT_EQ(e->params.rc_strategy, VENC_RC_CQ_STRICT);
  // CQT_P lands in index 1 of fixed_quant.
  EXPECT_EQ(e->params.fixed_quant[1], 9);
  EXPECT_EQ(int32_t{e->settings.calc_psnr}, 2);
  EXPECT_NE(e->settings.feature_flags & MPEG_V_FEATURE_SINGLE_THREAD, 0u);
  bool found = false;
  // The number of processors differs between machines, so only the start of the line and the count
  // in use are matched.
  for (const auto& m : g_captured.inf) found |= m.rfind("Number of CPU(s): ", 0) == 0 && m.find("using: 1") != std::string::npos;
  EXPECT_TRUE(found);
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
}

// The option list carries no tags: an entry is present only for a set flag, and entries are read
// from the lowest flag bit up. With 0x100, 0x1000 and 0x10000 the list is store, forced frames,
// user data; a wrong order would hand one record to another's field.
TEST_F(Lifecycle, InitOptionEntriesAreTakenInFlagOrder) {
  mpeg_v_settings s = mpeg1_settings();
  uint32_t forced[] = {5, 1, 0xFFFFFFFFu, 0};
  // A resume record with a black picture of the sequence's size.
  std::vector<uint8_t> picture(static_cast<size_t>(s.horizontal_size) * s.vertical_size * 3 / 2, 16);
  mpeg_v_resume_record resume_record{};
  resume_record.next_temporal_reference = 3;
  resume_record.picture.width = static_cast<uint32_t>(s.horizontal_size);
  resume_record.picture.height = static_cast<uint32_t>(s.vertical_size);
  resume_record.picture.fourcc = MPEG_V_FOURCC('I', '4', '2', '0');
  resume_record.picture.plane[0] = picture.data();
  resume_record.picture.pitch[0] = s.horizontal_size;
  void* resume = &resume_record;
  bufstream store{};
  uint8_t bytes[3] = {1, 2, 3};
  mpeg_v_user_data ud{0, nullptr, 3, bytes};
  void* list_a[] = {forced, resume};
  void* list_b[] = {&store, forced, &ud};
  struct {
    uint32_t flags;
    void** list;
    const void* store;
    const void* forced;
    const void* resume;
  } cases[] = {{0x1000 | 0x2000, list_a, nullptr, forced, resume},
               {0x100 | 0x1000 | 0x10000, list_b, &store, forced, nullptr}};
  for (const auto& c : cases) {
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, null_, c.flags, c.list), 0);
    // The store, forced frames and resume record are kept as the caller's own pointers, so they
    // must stay valid while the encoder uses them. The user data below is compared by content
    // instead.
    EXPECT_EQ(e->two_pass_store, c.store);
    EXPECT_EQ(e->forced_frames, c.forced);
    EXPECT_EQ(e->resume_record, c.resume);
    if (c.flags & 0x10000) {
      ASSERT_EQ(e->user_data_length, 3u);
      EXPECT_EQ(std::memcmp(e->user_data.get(), bytes, 3), 0);
      EXPECT_EQ(e->user_data_every_sequence, 0);
    }
    mpegOutVideoDone(e, 0);
    mpegOutVideoFree(e);
  }
}

TEST_F(Lifecycle, DefaultDebugPrinterFollowsTrace) {
  WinIni ini("Trace=2\n");
  // Must precede New, so that the lookup gives no debug printer and the encoder falls back to its
  // own, which prints through inf.
  g_answer_dbg = false;
  mpeg_v_settings s = mpeg1_settings();
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  // Drops the report lines of New, so that the one line counted below can only come from the dbg
  // calls.
  g_captured.clear();
  e->dbg(e, 3, "level %d", 3);
  e->dbg(e, 2, "level %d", 2);
  // As unsigned, -1 becomes 4294967295, which is above the Trace value of 2, so nothing is
  // printed.
  e->dbg(e, -1, "negative");  // unsigned: larger than any Trace value
  ASSERT_EQ(g_captured.inf.size(), 1u);
  EXPECT_EQ(g_captured.inf[0], "level 2");
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
}

TEST_F(Lifecycle, DisplaySettingsWithoutDialogLibrarySaysSo) {
  WinIni ini("DisplaySettings=1\n");
  mpeg_v_settings s = mpeg1_settings();
  const mpeg_v_settings before = s;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  // The encoder's objects are linked into this program, so its own folder is searched.
  const std::string dir = platform_module_dir(reinterpret_cast<const void*>(&mpeg1_settings));
  if (std::ifstream(dir + "/zandumpg_dlg.so").good()) {
    // Freed before the skip, because GTEST_SKIP returns from the body and TearDown still checks
    // the live count.
    mpegOutVideoFree(e);
    GTEST_SKIP() << "the dialog library is present";
  }
  ASSERT_EQ(g_captured.dbg.size(), 1u);
  EXPECT_NE(g_captured.dbg[0].find("zandumpg_dlg.so"), std::string::npos);
  // Without the dialog, the caller's settings must come back byte for byte as they were.
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  mpegOutVideoFree(e);
}

TEST_F(Lifecycle, FramesAreCheckedAndConverted) {
  mpeg_v_settings s = mpeg1_settings();
  s.ignore_frame_interval = 0;
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
  const int w = s.horizontal_size, h = s.vertical_size;
  std::vector<uint8_t> frame(w * h * 3 / 2, 90);
  EXPECT_EQ(mpegOutVideoPutFrame(e, frame.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
  EXPECT_EQ(mpegOutVideoPutFrame(e, frame.data(), w, w, h, MPEG_V_FOURCC('Y', 'V', '1', '2'), 0, nullptr), 0);
  // Cleared so that the three refusals below account for exactly three messages: no pixels, a
  // pitch one byte short of the width, and an unknown fourcc.
  g_captured.clear();
  EXPECT_EQ(mpegOutVideoPutFrame(e, nullptr, w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 2);
  EXPECT_EQ(mpegOutVideoPutFrame(e, frame.data(), w - 1, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 2);
  EXPECT_EQ(mpegOutVideoPutFrame(e, frame.data(), w, w, h, MPEG_V_FOURCC('N', 'O', 'N', 'E'), 0, nullptr), 2);
  EXPECT_EQ(g_captured.err.size(), 3u);
  // Put hands in BGRA rows as wide as the coded picture.
  std::vector<uint8_t> bgra(static_cast<size_t>(4) * e->params.coded_width * h, 90);
  EXPECT_EQ(mpegOutVideoPut(e, bgra.data()), 0);
  // A frame without pixels needs none.
  EXPECT_EQ(mpegOutVideoPutFrame(e, nullptr, 0, 0, 0, 0, MPEG_V_FRAME_NO_PIXELS, nullptr), 0);

  // Static so that the captureless release callback can count in it, and set to 0 separately
  // because a static keeps its value if the test is repeated.
  static int releases;
  releases = 0;
  video_frame_descriptor good{frame.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, 0,
                              [](video_frame_descriptor*) { ++releases; }};
  video_frame_descriptor bad = good;
  bad.fourcc = 0;
  EXPECT_EQ(mpegOutVideoPutFrameV(e, &good, nullptr), 0);
  EXPECT_EQ(mpegOutVideoPutFrameV(e, &bad, nullptr), 2);
  EXPECT_EQ(releases, 2);  // once per call, also for the refused frame
  // Only the accepted frames were queued.
  EXPECT_EQ(e->queue.frames_queued.load(), 5u);
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
}

// With an interval of 5, the frames dropped out of 12 are 2, 7 and 12: the first falls inside the
// first group of five, not at its end, and the rest follow at steps of 5.
TEST_F(Lifecycle, DecimationDropsOneFrameInN) {
  // An interval of 0 or below drops nothing, the most negative one included.
  const struct {
    int32_t interval;
    std::vector<int> dropped;
  } kCases[] = {{5, {2, 7, 12}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {0, {}}, {-3, {}}, {INT32_MIN, {}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.interval);
    mpeg_v_settings s = mpeg1_settings();
    s.ignore_frame_interval = c.interval;
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
    std::vector<int> dropped;
    for (int i = 1; i <= 12; ++i) {
      // PutFrame returns 0 for a dropped frame too, so a queue count that did not move is what
      // reveals the drop.
      const uint32_t before = e->queue.frames_queued.load();
      EXPECT_EQ(mpegOutVideoPutFrame(e, nullptr, 0, 0, 0, 0, MPEG_V_FRAME_NO_PIXELS, nullptr), 0);
      if (e->queue.frames_queued.load() == before) dropped.push_back(i);
    }
    EXPECT_EQ(dropped, c.dropped);
    mpegOutVideoDone(e, 0);
    mpegOutVideoFree(e);
  }
}

namespace {
uint8_t g_out[4096];
uint8_t* out_request(bufstream*, uint32_t) { return g_out; }
// A short count is how this output signals failure: 8 bytes offered are answered with 4.
uint32_t out_confirm(bufstream*, uint32_t n) { return n / 2; }  // takes only half
uint32_t out_chunk(bufstream*) { return sizeof g_out; }
}  // namespace

TEST_F(Lifecycle, FailedFinalFlushIsReportedByDone) {
  bufstream broken{};
  broken.request = out_request;
  broken.confirm = out_confirm;
  broken.chunk_size = out_chunk;
  mpeg_v_settings s = mpeg1_settings();
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, &broken, 0, nullptr), 0);
  // No frame is queued in this test, so this start code gives the final flush something to write
  // and thus a chance to fail.
  e->writer->put_start_code(e->writer, 0x1B3, nullptr);  // bytes pending in the writer
  g_captured.clear();
  EXPECT_EQ(mpegOutVideoDone(e, 0), 2);
  ASSERT_FALSE(g_captured.err.empty());
  // A failed Done does not release the object; Free is still needed.
  mpegOutVideoFree(e);
}


// A frame the encoder does not take (after Done, or dropped by decimation) hands its user-data
// record back through the record's release at once, and marks its preview "no picture".
TEST_F(Lifecycle, FramesNotTakenHandBackTheirAttachments) {
  static int released;
  released = 0;
  auto release = [](mpeg_v_user_data*) { ++released; };
  uint8_t bytes[3] = {1, 2, 3};
  mpeg_v_settings s = mpeg1_settings();
  std::vector<uint8_t> frame(size_t(s.horizontal_size) * s.vertical_size * 3 / 2, 128);
  // Two ways to be turned away: pass 0 calls Done before the frame, pass 1 drops it by decimation
  // and calls Done afterwards. Either way each encoder gets Done once.
  for (int decimated : {0, 1}) {
    SCOPED_TRACE(decimated);
    mpeg_v_settings t = s;
    if (decimated) t.ignore_frame_interval = 1;  // every frame is dropped
    venc_encoder* e = mpegOutVideoNew(counting_lookup, &t, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, null_, 0, nullptr), 0);
    if (!decimated) mpegOutVideoDone(e, 0);
    mpeg_v_user_data ud{0, release, 3, bytes};
    mpeg_v_output_frame preview{};
    void* list[] = {&preview, &ud};
    released = 0;
    mpegOutVideoPutFrame(e, frame.data(), t.horizontal_size, t.horizontal_size, t.vertical_size,
                         MPEG_V_FOURCC('I', '4', '2', '0'), MPEG_V_FRAME_PREVIEW_RECON | MPEG_V_FRAME_USER_DATA, list);
    // Checked before Free, and in the decimated pass before Done as well, so the record must have
    // been handed back within PutFrame itself, and only once.
    EXPECT_EQ(released, 1);
    EXPECT_NE(preview.flags & 0x100, 0u);
    if (decimated) mpegOutVideoDone(e, 0);
    mpegOutVideoFree(e);
  }
  g_captured.clear();
}
