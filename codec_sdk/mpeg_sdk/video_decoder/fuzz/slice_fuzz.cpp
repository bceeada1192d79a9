// Fuzz target over the slice decoders: the input is an MPEG-1/2 elementary stream, decoded
// by the test picture loop (headers, slices, references) at full and at reduced resolution. Any out-of-bounds access or
// undefined behaviour is a finding; damage must only show in the loop's results.
#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zandu::mpgvdec;
  // Pictures up to CIF keep each input fast. Every input is decoded at full and at reduced
  // resolution.
  for (const bool reduced : {false, true}) {
    test::PictureLoop loop(detect_features(), 352, reduced);
    loop.decode(data, size);
  }
  return 0;
}
