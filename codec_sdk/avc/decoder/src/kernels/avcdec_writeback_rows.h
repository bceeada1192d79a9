// The write-back of a macroblock into the picture, with the margin fill at the picture's left
// and right edges, over row operations that each code form supplies (Ops::copy(dst, src, n),
// Ops::fill(dst, value, n)).
#pragma once

#include <cstdint>

namespace zandu::avcdec::detail {

// Plain group: W rows of W samples; E = edge index (1 left edge, 2 right edge, 3 both).
template <class Ops, int W, int M, int E>
inline void writeback_plane(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) {
  for (int y = 0; y < W; ++y) {
    uint8_t* d = dst + y * ds;
    const uint8_t* s = src + y * ss;
    Ops::copy(d, s, W);
    if constexpr (E & 1) Ops::fill(d - M, s[0], M);
    if constexpr (E & 2) Ops::fill(d + W, s[W - 1], M);
  }
}

// Bordered group: A rows above the block, then the block; source column 4 + x is block
// column x, source columns 0..3 the 4 columns left of it (copied only off the left edge).
template <class Ops, int W, int M, int A, int E>
inline void writeback_plane_border(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) {
  for (int y = 0; y < A + W; ++y) {
    uint8_t* d = dst + y * ds;
    const uint8_t* s = src + y * ss;
    if (y < A || (E & 1)) Ops::copy(d, s + 4, W);
    else Ops::copy(d - 4, s, W + 4);
    if constexpr (E & 1) Ops::fill(d - M, s[4], M);
    if constexpr (E & 2) Ops::fill(d + W, s[W + 3], M);
  }
}

template <class Ops, int E>
void writeback_luma(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) {
  writeback_plane<Ops, 16, 24, E>(dst, src, ds, ss);
}
template <class Ops, int E>
void writeback_chroma(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss) {
  writeback_plane<Ops, 8, 16, E>(dcb, scb, ds, ss);
  writeback_plane<Ops, 8, 16, E>(dcr, scr, ds, ss);
}
template <class Ops, int E>
void writeback_luma_border(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) {
  writeback_plane_border<Ops, 16, 24, 3, E>(dst, src, ds, ss);
}
template <class Ops, int E>
void writeback_chroma_border(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds,
                             int32_t ss) {
  writeback_plane_border<Ops, 8, 16, 2, E>(dcb, scb, ds, ss);
  writeback_plane_border<Ops, 8, 16, 2, E>(dcr, scr, ds, ss);
}

}  // namespace zandu::avcdec::detail
