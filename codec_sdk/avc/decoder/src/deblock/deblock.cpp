#include "deblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avc_tables.h"
#include "avcdec_prefetch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandu::avcdec {

namespace {

// 4x4 blocks (raster) that count as holding coefficients: 8x8-transformed macroblocks count
// by quadrant.
uint16_t coded_mask(const avcdec_mb_info& m) {
  // Bit 7 of each byte set for a nonzero count (counts are at most 16), gathered eight at a
  // time by one multiplication.
  auto gather = [](const uint8_t* nz) {
    uint64_t w;
    std::memcpy(&w, nz, 8);
    const uint64_t high = ((w + 0x7F7F7F7F7F7F7F7Full) | w) & 0x8080808080808080ull;
    return uint32_t(((high >> 7) * 0x0102040810204080ull) >> 56);
  };
  uint16_t mask = uint16_t(gather(m.nz) | gather(m.nz + 8) << 8);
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

// |dx| >= 4 or |dy| >= mvy, without branches (the vectors are too varied to predict).
bool far_apart(const avcdec_mv& a, const avcdec_mv& b, int mvy) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return (unsigned(dx + 3) > 6u) | (unsigned(dy + mvy - 1) > unsigned(2 * mvy - 2));
}

// Both components equal, compared as one word.
inline bool same_vector(const avcdec_mv& a, const avcdec_mv& b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

int motion_strength(const avcdec_mb_info& mp, int rp, const avcdec_mb_info& mq, int rq);

// Boundary strength between block p (raster rp of mp) and block q (raster rq of mq).
// Horizontal macroblock edges of intra macroblocks take 4 only between frame macroblocks;
// an edge between a frame and a field macroblock (mixed) takes at least 1. Field macroblocks
// count vertical vector differences from 2 quarter field samples.
int strength(const avcdec_mb_info& mp, int rp, uint16_t cp, const avcdec_mb_info& mq, int rq, uint16_t cq,
             bool mb_edge, bool horizontal, bool mixed) {
  if (mp.intra || mq.intra) return mb_edge && !(horizontal && (mp.field || mq.field)) ? 4 : 3;
  if (((cp >> rp) & 1) || ((cq >> rq) & 1)) return 2;
  if (mixed) return 1;
  return motion_strength(mp, rp, mq, rq);
}

// The strength of two inter blocks without coefficients, by their pictures and vectors.
int motion_strength(const avcdec_mb_info& mp, int rp, const avcdec_mb_info& mq, int rq) {
  const int mvy = mq.field ? 2 : 4;
  auto far = [&](const avcdec_mv& a, const avcdec_mv& b) { return far_apart(a, b, mvy); };
  const int qp8 = (rp >> 3) * 2 + ((rp & 3) >> 1), qq8 = (rq >> 3) * 2 + ((rq & 3) >> 1);
  // The same motion on both sides (two blocks of one partition, or neighbours that moved
  // alike): the same pictures and vectors in both lists give 0 under every rule below.
  // Evaluated whole, without branches.
  const int same = int{same_vector(mp.mv[0][rp], mq.mv[0][rq])} & int{same_vector(mp.mv[1][rp], mq.mv[1][rq])} &
                   int{mp.ref[0][qp8] == mq.ref[0][qq8]} & int{mp.ref[1][qp8] == mq.ref[1][qq8]} &
                   int{mp.ref_pic[0][qp8] == mq.ref_pic[0][qq8]} & int{mp.ref_pic[1][qp8] == mq.ref_pic[1][qq8]};
  if (same) return 0;
  // The pictures referenced (whatever the list) and the vectors that go with them.
  const int32_t p0 = mp.ref[0][qp8] >= 0 ? mp.ref_pic[0][qp8] : -1, p1 = mp.ref[1][qp8] >= 0 ? mp.ref_pic[1][qp8] : -1;
  const int32_t q0 = mq.ref[0][qq8] >= 0 ? mq.ref_pic[0][qq8] : -1, q1 = mq.ref[1][qq8] >= 0 ? mq.ref_pic[1][qq8] : -1;
  const int np = (p0 != -1) + (p1 != -1), nq = (q0 != -1) + (q1 != -1);
  if (np != nq) return 1;
  const avcdec_mv &pm0 = mp.mv[0][rp], &pm1 = mp.mv[1][rp], &qm0 = mq.mv[0][rq], &qm1 = mq.mv[1][rq];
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

// The four blocks of edge e (vertical: column e, horizontal: row e) that hold coefficients on
// either side, bit i for block i: the q side from cq, the p side from the column or row before
// (cp's last one for the macroblock edge).
unsigned coded_edge(uint16_t cp, uint16_t cq, int e, bool horizontal) {
  if (horizontal) return ((cq >> (4 * e)) | (e ? cq >> (4 * e - 4) : unsigned(cp) >> 12)) & 15;
  const unsigned x = ((cq >> e) | (e ? cq >> (e - 1) : unsigned(cp) >> 3)) & 0x1111;  // bits 0, 4, 8, 12
  return (x | x >> 3 | x >> 6 | x >> 9) & 15;
}

// Strengths of an edge's four blocks packed one byte each (block i in byte i).
constexpr uint32_t kAllFour = 0x01010101u;
// Bit i of a 4-bit mask to byte i.
inline uint32_t spread(unsigned bits) { return (bits * 0x00204081u) & kAllFour; }

#if defined(__SSE2__)
// One side of an edge for the motion rules: per list the pictures of its four blocks (-1
// where the list is unused) and their vectors, one 32-bit lane per block.
struct edge_side {
  __m128i id[2], mv[2];
};

// Pictures of a macroblock's four 8x8 blocks per list, -1 where the list is not used.
inline __m128i quadrant_ids(const avcdec_mb_info& m, int l) {
  int32_t refs;
  std::memcpy(&refs, m.ref[l], 4);
  __m128i r = _mm_cvtsi32_si128(refs);
  r = _mm_unpacklo_epi8(r, r);
  r = _mm_srai_epi32(_mm_unpacklo_epi16(r, r), 31);  // all ones where the index is negative
  return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.ref_pic[l])), r);
}

inline __m128i vector_word(const avcdec_mv& v) {
  int32_t w;
  std::memcpy(&w, &v, 4);
  return _mm_cvtsi32_si128(w);
}

// The ids of the blocks of row or column `index`, from the four quadrants' ids.
inline __m128i side_ids(__m128i ids, int index, bool horizontal) {
  if (horizontal) return index < 2 ? _mm_shuffle_epi32(ids, 0x50) : _mm_shuffle_epi32(ids, 0xFA);  // 0 0 1 1, 2 2 3 3
  return index < 2 ? _mm_shuffle_epi32(ids, 0xA0) : _mm_shuffle_epi32(ids, 0xF5);                   // 0 0 2 2, 1 1 3 3
}

// The blocks of row 3 (horizontal edges) or column 3 (vertical) of m: the p side of its
// right or lower neighbour's macroblock edge.
edge_side last_side(const avcdec_mb_info& m, bool horizontal) {
  edge_side s;
  for (int l = 0; l < 2; ++l) {
    s.id[l] = side_ids(quadrant_ids(m, l), 3, horizontal);
    if (horizontal) {
      s.mv[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.mv[l][12]));
    } else {
      const avcdec_mv* c = &m.mv[l][3];
      s.mv[l] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(vector_word(c[0]), vector_word(c[4])),
                                   _mm_unpacklo_epi32(vector_word(c[8]), vector_word(c[12])));
    }
  }
  return s;
}

// All four rows (horizontal edges) or columns (vertical) of m.
void sides_of(const avcdec_mb_info& m, bool horizontal, edge_side out[4]) {
  for (int l = 0; l < 2; ++l) {
    const __m128i ids = quadrant_ids(m, l);
    const __m128i* rows = reinterpret_cast<const __m128i*>(m.mv[l]);
    __m128i r[4] = {_mm_loadu_si128(rows), _mm_loadu_si128(rows + 1), _mm_loadu_si128(rows + 2),
                    _mm_loadu_si128(rows + 3)};
    if (!horizontal) {
      const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
      const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
      r[0] = _mm_unpacklo_epi64(t0, t1);
      r[1] = _mm_unpackhi_epi64(t0, t1);
      r[2] = _mm_unpacklo_epi64(t2, t3);
      r[3] = _mm_unpackhi_epi64(t2, t3);
    }
    const __m128i first = side_ids(ids, 0, horizontal), second = side_ids(ids, 2, horizontal);
    for (int i = 0; i < 4; ++i) {
      out[i].id[l] = i < 2 ? first : second;
      out[i].mv[l] = r[i];
    }
  }
}

// Lanes whose vectors are closer than 4 horizontally and than `limit` + 1 vertically (the
// saturated difference keeps the test exact for any pair of 16-bit vectors).
inline __m128i near_lanes(__m128i a, __m128i b, __m128i limit) {
  const __m128i d = _mm_subs_epi16(a, b);
  const __m128i ad = _mm_max_epi16(d, _mm_subs_epi16(_mm_setzero_si128(), d));
  return _mm_cmpeq_epi32(_mm_cmpgt_epi16(ad, limit), _mm_setzero_si128());
}

// The motion rules of the four block pairs at once: bit i set where pair i takes 1. A pair
// takes 0 when both sides refer to the same pictures, list for list or crossed, and the
// vectors that go with them (unused lists aside) are near.
unsigned motion_bits(const edge_side& p, const edge_side& q, int mvy) {
  // Both sides alike in every lane (one partition, or neighbours that moved alike): 0.
  const __m128i alike = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi32(p.id[0], q.id[0]), _mm_cmpeq_epi32(p.id[1], q.id[1])),
      _mm_and_si128(_mm_cmpeq_epi32(p.mv[0], q.mv[0]), _mm_cmpeq_epi32(p.mv[1], q.mv[1])));
  if (_mm_movemask_epi8(alike) == 0xFFFF) return 0;
  const __m128i limit = _mm_set1_epi32(int32_t(uint32_t(mvy - 1) << 16 | 3u));
  const __m128i none = _mm_set1_epi32(-1);
  const __m128i unused0 = _mm_cmpeq_epi32(p.id[0], none), unused1 = _mm_cmpeq_epi32(p.id[1], none);
  const __m128i straight = _mm_and_si128(_mm_cmpeq_epi32(p.id[0], q.id[0]), _mm_cmpeq_epi32(p.id[1], q.id[1]));
  const __m128i crossed = _mm_and_si128(_mm_cmpeq_epi32(p.id[0], q.id[1]), _mm_cmpeq_epi32(p.id[1], q.id[0]));
  const __m128i straight_near = _mm_and_si128(_mm_or_si128(unused0, near_lanes(p.mv[0], q.mv[0], limit)),
                                              _mm_or_si128(unused1, near_lanes(p.mv[1], q.mv[1], limit)));
  const __m128i crossed_near = _mm_and_si128(_mm_or_si128(unused0, near_lanes(p.mv[0], q.mv[1], limit)),
                                             _mm_or_si128(unused1, near_lanes(p.mv[1], q.mv[0], limit)));
  const __m128i zero_bs =
      _mm_or_si128(_mm_and_si128(straight, straight_near), _mm_and_si128(crossed, crossed_near));
  return ~unsigned(_mm_movemask_ps(_mm_castsi128_ps(zero_bs))) & 15;
}
#endif

// tc0 of each filter index by strength: 0 gives -1 (not filtered), 4 gives 0 (the strong
// filters take no tc0), 1..3 the shared table's entries.
struct tc0_rows {
  uint8_t row[52][8];
  constexpr tc0_rows() : row{} {
    for (int i = 0; i < 52; ++i) {
      row[i][0] = 0xFF;
      for (int s = 1; s <= 3; ++s) row[i][s] = avc::deblock_tc0[i][s - 1];
    }
  }
};
constexpr tc0_rows kTc0ByStrength;

// What the filters of one plane take from the averaged quantiser and q's slice offsets:
// alpha (0 where alpha or beta is 0: nothing is filtered), beta, and tc0 by strength.
struct edge_thresholds {
  int32_t alpha, beta;
  const uint8_t* tc0;
};

inline edge_thresholds thresholds_of(int qp_av, const avcdec_mb_info& mq) {
  const int index_a = std::clamp(qp_av + mq.alpha_offset, 0, 51);
  const int index_b = std::clamp(qp_av + mq.beta_offset, 0, 51);
  const int32_t beta = avc::deblock_beta[index_b];
  return {beta ? int32_t(avc::deblock_alpha[index_a]) : 0, beta, kTc0ByStrength.row[index_a]};
}

// Filters one edge of one plane; bs holds the strength of each 4-line segment (2-line for
// chroma) in byte i, 4 in all of them or none.
void filter_edge(const avcdec_kernel_slots& k, uint8_t* q0, int32_t stride, bool horizontal, bool chroma,
                 uint32_t bs, const edge_thresholds& t) {
  if (!t.alpha) return;
  const bool strong = (bs & 0xFF) == 4;
  // Each segment's tc0 in its four entries.
  auto four = [&](int i) { return uint64_t(t.tc0[(bs >> (8 * i)) & 0xFF]) * kAllFour; };
  const uint64_t lo = four(0) | four(1) << 32, hi = four(2) | four(3) << 32;
  int8_t tc0[16];
  std::memcpy(tc0, &lo, 8);
  std::memcpy(tc0 + 8, &hi, 8);
  k.edge_filter[4 * strong + 2 * chroma + horizontal](q0, stride, t.alpha, t.beta, tc0);
}

}  // namespace

int avcdec_deblock_alpha(int i) { return avc::deblock_alpha[std::clamp(i, 0, 51)]; }
int avcdec_deblock_beta(int i) { return avc::deblock_beta[std::clamp(i, 0, 51)]; }
int avcdec_deblock_tc0(int i, int bs) { return avc::deblock_tc0[std::clamp(i, 0, 51)][std::clamp(bs, 1, 3) - 1]; }

namespace {

// Where one macroblock's samples lie: luma and chroma origins and row strides (doubled for
// a field macroblock of an MBAFF frame).
struct mb_view {
  uint8_t *y, *cb, *cr;
  int32_t sy, sc;
};

// tc0 of each line of a segment from per-line strengths; the chroma kernels read line n's
// at entry 2n.
void line_tc0(const int* bs, int lines, int spacing, int index_a, int8_t* tc0) {
  for (int l = 0; l < lines; ++l)
    tc0[spacing * l] = bs[l] == 0 ? int8_t(-1) : bs[l] >= 4 ? 0 : int8_t(avc::deblock_tc0[index_a][bs[l] - 1]);
}

// One segment of a mixed edge: `lines` lines (8 luma or 4 chroma) from q0 on, `step` apart,
// all with the same p macroblock, so one quantiser and one filter strength kind.
void filter_segment(uint8_t* q0, int32_t across, int32_t step, bool chroma, const int* bs, int qp_av,
                    const avcdec_mb_info& mq) {
  bool any = false;
  for (int l = 0; l < (chroma ? 4 : 8); ++l) any = any || bs[l] != 0;
  if (!any) return;
  const int index_a = std::clamp(qp_av + mq.alpha_offset, 0, 51);
  const int index_b = std::clamp(qp_av + mq.beta_offset, 0, 51);
  const int alpha = avc::deblock_alpha[index_a], beta = avc::deblock_beta[index_b];
  if (!alpha || !beta) return;
  int8_t tc0[8];
  line_tc0(bs, chroma ? 4 : 8, chroma ? 2 : 1, index_a, tc0);
  const bool strong = bs[0] >= 4;
  if (chroma) (strong ? avcdec_filter_chroma_edge_strong : avcdec_filter_chroma_edge)(q0, across, step, alpha, beta, tc0);
  else (strong ? avcdec_filter_luma_edge_strong : avcdec_filter_luma_edge)(q0, across, step, alpha, beta, tc0);
}

// The left edge between macroblocks of a frame and a field pair: each line's p samples
// belong to one member of the left pair. `pair_row(r)` gives the row of the current
// macroblock's line r in its pair (0..31); lines with the same left member are filtered
// together.
void filter_mixed_left(const mb_view& v, const avcdec_mb_info& q, uint16_t cq, const avcdec_mb_info* left_pair[2],
                       bool left_field, bool q_field, bool q_bottom, bool monochrome) {
  uint16_t cl[2] = {coded_mask(*left_pair[0]), coded_mask(*left_pair[1])};
  // Lines 0..15 of the current macroblock: which left member, which row there.
  int member[16], row[16], bs[16];
  for (int r = 0; r < 16; ++r) {
    const int pr = q_field ? 2 * r + q_bottom : r + 16 * q_bottom;
    member[r] = left_field ? (pr & 1) : pr >> 4;
    row[r] = left_field ? pr >> 1 : pr & 15;
    bs[r] = strength(*left_pair[member[r]], 4 * (row[r] >> 2) + 3, cl[member[r]], q, 4 * (r >> 2), cq, true, false,
                     true);
  }
  // Two segments of 8 lines: alternate lines for a frame macroblock, halves for a field one.
  for (int g = 0; g < 2; ++g) {
    int seg[8], first = q_field ? 8 * g : g;
    const int32_t step = q_field ? v.sy : 2 * v.sy;
    for (int l = 0; l < 8; ++l) seg[l] = bs[q_field ? 8 * g + l : g + 2 * l];
    const avcdec_mb_info& p = *left_pair[member[first]];
    filter_segment(v.y + int64_t(first) * v.sy, 1, step, false, seg, (p.qp + q.qp + 1) >> 1, q);
    if (monochrome) continue;
    // Chroma lines take the strength of a luma line with the same left member and block
    // row: line k of a field macroblock that of luma line 2k, line k of a frame one that of
    // luma line 4(k / 2) + k % 2.
    const int cfirst = q_field ? 4 * g : g;
    const int32_t cstep = q_field ? v.sc : 2 * v.sc;
    int cseg[4];
    for (int l = 0; l < 4; ++l) cseg[l] = bs[q_field ? 2 * (4 * g + l) : 4 * l + g];
    for (int comp = 0; comp < 2; ++comp)
      filter_segment((comp ? v.cr : v.cb) + int64_t(cfirst) * v.sc, 1, cstep, true, cseg,
                     (p.qpc[comp] + q.qpc[comp] + 1) >> 1, q);
  }
}

// The top edge of a frame macroblock under a field pair: the current macroblock's lines of
// each parity against the last lines of the field macroblock of that parity.
void filter_top_over_fields(const mb_view& v, const avcdec_mb_info& q, uint16_t cq, const avcdec_mb_info* above[2],
                            const avcdec_kernel_slots& k, bool monochrome) {
  for (int f = 0; f < 2; ++f) {
    const avcdec_mb_info& p = *above[f];
    const uint16_t cp = coded_mask(p);
    uint32_t bs = 0;
    for (int i = 0; i < 4; ++i) bs |= uint32_t(strength(p, 12 + i, cp, q, i, cq, true, true, true)) << (8 * i);
    if (!bs) continue;
    filter_edge(k, v.y + f * v.sy, 2 * v.sy, true, false, bs, thresholds_of((p.qp + q.qp + 1) >> 1, q));
    if (monochrome) continue;
    for (int comp = 0; comp < 2; ++comp)
      filter_edge(k, (comp ? v.cr : v.cb) + f * v.sc, 2 * v.sc, true, true, bs,
                  thresholds_of((p.qpc[comp] + q.qpc[comp] + 1) >> 1, q));
  }
}

// Every edge of macroblock q: the left edge against `left` (normal) or the left pair
// (`mixed_left`), the top edge against `top` (mixed when the kinds differ) or the two field
// macroblocks above (`top_fields`), and the inner edges.
struct mb_edges {
  const avcdec_mb_info* left = nullptr;
  const avcdec_mb_info* left_pair[2] = {nullptr, nullptr};
  bool left_field = false;
  const avcdec_mb_info* top = nullptr;
  const avcdec_mb_info* top_fields[2] = {nullptr, nullptr};
  bool top_mixed = false;
  bool q_bottom = false;
};

// Strengths of q's edges in one direction (vertical edges left to right, horizontal ones top
// to bottom), packed: edge 0 against n (none where n is null), edges 1..3 inside q.
// `top_mixed`: the upper macroblock is of the other kind (frame or field).
template <bool Horizontal>
void direction_strengths(const avcdec_mb_info& q, uint16_t cq, const avcdec_mb_info* n, bool top_mixed,
                         bool uniform, uint32_t out[4]) {
#if defined(__SSE2__)
  const int mvy = q.field ? 2 : 4;
  edge_side qs[4];  // q's columns or rows, found when the motion rules first need them
  bool have_sides = false;
#endif
#pragma GCC unroll 4
  for (int e = 0; e < 4; ++e) {
    out[e] = 0;
    if ((e == 0 && !n) || (q.transform8x8 && (e & 1))) continue;  // odd edges: neither luma nor chroma
    const avcdec_mb_info& p = e ? q : *n;
    if (p.intra || q.intra) {
      out[e] = (e == 0 && !(Horizontal && (p.field || q.field)) ? 4 : 3) * kAllFour;
      continue;
    }
    // Bit i: block i of the edge holds coefficients on either side (strength 2). Edges where
    // all four do (most of them in detailed pictures) need no other rule.
    const unsigned coded = coded_edge(e ? cq : coded_mask(p), cq, e, Horizontal);
    if (coded == 15) {
      out[e] = 2 * kAllFour;
      continue;
    }
    // The other blocks: none inside a macroblock of one motion, 1 on a mixed edge (neither
    // side intra), else by the motion rules.
    unsigned moved = 0;
    if (e == 0 && Horizontal && top_mixed) {
      moved = 15;
    } else if (e == 0 || !uniform) {
#if defined(__SSE2__)
      if (!have_sides) {
        sides_of(q, Horizontal, qs);
        have_sides = true;
      }
      moved = motion_bits(e ? qs[e - 1] : last_side(p, Horizontal), qs[e], mvy);
#else
      for (int i = 0; i < 4; ++i) {
        const int rq = Horizontal ? 4 * e + i : 4 * i + e;
        const int rp = e == 0 ? (Horizontal ? 12 + i : 4 * i + 3) : (Horizontal ? rq - 4 : rq - 1);
        moved |= unsigned(motion_strength(p, rp, q, rq)) << i;
      }
#endif
    }
    out[e] = 2 * spread(coded) | spread(moved & ~coded);
  }
}

void filter_mb(const mb_view& v, const avcdec_mb_info& q, const mb_edges& n, bool monochrome,
               const avcdec_kernel_slots& k) {
  const uint16_t cq = coded_mask(q);
  // Every strength first (from the records only), then the edges in filter order.
  const avcdec_mb_info* const nb[2] = {n.left, n.top};
  const bool uniform = q.kind == kMbP16x16 || q.kind == kMbPSkip || q.kind == kMbB16x16;
  uint32_t bs[2][4];
  direction_strengths<false>(q, cq, nb[0], false, uniform, bs[0]);
  direction_strengths<true>(q, cq, nb[1], n.top_mixed, uniform, bs[1]);
  edge_thresholds inner[3];
  bool inner_ready = false;
  for (int dir = 0; dir < 2; ++dir) {
    const bool horizontal = dir == 1;
    // Macroblock edges against the other kind of MBAFF pair (no strengths above: no nb).
    if (!horizontal && n.left_pair[0])
      filter_mixed_left(v, q, cq, const_cast<const avcdec_mb_info**>(n.left_pair), n.left_field, q.field != 0,
                        n.q_bottom, monochrome);
    if (horizontal && n.top_fields[0])
      filter_top_over_fields(v, q, cq, const_cast<const avcdec_mb_info**>(n.top_fields), k, monochrome);
    for (int e = 0; e < 4; ++e) {
      const uint32_t s = bs[dir][e];
      if (!s) continue;
      // Thresholds of luma, Cb and Cr: the inner edges' once per macroblock (q on both sides).
      edge_thresholds outer[3];
      const edge_thresholds* t = inner;
      if (e == 0) {
        const avcdec_mb_info& p = *nb[dir];
        outer[0] = thresholds_of((p.qp + q.qp + 1) >> 1, q);
        outer[1] = thresholds_of((p.qpc[0] + q.qpc[0] + 1) >> 1, q);
        outer[2] = thresholds_of((p.qpc[1] + q.qpc[1] + 1) >> 1, q);
        t = outer;
      } else if (!inner_ready) {
        inner[0] = thresholds_of(q.qp, q);
        inner[1] = thresholds_of(q.qpc[0], q);
        inner[2] = thresholds_of(q.qpc[1], q);
        inner_ready = true;
      }
      uint8_t* at = horizontal ? v.y + 4 * e * v.sy : v.y + 4 * e;
      filter_edge(k, at, v.sy, horizontal, false, s, t[0]);
      if (!monochrome && (e & 1) == 0) {
        const int32_t off = horizontal ? 2 * e * v.sc : 2 * e;
        filter_edge(k, v.cb + off, v.sc, horizontal, true, s, t[1]);
        filter_edge(k, v.cr + off, v.sc, horizontal, true, s, t[2]);
      }
    }
  }
}

// The picture has left the caches by the time it is filtered, and each line of a vertical
// edge is a cache line of its own: the lines of the macroblock four on (eight in chroma) are
// fetched ahead, once per cache line.
// `rows`: the luma lines of the macroblock (32 for an MBAFF pair), half as many in chroma.
void prefetch_ahead(const mb_view& v, int mx, int width_mbs, bool monochrome, int rows = 16) {
  const auto fetch = avcdec_prefetch;
  if ((mx & 3) == 0 && mx + 4 < width_mbs)
    for (int r = 0; r < rows; ++r) fetch(v.y + int64_t(r) * v.sy + 64);
  if (!monochrome && (mx & 7) == 0 && mx + 8 < width_mbs)
    for (int r = 0; r < rows / 2; ++r) {
      fetch(v.cb + int64_t(r) * v.sc + 64);
      fetch(v.cr + int64_t(r) * v.sc + 64);
    }
}

// Two records the strengths will read soon (the second may be absent): the records have
// left the caches with the picture.
void prefetch_records(const avcdec_mb_info* m, const avcdec_mb_info* other) {
  const auto fetch = [](const avcdec_mb_info* r) {
    const char* b = reinterpret_cast<const char*>(r);
    for (size_t o = 0; o < sizeof(avcdec_mb_info); o += 64) avcdec_prefetch(b + o);
  };
  fetch(m);
  if (other) fetch(other);
}

// A neighbour the current macroblock's edge is filtered against (same slice for idc 2).
const avcdec_mb_info* usable(const avcdec_mb_info* n, const avcdec_mb_info& q) {
  if (!n || n->slice < 0 || (q.filter_idc == 2 && n->slice != q.slice)) return nullptr;
  return n;
}

}  // namespace

void avcdec_deblock_picture(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                            bool monochrome, bool mbaff, const avcdec_kernel_slots& k) {
  avcdec_deblock_rows(pic, mbs, width_mbs, height_mbs, monochrome, mbaff, k, 0, height_mbs);
}

void avcdec_deblock_rows(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                         bool monochrome, bool mbaff, const avcdec_kernel_slots& k, int from, int to) {
  const int w = width_mbs;
  from = std::max(from, 0);
  to = std::min(to, height_mbs);
  if (!mbaff) {
    for (int my = from; my < to; ++my)
      for (int mx = 0; mx < w; ++mx) {
        const avcdec_mb_info& q = mbs[my * w + mx];
        if (q.slice < 0 || q.filter_idc == 1) continue;
        mb_edges n;
        n.left = usable(mx > 0 ? &mbs[my * w + mx - 1] : nullptr, q);
        n.top = usable(my > 0 ? &mbs[(my - 1) * w + mx] : nullptr, q);
        const mb_view v{pic.y + int64_t(my) * 16 * pic.stride_y + mx * 16,
                        pic.cb + int64_t(my) * 8 * pic.stride_c + mx * 8,
                        pic.cr + int64_t(my) * 8 * pic.stride_c + mx * 8, pic.stride_y, pic.stride_c};
        prefetch_ahead(v, mx, w, monochrome);
        if (mx + 2 < w) prefetch_records(&q + 2, my > 0 ? &q + 2 - w : nullptr);  // two on, and above it
        filter_mb(v, q, n, monochrome, k);
      }
    return;
  }
  // MBAFF frames: pairs in address order, top then bottom macroblock.
  for (int py = from / 2; py < to / 2; ++py)
    for (int mx = 0; mx < w; ++mx)
      for (int b = 0; b < 2; ++b) {
        const int my = 2 * py + b;
        if (b == 0) {
          // Ahead of the pair: its lines four pairs on, the records of the pair two on and
          // of the pair above that.
          const mb_view pair{pic.y + 32 * int64_t(py) * pic.stride_y + mx * 16,
                             pic.cb + 16 * int64_t(py) * pic.stride_c + mx * 8,
                             pic.cr + 16 * int64_t(py) * pic.stride_c + mx * 8, pic.stride_y, pic.stride_c};
          prefetch_ahead(pair, mx, w, monochrome, 32);
          if (mx + 2 < w) {
            prefetch_records(&mbs[my * w + mx + 2], &mbs[(my + 1) * w + mx + 2]);
            if (py > 0) prefetch_records(&mbs[(my - 2) * w + mx + 2], &mbs[(my - 1) * w + mx + 2]);
          }
        }
        const avcdec_mb_info& q = mbs[my * w + mx];
        if (q.slice < 0 || q.filter_idc == 1) continue;
        const bool field = q.field != 0;
        mb_edges n;
        n.q_bottom = b != 0;
        const avcdec_mb_info* lt = usable(mx > 0 ? &mbs[2 * py * w + mx - 1] : nullptr, q);
        if (lt) {
          const avcdec_mb_info* lb = usable(&mbs[(2 * py + 1) * w + mx - 1], q);
          if ((lt->field != 0) == field) {
            n.left = b ? lb : lt;
          } else if (lb) {
            n.left_pair[0] = lt;
            n.left_pair[1] = lb;
            n.left_field = lt->field != 0;
          }
        }
        if (!field && b) {
          n.top = usable(&mbs[(my - 1) * w + mx], q);  // the top macroblock of the same pair
        } else if (py > 0) {
          const avcdec_mb_info* at = usable(&mbs[(2 * py - 2) * w + mx], q);
          if (at) {
            const avcdec_mb_info* ab = usable(&mbs[(2 * py - 1) * w + mx], q);
            if (!ab) {
              n.top = at->field && field && !b ? at : nullptr;
            } else if (!field && at->field) {
              n.top_fields[0] = at;
              n.top_fields[1] = ab;
            } else if (field && at->field) {
              n.top = b ? ab : at;
            } else {
              n.top = ab;
              n.top_mixed = field;
            }
          }
        }
        const int64_t row = field ? 32 * int64_t(py) + b : 16 * int64_t(my);
        const int64_t crow = field ? 16 * int64_t(py) + b : 8 * int64_t(my);
        const int32_t f = field ? 2 : 1;
        const mb_view v{pic.y + row * pic.stride_y + mx * 16, pic.cb + crow * pic.stride_c + mx * 8,
                        pic.cr + crow * pic.stride_c + mx * 8, f * pic.stride_y, f * pic.stride_c};
        filter_mb(v, q, n, monochrome, k);
      }
}

}  // namespace zandu::avcdec
