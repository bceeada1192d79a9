// Fuzz target over the slice decoders: the input is an MPEG-1/2 elementary stream, decoded
// by the test picture loop (headers, slices, references). Any out-of-bounds access or
// undefined behaviour is a finding; damage must only show in the loop's results.
#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zandu::mpgvdec;
  // Pictures up to CIF keep each input fast.
  test::PictureLoop loop(detect_features(), 352);
  loop.decode(data, size);
  return 0;
}
