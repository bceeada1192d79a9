#include "kernels.h"

#include "cpu_features.h"
#include "kernels_internal.h"

const kernel_member_set& venc_simd_kernels() {
  static const kernel_member_set set = [] {
    kernel_member_set s{};
    venc_kernels::fill_simd_members(&s);
    return s;
  }();
  return set;
}

const kernel_member_set& venc_avx2_kernels() {
  static const kernel_member_set set = [] {
    kernel_member_set s{};
    venc_kernels::fill_avx2_members(&s);
    return s;
  }();
  return set;
}

const kernel_member_set& venc_plain_kernels() {
  static const kernel_member_set set = [] {
    kernel_member_set s{};
    venc_kernels::fill_plain_members(&s);
    return s;
  }();
  return set;
}

void venc_install_kernels(kernel_table* table, uint32_t cpu_flags, bool mpeg2, venc_printf inf) {
  // The SIMD forms need SSE2 whatever the feature word says: without it the plain set serves.
  const bool simd = (cpu_flags & VENC_CPU_MMX) != 0 && venc_kernels::venc_simd_forms_usable();
  inf(simd ? "SIMD: MMX" : "NO SIMD");
  // The AVX2 forms compute what the SSE2 forms compute: chosen by the processor alone.
  const kernel_member_set& set =
      !simd ? venc_plain_kernels() : venc_kernels::venc_avx2_forms_usable() ? venc_avx2_kernels() : venc_simd_kernels();
  *table = set.common;
  if (!simd) {
    // No plain quarter-sampled SAD exists: the exact SADs stand in.
    table->sad_sparse_16x8 = set.common.sad_16x8;
    table->sad_sparse_16x16 = set.common.sad_16x16;
  }
  table->quantise = mpeg2 ? set.quantise_mpeg2 : set.quantise_mpeg1;
  table->iquant_intra = mpeg2 ? set.iquant_intra_mpeg2 : set.iquant_intra_mpeg1;
  table->iquant_non_intra = mpeg2 ? set.iquant_non_intra_mpeg2 : set.iquant_non_intra_mpeg1;
  table->sad_three_way = nullptr;
  table->sad_three_way_alt = nullptr;
}
