// SSE2 distortion, activity and row kernels.
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "dsp/refine_loop.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/measure_table.h"
#include "dsp/x86/sse2_blocks.h"
#include "motion/start_search_body.h"

namespace avcenc {

namespace {

using namespace sse2;

// _mm_sad_epu8 leaves one sum in each 64-bit half, so a single fold adds them. Only the low 32
// bits are returned, which the block sums here fit easily.
inline int32_t hsum64(__m128i s) { return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8))); }
inline int32_t hsum32(__m128i s) {
  s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 4)));
}

// One row of W samples (W = 4 or 8 in the low bytes, 16 in all).
template <int W>
inline __m128i row(const uint8_t* p) {
  if constexpr (W == 4) return load4(p);
  else if constexpr (W == 8) return load8(p);
  else return load16(p);
}

// The second block of a measure: one block, or the rounded average of two.
struct one_ref {
  const uint8_t* b;
  // The stride sb is passed in at each call and not stored, so a measure can shift the pointer
  // along a row and keep the same stride.
  template <int W>
  __m128i at(int32_t y, int32_t sb) const { return row<W>(b + y * sb); }
};
struct avg_ref {
  const uint8_t *b1, *b2;
  // _mm_avg_epu8 rounds up, (p + q + 1) >> 1, so samples 3 and 4 give 4. Both blocks are read with
  // the one stride sb.
  template <int W>
  __m128i at(int32_t y, int32_t sb) const { return _mm_avg_epu8(row<W>(b1 + y * sb), row<W>(b2 + y * sb)); }
};

// hsum64 adds both halves of the register even when W is 4 or 8, so bytes above the first W must
// match in the two rows or they would count as distortion.
template <int W, class Ref>
int32_t sad(const uint8_t* a, Ref b, int32_t sa, int32_t sb, int32_t rows) {
  __m128i s = _mm_setzero_si128();
  for (int y = 0; y < rows; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(row<W>(a + y * sa), b.template at<W>(y, sb)));
  return hsum64(s);
}

// Differences stay within ±255, so they fit 16 bits, and _mm_madd_epi16 squares them and adds
// neighbours into 32-bit lanes. A 16x16 block totals at most 256 · 65025 = 16646400, well inside
// int32_t.
template <int W, class Ref>
int32_t ssd(const uint8_t* a, Ref b, int32_t sa, int32_t sb, int32_t rows) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s = _mm_setzero_si128();
  for (int y = 0; y < rows; ++y) {
    const __m128i x = row<W>(a + y * sa), r = b.template at<W>(y, sb);
    const __m128i dl = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(r, zero));
    s = _mm_add_epi32(s, _mm_madd_epi16(dl, dl));
    // The low unpack already covers all samples of a row of 4 or 8; only a row of 16 has samples
    // in the upper half.
    if constexpr (W == 16) {
      const __m128i dh = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(r, zero));
      s = _mm_add_epi32(s, _mm_madd_epi16(dh, dh));
    }
  }
  return hsum32(s);
}

// SSE2 has no 16-bit absolute value, hence max(v, -v). -32768 would stay negative, but the bound
// given in satd_group rules it out.
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
// SATD of the 4x4 blocks in 8 columns (two side by side; W = 4 leaves the right one zero)
// and 4 rows.
template <int W, class Ref>
__m128i satd_group(const uint8_t* a, Ref b, int32_t sa, int32_t sb, int32_t y0) {
  const __m128i zero = _mm_setzero_si128();
  // A 16-wide block is read 8 columns at a time too, because widening to 16 bits fills a register
  // with 8 samples; satd supplies the second group.
  constexpr int RW = W == 4 ? 4 : 8;
  __m128i d[4];
  for (int r = 0; r < 4; ++r)
    d[r] = _mm_sub_epi16(_mm_unpacklo_epi8(row<RW>(a + (y0 + r) * sa), zero),
                         _mm_unpacklo_epi8(b.template at<RW>(y0 + r, sb), zero));
  core4(d[0], d[1], d[2], d[3]);  // down the columns
  // The transpose turns rows into columns within each 4x4 block, so the same vertical step can do
  // the second pass. There is no transpose back, as the sum of magnitudes does not depend on
  // coefficient order.
  transpose4_pair(d[0], d[1], d[2], d[3]);
  __m128i &c0 = d[0], &c1 = d[1], &c2 = d[2], &c3 = d[3];
  core4(c0, c1, c2, c3);  // along the rows
  // Each lane holds four of one block's coefficients: at most 27030, so 16 bits hold it.
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(abs16(c0), abs16(c1)), _mm_add_epi16(abs16(c2), abs16(c3)));
  // Widening has to happen here, before groups are added: two lanes of 27030 make 54060, past the
  // signed 16-bit range.
  return _mm_madd_epi16(sum, _mm_set1_epi16(1));  // four 32-bit partial sums
}
// Adds up groups of four rows, so a 16x16 block takes 4 · 2 = 8 groups. Rows left over when rows
// is not a multiple of 4 are not measured.
template <int W, class Ref>
int32_t satd(const uint8_t* a, Ref b, int32_t sa, int32_t sb, int32_t rows) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y + 4 <= rows; y += 4)
    for (int x = 0; x < W; x += (W == 4 ? 4 : 8)) {
      // Moving x columns right means shifting each pointer the reference holds, one for one_ref
      // and two for avg_ref, so the reference is rebuilt by type.
      if constexpr (std::is_same_v<Ref, one_ref>) total = _mm_add_epi32(total, satd_group<W>(a + x, one_ref{b.b + x}, sa, sb, y));
      else total = _mm_add_epi32(total, satd_group<W>(a + x, avg_ref{b.b1 + x, b.b2 + x}, sa, sb, y));
    }
  return hsum32(total);
}

ZANDU_AVCENC_MEASURE(sad)
ZANDU_AVCENC_MEASURE(ssd)
ZANDU_AVCENC_MEASURE(satd)

// Activity with sub-blocks of N x N: the truncated means, then the deviations by SAD against
// a row of means.
template <int N>
int32_t activity(const uint8_t* block) {
  const __m128i zero = _mm_setzero_si128();
  int32_t total = 0;
  for (int by = 0; by < 16; by += N) {
    // One row of 16 predicted samples, made of 16 / N flat runs, which serves all N rows of this
    // band.
    uint8_t means[16];
    for (int bx = 0; bx < 16; bx += N) {
      int32_t sum = 0;
      if constexpr (N == 4) {
        for (int y = 0; y < 4; ++y) sum += _mm_cvtsi128_si32(_mm_sad_epu8(load4(block + (by + y) * 16 + bx), zero));
      } else {
        __m128i s = zero;
        for (int y = 0; y < N; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load16(block + (by + y) * 16), zero));
        // With N = 8 one pass over the rows sums both sub-blocks, the left in the low half and the
        // right in the high half, and bx picks which to keep. With N = 16 both halves belong to
        // the one block.
        sum = N == 16 ? hsum64(s) : (bx == 0 ? _mm_cvtsi128_si32(s) : _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
      }
      // The division truncates: for N = 4 a sum of 31 gives a mean of 1. The result is at most
      // 255, so it fits the byte memset writes.
      std::memset(means + bx, sum / (N * N), N);
    }
    const __m128i m = load16(means);
    __m128i s = zero;
    for (int y = 0; y < N; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load16(block + (by + y) * 16), m));
    total += hsum64(s);
  }
  return total;
}

template <int W, int H>
int32_t sub8(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  // The source has rows 16 bytes apart whatever W is; only the reference has a stride of its own.
  return sad<W>(src, one_ref{ref}, 16, ref_stride, H);
}

template <int W, int H>
int32_t sub8_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return sad<W>(src, avg_ref{ref1, ref2}, 16, ref_stride, H);
}

// SATD of a packed source at a fixed size (the row count known to the body).
template <int W, int H>
int32_t satd_fixed(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return satd<W>(src, one_ref{ref}, 16, ref_stride, H);
}
template <int W, int H>
int32_t satd_fixed_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return satd<W>(src, avg_ref{ref1, ref2}, 16, ref_stride, H);
}

ZANDU_AVCENC_REFINE_MEMBERS

int32_t sub8_whole(const uint8_t* src, const uint8_t* ref, int32_t ref_stride, uint16_t* quarters) {
  // Each pass covers eight full rows and yields two quarters at once, so the order is top left,
  // top right, bottom left, bottom right. A quarter is at most 64 · 255 = 16320 and fits uint16_t.
  for (int half = 0; half < 2; ++half) {
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y)
      s = _mm_add_epi64(s, _mm_sad_epu8(load16(src + (8 * half + y) * 16), load16(ref + (8 * half + y) * ref_stride)));
    quarters[2 * half] = static_cast<uint16_t>(_mm_cvtsi128_si32(s));
    quarters[2 * half + 1] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
  }
  return quarters[0] + quarters[1] + quarters[2] + quarters[3];
}

// |a - b| of unsigned 16-bit lanes: the two saturated differences, one of them zero.
inline __m128i absdiff_u16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }

// Tests eight neighbouring candidates at once, one per 16-bit lane, and returns a mask whose bit i
// is set when candidate i falls below at least one limit. If the inputs are sums of 4x4 blocks,
// the difference of two sums can't exceed the SAD of those blocks, so a clear bit means the real
// SAD can't get below those limits either.
uint32_t sum_bounds(const uint16_t* sums, int32_t pitch, const uint16_t* src, const avcenc_sum_limits* limits,
                    const int32_t* mv_cost) {
  __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (int j = 0; j < 4; ++j) {
    // pitch counts uint16_t elements, not bytes. The cast comes before the multiplication so the
    // offset is computed at pointer width.
    const uint16_t* row = sums + static_cast<ptrdiff_t>(4 * j) * pitch;
    for (int k = 0; k < 4; ++k) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * k));
      const __m128i d = absdiff_u16(r, _mm_set1_epi16(static_cast<int16_t>(src[4 * j + k])));
      // Maps the 4x4 grid to quarters in the order sub8_whole uses: j = 1, k = 2 goes to quarter
      // 1, and j = 2, k = 1 to quarter 2.
      __m128i& a = acc[2 * (j >> 1) + (k >> 1)];
      a = _mm_add_epi16(a, d);  // at most 4 · 4080 a quarter
    }
  }
  const __m128i total = _mm_add_epi16(_mm_add_epi16(acc[0], acc[1]), _mm_add_epi16(acc[2], acc[3]));  // at most 65280
  // A bound below its limit leaves a non-zero saturated difference limit - bound.
  __m128i below = _mm_subs_epu16(_mm_set1_epi16(static_cast<int16_t>(limits->lowest)), total);
  for (int q = 0; q < 4; ++q)
    below = _mm_or_si128(below, _mm_subs_epu16(_mm_set1_epi16(static_cast<int16_t>(limits->quarter[q])), acc[q]));
  const __m128i zero = _mm_setzero_si128();
  // SSE2 has no unsigned 16-bit less-than, so lanes are compared with zero and inverted, giving
  // all ones where some limit was above its bound.
  const __m128i quarter_need = _mm_xor_si128(_mm_cmpeq_epi16(below, zero), _mm_set1_epi16(-1));
  const __m128i limit = _mm_set1_epi32(limits->limit);
  // The total times 16 can reach 1044480, so it is widened to 32 bits before the shift. A total of
  // 100 with a vector cost of 40 gives 1640, which passes only if limit is at least 1641.
  const __m128i lo = _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(total, zero), 4),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(mv_cost)));
  const __m128i hi = _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(total, zero), 4),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(mv_cost + 4)));
  const __m128i cost_need = _mm_packs_epi32(_mm_cmplt_epi32(lo, limit), _mm_cmplt_epi32(hi, limit));
  const __m128i need = _mm_or_si128(quarter_need, cost_need);
  // Packing to bytes leaves one byte per candidate in lane order, so candidate 0 lands in bit 0.
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(need, zero))) & 0xFFu;
}

// value must lie in 0 to 255, because the vector steps keep only its low byte while the scalar
// tail uses it whole. A count of 29 is handled as 16 + 8 + 5 samples.
int32_t sad_const(const uint8_t* samples, int32_t value, int32_t count) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  __m128i s = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) s = _mm_add_epi64(s, _mm_sad_epu8(load16(samples + i), v));
  // The upper eight bytes of v are cleared because hsum64 adds that half too, and value would
  // otherwise be counted against bytes that hold no samples.
  for (; i + 8 <= count; i += 8) s = _mm_add_epi64(s, _mm_sad_epu8(load8(samples + i), _mm_unpacklo_epi64(v, _mm_setzero_si128())));
  int32_t total = hsum64(s);
  for (; i < count; ++i) total += samples[i] > value ? samples[i] - value : value - samples[i];
  return total;
}

// Eight samples at a time in 32-bit lanes: offset + ((weight·x + rounding) >> shift), clipped.
void weight_row(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding, int32_t shift,
                int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  // The weight must fit a signed 16-bit lane, as the cast drops higher bits.
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i r = _mm_set1_epi32(rounding), o = _mm_set1_epi32(offset), sh = _mm_cvtsi32_si128(shift);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i x = _mm_unpacklo_epi8(load8(src + i), zero);
    // The low and high halves of each signed 32-bit product are computed apart, and the unpacks
    // below join them.
    const __m128i lo = _mm_mullo_epi16(x, w), hi = _mm_mulhi_epi16(x, w);
    // The shift is arithmetic and the offset is added after it. With weight 3, rounding 2, shift 2
    // and offset 5, a sample of 100 gives (302 >> 2) + 5 = 80.
    __m128i p0 = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), r), sh), o);
    __m128i p1 = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), r), sh), o);
    // Saturating to signed 16 bits and then to unsigned 8 clips to 0 to 255, so a result of -2 is
    // stored as 0.
    const __m128i v = _mm_packus_epi16(_mm_packs_epi32(p0, p1), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), v);
  }
  // The last one to seven samples go to the plain routine, so the vector loop neither reads nor
  // writes past count.
  if (i < count) avcenc_weight_row_plain(src + i, dst + i, weight, offset, rounding, shift, count - i);
}

}  // namespace

namespace {
// The start-point search around this file's sub-8 SADs.
using tier_sads = start_body::sads_of<sub8_whole, sub8<8, 8>, sub8<8, 16>, sub8<16, 8>>;
}  // namespace

// The table is a constant built at compile time, so the returned reference stays valid for the
// whole run and needs no set-up call.
const avcenc_cost_kernels& avcenc_sad_isse() {
  static constexpr avcenc_cost_kernels k = sad_table();
  return k;
}
const avcenc_cost_kernels& avcenc_sad_sse2() {
  static constexpr avcenc_cost_kernels k = sad_table();
  return k;
}
const avcenc_cost_kernels& avcenc_satd_isse() {
  static constexpr avcenc_cost_kernels k = avcenc_with_many<satd_packed<4>, satd_packed<8>>(satd_table());
  return k;
}
const avcenc_cost_kernels& avcenc_satd_sse2() {
  static constexpr avcenc_cost_kernels k = avcenc_with_many<satd_packed<4>, satd_packed<8>>(satd_table());
  return k;
}
const avcenc_cost_kernels& avcenc_ssd_isse() {
  static constexpr avcenc_cost_kernels k = ssd_table();
  return k;
}

// Entries are picked by position: index 0, 1 and 2 stand for sub-blocks of 4, 8 and 16.
const avcenc_activity_fn avcenc_activity_isse[3] = {activity<4>, activity<8>, activity<16>};
const avcenc_activity_fn avcenc_activity_sse2[3] = {activity<4>, activity<8>, activity<16>};

// Both lists use the same order of width by height, 8x8, 8x16, 16x8, 16x16, so one size index
// serves single and averaged references.
const avcenc_satd_fixed_kernels& avcenc_satd_fixed_sse2() {
  static constexpr avcenc_satd_fixed_kernels k{
      {satd_fixed<8, 8>, satd_fixed<8, 16>, satd_fixed<16, 8>, satd_fixed<16, 16>},
      {satd_fixed_avg<8, 8>, satd_fixed_avg<8, 16>, satd_fixed_avg<16, 8>, satd_fixed_avg<16, 16>},
      refine_loops<refine_members>()};
  return k;
}
// The single-reference list has no 16x16 entry, since sub8_whole covers that size and also reports
// the quarters; the averaged list has all four sizes.
const avcenc_sub8_kernels& avcenc_sub8_isse() {
  static constexpr avcenc_sub8_kernels k{{sub8<8, 8>, sub8<8, 16>, sub8<16, 8>},
                                         sub8_whole,
                                         sum_bounds,
                                         {sub8_avg<8, 8>, sub8_avg<8, 16>, sub8_avg<16, 8>, sub8_avg<16, 16>},
                                         AVCENC_START_SEARCH_FORMS(tier_sads)};
  return k;
}

int32_t avcenc_sad_const_isse(const uint8_t* samples, int32_t value, int32_t count) {
  return sad_const(samples, value, count);
}
int32_t avcenc_sad_const_sse2(const uint8_t* samples, int32_t value, int32_t count) {
  return sad_const(samples, value, count);
}
// Forwards to the shared kernel, which has internal linkage and can't be called by name from
// elsewhere.
void avcenc_weight_row_isse(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                            int32_t shift, int32_t count) {
  weight_row(src, dst, weight, offset, rounding, shift, count);
}
void avcenc_weight_row_sse2(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                            int32_t shift, int32_t count) {
  weight_row(src, dst, weight, offset, rounding, shift, count);
}

}  // namespace avcenc
