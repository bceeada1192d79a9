// Media types with format blocks of any size and content into the filter's type checks, its
// output types and SetMediaType.
#include <cstddef>
#include <cstdint>

#include "AACEncFilter.h"
#include "FilterTypesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return filter_fuzz::AudioEncoderTypes<CAACEncFilter>(data, size, &MEDIASUBTYPE_AAC_RAW);
}
