// The row kernels of the output conversion: one call makes one destination row from its
// argument record in one pass (vertical filter, colour step, packing), with no scratch.
//
// Kinds: one-row (a luma row and the chroma rows serving it), two-row (the average of two
// rows of each plane), four-row (taps -1, 5, 5, -1 over four rows of each plane, truncated),
// six-row (chroma through the six-tap filter of a coefficient set, luma unfiltered), each for
// UYVY, YUY2, BGR4, BGR3, R565 and R555; and the plane kinds of YV12 destinations: a copy, a
// two-row average, a four-row interpolation and the 4:2:2-to-4:2:0 chroma average.
//
// Tiers (0 MMX, 1 integer SSE, 2 SSE2) fix the arithmetic of the two-row averages only:
// (s >> 1) | (s & 1) with s = a + b in tier 0 and in tier 2's packed YUV kernels, (s + 1) >> 1
// in tier 1 and in tier 2's RGB and plane kernels. Every other kernel gives the same bytes in
// every tier. Each tier's table exists as the plain form (the formula, the reference) and as
// SIMD code computing the same bytes; `avcdec_cvt_row_kernels` hands out the code this
// processor runs.
//
// Every kernel writes exactly its row's `width` pixels (`length` bytes) and nothing else, any
// width from 1 up, and reads only the samples of its rows: a luma row of `width` samples,
// chroma rows of (width + 1) / 2. An odd last pixel of YUY2 ends with its luma and Cb byte, of
// UYVY with its Cb and luma byte. No pointer needs any alignment; rows of a record may be the
// same row, but never the destination.
#pragma once

#include <cstdint>

namespace zandu::avcdec {

struct avcdec_row1_args {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  uint8_t* dst;
  uint32_t width;  // pixels
};

// Row pair k: y[k] with the chroma rows u[k], v[k] serving it.
struct avcdec_row2_args {
  const uint8_t* y[2];
  const uint8_t* u[2];
  const uint8_t* v[2];
  uint8_t* dst;
  uint32_t width;
};

// Rows top to bottom; the destination row lies between rows 1 and 2.
struct avcdec_row4_args {
  const uint8_t* y[4];
  const uint8_t* u[4];
  const uint8_t* v[4];
  uint8_t* dst;
  uint32_t width;
};

// A chroma filter's coefficient set: the magnitude of tap k repeated in row k (taps 1 and 4
// subtract); the taps sum to 256 with their signs.
struct alignas(16) avcdec_chroma_coef {
  uint16_t tap[6][8];
};
extern const avcdec_chroma_coef avcdec_chroma_coef_frame;
extern const avcdec_chroma_coef avcdec_chroma_coef_field_a;
extern const avcdec_chroma_coef avcdec_chroma_coef_field_b;

// Tap k applies to u[k] and v[k]; y is the one luma row, unfiltered.
struct avcdec_row6_args {
  const uint8_t* u[6];
  const uint8_t* v[6];
  const uint8_t* y;
  const avcdec_chroma_coef* coef;
  uint8_t* dst;
  uint32_t width;
};

struct avcdec_copy_row_args {
  const uint8_t* src;
  uint8_t* dst;
  int32_t length;  // bytes
};

// The two-row average and the 4:2:2-to-4:2:0 chroma row.
struct avcdec_copy_row2_args {
  const uint8_t* src0;  // upper row
  const uint8_t* src1;  // lower row
  uint8_t* dst;
  int32_t length;
};

// Outer upper, inner upper, inner lower, outer lower row.
struct avcdec_copy_row4_args {
  const uint8_t* src0;
  const uint8_t* src1;
  const uint8_t* src2;
  const uint8_t* src3;
  uint8_t* dst;
  int32_t length;
};

using avcdec_row1_fn = void (*)(const avcdec_row1_args*);
using avcdec_row2_fn = void (*)(const avcdec_row2_args*);
using avcdec_row4_fn = void (*)(const avcdec_row4_args*);
using avcdec_row6_fn = void (*)(const avcdec_row6_args*);
using avcdec_copy_row_fn = void (*)(const avcdec_copy_row_args*);
using avcdec_copy_row2_fn = void (*)(const avcdec_copy_row2_args*);
using avcdec_copy_row4_fn = void (*)(const avcdec_copy_row4_args*);

constexpr int kCvtPackedFormats = 6;  // UYVY, YUY2, BGR4, BGR3, R565, R555

// One tier's kernels. The colour kinds are indexed by destination format index - kCvtUYVY.
struct avcdec_cvt_row_table {
  avcdec_row1_fn row1[kCvtPackedFormats];
  avcdec_row2_fn row2[kCvtPackedFormats];
  avcdec_row4_fn row4[kCvtPackedFormats];
  avcdec_row6_fn row6[kCvtPackedFormats];
  avcdec_copy_row_fn copy_row;  // one form for all tiers
  avcdec_copy_row2_fn copy_row2;
  avcdec_copy_row4_fn copy_row4;
  avcdec_copy_row2_fn chroma422_to_420;
};

// Forms of a tier's table: the formula, SSE2 code, AVX2 code where it pays (else the SSE2 code).
enum class cvt_form : int { plain, sse2, avx2 };

// The table of tier 0..2 in the code this processor runs (tiers outside give tier 0).
const avcdec_cvt_row_table& avcdec_cvt_row_kernels(int tier);
// The table of a tier in a given form (tests, benchmarks); a SIMD form the processor lacks
// gives the plain form.
const avcdec_cvt_row_table& avcdec_cvt_row_kernels_form(int tier, cvt_form form);
// True when this processor runs the form.
bool avcdec_cvt_form_available(cvt_form form);
// The form `avcdec_cvt_row_kernels` hands out: the processor's best, or the forced one.
cvt_form avcdec_cvt_active_form();
// Test and benchmark hook: every later `avcdec_cvt_row_kernels` call (every driver) hands out
// this form (one the processor lacks gives the plain form); null restores the processor's choice.
void avcdec_cvt_force_form(const cvt_form* form);
// Test hook: while set, `avcdec_cvt_row_kernels(t)` hands out tables[t] (three tables, tiers 0
// to 2); null restores.
void avcdec_cvt_override_kernels(const avcdec_cvt_row_table* tables);

void avcdec_copy_row(const avcdec_copy_row_args* a);

// The kernels under their own names, in each form's namespace: cvt_plain::avcdec_row2_r565_mmx
// is the MMX tier's formula, cvt_sse2::avcdec_row2_r565_mmx the same bytes in SSE2 code.
#define ZANDU_AVCDEC_CVT_FORMAT_DECLS(fmt, tier)            \
  void avcdec_row1_##fmt##_##tier(const avcdec_row1_args*); \
  void avcdec_row2_##fmt##_##tier(const avcdec_row2_args*); \
  void avcdec_row4_##fmt##_##tier(const avcdec_row4_args*); \
  void avcdec_row6_##fmt##_##tier(const avcdec_row6_args*);
#define ZANDU_AVCDEC_CVT_TIER_DECLS(tier)                                 \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(uyvy, tier)                               \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(yuy2, tier)                               \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(bgr4, tier)                               \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(bgr3, tier)                               \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(r565, tier)                               \
  ZANDU_AVCDEC_CVT_FORMAT_DECLS(r555, tier)                               \
  void avcdec_copy_row2_##tier(const avcdec_copy_row2_args*);             \
  void avcdec_copy_row4_##tier(const avcdec_copy_row4_args*);             \
  void avcdec_chroma422_to_420_##tier(const avcdec_copy_row2_args*);

#define ZANDU_AVCDEC_CVT_FORM_DECLS   \
  ZANDU_AVCDEC_CVT_TIER_DECLS(mmx)    \
  ZANDU_AVCDEC_CVT_TIER_DECLS(isse)   \
  ZANDU_AVCDEC_CVT_TIER_DECLS(sse2)   \
  extern const avcdec_cvt_row_table tables[3];

namespace cvt_plain {
ZANDU_AVCDEC_CVT_FORM_DECLS
}  // namespace cvt_plain
namespace cvt_sse2 {
ZANDU_AVCDEC_CVT_FORM_DECLS
}  // namespace cvt_sse2
// The AVX2 forms: the colour kernels' own code, the SSE2 code of the plane kernels.
namespace cvt_avx2 {
const avcdec_cvt_row_table& table(int tier);
}  // namespace cvt_avx2

}  // namespace zandu::avcdec
