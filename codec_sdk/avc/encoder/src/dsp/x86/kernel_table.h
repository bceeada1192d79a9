// The kernel table of one encoder engine: its feature word and processor count, and the
// routine slots that every kernel call of the engine goes through.
//
// Each engine holds its own table, filled when the engine is set up and only read afterwards,
// so an engine setting up never changes the tier of one that codes. Slots point at constant
// arrays; a setter fills its slots with the plain arrays and then, where the feature word has
// them, with the integer-SSE (0x200) and the SSE2 (0x4000) arrays, and then, where the state
// has the AVX2 tier, with the AVX2 arrays: a later tier replaces an earlier one only in the
// slots where it has members of its own.
#pragma once

#include <cstdint>

#include "dsp/cpu.h"
#include "dsp/pixel_kernels.h"
#include "dsp/residual.h"

namespace avcenc {

// Input colour conversion by layout (0..4) and colour code (0..11); empty cells allowed. The
// conversion job record and the entries belong to the input conversion.
struct avcenc_csc_job;
using avcenc_csc_fn = void (*)(avcenc_csc_job* job);
using avcenc_csc_table = avcenc_csc_fn[5][12];

struct avcenc_kernels {
  avcenc_cpu_state cpu;
  // Pixel blocks (avcenc_set_pixel_kernels).
  const avcenc_pixel_kernels* pixel = nullptr;
  const avcenc_weight_block_kernels* weight_block = nullptr;
  // Distortion, activity and row kernels (avcenc_set_sad_kernels).
  const avcenc_cost_kernels* sad = nullptr;
  const avcenc_cost_kernels* satd = nullptr;
  const avcenc_cost_kernels* ssd = nullptr;
  const avcenc_activity_fn* activity = nullptr;  // 3 entries: 4x4, 8x8, 16x16 sub-blocks
  const avcenc_sub8_kernels* sub8_sad = nullptr;
  const avcenc_satd_fixed_kernels* satd_fixed = nullptr;
  avcenc_sad_const_fn sad_const = nullptr;
  avcenc_weight_row_fn weight_row = nullptr;
  // The private transform pair (avcenc_set_dct8_kernels) and the block copy
  // (avcenc_set_memcpy_kernel).
  avcenc_fdct8_fn fdct8 = nullptr;
  avcenc_idct8_fn idct8 = nullptr;
  avcenc_block_copy_fn block_copy = nullptr;
  // Input colour conversion (avcenc_set_csc_table): one table at every tier.
  const avcenc_csc_table* csc = nullptr;
  // Interpolation, the half-sample window, intra prediction.
  const avcenc_mc_kernels* mc = nullptr;
  avcenc_halfpel_fn halfpel = nullptr;
  const avcenc_intra_kernels* intra = nullptr;
  // Residual coding.
  const avcenc_resid_kernels* resid = nullptr;
};

// Feature word from the mask of `cpu_opt`, then every setter in order. The _from form reads
// the given processor (tests).
void avcenc_init_kernels(avcenc_kernels* k, int32_t cpu_opt);
void avcenc_init_kernels_from(avcenc_kernels* k, int32_t cpu_opt, const avcenc_cpu_sources& sources);

void avcenc_set_pixel_kernels(avcenc_kernels* k);
void avcenc_set_sad_kernels(avcenc_kernels* k);
void avcenc_set_dct8_kernels(avcenc_kernels* k);
void avcenc_set_memcpy_kernel(avcenc_kernels* k);
void avcenc_set_csc_table(avcenc_kernels* k);
void avcenc_set_mc_kernels(avcenc_kernels* k);
void avcenc_set_halfpel_kernel(avcenc_kernels* k);
void avcenc_set_intra_kernels(avcenc_kernels* k);
void avcenc_set_resid_kernels(avcenc_kernels* k);

// Converts through the table: 1 when the colour code lies in 0..11, the layout in 0..4 and the
// cell has an entry (called with the job); 0 otherwise, converting nothing.
int32_t avcenc_csc_convert(const avcenc_kernels* k, avcenc_csc_job* job, int32_t colour_code, int32_t layout);

}  // namespace avcenc
