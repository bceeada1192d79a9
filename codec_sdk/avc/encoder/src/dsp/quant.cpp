// Flat quantiser tables and their rounding offsets.
#include "dsp/quant.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "avc_tables.h"

namespace avcenc {

// Builds the flat multiplier, scale and rounding-offset tables of a session and points
// quantisation contexts into them. A table object is allocated zeroed, then filled with
// multipliers and scales, and separately with offsets copied from one of two variants shared by
// the process. Setting a context only selects rows by QP, slice type and component, so the tables
// must be filled before use and outlive every context that points at them.
const uint16_t kQuantMf4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                  {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
const uint16_t kQuantMf8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
                                  {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
                                  {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

avcenc_quant_tables* avcenc_quant_tables_alloc() {
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 64.
  void* p = std::aligned_alloc(64, (sizeof(avcenc_quant_tables) + 63) & ~size_t{63});
  if (!p) return nullptr;
  return new (p) avcenc_quant_tables{};
}

void avcenc_quant_tables_free(avcenc_quant_tables* t) { std::free(t); }

// Tables left out by either flag keep their previous contents, which are zeros after allocation.
void avcenc_quant_tables_fill(avcenc_quant_tables* t, bool chroma, bool transform_8x8) {
  for (int comp = 0; comp < (chroma ? 3 : 1); ++comp)
    for (int row = 0; row < 2; ++row)
      for (int m = 0; m < 6; ++m)
        for (int i = 0; i < 32; ++i) {
          // Maps the 8-wide line layout to a 4x4 raster position: i = 9 and i = 13 both give 4 * 1
          // + 1 = 5, so each line's second half repeats its first.
          const int raster = 4 * (i >> 3) + (i & 3);
          const int cls = zandu::avc::dequant4_class(raster);
          t->mf4[comp][row][m][i] = kQuantMf4[m][cls];
          // The factor 16 is the flat scaling weight; the >> 4 in 4x4 dequantisation takes it out
          // again.
          t->ls4[comp][row][m][i] = static_cast<int16_t>(16 * zandu::avc::dequant4_coeff[m][cls]);
        }
  if (!transform_8x8) return;
  for (int row = 0; row < 2; ++row)
    for (int m = 0; m < 6; ++m)
      for (int i = 0; i < 64; ++i) {
        const int cls = zandu::avc::dequant8_class(i);
        t->mf8[row][m][i] = kQuantMf8[m][cls];
        t->ls8[row][m][i] = static_cast<int16_t>(16 * zandu::avc::dequant8_coeff[m][cls]);
      }
}

namespace {

// One offset: base << s, or with the adaptive factor (numerator × base << s) ÷ q; clamped to
// 0..cap. Formed in 64 bits (the product reaches 2^31 at the top QPs).
uint32_t offset_value(int base, bool adaptive, int numerator, int p, int r, int c, int s, int cap_log2) {
  int64_t v = static_cast<int64_t>(base) << s;
  if (adaptive) {
    // The divisor grows with frequency and QP, so high frequencies get smaller offsets: p = 5 and
    // r + c = 3 give 4 + 30 / 5 = 10, while r + c = 0 stays at 4. Using only the sum r + c keeps
    // the table symmetric in x and y.
    const int q = 4 + (2 * p * (r + c)) / 5;
    v = (static_cast<int64_t>(numerator) * base << s) / q;
  }
  // For base 171, p = 0 in 4x4 luma with the factor, 171 * 6 << 5 is 32832, divided by 4 is 8208,
  // and the cap 2^13 brings it to 8192.
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, int64_t{1} << cap_log2));
}

}  // namespace

namespace {

struct offset_tables {
  uint32_t off4[3][2][2][13][16];
  uint32_t off8[2][2][13][64];
};

void fill_offsets(offset_tables* t, bool qo2) {
  // Per table (set, row): base, whether the factor applies, cap exponents over p for 4x4
  // luma, chroma and 8x8.
  struct row_rule {
    int set, row, base;
    bool factor;
    int cap_luma, cap_chroma, cap8;
  };
  static constexpr row_rule kRules[4] = {{0, 0, 341, false, 14, 14, 15},
                                         {0, 1, 171, true, 13, 13, 14},
                                         {1, 0, 200, true, 13, 14, 14},
                                         {1, 1, 140, true, 12, 13, 13}};
  for (const row_rule& rule : kRules)
    for (int p = 0; p <= 12; ++p) {
      const bool a = qo2 && rule.factor;
      for (int comp = 0; comp < 3; ++comp)
        for (int i = 0; i < 16; ++i)
          t->off4[comp][rule.set][rule.row][p][i] = offset_value(
              rule.base, a, p + 6, p, i >> 2, i & 3, p + 5, p + (comp == 0 ? rule.cap_luma : rule.cap_chroma));
      for (int i = 0; i < 64; ++i)
        t->off8[rule.set][rule.row][p][i] = offset_value(rule.base, a, p + 15, p, i >> 3, i & 7, p + 6, p + rule.cap8);
    }
}

}  // namespace

void avcenc_quant_offsets_fill(avcenc_quant_tables* t, int32_t quant_optimization) {
  // The offsets depend only on whether QuantOptimization is 2: both variants are built once per
  // process and copied into each session's tables.
  static const std::vector<offset_tables> variants = [] {
    std::vector<offset_tables> v(2);
    fill_offsets(&v[0], false);
    fill_offsets(&v[1], true);
    return v;
  }();
  // Any value other than 2 selects the variant without the factor.
  const offset_tables& o = variants[quant_optimization == 2 ? 1 : 0];
  static_assert(sizeof o.off4 == sizeof t->off4 && sizeof o.off8 == sizeof t->off8);
  std::memcpy(t->off4, o.off4, sizeof t->off4);
  std::memcpy(t->off8, o.off8, sizeof t->off8);
}

void avcenc_quant_ctx_set(avcenc_quant_ctx* q, const avcenc_quant_tables* t, int kind, bool eight, int32_t qp,
                          int32_t slice_type, bool cabac, bool field_scan) {
  // Clamping comes first because the remainder and quotient index the tables; QP 51 gives m = 3, p
  // = 8.
  qp = std::clamp(qp, 0, 51);
  const int m = qp % 6, p = qp / 6;
  const int intra_row = slice_type == 2 ? 0 : 1, inter_row = slice_type == 1 ? 1 : 0;
  q->qp_per = p;
  q->cabac = cabac ? 1 : 0;
  q->row = slice_type == 2 ? 0 : 1;
  q->field_scan = field_scan ? 1 : 0;
  for (int set = 0; set < 2; ++set) {
    const int off_row = set == 0 ? intra_row : inter_row;
    // The 8x8 tables have no component dimension, so `kind` is ignored here.
    if (eight) {
      q->mf[set] = t->mf8[set][m];
      q->ls[set] = t->ls8[set][m];
      q->bias[set] = t->off8[set][off_row][p];
    } else {
      q->mf[set] = t->mf4[kind][set][m];
      q->ls[set] = t->ls4[kind][set][m];
      q->bias[set] = t->off4[kind][set][off_row][p];
    }
  }
}

}  // namespace avcenc
