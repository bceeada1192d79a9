// SIMD tier of the residual routines.
#include "dsp/x86/residual_sse2.h"

#include <emmintrin.h>

#include <cstring>

#include "avcdec_kernels.h"
#include "dsp/x86/lane_stages.h"
#include "dsp/x86/sse2_blocks.h"

namespace avcenc {

namespace {

using namespace sse2;

// Eight lanes: sign(c) × min(32767, (|c|·M + O) >> S) with the product and sum in unsigned
// 32 bits, as the scalar rule.
inline __m128i quant8(__m128i c, __m128i m, __m128i o_lo, __m128i o_hi, __m128i shift) {
  const __m128i s = _mm_srai_epi16(c, 15);
  const __m128i a = _mm_subs_epi16(_mm_xor_si128(c, s), s);  // |c|, -32768 as 32767
  const __m128i lo = _mm_mullo_epi16(a, m), hi = _mm_mulhi_epu16(a, m);
  __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), o_lo);
  __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), o_hi);
  p0 = _mm_srl_epi32(p0, shift);
  p1 = _mm_srl_epi32(p1, shift);
  const __m128i q = _mm_packs_epi32(p0, p1);
  return _mm_sub_epi16(_mm_xor_si128(q, s), s);
}

// ---- Forward transforms in 16-bit lanes (every intermediate of 8-bit input fits) ----

// Residual and forward 4x4 transform of one block (Pair false) or of two side by side, into
// raster blocks.
template <bool Pair>
void fdct4x4_sse2(const uint8_t* src, int32_t sp, const uint8_t* pred, int32_t pp, int16_t* left, int16_t* right) {
  const __m128i zero = _mm_setzero_si128();
  __m128i r[4];
  for (int y = 0; y < 4; ++y) {
    const __m128i a = Pair ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * sp)) : load4(src + y * sp);
    const __m128i b = Pair ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + y * pp)) : load4(pred + y * pp);
    r[y] = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  }
  core4(r[0], r[1], r[2], r[3]);  // down the columns
  transpose4_pair(r[0], r[1], r[2], r[3]);
  core4(r[0], r[1], r[2], r[3]);  // along the rows
  transpose4_pair(r[0], r[1], r[2], r[3]);
  for (int v = 0; v < 4; ++v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(left + 4 * v), r[v]);
    if constexpr (Pair) _mm_storel_epi64(reinterpret_cast<__m128i*>(right + 4 * v), _mm_unpackhi_epi64(r[v], r[v]));
  }
}

struct sse2_lanes {
  using reg = __m128i;
  static reg add(reg a, reg b) { return _mm_add_epi16(a, b); }
  static reg sub(reg a, reg b) { return _mm_sub_epi16(a, b); }
  template <int N>
  static reg sra(reg a) { return _mm_srai_epi16(a, N); }
};
inline void fdct8_1d(__m128i* x) { fdct8_stage<sse2_lanes>(x); }

// Residual and forward 8x8 transform: rows first, then columns, into raster order.
void fdct8x8_sse2(const uint8_t* src, int32_t sp, const uint8_t* pred, int32_t pp, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i r[8];
  for (int y = 0; y < 8; ++y)
    r[y] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * sp)), zero),
                         _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + y * pp)), zero));
  transpose8(r);  // registers are columns: the stage runs along the rows
  fdct8_1d(r);
  transpose8(r);  // registers are rows again: the stage runs down the columns
  fdct8_1d(r);
  for (int v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), r[v]);
}

// Forward transforms of a grid of 4x4 blocks (`across` blocks wide, an even number) at pitch
// p, raster blocks out.
void fdct4x4_grid(const uint8_t* src, const uint8_t* pred, int32_t p, int across, int down, int16_t* out) {
  for (int by = 0; by < down; ++by)
    for (int bx = 0; bx < across; bx += 2) {
      const int o = 4 * by * p + 4 * bx, k = by * across + bx;
      fdct4x4_sse2<true>(src + o, p, pred + o, p, out + 16 * k, out + 16 * (k + 1));
    }
}

const avcenc_inverse_kernels& inverse_simd() {
  static const avcenc_inverse_kernels k = [] {
    const zandu::avcdec::avcdec_tier_kernels& t = zandu::avcdec::avcdec_tier_forms();
    return avcenc_inverse_kernels{t.idct4x4_mmx, t.idct8x8_mmx, t.residual_mmx.add4x4, t.residual_mmx.add8x8};
  }();
  return k;
}

// Level scaling eight at a time: level · ls · 2^p, rounded and shifted right by `shift`,
// saturated to 16 bits (the avcenc_dequant4 and avcenc_dequant8 formulas). Products beyond
// ±2^limit saturate whatever p is, so they are clamped there first and no shift leaves 32
// bits; from p = shift on the rounding falls below the kept bits and the shift is a left one.
struct level_scaler {
  __m128i hi, lo, up, down, round;
  level_scaler(int32_t p, int shift, int limit)
      : hi(_mm_set1_epi32(1 << limit)),
        lo(_mm_set1_epi32(-(1 << limit))),
        up(_mm_cvtsi32_si128(p <= shift ? p : p - shift)),
        down(_mm_cvtsi32_si128(p <= shift ? shift : 0)),
        round(_mm_set1_epi32(p <= shift ? 1 << (shift - 1) : 0)) {}
  __m128i clamp(__m128i x) const {
    const __m128i over = _mm_cmpgt_epi32(x, hi), under = _mm_cmplt_epi32(x, lo);
    x = _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
    return _mm_or_si128(_mm_andnot_si128(under, x), _mm_and_si128(under, lo));
  }
  __m128i scale(__m128i x) const { return _mm_sra_epi32(_mm_add_epi32(_mm_sll_epi32(clamp(x), up), round), down); }
  // Eight levels by their eight scales.
  __m128i operator()(__m128i levels, __m128i scales) const {
    const __m128i pl = _mm_mullo_epi16(levels, scales), ph = _mm_mulhi_epi16(levels, scales);
    return _mm_packs_epi32(scale(_mm_unpacklo_epi16(pl, ph)), scale(_mm_unpackhi_epi16(pl, ph)));
  }
};

// The 4x4 levels from position `start` (scales in rows of 8): products beyond ±2^26 saturate.
void scale4(const int16_t* levels, int16_t* out, const int16_t* ls, int32_t p, int start) {
  if (p < 0 || p > 8) {
    for (int i = start; i < 16; ++i) out[i] = avcenc_dequant4(levels[i], ls[(i & 3) + 8 * (i >> 2)], p);
    return;
  }
  const int16_t keep = out[0];
  const level_scaler scaler(p, 4, 26);
  for (int half = 0; half < 2; ++half) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * half));
    const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ls + 16 * half)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ls + 16 * half + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * half), scaler(l, s));
  }
  if (start > 0) out[0] = keep;  // the callers' starts are 0 and 1
}

// The 8x8 levels: products beyond ±2^22 saturate.
void scale8(const int16_t* levels, int16_t* out, const int16_t* ls, int32_t p) {
  if (p < 0 || p > 8) {
    for (int i = 0; i < 64; ++i) out[i] = avcenc_dequant8(levels[i], ls[i], p);
    return;
  }
  const level_scaler scaler(p, 6, 22);
  for (int i = 0; i < 64; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     scaler(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls + i))));
}

// The decoder's inverse side over the tier's scaled coefficients, which come straight out of
// the scaler's registers transposed (its coefficient at horizontal u, vertical v at N·u + v):
// the prediction copied to the output, then the inverse transform and add.
template <int N>
void recon_transposed(int16_t* t, const uint8_t* pred, int32_t pp, uint8_t* out, int32_t op) {
  avcenc_copy_rows<N>(out, op, pred, pp, N);
  if constexpr (N == 4) {
    inverse_simd().idct4(t);
    inverse_simd().add4(out, t, op);
  } else {
    inverse_simd().idct8(t);
    inverse_simd().add8(out, t, op);
  }
}

// Scales a 4x4 block's raster levels from `start` (position 0 is `dc` when start is 1) and
// reconstructs the block.
void recon4(const int16_t* levels, int16_t dc, int start, const int16_t* ls, int32_t p, const uint8_t* pred,
            int32_t pp, uint8_t* out, int32_t op) {
  if (p < 0 || p > 8) {
    alignas(16) int16_t scaled[16];
    scaled[0] = dc;
    scale4(levels, scaled, ls, p, start);
    avcenc_recon_block(4, scaled, pred, pp, out, op, inverse_simd());
    return;
  }
  const level_scaler scaler(p, 4, 26);
  __m128i r[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * half));
    const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ls + 16 * half)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ls + 16 * half + 8)));
    r[half] = scaler(l, s);
  }
  if (start > 0) r[0] = _mm_insert_epi16(r[0], dc, 0);
  // Rows (0 | 1) and (2 | 3) into columns (0 | 1) and (2 | 3).
  const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  alignas(16) int16_t t[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi16(t0, t1));
  _mm_store_si128(reinterpret_cast<__m128i*>(t + 8), _mm_unpackhi_epi16(t0, t1));
  recon_transposed<4>(t, pred, pp, out, op);
}

// Scales an 8x8 block's raster levels and reconstructs the block.
void recon8(const int16_t* levels, const int16_t* ls, int32_t p, const uint8_t* pred, int32_t pp, uint8_t* out,
            int32_t op) {
  if (p < 0 || p > 8) {
    alignas(16) int16_t scaled[64];
    scale8(levels, scaled, ls, p);
    avcenc_recon_block(8, scaled, pred, pp, out, op, inverse_simd());
    return;
  }
  const level_scaler scaler(p, 6, 22);
  __m128i r[8];
  for (int y = 0; y < 8; ++y)
    r[y] = scaler(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * y)),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls + 8 * y)));
  transpose8(r);
  alignas(16) int16_t t[64];
  for (int x = 0; x < 8; ++x) _mm_store_si128(reinterpret_cast<__m128i*>(t + 8 * x), r[x]);
  recon_transposed<8>(t, pred, pp, out, op);
}

// Raster 4x4 levels into scan order.
void reorder4(const int16_t* raster, int16_t* out, bool field, int start) {
  const uint8_t* scan = avcenc_scan4x4(field);
  for (int k = start; k < 16; ++k) out[k] = raster[scan[k]];
}

void reorder8(const int16_t* raster, int16_t* out, bool field, bool cabac) {
  const uint8_t* scan = avcenc_scan8x8(field);
  for (int k = 0; k < 64; ++k) out[cabac ? k : 16 * (k & 3) + (k >> 2)] = raster[scan[k]];
}

inline int grid_offset(int k, int across, int32_t pitch) { return 4 * (k / across) * pitch + 4 * (k % across); }

// The routines below are written once over the tier's quantiser and 4x4 transform grid.
inline void scan4_scalar(const int16_t* raster, int16_t* out, bool field) { reorder4(raster, out, field, 0); }
struct sse2_tier {
  static constexpr auto quant = avcenc_quant_raster_sse2;
  static constexpr auto grid = fdct4x4_grid;
  static constexpr auto scan4 = scan4_scalar;
};
struct avx2_tier {
  static constexpr auto quant = avcenc_quant_raster_avx2;
  static constexpr auto grid = avcenc_fdct4x4_grid_avx2;
  static constexpr auto scan4 = avcenc_scan4x4_avx2;
};

// Quantises the AC positions of a raster block; its DC is kept. True when an AC level is set.
template <class Tier>
bool quant_ac4(int16_t* c, const avcenc_quant_ctx* q, int set) {
  const int16_t dc = c[0];
  c[0] = 0;
  const bool any = Tier::quant(c, q->mf[set], q->bias[set], 15 + q->qp_per, 4, 8) != 0;
  c[0] = dc;
  return any;
}

template <class Tier>
int32_t code_i16x16(avcenc_job_i16x16* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[256];
  Tier::grid(job->src, job->pred, 16, 4, 4, c);
  const bool dc = avcenc_i16_dc(c, job->dc, q) != 0;  // the DC list is zeros when nothing is coded
  job->dc_nonzero = dc ? -1 : 0;
  uint32_t mask = 0;
  const bool field = q->field_scan != 0;
  for (int k = 0; k < 16; ++k) {
    const bool any = quant_ac4<Tier>(c + 16 * k, q, 0);
    mask = (mask << 1) | (any ? 1u : 0u);
    if (any) reorder4(c + 16 * k, job->ac + 16 * k, field, 1);
  }
  job->ac_mask = mask;
  if (!dc && !mask) {
    avcenc_copy_block(job->recon, 16, job->pred, 16, 16, 16);
    return 0;
  }
  for (int k = 0; k < 16; ++k) {
    const int o = grid_offset(k, 4, 16);
    if (!dc && !((mask >> (15 - k)) & 1)) {
      avcenc_copy_block(job->recon + o, 16, job->pred + o, 16, 4, 4);
      continue;
    }
    recon4(c + 16 * k, c[16 * k], 1, q->ls[0], q->qp_per, job->pred + o, 16, job->recon + o, 16);
  }
  return mask ? 15 : 0;
}

template <class Tier>
int32_t code_i4x4(avcenc_job_block* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[16];
  fdct4x4_sse2<false>(job->src, 4, job->pred, 4, c, nullptr);
  if (!Tier::quant(c, q->mf[0], q->bias[0], 15 + q->qp_per, 4, 8)) {
    avcenc_copy_block(job->recon, 16, job->pred, 4, 4, 4);
    return 0;
  }
  Tier::scan4(c, job->levels, q->field_scan != 0);
  recon4(c, 0, 0, q->ls[0], q->qp_per, job->pred, 4, job->recon, 16);
  return 1;
}

template <class Tier>
int32_t code_inter4x4(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t blocks[256];
  Tier::grid(job->src, job->pred, 16, 4, 4, blocks);
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) {
    const int o = grid_offset(k, 4, 16);
    int16_t* c = blocks + 16 * k;
    const bool any = Tier::quant(c, q->mf[1], q->bias[1], 15 + q->qp_per, 4, 8) != 0;
    mask = (mask << 1) | (any ? 1u : 0u);
    if (!any) {
      avcenc_copy_block(job->recon + o, 16, job->pred + o, 16, 4, 4);
      continue;
    }
    reorder4(c, job->levels + 16 * k, q->field_scan != 0, 0);
    recon4(c, 0, 0, q->ls[1], q->qp_per, job->pred + o, 16, job->recon + o, 16);
  }
  job->mask = mask;
  job->cleared = 0;
  avcenc_inter_stats_fill(job, false, q->cabac != 0, 0);
  return ((mask & 0xCC00) ? 1 : 0) | ((mask & 0x3300) ? 2 : 0) | ((mask & 0x00CC) ? 4 : 0) | ((mask & 0x0033) ? 8 : 0);
}

// One 8x8 block of either kind; true when it holds a level.
template <class Tier>
bool code_8x8(const uint8_t* src, int32_t src_pitch, const uint8_t* pred, int32_t pred_pitch, uint8_t* recon,
              int16_t* levels, const avcenc_quant_ctx* q, int set) {
  alignas(16) int16_t c[64];
  fdct8x8_sse2(src, src_pitch, pred, pred_pitch, c);
  if (!Tier::quant(c, q->mf[set], q->bias[set], 16 + q->qp_per, 8, 8)) {
    avcenc_copy_block(recon, 16, pred, pred_pitch, 8, 8);
    return false;
  }
  reorder8(c, levels, q->field_scan != 0, q->cabac != 0);
  recon8(c, q->ls[set], q->qp_per, pred, pred_pitch, recon, 16);
  return true;
}

template <class Tier>
int32_t code_i8x8(avcenc_job_block* job, const avcenc_quant_ctx* q) {
  return code_8x8<Tier>(job->src, 8, job->pred, 8, job->recon, job->levels, q, 0) ? 1 : 0;
}

template <class Tier>
int32_t code_inter8x8(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  static constexpr uint32_t kCabacBits[4] = {1u << 15, 1u << 13, 1u << 7, 1u << 5};
  int32_t pattern = 0;
  uint32_t mask = 0;
  for (int b = 0; b < 4; ++b) {
    const int o = 8 * (b >> 1) * 16 + 8 * (b & 1);
    if (code_8x8<Tier>(job->src + o, 16, job->pred + o, 16, job->recon + o, job->levels + 64 * b, q, 1)) {
      pattern |= 1 << b;
      mask |= kCabacBits[b];
    }
  }
  job->cleared = 0;
  job->mask = q->cabac ? mask : 0;
  avcenc_inter_stats_fill(job, true, q->cabac != 0, pattern);
  return pattern;
}

template <class Tier>
int32_t code_chroma(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp) {
  alignas(16) int16_t c[64];
  Tier::grid(job->src[comp], job->pred[comp], 8, 2, 2, c);
  const bool dc = avcenc_chroma_dc(c, job->dc[comp], q) != 0;
  uint32_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const bool any = quant_ac4<Tier>(c + 16 * k, q, q->row);
    mask = (mask << 1) | (any ? 1u : 0u);
    if (any) reorder4(c + 16 * k, job->ac[comp] + 16 * k, q->field_scan != 0, 1);
  }
  job->dc_nonzero[comp] = dc ? -1 : 0;
  job->ac_mask[comp] = mask;
  avcenc_chroma_stats_fill(job, comp);
  if (!dc && !mask) {
    avcenc_copy_block(job->recon[comp], 8, job->pred[comp], 8, 8, 8);
    return 0;
  }
  for (int k = 0; k < 4; ++k) {
    const int o = grid_offset(k, 2, 8);
    recon4(c + 16 * k, c[16 * k], 1, q->ls[q->row], q->qp_per, job->pred[comp] + o, 8, job->recon[comp] + o, 8);
  }
  return (mask ? 2 : 0) | (dc ? 1 : 0);
}

}  // namespace

uint32_t avcenc_quant_raster_sse2(int16_t* coef, const uint16_t* mf, const uint32_t* bias, int32_t shift, int w,
                                  int mf_pitch) {
  const __m128i sh = _mm_cvtsi32_si128(shift);
  __m128i any = _mm_setzero_si128();
  const int n = w * w;
  for (int i = 0; i < n; i += 8) {
    // Eight raster positions: one 8-wide row, or two 4-wide rows.
    __m128i m;
    if (w == 8) {
      m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i));
    } else {
      const int y = i >> 2;
      m = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mf + mf_pitch * y)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mf + mf_pitch * (y + 1))));
    }
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i));
    const __m128i o_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bias + i));
    const __m128i o_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bias + i + 4));
    const __m128i l = quant8(c, m, o_lo, o_hi, sh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + i), l);
    any = _mm_or_si128(any, l);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

namespace {
template <class Tier>
constexpr avcenc_resid_kernels resid_table() {
  return avcenc_resid_kernels{code_inter8x8<Tier>, code_chroma<Tier>, code_i16x16<Tier>,
                              code_i8x8<Tier>,     code_inter4x4<Tier>, code_i4x4<Tier>};
}
}  // namespace

const avcenc_resid_kernels& avcenc_resid_isse() {
  static constexpr avcenc_resid_kernels k = resid_table<sse2_tier>();
  return k;
}
const avcenc_resid_kernels& avcenc_resid_sse2() {
  static constexpr avcenc_resid_kernels k = resid_table<sse2_tier>();
  return k;
}
const avcenc_resid_kernels& avcenc_resid_avx2_parts() {
  static constexpr avcenc_resid_kernels k = resid_table<avx2_tier>();
  return k;
}
// Intra 4x4 stays the SSE2 tier's: one block fills a quarter of the registers, and its whole
// AVX2 form ran 3 % more instructions.
const avcenc_resid_kernels& avcenc_resid_avx2() {
  static constexpr avcenc_resid_kernels k{avcenc_code_inter8x8_avx2, avcenc_code_chroma_avx2, avcenc_code_i16x16_avx2,
                                          avcenc_code_i8x8_avx2,     avcenc_code_inter4x4_avx2, code_i4x4<avx2_tier>};
  return k;
}

}  // namespace avcenc
