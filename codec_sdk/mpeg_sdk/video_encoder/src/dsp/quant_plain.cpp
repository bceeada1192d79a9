// Plain forward and inverse quantisers, an MPEG-1 and an MPEG-2 member of each. The forward
// quantiser works on the scaled DCT output through the tables of build_quant_tables; the
// inverse quantisers are the reconstruction rules of the two standards.
#include <algorithm>
#include <cstdlib>

#include "kernels_internal.h"
#include "quant_tables.h"

namespace venc_kernels {
namespace {

int32_t sign_of(int32_t v) { return (v > 0) - (v < 0); }

// limit: largest level magnitude of the stream (255 MPEG-1, 2047 MPEG-2).
int32_t quantise(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q, int32_t limit) {
  const auto* t = static_cast<const venc_quant_tables*>(ctx->tables);
  const int32_t i = quant_table_index(ctx->q_scale_type, q);
  const int32_t n = ctx->blocks;
  if (intra & 1) {
    const int32_t p = ctx->intra_dc_precision;
    const int16_t* a = t->quant_round_intra[i];
    const int16_t* c = t->quant_recip_intra[i];
    for (int32_t k = 0; k < n; ++k) {
      int16_t* b = blocks[k];
      const int32_t dc = b[0];
      for (int32_t j = 0; j < 64; ++j) {
        const int16_t x = static_cast<int16_t>(b[j] + quant_bias[j]);
        const int32_t m = std::abs(static_cast<int32_t>(x));
        const int32_t level = std::min((m + a[j]) * c[j] >> 16, limit);
        b[j] = static_cast<int16_t>(x < 0 ? -level : level);
      }
      b[0] = static_cast<int16_t>((dc * 4096 + (4095 << p)) >> (19 - p));
    }
    return 0;
  }
  const int16_t* r = t->quant_recip_non_intra[i];
  int32_t pattern = 0;
  for (int32_t k = 0; k < n; ++k) {
    int16_t* b = blocks[k];
    bool coded = false;
    for (int32_t j = 0; j < 64; ++j) {
      const int16_t x = static_cast<int16_t>(b[j] + quant_bias[j]);
      const int32_t m = std::abs(static_cast<int32_t>(x));
      // Levels are bounded to what the stream's escape can carry, so that the reconstruction
      // sees the levels that are written.
      const int32_t level = std::min(m * r[j] >> 16, limit);
      coded |= level != 0;
      b[j] = static_cast<int16_t>(x < 0 ? -level : level);
    }
    if (coded) pattern |= 1 << (n - 1 - k);
  }
  return pattern;
}

int16_t saturate_2047(int32_t v) { return static_cast<int16_t>(std::clamp(v, -2048, 2047)); }

// MPEG-2 mismatch control: an even sum of the block toggles the last coefficient's low bit.
void mismatch_control(int16_t* b) {
  int32_t sum = 0;
  for (int32_t j = 0; j < 64; ++j) sum += b[j];
  if ((sum & 1) == 0) b[63] = static_cast<int16_t>(b[63] ^ 1);
}

// MPEG-1 oddification: an even non-zero value moves one step towards zero.
int32_t oddify(int32_t v) { return (v != 0 && (v & 1) == 0) ? v - sign_of(v) : v; }

}  // namespace

int32_t venc_quantise_mpeg1(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 255);
}

int32_t venc_quantise_mpeg2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 2047);
}

void iquant_intra_mpeg1_plain(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                              int32_t q) {
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    b[0] = static_cast<int16_t>(b[0] * (1 << (3 - dc_precision)));
    for (int32_t j = 1; j < 64; ++j) {
      const int32_t m = static_cast<int16_t>(matrix[j] * q);
      b[j] = saturate_2047(oddify(b[j] * m / 16));
    }
  }
}

void iquant_non_intra_mpeg1_plain(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q) {
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    for (int32_t j = 0; j < 64; ++j) {
      const int32_t l = b[j];
      if (l == 0) continue;
      const int64_t m = static_cast<int16_t>(matrix[j] * q);
      b[j] = saturate_2047(oddify(static_cast<int32_t>((2 * l + sign_of(l)) * m / 32)));
    }
  }
}

void iquant_intra_mpeg2_plain(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                              int32_t q) {
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    b[0] = static_cast<int16_t>(b[0] * (1 << (3 - dc_precision)));
    for (int32_t j = 1; j < 64; ++j) {
      const int32_t m = static_cast<int16_t>(matrix[j] * q);
      b[j] = saturate_2047(b[j] * m / 16);
    }
    mismatch_control(b);
  }
}

void iquant_non_intra_mpeg2_plain(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q) {
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    for (int32_t j = 0; j < 64; ++j) {
      const int32_t l = b[j];
      if (l == 0) continue;
      const int64_t m = static_cast<int16_t>(matrix[j] * q);
      b[j] = saturate_2047(static_cast<int32_t>((2 * l + sign_of(l)) * m / 32));
    }
    mismatch_control(b);
  }
}

}  // namespace venc_kernels
