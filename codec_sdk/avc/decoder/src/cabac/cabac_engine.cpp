// The engine's tables, built at compile time from the shared rangeTabLPS and transitions, and
// context initialisation from the (m, n) pairs.
#include "cabac_engine.h"

#include <algorithm>

namespace zandu::avcdec {

namespace {

constexpr avcdec_cabac_tables build_tables() {
  avcdec_cabac_tables t{};
  for (int p = 0; p < 64; ++p)
    for (int mps = 0; mps < 2; ++mps) {
      const int s = avcdec_cabac_state(p, mps);
      t.next_mps[s] = avcdec_cabac_state(avc::cabac_trans_mps(p), mps);
      t.next_lps[s] = avcdec_cabac_state(avc::cabac_trans_lps[p], p == 0 ? 1 - mps : mps);
    }
  for (int r = 1; r < 512; ++r) {
    int shift = 0;
    while ((r << shift) < 256) ++shift;
    t.renorm[r] = uint8_t(shift);
  }
  for (int p = 0; p < 64; ++p)
    for (int mps = 0; mps < 2; ++mps)
      for (int q = 0; q < 4; ++q) {
        const int lps = avc::cabac_range_lps[p][q];
        t.lps[avcdec_cabac_state(p, mps)] |= uint64_t(lps | t.renorm[lps] << 8) << (16 * q);
      }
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
    ctx[i] = pre <= 63 ? avcdec_cabac_state(63 - pre, 0) : avcdec_cabac_state(pre - 64, 1);
  }
}

}  // namespace zandu::avcdec
