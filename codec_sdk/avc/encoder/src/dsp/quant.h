// The picture coder's quantiser tables and a macroblock's quantisation contexts.
//
// Multipliers and scales come per QP % 6 in two rows (0 intra, 1 inter; equal values). 4x4
// tables hold 4 lines of 8 entries (x + 8y, entries 4..7 of a line repeat 0..3); 8x8 tables 64
// entries at x + 8y. Rounding offsets come per QP / 6 (0..12), already scaled for it: 16
// entries at x + 4y (4x4) or 64 at x + 8y (8x8), in an intra set (row 0 I slices, row 1 P and
// B slices) and an inter set (row 0 P slices, row 1 B slices). The tables are the flat ones:
// no scaling lists or custom offsets are loaded. Every table holds the same value at (x, y)
// and (y, x), which the SIMD residual routines rely on (they quantise in a transposed layout).
#pragma once

#include <cstdint>

namespace avcenc {

enum avcenc_quant_component : int { kQuantLuma = 0, kQuantCb = 1, kQuantCr = 2 };

struct alignas(64) avcenc_quant_tables {
  uint16_t mf4[3][2][6][32];  // [component][row][QP % 6]
  int16_t ls4[3][2][6][32];
  uint16_t mf8[2][6][64];
  int16_t ls8[2][6][64];
  uint32_t off4[3][2][2][13][16];  // [component][set 0 intra, 1 inter][row][QP / 6]
  uint32_t off8[2][2][13][64];
  bool custom_lists = false;    // never set: the tables stay flat
  bool custom_offsets = false;
};

// Allocates the tables (64-byte aligned, both switches clear); null when memory runs out.
avcenc_quant_tables* avcenc_quant_tables_alloc();
void avcenc_quant_tables_free(avcenc_quant_tables* t);
// Multipliers and scales: 4x4 always (Cb and Cr only with chroma), 8x8 only with the 8x8
// transform.
void avcenc_quant_tables_fill(avcenc_quant_tables* t, bool chroma, bool transform_8x8);
// Rounding offsets for the QuantOptimization value (2: frequency- and QP-dependent).
void avcenc_quant_offsets_fill(avcenc_quant_tables* t, int32_t quant_optimization);

// The standard's forward multipliers of a 4x4 position class (both even, both odd, the rest)
// and of the six 8x8 classes.
extern const uint16_t kQuantMf4[6][3];
extern const uint16_t kQuantMf8[6][6];

// One quantisation context (luma 4x4, luma 8x8, Cb or Cr).
struct avcenc_quant_ctx {
  int32_t qp_per = 0;      // QP / 6 (the component's chroma QP for Cb and Cr)
  int32_t cabac = 0;       // 8x8 level order: 1 scan order, 0 the four CAVLC lists
  int32_t row = 0;         // chroma table set: 0 in I slices, 1 in P and B slices
  int32_t field_scan = 0;  // field scans
  const uint16_t* mf[2] = {};
  const int16_t* ls[2] = {};
  const uint32_t* bias[2] = {};  // set 0 the intra offsets, set 1 the inter offsets
};

// Points a context at the table rows of a QP. `kind` is kQuantLuma, kQuantCb or kQuantCr for
// a 4x4 context; `eight` makes it the luma 8x8 context. slice_type: 0 P, 1 B, 2 I.
void avcenc_quant_ctx_set(avcenc_quant_ctx* q, const avcenc_quant_tables* t, int kind, bool eight, int32_t qp,
                          int32_t slice_type, bool cabac, bool field_scan);

}  // namespace avcenc
