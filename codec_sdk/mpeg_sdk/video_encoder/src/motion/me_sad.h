// The SAD search strategy of search levels 2 and 3: frame vectors only, one block search per
// direction around a predicted centre, decisions on SAD estimates alone.
#pragma once

#include <cstdint>

struct venc_encoder;
struct venc_macroblock;

// Strategy signature of motion_search.h.
void me_strategy_sad(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src, const uint8_t* fwd_rec,
                     const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y, const venc_macroblock* above,
                     int32_t fh, int32_t fv, int32_t bh, int32_t bv, venc_macroblock* m);

// Search window of one direction around the macroblock at (x, y): positions whose block lies
// inside the picture and whose vector stays within the picture's vector limits (full samples).
struct me_window {
  int32_t xmin, xmax, ymin, ymax;
};
me_window me_search_window(int32_t x, int32_t y, int32_t limit_h, int32_t limit_v, int32_t width, int32_t height);

// Centres of the searches of a B macroblock from the previous P picture's vector (vx, vy) at
// the same position: forward and backward centre and the ranges that replace all four.
struct me_temporal_centres {
  int32_t forward_x, forward_y, backward_x, backward_y;
  int32_t range_h, range_v;
};
// False when the vector is not used (no forward flag, or |vx| + |vy| above 13).
bool me_temporal_candidate(uint8_t type, int32_t vx, int32_t vy, int32_t d, int32_t k, int32_t x, int32_t y,
                           me_temporal_centres* out);
