// Scene-change analysis: the block-mean similarity, the block-mean analyser on cuts and
// flashes (results two pushes later, released at the end), the histogram analyser, the
// pass-through of the caller's flags, and the analysers behind the frame entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "encoder.h"
#include "scene_analysis.h"

namespace {

// Luma pictures: a scene is a pattern with structure, so that a cut moves block means
// against each other rather than only shifting their mean.
uint8_t scene_a(int x, int y) { return static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 200 : 40); }
// Columns of 48 samples step by 70 and bands of 32 rows by 35, wrapping in a byte: at (144, 128)
// the sum is 3 * 70 + 4 * 35 = 350, stored as 94.
uint8_t scene_b(int x, int y) { return static_cast<uint8_t>(((x / 48) * 70 + (y / 32) * 35) & 255); }
uint8_t flash(int, int) { return 250; }

// Owns the source buffers of a test. The vector holds pointers, so the addresses given out by make
// stay valid while it grows. Rings keep these addresses as owners, so a Frames object has to
// outlive the pushes that release them.
class Frames {
 public:
  // The state is stored as given and not derived from f: a frame without pixels needs both a null
  // f and SRC_NO_PIXELS.
  src_buffer* make(int w, int h, uint8_t (*f)(int, int), uint32_t state = SRC_PIXELS) {
    auto b = std::make_unique<src_buffer>();
    EXPECT_NE(venc_planes_alloc(&b->picture, venc_crt_allocator, w, h, 1, VENC_PLANES_SOURCE), nullptr);
    b->state.store(state);
    const venc_plane& y = b->picture.plane[0];
    for (int j = 0; j < y.height && f != nullptr; ++j)
      for (int i = 0; i < y.width; ++i) y.data[static_cast<ptrdiff_t>(j) * y.stride + i] = f(i, j);
    frames_.push_back(std::move(b));
    return frames_.back().get();
  }

 private:
  std::vector<std::unique_ptr<src_buffer>> frames_;
};

// The decision a ring push released, put into the frame it belongs to as the source queue does.
void ring_push(venc_scene_ring* r, const mpeg_v_frame_info* info, src_buffer* b, bool pixels = true) {
  venc_scene_release out{};
  // A null luma stands for two cases, which b tells apart: with a buffer it is a frame without
  // pixels, without one it is a flush at the end. b is tested first because a flush has no picture
  // to look into.
  const venc_plane* luma = b != nullptr && pixels ? &b->picture.plane[0] : nullptr;
  // Zero means that this push released no decision, as happens while the ring is still filling.
  if (venc_scene_ring_push(r, info, b, luma, &out) == 0) return;
  ASSERT_NE(out.owner, nullptr);
  // The decision belongs to the frame named by owner, pushed two calls earlier, and not to b.
  auto* f = static_cast<src_buffer*>(out.owner);
  f->scene_type_request = out.decision.type_request;
  f->scene_flags = out.decision.flags;
  f->scene_value = out.decision.value;
}

// Results handed to the caller's function, in release order.
std::vector<mpeg_v_frame_info> g_results;
// Keeps a copy of the record instead of its address, since the results are read after the records
// of the pushes have gone out of scope.
void keep_result(mpeg_v_frame_info* info) { g_results.push_back(*info); }

TEST(SceneSimilarity, IdenticalSmallAndDifferentPictures) {
  std::vector<uint8_t> a(11 * 9), b(11 * 9);
  // Equal content in both arrays gives distance zero at each block mean; the values wrap in a
  // byte, so the last one is 98 * 7 = 686, stored as 174.
  for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(venc_scene_similarity(a.data(), b.data(), 11, 11, 9, 5), 0);
  // Black against grey 200: every distance is far above the cap.
  std::fill(a.begin(), a.end(), 0);
  std::fill(b.begin(), b.end(), 200);
  EXPECT_EQ(venc_scene_similarity(a.data(), b.data(), 11, 11, 9, 5), 255);
  // 4 or fewer block means in either direction: never a change.
  EXPECT_EQ(venc_scene_similarity(a.data(), b.data(), 11, 4, 9, 5), 0);
  // These are the arrays that gave 255 above, so the result 0 comes from the size rule and not
  // from the distances.
  EXPECT_EQ(venc_scene_similarity(a.data(), b.data(), 11, 11, 4, 5), 0);
}

// Drives one ring for 176 x 144 pictures. push numbers the frames through info.value, and finish
// has to follow the last push before the results are counted.
class BlockMean : public ::testing::Test {
 protected:
  void SetUp() override {
    g_results.clear();
    ring_ = venc_scene_ring_new(176, 144, venc_crt_allocator);
    ASSERT_NE(ring_, nullptr);
  }
  // The ring goes first; frames_ is a member and is destroyed after TearDown, so the owners
  // outlive the ring.
  void TearDown() override { venc_scene_ring_free(ring_); }
  src_buffer* push(uint8_t (*f)(int, int)) {
    src_buffer* b = frames_.make(176, 144, f);
    mpeg_v_frame_info info{};
    info.result = keep_result;
    // Taken before the frame is appended, so the first frame gets 0 and the value equals the
    // frame's index in pushed_.
    info.value = static_cast<uint32_t>(pushed_.size());
    ring_push(ring_, &info, b);
    pushed_.push_back(b);
    return b;
  }
  // Two empty pushes make up for the delay of two: after five frames three results are out, and
  // these bring the other two.
  void finish() {
    for (int k = 0; k < 2; ++k) ring_push(ring_, nullptr, nullptr);
  }
  venc_scene_ring* ring_ = nullptr;
  Frames frames_;
  std::vector<src_buffer*> pushed_;
};

TEST_F(BlockMean, CutMarksTheFirstFrameOfTheNewSceneTwoPushesLater) {
  for (auto f : {scene_a, scene_a, scene_a, scene_b}) push(f);
  src_buffer* first_b = pushed_[3];
  push(scene_b);
  EXPECT_EQ(first_b->scene_type_request, 0) << "not final yet";
  // This is the sixth push, index 5, and it releases index 3, the first frame of scene_b.
  push(scene_b);
  EXPECT_EQ(first_b->scene_type_request, 2);
  EXPECT_EQ(first_b->scene_flags, static_cast<int32_t>(SCENE_CHANGE));
  EXPECT_EQ(first_b->scene_value, 3);
  push(scene_b);
  finish();
  // Seven frames were pushed, so seven results show that none is lost or given twice.
  ASSERT_EQ(g_results.size(), pushed_.size());
  for (size_t i = 0; i < pushed_.size(); ++i) {
    EXPECT_EQ(g_results[i].value, i);
    EXPECT_EQ(pushed_[i]->scene_type_request, i == 3 ? 2 : 0) << i;
  }
  EXPECT_GT(g_results[3].confidence, 128u);
}

TEST_F(BlockMean, SingleBrightFrameIsAFlashNotACut) {
  // The frame after the flash differs from the one before it as strongly as the flash itself did,
  // yet returning to scene_a must not count as a cut either.
  for (auto f : {scene_a, scene_a, flash, scene_a, scene_a}) push(f);
  finish();
  ASSERT_EQ(g_results.size(), 5u);
  EXPECT_EQ(g_results[2].result_flags, SCENE_FLASH);
  for (size_t i = 0; i < pushed_.size(); ++i) {
    EXPECT_NE(pushed_[i]->scene_type_request, 2) << i;
    // The flash is left out here because its result flags are compared exactly above.
    if (i != 2) { EXPECT_EQ(pushed_[i]->scene_flags & SCENE_CHANGE, 0) << i; }
  }
}

TEST_F(BlockMean, FrameWithoutPixelsRepeatsTheBlockMeans) {
  push(scene_a);
  push(scene_a);
  src_buffer* none = frames_.make(176, 144, nullptr, SRC_NO_PIXELS);
  // Pushed past the fixture's push: the frame is not entered in pushed_, and with no record there
  // is no function to receive a result.
  ring_push(ring_, nullptr, none, false);
  push(scene_a);
  finish();
  EXPECT_EQ(none->scene_type_request, 0);
  EXPECT_EQ(none->scene_flags, 0);
}

TEST(SceneBlockMeanSmall, PictureOf64PixelsNeverRegistersAChange) {
  venc_scene_ring* ring = venc_scene_ring_new(64, 144, venc_crt_allocator);
  ASSERT_NE(ring, nullptr);
  Frames frames;
  std::vector<src_buffer*> pushed;
  // The scene alternates with each frame, so a wider picture would offer a change at each step; 64
  // samples give just 4 block means across.
  for (auto f : {scene_a, scene_b, scene_a, scene_b, scene_a}) {
    pushed.push_back(frames.make(64, 144, f));
    ring_push(ring, nullptr, pushed.back());
  }
  for (int k = 0; k < 2; ++k) ring_push(ring, nullptr, nullptr);
  for (src_buffer* b : pushed) EXPECT_EQ(b->scene_type_request, 0);
  venc_scene_ring_free(ring);
}

TEST(SceneHistogram, FirstFrameCutAndSteadyScene) {
  venc_scene_hist* h = venc_scene_hist_new(176, 144, venc_crt_allocator);
  ASSERT_NE(h, nullptr);
  Frames frames;
  struct Step {
    uint8_t (*f)(int, int);
    uint32_t state;
    int32_t expected;
  };
  // The first frame is flagged (the other histogram is empty); a frame without pixels
  // repeats the histogram before it.
  const Step steps[] = {{scene_a, SRC_PIXELS, 2},    {scene_a, SRC_PIXELS, 0}, {scene_a, SRC_PIXELS, 0},
                        {scene_a, SRC_PIXELS, 0},    {scene_b, SRC_PIXELS, 2}, {scene_b, SRC_PIXELS, 0},
                        {nullptr, SRC_NO_PIXELS, 0}, {scene_b, SRC_PIXELS, 0}};
  int i = 0;
  for (const Step& s : steps) {
    src_buffer* b = frames.make(176, 144, s.f, s.state);
    // Unlike the ring, this analyser answers in the same call. The last step expects 0, which
    // shows that the frame without pixels left the histogram of scene_b in place and not an empty
    // one.
    EXPECT_EQ(venc_scene_hist_push(h, s.state == SRC_PIXELS ? &b->picture.plane[0] : nullptr), s.expected)
        << "step " << i++;
  }
  venc_scene_hist_free(h);
}

TEST(ScenePassInfo, CallersFlagBecomesTheResult) {
  struct Case {
    uint32_t flags, type_request;
    int32_t expected;
  };
  // A type requested by the caller wins over the flag: flag 1 alone becomes 2, but flag 1 with
  // request 3 stays 3.
  for (const Case c : {Case{1, 0, 2}, Case{1, 3, 3}, Case{0, 0, 0}, Case{0, 3, 3}}) {
    g_results.clear();
    mpeg_v_frame_info info{};
    info.result = keep_result;
    info.flags = c.flags;
    info.type_request = c.type_request;
    const venc_scene_decision d = venc_scene_pass_info(&info);
    EXPECT_EQ(d.type_request, c.expected);
    EXPECT_EQ(d.flags, static_cast<int32_t>(c.flags));
    // The caller's function has already run when venc_scene_pass_info returns; there is no delay
    // here.
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].type_request, static_cast<uint32_t>(c.expected));
  }
}

// ---- behind the frame entry -------------------------------------------------------------

void quiet(const char*, ...) {}
void* lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf" || n == "wrn_printf" || n == "inf_printf" || n == "prg_printf")
    return reinterpret_cast<void*>(quiet);
  return nullptr;
}

// An output that throws the stream away: request gives out the same buffer again and again, and
// confirm accepts the bytes without keeping them. bs.state points to the object itself, so it must
// not be copied or moved while in use.
struct NullOut {
  bufstream bs{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  NullOut() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 65536; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<NullOut*>(b->state);
      return n <= c->buffer.size() ? c->buffer.data() : nullptr;
    };
    bs.confirm = [](bufstream*, uint32_t n) -> uint32_t { return n; };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 65536; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
    bs.state = this;
  }
};

// Frames through PutFrame with a frame-information record each; the results the caller's
// function receives, in display order.
std::vector<mpeg_v_frame_info> run_entry(uint32_t feature_flags, const std::vector<uint8_t (*)(int, int)>& scenes,
                                         uint32_t first_info_flags = 0) {
  g_results.clear();
  const int w = 176, h = 144;
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG1, 1);
  s.horizontal_size = s.display_horizontal_size = w;
  s.vertical_size = s.display_vertical_size = h;
  s.i_frame_distance = 15;
  s.p_frame_distance = 1;
  s.feature_flags |= feature_flags;
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  EXPECT_NE(e, nullptr);
  // ASSERT macros need a function returning void, so the null encoder is caught by hand.
  if (e == nullptr) return {};
  NullOut out;
  EXPECT_EQ(mpegOutVideoInit(e, &out.bs, 0, nullptr), 0);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2, 128);
  std::vector<mpeg_v_frame_info> infos(scenes.size());
  for (size_t t = 0; t < scenes.size(); ++t) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = scenes[t](x, y);
    infos[t].result = keep_result;
    infos[t].value = static_cast<uint32_t>(t);
    infos[t].flags = t == 0 ? first_info_flags : 0;
    void* list[] = {&infos[t]};
    EXPECT_EQ(mpegOutVideoPutFrame(e, frame.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'),
                                   MPEG_V_FRAME_SCENE_INFO, list),
              0);
  }
  // Done has to come before the results are read, because the analyser holds back the last two
  // frames until the end of the stream.
  EXPECT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);
  return g_results;
}

TEST(SceneEntry, BlockMeanAnalyserReportsEveryFrameOnceWithTheCut) {
  const auto r = run_entry(MPEG_V_FEATURE_SCENE_BLOCK_MEAN | MPEG_V_FEATURE_SINGLE_THREAD,
                           {scene_a, scene_a, scene_a, scene_b, scene_b, scene_b});
  ASSERT_EQ(r.size(), 6u);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].value, i);
    EXPECT_EQ(r[i].type_request, i == 3 ? 2u : 0u) << i;
  }
}

TEST(SceneEntry, ShortStreamStillHandsBackItsResult) {
  // One frame is shorter than the delay of two pushes, so its result can come out at the end of
  // the stream at the earliest.
  const auto r = run_entry(MPEG_V_FEATURE_SCENE_BLOCK_MEAN, {scene_a});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].result_flags, 0u);
}

TEST(SceneEntry, WithoutAnalyserTheCallersFlagPassesThrough) {
  const auto r = run_entry(0, {scene_a, scene_b}, 1);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].type_request, 2u);
  // The second frame is a real cut but carries no flag; 0 shows that the pixels are not looked at
  // without an analyser.
  EXPECT_EQ(r[1].type_request, 0u);
}

}  // namespace
