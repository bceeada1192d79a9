// Kernel tables of the MPEG video decoder: inverse DCT, motion compensation and block output.
//
// Tiers. The feature word (cpu_features.h) picks an arithmetic tier for each family; the
// tiers round differently on purpose (the inverse DCT members differ by one in isolated
// samples, the motion-compensation tables differ in the two-dimensional half-sample mean),
// so decoded pictures depend on the tier exactly as the tier defines. Every tier has a plain
// C++ form, which is the reference; faster forms (SSE2) of a tier give its values bit for
// bit. Which form implements a tier is chosen from processor_features(), never from the
// "CPUFeatures" switch, so a switch naming instructions this processor lacks still gets the
// tier's values, computed by code that runs here.
//
// The kernels know nothing of syntax: callers pass blocks, pointers and strides.
#pragma once

#include <cstdint>

#include "cpu_features.h"

namespace zandu::mpgvdec {

// ---- Signatures ---------------------------------------------------------------------------

// In-place inverse DCT of 64 signed 16-bit values in raster order (entry 8r + c). The block
// is 16-byte aligned (the slice decoder's coefficient buffer).
using idct_fn = void (*)(int16_t* block);

// One motion-compensation kernel: `rows` (4, 8 or 16) rows of the entry's width from `src`
// (the reference sample at the block's integer position) to `dst`; `stride` is the byte
// distance between rows of both. Reads source row y + 1 when half_v, sample width when
// half_h; averaging kernels also read the destination. Writes nothing else.
using mc_kernel = void (*)(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t stride);

// Block output: clamp(block) or clamp(dst + block) to 0..255 into rows dst + r * stride.
using block_store_fn = void (*)(const int16_t* block, uint8_t* dst, int32_t stride);
using block_add_fn = void (*)(const int16_t* block, uint8_t* dst, int32_t stride);
using block_clear_fn = void (*)(int16_t* block);

// ---- Inverse DCT ----------------------------------------------------------------------------

enum class idct_member : int {
  mmx = 0,         // the reference member (AP-922 row and column passes)
  isse = 1,        // the same values as mmx
  threednow = 2,   // rounded products, no bias bits in the column pass
  sse2 = 3,        // own column pass (cos(pi/4) - 1 constant)
  half_width = 4,  // reduced resolution: 8 rows of 4 samples (columns 0, 2, 4, 6)
};
constexpr int idct_member_count = 5;
const char* idct_member_name(idct_member m);  // "idct_8x8_mmx", ... "idct_half_width"

// The member the feature word chooses for a full-resolution slice decoder:
// SSE2, else 3DNow, else integer SSE, else MMX.
idct_member choose_idct(uint32_t features);

// The plain C++ form of a member (the reference).
idct_fn idct_plain(idct_member m);
// The fastest form of a member that a processor with the word `processor` runs (AVX2 forms
// where win32's processor_has_avx2() says this processor has AVX2).
idct_fn idct_kernel(idct_member m, uint32_t processor);
inline idct_fn idct_kernel(idct_member m) { return idct_kernel(m, processor_features()); }

// ---- Motion compensation ------------------------------------------------------------------

// Index of an entry: 8 * average + 4 * narrow + 2 * half_v + half_h.
// Wide = 16 samples, narrow = 8 (reduced table: 8 and 4).
struct mc_kernel_table {
  mc_kernel entry[16];
};
constexpr int mc_index(bool average, bool narrow, bool half_v, bool half_h) {
  return (average ? 8 : 0) + (narrow ? 4 : 0) + (half_v ? 2 : 0) + (half_h ? 1 : 0);
}

enum class mc_tier : int {
  mmx = 0,        // exact four-sample mean everywhere
  sse = 1,        // two-dimensional entries: columns first (3, 11), rows first (7, 15)
  sse2 = 2,       // exact (3, 7), rows first (11, 15)
  threednow = 3,  // the values of sse
  reduced = 4,    // widths 8 and 4, exact
};
constexpr int mc_tier_count = 5;
const char* mc_tier_name(mc_tier t);  // "mc_kernels_mmx", ...

// The table the feature word chooses: reduced whenever `reduced`; else SSE2, else 3DNow,
// else MMX extensions with SSE, else MMX.
mc_tier choose_mc(uint32_t features, bool reduced);

const mc_kernel_table& mc_kernels_plain(mc_tier t);
// The fastest forms a processor with the word `processor` runs: SSE2 forms, and AVX2 forms of
// the 16-wide entries where this processor has AVX2 (win32's processor_has_avx2()).
const mc_kernel_table& mc_kernels(mc_tier t, uint32_t processor);
// One code of a tier's table, for the kernel checks: plain, SSE2 (over plain) or AVX2 (over
// SSE2; the SSE2 table where AVX2 forms are not built).
enum class mc_code : int { plain = 0, sse2 = 1, avx2 = 2 };
const mc_kernel_table& mc_kernels_code(mc_tier t, mc_code c);
// One code of an inverse DCT member, for the kernel checks (a code a member lacks gives the
// next lower one).
idct_fn idct_code(idct_member m, mc_code c);
inline const mc_kernel_table& mc_kernels(mc_tier t) { return mc_kernels(t, processor_features()); }

// ---- Block output -------------------------------------------------------------------------

// All forms give identical values, so only the processor picks the instructions (the MMX
// and SSE forms are served by the SSE2 code on a processor that has SSE2).
struct block_kernels {
  block_store_fn store_8x8;       // clamp(block[8r + c])
  block_add_fn add_8x8;           // clamp(dst + block[8r + c])
  block_clear_fn clear;           // zeroes one block of 64 values
  block_store_fn store_pair_4x8;  // columns 0-3 from block, 4-7 from block + 64 (columns 0-3)
  block_store_fn store_4x8;       // 4 columns x 8 rows
  block_add_fn add_4x8;           // 4 columns x 8 rows
};
const block_kernels& block_kernels_plain();
const block_kernels& block_kernels_for(uint32_t processor);
inline const block_kernels& block_kernels_for() { return block_kernels_for(processor_features()); }

// ---- What a slice decoder installs --------------------------------------------------------

struct vdec_kernel_set {
  idct_fn idct;  // the full-resolution member, or idct_half_width when reduced
  block_store_fn block_store_8x8;
  block_add_fn block_add_8x8;
  block_clear_fn block_clear;
  block_store_fn block_store_pair_4x8;
  block_store_fn block_store_4x8;
  block_add_fn block_add_4x8;
  mc_kernel_table mc;  // a copy; entries 0-7 put, 8-15 average
  idct_member idct_choice;
  mc_tier mc_choice;
};

// Fills `out` for a slice decoder: tiers from `features` (the decoder core's feature word,
// switch included), implementations from processor_features().
void vdec_select_kernels(uint32_t features, bool reduced, vdec_kernel_set* out);
// The same with the processor's own word given (tests simulate processors).
void vdec_select_kernels_for(uint32_t features, uint32_t processor, bool reduced, vdec_kernel_set* out);

}  // namespace zandu::mpgvdec
