// Quantiser tables of the encoder: reciprocals and intra rounding terms per quantiser scale,
// with the forward DCT's per-coefficient scale folded in, so that quantising a coefficient
// costs one add, one multiply-high and a clamp.
#pragma once

#include <cstdint>

constexpr int32_t VENC_QUANT_SCALES = 42;

// The quantiser scales either q_scale_type can produce: 1..8, the even values 10..64,
// then 72..112 in steps of 8.
extern const int16_t quant_scale_list[VENC_QUANT_SCALES];

// Ratio between the scaled forward DCT's output and the MPEG DCT per coefficient (row order):
// the forward DCT gives 16 x F x 4096 / dct_scale[j].
extern const double dct_scale[64];

// Added to the forward DCT's output before quantising.
extern const int16_t quant_bias[64];

struct venc_quant_tables {
  int16_t quant_recip_intra[VENC_QUANT_SCALES][64];      // round(16 S / (Wi q))
  int16_t quant_recip_non_intra[VENC_QUANT_SCALES][64];  // round(16 S / (Wn q))
  int16_t quant_round_intra[VENC_QUANT_SCALES][64];      // round(2048 (1 - 4/(q+7)) Wi q / S)
};

// Fills the tables from the final intra and non-intra matrices (natural order, 1..255).
// Entries are kept within 1..32767: a matrix value below 12 at q = 1, or a very large intra
// matrix value at a large q, would otherwise leave the 16-bit range.
void build_quant_tables(venc_quant_tables* tables, const uint16_t* intra_matrix, const uint16_t* non_intra_matrix);

// Table index of the forward quantiser for a macroblock quantiser_scale q:
// q_scale_type 0: the position of 2 x (q >> 1) (of 2 when that is 0);
// q_scale_type 1: the position of the non-linear scale whose code q maps to.
int32_t quant_table_index(int32_t q_scale_type, int32_t q);

// Non-linear quantiser_scale code (1..31) of a value 1..112 (q_scale_type 1).
int32_t nonlinear_quant_code(int32_t v);
