// Setters of an engine's kernel table.
#include "dsp/x86/kernel_table.h"

#include "dsp/x86/residual_sse2.h"

namespace avcenc {

void avcenc_set_resid_kernels(avcenc_kernels* k) {
  k->resid = &avcenc_resid_plain();
  if (avcenc_cpu_has(&k->cpu, kCpuIsse)) k->resid = &avcenc_resid_simd();
  if (avcenc_cpu_has(&k->cpu, kCpuSse2)) k->resid = &avcenc_resid_simd();
}

void avcenc_init_kernels_from(avcenc_kernels* k, int32_t cpu_opt, const avcenc_cpu_sources& sources) {
  avcenc_cpu_reset(&k->cpu);
  avcenc_cpu_detect_from(&k->cpu, avcenc_cpu_opt_mask(cpu_opt), sources);
  avcenc_set_resid_kernels(k);
}

void avcenc_init_kernels(avcenc_kernels* k, int32_t cpu_opt) {
  avcenc_init_kernels_from(k, cpu_opt, avcenc_cpu_system_sources());
}

}  // namespace avcenc
