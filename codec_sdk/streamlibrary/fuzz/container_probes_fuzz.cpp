// Fuzz target over the container probes: every probe on the input.
#include <cstddef>
#include <cstdint>

#include "spl/container_probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const uint32_t n = uint32_t(size);
  SPL_TS::TSStreamDescriptor ts;
  ts.Detect(data, n);
  SPL_PVA::PVAStreamDescriptor pva;
  pva.Detect(data, n);
  SPL_SS::SSSystemStreamDescriptor ss;
  ss.DetectPacks(data, n);
  ss.DetectPackets(data, n);
  SPL_PS::DetectPES::DetectProgramStream(data, n);
  SPL_PS::DetectPES::DetectPESStream(data, n);
  return 0;
}
