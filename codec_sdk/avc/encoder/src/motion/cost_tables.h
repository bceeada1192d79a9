// The lambdas of the motion search and the motion-vector cost tables: λm (integer search, with
// SAD) and λt (refinement, with SATD) by QP, the mode lambda table, the per-QP byte tables of
// vector costs under four weights, the search-point offset patterns and the QP/lambda
// conversions of adaptive quantisation. Built once per engine and only read by its workers.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "motion/search_args.h"
#include "syntax/derive.h"

namespace avcenc {

// λm[i] = trunc(sqrt(2.5 · 2^(i div 4) + 0.5)) and λt[i] = round(2^(i / 6)), i = max(QP - 12, 0).
int32_t avcenc_lambda_m(int32_t qp);
int32_t avcenc_lambda_t(int32_t qp);
// The mode lambda (avcenc_mode_lambda, with the parameter sets' derivations), two thirds of it
// (integer division) in an I slice of a stream with intra periods above 1 or in a P slice when
// B frames are configured.
int32_t avcenc_mode_lambda_scaled(int32_t qp, bool b_frames, int32_t slice_type, int32_t max_intra_period);

// Exp-Golomb length E[x] (E[0] = 0, E[x] = 2 floor(log2 x) + 1, beyond 255 E[x >> 8] + 16,
// which is the same count).
inline int32_t avcenc_golomb_len(uint32_t x) { return x ? 2 * static_cast<int32_t>(std::bit_width(x)) - 1 : 0; }

inline constexpr int32_t kMvCostWeights[4] = {205, 192, 154, 0};  // in 1/256


// Fills the 208 tables and the offsets for a luma plane `width` samples wide with row stride
// `stride`; answers the grid's vertical radius (e div 2), or -1 when the tables cannot be
// allocated or the range is outside 1..1024 (the session does not start then).
int32_t avcenc_mv_cost_tables_create(avcenc_mv_cost_tables* t, int32_t width, int32_t stride, int32_t search_range);
void avcenc_mv_cost_tables_free(avcenc_mv_cost_tables* t);

double avcenc_qp_to_lambda(double q);
double avcenc_lambda_to_qp(double lambda);

}  // namespace avcenc
