#include "recon/deblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avc_tables.h"
#include "avcdec_kernels.h"

namespace avcenc {

namespace {

namespace t = zandu::avc;

bool intra(const avcenc_mb_record* m) { return (m->flags & AVCENC_MB_INTRA) != 0; }
bool field(const avcenc_mb_record* m) { return (m->flags & AVCENC_MB_FIELD) != 0; }
bool same_slice(const avcenc_mb_record* a, const avcenc_mb_record* b) { return (a->flags >> 16) == (b->flags >> 16); }

// Non-zero levels in luma 4x4 block (row, column); with the 8x8 transform, in its 8x8 block.
bool coded(const avcenc_mb_record* m, int row, int col) {
  if (m->flags & (AVCENC_MB_I_PCM | AVCENC_MB_SKIP)) return false;
  if (m->flags & AVCENC_MB_T8X8) {
    const int r0 = row & 2, c0 = col & 2;
    return m->total_coeff[r0 * 4 + c0] | m->total_coeff[r0 * 4 + c0 + 1] | m->total_coeff[(r0 + 1) * 4 + c0] |
           m->total_coeff[(r0 + 1) * 4 + c0 + 1];
  }
  return m->total_coeff[row * 4 + col] != 0;
}

// coded() of all sixteen blocks, bit 4·row + column.
uint32_t coded_mask(const avcenc_mb_record* m) {
  if (m->flags & (AVCENC_MB_I_PCM | AVCENC_MB_SKIP)) return 0;
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= uint32_t{m->total_coeff[i] != 0} << i;
  if (m->flags & AVCENC_MB_T8X8) {
    uint32_t out = 0;
    for (int q = 0; q < 4; ++q) {
      const uint32_t quad = 0x33u << (8 * (q >> 1) + 2 * (q & 1));
      if (mask & quad) out |= quad;
    }
    mask = out;
  }
  return mask;
}
inline bool bit(uint32_t mask, int row, int col) { return (mask >> (4 * row + col)) & 1; }

// Motion of two 8x8 blocks differs (the bS 1 test of the standard): other reference pictures
// or another number of vectors, or vectors of the same picture apart by 4 quarter samples
// horizontally or by `limit` vertically.
bool differ(const avcenc_mb_record* p, int bp, const avcenc_mb_record* q, int bq, const avcenc_deblock_ctx* ctx,
            int limit) {
  auto pic = [&](const avcenc_mb_record* m, int list, int b) {
    const int r = m->motion[list][b].ref;
    if (r < 0) return -1;
    if (ctx->mbaff && field(m)) return 2 * ctx->ref_id[list][(r >> 1) & 31] + ((r & 1) ^ (m->luma_y & 1));
    return ctx->ref_id[list][r & 31];
  };
  auto far = [&](const avcenc_mb_motion& a, const avcenc_mb_motion& b) {
    return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= limit;
  };
  // The same reference indices and vectors in both lists (neighbours that moved alike): the
  // same pictures and no distance, outside MBAFF field macroblocks (whose pictures depend on
  // the macroblock's parity).
  auto same = [](const avcenc_mb_motion& a, const avcenc_mb_motion& b) {
    return a.x == b.x && a.y == b.y && a.ref == b.ref;
  };
  if (!(ctx->mbaff && (field(p) || field(q))) && same(p->motion[0][bp], q->motion[0][bq]) &&
      same(p->motion[1][bp], q->motion[1][bq]))
    return false;
  const int p0 = pic(p, 0, bp), p1 = pic(p, 1, bp), q0 = pic(q, 0, bq), q1 = pic(q, 1, bq);
  const int np = (p0 >= 0) + (p1 >= 0), nq = (q0 >= 0) + (q1 >= 0);
  if (np != nq) return true;
  const avcenc_mb_motion &mp0 = p->motion[0][bp], &mp1 = p->motion[1][bp];
  const avcenc_mb_motion &mq0 = q->motion[0][bq], &mq1 = q->motion[1][bq];
  if (np == 1) {
    const int pp = p0 >= 0 ? p0 : p1, qq = q0 >= 0 ? q0 : q1;
    if (pp != qq) return true;
    return far(p0 >= 0 ? mp0 : mp1, q0 >= 0 ? mq0 : mq1);
  }
  if (np == 0) return false;
  // Two vectors each: the same pair of pictures, compared by picture.
  if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return true;
  if (p0 != p1) {
    return p0 == q0 ? (far(mp0, mq0) || far(mp1, mq1)) : (far(mp0, mq1) || far(mp1, mq0));
  }
  // Both vectors of one picture: either pairing may match.
  return (far(mp0, mq0) || far(mp1, mq1)) && (far(mp0, mq1) || far(mp1, mq0));
}

bool uses_edge(const avcenc_mb_record* mb, const avcenc_mb_record* n, uint16_t usable, const avcenc_deblock_ctx* ctx) {
  return n && usable && (ctx->disable_deblocking_filter_idc != 2 || same_slice(mb, n));
}

void edge_qps(avcenc_mb_record* mb, const avcenc_mb_record* n, int slot, const avcenc_deblock_ctx* ctx) {
  for (int c = 0; c < 3; ++c) {
    mb->edge_qp[3 * c + slot] =
        static_cast<uint8_t>((avcenc_deblock_qp(mb, ctx, c) + avcenc_deblock_qp(n, ctx, c) + 1) >> 1);
  }
}

// The left (vertical) or top (horizontal) macroblock edge.
void bs_edge(avcenc_mb_record* mb, uint32_t coded_mb, const avcenc_deblock_ctx* ctx, bool vertical) {
  const avcenc_mb_record* n = vertical ? mb->left : mb->up;
  uint8_t* bs = vertical ? mb->bs_left : mb->bs_top;
  // Fixed sizes: filled in place, without a call.
  if (vertical) std::memset(bs, 0, sizeof mb->bs_left);
  else std::memset(bs, 0, sizeof mb->bs_top);
  if (!uses_edge(mb, n, vertical ? mb->left_usable : mb->up_usable, ctx)) return;
  edge_qps(mb, n, vertical ? 0 : 1, ctx);
  if (intra(mb) || intra(n)) {
    // Horizontal edges of field macroblocks take 3.
    const uint8_t v = (!vertical && (field(mb) || field(n))) ? 3 : 4;
    std::fill(bs, bs + 4, v);
    mb->any_edge = 1;
    return;
  }
  const bool mixed = field(mb) != field(n);
  const int limit = field(mb) ? 2 : 4;
  const uint32_t coded_n = coded_mask(n);
  for (int k = 0; k < 4; ++k) {
    // Block k along the edge: current (row k, column 0) against the left one's column 3, or
    // current (row 0, column k) against the upper one's row 3.
    const bool c = vertical ? (bit(coded_mb, k, 0) || bit(coded_n, k, 3)) : (bit(coded_mb, 0, k) || bit(coded_n, 3, k));
    uint8_t v;
    if (c) {
      v = 2;
    } else {
      const int cur8 = vertical ? 2 * (k >> 1) : (k >> 1);
      const int nb8 = vertical ? 2 * (k >> 1) + 1 : 2 + (k >> 1);
      v = (mixed || differ(mb, cur8, n, nb8, ctx, limit)) ? 1 : 0;
    }
    bs[k] = v;
    mb->any_edge |= v;
  }
}

void bs_internal(avcenc_mb_record* mb, uint32_t coded_mb, const avcenc_deblock_ctx* ctx) {
  auto& in = mb->bs_internal;
  if (intra(mb)) {
    for (auto& dir : in) {
      for (auto& edge : dir) std::fill(edge, edge + 4, 3);
    }
    mb->any_edge = 1;
    return;
  }
  for (auto& dir : in) {
    for (auto& edge : dir) std::fill(edge, edge + 4, 0);
  }
  const bool b_slice = ctx->slice_type == 1;
  int shape = mb->partition;
  if (b_slice && (mb->flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT))) shape = 3;
  if (mb->flags & AVCENC_MB_SKIP && !b_slice) shape = 0;
  const int limit = field(mb) ? 2 : 4;
  // Partition edges by motion, coded blocks first.
  if (shape == 2 || shape == 3) {  // x = 8
    for (int k = 0; k < 4; ++k) {
      const bool c = bit(coded_mb, k, 1) || bit(coded_mb, k, 2);
      const int top = 2 * (k >> 1);
      in[0][1][k] = c ? 2 : (differ(mb, top, mb, top + 1, ctx, limit) ? 1 : 0);
    }
  }
  if (shape == 1 || shape == 3) {  // y = 8
    for (int k = 0; k < 4; ++k) {
      const bool c = bit(coded_mb, 1, k) || bit(coded_mb, 2, k);
      const int left = k >> 1;
      in[1][1][k] = c ? 2 : (differ(mb, left, mb, left + 2, ctx, limit) ? 1 : 0);
    }
  }
  // Coefficient edges.
  const bool t8 = (mb->flags & AVCENC_MB_T8X8) != 0;
  for (int e = 1; e <= 3; ++e) {
    if (t8 && e != 2) continue;
    for (int k = 0; k < 4; ++k) {
      if (bit(coded_mb, k, e - 1) || bit(coded_mb, k, e)) in[0][e - 1][k] = 2;
      if (bit(coded_mb, e - 1, k) || bit(coded_mb, e, k)) in[1][e - 1][k] = 2;
    }
  }
  for (auto& dir : in) {
    for (auto& edge : dir) {
      for (uint8_t v : edge) mb->any_edge |= v;
    }
  }
}

// tC0 of each strength in the four lines of a segment, by indexA: -1 for bS 0 (not filtered),
// the table's entries for 1..3; bS 4 (the strong filters read none) takes bS 3's.
struct tc0_lines_table {
  uint32_t lines[52][4];
  constexpr tc0_lines_table() : lines{} {
    for (int i = 0; i < 52; ++i) {
      lines[i][0] = 0xFFFFFFFFu;
      for (int b = 1; b <= 3; ++b) lines[i][b] = uint32_t{t::deblock_tc0[i][b - 1]} * 0x01010101u;
    }
  }
};
constexpr tc0_lines_table kTc0Lines;

// What one component's filters take from an averaged QP: alpha (0 where alpha or beta is 0:
// nothing is filtered), beta and the tC0 lines by strength.
struct edge_limits {
  int32_t alpha, beta;
  const uint32_t* tc0;
};

edge_limits limits_of(const avcenc_deblock_ctx* ctx, int qp_av) {
  const int index_a = std::clamp(qp_av + ctx->filter_offset_a, 0, 51);
  const int index_b = std::clamp(qp_av + ctx->filter_offset_b, 0, 51);
  const int32_t beta = t::deblock_beta[index_b];
  return {beta ? int32_t{t::deblock_alpha[index_a]} : 0, beta, kTc0Lines.lines[index_a]};
}

// One edge of 16 luma (or 8 chroma) lines: the strong form when every segment is 4; nothing
// for an edge whose four segments are all 0.
void filter_edge(const avcenc_deblock_ctx* ctx, uint8_t* q0, int32_t stride, bool vertical, bool chroma,
                 const uint8_t* bs, const edge_limits& l) {
  uint32_t segments;
  std::memcpy(&segments, bs, 4);
  if (segments == 0 || l.alpha == 0) return;
  // Each segment's tC0 in its four lines.
  alignas(4) int8_t tc0[16];
  for (int k = 0; k < 4; ++k) std::memcpy(tc0 + 4 * k, &l.tc0[bs[k] < 3 ? bs[k] : 3], 4);
  const bool strong = segments == 0x04040404u;
  const int slot = (chroma ? 2 : 0) + (vertical ? 0 : 1) + (strong ? 4 : 0);
  ctx->filters[slot](q0, stride, l.alpha, l.beta, tc0);
}

void filter_edge(const avcenc_deblock_ctx* ctx, uint8_t* q0, int32_t stride, bool vertical, bool chroma,
                 const uint8_t* bs, int qp_av) {
  uint32_t segments;
  std::memcpy(&segments, bs, 4);
  if (segments != 0) filter_edge(ctx, q0, stride, vertical, chroma, bs, limits_of(ctx, qp_av));
}

// Boundary strength of a macroblock edge between block (prow, pcol) of p and (qrow, qcol) of q
// (4x4 block rows and columns); `mixed` for a frame macroblock against a field one.
int edge_strength(const avcenc_mb_record* p, int prow, int pcol, const avcenc_mb_record* q, int qrow, int qcol,
                  bool horizontal, bool mixed, const avcenc_deblock_ctx* ctx) {
  if (intra(p) || intra(q)) return horizontal && (field(p) || field(q)) ? 3 : 4;
  if (coded(p, prow, pcol) || coded(q, qrow, qcol)) return 2;
  if (mixed) return 1;
  return differ(p, 2 * (prow >> 1) + (pcol >> 1), q, 2 * (qrow >> 1) + (qcol >> 1), ctx, field(q) ? 2 : 4) ? 1 : 0;
}

// One segment of a mixed left edge: 8 luma (4 chroma) lines `step` apart from q0, all against
// one macroblock of the left pair (so one QP and one kind of filter); `bs` by line.
void filter_segment(const avcenc_deblock_ctx* ctx, uint8_t* q0, int32_t step, bool chroma, const int* bs, int qp_av) {
  const int lines = chroma ? 4 : 8;
  bool any = false;
  for (int l = 0; l < lines; ++l) any = any || bs[l] != 0;
  if (!any) return;
  const int index_a = std::clamp(qp_av + ctx->filter_offset_a, 0, 51);
  const int index_b = std::clamp(qp_av + ctx->filter_offset_b, 0, 51);
  const int alpha = t::deblock_alpha[index_a], beta = t::deblock_beta[index_b];
  if (alpha == 0 || beta == 0) return;
  int8_t tc0[8] = {};
  // The chroma line filters read line n's tC0 at entry 2n.
  for (int l = 0; l < lines; ++l)
    tc0[(chroma ? 2 : 1) * l] = bs[l] == 0 ? int8_t{-1} : bs[l] >= 4 ? int8_t{0} : static_cast<int8_t>(t::deblock_tc0[index_a][bs[l] - 1]);
  namespace d = zandu::avcdec;
  const bool strong = bs[0] >= 4;
  if (chroma) (strong ? d::avcdec_filter_chroma_edge_strong : d::avcdec_filter_chroma_edge)(q0, 1, step, alpha, beta, tc0);
  else (strong ? d::avcdec_filter_luma_edge_strong : d::avcdec_filter_luma_edge)(q0, 1, step, alpha, beta, tc0);
}

// The left edge against a pair of the other kind: each line's p samples lie in one member of
// the pair (the sample to its left on the same frame line); lines with the same member are
// filtered together (alternate lines of a frame macroblock, halves of a field one). Chroma
// line k takes the strength of a luma line with the same member and block row: luma line 2k
// of a field macroblock, 4(k / 2) + k % 2 of a frame one.
void filter_mixed_left(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx, int component) {
  const bool q_field = field(mb), left_field = field(mb->left_pair[0]);
  const int q_bottom = q_field ? (mb->luma_y & 1) : ((mb->luma_y >> 4) & 1);
  int member[16], bs[16];
  for (int r = 0; r < 16; ++r) {
    const int pr = q_field ? 2 * r + q_bottom : r + 16 * q_bottom;  // the line's row in its pair
    member[r] = left_field ? (pr & 1) : pr >> 4;
    const int row = left_field ? pr >> 1 : pr & 15;
    bs[r] = edge_strength(mb->left_pair[member[r]], row >> 2, 3, mb, r >> 2, 0, false, true, ctx);
  }
  for (int g = 0; g < 2; ++g) {
    const int first = q_field ? 8 * g : g;
    const avcenc_mb_record* p = mb->left_pair[member[first]];
    const int qp_av = (avcenc_deblock_qp(p, ctx, component) + avcenc_deblock_qp(mb, ctx, component) + 1) >> 1;
    if (component == 0) {
      const int32_t pitch = ctx->luma_pitch * (q_field ? 2 : 1);
      int seg[8];
      for (int l = 0; l < 8; ++l) seg[l] = bs[q_field ? 8 * g + l : g + 2 * l];
      uint8_t* o = ctx->luma + static_cast<int64_t>(mb->luma_y) * ctx->luma_pitch + mb->luma_x;
      filter_segment(ctx, o + static_cast<int64_t>(first) * pitch, q_field ? pitch : 2 * pitch, false, seg, qp_av);
    } else {
      const int32_t pitch = ctx->chroma_pitch * (q_field ? 2 : 1);
      const int cfirst = q_field ? 4 * g : g;
      int seg[4];
      for (int l = 0; l < 4; ++l) seg[l] = bs[q_field ? 2 * (4 * g + l) : 4 * l + g];
      uint8_t* plane = component == 2 ? ctx->cr : ctx->cb;
      uint8_t* o = plane + static_cast<int64_t>(mb->chroma_y) * ctx->chroma_pitch + mb->chroma_x;
      filter_segment(ctx, o + static_cast<int64_t>(cfirst) * pitch, q_field ? pitch : 2 * pitch, true, seg, qp_av);
    }
  }
}

// The top edge of a frame pair's top macroblock under a field pair: its lines of each parity
// against the last lines of the field macroblock of that parity.
void filter_top_over_fields(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx, int component) {
  for (int f = 0; f < 2; ++f) {
    const avcenc_mb_record* p = mb->up_fields[f];
    uint8_t bs[4];
    for (int i = 0; i < 4; ++i) bs[i] = static_cast<uint8_t>(edge_strength(p, 3, i, mb, 0, i, true, true, ctx));
    const int qp_av = (avcenc_deblock_qp(p, ctx, component) + avcenc_deblock_qp(mb, ctx, component) + 1) >> 1;
    if (component == 0) {
      uint8_t* o = ctx->luma + static_cast<int64_t>(mb->luma_y + f) * ctx->luma_pitch + mb->luma_x;
      filter_edge(ctx, o, 2 * ctx->luma_pitch, false, false, bs, qp_av);
    } else {
      uint8_t* plane = component == 2 ? ctx->cr : ctx->cb;
      uint8_t* o = plane + static_cast<int64_t>(mb->chroma_y + f) * ctx->chroma_pitch + mb->chroma_x;
      filter_edge(ctx, o, 2 * ctx->chroma_pitch, false, true, bs, qp_av);
    }
  }
}

}  // namespace

int avcenc_deblock_qp(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx, int component) {
  const int qp = (mb->flags & AVCENC_MB_I_PCM) ? 0 : mb->qp;
  if (component == 0) return qp;
  return t::chroma_qp_of(qp, component == 1 ? ctx->chroma_qp_index_offset : ctx->second_chroma_qp_index_offset);
}

void avcenc_deblock_bs(avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx) {
  mb->any_edge = 0;
  for (int c = 0; c < 3; ++c) mb->edge_qp[3 * c + 2] = static_cast<uint8_t>(avcenc_deblock_qp(mb, ctx, c));
  const uint32_t coded_mb = coded_mask(mb);
  bs_edge(mb, coded_mb, ctx, false);
  bs_edge(mb, coded_mb, ctx, true);
  bs_internal(mb, coded_mb, ctx);
  // Mixed MBAFF edges take their strengths line by line while they are filtered.
  if (mb->left_pair[0] || mb->up_fields[0]) mb->any_edge = 1;
}

void avcenc_deblock_mb(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx) {
  if (ctx->disable_deblocking_filter_idc == 1 || !mb->any_edge) return;
  const bool fld = field(mb);
  const bool internal = !((mb->flags & AVCENC_MB_SKIP) && ctx->slice_type != 1);
  const bool t8 = (mb->flags & AVCENC_MB_T8X8) != 0;
  // The inner edges' limits of each component, once per macroblock (its own QP on both sides).
  uint32_t inner_any = 0;
  if (internal) {
    for (const auto& dir : mb->bs_internal) {
      for (const auto& edge : dir) {
        for (uint8_t v : edge) inner_any |= v;
      }
    }
  }
  edge_limits inner[3] = {};
  if (inner_any) {
    for (int c = 0; c < (ctx->chroma ? 3 : 1); ++c) inner[c] = limits_of(ctx, mb->edge_qp[3 * c + 2]);
  }
  // Luma: vertical edges left to right, then horizontal edges top to bottom.
  {
    const int32_t p = ctx->luma_pitch * (fld ? 2 : 1);
    uint8_t* o = ctx->luma + static_cast<int64_t>(mb->luma_y) * ctx->luma_pitch + mb->luma_x;
    if (mb->left_pair[0]) filter_mixed_left(mb, ctx, 0);
    else filter_edge(ctx, o, p, true, false, mb->bs_left, mb->edge_qp[0]);
    for (int e = 1; inner_any && e <= 3; ++e) {
      if (!t8 || e == 2) filter_edge(ctx, o + 4 * e, p, true, false, mb->bs_internal[0][e - 1], inner[0]);
    }
    if (mb->up_fields[0]) filter_top_over_fields(mb, ctx, 0);
    else filter_edge(ctx, o, p, false, false, mb->bs_top, mb->edge_qp[1]);
    for (int e = 1; inner_any && e <= 3; ++e) {
      if (!t8 || e == 2) filter_edge(ctx, o + 4 * e * p, p, false, false, mb->bs_internal[1][e - 1], inner[0]);
    }
  }
  if (!ctx->chroma) return;
  for (int c = 0; c < 2; ++c) {
    const int32_t p = ctx->chroma_pitch * (fld ? 2 : 1);
    uint8_t* plane = c ? ctx->cr : ctx->cb;
    uint8_t* o = plane + static_cast<int64_t>(mb->chroma_y) * ctx->chroma_pitch + mb->chroma_x;
    const uint8_t* qp = mb->edge_qp + 3 * (c + 1);
    if (mb->left_pair[0]) filter_mixed_left(mb, ctx, 1 + c);
    else filter_edge(ctx, o, p, true, true, mb->bs_left, qp[0]);
    if (inner_any) filter_edge(ctx, o + 4, p, true, true, mb->bs_internal[0][1], inner[1 + c]);
    if (mb->up_fields[0]) filter_top_over_fields(mb, ctx, 1 + c);
    else filter_edge(ctx, o, p, false, true, mb->bs_top, qp[1]);
    if (inner_any) filter_edge(ctx, o + 4 * p, p, false, true, mb->bs_internal[1][1], inner[1 + c]);
  }
}

}  // namespace avcenc
