// The engine's tables, built at compile time from the shared rangeTabLPS and transitions, and
// context initialisation from the (m, n) pairs.
#include "cabac_engine.h"

#include <algorithm>

namespace zandu::avcdec {

namespace {

constexpr avcdec_cabac_tables build_tables() {
  avcdec_cabac_tables t{};
  for (int p = 0; p < 64; ++p)
    for (int q = 0; q < 4; ++q) t.lps[4 * p + 4 + q] = avc::cabac_range_lps[p][q];
  for (int p = 0; p < 64; ++p)
    for (int mps = 0; mps < 2; ++mps) {
      const int s = 4 * p + 2 * mps;
      t.trans[s + 1] = uint8_t((avc::cabac_trans_mps(p) << 2) | (mps << 1) | mps);
      const int lps_mps = p == 0 ? 1 - mps : mps;
      t.trans[s] = uint8_t((avc::cabac_trans_lps[p] << 2) | (lps_mps << 1) | (1 - mps));
    }
  for (int r = 1; r < 512; ++r) {
    int shift = 0;
    while ((r << shift) < 256) ++shift;
    t.renorm[r] = uint8_t(shift);
  }
  for (int i = 4; i < 260; ++i) t.lps_shift[i] = t.renorm[t.lps[i]];
  return t;
}

}  // namespace

constexpr avcdec_cabac_tables kAvcdecCabac = build_tables();

void avcdec_cabac_init_contexts(uint8_t* ctx, bool intra_slice, int cabac_init_idc, int qp) {
  const auto& mn = intra_slice             ? avc::cabac_init_mn_i
                   : cabac_init_idc == 1   ? avc::cabac_init_mn_pb1
                   : cabac_init_idc == 2   ? avc::cabac_init_mn_pb2
                                           : avc::cabac_init_mn_pb0;
  const int q = std::clamp(qp, 0, 51);
  for (int i = 0; i < avc::CABAC_CONTEXTS; ++i) {
    const int pre = std::clamp(((mn[i][0] * q) >> 4) + mn[i][1], 1, 126);
    ctx[i] = uint8_t(pre <= 63 ? (63 - pre) << 2 : ((pre - 64) << 2) + 2);
  }
}

}  // namespace zandu::avcdec
