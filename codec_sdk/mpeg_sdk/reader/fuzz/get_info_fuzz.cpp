// Any bytes as the file of an information open, served through the split-read callbacks.
#include <memory>

#include "split_read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto info = std::make_unique<mpegInInfo>();
  fuzz_input::serve(info.get(), data, size);
  mpegInGetInfo(info.get());
  return 0;
}
