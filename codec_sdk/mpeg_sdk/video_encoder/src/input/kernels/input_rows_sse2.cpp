// SSE2 form of the row stage. Whole blocks of 16 pixels (8 chroma samples) go through 128-bit
// lanes with the arithmetic of the per-pixel rules (high-half products, arithmetic shifts,
// unsigned saturation); the pairs after the last whole block take the plain path, so both
// forms write the same bytes. Loads and stores are unaligned and cover exactly the pixels of
// the block.
#include <emmintrin.h>

#include "input_rows_plain_impl.h"

namespace zandu::mpgv_input {
namespace {
namespace sse2 {

using namespace rules;

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Sums of adjacent 16-bit lanes of two registers (16 values) as eight 16-bit lanes.
inline __m128i pair_sums(__m128i lo, __m128i hi) {
  const __m128i ones = _mm_set1_epi16(1);
  return _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
}
inline void store_chroma(uint8_t* dst, __m128i v16) { store8(dst, _mm_packus_epi16(v16, v16)); }

// ---- 32- and 24-bit RGB ------------------------------------------------------------------

// Three packed pixels (bytes 0..11) as four 32-bit lanes, one pixel each (byte 3 not used).
inline __m128i spread3(__m128i g) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(g, _mm_srli_si128(g, 3)),
                            _mm_unpacklo_epi32(_mm_srli_si128(g, 6), _mm_srli_si128(g, 9)));
}

// Blue, green and red of 16 pixels, as 16-bit lanes: c[channel][half], half 0 pixels 0..7.
template <int kBytes>
inline void load_rgb(const uint8_t* p, __m128i c[3][2]) {
  __m128i px[4];
  if constexpr (kBytes == 4) {
    for (int i = 0; i < 4; ++i) px[i] = load16(p + 16 * i);
  } else {
    const __m128i a = load16(p), b = load16(p + 16), d = load16(p + 32);
    px[0] = spread3(a);
    px[1] = spread3(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4)));
    px[2] = spread3(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(d, 8)));
    px[3] = spread3(_mm_srli_si128(d, 4));
  }
  const __m128i mask = _mm_set1_epi32(0xFF);
  for (int h = 0; h < 2; ++h) {
    c[0][h] = _mm_packs_epi32(_mm_and_si128(px[2 * h], mask), _mm_and_si128(px[2 * h + 1], mask));
    c[1][h] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(px[2 * h], 8), mask),
                              _mm_and_si128(_mm_srli_epi32(px[2 * h + 1], 8), mask));
    c[2][h] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(px[2 * h], 16), mask),
                              _mm_and_si128(_mm_srli_epi32(px[2 * h + 1], 16), mask));
  }
}

inline __m128i weighted_luma(__m128i b, __m128i g, __m128i r) {
  return _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(g, 7), _mm_set1_epi16(kGreen)),
                                     _mm_mulhi_epi16(_mm_slli_epi16(r, 6), _mm_set1_epi16(kRed))),
                       _mm_mulhi_epi16(_mm_slli_epi16(b, 6), _mm_set1_epi16(kBlue)));
}

template <bool kVideo>
inline __m128i luma_of(__m128i l) {
  if constexpr (kVideo) return _mm_srli_epi16(_mm_add_epi16(l, _mm_set1_epi16(kVideoLumaOffset)), 6);
  else
    return _mm_srai_epi16(
        _mm_add_epi16(_mm_mulhi_epi16(l, _mm_set1_epi16(kLumaScale)), _mm_set1_epi16(kLumaOffset)), 5);
}

inline __m128i chroma_of(__m128i difference, int32_t factor) {
  return _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(difference, _mm_set1_epi16(static_cast<int16_t>(factor))),
                                      _mm_set1_epi16(kChromaOffset)),
                        6);
}

// One source row of 16 pixels: luma written, pair sums of blue, red and luma returned.
template <input_format F>
inline void rgb_row(const uint8_t* s, uint8_t* y, __m128i& bs, __m128i& rs, __m128i& ls) {
  using P = plain::rgb_pixel<F>;
  __m128i c[3][2];
  load_rgb<P::kBytes>(s, c);
  const __m128i l0 = weighted_luma(c[0][0], c[1][0], c[2][0]);
  const __m128i l1 = weighted_luma(c[0][1], c[1][1], c[2][1]);
  store16(y, _mm_packus_epi16(luma_of<P::kVideo>(l0), luma_of<P::kVideo>(l1)));
  bs = pair_sums(c[0][0], c[0][1]);
  rs = pair_sums(c[2][0], c[2][1]);
  ls = pair_sums(l0, l1);
}

template <input_format F>
void rgb_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
              int32_t pairs) {
  using P = plain::rgb_pixel<F>;
  const __m128i one = _mm_set1_epi16(1);
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const int32_t at = 2 * P::kBytes * i;
    __m128i b0, r0, l0, b1, r1, l1;
    rgb_row<F>(s0 + at, y0 + 2 * i, b0, r0, l0);
    rgb_row<F>(s1 + at, y1 + 2 * i, b1, r1, l1);
    const __m128i ls = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(l0, one), 1), _mm_srli_epi16(l1, 1));
    store_chroma(cb + i, chroma_of(_mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(b0, b1), 5), ls), P::kCb));
    store_chroma(cr + i, chroma_of(_mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(r0, r1), 5), ls), P::kCr));
  }
  const int32_t at = 2 * P::kBytes * i;
  plain::rgb_pair<F>(s0 + at, s1 + at, y0 + 2 * i, y1 + 2 * i, cb + i, cr + i, pairs - i);
}

template <input_format F>
void rgb_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  using P = plain::rgb_pixel<F>;
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i bs, rs, ls;
    rgb_row<F>(s + 2 * P::kBytes * i, y + 2 * i, bs, rs, ls);
    store_chroma(cb + i, chroma_of(_mm_sub_epi16(_mm_slli_epi16(bs, 6), ls), P::kCb));
    store_chroma(cr + i, chroma_of(_mm_sub_epi16(_mm_slli_epi16(rs, 6), ls), P::kCr));
  }
  plain::rgb_single<F>(s + 2 * P::kBytes * i, y + 2 * i, cb + i, cr + i, pairs - i);
}

// ---- VUYA ---------------------------------------------------------------------------------

// One row of 16 pixels: luma written, pair sums of Cb (U) and Cr (V) returned.
inline void vuya_row(const uint8_t* s, uint8_t* y, __m128i& us, __m128i& vs) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  __m128i px[4], c[3][2];
  for (int i = 0; i < 4; ++i) px[i] = load16(s + 16 * i);
  for (int ch = 0; ch < 3; ++ch)
    for (int h = 0; h < 2; ++h) {
      const int shift = 8 * ch;
      c[ch][h] = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(px[2 * h], _mm_cvtsi32_si128(shift)), mask),
                                 _mm_and_si128(_mm_srl_epi32(px[2 * h + 1], _mm_cvtsi32_si128(shift)), mask));
    }
  store16(y, _mm_packus_epi16(c[2][0], c[2][1]));
  us = pair_sums(c[1][0], c[1][1]);
  vs = pair_sums(c[0][0], c[0][1]);
}

void vuya_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
               int32_t pairs) {
  const __m128i two = _mm_set1_epi16(2);
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i u0, v0, u1, v1;
    vuya_row(s0 + 8 * i, y0 + 2 * i, u0, v0);
    vuya_row(s1 + 8 * i, y1 + 2 * i, u1, v1);
    store_chroma(cb + i, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(u0, u1), two), 2));
    store_chroma(cr + i, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v0, v1), two), 2));
  }
  plain::vuya_pair(s0 + 8 * i, s1 + 8 * i, y0 + 2 * i, y1 + 2 * i, cb + i, cr + i, pairs - i);
}

void vuya_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i u, v;
    vuya_row(s + 8 * i, y + 2 * i, u, v);
    store_chroma(cb + i, _mm_srli_epi16(u, 1));
    store_chroma(cr + i, _mm_srli_epi16(v, 1));
  }
  plain::vuya_single(s + 8 * i, y + 2 * i, cb + i, cr + i, pairs - i);
}

// ---- Packed YUV 4:2:2 ------------------------------------------------------------------------

// 16 bytes of groups, limited to video range when the format asks: a saturating add of 20
// (luma) or 15 (chroma), a saturating subtract of 36 or 31, then a wrapping add of 16.
template <input_format F>
inline __m128i load_groups(const uint8_t* p) {
  __m128i v = load16(p);
  if constexpr (is_limited_yuv(F)) {
    constexpr bool uyvy = is_uyvy_order(F);
    const __m128i add = _mm_set1_epi16(uyvy ? 0x140F : 0x0F14), sub = _mm_set1_epi16(uyvy ? 0x241F : 0x1F24);
    v = _mm_add_epi8(_mm_subs_epu8(_mm_adds_epu8(v, add), sub), _mm_set1_epi8(16));
  }
  return v;
}

// One row of 16 pixels: luma written, the chroma as 16-bit lanes Cb0, Cr0, Cb1, Cr1, ...
template <input_format F>
inline void yuv_row(const uint8_t* s, uint8_t* y, __m128i& c0, __m128i& c1) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i a = load_groups<F>(s), b = load_groups<F>(s + 16);
  if constexpr (is_uyvy_order(F)) {
    store16(y, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    c0 = _mm_and_si128(a, low);
    c1 = _mm_and_si128(b, low);
  } else {
    store16(y, _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    c0 = _mm_srli_epi16(a, 8);
    c1 = _mm_srli_epi16(b, 8);
  }
}

inline void store_split(uint8_t* cb, uint8_t* cr, __m128i c0, __m128i c1) {
  const __m128i low = _mm_set1_epi32(0xFFFF);
  store_chroma(cb, _mm_packs_epi32(_mm_and_si128(c0, low), _mm_and_si128(c1, low)));
  store_chroma(cr, _mm_packs_epi32(_mm_srli_epi32(c0, 16), _mm_srli_epi32(c1, 16)));
}

template <input_format F>
void yuv_pair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
              int32_t pairs) {
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i a0, a1, b0, b1;
    yuv_row<F>(s0 + 4 * i, y0 + 2 * i, a0, a1);
    yuv_row<F>(s1 + 4 * i, y1 + 2 * i, b0, b1);
    store_split(cb + i, cr + i, _mm_srli_epi16(_mm_add_epi16(a0, b0), 1), _mm_srli_epi16(_mm_add_epi16(a1, b1), 1));
  }
  plain::yuv_pair<F>(s0 + 4 * i, s1 + 4 * i, y0 + 2 * i, y1 + 2 * i, cb + i, cr + i, pairs - i);
}

template <input_format F>
void yuv_single(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t pairs) {
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i c0, c1;
    yuv_row<F>(s + 4 * i, y + 2 * i, c0, c1);
    store_split(cb + i, cr + i, c0, c1);
  }
  plain::yuv_single<F>(s + 4 * i, y + 2 * i, cb + i, cr + i, pairs - i);
}

}  // namespace sse2

ZANDU_INPUT_ROW_FORM(sse2_form, sse2);
constexpr input_row_kit kSse2 = row_kit_of<sse2_form>::kit();

}  // namespace

const input_row_kit& sse2_input_rows() { return kSse2; }

}  // namespace zandu::mpgv_input
