// Chroma eighth-sample interpolation, SSE2 code of the integer-SSE tables: the plain bytes
// for every input. Sums stay below 64·255 + 32 in unsigned 16-bit lanes. Loads cover
// columns 0..width and rows 0..height only; the lower row of one output row is kept as the
// upper row of the next. Blocks 4 and 2 wide carry both planes in one register.
#include "avcdec_internal.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

// The W samples at p and the W samples at p + 1, widened.
template <int W>
inline void load_pair(const uint8_t* p, __m128i& a, __m128i& b) {
  a = widen_lo(load_w<W>(p));
  b = widen_lo(load_w<W>(p + 1));
}

template <int W, bool Avg>
void chroma_plane(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h, int32_t dx, int32_t dy) {
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>((8 - dx) * (8 - dy)));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(dx * (8 - dy)));
  const __m128i wc = _mm_set1_epi16(static_cast<int16_t>((8 - dx) * dy));
  const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(dx * dy));
  const __m128i round = _mm_set1_epi16(32);
  __m128i a, b;
  load_pair<W>(src, a, b);
  __m128i top = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
  for (int y = 0; y < h; ++y) {
    __m128i c, d;
    load_pair<W>(src + (y + 1) * ss, c, d);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(top, round),
                                      _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd)));
    __m128i v = _mm_srli_epi16(sum, 6);
    v = _mm_packus_epi16(v, v);
    if constexpr (Avg) v = _mm_avg_epu8(v, load_w<W>(dst + y * ds));
    store_w<W>(dst + y * ds, v);
    top = _mm_add_epi16(_mm_mullo_epi16(c, wa), _mm_mullo_epi16(d, wb));
  }
}

// W samples of Cb and W of Cr side by side in the low 2W bytes (W = 2 or 4).
template <int W>
inline __m128i both(const uint8_t* cb, const uint8_t* cr) {
  if constexpr (W == 4) return _mm_unpacklo_epi32(load4(cb), load4(cr));
  else return _mm_unpacklo_epi16(load2(cb), load2(cr));
}

// Widths 4 and 2: both planes in one register (Cb in the low lanes, Cr above them), so each
// row of the pair costs what one plane's row did.
template <int W, bool Avg>
void chroma_both(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
                 int32_t h, int32_t dx, int32_t dy) {
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>((8 - dx) * (8 - dy)));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(dx * (8 - dy)));
  const __m128i wc = _mm_set1_epi16(static_cast<int16_t>((8 - dx) * dy));
  const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(dx * dy));
  const __m128i round = _mm_set1_epi16(32);
  __m128i a = widen_lo(both<W>(scb, scr)), b = widen_lo(both<W>(scb + 1, scr + 1));
  __m128i top = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
  for (int y = 0; y < h; ++y) {
    const int32_t next = (y + 1) * ss;
    const __m128i c = widen_lo(both<W>(scb + next, scr + next)), d = widen_lo(both<W>(scb + next + 1, scr + next + 1));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(top, round),
                                      _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd)));
    __m128i v = _mm_srli_epi16(sum, 6);
    v = _mm_packus_epi16(v, v);
    if constexpr (Avg) v = _mm_avg_epu8(v, both<W>(dcb + y * ds, dcr + y * ds));
    store_w<W>(dcb + y * ds, v);
    store_w<W>(dcr + y * ds, _mm_srli_si128(v, W));
    top = _mm_add_epi16(_mm_mullo_epi16(c, wa), _mm_mullo_epi16(d, wb));
  }
}

}  // namespace

template <int W, bool Avg>
void chroma_copy_sse2(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
                      int32_t h) {
  for (int y = 0; y < h; ++y) {
    __m128i b = load_w<W>(scb + y * ss), r = load_w<W>(scr + y * ss);
    if constexpr (Avg) {
      b = _mm_avg_epu8(b, load_w<W>(dcb + y * ds));
      r = _mm_avg_epu8(r, load_w<W>(dcr + y * ds));
    }
    store_w<W>(dcb + y * ds, b);
    store_w<W>(dcr + y * ds, r);
  }
}
template void chroma_copy_sse2<8, false>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template void chroma_copy_sse2<4, false>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template void chroma_copy_sse2<2, false>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template void chroma_copy_sse2<8, true>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template void chroma_copy_sse2<4, true>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
template void chroma_copy_sse2<2, true>(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);

namespace {

template <int W, bool Avg>
void chroma_mc(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
               int32_t h, int32_t dx, int32_t dy) {
  dx &= 7;
  dy &= 7;
  if ((dx | dy) == 0) return chroma_copy_sse2<W, Avg>(dcb, dcr, scb, scr, ds, ss, h);  // whole-sample vectors
  if constexpr (W < 8) {
    chroma_both<W, Avg>(dcb, dcr, scb, scr, ds, ss, h, dx, dy);
  } else {
    chroma_plane<W, Avg>(dcb, scb, ds, ss, h, dx, dy);
    chroma_plane<W, Avg>(dcr, scr, ds, ss, h, dx, dy);
  }
}

}  // namespace

extern const chroma_table chroma_put_sse2 = {chroma_mc<8, false>, chroma_mc<4, false>, chroma_mc<2, false>};
extern const chroma_table chroma_avg_sse2 = {chroma_mc<8, true>, chroma_mc<4, true>, chroma_mc<2, true>};
extern const avcdec_chroma_plane_kernels chroma_plane_sse2 = {
    {chroma_plane<8, false>, chroma_plane<4, false>, chroma_plane<2, false>}};

}  // namespace zandu::avcdec::detail
