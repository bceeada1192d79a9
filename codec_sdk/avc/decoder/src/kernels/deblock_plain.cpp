// Deblocking edge filters and the transposition copies of the deblocking work area, plain
// forms. Every filter reads only the samples its formula uses: p1..q1 for chroma, p2..q2 for
// luma below bS 4, p3..q3 for luma bS 4.
#include <cstdlib>

#include "avcdec_internal.h"

namespace zandu::avcdec {
using detail::clip_byte;

namespace {

// Smooths block edges in place, one line of samples across the edge at a time, and copies blocks
// with rows and columns swapped. Each exported filter fixes a filter_kind at compile time;
// filter_lines walks the edge and picks each line's tc0 entry, and filter_line tests the
// thresholds and rewrites the samples. The kernels in edge_filter_plain cover a whole edge from a
// stride, while the functions taking across and step cover half as many lines. Filters overwrite
// their own input, so the order in which overlapping edges run changes the result.
enum class filter_kind { luma, luma_strong, chroma, chroma_strong };

// Filters one line; s points to q0, a is the distance across the edge.
template <filter_kind K>
inline void filter_line(uint8_t* s, int32_t a, int32_t alpha, int32_t beta, int32_t tc0) {
  // Samples are copied to locals before any store, so every formula below sees unfiltered values.
  const int32_t p0 = s[-a], p1 = s[-2 * a], q0 = s[0], q1 = s[a];
  // The comparisons are strict, so an alpha or beta of 0 leaves the line untouched.
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  if constexpr (K == filter_kind::chroma_strong) {
    // The weights add up to 4, so the result cannot exceed 255 and needs no clip.
    s[-a] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  } else if constexpr (K == filter_kind::chroma) {
    const int32_t tc = tc0 + 1;
    // With p1 = p0 = 60, q0 = q1 = 70 and tc0 = 1, delta is (40 - 10 + 4) >> 3 = 4, limited to tc
    // = 2, which gives p0 = 62 and q0 = 68.
    int32_t delta = (4 * (q0 - p0) + (p1 - q1) + 4) >> 3;
    delta = delta < -tc ? -tc : (delta > tc ? tc : delta);
    s[-a] = clip_byte(p0 + delta);
    s[0] = clip_byte(q0 - delta);
  } else if constexpr (K == filter_kind::luma) {
    const int32_t p2 = s[-3 * a], q2 = s[2 * a];
    const int32_t m = (p0 + q0 + 1) >> 1;
    // Ends between tc0 and tc0 + 2, one more for each side that is flat. With tc0 = 0 and neither
    // side flat, delta is forced to 0.
    int32_t tc = tc0;
    // p1 and q1 are limited by the original tc0, not by the growing tc.
    auto clamp_tc = [tc0](int32_t v) { return v < -tc0 ? -tc0 : (v > tc0 ? tc0 : v); };
    if (std::abs(p2 - p0) < beta) {
      s[-2 * a] = clip_byte(p1 + clamp_tc(((p2 + m) >> 1) - p1));
      ++tc;
    }
    if (std::abs(q2 - q0) < beta) {
      s[a] = clip_byte(q1 + clamp_tc(((q2 + m) >> 1) - q1));
      ++tc;
    }
    // Uses the p1 and q1 loaded at the start, not the values just stored.
    int32_t delta = (4 * (q0 - p0) + (p1 - q1) + 4) >> 3;
    delta = delta < -tc ? -tc : (delta > tc ? tc : delta);
    s[-a] = clip_byte(p0 + delta);
    s[0] = clip_byte(q0 - delta);
  } else {
    const int32_t p2 = s[-3 * a], q2 = s[2 * a];
    // For alpha = 40 the limit is 12: a step of 11 may take the long filter, a step of 12 gets the
    // short one.
    const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (std::abs(p2 - p0) < beta && small) {
      const int32_t p3 = s[-4 * a];
      s[-a] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      s[-2 * a] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      s[-3 * a] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      s[-a] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    // Each side decides for itself, so one may change three samples while the other changes only
    // its nearest.
    if (std::abs(q2 - q0) < beta && small) {
      const int32_t q3 = s[3 * a];
      s[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      s[a] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      s[2 * a] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// Lines n = 0..lines-1 at q0 + n·step; chroma line n reads tc0 entry 2n.
template <filter_kind K>
void filter_lines(uint8_t* q0, int32_t across, int32_t step, int lines, int32_t alpha, int32_t beta,
                  const int8_t* tc0) {
  constexpr bool kChroma = K == filter_kind::chroma || K == filter_kind::chroma_strong;
  for (int n = 0; n < lines; ++n) {
    int32_t t = 0;
    // Strong chroma never reads tc0. Strong luma skips lines with a negative entry but ignores the
    // magnitude.
    if constexpr (K != filter_kind::chroma_strong) {
      t = tc0[kChroma ? 2 * n : n];
      // Zero is a valid entry and still filters; only negative values skip the line.
      if (t < 0) continue;
    }
    filter_line<K>(q0 + n * step, across, alpha, beta, t);
  }
}

// A horizontal edge is filtered across rows and walked byte by byte; a vertical edge swaps the two
// distances.
template <filter_kind K, bool Horizontal>
void table_kernel(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  constexpr int kLines = (K == filter_kind::chroma || K == filter_kind::chroma_strong) ? 8 : 16;
  filter_lines<K>(q0, Horizontal ? stride : 1, Horizontal ? 1 : stride, kLines, alpha, beta, tc0);
}

// dst row j, byte i = src[j + i·src_stride]: `rows` rows of `cols` bytes.
void transpose(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int rows, int cols) {
  // Row 2, byte 5 of dst comes from row 5, byte 2 of src. The buffers must not overlap, since
  // stores would destroy bytes still to be read.
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) dst[j * ds + i] = src[j + i * ss];
}

}  // namespace

void avcdec_filter_luma_vedge(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::luma, false>(q0, s, a, b, t);
}
void avcdec_filter_luma_hedge(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::luma, true>(q0, s, a, b, t);
}
void avcdec_filter_chroma_vedge(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::chroma, false>(q0, s, a, b, t);
}
void avcdec_filter_chroma_hedge(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::chroma, true>(q0, s, a, b, t);
}
void avcdec_filter_luma_vedge_strong(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::luma_strong, false>(q0, s, a, b, t);
}
void avcdec_filter_luma_hedge_strong(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::luma_strong, true>(q0, s, a, b, t);
}
void avcdec_filter_chroma_vedge_strong(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::chroma_strong, false>(q0, s, a, b, t);
}
void avcdec_filter_chroma_hedge_strong(uint8_t* q0, int32_t s, int32_t a, int32_t b, const int8_t* t) {
  table_kernel<filter_kind::chroma_strong, true>(q0, s, a, b, t);
}

void avcdec_filter_luma_edge(uint8_t* q0, int32_t across, int32_t step, int32_t a, int32_t b, const int8_t* t) {
  filter_lines<filter_kind::luma>(q0, across, step, 8, a, b, t);
}
void avcdec_filter_luma_edge_strong(uint8_t* q0, int32_t across, int32_t step, int32_t a, int32_t b,
                                    const int8_t* t) {
  filter_lines<filter_kind::luma_strong>(q0, across, step, 8, a, b, t);
}
// Four lines, reading tc0 entries 0, 2, 4 and 6.
void avcdec_filter_chroma_edge(uint8_t* q0, int32_t across, int32_t step, int32_t a, int32_t b, const int8_t* t) {
  filter_lines<filter_kind::chroma>(q0, across, step, 4, a, b, t);
}
void avcdec_filter_chroma_edge_strong(uint8_t* q0, int32_t across, int32_t step, int32_t a, int32_t b,
                                      const int8_t* t) {
  filter_lines<filter_kind::chroma_strong>(q0, across, step, 4, a, b, t);
}

// The four left columns become rows 0..3 and the block's 16 columns rows 4..19, so the edge
// between them lies between rows 3 and 4. dst needs 20 rows of 16 bytes.
void avcdec_transpose_luma_in(uint8_t* dst, const uint8_t* block, const uint8_t* left, int32_t ds, int32_t bs,
                              int32_t ls) {
  transpose(dst, left, ds, ls, 4, 16);
  transpose(dst + 4 * ds, block, ds, bs, 16, 16);
}
// Undoes the layout of avcdec_transpose_luma_in: the first four bytes of each output row are the
// left columns, the other 16 the block.
void avcdec_transpose_luma_out(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) {
  transpose(dst, src, ds, ss, 16, 20);
}
// Same layout as luma for each plane, with 12 rows of 8 bytes; both planes share the strides.
void avcdec_transpose_chroma_in(uint8_t* dcb, uint8_t* dcr, const uint8_t* bcb, const uint8_t* bcr,
                                const uint8_t* lcb, const uint8_t* lcr, int32_t ds, int32_t bs, int32_t ls) {
  transpose(dcb, lcb, ds, ls, 4, 8);
  transpose(dcb + 4 * ds, bcb, ds, bs, 8, 8);
  transpose(dcr, lcr, ds, ls, 4, 8);
  transpose(dcr + 4 * ds, bcr, ds, bs, 8, 8);
}
void avcdec_transpose_chroma_out(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds,
                                 int32_t ss) {
  transpose(dcb, scb, ds, ss, 8, 12);
  transpose(dcr, scr, ds, ss, 8, 12);
}

const avcdec_transpose_kernels& avcdec_transpose_plain() {
  static const avcdec_transpose_kernels k = {avcdec_transpose_luma_out, avcdec_transpose_luma_in,
                                             avcdec_transpose_chroma_out, avcdec_transpose_chroma_in};
  return k;
}

namespace detail {
// Entries are positional and share one signature, so a swapped pair would still compile. The
// strong filters take slots 4..7 in the same order as slots 0..3.
extern const edge_table edge_filter_plain = {
    avcdec_filter_luma_vedge,        avcdec_filter_luma_hedge,        avcdec_filter_chroma_vedge,
    avcdec_filter_chroma_hedge,      avcdec_filter_luma_vedge_strong, avcdec_filter_luma_hedge_strong,
    avcdec_filter_chroma_vedge_strong, avcdec_filter_chroma_hedge_strong};
}  // namespace detail

}  // namespace zandu::avcdec
