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
inline constexpr double dct_scale[64] = {
    4096.000,  2728.256, 3134.943,  3218.191,  4095.999,  2408.171, 3784.208,  6857.886,
    2728.245,  1817.220, 2088.109,  2143.557,  2728.248,  1604.032, 2520.567,  4567.900,
    3134.941,  2088.110, 2399.378,  2463.093,  3134.942,  1843.142, 2896.309,  5248.830,
    3218.189,  2143.560, 2463.095,  2528.502,  3218.186,  1892.085, 2973.217,  5388.184,
    4096.000,  2728.249, 3134.944,  3218.189,  4096.000,  2408.179, 3784.210,  6857.915,
    4816.356,  3208.063, 3686.282,  3784.162,  4816.358,  2831.704, 4449.734,  8064.048,
    7568.417,  5041.145, 5792.620,  5946.437,  7568.401,  4449.736, 6992.313,  12671.756,
    13715.845, 9135.762, 10497.616, 10776.408, 13715.830, 8064.018, 12671.751, 22964.383};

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
