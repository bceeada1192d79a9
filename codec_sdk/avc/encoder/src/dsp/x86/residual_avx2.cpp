// AVX2 members of the SIMD residual tier: the quantiser, sixteen raster coefficients a step
// (a whole 4x4 block, or two rows of an 8x8 block), with the SSE2 quantiser's arithmetic; the
// forward 4x4 transform of a grid of blocks, four blocks a step; and the inter luma and chroma
// routines whole, four 4x4 blocks or two 8x8 blocks at a time from the residual to the
// reconstruction, the coefficients kept in registers between the transforms, the quantiser and
// the scaling. Their inverse side is the decoder's SIMD tier's arithmetic (16-bit
// intermediates with wrap-around), so the pixels equal those of its kernels.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include "avc_tables.h"
#include "dsp/x86/lane_stages.h"
#include "dsp/x86/residual_sse2.h"

namespace avcenc {

namespace {

// y0 = x0 + x1 + x2 + x3, y1 = 2x0 + x1 - x2 - 2x3, y2 = x0 - x1 - x2 + x3,
// y3 = x0 - 2x1 + 2x2 - x3, lane by lane in 16 bits.
inline void core4(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
  const __m256i s03 = _mm256_add_epi16(x0, x3), s12 = _mm256_add_epi16(x1, x2);
  const __m256i d03 = _mm256_sub_epi16(x0, x3), d12 = _mm256_sub_epi16(x1, x2);
  x0 = _mm256_add_epi16(s03, s12);
  x1 = _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12);
  x2 = _mm256_sub_epi16(s03, s12);
  x3 = _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12));
}

// Rows r0..r3 of four 4x4 blocks (two in each 128-bit half) become their columns.
inline void transpose4(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i t0 = _mm256_unpacklo_epi16(r0, r1), t1 = _mm256_unpacklo_epi16(r2, r3);
  const __m256i t2 = _mm256_unpackhi_epi16(r0, r1), t3 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1), u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3), u3 = _mm256_unpackhi_epi32(t2, t3);
  r0 = _mm256_unpacklo_epi64(u0, u2);
  r1 = _mm256_unpackhi_epi64(u0, u2);
  r2 = _mm256_unpacklo_epi64(u1, u3);
  r3 = _mm256_unpackhi_epi64(u1, u3);
}

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Row y of four 4x4 blocks at pitch p: a row of four blocks (Across 4), or the rows y of two
// blocks side by side over the rows y of the two below them (Across 2), widened to 16 bits.
template <int Across>
inline __m256i load_row4(const uint8_t* s, ptrdiff_t pitch) {
  if constexpr (Across == 4) return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(s), load8(s + 4 * pitch)));
}

// Residual and forward transform of four 4x4 blocks (one step of a grid), left transposed:
// r[u] holds horizontal frequency u of the four blocks, block i at lanes 4i..4i+3, vertical
// frequency within. The transform has no rounding, so the order of its passes does not matter.
// The quantiser's, the scaler's tables and the offsets are the same at (u, v) and (v, u), so
// the routines quantise, scale and reconstruct in this layout (the inverse's first pass runs
// along u); only the scan order and the raster output need the layout's positions.
inline void forward4_lanes(__m256i r[4]) {
  core4(r[0], r[1], r[2], r[3]);  // down the columns
  transpose4(r[0], r[1], r[2], r[3]);
  core4(r[0], r[1], r[2], r[3]);  // along the rows
}
template <int Across>
inline void forward4_cols(const uint8_t* src, const uint8_t* pred, ptrdiff_t pitch, __m256i r[4]) {
  for (int y = 0; y < 4; ++y)
    r[y] = _mm256_sub_epi16(load_row4<Across>(src + y * pitch, pitch), load_row4<Across>(pred + y * pitch, pitch));
  forward4_lanes(r);
}
// The same for an 8x8 block at pitch 8 (Across 2): sixteen samples a load (rows 2i, 2i + 1),
// the halves regrouped into rows y and y + 4.
inline void forward4_cols8(const uint8_t* src, const uint8_t* pred, __m256i r[4]) {
  __m256i d[4];
  for (int i = 0; i < 4; ++i) {
    const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i)));
    d[i] = _mm256_sub_epi16(s, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + 16 * i))));
  }
  r[0] = _mm256_permute2x128_si256(d[0], d[2], 0x20);
  r[1] = _mm256_permute2x128_si256(d[0], d[2], 0x31);
  r[2] = _mm256_permute2x128_si256(d[1], d[3], 0x20);
  r[3] = _mm256_permute2x128_si256(d[1], d[3], 0x31);
  forward4_lanes(r);
}
// The same in raster order: r[v] holds row v (vertical frequency), horizontal frequency within.
template <int Across>
inline void forward4_rows(const uint8_t* src, const uint8_t* pred, ptrdiff_t pitch, __m256i r[4]) {
  forward4_cols<Across>(src, pred, pitch, r);
  transpose4(r[0], r[1], r[2], r[3]);
}

// The rows of four blocks gathered into one register per block (raster order within).
inline void gather4(const __m256i r[4], __m256i blocks[4]) {
  const __m256i lo01 = _mm256_unpacklo_epi64(r[0], r[1]), hi01 = _mm256_unpackhi_epi64(r[0], r[1]);
  const __m256i lo23 = _mm256_unpacklo_epi64(r[2], r[3]), hi23 = _mm256_unpackhi_epi64(r[2], r[3]);
  blocks[0] = _mm256_permute2x128_si256(lo01, lo23, 0x20);
  blocks[1] = _mm256_permute2x128_si256(hi01, hi23, 0x20);
  blocks[2] = _mm256_permute2x128_si256(lo01, lo23, 0x31);
  blocks[3] = _mm256_permute2x128_si256(hi01, hi23, 0x31);
}

}  // namespace

void avcenc_fdct4x4_grid_avx2(const uint8_t* src, const uint8_t* pred, int32_t p, int across, int down, int16_t* out) {
  const ptrdiff_t pitch = p;
  // Four blocks a step: one row of four blocks, or two rows of two (blocks k, k + 1 in the low
  // half, k + across, k + across + 1 in the high half).
  const int rows_per_step = across == 4 ? 1 : 2;
  for (int by = 0; by < down; by += rows_per_step) {
    __m256i r[4], blocks[4];
    if (across == 4) forward4_rows<4>(src + 4 * by * pitch, pred + 4 * by * pitch, pitch, r);
    else forward4_rows<2>(src + 4 * by * pitch, pred + 4 * by * pitch, pitch, r);
    gather4(r, blocks);
    const int k = by * across;
    const int at[4] = {k, k + 1, across == 4 ? k + 2 : k + across, across == 4 ? k + 3 : k + across + 1};
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * at[i]), blocks[i]);
  }
}

namespace {

// sign(c) × min(32767, (|c|·M + O) >> S) in unsigned 32 bits; |−32768| taken as 32767. The
// in-lane unpacks take positions 0-3 of each half with the offsets `o_lo`, 4-7 with `o_hi`.
// The offsets lie below 2^S (the tables cap them at 2^(S - 1)), so a zero coefficient gives
// a zero level and the sign is applied by vpsignw.
inline __m256i quant16(__m256i c, __m256i m, __m256i o_lo, __m256i o_hi, __m128i sh) {
  const __m256i a = _mm256_min_epu16(_mm256_abs_epi16(c), _mm256_set1_epi16(32767));
  const __m256i lo = _mm256_mullo_epi16(a, m), hi = _mm256_mulhi_epu16(a, m);
  const __m256i p0 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), o_lo), sh);
  const __m256i p1 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), o_hi), sh);
  return _mm256_sign_epi16(_mm256_packs_epi32(p0, p1), c);
}

}  // namespace

uint32_t avcenc_quant_raster_avx2(int16_t* coef, const uint16_t* mf, const uint32_t* bias, int32_t shift, int w,
                                  int mf_pitch) {
  const __m128i sh = _mm_cvtsi32_si128(shift);
  __m256i any = _mm256_setzero_si256();
  const int n = w * w;
  auto load8 = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
  for (int i = 0; i < n; i += 16) {
    __m256i m;
    if (w == 8) {
      m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mf + i));
    } else {
      // Four 4-wide rows of multipliers, `mf_pitch` apart.
      const __m128i m01 = _mm_unpacklo_epi64(load8(mf), load8(mf + mf_pitch));
      const __m128i m23 = _mm_unpacklo_epi64(load8(mf + 2 * mf_pitch), load8(mf + 3 * mf_pitch));
      m = _mm256_inserti128_si256(_mm256_castsi128_si256(m01), m23, 1);
    }
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + i));
    // The in-lane unpacks take positions 0-3 and 8-11 (low) and 4-7 and 12-15 (high):
    // the offsets are arranged to match.
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i + 8));
    const __m256i o_lo = _mm256_permute2x128_si256(b0, b1, 0x20), o_hi = _mm256_permute2x128_si256(b0, b1, 0x31);
    const __m256i l = quant16(c, m, o_lo, o_hi, sh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + i), l);
    any = _mm256_or_si256(any, l);
  }
  return _mm256_testz_si256(any, any) ? 0u : 1u;
}

namespace {

// The scaler below covers these contexts (every one avcenc_quant_ctx_set makes).
inline bool scaling_applies(const avcenc_quant_ctx* q) { return q->qp_per >= 0 && q->qp_per <= 8; }

inline __m256i broadcast128(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// Level scaling sixteen at a time: level · ls · 2^p rounded and shifted right by `shift`,
// saturated to 16 bits (the callers' p lie in 0..8). The products stay below 2^25 in magnitude
// (levels up to 32767, scales up to 16 · 58), so the clamp of the products at ±2^22 (8x8) or
// ±2^26 (4x4) before the shift, as the SSE2 tier does it, changes no saturated result and is
// left out. From p = shift on, the scale times 2^(p - shift) fits 16 bits (at most 16 · 58 · 4
// and 16 · 29 · 16), and the product is formed and saturated without a shift; below it the
// product is rounded and shifted right by shift - p.
struct level_scaler {
  bool whole;
  __m128i up, down;
  __m256i round;
  level_scaler(int32_t p, int shift)
      : whole(p >= shift),
        up(_mm_cvtsi32_si128(whole ? p - shift : 0)),
        down(_mm_cvtsi32_si128(whole ? 0 : shift - p)),
        round(_mm256_set1_epi32(whole ? 0 : 1 << (shift - 1 - p))) {}
  template <bool Whole>
  __m256i apply(__m256i levels, __m256i scales) const {
    if constexpr (Whole) {
      const __m256i m = _mm256_sll_epi16(scales, up);
      const __m256i pl = _mm256_mullo_epi16(levels, m), ph = _mm256_mulhi_epi16(levels, m);
      return _mm256_packs_epi32(_mm256_unpacklo_epi16(pl, ph), _mm256_unpackhi_epi16(pl, ph));
    } else {
      const __m256i pl = _mm256_mullo_epi16(levels, scales), ph = _mm256_mulhi_epi16(levels, scales);
      return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(pl, ph), round), down),
                                _mm256_sra_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(pl, ph), round), down));
    }
  }
  // Registers r[0..N) by the scale rows ls + 8v.
  template <int N>
  void rows(__m256i* r, const int16_t* ls) const {
    if (whole) {
      for (int v = 0; v < N; ++v) r[v] = apply<true>(r[v], broadcast128(ls + 8 * v));
    } else {
      for (int v = 0; v < N; ++v) r[v] = apply<false>(r[v], broadcast128(ls + 8 * v));
    }
  }
};

// The decoder's 4-point inverse stage down four registers (16-bit wrap-around).
inline void inverse4(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
  const __m256i e = _mm256_add_epi16(x0, x2), f = _mm256_sub_epi16(x0, x2);
  const __m256i g = _mm256_sub_epi16(_mm256_srai_epi16(x1, 1), x3), h = _mm256_add_epi16(x1, _mm256_srai_epi16(x3, 1));
  x0 = _mm256_add_epi16(e, h);
  x1 = _mm256_add_epi16(f, g);
  x2 = _mm256_sub_epi16(f, g);
  x3 = _mm256_sub_epi16(e, h);
}

// Sums of 16 prediction samples and 16 residuals (16-bit wrap-around), saturated to bytes, in
// the low half.
inline __m128i add_pack(__m128i pred, __m256i r) {
  const __m256i s = _mm256_add_epi16(_mm256_cvtepu8_epi16(pred), r);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(s, s), 0x08));
}
// Two rows of 16: the prediction rows p0, p1 plus the residuals r0, r1 (16-bit wrap-around),
// saturated to bytes, into o0, o1.
inline void add_store2(const uint8_t* p0, const uint8_t* p1, __m256i r0, __m256i r1, uint8_t* o0, uint8_t* o1) {
  const __m256i s0 = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))), r0);
  const __m256i s1 = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1))), r1);
  const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8);  // row 0, row 1
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o0), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o1), _mm256_extracti128_si256(v, 1));
}

// Reconstruction of four 4x4 blocks from their scaled coefficients in the layout of
// forward4_cols (register u holds horizontal frequency u, lanes v): horizontal pass, vertical
// pass, rounding, and for a row of four blocks the add to the prediction.
inline void inverse4_lanes(__m256i r[4]) {
  r[0] = _mm256_add_epi16(r[0], _mm256_setr_epi16(32, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0));
  inverse4(r[0], r[1], r[2], r[3]);
  transpose4(r[0], r[1], r[2], r[3]);
  inverse4(r[0], r[1], r[2], r[3]);
}
inline void inverse4_add(__m256i r[4], const uint8_t* pred, ptrdiff_t pp, uint8_t* out, ptrdiff_t op) {
  inverse4_lanes(r);
  for (int y = 0; y < 4; y += 2)
    add_store2(pred + y * pp, pred + (y + 1) * pp, _mm256_srai_epi16(r[y], 6), _mm256_srai_epi16(r[y + 1], 6),
               out + y * op, out + (y + 1) * op);
}
// The same for an 8x8 block at pitch 8, from the layout of forward4_cols8: the rows regrouped
// in pairs, sixteen prediction samples a load, four rows a store.
inline void inverse4_add8(__m256i r[4], const uint8_t* pred, uint8_t* out) {
  inverse4_lanes(r);
  for (int y = 0; y < 4; ++y) r[y] = _mm256_srai_epi16(r[y], 6);
  const __m256i z[4] = {_mm256_permute2x128_si256(r[0], r[1], 0x20), _mm256_permute2x128_si256(r[2], r[3], 0x20),
                        _mm256_permute2x128_si256(r[0], r[1], 0x31), _mm256_permute2x128_si256(r[2], r[3], 0x31)};
  __m256i sum[4];
  for (int i = 0; i < 4; ++i)
    sum[i] = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + 16 * i))), z[i]);
  for (int i = 0; i < 2; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(sum[2 * i], sum[2 * i + 1]), 0xD8));
}

// A 4x4 block's register in the layout of forward4_cols (lane 4u + v holds horizontal
// frequency u, vertical v) into scan order: each lane from its own half (mask a) or from the
// other half (mask b, over the halves swapped).
struct scan_shuffle {
  __m256i a, b;
};
struct scan4_masks {
  uint8_t a[2][32], b[2][32];  // [field]
};
constexpr scan4_masks make_scan4_masks(bool transposed) {
  scan4_masks t{};
  for (int field = 0; field < 2; ++field) {
    const uint8_t* scan = field ? zandu::avc::field_scan4x4 : zandu::avc::zigzag_scan4x4;
    for (int k = 0; k < 16; ++k) {
      const int s = transposed ? 4 * (scan[k] & 3) + (scan[k] >> 2) : scan[k], same = (s >> 3) == (k >> 3);
      const int half = 16 * (k >> 3), at = 2 * (k & 7);
      t.a[field][half + at] = same ? static_cast<uint8_t>(2 * (s & 7)) : 0x80;
      t.a[field][half + at + 1] = same ? static_cast<uint8_t>(2 * (s & 7) + 1) : 0x80;
      t.b[field][half + at] = same ? 0x80 : static_cast<uint8_t>(2 * (s & 7));
      t.b[field][half + at + 1] = same ? 0x80 : static_cast<uint8_t>(2 * (s & 7) + 1);
    }
  }
  return t;
}
alignas(32) constexpr scan4_masks kScan4 = make_scan4_masks(true);
alignas(32) constexpr scan4_masks kScan4Raster = make_scan4_masks(false);  // for a raster register
inline scan_shuffle scan4_shuffle(bool field, const scan4_masks& t = kScan4) {
  const int f = field ? 1 : 0;
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(t.a[f])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(t.b[f]))};
}
inline __m256i scan4(__m256i b, const scan_shuffle& s) {
  const __m256i swapped = _mm256_permute2x128_si256(b, b, 0x01);
  return _mm256_or_si256(_mm256_shuffle_epi8(b, s.a), _mm256_shuffle_epi8(swapped, s.b));
}

// The four bits of b in reverse order (block i of a step to bit 3 - i of the routines' masks).
inline uint32_t reversed4(uint32_t b) {
  static constexpr uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  return kReversed[b & 15];
}

// Bit i set when block i of four rows (lanes 4i..4i+3 of every row) holds a nonzero value.
inline uint32_t nonzero4(const __m256i r[4]) {
  const __m256i any = _mm256_or_si256(_mm256_or_si256(r[0], r[1]), _mm256_or_si256(r[2], r[3]));
  return ~static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(any, _mm256_setzero_si256())))) & 15u;
}

// Level statistics from the registers. Σ bit_width(|x|) over the levels of N registers (N
// even) added to the 32-bit lanes of `acc`: the magnitudes packed to bytes two registers a
// step, their bit widths by nibble lookups; where a magnitude reaches 127 (which the packing
// may have saturated) the float exponents of the 16-bit magnitudes instead (exact to 2^24).
template <int N>
inline __m256i add_widths(__m256i acc, const __m256i* r) {
  const __m256i z = _mm256_setzero_si256(), low4 = _mm256_set1_epi8(0x0F);
  const __m256i lo_t = _mm256_setr_epi8(0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4);
  const __m256i hi_t = _mm256_setr_epi8(0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8);
  __m256i widths = z, peak = z;
  for (int i = 0; i < N; i += 2) {
    const __m256i m = _mm256_abs_epi8(_mm256_packs_epi16(r[i], r[i + 1]));
    peak = _mm256_max_epu8(peak, m);
    widths = _mm256_add_epi8(widths, _mm256_max_epu8(_mm256_shuffle_epi8(lo_t, _mm256_and_si256(m, low4)),
                                                     _mm256_shuffle_epi8(hi_t, _mm256_and_si256(_mm256_srli_epi16(m, 4), low4))));
  }
  if (!_mm256_movemask_epi8(_mm256_adds_epu8(peak, _mm256_set1_epi8(1)))) return _mm256_add_epi32(acc, _mm256_sad_epu8(widths, z));
  const __m256i bias = _mm256_set1_epi32(126);
  for (int i = 0; i < N; ++i) {
    const __m256i a = _mm256_abs_epi16(r[i]);
    const __m256i halves[2] = {_mm256_unpacklo_epi16(a, z), _mm256_unpackhi_epi16(a, z)};
    for (const __m256i half : halves) {
      const __m256i e = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(half)), 23);
      acc = _mm256_add_epi32(acc, _mm256_max_epi32(_mm256_sub_epi32(e, bias), z));
    }
  }
  return acc;
}
inline int32_t lane_total(__m256i v) {
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
  return _mm_cvtsi128_si32(t);
}
inline uint32_t nonzero_bits(__m256i levels) {
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(levels, _mm256_setzero_si256())));
}
// What the statistics of the lists gather before their half bits: the lists' lengths and
// nonzero levels summed, and the bit widths of their levels. The half bits are Σ length +
// Σ (4 · bit_width(|x|) + 2) over the nonzero levels x.
struct stats_sums {
  int32_t listed = 0, nonzero = 0;
  __m256i widths = _mm256_setzero_si256();
  int32_t half_bits() const { return listed + 4 * lane_total(widths) + 2 * nonzero; }
};

// ---- The 8x8 transform, two blocks side by side (block 0 the low half, block 1 the high) ----

// Rows of the two blocks become their columns (each half transposed in place).
inline void transpose8(__m256i d[8]) {
  const __m256i a0 = _mm256_unpacklo_epi16(d[0], d[1]), a1 = _mm256_unpackhi_epi16(d[0], d[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(d[2], d[3]), a3 = _mm256_unpackhi_epi16(d[2], d[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(d[4], d[5]), a5 = _mm256_unpackhi_epi16(d[4], d[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(d[6], d[7]), a7 = _mm256_unpackhi_epi16(d[6], d[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  d[0] = _mm256_unpacklo_epi64(b0, b4);
  d[1] = _mm256_unpackhi_epi64(b0, b4);
  d[2] = _mm256_unpacklo_epi64(b1, b5);
  d[3] = _mm256_unpackhi_epi64(b1, b5);
  d[4] = _mm256_unpacklo_epi64(b2, b6);
  d[5] = _mm256_unpackhi_epi64(b2, b6);
  d[6] = _mm256_unpacklo_epi64(b3, b7);
  d[7] = _mm256_unpackhi_epi64(b3, b7);
}

struct avx2_lanes {
  using reg = __m256i;
  static reg add(reg a, reg b) { return _mm256_add_epi16(a, b); }
  static reg sub(reg a, reg b) { return _mm256_sub_epi16(a, b); }
  template <int N>
  static reg sra(reg a) { return _mm256_srai_epi16(a, N); }
};
inline void forward8(__m256i* x) { fdct8_stage<avx2_lanes>(x); }

// The decoder's 8-point inverse stage down eight registers (16-bit wrap-around).
inline void inverse8(__m256i* d) {
  const __m256i a0 = _mm256_add_epi16(d[0], d[4]), a4 = _mm256_sub_epi16(d[0], d[4]);
  const __m256i a2 = _mm256_sub_epi16(_mm256_srai_epi16(d[2], 1), d[6]);
  const __m256i a6 = _mm256_add_epi16(d[2], _mm256_srai_epi16(d[6], 1));
  const __m256i b0 = _mm256_add_epi16(a0, a6), b2 = _mm256_add_epi16(a4, a2);
  const __m256i b4 = _mm256_sub_epi16(a4, a2), b6 = _mm256_sub_epi16(a0, a6);
  const __m256i a1 = _mm256_sub_epi16(_mm256_sub_epi16(d[5], d[3]), _mm256_add_epi16(d[7], _mm256_srai_epi16(d[7], 1)));
  const __m256i a3 = _mm256_sub_epi16(_mm256_add_epi16(d[1], d[7]), _mm256_add_epi16(d[3], _mm256_srai_epi16(d[3], 1)));
  const __m256i a5 = _mm256_add_epi16(_mm256_sub_epi16(d[7], d[1]), _mm256_add_epi16(d[5], _mm256_srai_epi16(d[5], 1)));
  const __m256i a7 = _mm256_add_epi16(_mm256_add_epi16(d[3], d[5]), _mm256_add_epi16(d[1], _mm256_srai_epi16(d[1], 1)));
  const __m256i b1 = _mm256_add_epi16(a1, _mm256_srai_epi16(a7, 2)), b7 = _mm256_sub_epi16(a7, _mm256_srai_epi16(a1, 2));
  const __m256i b3 = _mm256_add_epi16(a3, _mm256_srai_epi16(a5, 2)), b5 = _mm256_sub_epi16(_mm256_srai_epi16(a3, 2), a5);
  d[0] = _mm256_add_epi16(b0, b7);
  d[1] = _mm256_add_epi16(b2, b5);
  d[2] = _mm256_add_epi16(b4, b3);
  d[3] = _mm256_add_epi16(b6, b1);
  d[4] = _mm256_sub_epi16(b6, b1);
  d[5] = _mm256_sub_epi16(b4, b3);
  d[6] = _mm256_sub_epi16(b2, b5);
  d[7] = _mm256_sub_epi16(b0, b7);
}

// The levels of two 8x8 blocks side by side (block 0 in the low halves of the registers, 1 in
// the high) into their order (scan order, or the four CAVLC lists), both blocks a step: half
// h of the order (its entries 8h..8h + 7) is the OR of a byte shuffle of each register that
// holds one of its levels, giving block 0's eight in the low half and block 1's in the high;
// two halves then make a sixteen of each block. Frame scans take the registers as rows (lane
// x of register y holds position 8y + x); the field scan, which runs down the columns, takes
// them transposed (lane y of register x), where each half lies in two to four registers.
struct order8_masks {
  uint8_t m[2][2][8][8][32];  // [field][cabac][half][register]: both 16-byte halves the same
};
constexpr order8_masks make_order8_masks() {
  order8_masks t{};
  for (int field = 0; field < 2; ++field)
    for (int cabac = 0; cabac < 2; ++cabac) {
      const uint8_t* scan = field ? zandu::avc::field_scan8x8 : zandu::avc::zigzag_scan8x8;
      for (int h = 0; h < 8; ++h)
        for (int w = 0; w < 8; ++w)
          for (int b = 0; b < 32; ++b) t.m[field][cabac][h][w][b] = 0x80;
      for (int k = 0; k < 64; ++k) {
        const int j = cabac ? k : 16 * (k & 3) + (k >> 2), pos = scan[k];
        const int reg = field ? pos & 7 : pos >> 3, lane = field ? pos >> 3 : pos & 7;
        for (int half = 0; half < 2; ++half) {
          uint8_t* at = &t.m[field][cabac][j >> 3][reg][16 * half + 2 * (j & 7)];
          at[0] = static_cast<uint8_t>(2 * lane);
          at[1] = static_cast<uint8_t>(2 * lane + 1);
        }
      }
    }
  return t;
}
alignas(32) constexpr order8_masks kOrder8 = make_order8_masks();

// Whether register w holds a level of half h, and the last register that does.
constexpr bool order8_uses(bool field, bool cabac, int h, int w) {
  for (int b = 0; b < 16; ++b)
    if (kOrder8.m[field][cabac][h][w][b] != 0x80) return true;
  return false;
}
constexpr int order8_last(bool field, bool cabac, int h) {
  int last = -1;
  for (int w = 0; w < 8; ++w)
    if (order8_uses(field, cabac, h, w)) last = w;
  return last;
}

template <bool Field, bool Cabac, int H, int W = 0>
inline __m256i order8_half(const __m256i r[8]) {
  if constexpr (!order8_uses(Field, Cabac, H, W)) {
    return order8_half<Field, Cabac, H, W + 1>(r);
  } else {
    const __m256i g = _mm256_shuffle_epi8(r[W], _mm256_load_si256(reinterpret_cast<const __m256i*>(kOrder8.m[Field][Cabac][H][W])));
    if constexpr (W == order8_last(Field, Cabac, H)) return g;
    else return _mm256_or_si256(g, order8_half<Field, Cabac, H, W + 1>(r));
  }
}

// The levels of the coded blocks among the two (bit i of `coded` block i) into out[64 i], and
// the nonzero bits of each sixteen of block i into nz[i].
template <bool Field, bool Cabac>
inline void order_pair8(const __m256i r[8], int coded, int16_t* out, uint32_t nz[2][4]) {
  const __m256i h[8] = {order8_half<Field, Cabac, 0>(r), order8_half<Field, Cabac, 1>(r),
                        order8_half<Field, Cabac, 2>(r), order8_half<Field, Cabac, 3>(r),
                        order8_half<Field, Cabac, 4>(r), order8_half<Field, Cabac, 5>(r),
                        order8_half<Field, Cabac, 6>(r), order8_half<Field, Cabac, 7>(r)};
  for (int o = 0; o < 4; ++o) {
    if (coded & 1) {
      const __m256i v = _mm256_permute2x128_si256(h[2 * o], h[2 * o + 1], 0x20);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * o), v);
      nz[0][o] = nonzero_bits(v);
    }
    if (coded & 2) {
      const __m256i v = _mm256_permute2x128_si256(h[2 * o], h[2 * o + 1], 0x31);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 + 16 * o), v);
      nz[1][o] = nonzero_bits(v);
    }
  }
}

// The statistics of 8x8 block b8 from the nonzero bits of its four sixteen levels: under
// CAVLC the four lists, under CABAC the 64 levels in scan order.
inline void stats8(const uint32_t nz[4], bool cabac, int b8, avcenc_level_stats* st, stats_sums* sums) {
  if (!cabac) {
    for (int k = 0; k < 4; ++k) {
      const int slot = avcenc_luma_slot(b8, k), length = std::bit_width(nz[k]) >> 1, count = std::popcount(nz[k]) >> 1;
      st->count[slot] = static_cast<uint8_t>(count);
      st->length[slot] = static_cast<uint8_t>(length);
      sums->listed += length;
      sums->nonzero += count;
    }
    return;
  }
  // Lane j = 4m + k of a sixteen (scan position k, k + 4, ...) has its bit at 8m + 2k: the
  // nibbles of `even` count positions k = 0 (low) and 2 (high) over the four sixteens, those
  // of `odd` k = 1 and 3; a nibble's bytes summed by a multiply.
  uint32_t even = 0, odd = 0;
  for (int o = 0; o < 4; ++o) {
    even += nz[o] & 0x11111111u;
    odd += (nz[o] >> 2) & 0x11111111u;
  }
  auto bytes_sum = [](uint32_t v) { return static_cast<int>(((v & 0x0F0F0F0Fu) * 0x01010101u) >> 24); };
  const int c[4] = {bytes_sum(even), bytes_sum(odd), bytes_sum(even >> 4), bytes_sum(odd >> 4)};
  for (int k = 0; k < 4; ++k) st->count[avcenc_luma_slot(b8, k)] = static_cast<uint8_t>(c[k]);
  sums->nonzero += c[0] + c[1] + c[2] + c[3];
  int o = 3;
  while (o > 0 && !nz[o]) --o;
  const int length = 16 * o + (std::bit_width(nz[o]) >> 1);
  st->length[avcenc_luma_slot(b8, 0)] = static_cast<uint8_t>(length);
  sums->listed += length;
}

inline void copy_rows16(uint8_t* dst, const uint8_t* src, int rows) {
  for (int y = 0; y < rows; ++y)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * y), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * y)));
}

}  // namespace

namespace {

// Two 8x8 blocks side by side (Single: one block, the left) at source and prediction pitch
// `pp`, reconstruction pitch 16, with table set `set`: levels of a coded block into
// levels[64 i], the reconstruction, and bit i set when block i holds a level. With `st` the
// statistics of coded block i as 8x8 block first_b8 + i into `st` and `sums`.
template <bool Single>
int code_pair8(const uint8_t* src, const uint8_t* pred, ptrdiff_t pp, uint8_t* recon, int16_t* levels,
               const avcenc_quant_ctx* q, int set, avcenc_level_stats* st = nullptr, stats_sums* sums = nullptr,
               int first_b8 = 0) {
  auto load_row = [](const uint8_t* p) {
    return _mm256_cvtepu8_epi16(Single ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  __m256i r[8];
  for (int y = 0; y < 8; ++y) r[y] = _mm256_sub_epi16(load_row(src + y * pp), load_row(pred + y * pp));
  transpose8(r);  // registers are columns: the stage runs along the rows
  forward8(r);
  transpose8(r);  // registers are rows again: the stage runs down the columns
  forward8(r);
  const uint16_t* mf = q->mf[set];
  const uint32_t* bias = q->bias[set];
  const __m128i sh = _mm_cvtsi32_si128(16 + q->qp_per);
  __m256i any = _mm256_setzero_si256();
  for (int v = 0; v < 8; ++v) {
    r[v] = quant16(r[v], broadcast128(mf + 8 * v), broadcast128(bias + 8 * v), broadcast128(bias + 8 * v + 4), sh);
    any = _mm256_or_si256(any, r[v]);
  }
  const int zero = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(any, _mm256_setzero_si256())));
  const int coded = ((zero & 3) != 3 ? 1 : 0) | (!Single && (zero & 12) != 12 ? 2 : 0);
  if (!coded) {
    for (int y = 0; y < 8; ++y) {
      if constexpr (Single) std::memcpy(recon + 16 * y, pred + y * pp, 8);
      else std::memcpy(recon + 16 * y, pred + y * pp, 16);
    }
    return 0;
  }
  // The field scan orders the levels from the transposed registers, the layout the inverse
  // starts from (the tables are the same at transposed positions); frame scans before the
  // transposition.
  const bool field = q->field_scan != 0;
  uint32_t nz[2][4];
  if (field) {
    transpose8(r);  // register u holds horizontal frequency u, lanes v
    if (q->cabac) order_pair8<true, true>(r, coded, levels, nz);
    else order_pair8<true, false>(r, coded, levels, nz);
  } else {
    if (q->cabac) order_pair8<false, true>(r, coded, levels, nz);
    else order_pair8<false, false>(r, coded, levels, nz);
  }
  if (st) {
    for (int i = 0; i < 2; ++i)
      if ((coded >> i) & 1) stats8(nz[i], q->cabac != 0, first_b8 + i, st, sums);
    sums->widths = add_widths<8>(sums->widths, r);
  }
  level_scaler(q->qp_per, 6).rows<8>(r, q->ls[set]);
  if (!field) transpose8(r);  // register u holds horizontal frequency u, lanes v
  r[0] = _mm256_add_epi16(r[0], _mm256_setr_epi16(32, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0));
  inverse8(r);
  transpose8(r);
  inverse8(r);
  if constexpr (Single) {
    for (int y = 0; y < 8; ++y)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(recon + 16 * y),
                       add_pack(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + y * pp)), _mm256_srai_epi16(r[y], 6)));
  } else {
    for (int y = 0; y < 8; y += 2)
      add_store2(pred + y * pp, pred + (y + 1) * pp, _mm256_srai_epi16(r[y], 6), _mm256_srai_epi16(r[y + 1], 6),
                 recon + 16 * y, recon + 16 * (y + 1));
  }
  return coded;
}

// The 2x2 transform of the chroma DC side (and of its inverse) over c00, c01, c10, c11:
// (c00 + c01 + c10 + c11, c00 - c01 + c10 - c11, c00 + c01 - c10 - c11, c00 - c01 - c10 + c11).
inline __m128i hadamard2x2(__m128i d) {
  const __m128i p = _mm_add_epi32(_mm_shuffle_epi32(d, 0xB1), _mm_sign_epi32(d, _mm_setr_epi32(1, -1, 1, -1)));
  return _mm_add_epi32(_mm_shuffle_epi32(p, 0x4E), _mm_sign_epi32(p, _mm_setr_epi32(1, 1, -1, -1)));
}

// The Intra 16x16 and chroma DC lanes (position 0 of each block) of a row register cleared.
inline __m256i without_dc(__m256i r) {
  return _mm256_and_si256(r, _mm256_setr_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1));
}
inline __m256i dc_lanes(const int16_t* dc) {
  return _mm256_setr_epi16(dc[0], 0, 0, 0, dc[1], 0, 0, 0, dc[2], 0, 0, 0, dc[3], 0, 0, 0);
}
inline void dcs_of(const __m256i& r0, int16_t* dc) {
  dc[0] = static_cast<int16_t>(_mm256_extract_epi16(r0, 0));
  dc[1] = static_cast<int16_t>(_mm256_extract_epi16(r0, 4));
  dc[2] = static_cast<int16_t>(_mm256_extract_epi16(r0, 8));
  dc[3] = static_cast<int16_t>(_mm256_extract_epi16(r0, 12));
}
// The AC levels of the coded blocks among four (bit i of `coded` block i) into ac[16 k] with
// k = first + i, entries 1..15 (entry 0 is not the block's and is kept). With `st` the counts
// and lengths of those lists at st->count[1 + i], st->length[1 + i], summed into `sums`.
inline void store_ac_levels(const __m256i r[4], uint32_t coded, int16_t* ac, int first, const scan_shuffle& order,
                            avcenc_chroma_level_stats* st = nullptr, stats_sums* sums = nullptr) {
  __m256i blocks[4];
  gather4(r, blocks);
  for (int i = 0; i < 4; ++i) {
    if (!((coded >> i) & 1)) continue;
    int16_t* v = ac + 16 * (first + i);
    const int16_t entry0 = v[0];
    const __m256i levels = scan4(blocks[i], order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), levels);
    v[0] = entry0;
    if (!st) continue;
    // Entry 0 of the register is the cleared DC lane, so a coded list ends at bit_width / 2 - 1.
    const uint32_t nz = nonzero_bits(levels);
    const int count = std::popcount(nz) >> 1, length = (std::bit_width(nz | 1u) >> 1) - 1;
    st->count[1 + i] = static_cast<uint8_t>(count);
    st->length[1 + i] = static_cast<uint8_t>(length);
    sums->nonzero += count;
    sums->listed += length;
  }
}
inline void quant_rows4(__m256i r[4], const avcenc_quant_ctx* q, int set) {
  const __m128i sh = _mm_cvtsi32_si128(15 + q->qp_per);
  for (int v = 0; v < 4; ++v) {
    const __m256i bias = broadcast128(q->bias[set] + 4 * v);
    r[v] = quant16(r[v], broadcast128(q->mf[set] + 8 * v), bias, bias, sh);
  }
}
inline void scale_rows4(__m256i r[4], const avcenc_quant_ctx* q, int set) {
  level_scaler(q->qp_per, 4).rows<4>(r, q->ls[set]);
}

}  // namespace

void avcenc_scan4x4_avx2(const int16_t* raster, int16_t* out, bool field) {
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raster));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), scan4(b, scan4_shuffle(field, kScan4Raster)));
}

int32_t avcenc_code_inter4x4_avx2(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  if (!scaling_applies(q)) return avcenc_resid_avx2_parts().inter4x4(job, q);
  const scan_shuffle order = scan4_shuffle(q->field_scan != 0);
  avcenc_level_stats& st = job->stats;
  std::memset(st.count, 0, sizeof st.count);
  std::memset(st.length, 0, sizeof st.length);
  stats_sums sums;
  uint32_t mask = 0;
  for (int by = 0; by < 4; ++by) {
    const ptrdiff_t o = 64 * by;
    __m256i r[4];
    forward4_cols<4>(job->src + o, job->pred + o, 16, r);
    quant_rows4(r, q, 1);
    const uint32_t coded = nonzero4(r);
    if (!coded) {
      copy_rows16(job->recon + o, job->pred + o, 4);
      continue;
    }
    __m256i blocks[4];
    gather4(r, blocks);
    mask |= reversed4(coded) << (12 - 4 * by);
    for (int i = 0; i < 4; ++i) {
      if (!((coded >> i) & 1)) continue;
      const int k = 4 * by + i;
      const __m256i levels = scan4(blocks[i], order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(job->levels + 16 * k), levels);
      // Each level holds two bits of nz, so setting bit 0 keeps the width's half and spares the
      // compiler a zero test.
      const uint32_t nz = nonzero_bits(levels);
      const int count = std::popcount(nz) >> 1, length = std::bit_width(nz | 1u) >> 1;
      st.count[k] = static_cast<uint8_t>(count);
      st.length[k] = static_cast<uint8_t>(length);
      sums.nonzero += count;
      sums.listed += length;
    }
    sums.widths = add_widths<4>(sums.widths, r);
    scale_rows4(r, q, 1);
    inverse4_add(r, job->pred + o, 16, job->recon + o, 16);
  }
  st.half_bits = sums.half_bits();
  job->mask = mask;
  job->cleared = 0;
  return ((mask & 0xCC00) ? 1 : 0) | ((mask & 0x3300) ? 2 : 0) | ((mask & 0x00CC) ? 4 : 0) | ((mask & 0x0033) ? 8 : 0);
}

int32_t avcenc_code_chroma_avx2(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp) {
  if (!scaling_applies(q)) return avcenc_resid_avx2_parts().chroma(job, q, comp);
  const int set = q->row;
  __m256i r[4];
  forward4_cols8(job->src[comp], job->pred[comp], r);
  // The DC side in registers: c00, c01, c10, c11 (lanes 0, 4, 8, 12 of register 0) into 32-bit
  // lanes, the 2x2 transform, the DC quantiser (|f| stays below 2^15), and the scaled DCs the
  // decoder derives (its products kept to 32 bits, which holds the 16 bits it keeps).
  const __m128i cdc = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_madd_epi16(r[0], _mm256_set1_epi64x(1)), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  const __m128i f = hadamard2x2(cdc), fs = _mm_srai_epi32(f, 31);
  __m128i v = _mm_add_epi32(_mm_mullo_epi32(_mm_abs_epi32(f), _mm_set1_epi32(q->mf[set][0])),
                            _mm_set1_epi32(static_cast<int32_t>(2 * q->bias[set][0])));
  v = _mm_min_epu32(_mm_srl_epi32(v, _mm_cvtsi32_si128(16 + q->qp_per)), _mm_set1_epi32(32767));
  const __m128i dc_levels = _mm_sub_epi32(_mm_xor_si128(v, fs), fs);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(job->dc[comp]), _mm_packs_epi32(dc_levels, dc_levels));
  const int dc_zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(dc_levels, _mm_setzero_si128())));
  const bool dc = dc_zero != 15;
  quant_rows4(r, q, set);
  r[0] = without_dc(r[0]);
  const uint32_t coded = nonzero4(r);
  avcenc_chroma_level_stats& st = job->stats[comp];
  st = avcenc_chroma_level_stats{};
  stats_sums sums;
  uint32_t mask = 0;
  if (coded) {
    mask = reversed4(coded);
    store_ac_levels(r, coded, job->ac[comp], 0, scan4_shuffle(q->field_scan != 0), &st, &sums);
    sums.widths = add_widths<4>(sums.widths, r);
  }
  __m256i dc_scaled = _mm256_setzero_si256();
  if (dc) {
    const uint32_t nz = ~static_cast<uint32_t>(dc_zero) & 15u;
    st.count[0] = static_cast<uint8_t>(std::popcount(nz));
    st.length[0] = static_cast<uint8_t>(std::bit_width(nz));
    sums.listed += st.length[0];
    sums.nonzero += st.count[0];
    // Bit widths of the DC levels from their float exponents (the magnitudes below 2^15).
    const __m128i e = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_abs_epi32(dc_levels))), 23);
    sums.widths = _mm256_add_epi32(sums.widths, _mm256_castsi128_si256(_mm_max_epi32(_mm_sub_epi32(e, _mm_set1_epi32(126)), _mm_setzero_si128())));
    const __m128i g = _mm_mullo_epi32(hadamard2x2(dc_levels), _mm_set1_epi32(q->ls[set][0]));
    const __m128i scaled = q->qp_per >= 5 ? _mm_sll_epi32(g, _mm_cvtsi32_si128(q->qp_per - 5))
                                          : _mm_sra_epi32(g, _mm_cvtsi32_si128(5 - q->qp_per));
    dc_scaled = _mm256_and_si256(_mm256_cvtepu32_epi64(scaled), _mm256_set1_epi64x(0xFFFF));
  }
  st.half_bits = sums.half_bits();
  job->dc_nonzero[comp] = dc ? -1 : 0;
  job->ac_mask[comp] = mask;
  if (!dc && !mask) {
    avcenc_copy_rows<8>(job->recon[comp], 8, job->pred[comp], 8, 8);
    return 0;
  }
  scale_rows4(r, q, set);
  r[0] = _mm256_or_si256(r[0], dc_scaled);
  inverse4_add8(r, job->pred[comp], job->recon[comp]);
  return (mask ? 2 : 0) | (dc ? 1 : 0);
}

int32_t avcenc_code_inter8x8_avx2(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  if (!scaling_applies(q)) return avcenc_resid_avx2_parts().inter8x8(job, q);
  avcenc_level_stats& st = job->stats;
  std::memset(st.count, 0, sizeof st.count);
  std::memset(st.length, 0, sizeof st.length);
  stats_sums sums;
  int32_t pattern = 0;
  for (int pair = 0; pair < 2; ++pair) {
    const ptrdiff_t o = 128 * pair;
    pattern |= code_pair8<false>(job->src + o, job->pred + o, 16, job->recon + o, job->levels + 128 * pair, q, 1, &st,
                                 &sums, 2 * pair)
               << (2 * pair);
  }
  st.half_bits = sums.half_bits();
  static constexpr uint32_t kCabacBits[4] = {1u << 15, 1u << 13, 1u << 7, 1u << 5};
  uint32_t mask = 0;
  for (int b = 0; b < 4; ++b)
    if ((pattern >> b) & 1) mask |= kCabacBits[b];
  job->cleared = 0;
  job->mask = q->cabac ? mask : 0;
  return pattern;
}

int32_t avcenc_code_i8x8_avx2(avcenc_job_block* job, const avcenc_quant_ctx* q) {
  if (!scaling_applies(q)) return avcenc_resid_avx2_parts().i8x8(job, q);
  return code_pair8<true>(job->src, job->pred, 8, job->recon, job->levels, q, 0);
}

int32_t avcenc_code_i16x16_avx2(avcenc_job_i16x16* job, const avcenc_quant_ctx* q) {
  if (!scaling_applies(q)) return avcenc_resid_avx2_parts().i16x16(job, q);
  __m256i r[4][4];
  int16_t dc_in[16], dc_scaled[16];
  for (int by = 0; by < 4; ++by) {
    forward4_cols<4>(job->src + 64 * by, job->pred + 64 * by, 16, r[by]);
    dcs_of(r[by][0], dc_in + 4 * by);
  }
  const bool dc = avcenc_i16_dc_side(dc_in, job->dc, dc_scaled, q) != 0;
  job->dc_nonzero = dc ? -1 : 0;
  const scan_shuffle order = scan4_shuffle(q->field_scan != 0);
  uint32_t mask = 0, row_coded[4];
  for (int by = 0; by < 4; ++by) {
    quant_rows4(r[by], q, 0);
    r[by][0] = without_dc(r[by][0]);
    row_coded[by] = nonzero4(r[by]);
    if (!row_coded[by]) continue;
    mask |= reversed4(row_coded[by]) << (12 - 4 * by);
    store_ac_levels(r[by], row_coded[by], job->ac, 4 * by, order);
  }
  job->ac_mask = mask;
  for (int by = 0; by < 4; ++by) {
    const ptrdiff_t o = 64 * by;
    if (!dc && !row_coded[by]) {
      copy_rows16(job->recon + o, job->pred + o, 4);
      continue;
    }
    scale_rows4(r[by], q, 0);
    r[by][0] = _mm256_or_si256(r[by][0], dc_lanes(dc_scaled + 4 * by));
    inverse4_add(r[by], job->pred + o, 16, job->recon + o, 16);
  }
  return mask ? 15 : 0;
}

}  // namespace avcenc
