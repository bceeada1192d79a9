// Parameters outside every stream's range (as a damaged stream could produce them) keep every
// form defined: the sanitizers watch for overflow, and the results follow the formulas.
#include <gtest/gtest.h>

#include <climits>

#include "avcdec_internal.h"
#include "avcdec_kernels.h"
#include "test_util.h"

namespace {

using namespace zandu::avcdec;
using avcdec_test::plane;
using avcdec_test::rng;

TEST(DamagedInput, WeightsOffsetsAndDenominators) {
  const int32_t extremes[] = {INT_MIN, -70000, -32769, 32768, 70000, INT_MAX};
  const avcdec_kernel_set* sets[] = {&avcdec_plain_set(), &avcdec_isse_set()};
  for (const avcdec_kernel_set* set : sets) {
    for (int32_t w : extremes) {
      for (int32_t o : extremes) {
        plane a(16, 16, 0), b(16, 16, 0);
        rng r(static_cast<uint64_t>(w) ^ static_cast<uint64_t>(o));
        a.fill(r);
        b.fill(r);
        set->weighted[0](a.at(0, 0), a.stride, 9, w, o);  // logWD is taken as 0..7
        set->bipred[0](a.at(0, 0), b.at(0, 0), a.stride, b.stride, -3, w, o, o);
      }
    }
  }
  // The plain one-list form computes exactly: 255 · INT_MAX clamps to 255, with INT_MIN to 0.
  uint8_t v[4] = {255, 255, 255, 255};
  detail::weighted_plain[9](v, 2, 0, INT_MAX, 0);
  EXPECT_EQ(v[0], 255);
  detail::weighted_plain[9](v, 2, 0, INT_MIN, 0);
  EXPECT_EQ(v[0], 0);
}

TEST(DamagedInput, ThresholdsFractionsAndModes) {
  rng r(41);
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    plane p(16, 16, 8);
    p.fill(r);
    const int8_t tc0[16] = {127, -128, 127, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int slot = 0; slot < 8; ++slot) {
      set->edge_filter[slot]((slot & 1) ? p.at(0, 4) : p.at(4, 0), p.stride, INT_MAX, INT_MAX, tc0);
      set->edge_filter[slot]((slot & 1) ? p.at(0, 4) : p.at(4, 0), p.stride, INT_MIN, INT_MIN, tc0);
    }
    plane cb(8, 8, 8), out(8, 8, 8);
    cb.fill(r);
    set->chroma_put[0](out.at(0, 0), out.at(0, 0), cb.at(0, 0), cb.at(0, 0), out.stride, cb.stride, 8, -9, 1000);
  }
  // Unknown intra mode codes predict DC.
  plane a(16, 16, 8), b(16, 16, 8);
  a.fill(r);
  b = a;
  uint8_t bad[16], dc[16];
  std::fill(bad, bad + 16, uint8_t{200});
  std::fill(dc, dc + 16, uint8_t{2});
  int16_t res[256] = {};
  avcdec_intra4x4_mb(a.at(0, 0), a.stride, bad, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, res, &avcdec_residual_plain());
  avcdec_intra4x4_mb(b.at(0, 0), b.stride, dc, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, res, &avcdec_residual_plain());
  EXPECT_EQ(a.data, b.data);
  avcdec_intra16x16_mb(a.at(0, 0), a.stride, 77, {1, 1, 0, 0}, false, 0, res, &avcdec_residual_plain());
  avcdec_intra16x16_mb(b.at(0, 0), b.stride, 0, {1, 1, 0, 0}, false, 0, res, &avcdec_residual_plain());
  EXPECT_EQ(a.data, b.data);
}

}  // namespace
