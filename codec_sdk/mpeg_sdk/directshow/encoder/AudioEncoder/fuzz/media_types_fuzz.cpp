// Media types with format blocks of any size and content into the filter's type checks, its
// output types and SetMediaType.
#include <cstddef>
#include <cstdint>

#include "L2EncFilter.h"
#include "FilterTypesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return filter_fuzz::AudioEncoderTypes<CL2EncFilter>(data, size, &MEDIASUBTYPE_MPEG2_AUDIO);
}
