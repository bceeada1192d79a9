// Inverse transforms and residual adds: the plain forms (32-bit intermediates), the MMX
// tier's formulas (16-bit wrap-around) and the integer-SSE DC-only formulas.
#include "avcdec_internal.h"

namespace zandu::avcdec {
using detail::clip_byte;
using detail::wrap16;

namespace {

// One-dimensional 4-point inverse transform; W wraps each intermediate (identity for the
// plain form, 16-bit wrap-around for the MMX tier).
template <int32_t (*W)(int32_t)>
inline void idct4_1d(const int32_t d[4], int32_t out[4]) {
  const int32_t e = W(d[0] + d[2]), f = W(d[0] - d[2]);
  const int32_t g = W((d[1] >> 1) - d[3]), h = W(d[1] + (d[3] >> 1));
  out[0] = W(e + h);
  out[1] = W(f + g);
  out[2] = W(f - g);
  out[3] = W(e - h);
}

template <int32_t (*W)(int32_t)>
inline void idct8_1d(const int32_t d[8], int32_t o[8]) {
  const int32_t a0 = W(d[0] + d[4]), a4 = W(d[0] - d[4]);
  const int32_t a2 = W((d[2] >> 1) - d[6]), a6 = W(d[2] + (d[6] >> 1));
  const int32_t b0 = W(a0 + a6), b2 = W(a4 + a2), b4 = W(a4 - a2), b6 = W(a0 - a6);
  const int32_t a1 = W(-d[3] + d[5] - d[7] - (d[7] >> 1));
  const int32_t a3 = W(d[1] + d[7] - d[3] - (d[3] >> 1));
  const int32_t a5 = W(-d[1] + d[7] + d[5] + (d[5] >> 1));
  const int32_t a7 = W(d[3] + d[5] + d[1] + (d[1] >> 1));
  const int32_t b1 = W(a1 + (a7 >> 2)), b7 = W(a7 - (a1 >> 2));
  const int32_t b3 = W(a3 + (a5 >> 2)), b5 = W((a3 >> 2) - a5);
  o[0] = W(b0 + b7);
  o[1] = W(b2 + b5);
  o[2] = W(b4 + b3);
  o[3] = W(b6 + b1);
  o[4] = W(b6 - b1);
  o[5] = W(b4 - b3);
  o[6] = W(b2 - b5);
  o[7] = W(b0 - b7);
}

inline int32_t same(int32_t v) { return v; }

// The rounding 32 enters through the DC (weight 1 in every output). The plain form adds it
// in 32 bits; the MMX tier adds it in 16 bits like every other intermediate.
template <int N, int32_t (*W)(int32_t)>
void idct(int16_t* c) {
  int32_t t[N * N];  // t[x * N + v]: horizontal pass output, column x
  int32_t d[N], o[N];
  for (int v = 0; v < N; ++v) {
    for (int u = 0; u < N; ++u) d[u] = c[N * u + v];
    if (v == 0) d[0] = W(d[0] + 32);
    if constexpr (N == 4) idct4_1d<W>(d, o); else idct8_1d<W>(d, o);
    for (int x = 0; x < N; ++x) t[x * N + v] = o[x];
  }
  for (int x = 0; x < N; ++x) {
    if constexpr (N == 4) idct4_1d<W>(t + x * N, o); else idct8_1d<W>(t + x * N, o);
    for (int y = 0; y < N; ++y) c[N * y + x] = static_cast<int16_t>(o[y] >> 6);
  }
}

template <int N>
void idct_dc(int16_t* c) {
  const int16_t r = static_cast<int16_t>((static_cast<int32_t>(c[0]) + 32) >> 6);
  for (int i = 0; i < N * N; ++i) c[i] = r;
}
template <int N>
void idct_dc_isse(int16_t* c) {
  const int16_t r = static_cast<int16_t>(wrap16(c[0] + 32) >> 6);
  for (int i = 0; i < N * N; ++i) c[i] = r;
}

// Adds an N x N row-ordered block and clears it. The MMX tier sums in 16 bits (wrap-around)
// before its unsigned saturation to bytes.
template <int N, bool Wrap>
inline void add_block(uint8_t* dst, int16_t* r, int32_t stride) {
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      const int32_t s = dst[y * stride + x] + r[N * y + x];
      dst[y * stride + x] = clip_byte(Wrap ? wrap16(s) : s);
      r[N * y + x] = 0;
    }
  }
}

template <bool Wrap>
void add16x16(uint8_t* dst, int16_t* r, int32_t stride) {
  for (int k = 0; k < 16; ++k) {
    const int x = 4 * ((k & 1) | ((k >> 1) & 2)), y = 4 * (((k >> 1) & 1) | ((k >> 2) & 2));
    add_block<4, Wrap>(dst + y * stride + x, r + 16 * k, stride);
  }
}
template <bool Wrap>
void add_chroma(uint8_t* dst, int16_t* r, int32_t stride) {
  for (int k = 0; k < 4; ++k) add_block<4, Wrap>(dst + 4 * (k >> 1) * stride + 4 * (k & 1), r + 16 * k, stride);
}

bool dc_only(const int16_t* c, int n) {
  for (int i = 1; i < n; ++i)
    if (c[i]) return false;
  return true;
}

// A tier combination's transforms fused with its adds: the full transforms F4 and F8, the
// DC-only forms D4 and D8 (taken when only the DC is nonzero) and the adds' wrap-around.
template <transform_fn F4, transform_fn F8, transform_fn D4, transform_fn D8, bool Wrap>
struct fused {
  static void block4(uint8_t* dst, int16_t* c, int32_t stride) {
    (dc_only(c, 16) ? D4 : F4)(c);
    add_block<4, Wrap>(dst, c, stride);
  }
  static void block8(uint8_t* dst, int16_t* c, int32_t stride) {
    (dc_only(c, 64) ? D8 : F8)(c);
    add_block<8, Wrap>(dst, c, stride);
  }
  static void quad(uint8_t* dst, int16_t* c, int32_t stride) {
    for (int k = 0; k < 4; ++k) block4(dst + 4 * (k >> 1) * stride + 4 * (k & 1), c + 16 * k, stride);
  }
  static void macroblock(uint8_t* dst, int16_t* c, int32_t stride) {
    for (int q = 0; q < 4; ++q) quad(dst + 8 * (q >> 1) * stride + 8 * (q & 1), c + 64 * q, stride);
  }
  static void dc_quad(uint8_t* dst, int16_t* c, int32_t stride) {
    for (int k = 0; k < 4; ++k) {
      D4(c + 16 * k);
      add_block<4, Wrap>(dst + 4 * (k >> 1) * stride + 4 * (k & 1), c + 16 * k, stride);
    }
  }
  static constexpr avcdec_transform_add_kernels table = {{block4, block8, macroblock, quad}, dc_quad};
};

}  // namespace

void avcdec_idct4x4(int16_t* c) { idct<4, same>(c); }
void avcdec_idct8x8(int16_t* c) { idct<8, same>(c); }
void avcdec_idct4x4_dc(int16_t* c) { idct_dc<4>(c); }
void avcdec_idct8x8_dc(int16_t* c) { idct_dc<8>(c); }
void avcdec_add_residual4x4(uint8_t* dst, int16_t* r, int32_t stride) { add_block<4, false>(dst, r, stride); }
void avcdec_add_residual8x8(uint8_t* dst, int16_t* r, int32_t stride) { add_block<8, false>(dst, r, stride); }
void avcdec_add_residual16x16(uint8_t* dst, int16_t* r, int32_t stride) { add16x16<false>(dst, r, stride); }
void avcdec_add_residual_chroma8x8(uint8_t* dst, int16_t* r, int32_t stride) { add_chroma<false>(dst, r, stride); }

const avcdec_residual_kernels& avcdec_residual_plain() {
  static const avcdec_residual_kernels k = {avcdec_add_residual4x4, avcdec_add_residual8x8, avcdec_add_residual16x16,
                                            avcdec_add_residual_chroma8x8};
  return k;
}

namespace detail {
void idct4x4_mmx_c(int16_t* c) { idct<4, wrap16>(c); }
void idct8x8_mmx_c(int16_t* c) { idct<8, wrap16>(c); }
void idct4x4_dc_isse_c(int16_t* c) { idct_dc_isse<4>(c); }
void idct8x8_dc_isse_c(int16_t* c) { idct_dc_isse<8>(c); }
const avcdec_residual_kernels residual_mmx_c = {
    [](uint8_t* d, int16_t* r, int32_t s) { add_block<4, true>(d, r, s); },
    [](uint8_t* d, int16_t* r, int32_t s) { add_block<8, true>(d, r, s); },
    [](uint8_t* d, int16_t* r, int32_t s) { add16x16<true>(d, r, s); },
    [](uint8_t* d, int16_t* r, int32_t s) { add_chroma<true>(d, r, s); },
};
const avcdec_transform_add_kernels transform_add_c[4] = {
    fused<avcdec_idct4x4, avcdec_idct8x8, avcdec_idct4x4_dc, avcdec_idct8x8_dc, false>::table,
    fused<idct4x4_mmx_c, idct8x8_mmx_c, avcdec_idct4x4_dc, avcdec_idct8x8_dc, true>::table,
    fused<avcdec_idct4x4, avcdec_idct8x8, idct4x4_dc_isse_c, idct8x8_dc_isse_c, false>::table,
    fused<idct4x4_mmx_c, idct8x8_mmx_c, idct4x4_dc_isse_c, idct8x8_dc_isse_c, true>::table,
};
}  // namespace detail

}  // namespace zandu::avcdec
