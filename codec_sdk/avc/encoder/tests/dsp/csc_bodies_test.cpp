// The packed-YUV and RGB conversion bodies against a model of their rules written per output
// sample: every form, widths 0 to 66, heights 0 to 9, both pitch signs, guards around every
// plane; the worked values of both constant sets; and the ffmpeg peer on a real picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/csc.h"
#include "dsp/csc_bodies.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcenc;

// Drives each conversion body over random and fixed pixels and compares what it leaves in the
// planes with expected samples. model() works the planes out one sample at a time, while run()
// calls the body on guarded buffers and reads them back into the same planes_out shape, so the two
// compare as plain vectors. The later tests put fixed numbers or ffmpeg's planes in the model's
// place and call the bodies on unguarded buffers. Some of them pick bodies by position in kBodies,
// so the order of that table matters.
enum class kind { yuy2, uyvy, bgr3, bgr4, r24c, r32c };
// `field` pairs chroma rows within one field instead of adjacent rows, and `rows422` gives every
// source row its own chroma row. `forms` holds plain, mmx and sse in that order, which the tier
// names in the failure messages rely on.
struct body_set {
  const char* name;
  kind k;
  bool field;
  bool rows422;
  avcenc_csc_body forms[3];
};

#define FORMS(n) {n##_plain, n##_mmx, n##_sse}
// Add new bodies at the end: the tests below use indices 0, 6, 7, 10, 11 and 13 directly.
const body_set kBodies[] = {
    {"yuy2 frame", kind::yuy2, false, false, FORMS(yuy2_to_yuv420_frame)},
    {"yuy2 field", kind::yuy2, true, false, FORMS(yuy2_to_yuv420_field)},
    {"uyvy frame", kind::uyvy, false, false, FORMS(uyvy_to_yuv420_frame)},
    {"uyvy field", kind::uyvy, true, false, FORMS(uyvy_to_yuv420_field)},
    {"bgr3 frame", kind::bgr3, false, false, FORMS(bgr3_to_yuv420_frame)},
    {"bgr3 field", kind::bgr3, true, false, FORMS(bgr3_to_yuv420_field)},
    {"bgr4 frame", kind::bgr4, false, false, FORMS(bgr4_to_yuv420_frame)},
    {"bgr4 field", kind::bgr4, true, false, FORMS(bgr4_to_yuv420_field)},
    {"r24c frame", kind::r24c, false, false, FORMS(r24c_to_yuv420_frame)},
    {"r24c field", kind::r24c, true, false, FORMS(r24c_to_yuv420_field)},
    {"r32c frame", kind::r32c, false, false, FORMS(r32c_to_yuv420_frame)},
    {"r32c field", kind::r32c, true, false, FORMS(r32c_to_yuv420_field)},
    {"bgr3 4:2:2", kind::bgr3, false, true, FORMS(bgr3_to_yuv422)},
    {"bgr4 4:2:2", kind::bgr4, false, true, FORMS(bgr4_to_yuv422)},
};
#undef FORMS

int bytes_of(kind k) { return k == kind::yuy2 || k == kind::uyvy ? 2 : k == kind::bgr3 || k == kind::r24c ? 3 : 4; }
// These kinds take the constants that leave a grey's value unchanged; the other RGB kinds squeeze
// 0..255 into 16..235.
bool studio(kind k) { return k == kind::r24c || k == kind::r32c; }

// ---- the model -------------------------------------------------------------------------------
int mh(int a, int k) { return static_cast<int>(std::floor(static_cast<double>(a) * k / 65536.0)); }
int clip(int v) { return std::clamp(v, 0, 255); }
// Luma times 64 from bytes in B, G, R order, each product floored on its own. Green is scaled by
// 128 against a halved factor, which keeps every operand below 32768. White gives 9580 + 4880 +
// 1860 = 16320, exactly 64 * 255.
int y64(const uint8_t* p) { return mh(128 * p[1], 19237) + mh(64 * p[2], 19597) + mh(64 * p[0], 7471); }
// 528 is 16 * 32 + 16, the offset of 16 plus half a step before the shift by 5. White: mh(16320,
// 28142) = 7008, and 7536 >> 5 = 235. The other set only rounds: 16352 >> 6 = 255.
int luma(int y, bool st) { return st ? clip((y + 32) >> 6) : clip((mh(y, 28142) + 528) >> 5); }

struct planes_out {
  int w = 0, h = 0, cw = 0, ch = 0;
  std::vector<int> y, c1, c2;  // -1: not written
};

// Planes of a frame with nothing written yet (room for every chroma row a field form writes).
planes_out unwritten(const body_set& b, int w, int h) {
  planes_out o;
  o.w = w;
  o.h = h;
  o.cw = (w + 1) / 2;
  // A field form can write more than half the rows: height 6 gives chroma rows starting at source
  // rows 0, 1, 4 and 5, four instead of three. The spare rows stay -1 and so also catch a body
  // that writes too many.
  o.ch = b.rows422 ? h : h + 3;
  o.y.assign(static_cast<size_t>(w) * h, -1);
  o.c1.assign(static_cast<size_t>(o.cw) * o.ch, -1);
  o.c2 = o.c1;
  return o;
}

// What a body writes for a frame of width w and height h (`at(x, r)` the pixel's bytes).
template <class At>
planes_out model(const body_set& b, int w, int h, At at) {
  planes_out o = unwritten(b, w, h);
  // An empty frame leaves every sample at -1, so a body given width or height 0 must write nothing
  // at all.
  if (w <= 0 || h <= 0) return o;
  const bool packed = b.k == kind::yuy2 || b.k == kind::uyvy;
  // Byte positions inside a four-byte pair: YUY2 is Y, C1, Y, C2 and UYVY is C1, Y, C2, Y.
  const int Y0 = b.k == kind::yuy2 ? 0 : 1, Y1 = Y0 + 2, C1 = b.k == kind::yuy2 ? 1 : 0, C2 = C1 + 2;
  const bool st = studio(b.k);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      // Two pixels share one group of four bytes, so the address comes from the even pixel and the
      // parity of x picks the luma byte. Pixel 5 is read from the group at pixel 4, second luma.
      if (packed) o.y[r * w + x] = at(x & ~1, r)[x & 1 ? Y1 : Y0];
      else o.y[r * w + x] = luma(y64(at(x, r)), st);
    }
  // Chroma rows: (upper, lower) source rows of each.
  std::vector<std::pair<int, int>> rows;
  if (b.rows422) {
    for (int r = 0; r < h; ++r) rows.push_back({r, r});
  } else {
    for (int j = 0;; ++j) {
      // Field order takes source rows 0, 1, 4, 5, 8, 9 and so on as upper rows, each paired with
      // the row two below, so chroma rows alternate between the fields. The sequence rises, so the
      // loop can stop at the first row outside the frame.
      const int u = b.field ? 4 * (j >> 1) + (j & 1) : 2 * j;
      if (u >= h) break;
      const int step = b.field ? 2 : 1;
      // An upper row with no partner is paired with itself. Height 5 gives (0,1), (2,3), (4,4) for
      // a frame, and height 3 gives (0,2), (1,1) for fields.
      rows.push_back({u, u + step < h ? u + step : u});
    }
  }
  for (size_t j = 0; j < rows.size(); ++j) {
    const int u = rows[j].first, l = rows[j].second;
    for (int k = 0; k < o.cw; ++k) {
      int v1, v2;
      if (packed) {
        const uint8_t* a = at(2 * k, u);
        const uint8_t* c = at(2 * k, l);
        // With an odd width the last group has only its first two bytes inside the row, so one of
        // the two chroma samples is missing there.
        const bool whole = 2 * k + 1 < w;
        auto sample = [&](int pos, std::vector<int>& plane) {
          // The average truncates. The sample missing at an odd width repeats its left neighbour
          // in the same chroma row, or becomes 128 at width 1. This reads the plane being filled,
          // so columns must be stored from left to right.
          if (whole || pos < 2) return (a[pos] + c[pos]) >> 1;
          return k > 0 ? plane[j * o.cw + k - 1] : 128;
        };
        v1 = sample(C1, o.c1);
        v2 = sample(C2, o.c2);
      } else {
        // An odd last column counts its only pixel twice.
        const int x1 = std::min(2 * k + 1, w - 1);
        const uint8_t *a0 = at(2 * k, u), *a1 = at(x1, u), *b0 = at(2 * k, l), *b1 = at(x1, l);
        int s[2];
        for (int c = 0; c < 2; ++c) {
          const int i = c ? 2 : 0;
          if (b.rows422) {
            // Two pixels at weight 64 reach the same scale as four pixels at weight 32 in the
            // 4:2:0 branch, so both share the final constants.
            s[c] = 64 * (a0[i] + a1[i]) - y64(a0) - y64(a1);
          } else {
            // The two rows are halved differently: the upper row's whole difference is floored
            // once, while the lower row floors only its luma sum. With an odd luma sum the results
            // differ by one, so the rows cannot be swapped or merged into one sum.
            const int up = (64 * a0[i] + 64 * a1[i] - y64(a0) - y64(a1)) >> 1;
            const int lo = 32 * b0[i] + 32 * b1[i] - ((y64(b0) + y64(b1)) >> 1);
            s[c] = up + lo;
          }
        }
        // 8224 is 128 * 64 + 32, the neutral level plus half a step, so a zero difference gives
        // 128. The clip matters: pure blue has a difference of 28920, which the 18914 constant
        // turns into 16570 >> 6 = 258, stored as 255.
        v1 = clip((mh(s[0], st ? 18914 : 16244) + 8224) >> 6);
        v2 = clip((mh(s[1], st ? 23906 : 20530) + 8224) >> 6);
      }
      o.c1[j * o.cw + k] = v1;
      o.c2[j * o.cw + k] = v2;
    }
  }
  return o;
}

// ---- running a body with guards ------------------------------------------------------------
constexpr uint8_t kGuard = 0xA5;
constexpr int kMargin = 24;

// `got` holds the samples read back, and `guards` turns false once a byte outside the planes' rows
// and columns has changed.
struct run_result {
  planes_out got;
  bool guards = true;
};

run_result run(const body_set& b, avcenc_csc_body f, const std::vector<uint8_t>& src, int w, int h, int src_pitch,
               bool bottom_up) {
  // Each luma row has at least 32 spare bytes after the width and each chroma row at least 16, so
  // a short overrun lands in guard bytes instead of the next row's samples.
  const int P = ((w + 15) / 16) * 16 + 32;  // destination luma pitch, chroma at P / 2
  const int rows = h + 4;
  std::vector<uint8_t> y(static_cast<size_t>(P) * rows + 2 * kMargin, kGuard);
  std::vector<uint8_t> c1(static_cast<size_t>(P / 2) * rows + 2 * kMargin, kGuard), c2 = c1;
  const avcenc_plane_set set{{y.data() + kMargin, c1.data() + kMargin, c2.data() + kMargin}};
  // A bottom-up frame is passed as its last row in memory with a negative pitch. Height 0 must not
  // step back before the buffer.
  const uint8_t* top = bottom_up ? src.data() + static_cast<size_t>(h > 0 ? h - 1 : 0) * src_pitch : src.data();
  f(top, bottom_up ? -src_pitch : src_pitch, P, &set, w, h, 0);
  run_result r;
  r.got = unwritten(b, w, h);
  planes_out& o = r.got;
  // Every byte outside what the model writes must still be a guard.
  planes_out want = model(b, w, h, [&](int x, int rr) { return src.data() + static_cast<size_t>(rr) * src_pitch + x * bytes_of(b.k); });
  // Only the sign of `expect` is used here, to tell written positions from unwritten ones. Its
  // values would be wrong for a bottom-up source, which is upside down at this point; the caller
  // compares values against its own model.
  auto check_plane = [&](const std::vector<uint8_t>& buf, int pitch, int cols, int nrows, const std::vector<int>& expect,
                         std::vector<int>& got) {
    for (size_t i = 0; i < buf.size(); ++i) {
      // Offsets below zero lie in the leading margin. They are kept apart because integer division
      // would round small negative ones to row 0.
      const long off = static_cast<long>(i) - kMargin;
      const long rr = off >= 0 ? off / pitch : -1, cc = off >= 0 ? off % pitch : -1;
      const bool inside = off >= 0 && rr < nrows && cc < cols;
      if (inside) {
        const int e = expect[static_cast<size_t>(rr * cols + cc)];
        // Where nothing should be written, an intact guard reads as -1 and a changed byte as 1000
        // or more, which no real sample can equal, so the mismatch shows up in the vector
        // comparison.
        got[static_cast<size_t>(rr * cols + cc)] = e < 0 ? (buf[i] == kGuard ? -1 : 1000 + buf[i]) : buf[i];
      } else if (buf[i] != kGuard) {
        r.guards = false;
      }
    }
  };
  check_plane(y, P, w, h, want.y, o.y);
  check_plane(c1, P / 2, o.cw, o.ch, want.c1, o.c1);
  check_plane(c2, P / 2, o.cw, o.ch, want.c2, o.c2);
  return r;
}

TEST(AvcCscBodies, EveryFormEqualsTheModelWithGuards) {
  // The fixed seed makes every run use the same pictures, so a failure can be repeated.
  std::mt19937 rng(7);
  const char* tiers[] = {"plain", "mmx", "sse"};
  for (const body_set& b : kBodies) {
    for (int w = 0; w <= 66; ++w)
      for (int h = 0; h <= 9; ++h) {
        // Up to four padding bytes per row show up a body that takes the row length for the pitch.
        const int pitch = w * bytes_of(b.k) + static_cast<int>(rng() % 5);
        // The extra byte keeps the buffer from being empty when width and padding are both 0.
        std::vector<uint8_t> src(static_cast<size_t>(pitch) * std::max(h, 1) + 1);
        for (auto& v : src) v = static_cast<uint8_t>(rng() & 0xFF);
        // About one frame in four holds only 0 and 255, which pushes the differences to the ends
        // where clipping acts.
        if (rng() % 4 == 0)  // extremes
          for (auto& v : src) v = rng() & 1 ? 255 : 0;
        const planes_out want = model(b, w, h, [&](int x, int r) { return src.data() + static_cast<size_t>(r) * pitch + x * bytes_of(b.k); });
        for (int t = 0; t < 3; ++t)
          for (bool up : {false, true}) {
            // A bottom-up frame is the same picture upside down in memory.
            std::vector<uint8_t> s = src;
            if (up)
              for (int r = 0; r < h; ++r)
                std::memcpy(s.data() + static_cast<size_t>(h - 1 - r) * pitch, src.data() + static_cast<size_t>(r) * pitch,
                            static_cast<size_t>(pitch));
            // Both directions are held to the same `want`: the flipped copy read with a negative
            // pitch must give the same picture.
            run_result got = run(b, b.forms[t], up ? s : src, w, h, pitch, up);
            ASSERT_TRUE(got.guards) << b.name << " " << tiers[t] << " " << w << "x" << h << (up ? " bottom-up" : "");
            ASSERT_EQ(got.got.y, want.y) << b.name << " " << tiers[t] << " " << w << "x" << h << (up ? " bottom-up" : "");
            ASSERT_EQ(got.got.c1, want.c1) << b.name << " " << tiers[t] << " " << w << "x" << h << (up ? " bottom-up" : "");
            ASSERT_EQ(got.got.c2, want.c2) << b.name << " " << tiers[t] << " " << w << "x" << h << (up ? " bottom-up" : "");
          }
      }
  }
}

}  // namespace

namespace {

// One row pair (or, for 4:2:2, one row) of pixels through every form of a body; answers luma
// of the first row and the first chroma column.
struct converted {
  std::vector<uint8_t> y, c1, c2;
};
converted convert(avcenc_csc_body f, const std::vector<uint8_t>& src, int w, int h, int pitch) {
  // With this pitch, luma row r starts at y[96 * r] and chroma row r at c1[48 * r]; the indices in
  // the tests below depend on it.
  const int P = 96;
  converted c{std::vector<uint8_t>(static_cast<size_t>(P) * (h + 4)), std::vector<uint8_t>(static_cast<size_t>(P / 2) * (h + 4)),
              std::vector<uint8_t>(static_cast<size_t>(P / 2) * (h + 4))};
  const avcenc_plane_set set{{c.y.data(), c.c1.data(), c.c2.data()}};
  f(src.data(), pitch, P, &set, w, h, 0);
  return c;
}

std::vector<uint8_t> uniform(int bytes, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  // In four-byte pixels the last byte stays 77, so a body that let it into the sums would miss the
  // expected values.
  std::vector<uint8_t> s(static_cast<size_t>(w) * h * bytes, 77);
  for (int i = 0; i < w * h; ++i) {
    s[static_cast<size_t>(i) * bytes] = b;
    s[static_cast<size_t>(i) * bytes + 1] = g;
    s[static_cast<size_t>(i) * bytes + 2] = r;
  }
  return s;
}

TEST(AvcCscBodies, UniformFramesOfBothConstantSets) {
  struct row {
    uint8_t b, g, r;
    int full[3], studio[3];
  };
  const row rows[] = {
      {0, 0, 0, {16, 128, 128}, {0, 128, 128}},          {255, 255, 255, {235, 128, 128}, {255, 128, 128}},
      {128, 128, 128, {126, 128, 128}, {128, 128, 128}}, {46, 46, 46, {55, 128, 128}, {46, 128, 128}},
      {16, 16, 16, {30, 128, 128}, {16, 128, 128}},      {235, 235, 235, {218, 128, 128}, {235, 128, 128}},
      {0, 0, 255, {81, 90, 240}, {76, 84, 255}},         {0, 255, 0, {145, 54, 34}, {150, 42, 19}},
      {255, 0, 0, {41, 240, 110}, {29, 255, 107}},       {0, 255, 255, {210, 16, 146}, {226, 0, 149}},
      {255, 255, 0, {170, 166, 16}, {179, 172, 0}},      {255, 0, 255, {106, 202, 222}, {105, 214, 237}},
      {16, 16, 235, {86, 96, 224}, {81, 90, 240}},       {235, 16, 16, {51, 224, 112}, {41, 240, 110}},
      {16, 235, 16, {140, 64, 47}, {145, 54, 34}},
  };
  for (const body_set& b : kBodies) {
    if (b.k == kind::yuy2 || b.k == kind::uyvy) continue;
    for (const row& r : rows) {
      const int* want = studio(b.k) ? r.studio : r.full;
      const int w = 18, h = 4;
      auto src = uniform(bytes_of(b.k), w, h, r.b, r.g, r.r);
      for (int t = 0; t < 3; ++t) {
        converted c = convert(b.forms[t], src, w, h, w * bytes_of(b.k));
        // Width 18 puts columns 16 and 17 beyond the first sixteen pixels, so the end of the row
        // is checked as well as its start.
        for (int x : {0, 7, 16, 17}) EXPECT_EQ(c.y[x], want[0]) << b.name << " " << int(r.b) << "," << int(r.g) << "," << int(r.r);
        if (b.rows422 && studio(b.k)) continue;
        for (int k : {0, 8}) {
          EXPECT_EQ(c.c1[k], want[1]) << b.name << " " << int(r.b) << "," << int(r.g) << "," << int(r.r);
          EXPECT_EQ(c.c2[k], want[2]) << b.name << " " << int(r.b) << "," << int(r.g) << "," << int(r.r);
        }
      }
    }
  }
}

TEST(AvcCscBodies, GreyRampsWorkedBlockAndFields) {
  // Greys: the 16..235 set passes the value; the full-swing set rounds to nearest but for 46,
  // 131 and 216, one less.
  for (int v = 0; v < 256; ++v) {
    auto src = uniform(4, 2, 2, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
    for (int t = 0; t < 3; ++t) {
      converted full = convert(kBodies[6].forms[t], src, 2, 2, 8);
      converted st = convert(kBodies[10].forms[t], src, 2, 2, 8);
      // For 46 the three floored products add up to 2943, one below 64 * 46. That scales to 1263,
      // and 1791 >> 5 = 55, one short of the 1792 needed for 56.
      const int nearest = static_cast<int>(std::floor(16 + 219.0 * v / 255 + 0.5)) - (v == 46 || v == 131 || v == 216);
      EXPECT_EQ(full.y[0], nearest) << v;
      EXPECT_EQ(st.y[0], v) << v;
      EXPECT_EQ(full.c1[0], 128) << v;
      EXPECT_EQ(st.c2[0], 128) << v;
    }
  }
  // The worked block: upper (39,255,9) (173,165,168), lower (176,68,41) (17,40,175) as B,G,R.
  const std::vector<uint8_t> block = {39, 255, 9, 0, 173, 165, 168, 0, 176, 68, 41, 0, 17, 40, 175, 0};
  const std::vector<uint8_t> swapped = {176, 68, 41, 0, 17, 40, 175, 0, 39, 255, 9, 0, 173, 165, 168, 0};
  for (int t = 0; t < 3; ++t) {
    converted f = convert(kBodies[6].forms[t], block, 2, 2, 8);
    converted s = convert(kBodies[10].forms[t], block, 2, 2, 8);
    EXPECT_EQ(std::vector<int>({f.y[0], f.y[1], f.y[96], f.y[97]}), std::vector<int>({151, 159, 78, 83}));
    EXPECT_EQ(std::vector<int>({s.y[0], s.y[1], s.y[96], s.y[97]}), std::vector<int>({157, 167, 72, 78}));
    EXPECT_EQ(f.c1[0], 120);
    EXPECT_EQ(s.c1[0], 118);
    EXPECT_EQ(f.c2[0], 115);
    EXPECT_EQ(s.c2[0], 113);
    // The same rows the other way up give one less. The B differences add up to -2194 above and
    // -2195 here, which scale to -544 and -545; adding 8224 gives 7680 and 7679, so the shift by 6
    // yields 120 and 119.
    EXPECT_EQ(convert(kBodies[6].forms[t], swapped, 2, 2, 8).c1[0], 119);
  }
  // Fields kept apart: even rows pure blue, odd rows pure red.
  std::vector<uint8_t> fields(16 * 4 * 4);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &fields[static_cast<size_t>(r * 16 + x) * 4];
      p[0] = r % 2 ? 0 : 255;
      p[2] = r % 2 ? 255 : 0;
    }
  for (int t = 0; t < 3; ++t) {
    converted f = convert(kBodies[7].forms[t], fields, 16, 4, 64);
    converted s = convert(kBodies[11].forms[t], fields, 16, 4, 64);
    EXPECT_EQ(std::vector<int>({f.y[0], f.y[96], f.y[192], f.y[288]}), std::vector<int>({41, 81, 41, 81}));
    // Chroma row 0 comes from rows 0 and 2, both blue, and row 1 from rows 1 and 3, both red. The
    // values therefore equal those of uniform frames; mixing adjacent rows would blend the two
    // colours.
    EXPECT_EQ(std::vector<int>({f.c1[0], f.c2[0], f.c1[48], f.c2[48]}), std::vector<int>({240, 110, 90, 240}));
    EXPECT_EQ(std::vector<int>({s.y[0], s.y[96]}), std::vector<int>({29, 76}));
    EXPECT_EQ(std::vector<int>({s.c1[0], s.c2[0], s.c1[48], s.c2[48]}), std::vector<int>({255, 107, 84, 255}));
  }
  // 4:2:2 pairs: blue then black, red then white.
  const std::vector<uint8_t> pairs = {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 9, 255, 255, 255, 9};
  for (int t = 0; t < 3; ++t) {
    converted c = convert(kBodies[13].forms[t], pairs, 4, 1, 16);
    EXPECT_EQ(std::vector<int>({c.y[0], c.y[1], c.y[2], c.y[3]}), std::vector<int>({41, 16, 81, 235}));
    // Blue beside black has a B difference of 16320 - 1860 = 14460, which scales to 3584, and
    // 11808 >> 6 = 184.
    EXPECT_EQ(std::vector<int>({c.c1[0], c.c2[0], c.c1[1], c.c2[1]}), std::vector<int>({184, 119, 109, 184}));
  }
}

TEST(AvcCscBodies, PackedChromaTruncatesAndCode3ExchangesPlanes) {
  // Chroma 255 over 254 gives 254, 0 over 1 gives 0.
  std::vector<uint8_t> src = {10, 255, 20, 0, 30, 254, 40, 1};  // two rows of one YUY2 pair
  for (int t = 0; t < 3; ++t) {
    converted c = convert(kBodies[0].forms[t], src, 2, 2, 4);
    EXPECT_EQ(c.y[0], 10);
    EXPECT_EQ(c.y[97], 40);
    // A rounding average would give 255 here and 1 in the other plane.
    EXPECT_EQ(c.c1[0], 254);
    EXPECT_EQ(c.c2[0], 0);
  }
  // Colour code 3: byte 1 is Cr, byte 3 Cb.
  std::vector<uint8_t> frame(64 * 2);
  for (int i = 0; i < 32; ++i) {
    frame[4 * i] = 50;
    frame[4 * i + 1] = 200;  // Cr
    frame[4 * i + 2] = 60;
    frame[4 * i + 3] = 40;  // Cb
  }
  std::vector<uint8_t> y(32 * 2), cb(16), cr(16);
  avcenc_csc_job job{y.data(), cb.data(), cr.data(), frame.data(), 32, 2, 32, 16, 32, 2, 64, 1};
  // The four bytes of a group are all different, so a swap of chroma planes or a luma byte taken
  // as chroma changes the result.
  avcenc_csc_yvyu_420(&job);
  EXPECT_EQ(cb[5], 40);
  EXPECT_EQ(cr[5], 200);
}

// Our conversions beside ffmpeg's on testsrc2: packed luma exact, chroma within 1 (ffmpeg
// averages with rounding); RGB luma within 1 and chroma within 2 of ffmpeg's 4:4:4 averaged
// over each 2 x 2 block (its own 4:2:0 filters chroma over a wider window).
TEST(AvcCscBodies, ConversionsBesideFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int w = 96, h = 64;
  const std::string src = "testsrc2=size=96x64";
  auto i420 = zandu_test::lavfi_raw_picture(src, "", "yuv420p");
  ASSERT_TRUE(i420.has_value());
  struct peer_case {
    const char* pix_fmt;
    avcenc_csc_body body;
    int bytes, luma_tol, chroma_tol;
  };
  const peer_case cases[] = {
      {"yuyv422", yuy2_to_yuv420_frame_sse, 2, 0, 1},
      {"uyvy422", uyvy_to_yuv420_frame_sse, 2, 0, 1},
      {"bgr24", bgr3_to_yuv420_frame_sse, 3, 1, 2},
      {"bgra", bgr4_to_yuv420_frame_sse, 4, 1, 2},
  };
  for (const peer_case& c : cases) {
    // The source in the input layout, and ffmpeg's 4:2:0 of that same source.
    auto packed = zandu_test::lavfi_raw_picture(src, "", c.pix_fmt);
    ASSERT_TRUE(packed.has_value()) << c.pix_fmt;
    const bool rgb = c.bytes > 2;
    // The peer converts the very bytes our body reads, so both start from the same picture.
    // Limited range, BT.601 and no dithering bring its output to the scale of the bodies under
    // test.
    auto peer = zandu_test::convert_raw_picture(*packed, w, h, c.pix_fmt, rgb ? "yuv444p" : "yuv420p",
                                                "out_range=tv:out_color_matrix=bt601:flags=accurate_rnd+full_chroma_int",
                                                {"-sws_dither", "none"});
    ASSERT_TRUE(peer.has_value()) << c.pix_fmt;
    if (rgb) {
      std::vector<uint8_t> p420(static_cast<size_t>(w) * h * 3 / 2);
      std::memcpy(p420.data(), peer->data(), static_cast<size_t>(w) * h);
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < h / 2; ++j)
          for (int i = 0; i < w / 2; ++i) {
            const uint8_t* q = peer->data() + static_cast<size_t>(w) * h * (1 + k);
            const int sum = q[2 * j * w + 2 * i] + q[2 * j * w + 2 * i + 1] + q[(2 * j + 1) * w + 2 * i] + q[(2 * j + 1) * w + 2 * i + 1];
            // The averaged planes are laid out as Y, Cb, Cr like yuv420p, so one comparison below
            // serves both kinds of case. Adding 2 rounds to nearest.
            p420[static_cast<size_t>(w) * h + static_cast<size_t>(k) * (w / 2) * (h / 2) + static_cast<size_t>(j) * (w / 2) + i] =
                static_cast<uint8_t>((sum + 2) / 4);
          }
      *peer = p420;
    }
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), cb(static_cast<size_t>(w / 2) * (h / 2)), cr(cb.size());
    // Chroma rows at half the luma pitch: the luma pitch is the width.
    const avcenc_plane_set set{{y.data(), cb.data(), cr.data()}};
    c.body(packed->data(), w * c.bytes, w, &set, w, h, 0);
    // The largest error is kept rather than checking each sample, so a failure prints how far off
    // the picture is.
    int worst_y = 0, worst_c = 0;
    for (size_t i = 0; i < y.size(); ++i) worst_y = std::max(worst_y, std::abs(y[i] - (*peer)[i]));
    for (size_t i = 0; i < cb.size(); ++i) {
      worst_c = std::max(worst_c, std::abs(cb[i] - (*peer)[y.size() + i]));
      worst_c = std::max(worst_c, std::abs(cr[i] - (*peer)[y.size() + cb.size() + i]));
    }
    EXPECT_LE(worst_y, c.luma_tol) << c.pix_fmt;
    EXPECT_LE(worst_c, c.chroma_tol) << c.pix_fmt;
  }
}

}  // namespace
