/*
 * Turns quantiser scales and weighting matrices into fixed-point tables, so that the forward
 * quantiser can multiply instead of divide. build_quant_tables fills one row per entry of
 * quant_scale_list, and quant_table_index maps a macroblock's quantiser to that same row number,
 * so the list's order ties the two together.
 */
#include "quant_tables.h"

#include <algorithm>
#include <cmath>

#include "mpeg_video_tables.h"

const int16_t quant_scale_list[VENC_QUANT_SCALES] = {
    1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32,  34,
    36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 72, 80, 88, 96, 104, 112};

const int16_t quant_bias[64] = {0, 4, 0, 0, 0, -4, -4, 4,  // row 0
                                1, 1, 1, 1, 1, 1,  1,  1};  // row 1; the rest 0

namespace {

// round(x) = floor(x + 0.5), kept inside the tables' 16-bit range.
int16_t table_entry(double x) {
  const double r = std::floor(x + 0.5);
  return static_cast<int16_t>(std::clamp(r, 1.0, 32767.0));
}

int32_t scale_position(int32_t scale) {
  const int16_t* end = quant_scale_list + VENC_QUANT_SCALES;
  // The list must stay ascending for this search. A scale between two entries takes the larger: 66
  // selects 72.
  const int16_t* p = std::lower_bound(quant_scale_list, end, static_cast<int16_t>(scale));
  return p == end ? VENC_QUANT_SCALES - 1 : static_cast<int32_t>(p - quant_scale_list);
}

}  // namespace

int32_t nonlinear_quant_code(int32_t v) {
  v = std::clamp(v, 1, 112);
  if (v <= 9) return std::min(v, 8);
  // First value of each code's range in the scale-to-code map.
  static constexpr int16_t kFirstValue[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                              24, 27, 30, 34, 38, 42, 46, 50, 54, 61, 68, 76, 84, 91, 101, 108};
  // The scan stops by code 9 at the latest, since v is at least 10 here. For example, 33 lies
  // between 30 and 34 and gives code 18.
  int32_t code = 31;
  while (kFirstValue[code] > v) --code;
  return code;
}

int32_t quant_table_index(int32_t q_scale_type, int32_t q) {
  if (q_scale_type != 0) return scale_position(zandu::mpgv::non_linear_quantiser_scale[nonlinear_quant_code(q)]);
  const int32_t scale = 2 * std::clamp(q >> 1, 1, 56);
  return scale_position(scale);
}

void build_quant_tables(venc_quant_tables* t, const uint16_t* intra_matrix, const uint16_t* non_intra_matrix) {
  for (int32_t i = 0; i < VENC_QUANT_SCALES; ++i) {
    const double q = quant_scale_list[i];
    for (int32_t j = 0; j < 64; ++j) {
      const double wi = std::max<uint16_t>(intra_matrix[j], 1);
      const double wn = std::max<uint16_t>(non_intra_matrix[j], 1);
      const double g = 16.0 * dct_scale[j] / (wi * q);
      // After the multiply by g and the 16-bit shift, this adds k / 65536 of a level: 0.25 at q =
      // 1, rising towards 0.5.
      const double k = 32768.0 * (1.0 - 4.0 / (q + 7.0));
      t->quant_recip_intra[i][j] = table_entry(g);
      t->quant_recip_non_intra[i][j] = table_entry(16.0 * dct_scale[j] / (wn * q));
      t->quant_round_intra[i][j] = table_entry(k / g);
    }
  }
}
