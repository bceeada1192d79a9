// The member sets of the kernel table: the plain forms, and the SSE2 forms that serve the
// MMX bit of the feature word, with the AVX2 forms in their place where the processor runs
// them (they return what the SSE2 forms return).
#include "kernels_internal.h"
#include "win32/cpu_features.h"

namespace venc_kernels {

// This asks the processor the program is running on, not the build target. On other architectures
// the answer is a fixed false, which agrees with fill_simd_members storing nothing there.
bool venc_simd_forms_usable() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

// SSE2 is required as well as AVX2 because fill_avx2_members leaves SSE2 forms in the entries that
// have no AVX2 form.
bool venc_avx2_forms_usable() {
#if defined(__x86_64__) || defined(__i386__)
  return venc_simd_forms_usable() && zandu::cpu::processor_has_avx2();
#else
  return false;
#endif
}

// These forms need no processor check. On a build for another architecture this is the only one of
// the three fills that stores anything, so the set's pointers must come from here.
void fill_plain_members(kernel_member_set* set) {
  kernel_table& t = set->common;
  t.frame_average_8x16 = frame_average_8x16_plain;
  t.field_permute_blocks = field_permute_blocks_plain;
  t.block_energy = block_energy_plain;
  t.block_variance_8x8 = block_variance_8x8_plain;
  t.block_deviation_16 = block_deviation_16_plain;
  t.add_block = add_block_plain;
  t.put_block = put_block_plain;
  t.diff_block = diff_block_plain;
  t.get_block = get_block_plain;
  t.fdct = fdct_plain;
  t.idct = idct_plain;
  t.sad_packed_16 = sad_packed_16_plain;
  t.halfpel_planes = halfpel_planes_plain;
  t.sad_four_positions = sad_four_positions_plain;
  t.sad_halfpel_16 = sad_halfpel_16_plain;
  // No plain quarter-sampled SAD: the exact SADs stand in.
  t.sad_sparse_16x8 = sad_16x8_plain;
  t.sad_sparse_16x16 = sad_16x16_plain;
  t.sad_16x8 = sad_16x8_plain;
  t.sad_16x16 = sad_16x16_plain;
  t.sse_halfpel_16 = sse_halfpel_16_plain;
  t.sad_bidir_16 = sad_bidir_16_plain;
  t.sse_bidir_16 = sse_bidir_16_plain;
  // The pair form calls fdct_plain directly instead of going through t.fdct, so replacing the fdct
  // entry alone would leave the pair on the plain transform.
  t.diff_fdct_pair = diff_fdct_pair_plain;
  t.block_variance_16x8 = block_variance_16x8_plain;
  // Both plain quantisers run one shared body and differ only in the largest level: a level of 300
  // is stored as 255 by the first and as 300 by the second.
  set->quantise_mpeg1 = venc_quantise_mpeg1;
  set->quantise_mpeg2 = venc_quantise_mpeg2;
  set->iquant_intra_mpeg1 = iquant_intra_mpeg1_plain;
  set->iquant_intra_mpeg2 = iquant_intra_mpeg2_plain;
  set->iquant_non_intra_mpeg1 = iquant_non_intra_mpeg1_plain;
  set->iquant_non_intra_mpeg2 = iquant_non_intra_mpeg2_plain;
}

// On x86 this assigns the same members as fill_plain_members, so it needs no plain fill before it;
// a kernel added to one list must be added to the other. Elsewhere it leaves the set as it was.
void fill_simd_members(kernel_member_set* set) {
#if defined(__x86_64__) || defined(__i386__)
  kernel_table& t = set->common;
  t.frame_average_8x16 = frame_average_8x16_sse2;
  t.field_permute_blocks = field_permute_blocks_sse2;
  t.block_energy = block_energy_sse2;
  t.block_variance_8x8 = block_variance_8x8_sse2;
  t.block_deviation_16 = block_deviation_16_sse2;
  t.add_block = add_block_sse2;
  t.put_block = put_block_sse2;
  t.diff_block = diff_block_sse2;
  t.get_block = get_block_sse2;
  t.fdct = fdct_sse2;
  t.idct = idct_sse2;
  t.sad_packed_16 = sad_packed_16_sse2;
  t.halfpel_planes = halfpel_planes_sse2;
  t.sad_four_positions = sad_four_positions_sse2;
  t.sad_halfpel_16 = sad_halfpel_16_sse2;
  // Unlike the plain set, where these two entries alias the exact SADs, they have forms of their
  // own here, so a sparse cost can differ between the two sets.
  t.sad_sparse_16x8 = sad_sparse_16x8_sse2;
  t.sad_sparse_16x16 = sad_sparse_16x16_sse2;
  t.sad_16x8 = sad_16x8_sse2;
  t.sad_16x16 = sad_16x16_sse2;
  t.sse_halfpel_16 = sse_halfpel_16_sse2;
  t.sad_bidir_16 = sad_bidir_16_sse2;
  t.sse_bidir_16 = sse_bidir_16_sse2;
  t.diff_fdct_pair = diff_fdct_pair_sse2;
  t.block_variance_16x8 = block_variance_16x8_sse2;
  set->quantise_mpeg1 = quantise_mpeg1_sse2;
  set->quantise_mpeg2 = quantise_mpeg2_sse2;
  set->iquant_intra_mpeg1 = iquant_intra_mpeg1_sse2;
  set->iquant_intra_mpeg2 = iquant_intra_mpeg2_sse2;
  set->iquant_non_intra_mpeg1 = iquant_non_intra_mpeg1_sse2;
  set->iquant_non_intra_mpeg2 = iquant_non_intra_mpeg2_sse2;
#else
  (void)set;
#endif
}

// The SSE2 fill must run first: it gives each member a value, and the assignments below then
// replace those with an AVX2 form. In the reverse order the SSE2 pointers would overwrite them.
void fill_avx2_members(kernel_member_set* set) {
  fill_simd_members(set);
#if defined(__x86_64__) || defined(__i386__)
  kernel_table& t = set->common;
  t.frame_average_8x16 = frame_average_8x16_avx2;
  t.block_variance_8x8 = block_variance_8x8_avx2;
  t.add_block = add_block_avx2;
  t.diff_block = diff_block_avx2;
  t.sad_packed_16 = sad_packed_16_avx2;
  t.halfpel_planes = halfpel_planes_avx2;
  t.sad_four_positions = sad_four_positions_avx2;
  t.sad_halfpel_16 = sad_halfpel_16_avx2;
  t.sad_16x8 = sad_16x8_avx2;
  t.sad_16x16 = sad_16x16_avx2;
  t.sse_halfpel_16 = sse_halfpel_16_avx2;
  t.sad_bidir_16 = sad_bidir_16_avx2;
  t.sse_bidir_16 = sse_bidir_16_avx2;
  t.diff_fdct_pair = diff_fdct_pair_avx2;
  t.block_variance_16x8 = block_variance_16x8_avx2;
  // Only the forward quantisers change here; the four inverse quantisers keep their SSE2 pointers.
  set->quantise_mpeg1 = quantise_mpeg1_avx2;
  set->quantise_mpeg2 = quantise_mpeg2_avx2;
#endif
}

}  // namespace venc_kernels
