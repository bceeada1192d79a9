// AVX2 members of the SIMD residual tier: the quantiser, sixteen raster coefficients a step
// (a whole 4x4 block, or two rows of an 8x8 block), with the SSE2 quantiser's arithmetic; and
// the forward 4x4 transform of a grid of blocks, four blocks a step.
#include <immintrin.h>

#include <cstddef>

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

}  // namespace

void avcenc_fdct4x4_grid_avx2(const uint8_t* src, const uint8_t* pred, int32_t p, int across, int down, int16_t* out) {
  const ptrdiff_t pitch = p;
  // Four blocks a step: one row of four blocks, or two rows of two (blocks k, k + 1 in the low
  // half, k + across, k + across + 1 in the high half).
  const int rows_per_step = across == 4 ? 1 : 2;
  for (int by = 0; by < down; by += rows_per_step) {
    __m256i r[4];
    for (int y = 0; y < 4; ++y) {
      const uint8_t* s = src + (4 * by + y) * pitch;
      const uint8_t* q = pred + (4 * by + y) * pitch;
      __m128i a, b;
      if (across == 4) {
        a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      } else {
        a = _mm_unpacklo_epi64(load8(s), load8(s + 4 * pitch));
        b = _mm_unpacklo_epi64(load8(q), load8(q + 4 * pitch));
      }
      r[y] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(a), _mm256_cvtepu8_epi16(b));
    }
    core4(r[0], r[1], r[2], r[3]);  // down the columns
    transpose4(r[0], r[1], r[2], r[3]);
    core4(r[0], r[1], r[2], r[3]);  // along the rows
    transpose4(r[0], r[1], r[2], r[3]);
    // Register v holds row v of the four blocks: gather each block's rows into one register.
    const __m256i lo01 = _mm256_unpacklo_epi64(r[0], r[1]), hi01 = _mm256_unpackhi_epi64(r[0], r[1]);
    const __m256i lo23 = _mm256_unpacklo_epi64(r[2], r[3]), hi23 = _mm256_unpackhi_epi64(r[2], r[3]);
    const __m256i blocks[4] = {_mm256_permute2x128_si256(lo01, lo23, 0x20), _mm256_permute2x128_si256(hi01, hi23, 0x20),
                               _mm256_permute2x128_si256(lo01, lo23, 0x31), _mm256_permute2x128_si256(hi01, hi23, 0x31)};
    const int k = by * across;
    const int at[4] = {k, k + 1, across == 4 ? k + 2 : k + across, across == 4 ? k + 3 : k + across + 1};
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * at[i]), blocks[i]);
  }
}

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
    // The in-lane unpacks below take positions 0-3 and 8-11 (low) and 4-7 and 12-15 (high):
    // the offsets are arranged to match.
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i + 8));
    const __m256i o_lo = _mm256_permute2x128_si256(b0, b1, 0x20), o_hi = _mm256_permute2x128_si256(b0, b1, 0x31);
    // sign(c) × min(32767, (|c|·M + O) >> S) in unsigned 32 bits; |−32768| taken as 32767.
    const __m256i s = _mm256_srai_epi16(c, 15);
    const __m256i a = _mm256_subs_epi16(_mm256_xor_si256(c, s), s);
    const __m256i lo = _mm256_mullo_epi16(a, m), hi = _mm256_mulhi_epu16(a, m);
    const __m256i p0 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), o_lo), sh);
    const __m256i p1 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), o_hi), sh);
    const __m256i q = _mm256_packs_epi32(p0, p1);
    const __m256i l = _mm256_sub_epi16(_mm256_xor_si256(q, s), s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + i), l);
    any = _mm256_or_si256(any, l);
  }
  return _mm256_testz_si256(any, any) ? 0u : 1u;
}

}  // namespace avcenc
