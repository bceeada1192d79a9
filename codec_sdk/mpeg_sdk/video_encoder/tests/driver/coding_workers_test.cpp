// Pictures coded in 1 to 8 bands on picture-coding workers: every stream decodes cleanly,
// its pictures agree with the encoder's reconstruction (so the bands join at the right
// places), and a fixed worker count gives the same bytes on every run, whatever the number
// of threads that share the bands' rows. A worker whose thread cannot start fails the
// picture and keeps no handle.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stream_test_support.h"
#include "win32/sync.h"

using namespace venc_stream_test;

namespace {

int slice_start_codes(const std::vector<uint8_t>& b) {
  int n = 0;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0x01 && b[i + 3] <= 0xAF) ++n;
  return n;
}

struct WorkerCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t progressive;
};

class PictureWorkers : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(PictureWorkers, DecodeCleanlyAndRepeatExactly) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const WorkerCase& c = GetParam();
  for (int workers = 1; workers <= 8; ++workers) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    Job j;
    j.preset = c.preset;
    j.width = c.width;
    j.height = c.height;
    j.progressive = c.progressive;
    j.n = 6;
    j.m = 3;
    j.frames = 4;
    j.workers = workers;
    j.capture_recon = true;
    const Result first = encode(j);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.pc_workers, workers);
    const Result second = encode(j);
    ASSERT_EQ(second.error, "");
    EXPECT_TRUE(first.bytes == second.bytes) << "two runs gave different streams";
    // An MPEG-1 picture has one slice per band, an MPEG-2 picture one per macroblock row.
    const int slices_per_picture = c.preset == MPEG_TYPE_MPEG1 ? workers : c.height / 16;
    EXPECT_EQ(slice_start_codes(first.bytes), slices_per_picture * j.frames);

    zandu_test::TempDir dir;
    const std::string path = dir.file("bands.m2v");
    ASSERT_TRUE(zandu_test::write_file(path, first.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
    const auto decoded = decode_frames(path, j.width, j.height, 1);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
    for (int t = 0; t < j.frames; ++t) {
      ASSERT_TRUE(first.recon.count(t));
      const Frame& a = first.recon.at(t);
      EXPECT_GE(zandu_test::psnr_8bit(a.data(), (*decoded)[t].data(), a.size()), 50.0) << "frame " << t;
    }
  }
}

// MPEG-1 bands each begin a slice; MPEG-2 rows are slices of their own. 18 and 36 rows.
const WorkerCase kWorkerCases[] = {
    {"mpeg1_cif", MPEG_TYPE_MPEG1, 352, 288, 1},
    {"mpeg2_sd_interlaced", MPEG_V_PRESET_DVD, 720, 576, 0},
};

INSTANTIATE_TEST_SUITE_P(Streams, PictureWorkers, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThreadsCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t bands, search_bands;
};

class SharedRows : public ::testing::TestWithParam<ThreadsCase> {};

// One thread per band, then fewer and more threads than bands: the same bytes. Under temporal
// noise rows end in intra macroblocks often enough that rows coded on their own are coded
// again from their band's state.
TEST_P(SharedRows, MoreOrFewerThreadsKeepTheBytes) {
  const ThreadsCase& c = GetParam();
  Job j;
  j.preset = c.preset;
  j.width = c.width;
  j.height = c.height;
  j.progressive = 0;
  j.n = 6;
  j.m = 3;
  j.frames = 4;
  j.workers = c.bands;
  j.search_workers = c.search_bands;
  j.source = noisy_pattern;
  j.threads = std::max(c.bands, c.search_bands);
  const Result reference = encode(j);
  ASSERT_EQ(reference.error, "");
  if (c.height > 100) {
    EXPECT_GT(reference.recoded_rows, 0u) << "no row was coded again";
  }
  for (int threads : {2, 16}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    j.threads = threads;
    const Result r = encode(j);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.bytes == reference.bytes) << "the stream depends on the thread count";
  }
  // Steps that run on fewer threads than bands (the pool falls back to them on a loaded
  // machine): one thread searches and codes every band, two and three share them.
  j.threads = std::max(c.bands, c.search_bands);
  for (int step_threads : {1, 2, 3}) {
    SCOPED_TRACE("step threads " + std::to_string(step_threads));
    j.step_threads = step_threads;
    const Result r = encode(j);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.bytes == reference.bytes) << "the stream depends on the threads a step runs with";
  }
  // Search rows parked as soon as the row above is not far enough ahead, and continued by the
  // thread that ends the row above: each macroblock still searched once, from the same
  // neighbours.
  j.park_at_once = true;
  for (int step_threads : {2, 3, 16}) {
    SCOPED_TRACE("parked rows, step threads " + std::to_string(step_threads));
    j.threads = step_threads;
    j.step_threads = step_threads;
    const Result r = encode(j);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.bytes == reference.bytes) << "parked rows changed the stream";
  }
}

// 36 rows in 3 and 8 bands (the last band twice the others, in 8), and 7 rows in 7 bands of
// one row each.
const ThreadsCase kThreadsCases[] = {
    {"dvd_3_bands", MPEG_V_PRESET_DVD, 720, 576, 3, 3},
    {"dvd_8_bands", MPEG_V_PRESET_DVD, 720, 576, 8, 8},
    {"short_7_search_bands", MPEG_V_PRESET_DVD, 720, 100, 7, 7},
};

INSTANTIATE_TEST_SUITE_P(Streams, SharedRows, ::testing::ValuesIn(kThreadsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// While it lives, every thread the process starts fails: the default stack of new threads
// is larger than any address space.
class ThreadsCannotStart {
 public:
  ThreadsCannotStart() {
    if (pthread_getattr_default_np(&saved_) != 0) return;
    have_saved_ = true;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    if (pthread_attr_setstacksize(&huge, SIZE_MAX / 2) == 0) active_ = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
    if (!active_) return;
    // Proof that it works here: a thread start must fail.
    HANDLE probe = CreateThread([](void*) -> DWORD { return 0; }, nullptr, nullptr);
    if (probe != nullptr) {
      WaitForSingleObject(probe, INFINITE);
      CloseHandle(probe);
      restore();
    }
  }
  ~ThreadsCannotStart() {
    restore();
    if (have_saved_) pthread_attr_destroy(&saved_);
  }
  bool active() const { return active_; }

 private:
  void restore() {
    if (active_) pthread_setattr_default_np(&saved_);
    active_ = false;
  }
  pthread_attr_t saved_{};
  bool have_saved_ = false;
  bool active_ = false;
};

}  // namespace

TEST(PictureWorkerStart, FailedThreadFailsThePictureAndKeepsNoHandle) {
  Job j;  // MPEG-1 intra pictures, one released by every call
  mpeg_v_settings s = job_settings(j);
  // Without the source-queue thread the worker's is the only one asked for.
  s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  ASSERT_NE(e, nullptr);
  Result r;
  Capture cap;
  cap.result = &r;
  ASSERT_EQ(mpegOutVideoInit(e, &cap.bs, 0, nullptr), 0);
  e->pc_threads = 2;
  Frame frame;
  moving_pattern(frame, j.width, j.height, 0);
  last_error().clear();
  int32_t result = 0;
  {
    ThreadsCannotStart no_threads;
    if (!no_threads.active()) {
      mpegOutVideoDone(e, 1);
      mpegOutVideoFree(e);
      GTEST_SKIP() << "thread starts cannot be made to fail here";
    }
    for (int t = 0; t < 3 && result == 0; ++t)
      result = mpegOutVideoPutFrame(e, frame.data(), j.width, j.width, j.height, MPEG_V_FOURCC('I', '4', '2', '0'), 0,
                                    nullptr);
  }
  EXPECT_EQ(result, 2);
  EXPECT_EQ(last_error(), "Critical error: Cannot start putpict thread 2/2.");
  EXPECT_EQ(e->pool.running, 1);
  EXPECT_EQ(e->pool.member[1].thread, nullptr);
  EXPECT_EQ(e->pictures_coded, 0u);
  // The failure was reported when it happened; finishing still closes the stream.
  EXPECT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);
}
