// Scene-change analysis end to end: with the block-mean analyser on, a hard cut in the
// source starts a GOP (an I picture at the first frame of the new scene in ffprobe's frame
// list), while a single odd frame (a flash) starts none, neither at the flash nor at the
// frame after it. Both with the source-queue thread and without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

constexpr int kWidth = 176, kHeight = 144;

// Scene A: a smooth diagonal ramp. Scene B: a high-contrast checkerboard of 24-pixel squares.
// Their 16x16 block means differ in structure, not only in brightness.
void scene_a(Frame& f, int w, int h) {
  f.assign(frame_bytes(w, h, 1), 128);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) f[static_cast<size_t>(j) * w + i] = static_cast<uint8_t>(40 + (i + j) * 160 / (w + h));
}

void scene_b(Frame& f, int w, int h) {
  f.assign(frame_bytes(w, h, 1), 128);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) f[static_cast<size_t>(j) * w + i] = ((i / 24 + j / 24) & 1) ? 225 : 25;
  // Some colour as well, so the chroma differs too.
  uint8_t* u = f.data() + static_cast<size_t>(w) * h;
  for (int k = 0; k < (w / 2) * (h / 2); ++k) u[k] = 90;
}

struct Probed {
  std::string types;  // ffprobe's pict_type of every frame, display order
  std::string error;
};

// Encodes one frame per letter of `scenes` (scene A or B) with block-mean scene analysis, a
// minimum GOP length of 2 and no I insertion from motion analysis, and probes the result.
Probed encode_and_probe(const std::string& scenes, int32_t m, bool threaded) {
  Job j;
  j.preset = MPEG_TYPE_MPEG2;
  j.width = kWidth;
  j.height = kHeight;
  j.n = 15;
  j.m = m;
  j.frames = static_cast<int32_t>(scenes.size());
  j.adjust = [threaded](mpeg_v_settings& s) {
    s.feature_flags |= MPEG_V_FEATURE_SCENE_BLOCK_MEAN;
    s.feature_flags &= ~(MPEG_V_FEATURE_SCENE_HISTOGRAM | MPEG_V_FEATURE_SCENE_P_TO_I);
    if (threaded) s.feature_flags &= ~MPEG_V_FEATURE_SINGLE_THREAD;
    else s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    s.min_gop_length = 2;
  };
  j.source = [&scenes](Frame& f, int w, int h, int t) {
    if (scenes[static_cast<size_t>(t)] == 'A') scene_a(f, w, h);
    else scene_b(f, w, h);
  };
  Probed out;
  const Result r = encode(j);
  if (!r.error.empty()) {
    out.error = r.error;
    return out;
  }
  zandu_test::TempDir dir;
  const std::string file = dir.file("scenes.m2v");
  if (!zandu_test::write_file(file, r.bytes)) {
    out.error = "cannot write " + file;
    return out;
  }
  std::string err;
  if (!zandu_test::decodes_cleanly(file, &err)) out.error = "ffmpeg: " + err;
  for (const auto& f : zandu_test::probe_frames(file)) {
    const auto it = f.find("pict_type");
    out.types += it != f.end() ? it->second : "?";
  }
  return out;
}

std::vector<size_t> i_positions(const std::string& types) {
  std::vector<size_t> r;
  for (size_t k = 0; k < types.size(); ++k)
    if (types[k] == 'I') r.push_back(k);
  return r;
}

struct Mode {
  int32_t m;
  bool threaded;
};
const Mode kModes[] = {{3, true}, {3, false}, {1, true}, {1, false}};

}  // namespace

TEST(SceneCutStream, HardCutStartsAGopAtTheFirstFrameOfTheNewScene) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string scenes = "AAAAAABBBBBB";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE("M=" + std::to_string(mode.m) + (mode.threaded ? " threaded" : " single thread"));
    const Probed r = encode_and_probe(scenes, mode.m, mode.threaded);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.types.size(), scenes.size()) << r.types;
    // Without the cut the GOP of 15 would hold only the I picture of frame 0.
    EXPECT_EQ(i_positions(r.types), (std::vector<size_t>{0, 6})) << r.types;
  }
}

TEST(SceneCutStream, FlashFrameStartsNoGop) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string scenes = "AAAAAABAAAAA";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE("M=" + std::to_string(mode.m) + (mode.threaded ? " threaded" : " single thread"));
    const Probed r = encode_and_probe(scenes, mode.m, mode.threaded);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.types.size(), scenes.size()) << r.types;
    EXPECT_NE(r.types[6], 'I') << r.types;
    EXPECT_NE(r.types[7], 'I') << r.types;
    EXPECT_EQ(i_positions(r.types), (std::vector<size_t>{0})) << r.types;
  }
}

TEST(SceneCutStream, FlashAtTheThirdFrameStartsNoGop) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string scenes = "AABAAAAAAAAA";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE("M=" + std::to_string(mode.m) + (mode.threaded ? " threaded" : " single thread"));
    const Probed r = encode_and_probe(scenes, mode.m, mode.threaded);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.types.size(), scenes.size()) << r.types;
    EXPECT_EQ(i_positions(r.types), (std::vector<size_t>{0})) << r.types;
  }
}
