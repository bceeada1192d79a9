// Source preparation: just before a frame handed in as pixels is coded, its planes are
// worked on in place: the edge-adaptive noise reducer (online mode), the fixed smoothing
// prefilter (`prefilter_level`) and the horizontal smoothing of PutFrame flag 0x200. A frame
// handed in without pixels takes the pixels of the nearest earlier frame that has them.
//
// The 3x3 passes filter rows 1 .. height - 2 and columns 1 .. width - 2 and leave the outer
// rows and columns alone; every output is computed from unfiltered input (two row copies are
// kept while a row is written). They work on planes at most kSourcePrepMaxWidth wide.
#pragma once

#include <cstdint>

struct venc_encoder;

constexpr int32_t kSourcePrepMaxWidth = 1920;

// Runs the preparation of the frame in ring slot `ring_index` (picture-loop thread).
void venc_prepare_source(venc_encoder* e, uint32_t ring_index);

// Edge-adaptive noise reduction with strength s (> 0): flat areas are smoothed hard, edges
// less or not at all. Planes wider than kSourcePrepMaxWidth are left as they are.
void venc_denoise_pass(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t strength);

// Fixed 3x3 smoothing; level 0 is the lightest, 9 and above the strongest. Only planes at
// most kSourcePrepMaxWidth wide are filtered.
void venc_prefilter_pass(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t level);

// (1, 6, 1) / 8 smoothing along every row; the first and last pixel of a row stay.
void venc_smooth_rows(uint8_t* plane, int32_t stride, int32_t width, int32_t height);
