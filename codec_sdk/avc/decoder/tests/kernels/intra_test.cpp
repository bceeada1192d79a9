// Intra prediction with reconstruction against a model of the standard's equations, for every
// mode under every availability of the neighbour macroblocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "avcdec_kernels.h"
#include "test_util.h"

namespace {

using namespace zandu::avcdec;
using avcdec_test::plane;
using avcdec_test::rng;

// Blocks are numbered in a Z order inside each 8x8 quadrant and over the quadrants, so the bits of
// k interleave: bits 0 and 2 give the column, bits 1 and 3 the row. Block 6 lies at (8, 4) and
// block 13 at (12, 8).
int bx(int k) { return 4 * ((k & 1) | ((k >> 1) & 2)); }
int by(int k) { return 4 * (((k >> 1) & 1) | ((k >> 2) & 2)); }

// Masks from the usability of the left, upper, upper-right and upper-left macroblocks.
avcdec_intra_masks masks_for(int n) {
  // Bit k of each mask belongs to 4x4 block k. The constants hold the blocks whose neighbour lies
  // inside the macroblock and is decoded earlier; the terms added per flag are the blocks that
  // look into a neighbouring macroblock.
  const bool l = n & 1, u = n & 2, ur = n & 4, ul = n & 8;
  avcdec_intra_masks m;
  // The clear bits of 0xFAFA are 0, 2, 8 and 10, the four blocks in the leftmost column.
  m.left = static_cast<uint16_t>(0xFAFA | (l ? 0xFFFF : 0));
  m.top = static_cast<uint16_t>(0xFFCC | (u ? 0xFFFF : 0));
  // Blocks 3, 7, 11, 13 and 15 stay clear whatever n is: the samples above right of them are
  // decoded later or lie in the macroblock to the right. Only block 5 depends on the upper-right
  // macroblock.
  m.top_right = static_cast<uint16_t>(0x5744 | (u ? 0x13 : 0) | (ur ? 0x20 : 0));
  m.top_left = static_cast<uint16_t>(0xFAC8 | (u ? 0x32 : 0) | (l ? 0x504 : 0) | (ul ? 0x1 : 0));
  return m;
}

using sample_fn = std::function<int(int, int)>;  // P(x, y) with x = -1 or y = -1

// The standard's Intra_4x4 / Intra_8x8 equations for an N x N block over reference samples P.
int directional(int n, int mode, int x, int y, const sample_fn& P, bool has_left, bool has_top) {
  switch (mode) {
    case 0: return P(x, -1);
    case 1: return P(-1, y);
    case 3:
      // The last sample would need P(2 * n, -1), one past the reference row, so the final
      // reference counts three times. For n = 4 it is (P(6) + 3 * P(7) + 2) >> 2.
      if (x == n - 1 && y == n - 1) return (P(2 * n - 2, -1) + 3 * P(2 * n - 1, -1) + 2) >> 2;
      return (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
    case 4:
      if (x > y) return (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
      if (x < y) return (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
      // On the diagonal the three taps go around the corner: first top sample, corner, first left
      // sample.
      return (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
    case 5: {
      // z tells which reference a sample projects to. Even values average two top samples, odd
      // ones use three taps, -1 is centred on the corner, and lower values use the left column: x
      // = 0, y = 3 gives z = -3 and reads left samples 2, 1 and 0.
      const int z = 2 * x - y;
      if (z >= 0 && z % 2 == 0) return (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
      if (z >= 0) return (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
      if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
      return (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
    }
    case 6: {
      // This is case 5 with x and y swapped, so the left column plays the part of the top row.
      const int z = 2 * y - x;
      if (z >= 0 && z % 2 == 0) return (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
      if (z >= 0) return (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
      if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
      return (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
    }
    case 7:
      if (y % 2 == 0) return (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
      return (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
    case 8: {
      // The left column ends at n - 1, so the projection runs out at z = 2 * n - 3, which is 5 for
      // n = 4. That value weights the last sample three times, and everything beyond it repeats
      // the last sample.
      const int z = x + 2 * y;
      if (z < 2 * n - 3 && z % 2 == 0) return (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
      if (z < 2 * n - 3) return (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
      if (z == 2 * n - 3) return (P(-1, n - 2) + 3 * P(-1, n - 1) + 2) >> 2;
      return P(-1, n - 1);
    }
    default: {
      // DC adds up the sides that exist and divides by the sample count: for n = 4 both sides give
      // (s + 4) >> 3 and one side (s + 2) >> 2. With neither side the result is 128.
      int s = 0;
      if (has_left) for (int i = 0; i < n; ++i) s += P(-1, i);
      if (has_top) for (int i = 0; i < n; ++i) s += P(i, -1);
      const int shift = n == 4 ? 2 : 3;
      if (has_left && has_top) return (s + n) >> (shift + 1);
      if (has_left || has_top) return (s + n / 2) >> shift;
      return 128;
    }
  }
}

void add_residual(plane& p, int x0, int y0, int n, const int16_t* r) {
  // The residual is row by row, n values per row, and already in sample units; clamping comes
  // after the addition, as the sum can leave 0 to 255.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) *p.at(x0 + x, y0 + y) = static_cast<uint8_t>(std::clamp(p.get(x0 + x, y0 + y) + r[n * y + x], 0, 255));
}

TEST(IntraPrediction, Intra4x4EveryModeAndAvailability) {
  rng r(31);
  for (int avail = 0; avail < 16; ++avail) {
    const avcdec_intra_masks m = masks_for(avail);
    for (int it = 0; it < 24; ++it) {
      plane pic(16, 16, 8);
      pic.fill(r);
      plane model = pic;
      uint8_t modes[16];
      // Since 5 and 9 share no factor, neighbouring blocks get different modes, and the first nine
      // iterations already put every mode on every block.
      for (int k = 0; k < 16; ++k) modes[k] = static_cast<uint8_t>((it + k * 5) % 9);
      int16_t res[256];
      for (int16_t& v : res) v = static_cast<int16_t>(r.range(-40, 40));
      const uint32_t coded = r.next() & 0xFFFF;
      // Blocks are predicted and reconstructed one at a time in decoding order, because each reads
      // the finished samples of earlier blocks. Adding the residuals after all predictions would
      // give different references.
      for (int k = 0; k < 16; ++k) {
        const int x0 = bx(k), y0 = by(k);
        const bool tr = (m.top_right >> k) & 1, T = (m.top >> k) & 1, L = (m.left >> k) & 1;
        const bool TL = (m.top_left >> k) & 1;
        // Unavailable neighbours are never read: 128 stands in for them.
        const sample_fn P = [&](int x, int y) {
          // The corner has to be tested first, since its coordinates would also match the checks
          // for the top row and the left column.
          if (x == -1 && y == -1) return TL ? static_cast<int>(model.get(x0 - 1, y0 - 1)) : 128;
          if (y == -1 && !T) return 128;
          if (x == -1 && !L) return 128;
          // When only the upper-right samples are missing, the last sample of the row above the
          // block replaces all four.
          if (y == -1 && x >= 4 && !tr) return static_cast<int>(model.get(x0 + 3, y0 - 1));
          return static_cast<int>(model.get(x0 + x, y0 + y));
        };
        uint8_t out[16];
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            out[4 * y + x] = static_cast<uint8_t>(directional(4, modes[k], x, y, P, (m.left >> k) & 1, (m.top >> k) & 1));
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) *model.at(x0 + x, y0 + y) = out[4 * y + x];
        if ((coded >> k) & 1) add_residual(model, x0, y0, 4, res + 16 * k);
      }
      // The kernel gets a copy because it clears the residual of each block it adds; res stays
      // intact for the comparison below.
      int16_t work[256];
      std::copy(res, res + 256, work);
      avcdec_intra4x4_mb(pic.at(0, 0), pic.stride, modes, m, coded, work, &avcdec_residual_plain());
      ASSERT_EQ(pic.data, model.data) << "availability " << avail << " case " << it;
      // Coded blocks must come back as zeros, and the residual of blocks that were not coded must
      // be left as it was.
      for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 16; ++i) ASSERT_EQ(work[16 * k + i], ((coded >> k) & 1) ? 0 : res[16 * k + i]);
    }
  }
}

TEST(IntraPrediction, Block3ReplicatesItsTopRight) {
  // Modes 3 and 7 are the ones that reach past the fourth sample of the row above a 4x4 block.
  for (int mode : {3, 7}) {
    plane pic(16, 16, 8);
    rng r(mode);
    pic.fill(r);
    uint8_t modes[16] = {};
    modes[3] = static_cast<uint8_t>(mode);
    int16_t res[256] = {};
    avcdec_intra4x4_mb(pic.at(0, 0), pic.stride, modes, masks_for(15), 0, res, &avcdec_residual_plain());
    // Block 3 (columns 4..7, rows 4..7): the samples above right of it (columns 8..11 of row 3)
    // belong to block 4, decoded later, so whatever the work area holds there must not matter.
    plane other(16, 16, 8);
    // The same seed rebuilds the same picture, so the four altered samples are the only difference
    // between the two inputs. The all-vertical modes of the other blocks do not carry them into
    // block 3.
    rng r2(mode);
    other.fill(r2);
    for (int x = 8; x < 12; ++x) *other.at(x, 3) = static_cast<uint8_t>(other.get(x, 3) ^ 0x5A);
    avcdec_intra4x4_mb(other.at(0, 0), other.stride, modes, masks_for(15), 0, res, &avcdec_residual_plain());
    for (int y = 4; y < 8; ++y)
      for (int x = 4; x < 8; ++x) EXPECT_EQ(pic.get(x, y), other.get(x, y)) << mode;
  }
}

// The standard's reference filtering of Intra_8x8.
void filter_reference(int pl[17], int pt[17], int& ptl, const int l[8], const int t[16], int tl, bool L, bool T, bool TL) {
  // Missing sides are not written, so the caller must first copy the raw references into pl and
  // pt. Without a corner, the first sample stands in for it: t[0] = 100 and t[1] = 104 give (300 +
  // 104 + 2) >> 2 = 101.
  if (T) {
    pt[0] = TL ? (tl + 2 * t[0] + t[1] + 2) >> 2 : (3 * t[0] + t[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x) pt[x] = (t[x - 1] + 2 * t[x] + t[x + 1] + 2) >> 2;
    // The row ends at 15, so the last sample takes the weight of its absent right neighbour; pl[7]
    // is handled the same way.
    pt[15] = (t[14] + 3 * t[15] + 2) >> 2;
  }
  // The corner is filtered from the raw neighbours t[0] and l[0], never from pt or pl. If neither
  // side exists it stays unfiltered.
  ptl = tl;
  if (TL) {
    if (T && L) ptl = (t[0] + 2 * tl + l[0] + 2) >> 2;
    else if (T) ptl = (3 * tl + t[0] + 2) >> 2;
    else if (L) ptl = (3 * tl + l[0] + 2) >> 2;
  }
  if (L) {
    pl[0] = TL ? (tl + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) pl[y] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2;
    pl[7] = (l[6] + 3 * l[7] + 2) >> 2;
  }
}

TEST(IntraPrediction, Intra8x8EveryModeAndAvailability) {
  rng r(32);
  for (int avail = 0; avail < 16; ++avail) {
    const avcdec_intra_masks m = masks_for(avail);
    for (int it = 0; it < 18; ++it) {
      plane pic(16, 16, 8);
      pic.fill(r);
      plane model = pic;
      uint8_t modes[4];
      // Stepping by 4 gives the four quadrants different modes, and 18 iterations give each
      // quadrant every mode twice.
      for (int q = 0; q < 4; ++q) modes[q] = static_cast<uint8_t>((it + q * 4) % 9);
      int16_t res[256];
      for (int16_t& v : res) v = static_cast<int16_t>(r.range(-40, 40));
      const uint32_t coded = r.next() & 0xF;
      for (int q = 0; q < 4; ++q) {
        const int k = 4 * q, x0 = 8 * (q & 1), y0 = 8 * (q >> 1);
        // An 8x8 quadrant takes its availability from mask bits 4 * q and 4 * q + 1, and both must
        // be set. Quadrant 3 therefore has no upper-right samples: bit 12 of top_right is set but
        // bit 13 is clear.
        auto both = [k](uint16_t mask) { return ((mask >> k) & 3) == 3; };
        const bool L = both(m.left), T = both(m.top), TR = both(m.top_right), TL = both(m.top_left);
        int l[8], t[16];
        // Unavailable neighbours are never read: 128 stands in for them.
        for (int i = 0; i < 8; ++i) l[i] = L ? model.get(x0 - 1, y0 + i) : 128;
        // Without the upper-right samples, t[8..15] repeat t[7], before the reference filter runs,
        // so the filter smooths over the repeated values.
        for (int i = 0; i < 16; ++i)
          t[i] = !T ? 128 : (i >= 8 && !TR) ? model.get(x0 + 7, y0 - 1) : model.get(x0 + i, y0 - 1);
        int pl[17], pt[17], ptl;
        std::copy(l, l + 8, pl);
        std::copy(t, t + 16, pt);
        filter_reference(pl, pt, ptl, l, t, TL ? model.get(x0 - 1, y0 - 1) : 128, L, T, TL);
        // All prediction modes read the filtered references, DC included.
        const sample_fn P = [&](int x, int y) { return x == -1 ? (y == -1 ? ptl : pl[y]) : pt[x]; };
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) *model.at(x0 + x, y0 + y) = static_cast<uint8_t>(directional(8, modes[q], x, y, P, L, T));
        if ((coded >> q) & 1) add_residual(model, x0, y0, 8, res + 64 * q);
      }
      avcdec_intra8x8_mb(pic.at(0, 0), pic.stride, modes, m, coded, res, &avcdec_residual_plain());
      ASSERT_EQ(pic.data, model.data) << "availability " << avail << " case " << it;
    }
  }
}

// The standard's Intra_16x16 and 4:2:0 chroma prediction of an N x N block at p.
void smooth_model(plane& p, int x0, int y0, int n, int mode, bool L, bool T) {
  // A mode whose neighbours are unavailable predicts DC.
  if ((mode == 1 && !L) || (mode == 2 && !T) || (mode == 3 && !(L && T))) mode = 0;
  // Both block sizes share one mode numbering here: 0 is DC, 1 horizontal, 2 vertical and 3 plane.
  auto P = [&](int x, int y) { return static_cast<int>(p.get(x0 + x, y0 + y)); };
  int out[16][16];
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      int v;
      if (mode == 2) v = P(x, -1);
      else if (mode == 1) v = P(-1, y);
      else if (mode == 3) {
        // Differences are taken symmetrically around the middle of each side with growing weights.
        // On the last step half - 2 - i is -1, so both sums also read the corner sample.
        const int half = n / 2;
        int H = 0, V = 0;
        for (int i = 0; i < half; ++i) {
          H += (i + 1) * (P(half + i, -1) - P(half - 2 - i, -1));
          V += (i + 1) * (P(-1, half + i) - P(-1, half - 2 - i));
        }
        const int b = n == 16 ? (5 * H + 32) >> 6 : (34 * H + 32) >> 6, c = n == 16 ? (5 * V + 32) >> 6 : (34 * V + 32) >> 6;
        const int a = 16 * (P(-1, n - 1) + P(n - 1, -1));
        // The gradient is centred near the middle of the block. With all references at 100, b and
        // c are 0 and a is 3200, so every sample is (3200 + 16) >> 5 = 100.
        v = std::clamp((a + b * (x - half + 1) + c * (y - half + 1) + 16) >> 5, 0, 255);
      } else if (n == 16) {
        int s = 0;
        for (int i = 0; i < 16; ++i) s += (L ? P(-1, i) : 0) + (T ? P(i, -1) : 0);
        v = L && T ? (s + 16) >> 5 : (L || T ? (s + 8) >> 4 : 128);
      } else {
        // Chroma DC is worked out for each 4x4 block from the four samples directly above it in
        // the top row and the four level with it in the left column.
        const int xo = x & ~3, yo = y & ~3;
        int st = 0, sl = 0;
        for (int i = 0; i < 4; ++i) {
          st += P(xo + i, -1);
          sl += P(-1, yo + i);
        }
        // Blocks on the diagonal average both sides when they can. The upper-right block prefers
        // the top and the lower-left block the left, each using the other side only when its own
        // is missing.
        if ((xo == 0 && yo == 0) || (xo > 0 && yo > 0)) {
          v = L && T ? (st + sl + 4) >> 3 : (T ? (st + 2) >> 2 : (L ? (sl + 2) >> 2 : 128));
        } else if (xo > 0) {
          v = T ? (st + 2) >> 2 : (L ? (sl + 2) >> 2 : 128);
        } else {
          v = L ? (sl + 2) >> 2 : (T ? (st + 2) >> 2 : 128);
        }
      }
      out[y][x] = v;
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) *p.at(x0 + x, y0 + y) = static_cast<uint8_t>(out[y][x]);
}

TEST(IntraPrediction, Intra16x16AndChromaEveryModeAndAvailability) {
  rng r(33);
  for (int avail = 0; avail < 4; ++avail) {
    const avcdec_intra_masks m = masks_for(avail);
    // These modes look only at the left and upper macroblocks, so four availability cases are
    // enough.
    const bool L = avail & 1, T = avail & 2;
    for (int mode = 0; mode < 4; ++mode) {
      for (int it = 0; it < 8; ++it) {
        // 16x16: residual of all 16 blocks when the DC block was coded, else per coded bit.
        plane pic(16, 16, 8);
        pic.fill(r);
        plane model = pic;
        int16_t res[256];
        for (int16_t& v : res) v = static_cast<int16_t>(r.range(-60, 60));
        // Odd iterations set the DC flag, which makes the residual of all 16 blocks count even
        // where the bit in coded is clear.
        const bool dc_coded = it & 1;
        const uint32_t coded = r.next() & 0xFFFF;
        smooth_model(model, 0, 0, 16, mode, L, T);
        for (int k = 0; k < 16; ++k)
          if (dc_coded || ((coded >> k) & 1)) add_residual(model, bx(k), by(k), 4, res + 16 * k);
        avcdec_intra16x16_mb(pic.at(0, 0), pic.stride, mode, m, dc_coded, coded, res, &avcdec_residual_plain());
        ASSERT_EQ(pic.data, model.data) << "16x16 mode " << mode << " availability " << avail;
        // Chroma, Cb then Cr.
        plane cb(8, 8, 8), cr(8, 8, 8);
        cb.fill(r);
        cr.fill(r);
        plane mcb = cb, mcr = cr;
        int16_t cres[128];
        for (int16_t& v : cres) v = static_cast<int16_t>(r.range(-60, 60));
        // Bits 0 to 3 mark the Cb blocks, 4 to 7 the Cr blocks, and 8 and 9 the DC of Cb and Cr. A
        // set DC bit adds the residual of all four blocks of that plane.
        const uint32_t ccoded = r.next() & 0x3FF;
        plane* models[2] = {&mcb, &mcr};
        for (int c = 0; c < 2; ++c) {
          smooth_model(*models[c], 0, 0, 8, mode == 0 ? 0 : mode, L, T);
          for (int k = 0; k < 4; ++k)
            if (((ccoded >> (8 + c)) & 1) || ((ccoded >> (4 * c + k)) & 1))
              add_residual(*models[c], 4 * (k & 1), 4 * (k >> 1), 4, cres + 64 * c + 16 * k);
        }
        avcdec_intra_chroma_mb(cb.at(0, 0), cr.at(0, 0), cb.stride, mode, m, ccoded, cres, &avcdec_residual_plain());
        ASSERT_EQ(cb.data, mcb.data) << "chroma mode " << mode << " availability " << avail;
        ASSERT_EQ(cr.data, mcr.data) << "chroma mode " << mode << " availability " << avail;
      }
    }
  }
}

TEST(IntraPrediction, CornerAndLeftOnlyDc) {
  plane pic(16, 16, 8);
  rng r(34);
  pic.fill(r);
  int16_t res[256] = {};
  // With no neighbour usable, DC has to give 128 everywhere, whatever random samples surround the
  // block.
  avcdec_intra16x16_mb(pic.at(0, 0), pic.stride, 0, masks_for(0), false, 0, res, &avcdec_residual_plain());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pic.get(x, y), 128);
  plane cb(8, 8, 8), cr(8, 8, 8);
  cb.fill(r);
  cr.fill(r);
  // With only the left side, block 1 falls back to the left samples of its own rows, so it equals
  // block 0; blocks 2 and 3 match in the same way.
  avcdec_intra_chroma_mb(cb.at(0, 0), cr.at(0, 0), cb.stride, 0, masks_for(1), 0, res, &avcdec_residual_plain());
  EXPECT_EQ(cb.get(0, 0), cb.get(4, 0));  // blocks 0 and 1 from the first 4 left samples
  EXPECT_EQ(cb.get(0, 4), cb.get(4, 4));
  // An Intra16x16 macroblock with a coded DC block but no AC still adds all 16 blocks.
  plane p2(16, 16, 8);
  std::fill(p2.data.begin(), p2.data.end(), uint8_t{50});
  int16_t dc[256];
  std::fill(dc, dc + 256, int16_t{3});
  // Vertical prediction from a row of 50 plus a residual of 3 gives 53. A kernel that looked only
  // at the zero coded word would leave 50.
  avcdec_intra16x16_mb(p2.at(0, 0), p2.stride, 2, masks_for(3), true, 0, dc, &avcdec_residual_plain());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(p2.get(x, y), 53);
}

}  // namespace
