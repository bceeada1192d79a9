// The intra table of processors with AVX2: the plain members, the Intra 16x16 modes and the
// chroma plane in SSE2 lanes, and the nine Intra 4x4 predictions of a block at once. Every mode's samples are the neighbours themselves or their
// [1 2 1] or [1 1] filtered values along one edge (left[3] .. left[0], the corner, top[0] ..
// top[7]), so the edge and its two filtered forms are made once in three registers and each
// mode's block is gathered from them by byte shuffles. Built with AVX2 code generation for this
// file alone (the shuffles are SSSE3's, the corner insert SSE4.1's).
#include <immintrin.h>

#include <cstring>

#include "dsp/x86/kernels_simd.h"

namespace avcenc {

namespace {

// Per mode (0, 1, 3 .. 8; DC is summed) the source of each of the 16 samples in raster order:
// edge position i in one of the three registers (E the edge, F2 its [1 1] values, F3 its
// [1 2 1] values), -128 where the sample comes from another register. Edge positions: 0 and 1
// left[3], 2 left[2], 3 left[1], 4 left[0], 5 the corner, 6..13 top[0..7], 14 and 15 top[7];
// F2[i] is the rounded mean of E[i] and E[i + 1], F3[i] the [1 2 1] value around E[i].
struct gather_masks {
  int8_t e[16], f2[16], f3[16];
};
constexpr int8_t X = -128;
constexpr gather_masks kMasks[8] = {
    // vertical
    {{6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
     {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
    // horizontal
    {{4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
     {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
    // diagonal down left
    {{X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
     {7, 8, 9, 10, 8, 9, 10, 11, 9, 10, 11, 12, 10, 11, 12, 13}},
    // diagonal down right
    {{X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
     {5, 6, 7, 8, 4, 5, 6, 7, 3, 4, 5, 6, 2, 3, 4, 5}},
    // vertical right
    {{X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, {5, 6, 7, 8, X, X, X, X, X, 5, 6, 7, X, X, X, X},
     {X, X, X, X, 5, 6, 7, 8, 4, X, X, X, 3, 5, 6, 7}},
    // horizontal down
    {{X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, {4, X, X, X, 3, X, 4, X, 2, X, 3, X, 1, X, 2, X},
     {X, 5, 6, 7, X, 4, X, 5, X, 3, X, 4, X, 2, X, 3}},
    // vertical left
    {{X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, {6, 7, 8, 9, X, X, X, X, 7, 8, 9, 10, X, X, X, X},
     {X, X, X, X, 7, 8, 9, 10, X, X, X, X, 8, 9, 10, 11}},
    // horizontal up
    {{X, X, X, X, X, X, X, X, X, X, 1, 1, 1, 1, 1, 1}, {3, X, 2, X, 2, X, 1, X, 1, X, X, X, X, X, X, X},
     {X, 3, X, 2, X, 2, X, 1, X, 1, X, X, X, X, X, X}}};

inline __m128i masks_at(const int8_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); }

void intra4x4_all(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  int32_t l4;
  std::memcpy(&l4, left, 4);
  // Bytes 0..7 top[0..7], 8..11 left[0..3], 12 the corner; then the edge order above.
  __m128i w = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), _mm_cvtsi32_si128(l4));
  w = _mm_insert_epi8(w, top[-1], 12);
  const __m128i e = _mm_shuffle_epi8(w, _mm_setr_epi8(11, 11, 10, 9, 8, 12, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7));
  const __m128i next = _mm_srli_si128(e, 1), prev = _mm_slli_si128(e, 1);
  const __m128i f2 = _mm_avg_epu8(e, next);
  // (a + 2b + c + 2) >> 2 as the rounded mean of b and the truncated mean of a and c.
  const __m128i outer = _mm_sub_epi8(_mm_avg_epu8(prev, next), _mm_and_si128(_mm_xor_si128(prev, next), _mm_set1_epi8(1)));
  const __m128i f3 = _mm_avg_epu8(e, outer);
  static constexpr int kModes[8] = {0, 1, 3, 4, 5, 6, 7, 8};
  for (int k = 0; k < 8; ++k) {
    const gather_masks& g = kMasks[k];
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e, masks_at(g.e)), _mm_shuffle_epi8(f2, masks_at(g.f2))),
                                   _mm_shuffle_epi8(f3, masks_at(g.f3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * kModes[k]), v);
  }
  // DC: edge positions 1..4 (the left side) and 6..9 (the top), rounded.
  const __m128i sides = _mm_and_si128(e, _mm_setr_epi8(0, -1, -1, -1, -1, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0));
  const __m128i halves = _mm_sad_epu8(sides, _mm_setzero_si128());
  const int32_t sum = _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_set1_epi8(static_cast<char>((sum + 4) >> 3)));
}

// ---- The nine Intra 8x8 predictions of a block ----
// The edge E of 32 bytes: 0 and 1 left[7], 2..8 left[6..0], 9 the corner, 10..25 top[0..15],
// 26..31 top[15]; F2 and F3 its [1 1] and [1 2 1] values as above. Each sample of each mode
// (DC aside) is one byte of the six 16-byte halves of E, F2 and F3; the shuffle masks of every
// four rows are made at compile time from where each sample lies.
struct source8 {
  int array, index;  // 0 E, 1 F2, 2 F3
};
constexpr source8 source_of8(int m, int x, int y) {
  switch (m) {
    case 0: return {0, 10 + x};
    case 1: return {0, 8 - y};
    case 3: return {2, 11 + x + y};
    case 4: return {2, 9 + x - y};
    case 5: {
      const int z = 2 * x - y;
      if (z >= 0) return {z & 1 ? 2 : 1, 9 + x - (y >> 1)};
      return z == -1 ? source8{2, 9} : source8{2, 10 + 2 * x - y};
    }
    case 6: {
      const int z = 2 * y - x;
      if (z >= 0) return z & 1 ? source8{2, 9 - y + (x >> 1)} : source8{1, 8 - y + (x >> 1)};
      return z == -1 ? source8{2, 9} : source8{2, 8 + x - 2 * y};
    }
    case 7: return y & 1 ? source8{2, 11 + x + (y >> 1)} : source8{1, 10 + x + (y >> 1)};
    default: {
      const int z = x + 2 * y, k = y + (x >> 1);
      if (z > 13) return {0, 1};
      if (z == 13) return {2, 1};
      return z & 1 ? source8{2, 7 - k} : source8{1, 7 - k};
    }
  }
}
constexpr int kModes8[8] = {0, 1, 3, 4, 5, 6, 7, 8};
struct masks8 {
  int8_t m[8][2][6][32];  // mode, four rows, source half (E low, E high, F2 low, ...), byte
};
constexpr masks8 make_masks8() {
  masks8 t{};
  for (int k = 0; k < 8; ++k)
    for (int p = 0; p < 64; ++p) {
      const source8 s = source_of8(kModes8[k], p & 7, p >> 3);
      for (int r = 0; r < 6; ++r)
        t.m[k][p >> 5][r][p & 31] = r == 2 * s.array + (s.index >> 4) ? static_cast<int8_t>(s.index & 15) : int8_t{-128};
    }
  return t;
}
constexpr masks8 kMasks8 = make_masks8();

void intra8x8_all(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  alignas(32) uint8_t area[48] = {};
  uint8_t* e = area + 8;
  e[0] = left[7];
  for (int k = 0; k < 8; ++k) e[8 - k] = left[k];
  e[9] = top[-1];
  std::memcpy(e + 10, top, 16);
  std::memset(e + 26, top[15], 6);
  auto ld32 = [](const uint8_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
  const __m256i ev = ld32(e), next = ld32(e + 1), prev = ld32(e - 1);
  const __m256i f2 = _mm256_avg_epu8(ev, next);
  const __m256i outer =
      _mm256_sub_epi8(_mm256_avg_epu8(prev, next), _mm256_and_si256(_mm256_xor_si256(prev, next), _mm256_set1_epi8(1)));
  const __m256i f3 = _mm256_avg_epu8(ev, outer);
  // Each 16-byte half in both lanes of a register.
  const __m256i src[6] = {_mm256_permute2x128_si256(ev, ev, 0x00), _mm256_permute2x128_si256(ev, ev, 0x11),
                          _mm256_permute2x128_si256(f2, f2, 0x00), _mm256_permute2x128_si256(f2, f2, 0x11),
                          _mm256_permute2x128_si256(f3, f3, 0x00), _mm256_permute2x128_si256(f3, f3, 0x11)};
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 2; ++c) {
      const auto& m = kMasks8.m[k][c];
      __m256i v = _mm256_shuffle_epi8(src[0], ld32(reinterpret_cast<const uint8_t*>(m[0])));
      for (int r = 1; r < 6; ++r) v = _mm256_or_si256(v, _mm256_shuffle_epi8(src[r], ld32(reinterpret_cast<const uint8_t*>(m[r]))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64 * kModes8[k] + 32 * c), v);
    }
  // DC: both sides, rounded.
  const __m128i z = _mm_setzero_si128();
  const __m128i sums = _mm_add_epi64(_mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), z),
                                     _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left)), z));
  const __m256i dc = _mm256_set1_epi8(static_cast<char>((_mm_cvtsi128_si32(sums) + 8) >> 4));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 128), dc);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 160), dc);
}

// ---- Intra 16x16 and the chroma plane (top[-1..N-1], left[-1..N-1]) ----

inline __m128i ld16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void st16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void vertical16(uint8_t* dst, const uint8_t* top, const uint8_t*) {
  const __m128i row = ld16(top);
  for (int y = 0; y < 16; ++y) st16(dst + 16 * y, row);
}

void horizontal16(uint8_t* dst, const uint8_t*, const uint8_t* left) {
  for (int y = 0; y < 16; ++y) st16(dst + 16 * y, _mm_set1_epi8(static_cast<char>(left[y])));
}

void dc16(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  const __m128i z = _mm_setzero_si128();
  const __m128i s = _mm_add_epi64(_mm_sad_epu8(ld16(top), z), _mm_sad_epu8(ld16(left), z));
  const int32_t sum = _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
  const __m128i row = _mm_set1_epi8(static_cast<char>((sum + 16) >> 5));
  for (int y = 0; y < 16; ++y) st16(dst + 16 * y, row);
}

// clip((a + b·(x − (N/2 − 1)) + c·(y − (N/2 − 1)) + 16) >> 5) in 16-bit lanes: with 8-bit
// neighbours every sum stays within ±20000.
template <int N>
void plane(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  constexpr int kHalf = N / 2, kFactor = N == 16 ? 5 : 34;
  int32_t h = 0, v = 0;
  for (int i = 0; i < kHalf; ++i) {
    h += (i + 1) * (top[kHalf + i] - top[kHalf - 2 - i]);
    v += (i + 1) * (left[kHalf + i] - (i == kHalf - 1 ? top[-1] : left[kHalf - 2 - i]));  // the corner from top
  }
  const int32_t b = (kFactor * h + 32) >> 6, c = (kFactor * v + 32) >> 6, a = 16 * (left[N - 1] + top[N - 1]);
  const __m128i steps_lo = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), steps_hi = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i bv = _mm_set1_epi16(static_cast<int16_t>(b));
  // Row 0: a + b·(x − (N/2 − 1)) − c·(N/2 − 1) + 16; each row adds c.
  const __m128i start = _mm_set1_epi16(static_cast<int16_t>(a - b * (kHalf - 1) - c * (kHalf - 1) + 16));
  __m128i lo = _mm_add_epi16(start, _mm_mullo_epi16(bv, steps_lo));
  __m128i hi = _mm_add_epi16(start, _mm_mullo_epi16(bv, steps_hi));
  const __m128i cv = _mm_set1_epi16(static_cast<int16_t>(c));
  for (int y = 0; y < N; ++y) {
    const __m128i px = _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5));
    if constexpr (N == 16) st16(dst + 16 * y, px);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * y), px);
    lo = _mm_add_epi16(lo, cv);
    hi = _mm_add_epi16(hi, cv);
  }
}

}  // namespace

const avcenc_intra_kernels& avcenc_intra_avx2() {
  static const avcenc_intra_kernels k = [] {
    avcenc_intra_kernels t = avcenc_intra_plain();
    t.intra16[0] = vertical16;
    t.intra16[1] = horizontal16;
    t.intra16[2] = dc16;
    t.intra16[3] = plane<16>;
    t.chroma[3] = plane<8>;
    t.intra4x4_all = intra4x4_all;
    t.intra8x8_all = intra8x8_all;
    return t;
  }();
  return k;
}

}  // namespace avcenc
