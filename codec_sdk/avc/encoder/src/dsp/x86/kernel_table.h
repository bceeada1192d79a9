// The kernel table of one encoder engine: its feature word and processor count, and the
// routine slots that every kernel call of the engine goes through.
//
// Each engine holds its own table, filled when the engine is set up and only read afterwards,
// so an engine setting up never changes the tier of one that codes. Slots point at constant
// arrays; a setter fills its slots with the plain arrays and then, entry by entry, with the
// integer-SSE and SSE2 arrays where the feature word has them.
#pragma once

#include <cstdint>

#include "dsp/cpu.h"
#include "dsp/residual.h"

namespace avcenc {

struct avcenc_kernels {
  avcenc_cpu_state cpu;
  const avcenc_resid_kernels* resid = nullptr;
};

// Feature word from the mask of `cpu_opt`, then every setter in order. The _from form reads
// the given processor (tests).
void avcenc_init_kernels(avcenc_kernels* k, int32_t cpu_opt);
void avcenc_init_kernels_from(avcenc_kernels* k, int32_t cpu_opt, const avcenc_cpu_sources& sources);
// The residual-coding slots.
void avcenc_set_resid_kernels(avcenc_kernels* k);

}  // namespace avcenc
