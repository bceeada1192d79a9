// The conversion bodies. One row walk (frame form, field form, 4:2:2 rows) serves every form;
// a row pair is converted in passes of 16 pixels by SSE2 where the form has them, and the
// pairs left over, an odd last column and rows without a partner by the plain pair rule, so
// all forms write the same bytes.
#include "dsp/csc_bodies.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dsp/cpu.h"

namespace avcenc {
namespace {

// The tier is a template argument, so each body carries no run-time choice. MMX and SSE run the
// same SSE2 arithmetic and differ in store8, the row prefetch and the closing fence.
enum tier : int { PLAIN = 0, MMX = 1, SSE = 2 };

// The row number is widened before the multiplication, so large frames do not overflow 32 bits and
// a negative pitch steps toward lower addresses.
inline const uint8_t* row(const uint8_t* p, int32_t r, int32_t pitch) { return p + static_cast<std::ptrdiff_t>(r) * pitch; }
inline uint8_t* row(uint8_t* p, int32_t r, int32_t pitch) { return p + static_cast<std::ptrdiff_t>(r) * pitch; }
// Mirrors one lane of _mm_mulhi_epi16, rounding toward minus infinity. Both arguments must fit
// signed 16 bits for the plain rule and the passes to agree.
inline int32_t mulhi(int32_t a, int32_t k) { return (a * k) >> 16; }
inline uint8_t clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// ---- formats ---------------------------------------------------------------------------

// Packed 4:2:2: byte positions of the two lumas and of the chroma samples within a group.
template <int Y0, int Y1, int C1, int C2>
struct packed_format {
  // Both orders below put the plane 1 sample before the plane 2 sample and have c1 in byte 0 or 1.
  // The odd-column rule and the lane split in packed_passes rely on this.
  static constexpr int y0 = Y0, y1 = Y1, c1 = C1, c2 = C2;
};
using yuy2_order = packed_format<0, 2, 1, 3>;
using uyvy_order = packed_format<1, 3, 0, 2>;

// RGB: bytes per pixel and the constant set.
template <int Bytes, bool Studio>
struct rgb_format {
  static constexpr int bytes = Bytes;
  static constexpr bool studio = Studio;  // 16..235 RGB: luma without range mapping
  // The factors multiply (64 * colour - luma) summed over two pixels, and each must stay below
  // 32768 to fit a signed 16-bit lane. The studio set can overshoot: two pixels of pure 255 blue
  // give 258 before the clamp.
  static constexpr int cb_factor = Studio ? 18914 : 16244;
  static constexpr int cr_factor = Studio ? 23906 : 20530;
};

// Luma times 64 from bytes B, G, R. Green is scaled by 128 and its constant halved, because the
// full constant would not fit signed 16 bits. White gives 9580 + 4880 + 1860 = 16320, which is 64
// * 255.
template <class F>
inline int32_t y64(const uint8_t* p) {
  return mulhi(128 * p[1], 19237) + mulhi(64 * p[2], 19597) + mulhi(64 * p[0], 7471);
}
// Takes y64's scale down to a byte. Full swing adds 528 = 16 * 32 + 16, the black level plus half
// a step: y = 0 gives 16, and y = 16320 gives (7008 + 528) >> 5 = 235. The studio branch just
// rounds, so 16320 gives 255.
template <class F>
inline uint8_t luma_of(int32_t y) {
  return F::studio ? clamp8((y + 32) >> 6) : clamp8((mulhi(y, 28142) + 528) >> 5);
}

// ---- the plain pair rules -----------------------------------------------------------------

// Packed pairs k0 .. end of two rows (s1 may be s0; y1 null writes the first row's luma only),
// then an odd last column.
template <class F>
void packed_pairs_plain(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c1, uint8_t* c2,
                        int32_t k0, int32_t width) {
  const int32_t pairs = width >> 1;
  // Starts where the passes stopped, so pairs before k0 are neither read nor written here.
  for (int32_t k = k0; k < pairs; ++k) {
    const uint8_t* a = s0 + 4 * k;
    const uint8_t* b = s1 + 4 * k;
    y0[2 * k] = a[F::y0];
    y0[2 * k + 1] = a[F::y1];
    if (y1) {
      y1[2 * k] = b[F::y0];
      y1[2 * k + 1] = b[F::y1];
    }
    // The mean truncates: 100 and 103 give 101. With s1 equal to s0 it returns the sample
    // unchanged, so a lone row needs no case of its own.
    c1[k] = static_cast<uint8_t>((a[F::c1] + b[F::c1]) >> 1);
    c2[k] = static_cast<uint8_t>((a[F::c2] + b[F::c2]) >> 1);
  }
  if (width & 1) {
    // The half group holds the luma and the sample at byte 0 or 1; the other chroma sample is
    // the column before's.
    const int32_t k = pairs;
    // Just bytes 0 and 1 of this group may be read, since the row ends after 2 * width bytes: at
    // width 5 the group starts at byte 8 of 10.
    const uint8_t* a = s0 + 4 * k;
    const uint8_t* b = s1 + 4 * k;
    y0[2 * k] = a[F::y0];
    if (y1) y1[2 * k] = b[F::y0];
    constexpr int present = F::c1 < 2 ? F::c1 : F::c2;
    uint8_t* cp = F::c1 < 2 ? c1 : c2;
    uint8_t* cm = F::c1 < 2 ? c2 : c1;
    cp[k] = static_cast<uint8_t>((a[present] + b[present]) >> 1);
    // This reads back output, so the pairs before must already be written. At width 17 it takes
    // sample 7, which a pass may have stored non-temporally; a processor still sees its own
    // earlier stores.
    cm[k] = k > 0 ? cm[k - 1] : 128;
  }
}

// RGB blocks from column pair k0 on: upper row s0, lower row s1 (the same row for a row without
// partner); an odd last pixel is its own partner. Mode 422: chroma of the upper row's pair.
template <class F, bool Rows422>
void rgb_pairs_plain(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c1, uint8_t* c2,
                     int32_t k0, int32_t width) {
  // Rounds up so that an odd last pixel gets a block: width 5 gives 3 blocks, and the last has x0
  // = x1 = 4.
  const int32_t blocks = (width + 1) >> 1;
  for (int32_t k = k0; k < blocks; ++k) {
    const int32_t x0 = 2 * k, x1 = std::min(2 * k + 1, width - 1);
    const uint8_t* a0 = s0 + F::bytes * x0;
    const uint8_t* a1 = s0 + F::bytes * x1;
    const uint8_t* b0 = s1 + F::bytes * x0;
    const uint8_t* b1 = s1 + F::bytes * x1;
    const int32_t ya0 = y64<F>(a0), ya1 = y64<F>(a1), yb0 = y64<F>(b0), yb1 = y64<F>(b1);
    y0[x0] = luma_of<F>(ya0);
    if (x1 != x0) y0[x1] = luma_of<F>(ya1);
    if (y1) {
      y1[x0] = luma_of<F>(yb0);
      if (x1 != x0) y1[x1] = luma_of<F>(yb1);
    }
    for (int c = 0; c < 2; ++c) {
      const int i = c == 0 ? 0 : 2;  // blue for Cb, red for Cr
      int32_t sum;
      if (Rows422) {
        sum = 64 * (a0[i] + a1[i]) - ya0 - ya1;
      } else {
        // The upper row halves the whole difference, the lower row just its luma sum, so odd sums
        // round in opposite directions. With colour sum 10 and luma sum 501, upper is 139 >> 1 =
        // 69 and lower is 320 - 250 = 70. A row paired with itself thus gets back exactly 139, the
        // 4:2:2 value. rgb_passes must keep this asymmetry.
        const int32_t upper = (64 * a0[i] + 64 * a1[i] - ya0 - ya1) >> 1;
        const int32_t lower = 32 * b0[i] + 32 * b1[i] - ((yb0 + yb1) >> 1);
        sum = upper + lower;
      }
      // The 8224 added below is 128 * 64 + 32, the chroma midpoint plus half a step. Two
      // full-swing pixels of pure 255 blue sum to 28920, which gives (7168 + 8224) >> 6 = 240.
      const int32_t f = c == 0 ? F::cb_factor : F::cr_factor;
      (c == 0 ? c1 : c2)[k] = clamp8((mulhi(sum, f) + 8224) >> 6);
    }
  }
}

// ---- SSE2 passes ----------------------------------------------------------------------------

template <int T>
inline void store8(uint8_t* p, __m128i v) {
  // Streaming 8 bytes at a time needs no 16-byte alignment, which _mm_stream_si128 would demand of
  // the destination planes. These stores are weakly ordered, so the bodies end with fence().
  if constexpr (T == SSE) {
    _mm_stream_si64(reinterpret_cast<long long*>(p), _mm_cvtsi128_si64(v));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}
// Writes the low half, then the high half, through store8, so the tier's kind of store and its
// freedom from alignment carry over.
template <int T>
inline void store16(uint8_t* p, __m128i v) {
  store8<T>(p, v);
  store8<T>(p + 8, _mm_unpackhi_epi64(v, v));
}

// Prefetches a row's bytes with the non-temporal hint, every 32 bytes.
inline void prefetch_row(const uint8_t* p, int32_t bytes) {
  // Begins at the first 32-byte boundary at or after p: an address 5 past a boundary starts at o =
  // 27, an aligned one at 0 thanks to the outer mask.
  for (int32_t o = static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(p) & 31)) & 31); o < bytes; o += 32)
    _mm_prefetch(reinterpret_cast<const char*>(p + o), _MM_HINT_NTA);
}

// Full passes of 8 packed pairs; answers the pairs done.
template <class F, int T>
int32_t packed_passes(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c1, uint8_t* c2,
                      int32_t width) {
  // An odd last column is not counted, as its group is half present. Width 35 gives 17 pairs: two
  // passes cover 16, and the plain rule does the last pair and the odd column.
  const int32_t pairs = width >> 1;
  const __m128i low = _mm_set1_epi16(0x00FF), word = _mm_set1_epi32(0xFFFF);
  int32_t k = 0;
  for (; k + 8 <= pairs; k += 8) {
    // The two loads of a row take 32 bytes, exactly the 16 pixels of this pass, so they stay
    // inside the row.
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * k));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * k + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * k));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * k + 16));
    // Luma is the low byte of each 16-bit lane in YUY2 order and the high byte in UYVY order;
    // chroma is the other one.
    auto luma = [&](__m128i v) { return F::y0 == 0 ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8); };
    auto chroma = [&](__m128i v) { return F::y0 == 0 ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low); };
    store16<T>(y0 + 2 * k, _mm_packus_epi16(luma(a0), luma(a1)));
    if (y1) store16<T>(y1 + 2 * k, _mm_packus_epi16(luma(b0), luma(b1)));
    // Chroma lanes alternate plane 1, plane 2 (both orders put plane 1 first in a group).
    const __m128i m0 = _mm_srli_epi16(_mm_add_epi16(chroma(a0), chroma(b0)), 1);
    const __m128i m1 = _mm_srli_epi16(_mm_add_epi16(chroma(a1), chroma(b1)), 1);
    // In each 32-bit lane the low word belongs to plane 1 and the high word to plane 2. Values are
    // at most 255, so neither pack saturates, and both ends up with eight plane 1 bytes followed
    // by eight plane 2 bytes.
    const __m128i p1 = _mm_packs_epi32(_mm_and_si128(m0, word), _mm_and_si128(m1, word));
    const __m128i p2 = _mm_packs_epi32(_mm_srli_epi32(m0, 16), _mm_srli_epi32(m1, 16));
    const __m128i both = _mm_packus_epi16(p1, p2);
    store8<T>(c1 + k, both);
    store8<T>(c2 + k, _mm_unpackhi_epi64(both, both));
  }
  // The result is a multiple of 8 and becomes k0 of the plain rule.
  return k;
}

// Blue, green and red of the even and odd pixels of 16 pixels, as 16-bit lanes.
struct rgb_lanes {
  // Index 0 holds pixels 0, 2 .. 14 and index 1 pixels 1, 3 .. 15, so adding the two halves sums
  // each horizontal pair for chroma.
  __m128i b[2], g[2], r[2];
};
template <class F>
inline rgb_lanes gather(const uint8_t* p) {
  alignas(16) uint8_t expanded[64];
  const uint8_t* q = p;
  // Three-byte pixels are copied one by one into four-byte cells. That reads exactly 48 bytes,
  // where wider loads could run past the row's last pixel.
  if constexpr (F::bytes == 3) {
    for (int i = 0; i < 16; ++i) {
      expanded[4 * i] = p[3 * i];
      expanded[4 * i + 1] = p[3 * i + 1];
      expanded[4 * i + 2] = p[3 * i + 2];
      expanded[4 * i + 3] = 0;
    }
    q = expanded;
  }
  // The shuffle turns pixels 0 1 2 3 into 0 2 1 3, so the 64-bit unpacks that follow yield 0 2 4 6
  // and 1 3 5 7.
  __m128i v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i even[2] = {_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(v[2], v[3])};
  const __m128i odd[2] = {_mm_unpackhi_epi64(v[0], v[1]), _mm_unpackhi_epi64(v[2], v[3])};
  const __m128i m = _mm_set1_epi32(0xFF);
  rgb_lanes l;
  for (int s = 0; s < 2; ++s) {
    const __m128i* x = s == 0 ? even : odd;
    // The mask isolates one colour per 32-bit lane. For red it also drops the fourth byte, which
    // therefore never affects the result.
    l.b[s] = _mm_packs_epi32(_mm_and_si128(x[0], m), _mm_and_si128(x[1], m));
    l.g[s] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(x[0], 8), m), _mm_and_si128(_mm_srli_epi32(x[1], 8), m));
    l.r[s] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(x[0], 16), m), _mm_and_si128(_mm_srli_epi32(x[1], 16), m));
  }
  return l;
}

// y64 on eight pixels at once, s choosing the even or odd ones. Products stay within 32640 before
// the multiplication and the sum within 16320, so no lane wraps.
template <class F>
inline __m128i y64_lanes(const rgb_lanes& l, int s) {
  return _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(l.g[s], 7), _mm_set1_epi16(19237)),
                                     _mm_mulhi_epi16(_mm_slli_epi16(l.r[s], 6), _mm_set1_epi16(19597))),
                       _mm_mulhi_epi16(_mm_slli_epi16(l.b[s], 6), _mm_set1_epi16(7471)));
}
// Scales both halves as luma_of does, then interleaves even and odd back into pixel order. The
// unsigned pack stands in for clamp8.
template <class F>
inline __m128i luma_bytes(__m128i ye, __m128i yo) {
  auto scale = [](__m128i y) {
    if constexpr (F::studio) return _mm_srli_epi16(_mm_add_epi16(y, _mm_set1_epi16(32)), 6);
    else return _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epi16(y, _mm_set1_epi16(28142)), _mm_set1_epi16(528)), 5);
  };
  const __m128i e = scale(ye), o = scale(yo);
  return _mm_packus_epi16(_mm_unpacklo_epi16(e, o), _mm_unpackhi_epi16(e, o));
}

// Full passes of 16 RGB pixels (8 blocks); answers the blocks done.
template <class F, bool Rows422, int T>
int32_t rgb_passes(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c1, uint8_t* c2,
                   int32_t width) {
  // Rounds down, unlike the plain rule, because a pass needs both pixels of each block; the odd
  // last pixel is left to rgb_pairs_plain.
  const int32_t blocks = width >> 1;
  int32_t k = 0;
  for (; k + 8 <= blocks; k += 8) {
    const rgb_lanes a = gather<F>(s0 + F::bytes * 2 * k);
    const __m128i ya[2] = {y64_lanes<F>(a, 0), y64_lanes<F>(a, 1)};
    store16<T>(y0 + 2 * k, luma_bytes<F>(ya[0], ya[1]));
    // The lower row starts as a copy of the upper one, so a lone row and 4:2:2 mode skip a second
    // gather. The copy must come before the test below.
    rgb_lanes b = a;
    __m128i yb[2] = {ya[0], ya[1]};
    if (!Rows422 && s1 != s0) {
      b = gather<F>(s1 + F::bytes * 2 * k);
      yb[0] = y64_lanes<F>(b, 0);
      yb[1] = y64_lanes<F>(b, 1);
    }
    if (y1) store16<T>(y1 + 2 * k, luma_bytes<F>(yb[0], yb[1]));
    // Two lumas of at most 16320 add to at most 32640, just inside a signed lane; the colour sums
    // shifted by 6 have the same bound.
    const __m128i ysum_a = _mm_add_epi16(ya[0], ya[1]);
    const __m128i ysum_b = _mm_add_epi16(yb[0], yb[1]);
    __m128i c[2];
    for (int n = 0; n < 2; ++n) {
      const __m128i xa = n == 0 ? _mm_add_epi16(a.b[0], a.b[1]) : _mm_add_epi16(a.r[0], a.r[1]);
      __m128i sum;
      if (Rows422) {
        sum = _mm_sub_epi16(_mm_slli_epi16(xa, 6), ysum_a);
      } else {
        const __m128i xb = n == 0 ? _mm_add_epi16(b.b[0], b.b[1]) : _mm_add_epi16(b.r[0], b.r[1]);
        // The signed shift is required since the difference can be negative, and the halving order
        // must match the plain rule for equal bytes.
        const __m128i upper = _mm_srai_epi16(_mm_sub_epi16(_mm_slli_epi16(xa, 6), ysum_a), 1);
        const __m128i lower = _mm_sub_epi16(_mm_slli_epi16(xb, 5), _mm_srai_epi16(ysum_b, 1));
        sum = _mm_add_epi16(upper, lower);
      }
      const __m128i f = _mm_set1_epi16(static_cast<int16_t>(n == 0 ? F::cb_factor : F::cr_factor));
      // Studio input can drive this below 0 or above 255, so the shift is arithmetic and the
      // unsigned pack afterwards does the clamping.
      c[n] = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(sum, f), _mm_set1_epi16(8224)), 6);
    }
    const __m128i both = _mm_packus_epi16(c[0], c[1]);
    store8<T>(c1 + k, both);
    store8<T>(c2 + k, _mm_unpackhi_epi64(both, both));
  }
  return k;
}

// ---- one row pair in every form --------------------------------------------------------------

struct pair_job {
  // Source rows, upper then lower; equal pointers mean a row without a partner. The s1 != s0 tests
  // rely on that to avoid repeated work.
  const uint8_t* s0;
  const uint8_t* s1;
  uint8_t* y0;
  // Null when there is no second luma row to write; the converters test it before each store.
  uint8_t* y1;
  uint8_t* c1;
  uint8_t* c2;
};

// Passes first, then the plain rule from pair k. The order matters at an odd width, where the last
// chroma sample copies the one before it. In the PLAIN tier k stays 0 and the plain rule does the
// whole row.
template <class F, int T>
void packed_pair(const pair_job& j, int32_t width) {
  int32_t k = 0;
  if constexpr (T != PLAIN) {
    if constexpr (T == SSE) {
      prefetch_row(j.s0, 2 * width);
      if (j.s1 != j.s0) prefetch_row(j.s1, 2 * width);
    }
    k = packed_passes<F, T>(j.s0, j.s1, j.y0, j.y1, j.c1, j.c2, width);
  }
  packed_pairs_plain<F>(j.s0, j.s1, j.y0, j.y1, j.c1, j.c2, k, width);
}

// Same split as packed_pair, with k counting two-pixel blocks. Narrow rows, under 16 pixels, fall
// wholly to the plain rule.
template <class F, bool Rows422, int T>
void rgb_pair(const pair_job& j, int32_t width) {
  int32_t k = 0;
  if constexpr (T != PLAIN) {
    if constexpr (T == SSE) {
      prefetch_row(j.s0, F::bytes * width);
      if (j.s1 != j.s0) prefetch_row(j.s1, F::bytes * width);
    }
    k = rgb_passes<F, Rows422, T>(j.s0, j.s1, j.y0, j.y1, j.c1, j.c2, width);
  }
  rgb_pairs_plain<F, Rows422>(j.s0, j.s1, j.y0, j.y1, j.c1, j.c2, k, width);
}

// ---- row walks ------------------------------------------------------------------------------

// 4:2:0: the pairs of the frame form or of each field; a row whose partner lies past the
// frame pairs with itself.
template <class Pair>
void walk_420(const uint8_t* src, int32_t sp, int32_t P, const avcenc_plane_set* ps, int32_t width, int32_t height,
              bool field, Pair pair) {
  if (width <= 0 || height <= 0) return;
  // Halves a signed pitch, so a bottom-up destination with pitch -640 gets chroma pitch -320.
  const int32_t cp = P >> 1;
  for (int32_t j = 0;; ++j) {
    // Chroma row j takes its upper row from here: frame form gives 0, 2, 4, and field form 0, 1,
    // 4, 5, 8, 9, each paired with the row two below. Field form can write more chroma rows:
    // height 6 gives 4 of them (rows 4 and 5 are alone), against 3 in frame form.
    const int32_t u = field ? 4 * (j >> 1) + (j & 1) : 2 * j;
    if (u >= height) break;
    const int32_t step = field ? 2 : 1;
    // A lone row serves as its own lower row for chroma, while its luma pointer is null so the row
    // is not written twice.
    const bool alone = u + step >= height;
    const int32_t l = alone ? u : u + step;
    pair_job pj{row(src, u, sp), row(src, l, sp), row(ps->plane[0], u, P), alone ? nullptr : row(ps->plane[0], l, P),
                row(ps->plane[1], j, cp), row(ps->plane[2], j, cp)};
    pair(pj, width);
  }
}

// 4:2:2: every row with its own chroma row.
template <class Pair>
void walk_422(const uint8_t* src, int32_t sp, int32_t P, const avcenc_plane_set* ps, int32_t width, int32_t height,
              Pair pair) {
  if (width <= 0 || height <= 0) return;
  const int32_t cp = P >> 1;
  for (int32_t r = 0; r < height; ++r) {
    // The same source row fills both slots and the second luma is null, so the pair code reads and
    // writes one row per call.
    pair_job pj{row(src, r, sp), row(src, r, sp), row(ps->plane[0], r, P), nullptr, row(ps->plane[1], r, cp),
                row(ps->plane[2], r, cp)};
    pair(pj, width);
  }
}

// Makes the streamed stores visible before any later store, such as a flag telling another thread
// the picture is ready. One call after the whole walk is enough.
template <int T>
void fence() {
  if constexpr (T == SSE) _mm_sfence();
}

// Binds format, field choice and tier to the walk. The trailing unnamed argument merely keeps the
// common body signature.
template <class F, bool Field, int T>
void packed_420(const uint8_t* src, int32_t sp, int32_t P, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t) {
  walk_420(src, sp, P, ps, w, h, Field, [](const pair_job& j, int32_t width) { packed_pair<F, T>(j, width); });
  fence<T>();
}
template <class F, bool Field, int T>
void rgb_420(const uint8_t* src, int32_t sp, int32_t P, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t) {
  walk_420(src, sp, P, ps, w, h, Field, [](const pair_job& j, int32_t width) { rgb_pair<F, false, T>(j, width); });
  fence<T>();
}
template <class F, int T>
void rgb_422(const uint8_t* src, int32_t sp, int32_t P, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t) {
  walk_422(src, sp, P, ps, w, h, [](const pair_job& j, int32_t width) { rgb_pair<F, true, T>(j, width); });
  fence<T>();
}

using bgr3 = rgb_format<3, false>;
using bgr4 = rgb_format<4, false>;
using r24c = rgb_format<3, true>;
using r32c = rgb_format<4, true>;

}  // namespace

// Defines the three external functions the header's macro declares for a name. The body argument
// must be a template taking just the tier.
#define AVCENC_CSC_FORMS(name, body)                                                                              \
  void name##_plain(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h,   \
                    int32_t u) {                                                                                  \
    body<PLAIN>(s, sp, p, ps, w, h, u);                                                                           \
  }                                                                                                               \
  void name##_mmx(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h,     \
                  int32_t u) {                                                                                    \
    body<MMX>(s, sp, p, ps, w, h, u);                                                                             \
  }                                                                                                               \
  void name##_sse(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h,     \
                  int32_t u) {                                                                                    \
    body<SSE>(s, sp, p, ps, w, h, u);                                                                             \
  }

namespace {
// These wrappers leave the tier as the sole template parameter. The macro could not take
// packed_420 with its arguments directly, because their commas would split the macro argument.
template <int T> void yuy2_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { packed_420<yuy2_order, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void yuy2_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { packed_420<yuy2_order, true, T>(s, sp, p, ps, w, h, u); }
template <int T> void uyvy_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { packed_420<uyvy_order, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void uyvy_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { packed_420<uyvy_order, true, T>(s, sp, p, ps, w, h, u); }
template <int T> void bgr3_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<bgr3, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void bgr3_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<bgr3, true, T>(s, sp, p, ps, w, h, u); }
template <int T> void bgr4_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<bgr4, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void bgr4_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<bgr4, true, T>(s, sp, p, ps, w, h, u); }
template <int T> void r24c_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<r24c, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void r24c_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<r24c, true, T>(s, sp, p, ps, w, h, u); }
template <int T> void r32c_frame(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<r32c, false, T>(s, sp, p, ps, w, h, u); }
template <int T> void r32c_field(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_420<r32c, true, T>(s, sp, p, ps, w, h, u); }
// The 4:2:2 bodies walk single rows, so they have no frame and field variants.
template <int T> void bgr3_rows(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_422<bgr3, T>(s, sp, p, ps, w, h, u); }
template <int T> void bgr4_rows(const uint8_t* s, int32_t sp, int32_t p, const avcenc_plane_set* ps, int32_t w, int32_t h, int32_t u) { rgb_422<bgr4, T>(s, sp, p, ps, w, h, u); }
}  // namespace

// Each line emits three definitions, whose names must match the header's list or the link fails.
AVCENC_CSC_FORMS(yuy2_to_yuv420_frame, yuy2_frame)
AVCENC_CSC_FORMS(yuy2_to_yuv420_field, yuy2_field)
AVCENC_CSC_FORMS(uyvy_to_yuv420_frame, uyvy_frame)
AVCENC_CSC_FORMS(uyvy_to_yuv420_field, uyvy_field)
AVCENC_CSC_FORMS(bgr3_to_yuv420_frame, bgr3_frame)
AVCENC_CSC_FORMS(bgr3_to_yuv420_field, bgr3_field)
AVCENC_CSC_FORMS(bgr4_to_yuv420_frame, bgr4_frame)
AVCENC_CSC_FORMS(bgr4_to_yuv420_field, bgr4_field)
AVCENC_CSC_FORMS(r24c_to_yuv420_frame, r24c_frame)
AVCENC_CSC_FORMS(r24c_to_yuv420_field, r24c_field)
AVCENC_CSC_FORMS(r32c_to_yuv420_frame, r32c_frame)
AVCENC_CSC_FORMS(r32c_to_yuv420_field, r32c_field)
AVCENC_CSC_FORMS(bgr3_to_yuv422, bgr3_rows)
AVCENC_CSC_FORMS(bgr4_to_yuv422, bgr4_rows)

#undef AVCENC_CSC_FORMS

uint32_t avcenc_cpu_has(uint32_t mask) {
  // Detection runs once, on the first call; C++ makes this initialisation thread-safe, and later
  // calls just mask the stored word. A mask of several bits gives a non-zero result if any of them
  // is present.
  static const uint32_t flags = [] {
    avcenc_cpu_state cpu;
    avcenc_cpu_detect(&cpu, 0xFFFFFFFFu);
    return cpu.flags;
  }();
  return flags & mask;
}

}  // namespace avcenc
