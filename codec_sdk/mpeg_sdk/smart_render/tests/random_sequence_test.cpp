// Random output sequences (runs, jumps, repeats, rendered frames, detach and attach) over random
// scripted sources: every output frame reaches the encoder once and in order, at most seven
// frames are held, a coded P or B picture never follows a picture encoded from pixels without a
// coded I picture between them, and nothing stays allocated.
#include <gtest/gtest.h>

#include <random>

#include "recorder.h"

using sr_test::Recorder;
using sr_test::RenderedPicture;
using sr_test::ScriptFrame;

namespace {

// A source of GOPs with runs of up to seven B frames, some frames broken, padding or empty.
std::vector<ScriptFrame> random_source(std::mt19937& rng, int32_t count) {
  std::vector<ScriptFrame> out;
  std::uniform_int_distribution<int> pct(0, 99), bruns(0, 7), gop(1, 5), size(8, 400);
  while (int32_t(out.size()) < count) {
    ScriptFrame i;
    i.type = 1;
    out.push_back(i);
    const int anchors = gop(rng);
    for (int a = 0; a < anchors; ++a) {
      const int b = pct(rng) < 15 ? bruns(rng) : 2;
      for (int k = 0; k < b; ++k) out.push_back(ScriptFrame{3});
      out.push_back(ScriptFrame{2});
    }
  }
  out.resize(size_t(count));
  for (ScriptFrame& f : out) {
    f.size = uint32_t(size(rng));
    const int p = pct(rng);
    if (p < 3) f.broken = true;
    else if (p < 5) f.padding = true;
    else if (p < 6) f.size = 0;
  }
  return out;
}

// The frame a recorded encoder call carries ("S12", "R3"), and whether it was a coded picture of
// which type.
struct Received {
  std::string frame;
  bool coded = false;
};

Received parse(const std::string& line) {
  Received r;
  char mark = 0;
  int n = 0;
  unsigned control = 0;
  if (std::sscanf(line.c_str(), "coded %d 0x%x", &n, &control) == 2) {
    r.coded = true;
    r.frame = "S" + std::to_string(n);
  } else if (std::sscanf(line.c_str(), "picture %c%d", &mark, &n) == 2) {
    r.frame = std::string(1, mark) + std::to_string(n);
  }
  return r;
}

}  // namespace

TEST(SrRandomSequences, EachFrameOnceAndInOrder) {
  std::mt19937 rng(94);
  for (int round = 0; round < 150; ++round) {
    Recorder r;
    const int32_t count = 20 + int32_t(rng() % 60);
    r.frames = random_source(rng, count);
    const int copy_mode = int(rng() % 3);  // copying allowed, not asked for, bit rates apart
    if (copy_mode == 2) r.source.video_bit_rate = 7e6;
    srwrapper_tt* w = r.make(copy_mode == 1 ? 0u : uint32_t(MPEG_V_INIT_PASS_THROUGH));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r.attach(w), 2);

    std::vector<std::string> expected, lines;
    std::vector<RenderedPicture> pictures;
    pictures.reserve(400);
    int32_t d = int32_t(rng() % 4);
    for (int step = 0; step < 120; ++step) {
      const int op = int(rng() % 100);
      int32_t rc = 0;
      if (op < 8) {
        pictures.emplace_back(int32_t(pictures.size()));
        rc = sr_put_frame(w, -1, 1, pictures.back().bytes, 16, 4, 4, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr);
        expected.push_back("R" + std::to_string(pictures.size() - 1));
      } else if (op < 10) {
        sr_input_detach(w);
        for (std::string& l : r.take()) lines.push_back(std::move(l));
        ASSERT_NE(r.attach(w) & SR_MATCH_VIDEO_SMART, 0u);
        continue;
      } else {
        if (op < 16) d = int32_t(rng() % uint32_t(count));  // a jump
        else if (op < 19) d = d;                            // a repeat
        else d = d + 1 < count ? d + 1 : 0;
        rc = sr_put_frame(w, d, 0, nullptr, 0, 0, 0, 0, 0, nullptr);
        expected.push_back("S" + std::to_string(d));
      }
      ASSERT_EQ(rc, 0) << "round " << round << " step " << step;
      ASSERT_LE(w->bframe_count, 7);
    }
    ASSERT_EQ(sr_done(w, 0), 0);
    for (std::string& l : r.take()) lines.push_back(std::move(l));

    std::vector<std::string> received;
    bool after_picture = true;  // the encoder's first frame needs an I picture too
    for (const std::string& line : lines) {
      const Received got = parse(line);
      if (got.frame.empty()) continue;
      received.push_back(got.frame);
      if (got.coded) {
        const int32_t n = std::stoi(got.frame.substr(1));
        if (after_picture) {
          EXPECT_EQ(r.frames[size_t(n)].type, 1) << "round " << round << ": " << line << " after a picture";
        }
        after_picture = false;
      } else {
        after_picture = true;
      }
    }
    EXPECT_EQ(received, expected) << "round " << round;
    sr_free(w);
    EXPECT_EQ(r.live_blocks, 0);
  }
}
