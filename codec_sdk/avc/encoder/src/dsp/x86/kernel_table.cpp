// Setters of an engine's kernel table.
#include "dsp/x86/kernel_table.h"

#include "dsp/csc.h"

#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"

namespace avcenc {

// Fills its slots from plain upwards by overwriting, so the last test that passes wins. It reads
// k->cpu, which must already be detected.
void avcenc_set_pixel_kernels(avcenc_kernels* k) {
  k->pixel = &avcenc_pixel_plain();
  k->weight_block = &avcenc_weight_block_plain();
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) {
    k->pixel = &avcenc_pixel_isse();
    k->weight_block = &avcenc_weight_block_isse();
  }
  // Only pixel moves up here; weight_block keeps the integer-SSE table, or the plain one if that
  // test failed.
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) k->pixel = &avcenc_pixel_sse2();
}

void avcenc_set_sad_kernels(avcenc_kernels* k) {
  k->sad = &avcenc_sad_plain();
  k->satd = &avcenc_satd_plain();
  k->ssd = &avcenc_ssd_plain();
  k->activity = avcenc_activity_plain;
  k->sub8_sad = &avcenc_sub8_plain();
  // No integer-SSE member follows for this slot, so it stays plain until the SSE2 test passes.
  k->satd_fixed = &avcenc_satd_fixed_plain();
  k->sad_const = avcenc_sad_const_plain;
  k->weight_row = avcenc_weight_row_plain;
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) {
    k->sad = &avcenc_sad_isse();
    k->satd = &avcenc_satd_isse();
    k->ssd = &avcenc_ssd_isse();
    k->activity = avcenc_activity_isse;
    k->sub8_sad = &avcenc_sub8_isse();
    k->sad_const = avcenc_sad_const_isse;
    k->weight_row = avcenc_weight_row_isse;
  }
  // ssd and sub8_sad are not assigned in this block and keep what the integer-SSE test left.
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) {
    k->sad = &avcenc_sad_sse2();
    k->satd = &avcenc_satd_sse2();
    k->satd_fixed = &avcenc_satd_fixed_sse2();
    k->activity = avcenc_activity_sse2;
    k->sad_const = avcenc_sad_const_sse2;
    k->weight_row = avcenc_weight_row_sse2;
  }
  // A flag of its own in the state, not a bit tested through avcenc_cpu_has. sad_const and
  // weight_row keep their earlier choice.
  if (k->cpu.avx2) {
    k->sad = &avcenc_sad_avx2();
    k->satd = &avcenc_satd_avx2();
    k->ssd = &avcenc_ssd_avx2();
    k->activity = avcenc_activity_avx2;
    k->sub8_sad = &avcenc_sub8_avx2();
    k->satd_fixed = &avcenc_satd_fixed_avx2();
  }
}

// No feature test: the same pair serves every processor, so this setter does not depend on
// detection.
void avcenc_set_dct8_kernels(avcenc_kernels* k) {
  k->fdct8 = avcenc_fdct8;
  k->idct8 = avcenc_idct8;
}

void avcenc_set_memcpy_kernel(avcenc_kernels* k) {
  k->block_copy = avcenc_block_copy_plain;
  if (avcenc_cpu_has(&k->cpu, kCpuMmx)) k->block_copy = avcenc_block_copy_mmx;
  // Must come after the MMX line: with both bits set, the SSE copy is the one that stays.
  if (avcenc_cpu_has(&k->cpu, kCpuSse)) k->block_copy = avcenc_block_copy_sse;
}

void avcenc_set_csc_table(avcenc_kernels* k) { k->csc = &avcenc_csc_cells; }

int32_t avcenc_csc_convert(const avcenc_kernels* k, avcenc_csc_job* job, int32_t colour_code, int32_t layout) {
  // The range tests come before the lookup because the table is 5 by 12: layout 4 with code 11 is
  // its last cell, and code 12 would index past the row. A null csc means avcenc_set_csc_table has
  // not run on this table.
  if (colour_code < 0 || colour_code > 11 || layout < 0 || layout > 4 || !k->csc) return 0;
  const avcenc_csc_fn f = (*k->csc)[layout][colour_code];
  // An empty cell is reported as 0 with the job untouched, so callers can't tell it from a code
  // out of range.
  if (!f) return 0;
  f(job);
  return 1;
}

void avcenc_set_mc_kernels(avcenc_kernels* k) {
  k->mc = &avcenc_mc_plain();
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) k->mc = &avcenc_mc_isse();
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) k->mc = &avcenc_mc_sse2();
  if (k->cpu.avx2) k->mc = &avcenc_mc_avx2();
}

void avcenc_set_halfpel_kernel(avcenc_kernels* k) {
  k->halfpel = avcenc_halfpel_plain;
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) k->halfpel = avcenc_halfpel_isse;
  // The highest choice for this slot; with AVX2 present it still holds the SSE2 builder.
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) k->halfpel = avcenc_halfpel_sse2;
}

void avcenc_set_intra_kernels(avcenc_kernels* k) {
  // Every tier predicts with the decoder's prediction (one home for the standard's equations);
  // with AVX2 the nine Intra 4x4 predictions of a block come at once from its own member.
  k->intra = &avcenc_intra_plain();
  // That table starts as a copy of the plain one, so slots it does not replace still reach the
  // plain members.
  if (k->cpu.avx2) k->intra = &avcenc_intra_avx2();
}

void avcenc_set_resid_kernels(avcenc_kernels* k) {
  k->resid = &avcenc_resid_plain();
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) k->resid = &avcenc_resid_isse();
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) k->resid = &avcenc_resid_sse2();
  if (k->cpu.avx2) k->resid = &avcenc_resid_avx2();
}

// Reset and detection come first since the setters choose by k->cpu. Every setter assigns its
// slots unconditionally before testing features, so running this again on a filled table leaves no
// routine of a former tier behind.
void avcenc_init_kernels_from(avcenc_kernels* k, int32_t cpu_opt, const avcenc_cpu_sources& sources) {
  avcenc_cpu_reset(&k->cpu);
  avcenc_cpu_detect_from(&k->cpu, avcenc_cpu_opt_mask(cpu_opt), sources);
  avcenc_set_pixel_kernels(k);
  avcenc_set_sad_kernels(k);
  avcenc_set_dct8_kernels(k);
  avcenc_set_memcpy_kernel(k);
  avcenc_set_csc_table(k);
  avcenc_set_mc_kernels(k);
  avcenc_set_halfpel_kernel(k);
  avcenc_set_intra_kernels(k);
  avcenc_set_resid_kernels(k);
}

void avcenc_init_kernels(avcenc_kernels* k, int32_t cpu_opt) {
  avcenc_init_kernels_from(k, cpu_opt, avcenc_cpu_system_sources());
}

}  // namespace avcenc
