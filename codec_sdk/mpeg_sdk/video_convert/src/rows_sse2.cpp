// SSE2 forms of the row stage. Whole blocks of 16 pixels (8 for the 16-bit RGB formats) go
// through 128-bit lanes with the same 16-bit arithmetic as the per-pixel rules (high-half
// products, arithmetic shifts, unsigned saturation); the pixels after the last whole block
// take the plain per-pixel path, so every form writes the same bytes. Loads are unaligned and
// never reach past the samples the row uses.
#include <emmintrin.h>

#include <cstring>

#include "row_plain_impl.h"
#include "rows.h"

namespace zandu::video_convert {
namespace {

// Converts, averages and decimates rows with SSE2 and offers these routines to run_structure as
// one row_kit. Each converter handles whole blocks, widening bytes to 16-bit lanes where
// arithmetic needs the room, then hands the index it reached to convert_pixels_plain for the rest.
// The routines share no mutable state, and a row shorter than one block goes entirely through the
// scalar path.
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void average_sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = 0;
  // _mm_avg_epu8 rounds halves up with a ninth bit kept internally, which is exactly the scalar
  // formula of the tail.
  for (; i + 16 <= n; i += 16) store16(dst + i, _mm_avg_epu8(load16(a + i), load16(b + i)));
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

void decimate_sse2(uint8_t* dst, const uint8_t* src, int32_t n) {
  // In each 16-bit lane the even sample is the low byte and the odd one the high byte. Masking and
  // shifting separate them into values of at most 255, so the packs never saturate. A pair 10, 13
  // gives (10 + 13 + 1) >> 1 = 12.
  const __m128i low = _mm_set1_epi16(0x00FF);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = load16(src + 2 * i), b = load16(src + 2 * i + 16);
    const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    store16(dst + i, _mm_avg_epu8(even, odd));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((src[2 * i] + src[2 * i + 1] + 1) >> 1);
}

// ---- 32-bit and 24-bit RGB ------------------------------------------------------------------

// B, G, R bytes of 16 pixels from 16 luma and 8 chroma samples.
template <bool kR32c>
inline void rgb_block(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, __m128i& bv, __m128i& gv,
                      __m128i& rv) {
  // The 16 in `half` has two uses: it is the luma offset taken off in the BT.601 branch, and the
  // rounding half for the final shift by 5.
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), half = _mm_set1_epi16(16);
  const __m128i yb = load16(y);
  __m128i ylo = _mm_unpacklo_epi8(yb, zero), yhi = _mm_unpackhi_epi8(yb, zero);
  // Centred chroma times 128 spans -16384 to 16256, so it still fits a signed lane while leaving
  // the high-half product enough precision.
  const __m128i u = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(load8(cb), zero), c128), 7);
  const __m128i v = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(load8(cr), zero), c128), 7);
  __m128i rt, gt, bt;
  if constexpr (kR32c) {
    ylo = _mm_add_epi16(_mm_slli_epi16(ylo, 5), half);
    yhi = _mm_add_epi16(_mm_slli_epi16(yhi, 5), half);
    rt = _mm_mulhi_epi16(v, _mm_set1_epi16(rules::kR32cCrRed));
    gt = _mm_srai_epi16(_mm_sub_epi16(_mm_mulhi_epi16(v, _mm_set1_epi16(rules::kR32cCrGreen)),
                                      _mm_mulhi_epi16(u, _mm_set1_epi16(rules::kR32cCbGreen))),
                        1);
    bt = _mm_slli_epi16(_mm_mulhi_epi16(u, _mm_set1_epi16(rules::kR32cCbBlue)), 1);
  } else {
    const __m128i gain = _mm_set1_epi16(rules::kLumaGain);
    // Luma 235 gives 219 * 128 = 28032, a high product of 8160, and 8176 after rounding; with
    // neutral chroma the shift by 5 then yields 255. Luma 16 yields 0.
    ylo = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(ylo, half), 7), gain), half);
    yhi = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(yhi, half), 7), gain), half);
    rt = _mm_mulhi_epi16(v, _mm_set1_epi16(rules::kBt601CrRed));
    gt = _mm_srai_epi16(_mm_sub_epi16(_mm_mulhi_epi16(v, _mm_set1_epi16(static_cast<int16_t>(rules::kBt601CrGreen))),
                                      _mm_mulhi_epi16(u, _mm_set1_epi16(rules::kBt601CbGreen))),
                        1);
    bt = _mm_slli_epi16(_mm_mulhi_epi16(u, _mm_set1_epi16(rules::kBt601CbBlue)), 1);
  }
  // Unpacking t with itself doubles each chroma term, so pixels 2k and 2k + 1 share it. The
  // wrapping adds cannot overflow: the largest BT.601 blue sum is 8922 + 8196 = 17118. The
  // arithmetic shift keeps negative sums negative, and the unsigned pack then clamps to 0..255 as
  // clamp8 does.
  auto channel = [&](__m128i t) {
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(t, t)), 5);
    const __m128i hi = _mm_srai_epi16(_mm_add_epi16(yhi, _mm_unpackhi_epi16(t, t)), 5);
    return _mm_packus_epi16(lo, hi);
  };
  bv = channel(bt);
  gv = channel(gt);
  rv = channel(rt);
}

// B, G, R, 255 of 16 pixels as four registers of four pixels.
inline void bgra_quads(__m128i b, __m128i g, __m128i r, __m128i q[4]) {
  const __m128i ff = _mm_set1_epi8(-1);
  const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
  const __m128i ra_lo = _mm_unpacklo_epi8(r, ff), ra_hi = _mm_unpackhi_epi8(r, ff);
  // Interleaving 16-bit units puts each B, G pair ahead of its R, 255 pair, which is the byte
  // order in memory.
  q[0] = _mm_unpacklo_epi16(bg_lo, ra_lo);
  q[1] = _mm_unpackhi_epi16(bg_lo, ra_lo);
  q[2] = _mm_unpacklo_epi16(bg_hi, ra_hi);
  q[3] = _mm_unpackhi_epi16(bg_hi, ra_hi);
}

template <frame_format F>
void convert_rgb(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, int32_t x0,
                 int32_t phase) {
  constexpr bool kR32c = F == frame_format::r32c;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i b, g, r, q[4];
    rgb_block<kR32c>(y + i, cb + i / 2, cr + i / 2, b, g, r);
    bgra_quads(b, g, r, q);
    if constexpr (F == frame_format::bgr3) {
      // Four pixels of 4 bytes to 12: drop every fourth byte within each 64-bit half, then
      // close the gap between the halves.
      const __m128i keep_a = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
      // keep_a holds bytes 0 to 2 of each half, the first pixel; keep_b holds bytes 3 to 5, where
      // the second pixel lands after the shift right by one byte.
      const __m128i keep_b = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                           static_cast<int>(0xFF000000u));
      const __m128i lo64 = _mm_set_epi32(0, 0, -1, -1), hi64 = _mm_set_epi32(-1, -1, 0, 0);
      uint8_t* out = dst + 3 * i;
      for (int k = 0; k < 4; ++k) {
        const __m128i t = _mm_or_si128(_mm_and_si128(q[k], keep_a), _mm_and_si128(_mm_srli_epi64(q[k], 8), keep_b));
        // The upper half's six bytes move from positions 8..13 to 6..11, next to the lower half's
        // six.
        const __m128i c = _mm_or_si128(_mm_and_si128(t, lo64), _mm_srli_si128(_mm_and_si128(t, hi64), 2));
        // Writing 8 and then 4 bytes stores exactly 12. A 16-byte store would run 4 bytes past the
        // row when the last block ends it.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * k), c);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(c, 8));
        std::memcpy(out + 12 * k + 8, &last, 4);
      }
    } else {
      for (int k = 0; k < 4; ++k) store16(dst + 4 * i + 16 * k, q[k]);
    }
  }
  convert_pixels_plain<F>(dst, y, cb, cr, i, n, x0, phase);
}

// ---- 16-bit RGB ---------------------------------------------------------------------------

template <frame_format F>
void convert_rgb16(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, int32_t x0,
                   int32_t phase) {
  constexpr bool k565 = F == frame_format::r565;
  constexpr rules::dither16 d = k565 ? rules::kDither565 : rules::kDither555;
  // The offset on the odd pixel of each pair (phase 0) or on the even one (phase 1); x0 is even.
  const __m128i doff = _mm_set_epi16(0, d.r, d.g, d.b, 0, 0, 0, 0);
  // _mm_set_epi16 lists the highest lane first, so doff carries the offsets in lanes 4 to 6, the
  // odd pixel. The byte shift moves them to lanes 0 to 2 and clears the rest.
  const __m128i dither = phase ? _mm_srli_si128(doff, 8) : doff;
  auto table = [](const tables::table16& t, uint8_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.v[i])); };
  // Two pixels that share chroma sample k, as lanes b, g, r, 0 each. Saturating adds matter here:
  // luma 255 with Cb 255 sums to 17841 + 16398 = 34239 in blue, beyond 16 bits signed. It stops at
  // 32767 and still clamps to 255 after the shift, as in the plain rule, whereas a wrapped sum
  // would turn negative and give 0.
  auto pair = [&](int32_t k) {
    const __m128i s = _mm_adds_epi16(table(tables::cb, cb[k]), table(tables::cr, cr[k]));
    const __m128i lum = _mm_unpacklo_epi64(table(tables::y, y[2 * k]), table(tables::y, y[2 * k + 1]));
    const __m128i sum = _mm_adds_epi16(_mm_adds_epi16(lum, _mm_unpacklo_epi64(s, s)), dither);
    return _mm_srai_epi16(sum, 6);
  };
  auto words = [](__m128i p) {  // four pixels b, g, r, 0 (bytes) to four 16-bit words in 32-bit lanes
    __m128i w;
    if constexpr (k565) {
      // Each 32-bit lane reads 0x00RRGGBB, so one shift and mask per channel keeps its top bits in
      // place. For 565, r = 255, g = 0, b = 255 gives 0xF800 | 0x001F = 0xF81F.
      w = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xF800)),
                       _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0)));
    } else {
      w = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7C00)),
                       _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03E0)));
    }
    w = _mm_or_si128(w, _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F)));
    // Without this, 0xF81F would enter the signed pack as 63519 and come out as 0x7FFF.
    return _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);  // sign-extended, so the pack keeps the bits
  };
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const int32_t k = i / 2;
    // Blocks start at multiples of 8, so lane position and column parity agree and one dither
    // register serves all pairs.
    const __m128i p0 = _mm_packus_epi16(pair(k), pair(k + 1));
    const __m128i p1 = _mm_packus_epi16(pair(k + 2), pair(k + 3));
    store16(dst + 2 * i, _mm_packs_epi32(words(p0), words(p1)));
  }
  convert_pixels_plain<F>(dst, y, cb, cr, i, n, x0, phase);
}

// ---- VUYA and the packed 4:2:2 orders -------------------------------------------------------

void convert_vuya(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, int32_t x0,
                  int32_t phase) {
  const __m128i ff = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i crcb = _mm_unpacklo_epi8(load8(cr + i / 2), load8(cb + i / 2));
    // Repeating each Cr, Cb unit gives both pixels of a pair the same chroma.
    const __m128i d0 = _mm_unpacklo_epi16(crcb, crcb), d1 = _mm_unpackhi_epi16(crcb, crcb);
    const __m128i yv = load16(y + i);
    const __m128i ya0 = _mm_unpacklo_epi8(yv, ff), ya1 = _mm_unpackhi_epi8(yv, ff);
    uint8_t* out = dst + 4 * i;
    store16(out, _mm_unpacklo_epi16(d0, ya0));
    store16(out + 16, _mm_unpackhi_epi16(d0, ya0));
    store16(out + 32, _mm_unpacklo_epi16(d1, ya1));
    store16(out + 48, _mm_unpackhi_epi16(d1, ya1));
  }
  convert_pixels_plain<frame_format::vuya>(dst, y, cb, cr, i, n, x0, phase);
}

template <frame_format F>
void convert_packed422(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, int32_t x0,
                       int32_t phase) {
  constexpr bool kChromaFirst = F == frame_format::uyvy;
  constexpr bool kLimit = F != frame_format::yuy2raw;
  // Limits per byte position: saturating add, saturating subtract, then add 16.
  const __m128i add = _mm_set1_epi16(kChromaFirst ? 0x140F : 0x0F14);
  // The low byte of each constant acts on the first byte of a pixel: luma for the YUY2 order,
  // chroma for UYVY, hence the swapped constants. Luma 250 goes to 255, 219, 235; luma 5 to 25, 0,
  // 16; luma 100 returns to 100. Chroma 255 ends at 240 and chroma 0 at 16.
  const __m128i sub = _mm_set1_epi16(kChromaFirst ? 0x241F : 0x1F24);
  const __m128i base = _mm_set1_epi8(16);
  auto limit = [&](__m128i v) {
    if constexpr (kLimit) return _mm_add_epi8(_mm_subs_epu8(_mm_adds_epu8(v, add), sub), base);
    else return v;
  };
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Alternating Cb and Cr gives one chroma byte per pixel, Cb on even columns and Cr on odd
    // ones, so nothing is doubled here.
    const __m128i c = _mm_unpacklo_epi8(load8(cb + i / 2), load8(cr + i / 2));
    const __m128i yv = load16(y + i);
    __m128i lo, hi;
    if constexpr (kChromaFirst) {
      lo = _mm_unpacklo_epi8(c, yv);
      hi = _mm_unpackhi_epi8(c, yv);
    } else {
      lo = _mm_unpacklo_epi8(yv, c);
      hi = _mm_unpackhi_epi8(yv, c);
    }
    store16(dst + 2 * i, limit(lo));
    store16(dst + 2 * i + 16, limit(hi));
  }
  convert_pixels_plain<F>(dst, y, cb, cr, i, n, x0, phase);
}

// run_structure indexes the converters by the numeric value of frame_format, so their order must
// follow that enum and match the plain kit.
const row_kit kSse2 = {
    {convert_rgb<frame_format::r32c>, convert_rgb<frame_format::bgr4>, convert_rgb<frame_format::bgr3>,
     convert_rgb16<frame_format::r565>, convert_rgb16<frame_format::r555>, convert_vuya,
     convert_packed422<frame_format::yuy2>, convert_packed422<frame_format::yuy2raw>,
     convert_packed422<frame_format::uyvy>},
    average_sse2,
    decimate_sse2,
};

}  // namespace

// Returns the kit without checking the CPU; frame_kernel_for and average_rows_rounded_for make
// that choice.
const row_kit& sse2_rows() { return kSse2; }

}  // namespace zandu::video_convert
