#include "deblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avc_tables.h"

namespace zandu::avcdec {

namespace {

// 4x4 blocks (raster) that count as holding coefficients: 8x8-transformed macroblocks count
// by quadrant.
uint16_t coded_mask(const avcdec_mb_info& m) {
  uint16_t mask = 0;
  for (int r = 0; r < 16; ++r)
    if (m.nz[r]) mask |= uint16_t(1u << r);
  if (m.transform8x8) {
    uint16_t out = 0;
    for (int q = 0; q < 4; ++q) {
      const uint16_t quad = uint16_t(0x33u << (8 * (q >> 1) + 2 * (q & 1)));
      if (mask & quad) out |= quad;
    }
    mask = out;
  }
  return mask;
}

struct limits {
  int mvy;        // vertical vector difference that counts
  bool field;
};

// |dx| >= 4 or |dy| >= mvy, without branches (the vectors are too varied to predict).
bool far_apart(avcdec_mv a, avcdec_mv b, int mvy) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return (unsigned(dx + 3) > 6u) | (unsigned(dy + mvy - 1) > unsigned(2 * mvy - 2));
}

// Boundary strength between block p (raster rp of mp) and block q (raster rq of mq).
int strength(const avcdec_mb_info& mp, int rp, uint16_t cp, const avcdec_mb_info& mq, int rq, uint16_t cq,
             bool mb_edge, bool horizontal, const limits& lim) {
  if (mp.intra || mq.intra) return mb_edge && !(lim.field && horizontal) ? 4 : 3;
  auto far = [&](avcdec_mv a, avcdec_mv b) { return far_apart(a, b, lim.mvy); };
  if (((cp >> rp) & 1) || ((cq >> rq) & 1)) return 2;
  const int qp8 = (rp >> 3) * 2 + ((rp & 3) >> 1), qq8 = (rq >> 3) * 2 + ((rq & 3) >> 1);
  // The pictures referenced (whatever the list) and the vectors that go with them.
  const int32_t p0 = mp.ref[0][qp8] >= 0 ? mp.ref_pic[0][qp8] : -1, p1 = mp.ref[1][qp8] >= 0 ? mp.ref_pic[1][qp8] : -1;
  const int32_t q0 = mq.ref[0][qq8] >= 0 ? mq.ref_pic[0][qq8] : -1, q1 = mq.ref[1][qq8] >= 0 ? mq.ref_pic[1][qq8] : -1;
  const int np = (p0 != -1) + (p1 != -1), nq = (q0 != -1) + (q1 != -1);
  if (np != nq) return 1;
  const avcdec_mv pm0 = mp.mv[0][rp], pm1 = mp.mv[1][rp], qm0 = mq.mv[0][rq], qm1 = mq.mv[1][rq];
  if (np == 1) {
    const int32_t pr = p0 != -1 ? p0 : p1, qr = q0 != -1 ? q0 : q1;
    if (pr != qr) return 1;
    return far(p0 != -1 ? pm0 : pm1, q0 != -1 ? qm0 : qm1) ? 1 : 0;
  }
  if (np == 0) return 0;
  if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return 1;
  if (p0 != p1) {
    if (p0 == q0) return (far(pm0, qm0) || far(pm1, qm1)) ? 1 : 0;
    return (far(pm0, qm1) || far(pm1, qm0)) ? 1 : 0;
  }
  // Both vectors refer to the same picture on both sides.
  return ((far(pm0, qm0) || far(pm1, qm1)) && (far(pm0, qm1) || far(pm1, qm0))) ? 1 : 0;
}

struct edge_params {
  int alpha, beta;
  int8_t tc0[16];
};

// Filters one edge of one plane; bs[4] per 4-line segment (2-line for chroma).
void filter_edge(const avcdec_kernel_slots& k, uint8_t* q0, int32_t stride, bool horizontal, bool chroma,
                 const int bs[4], int qp_av, const avcdec_mb_info& mq) {
  const int index_a = std::clamp(qp_av + mq.alpha_offset, 0, 51);
  const int index_b = std::clamp(qp_av + mq.beta_offset, 0, 51);
  const int alpha = avc::deblock_alpha[index_a], beta = avc::deblock_beta[index_b];
  if (!alpha || !beta) return;
  const bool strong = bs[0] == 4;
  int8_t tc0[16];
  for (int l = 0; l < 16; ++l) {
    const int s = bs[l >> 2];
    tc0[l] = s == 0 ? int8_t(-1) : strong ? 0 : int8_t(avc::deblock_tc0[index_a][s - 1]);
  }
  k.edge_filter[4 * strong + 2 * chroma + horizontal](q0, stride, alpha, beta, tc0);
}

}  // namespace

int avcdec_deblock_alpha(int i) { return avc::deblock_alpha[std::clamp(i, 0, 51)]; }
int avcdec_deblock_beta(int i) { return avc::deblock_beta[std::clamp(i, 0, 51)]; }
int avcdec_deblock_tc0(int i, int bs) { return avc::deblock_tc0[std::clamp(i, 0, 51)][std::clamp(bs, 1, 3) - 1]; }

void avcdec_deblock_picture(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                            bool monochrome, bool field, const avcdec_kernel_slots& k) {
  avcdec_deblock_rows(pic, mbs, width_mbs, height_mbs, monochrome, field, k, 0, height_mbs);
}

void avcdec_deblock_rows(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                         bool monochrome, bool field, const avcdec_kernel_slots& k, int from, int to) {
  const limits lim{field ? 2 : 4, field};
  for (int my = std::max(from, 0); my < std::min(to, height_mbs); ++my) {
    for (int mx = 0; mx < width_mbs; ++mx) {
      const avcdec_mb_info& q = mbs[my * width_mbs + mx];
      if (q.slice < 0 || q.filter_idc == 1) continue;
      const avcdec_mb_info* left = mx > 0 ? &mbs[my * width_mbs + mx - 1] : nullptr;
      const avcdec_mb_info* top = my > 0 ? &mbs[(my - 1) * width_mbs + mx] : nullptr;
      if (left && (left->slice < 0 || (q.filter_idc == 2 && left->slice != q.slice))) left = nullptr;
      if (top && (top->slice < 0 || (q.filter_idc == 2 && top->slice != q.slice))) top = nullptr;
      const uint16_t cq = coded_mask(q);
      const bool uniform = q.kind == kMbP16x16 || q.kind == kMbPSkip || q.kind == kMbB16x16;
      uint8_t* y = pic.y + int64_t(my) * 16 * pic.stride_y + mx * 16;
      uint8_t* cb = pic.cb + int64_t(my) * 8 * pic.stride_c + mx * 8;
      uint8_t* cr = pic.cr + int64_t(my) * 8 * pic.stride_c + mx * 8;
      for (int dir = 0; dir < 2; ++dir) {
        const bool horizontal = dir == 1;
        const avcdec_mb_info* nb = horizontal ? top : left;
        for (int e = 0; e < 4; ++e) {
          if (e == 0 && !nb) continue;
          if (q.transform8x8 && (e & 1)) continue;  // no luma edge there, and chroma has none
          const avcdec_mb_info& p = e == 0 ? *nb : q;
          const uint16_t cp = e == 0 ? coded_mask(p) : cq;
          int bs[4];
          if (p.intra || q.intra) {
            bs[0] = bs[1] = bs[2] = bs[3] = e == 0 && !(lim.field && horizontal) ? 4 : 3;
          } else {
            for (int i = 0; i < 4; ++i) {
              const int rq = horizontal ? 4 * e + i : 4 * i + e;
              const int rp = e == 0 ? (horizontal ? 12 + i : 4 * i + 3) : (horizontal ? rq - 4 : rq - 1);
              // Inside a macroblock of one motion only coefficients make an edge.
              bs[i] = e && uniform ? (((cq >> rp) | (cq >> rq)) & 1) * 2 : strength(p, rp, cp, q, rq, cq, e == 0, horizontal, lim);
            }
          }
          if (!bs[0] && !bs[1] && !bs[2] && !bs[3]) continue;
          uint8_t* at = horizontal ? y + 4 * e * pic.stride_y : y + 4 * e;
          filter_edge(k, at, pic.stride_y, horizontal, false, bs, (p.qp + q.qp + 1) >> 1, q);
          if (!monochrome && (e & 1) == 0) {
            const int32_t off = horizontal ? 2 * e * pic.stride_c : 2 * e;
            filter_edge(k, cb + off, pic.stride_c, horizontal, true, bs, (p.qpc[0] + q.qpc[0] + 1) >> 1, q);
            filter_edge(k, cr + off, pic.stride_c, horizontal, true, bs, (p.qpc[1] + q.qpc[1] + 1) >> 1, q);
          }
        }
      }
    }
  }
}

}  // namespace zandu::avcdec
