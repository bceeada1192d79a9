// SIMD pixel-block members, the interpolation tables over the decoder's integer-SSE set, and
// the block copies.
#include <emmintrin.h>

#include <cstring>

#include "dsp/mc.h"
#include "dsp/pixel.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/sse2_blocks.h"

namespace avcenc {

namespace {

using namespace sse2;
using zandu::avcdec::avcdec_isse_set;

template <int W>
void copy_strided(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    if constexpr (W == 4) std::memcpy(dst + y * ds, src + y * ss, 4);
    else store_w<W>(dst + y * ds, load_w<W>(src + y * ss));
  }
}

template <int W>
void copy_packed(uint8_t* dst, const uint8_t* src) {
  copy_strided<W>(dst, src, W, W, W);
}

// The rounded average of two blocks a row at a time (each row read before it is written, so
// the destination may be the first source).
template <int W>
void average(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t ds, int32_t ss, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y, dst += ds, a += ss, b += ss) store_w<W>(dst, _mm_avg_epu8(load_w<W>(a), load_w<W>(b)));
}

constexpr avcenc_pixel_kernels pixel_simd() {
  return avcenc_pixel_kernels{{{copy_packed<4>, copy_strided<4>, average<4>},
                               {copy_packed<8>, copy_strided<8>, average<8>},
                               {copy_packed<16>, copy_strided<16>, average<16>}}};
}

template <int Chunk>
void block_copy(void* dst, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
  for (; i + Chunk <= count; i += Chunk) {
    __m128i v[Chunk / 16];
    for (int k = 0; k < Chunk / 16; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * k));
    for (int k = 0; k < Chunk / 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16 * k), v[k]);
  }
  if constexpr (Chunk == 128) {
    for (; i + 16 <= count; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  }
  for (; i < count; ++i) d[i] = s[i];
}

}  // namespace

const avcenc_pixel_kernels& avcenc_pixel_isse() {
  static constexpr avcenc_pixel_kernels k = pixel_simd();
  return k;
}
const avcenc_pixel_kernels& avcenc_pixel_sse2() {
  static constexpr avcenc_pixel_kernels k = pixel_simd();
  return k;
}

// Every width over the decoder's SIMD one-list weighting (its saturating 16-bit sums clip to
// the plain bytes for every 8-bit weight and offset).
const avcenc_weight_block_kernels& avcenc_weight_block_isse() {
  static constexpr avcenc_weight_block_kernels k{{detail::weight_block<avcdec_isse_set, 4>,
                                                  detail::weight_block<avcdec_isse_set, 8>,
                                                  detail::weight_block<avcdec_isse_set, 16>}};
  return k;
}

const avcenc_mc_kernels& avcenc_mc_isse() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k =
      avcenc_mc_over_t<avcdec_isse_set, avcdec_chroma_plane_plain, avcdec_chroma_plane_isse>();
  return k;
}
// The SSE2 table takes the decoder's SIMD chroma for the narrow widths too (4x4 and 2x2
// blocks of the 8x8 partitions): it writes the plain bytes for every input.
const avcenc_mc_kernels& avcenc_mc_sse2() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k =
      avcenc_mc_over_t<avcdec_isse_set, avcdec_chroma_plane_isse, avcdec_chroma_plane_isse>();
  return k;
}

void avcenc_block_copy_mmx(void* dst, const void* src, size_t count) { block_copy<64>(dst, src, count); }
void avcenc_block_copy_sse(void* dst, const void* src, size_t count) { block_copy<128>(dst, src, count); }

}  // namespace avcenc
