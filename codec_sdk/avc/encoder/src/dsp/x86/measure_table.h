// The nine-entry table of a distortion measure from its body: `name<W>(a, ref, stride_a,
// stride_b, rows)` over a `one_ref{b}` or an `avg_ref{b1, b2}` second block, both defined by
// the including file. A macro and no functions: each SIMD file instantiates it with its own
// instruction set and internal linkage.
#pragma once

#define ZANDU_AVCENC_MEASURE(name)                                                                         \
  template <int W>                                                                                         \
  int32_t name##_packed(const uint8_t* a, const uint8_t* b) {                                              \
    return name<W>(a, one_ref{b}, W, W, W);                                                                \
  }                                                                                                        \
  template <int W>                                                                                         \
  int32_t name##_strided(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows) {       \
    return name<W>(a, one_ref{b}, sa, sb, rows);                                                           \
  }                                                                                                        \
  template <int W>                                                                                         \
  int32_t name##_avg(const uint8_t* a, const uint8_t* b1, const uint8_t* b2, int32_t sa, int32_t sb,       \
                     int32_t rows) {                                                                       \
    return name<W>(a, avg_ref{b1, b2}, sa, sb, rows);                                                      \
  }                                                                                                        \
  constexpr avcenc_cost_kernels name##_table() {                                                           \
    return avcenc_cost_kernels{{{name##_packed<4>, name##_strided<4>, name##_avg<4>},                      \
                                {name##_packed<8>, name##_strided<8>, name##_avg<8>},                      \
                                {name##_packed<16>, name##_strided<16>, name##_avg<16>}}};                 \
  }
