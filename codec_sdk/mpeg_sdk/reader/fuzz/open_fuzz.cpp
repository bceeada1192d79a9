// Any bytes as the file of an open for decoding, quick or full by the first byte, served
// through the split-read callbacks.
#include <memory>

#include "split_read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_decoders_loaded();
  static auto info = std::make_unique<mpegInInfo>();
  fuzz_input::serve(info.get(), data, size);
  info->quick_open = size && (data[0] & 2) ? 1 : 0;
  info->index_prompt_mode = 1;  // a failed quick scan ends the open
  mpegInOpenMPEG(info.get());
  mpegInCloseMPEG(info.get());
  return 0;
}
