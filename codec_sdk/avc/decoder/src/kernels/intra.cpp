// Intra prediction with reconstruction: Intra_4x4, Intra_8x8 (with reference filtering),
// Intra_16x16 and 4:2:0 chroma prediction, block by block in decoding order so that later
// blocks predict from earlier reconstructed ones. Plain code in every tier.
#include <cstring>

#include "avcdec_internal.h"

namespace zandu::avcdec {
using detail::clip_byte;
using detail::plane_fill_fn;
using detail::plane_fill8_sse2;
using detail::plane_fill16_sse2;

namespace {

// Position of luma 4x4 block k inside the macroblock.
inline int block_x(int k) { return 4 * ((k & 1) | ((k >> 1) & 2)); }
inline int block_y(int k) { return 4 * (((k >> 1) & 1) | ((k >> 2) & 2)); }

inline int32_t t3(int32_t a, int32_t b, int32_t c) { return (a + 2 * b + c + 2) >> 2; }
inline int32_t t2(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

// One sample of an N x N block (4 or 8) predicted with mode M from top[-1..2N-1] (top[-1]
// the top-left sample) and left[-1..N-1] (left[-1] the same top-left sample).
template <int N, int M, typename T>
inline int32_t directional_sample(int x, int y, const T* top, const T* left) {
  if constexpr (M == 0) {
    return top[x];
  } else if constexpr (M == 1) {
    return left[y];
  } else if constexpr (M == 3) {
    return (x == N - 1 && y == N - 1) ? (top[2 * N - 2] + 3 * top[2 * N - 1] + 2) >> 2
                                      : t3(top[x + y], top[x + y + 1], top[x + y + 2]);
  } else if constexpr (M == 4) {
    if (x > y) return t3(top[x - y - 2], top[x - y - 1], top[x - y]);
    if (x < y) return t3(left[y - x - 2], left[y - x - 1], left[y - x]);
    return t3(top[0], top[-1], left[0]);
  } else if constexpr (M == 5) {
    const int z = 2 * x - y;
    if (z >= 0 && (z & 1) == 0) return t2(top[x - (y >> 1) - 1], top[x - (y >> 1)]);
    if (z >= 0) return t3(top[x - (y >> 1) - 2], top[x - (y >> 1) - 1], top[x - (y >> 1)]);
    if (z == -1) return t3(left[0], left[-1], top[0]);
    return t3(left[y - 2 * x - 1], left[y - 2 * x - 2], left[y - 2 * x - 3]);
  } else if constexpr (M == 6) {
    const int z = 2 * y - x;
    if (z >= 0 && (z & 1) == 0) return t2(left[y - (x >> 1) - 1], left[y - (x >> 1)]);
    if (z >= 0) return t3(left[y - (x >> 1) - 2], left[y - (x >> 1) - 1], left[y - (x >> 1)]);
    if (z == -1) return t3(left[0], left[-1], top[0]);
    return t3(top[x - 2 * y - 1], top[x - 2 * y - 2], top[x - 2 * y - 3]);
  } else if constexpr (M == 7) {
    return (y & 1) ? t3(top[x + (y >> 1)], top[x + (y >> 1) + 1], top[x + (y >> 1) + 2])
                   : t2(top[x + (y >> 1)], top[x + (y >> 1) + 1]);
  } else {
    const int z = x + 2 * y;
    if (z > 2 * N - 3) return left[N - 1];
    if (z == 2 * N - 3) return (left[N - 2] + 3 * left[N - 1] + 2) >> 2;
    if (z & 1) return t3(left[y + (x >> 1)], left[y + (x >> 1) + 1], left[y + (x >> 1) + 2]);
    return t2(left[y + (x >> 1)], left[y + (x >> 1) + 1]);
  }
}

// Rows of an N x N block: row y is the N samples at src + y·step.
template <int N>
inline void rows_from(uint8_t* dst, int32_t stride, const uint8_t* src, int step) {
  for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, src + y * step, N);
}

// DC: the mean of the available sides (N or 2N samples), 128 with none.
template <int N, typename T>
void predict_dc(uint8_t* dst, int32_t stride, const T* top, const T* left, bool has_left, bool has_top) {
  constexpr int kLog = N == 4 ? 2 : 3;
  int32_t sum = 0;
  if (has_left) for (int i = 0; i < N; ++i) sum += left[i];
  if (has_top) for (int i = 0; i < N; ++i) sum += top[i];
  const int shift = kLog + (has_left && has_top);  // the standard's shifts
  const uint8_t v = static_cast<uint8_t>(has_left || has_top ? (sum + (1 << (shift - 1))) >> shift : 128);
  for (int y = 0; y < N; ++y) std::memset(dst + y * stride, v, N);
}

// Intra 4x4 / 8x8 prediction with mode codes 0..8; any other code predicts DC. Each mode's
// samples depend on a position only through one running index (x + y, x - y, x + 2y, ...),
// so the distinct values are computed once into an edge array whose windows are the rows;
// vertical-right and horizontal-down rows are the row two above (one above) moved on by one
// (two) samples, with the new samples in front. The neighbours are integers (the macroblock
// routines' gathered arrays) or the samples themselves (the array form).
template <int N, typename T>
void predict_directional(uint8_t* dst, int32_t stride, int mode, const T* top, const T* left,
                         bool has_left, bool has_top) {
  uint8_t e[3 * N], f[2 * N];
  switch (mode) {
    case 0:
      for (int x = 0; x < N; ++x) e[x] = static_cast<uint8_t>(top[x]);
      rows_from<N>(dst, stride, e, 0);
      return;
    case 1:
      for (int y = 0; y < N; ++y) std::memset(dst + y * stride, left[y], N);
      return;
    case 3:  // x + y
      for (int i = 0; i < 2 * N - 2; ++i) e[i] = static_cast<uint8_t>(t3(top[i], top[i + 1], top[i + 2]));
      e[2 * N - 2] = static_cast<uint8_t>((top[2 * N - 2] + 3 * top[2 * N - 1] + 2) >> 2);
      rows_from<N>(dst, stride, e, 1);
      return;
    case 4: {  // x - y over the edge left[N - 1] .. left[0], corner, top[0] .. top[N - 1]
      int32_t edge[2 * N + 1];
      for (int i = 0; i < N; ++i) {
        edge[N - 1 - i] = left[i];
        edge[N + 1 + i] = top[i];
      }
      edge[N] = top[-1];
      for (int k = 1; k < 2 * N; ++k) e[k - 1] = static_cast<uint8_t>(t3(edge[k - 1], edge[k], edge[k + 1]));
      for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, e + N - 1 - y, N);
      return;
    }
    case 5: {  // pred(x, y) = pred(x - 1, y - 2)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < N; ++x) dst[y * stride + x] = static_cast<uint8_t>(directional_sample<N, 5, T>(x, y, top, left));
      for (int y = 2; y < N; ++y) {
        uint8_t* row = dst + y * stride;
        std::memcpy(row + 1, row - 2 * stride, N - 1);
        row[0] = static_cast<uint8_t>(directional_sample<N, 5, T>(0, y, top, left));
      }
      return;
    }
    case 6: {  // pred(x, y) = pred(x - 2, y - 1)
      for (int x = 0; x < N; ++x) dst[x] = static_cast<uint8_t>(directional_sample<N, 6, T>(x, 0, top, left));
      for (int y = 1; y < N; ++y) {
        uint8_t* row = dst + y * stride;
        std::memcpy(row + 2, row - stride, N - 2);
        row[0] = static_cast<uint8_t>(directional_sample<N, 6, T>(0, y, top, left));
        row[1] = static_cast<uint8_t>(directional_sample<N, 6, T>(1, y, top, left));
      }
      return;
    }
    case 7: {  // x + y / 2, by row parity
      constexpr int kLast = N - 1 + (N - 1) / 2;
      for (int i = 0; i <= kLast; ++i) {
        e[i] = static_cast<uint8_t>(t2(top[i], top[i + 1]));
        f[i] = static_cast<uint8_t>(t3(top[i], top[i + 1], top[i + 2]));
      }
      for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, ((y & 1) ? f : e) + (y >> 1), N);
      return;
    }
    case 8:  // x + 2y
      for (int z = 0; z < 3 * N - 2; ++z) e[z] = static_cast<uint8_t>(directional_sample<N, 8, T>(z, 0, top, left));
      rows_from<N>(dst, stride, e, 2);
      return;
    default:
      predict_dc<N, T>(dst, stride, top, left, has_left, has_top);
  }
}

inline bool bits(uint16_t mask, int k, int n) { return ((mask >> k) & ((1u << n) - 1)) == ((1u << n) - 1); }

// Reference samples of the block at b: top[-1..2N-1], left[-1..N-1]; the top-right samples
// replaced by the last top sample when unavailable.
template <int N>
void gather(const uint8_t* b, int32_t stride, bool has_top, bool has_left, bool has_top_left, bool has_top_right,
            int32_t* top, int32_t* left) {
  // Samples of unavailable neighbours are never read (another thread may be writing them);
  // only a damaged stream's modes would use the 128 that stands in for them.
  top[-1] = left[-1] = has_top_left ? b[-stride - 1] : 128;
  for (int x = 0; x < N; ++x) top[x] = has_top ? b[-stride + x] : 128;
  for (int x = N; x < 2 * N; ++x) top[x] = has_top && has_top_right ? b[-stride + x] : top[N - 1];
  for (int y = 0; y < N; ++y) left[y] = has_left ? b[y * stride - 1] : 128;
}

// The standard's [1, 2, 1] filtering of the 8x8 reference samples.
void filter8x8(int32_t* top, int32_t* left, bool has_top, bool has_left, bool has_top_left) {
  int32_t t[17], l[9];  // t[0] / l[0]: top-left
  t[0] = l[0] = top[-1];
  if (has_top) {
    t[1] = has_top_left ? (top[-1] + 2 * top[0] + top[1] + 2) >> 2 : (3 * top[0] + top[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x) t[x + 1] = (top[x - 1] + 2 * top[x] + top[x + 1] + 2) >> 2;
    t[16] = (top[14] + 3 * top[15] + 2) >> 2;
  }
  if (has_top_left) {
    if (has_top && has_left) t[0] = (top[0] + 2 * top[-1] + left[0] + 2) >> 2;
    else if (has_top) t[0] = (3 * top[-1] + top[0] + 2) >> 2;
    else if (has_left) t[0] = (3 * top[-1] + left[0] + 2) >> 2;
  }
  if (has_left) {
    l[1] = has_top_left ? (top[-1] + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) l[y + 1] = (left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2;
    l[8] = (left[6] + 3 * left[7] + 2) >> 2;
  }
  if (has_top) for (int x = 0; x < 16; ++x) top[x] = t[x + 1];
  if (has_left) for (int y = 0; y < 8; ++y) left[y] = l[y + 1];
  top[-1] = left[-1] = t[0];
}

// The plane prediction's samples: clip((a + b·(x - (N/2 - 1)) + c·(y - (N/2 - 1)) + 16) >> 5).
template <int N>
void plane_fill(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c) {
  constexpr int kHalf = N / 2;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) dst[y * stride + x] = clip_byte((a + b * (x - (kHalf - 1)) + c * (y - (kHalf - 1)) + 16) >> 5);
}

// DC, horizontal, vertical or plane over an N x N luma or chroma block; plane uses the
// factor k (5 for luma 16x16, 34 for 4:2:0 chroma) and fills its samples with Fill.
template <int N, plane_fill_fn Fill = plane_fill<N>>
void predict_smooth(uint8_t* dst, int32_t stride, int mode, bool has_left, bool has_top) {
  const uint8_t* above = dst - stride;
  auto lft = [&](int y) { return static_cast<int32_t>(dst[y * stride - 1]); };
  // A mode whose neighbours are unavailable (a damaged stream) predicts DC: their samples may
  // belong to a slice another thread is decoding.
  if ((mode == 1 && !has_left) || (mode == 2 && !has_top) || (mode == 3 && !(has_left && has_top))) mode = 0;
  if (mode == 1) {
    for (int y = 0; y < N; ++y) std::memset(dst + y * stride, dst[y * stride - 1], N);
    return;
  }
  if (mode == 2) {
    for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, above, N);
    return;
  }
  if (mode == 3) {
    constexpr int kHalf = N / 2, kFactor = N == 16 ? 5 : 34;
    int32_t h = 0, v = 0;
    for (int i = 0; i < kHalf; ++i) {
      h += (i + 1) * (above[kHalf + i] - above[kHalf - 2 - i]);
      v += (i + 1) * (lft(kHalf + i) - lft(kHalf - 2 - i));
    }
    const int32_t b = (kFactor * h + 32) >> 6, c = (kFactor * v + 32) >> 6;
    Fill(dst, stride, 16 * (lft(N - 1) + above[N - 1]), b, c);
    return;
  }
  // DC (mode 0 and any code outside 0..3)
  if constexpr (N == 16) {
    int32_t sum = 0;
    if (has_left) for (int i = 0; i < 16; ++i) sum += lft(i);
    if (has_top) for (int i = 0; i < 16; ++i) sum += above[i];
    const int shift = 4 + (has_left && has_top);
    const uint8_t value = static_cast<uint8_t>(has_left || has_top ? (sum + (1 << (shift - 1))) >> shift : 128);
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, value, 16);
  } else {
    int32_t st[2] = {0, 0}, sl[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
      if (has_top) {
        st[0] += above[i];
        st[1] += above[4 + i];
      }
      if (has_left) {
        sl[0] += lft(i);
        sl[1] += lft(4 + i);
      }
    }
    uint8_t value[4];
    for (int blk = 0; blk < 4; ++blk) {
      const int bx = blk & 1, by = blk >> 1;
      // Blocks 0 and 3 use both sides; block 1 prefers the top, block 2 the left.
      bool use_top = has_top, use_left = has_left;
      if (blk == 1 && has_top) use_left = false;
      if (blk == 2 && has_left) use_top = false;
      int32_t v = 128;
      if (use_top && use_left) v = (st[bx] + sl[by] + 4) >> 3;
      else if (use_top) v = (st[bx] + 2) >> 2;
      else if (use_left) v = (sl[by] + 2) >> 2;
      value[blk] = static_cast<uint8_t>(v);
    }
    for (int y = 0; y < 8; ++y) {
      std::memset(dst + y * stride, value[2 * (y >> 2)], 4);
      std::memset(dst + y * stride + 4, value[2 * (y >> 2) + 1], 4);
    }
  }
}

}  // namespace

void avcdec_intra4x4_mb(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks m, uint32_t coded,
                        int16_t* residual, const avcdec_residual_kernels* adds) {
  for (int k = 0; k < 16; ++k) {
    uint8_t* b = dst + block_y(k) * stride + block_x(k);
    int32_t top_buf[9], left_buf[5];
    int32_t* top = top_buf + 1;
    int32_t* left = left_buf + 1;
    gather<4>(b, stride, (m.top >> k) & 1, (m.left >> k) & 1, (m.top_left >> k) & 1, (m.top_right >> k) & 1, top, left);
    predict_directional<4>(b, stride, modes[k], top, left, (m.left >> k) & 1, (m.top >> k) & 1);
    if ((coded >> k) & 1) adds->add4x4(b, residual + 16 * k, stride);
  }
}

void avcdec_intra8x8_mb(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks m, uint32_t coded,
                        int16_t* residual, const avcdec_residual_kernels* adds) {
  for (int q = 0; q < 4; ++q) {
    const int k = 4 * q;
    uint8_t* b = dst + 8 * (q >> 1) * stride + 8 * (q & 1);
    const bool has_left = bits(m.left, k, 2), has_top = bits(m.top, k, 2);
    const bool has_top_right = bits(m.top_right, k, 2), has_top_left = bits(m.top_left, k, 2);
    int32_t top_buf[17], left_buf[9];
    int32_t* top = top_buf + 1;
    int32_t* left = left_buf + 1;
    gather<8>(b, stride, has_top, has_left, has_top_left, has_top_right, top, left);
    filter8x8(top, left, has_top, has_left, has_top_left);
    predict_directional<8>(b, stride, modes[q], top, left, has_left, has_top);
    if ((coded >> q) & 1) adds->add8x8(b, residual + 64 * q, stride);
  }
}

namespace {

// Intra 16x16 and chroma with the plane fill of each form.
template <plane_fill_fn Fill16>
void intra16x16(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks m, bool dc_coded, uint32_t coded,
                int16_t* residual, const avcdec_residual_kernels* adds) {
  predict_smooth<16, Fill16>(dst, stride, mode, m.left & 1, m.top & 1);
  if (dc_coded) {
    adds->add16x16(dst, residual, stride);
    return;
  }
  for (int k = 0; k < 16; ++k)
    if ((coded >> k) & 1) adds->add4x4(dst + block_y(k) * stride + block_x(k), residual + 16 * k, stride);
}

template <plane_fill_fn Fill8>
void intra_chroma(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks m, uint32_t coded,
                  int16_t* residual, const avcdec_residual_kernels* adds) {
  uint8_t* planes[2] = {cb, cr};
  for (int c = 0; c < 2; ++c) {
    uint8_t* p = planes[c];
    int16_t* r = residual + 64 * c;
    predict_smooth<8, Fill8>(p, stride, mode, m.left & 1, m.top & 1);
    if ((coded >> (8 + c)) & 1) {
      adds->add_chroma8x8(p, r, stride);
      continue;
    }
    for (int k = 0; k < 4; ++k)
      if ((coded >> (4 * c + k)) & 1) adds->add4x4(p + 4 * (k >> 1) * stride + 4 * (k & 1), r + 16 * k, stride);
  }
}

}  // namespace

void avcdec_intra16x16_mb(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks m, bool dc_coded,
                          uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds) {
  intra16x16<plane_fill<16>>(dst, stride, mode, m, dc_coded, coded, residual, adds);
}

void avcdec_intra_chroma_mb(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks m,
                            uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds) {
  intra_chroma<plane_fill<8>>(cb, cr, stride, mode, m, coded, residual, adds);
}

namespace detail {
void intra16x16_mb_sse2(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks m, bool dc_coded,
                        uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds) {
  intra16x16<plane_fill16_sse2>(dst, stride, mode, m, dc_coded, coded, residual, adds);
}
void intra_chroma_mb_sse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks m,
                          uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds) {
  intra_chroma<plane_fill8_sse2>(cb, cr, stride, mode, m, coded, residual, adds);
}
}  // namespace detail

// ---- Array forms ------------------------------------------------------------------------

void avcdec_intra_pred_arrays(uint8_t* dst, int32_t stride, int32_t n, int32_t mode, const uint8_t* top,
                              const uint8_t* left) {
  if (n == 8) predict_directional<8>(dst, stride, mode, top, left, true, true);
  else predict_directional<4>(dst, stride, mode, top, left, true, true);
}

void avcdec_intra_filter8x8_arrays(uint8_t* top, uint8_t* left, bool has_top, bool has_left, bool has_corner) {
  int32_t top_buf[17], left_buf[9];
  int32_t* t = top_buf + 1;
  int32_t* l = left_buf + 1;
  for (int i = -1; i < 16; ++i) t[i] = top[i];
  for (int i = -1; i < 8; ++i) l[i] = left[i];
  l[-1] = t[-1];
  filter8x8(t, l, has_top, has_left, has_corner);
  for (int i = -1; i < 16; ++i) top[i] = static_cast<uint8_t>(t[i]);
  for (int i = -1; i < 8; ++i) left[i] = static_cast<uint8_t>(l[i]);
}

void avcdec_intra_smooth_arrays(uint8_t* dst, int32_t stride, int32_t n, int32_t mode, const uint8_t* top,
                                const uint8_t* left) {
  // A work area with the neighbours around the block, as the macroblock routines see it.
  uint8_t area[17 * 17];
  uint8_t* b = area + 17 + 1;
  b[-17 - 1] = top[-1];
  for (int x = 0; x < n; ++x) b[-17 + x] = top[x];
  for (int y = 0; y < n; ++y) b[17 * y - 1] = left[y];
  if (n == 16) predict_smooth<16>(b, 17, mode, true, true);
  else predict_smooth<8>(b, 17, mode, true, true);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) dst[y * stride + x] = b[17 * y + x];
}

}  // namespace zandu::avcdec
