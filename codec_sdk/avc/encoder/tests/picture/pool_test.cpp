// The worker pool (every item once, repeated hand-ins without lost wake-ups, the caller
// helping), the wavefront order, and pictures coded on pools of every size giving the same
// records, levels and reconstruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/residual_sse2.h"
#include "picture/picture_coder.h"
#include "picture_fixture.h"
#include "sequence_fixture.h"

namespace avcenc {
namespace {

using pool_ptr = std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)>;

TEST(AvcEncPoolThreaded, EveryItemOnceOnEveryPoolSize) {
  for (int threads : {0, 1, 2, 4}) {
    pool_ptr pool(avcenc_pool_create(threads), avcenc_pool_destroy);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(avcenc_pool_threads(pool.get()), threads);
    for (int round = 0; round < 40; ++round) {
      const int count = round % 5 == 0 ? 63 : 1 + round % 7;
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      avcenc_pool_run(pool.get(), count, [](void* arg, int32_t i) {
        (*static_cast<std::vector<std::atomic<int>>*>(arg))[static_cast<size_t>(i)].fetch_add(1);
      }, &seen);
      for (int i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << threads << " " << round << " " << i;
    }
    avcenc_pool_run(pool.get(), 0, nullptr, nullptr);  // nothing queued: returns at once
  }
  EXPECT_EQ(avcenc_pool_create(-1), nullptr);
  EXPECT_EQ(avcenc_pool_create(65), nullptr);
}

TEST(AvcEncPoolThreaded, WavefrontStartsAfterTheUpperRightNeighbour) {
  constexpr int W = 7, H = 5;
  struct state {
    std::atomic<int> done[W * H] = {};
    std::atomic<int> violations{0};
  };
  for (int threads : {0, 3}) {
    pool_ptr pool(avcenc_pool_create(threads), avcenc_pool_destroy);
    state s;
    avcenc_wavefront(pool.get(), W, H, [](void* arg, int32_t i) {
      auto* st = static_cast<state*>(arg);
      const int x = i % W, y = i / W;
      auto need = [&](int nx, int ny) {
        if (nx < 0 || nx >= W || ny < 0) return;
        if (!st->done[ny * W + nx].load()) st->violations.fetch_add(1);
      };
      need(x - 1, y);
      need(x, y - 1);
      need(x + 1, y - 1);
      need(x - 1, y - 1);
      st->done[i].store(1);
    }, &s);
    EXPECT_EQ(s.violations.load(), 0);
    for (const auto& d : s.done) EXPECT_EQ(d.load(), 1);
  }
}

// Rows that wait long for the one above (slow macroblocks here and there) are parked and taken
// up again, by any thread: every macroblock still runs once, after its neighbours, on any
// number of workers.
TEST(AvcEncPoolThreaded, WavefrontWakesRowsThatSleep) {
  constexpr int W = 6, H = 6;
  struct state {
    std::atomic<int> done[W * H] = {};
    std::atomic<int> violations{0};
  };
  for (int threads : {1, 3, 8}) {
    pool_ptr pool(avcenc_pool_create(threads), avcenc_pool_destroy);
    for (int round = 0; round < 2; ++round) {
      state s;
      avcenc_wavefront(pool.get(), W, H, [](void* arg, int32_t i) {
        auto* st = static_cast<state*>(arg);
        const int x = i % W, y = i / W;
        if ((x + 2 * y) % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (y > 0 && !st->done[(y - 1) * W + std::min(x + 1, W - 1)].load()) st->violations.fetch_add(1);
        if (x > 0 && !st->done[y * W + x - 1].load()) st->violations.fetch_add(1);
        st->done[i].store(1);
      }, &s);
      EXPECT_EQ(s.violations.load(), 0) << threads;
      for (const auto& d : s.done) EXPECT_EQ(d.load(), 1) << threads;
    }
  }
}

// Finished rows are handed on once each, in order, one call at a time, after every macroblock
// of the rows handed, and all before the wavefront returns; on any pool size and shape. The
// second stage takes the same rows in the same way, each after the first stage has returned
// for it.
TEST(AvcEncPoolThreaded, WavefrontHandsOnFinishedRowsInOrder) {
  struct state {
    int width = 0, height = 0;
    std::vector<std::atomic<int>> done;
    std::atomic<int> inside{0}, violations{0};
    std::vector<int> handed;  // the rows in the order handed on (calls never overlap)
    std::atomic<int> first_stage_end{0}, after_inside{0};
    int after_next = 0;  // the second stage's next row (its calls never overlap)
  };
  for (int threads : {0, 1, 3, 8})
    for (const auto& [W, H] : {std::pair{1, 4}, std::pair{2, 3}, std::pair{7, 1}, std::pair{9, 12}}) {
      pool_ptr pool(avcenc_pool_create(threads), avcenc_pool_destroy);
      state s;
      s.width = W;
      s.height = H;
      s.done = std::vector<std::atomic<int>>(static_cast<size_t>(W * H));
      avcenc_wavefront(
          pool.get(), W, H, [](void* arg, int32_t i) { static_cast<state*>(arg)->done[static_cast<size_t>(i)].store(1); }, &s,
          [](void* arg, int32_t first, int32_t end) {
            auto* st = static_cast<state*>(arg);
            if (st->inside.fetch_add(1) != 0) st->violations.fetch_add(1);
            if (first >= end) st->violations.fetch_add(1);
            for (int r = first; r < end; ++r) {
              for (int x = 0; x < st->width; ++x)
                if (!st->done[static_cast<size_t>(r * st->width + x)].load()) st->violations.fetch_add(1);
              st->handed.push_back(r);
            }
            st->first_stage_end.store(end);
            st->inside.fetch_sub(1);
          },
          &s, 0,
          [](void* arg, int32_t first, int32_t end) {
            auto* st = static_cast<state*>(arg);
            if (st->after_inside.fetch_add(1) != 0) st->violations.fetch_add(1);
            if (first != st->after_next || end <= first || end > st->first_stage_end.load()) st->violations.fetch_add(1);
            st->after_next = end;
            st->after_inside.fetch_sub(1);
          });
      EXPECT_EQ(s.violations.load(), 0) << threads << " threads, " << W << "x" << H;
      std::vector<int> want(static_cast<size_t>(H));
      for (int r = 0; r < H; ++r) want[static_cast<size_t>(r)] = r;
      EXPECT_EQ(s.handed, want) << threads << " threads, " << W << "x" << H;
      EXPECT_EQ(s.after_next, H) << threads << " threads, " << W << "x" << H;
    }
}

using harness::Frame;

// Smooth shapes with noise; the second picture is the first moved by (3, 2).
Frame texture(int w, int h, int dx, int dy) {
  Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3 / 2)};
  std::mt19937 rng(3);
  for (int c = 0; c < 3; ++c) {
    const int pw = c ? w / 2 : w, ph = c ? h / 2 : h, s = c ? 2 : 1;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int X = x * s + dx, Y = y * s + dy;
        const int v = ((X / 12 + Y / 9) & 1) * 90 + (X * 3 + Y * 5) % 64 + static_cast<int>(rng() % 24) + c * 20;
        f.plane(c)[y * f.pitch(c) + x] = static_cast<uint8_t>(v);
      }
  }
  return f;
}

// A wavefront asked for fewer threads than it could use codes on at most that many (one: the
// caller's alone), in the same order of neighbours.
TEST(AvcEncPoolThreaded, WavefrontKeepsToItsThreadCount) {
  struct plan_case {
    int pool, width, height, most;
  };
  for (const plan_case& c : {plan_case{0, 44, 36, 1}, plan_case{8, 12, 8, 6}, plan_case{14, 44, 36, 15},
                             plan_case{16, 44, 36, 17}, plan_case{2, 44, 36, 3}, plan_case{8, 1, 30, 1},
                             plan_case{8, 30, 1, 1}, plan_case{8, 0, 4, 1}}) {
    pool_ptr pool(avcenc_pool_create(c.pool), avcenc_pool_destroy);
    EXPECT_EQ(avcenc_wavefront_threads(pool.get(), c.width, c.height), c.most) << c.pool << " " << c.width << "x" << c.height;
  }
  constexpr int W = 12, H = 8;
  struct state {
    std::atomic<int> done[W * H] = {};
    std::atomic<int> violations{0};
    std::mutex lock;
    std::set<std::thread::id> coders;
  };
  pool_ptr pool(avcenc_pool_create(8), avcenc_pool_destroy);
  for (int threads : {1, 2, 3, 0}) {
    state s;
    avcenc_wavefront(pool.get(), W, H, [](void* arg, int32_t i) {
      auto* st = static_cast<state*>(arg);
      {
        std::lock_guard<std::mutex> g(st->lock);
        st->coders.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // time for every thread to join
      const int x = i % W, y = i / W;
      if (y > 0 && !st->done[(y - 1) * W + std::min(x + 1, W - 1)].load()) st->violations.fetch_add(1);
      if (x > 0 && !st->done[y * W + x - 1].load()) st->violations.fetch_add(1);
      st->done[i].store(1);
    }, &s, nullptr, nullptr, threads);
    EXPECT_EQ(s.violations.load(), 0) << threads;
    for (const auto& d : s.done) EXPECT_EQ(d.load(), 1) << threads;
    EXPECT_LE(static_cast<int>(s.coders.size()), threads ? threads : avcenc_wavefront_threads(pool.get(), W, H)) << threads;
    if (threads == 1) EXPECT_EQ(s.coders, std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

// Pictures coded on pools of every size, and again and again with a stream's governor choosing
// the thread count (its trials below the most among them), give the same records, levels and
// reconstruction.
TEST(AvcEncPictureThreaded, SameResultForEveryPoolSize) {
  constexpr int W = 176, H = 144;
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  Frame s0 = texture(W, H, 0, 0), s1 = texture(W, H, 3, 2);
  std::vector<int32_t> slices(static_cast<size_t>(W / 16 * H / 16));
  for (size_t i = 0; i < slices.size(); ++i) slices[i] = static_cast<int32_t>(i * 2 / slices.size());
  struct Result {
    std::vector<uint8_t> rec0, rec1;
    std::vector<avcenc_coded_mb> mbs0, mbs1;
  };
  for (bool cabac : {false, true}) {
    std::vector<Result> results;
    bool tried_fewer = false;  // a picture coded at fewer threads than the most
    auto tried = [&](const avcenc_wavefront_governor* governor) {
      if (governor) tried_fewer = tried_fewer || governor->shape[avcenc_wavefront_governor::kFrames].trying();
    };
    auto code = [&](avcenc_pool* pool, avcenc_wavefront_governor* governor) {
      Frame r0{W, H, std::vector<uint8_t>(s0.yuv.size())}, r1 = r0;
      auto base = [&](Frame& src, Frame& rec) {
        avcenc_intra_picture ip = harness::coder_picture(src, rec, 24, cabac, tables.get());
        ip.slice_of = slices.data();
        return ip;
      };
      Result res;
      const avcenc_intra_picture ip = base(s0, r0);
      EXPECT_EQ(avcenc_picture_code_intra(pool, &ip, &res.mbs0, nullptr, nullptr, governor), 0);
      tried(governor);
      avcenc_ref_plane refs[3];
      for (int k = 0; k < 3; ++k)
        avcenc_pad_plane(r0.plane(k), r0.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &refs[k]);
      avcenc_inter_picture p;
      p.base = base(s1, r1);
      for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
      p.sad = &avcenc_sad_plain();
      p.mc = &avcenc_mc_plain();
      EXPECT_EQ(avcenc_picture_code_inter(pool, &p, &res.mbs1, nullptr, nullptr, governor), 0);
      tried(governor);
      res.rec0 = r0.yuv;
      res.rec1 = r1.yuv;
      results.push_back(std::move(res));
    };
    for (int threads : {0, 1, 2, 4}) {
      pool_ptr pool(avcenc_pool_create(threads), avcenc_pool_destroy);
      code(pool.get(), nullptr);
    }
    pool_ptr pool(avcenc_pool_create(4), avcenc_pool_destroy);
    avcenc_wavefront_governor governor;
    for (int picture = 0; picture < 10; ++picture) code(pool.get(), &governor);
    EXPECT_TRUE(tried_fewer) << "the governor's trials at fewer threads came among the pictures";
    for (size_t k = 1; k < results.size(); ++k) {
      EXPECT_EQ(results[k].rec0, results[0].rec0) << "run " << k;
      EXPECT_EQ(results[k].rec1, results[0].rec1) << "run " << k;
      for (int pic = 0; pic < 2; ++pic) {
        const auto& a = pic ? results[k].mbs1 : results[k].mbs0;
        const auto& b = pic ? results[0].mbs1 : results[0].mbs0;
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
          EXPECT_EQ(a[i].levels, b[i].levels) << pic << " " << i;
          EXPECT_EQ(std::memcmp(&a[i].rec, &b[i].rec, sizeof a[i].rec), 0) << pic << " " << i;
        }
      }
    }
  }
  avcenc_intra_picture bad;
  std::vector<avcenc_coded_mb> mbs;
  EXPECT_EQ(avcenc_picture_code_intra(nullptr, &bad, &mbs), -1);
}

// I, P, P, reference B and non-reference B pictures (partitions, two references, direct and
// bi-prediction, weights, the decision's switches) give byte-identical streams and reconstructions on every pool size.
TEST(AvcEncPictureThreaded, SequenceStreamsIdenticalOnEveryPoolSize) {
  std::vector<Frame> frames;
  for (int t = 0; t < 6; ++t) frames.push_back(texture(176, 144, 3 * t, 2 * t));
  for (int variant = 0; variant < 2; ++variant) {
    seqtest::SeqOptions o;
    o.cabac = variant == 1;
    o.slices = variant ? 3 : 1;
    o.weighted = variant ? 1 : 2;
    o.spatial = variant == 0;
    o.range = 6;
    // The decision's switches: both transforms with the writers' bit counts, and the fast
    // decisions by SAD.
    o.transform_type = variant ? 1 : 0;
    o.insane_rdo = variant == 1;
    o.hadamard = variant == 1;
    o.fast_inter = o.fast_intra = variant == 0;
    std::vector<uint8_t> first;
    for (int threads : {0, 1, 2, 4}) {
      o.threads = threads;
      const seqtest::SeqResult r = seqtest::code_sequence(frames, o);
      ASSERT_EQ(r.result, 0);
      if (first.empty()) first = r.stream;
      if (o.mbaff_decide && threads == 0) {
        int field = 0;
        for (const avcenc_coded_mb& m : r.mbs[1]) field += (m.rec.flags & AVCENC_MB_FIELD) != 0;
        EXPECT_GT(field, 0) << "mixed pairs";
        EXPECT_LT(field, static_cast<int>(r.mbs[1].size())) << "mixed pairs";
      }
      EXPECT_EQ(r.stream, first) << "variant " << variant << ", pool of " << threads;
    }
    EXPECT_GT(first.size(), 100u);
  }
}

// Frames as pairs of field pictures (I/P, then P fields over both parities; or with B fields
// beside P and B fields), and MBAFF frames of frame pairs, field pairs or both mixed by the
// pair decision (I, P and B), give byte-identical
// streams on every pool size.
TEST(AvcEncPictureThreaded, FieldPairAndMbaffStreamsIdenticalOnEveryPoolSize) {
  std::vector<Frame> frames;
  for (int t = 0; t < 6; ++t) frames.push_back(texture(176, 160, 3 * t, 2 * t));
  for (int variant = 0; variant < 5; ++variant) {
    seqtest::SeqOptions o;
    o.cabac = variant != 1;
    o.slices = 2;
    o.width = 176;
    o.height = 160;
    o.range = 6;
    o.transform_type = 1;
    o.b_fields = variant == 1;
    o.mbaff = variant >= 2;
    o.mbaff_fields = variant == 3;
    o.mbaff_decide = variant == 4;  // mixed pairs
    std::vector<Frame> src(frames.begin(), frames.begin() + (variant == 0 ? 2 : variant == 1 ? 4 : 6));
    if (o.mbaff_decide)
      for (size_t t = 0; t < src.size(); ++t) {
        // Interlaced frames: the bottom field's lines from the texture moved on, in the left half.
        Frame later = texture(176, 160, 3 * static_cast<int>(t) + 7, 2 * static_cast<int>(t));
        for (int c = 0; c < 3; ++c)
          for (int y = 1; y < (c ? 80 : 160); y += 2)
            std::memcpy(src[t].plane(c) + y * src[t].pitch(c), later.plane(c) + y * later.pitch(c), c ? 44 : 88);
      }
    std::vector<uint8_t> first;
    for (int threads : {0, 1, 2, 4}) {
      o.threads = threads;
      const seqtest::SeqResult r = o.mbaff ? seqtest::code_sequence(src, o) : seqtest::code_field_sequence(src, o);
      ASSERT_EQ(r.result, 0);
      if (first.empty()) first = r.stream;
      if (o.mbaff_decide && threads == 0) {
        int field = 0;
        for (const avcenc_coded_mb& m : r.mbs[1]) field += (m.rec.flags & AVCENC_MB_FIELD) != 0;
        EXPECT_GT(field, 0) << "mixed pairs";
        EXPECT_LT(field, static_cast<int>(r.mbs[1].size())) << "mixed pairs";
      }
      EXPECT_EQ(r.stream, first) << "variant " << variant << ", pool of " << threads;
    }
    EXPECT_GT(first.size(), 100u);
  }
}

// Field views into MBAFF pairs: a pair of two skipped macroblocks with no pair beside or above
// in its slice (whose flag a decoder would infer as frame) sends its bottom macroblock coded
// with the same motion; other skipped pairs stay skipped.
TEST(AvcEncPicture, MergedFieldPairsKeepTheirFieldFlag) {
  for (int slice_type : {0, 1}) {
    std::vector<avcenc_coded_mb> views[2];
    for (auto& v : views) {
      v.resize(4);  // 2 x 2 pairs
      for (auto& m : v) {
        m.rec.flags = AVCENC_MB_SKIP | AVCENC_MB_FIELD;
        for (auto& b : m.rec.motion[0]) b = {0, 0, 0, 0};
        for (auto& b : m.rec.motion[1]) b = {0, 0, static_cast<int8_t>(slice_type == 1 ? 0 : -1), 0};
      }
    }
    const int32_t pair_slice[4] = {0, 0, 1, 1};  // the second row starts a slice
    std::vector<avcenc_coded_mb> mbs;
    ASSERT_EQ(avcenc_mbaff_merge_field_pairs(views, 2, slice_type, pair_slice, &mbs), 0);
    ASSERT_EQ(mbs.size(), 8u);
    // Rows of top and bottom macroblocks: pairs 0 and 2 start their slices without neighbours.
    for (int pair = 0; pair < 4; ++pair) {
      const int top = (pair / 2) * 4 + pair % 2;
      const avcenc_mb_record& t = mbs[static_cast<size_t>(top)].rec;
      const avcenc_mb_record& b = mbs[static_cast<size_t>(top + 2)].rec;
      EXPECT_TRUE(t.flags & AVCENC_MB_SKIP) << pair;
      EXPECT_TRUE(b.flags & AVCENC_MB_FIELD) << pair;
      const bool alone = pair % 2 == 0;
      EXPECT_EQ((b.flags & AVCENC_MB_SKIP) != 0, !alone) << "slice type " << slice_type << ", pair " << pair;
      if (alone) {
        EXPECT_TRUE(b.flags & (slice_type == 1 ? AVCENC_MB_DIRECT : AVCENC_MB_INTER)) << pair;
        EXPECT_EQ(b.mb_type, slice_type == 1 ? 0 : 1) << pair;
      }
    }
  }
  std::vector<avcenc_coded_mb> odd[2] = {std::vector<avcenc_coded_mb>(3), std::vector<avcenc_coded_mb>(3)}, mbs;
  EXPECT_EQ(avcenc_mbaff_merge_field_pairs(odd, 2, 0, nullptr, &mbs), -1);
}

}  // namespace
}  // namespace avcenc
