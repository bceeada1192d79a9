// Difference tables and aligned blocks of the encoder.
#include <array>
#include <cstdlib>

#include "dsp/pixel_kernels.h"

namespace avcenc {

namespace {

// Built at compile time: the values never change, so engines set up and coding at once share
// them without writing.
constexpr std::array<uint8_t, 511> kAbs = [] {
  std::array<uint8_t, 511> t{};
  for (int d = -255; d <= 255; ++d) t[static_cast<size_t>(d + 255)] = static_cast<uint8_t>(d < 0 ? -d : d);
  return t;
}();
constexpr std::array<uint16_t, 511> kSq = [] {
  std::array<uint16_t, 511> t{};
  for (int d = -255; d <= 255; ++d) t[static_cast<size_t>(d + 255)] = static_cast<uint16_t>(d * d);
  return t;
}();

}  // namespace

const uint8_t* avcenc_abs_diff = kAbs.data() + 255;
const uint16_t* avcenc_sq_diff = kSq.data() + 255;

void avcenc_diff_tables_init() {}

void* avcenc_aligned_alloc(size_t size) {
  if (size == 0) size = 1;
  const size_t rounded = (size + 63) & ~size_t{63};
  if (rounded < size) return nullptr;
  return std::aligned_alloc(64, rounded);
}

void avcenc_aligned_free(void* block) { std::free(block); }

}  // namespace avcenc
