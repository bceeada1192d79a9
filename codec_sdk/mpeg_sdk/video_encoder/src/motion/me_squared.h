// The squared-error search strategy of search levels 4 and 5: the searches of the penalised
// strategy (me_penalised.h) with a simpler centre (left neighbour and, in B pictures, the
// last P picture's co-located vector), no neighbour candidates for flat macroblocks, and
// frame and field candidates compared on their search costs alone.
#pragma once

#include <cstdint>

struct venc_encoder;
struct venc_macroblock;

// Strategy signature of motion_search.h.
void me_strategy_squared_error(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src,
                               const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur, int32_t x,
                               int32_t y, const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh,
                               int32_t bv, venc_macroblock* m);
