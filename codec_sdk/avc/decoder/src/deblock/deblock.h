// The loop filter over a decoded picture (frames, field pictures and macroblock-adaptive frames): boundary strengths from the macroblock
// records, alpha, beta and tc0 from the averaged quantisers and the slices' offsets, and the
// edge-filter kernels, macroblock by macroblock in address order.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// A picture or field; `mbaff`: a macroblock-adaptive frame, whose pairs are filtered in
// address order with the edges between frame and field macroblocks. Field macroblocks (of
// field pictures too) count vertical vector differences from 2 quarter field samples, and
// intra macroblocks give horizontal macroblock edges with a field macroblock strength 3.
void avcdec_deblock_picture(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                            bool monochrome, bool mbaff, const avcdec_kernel_slots& kernels);
// The same for macroblock rows [from, to) only (whole pairs in MBAFF frames: both bounds
// even); rows filtered in order give the picture's filter.
void avcdec_deblock_rows(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                         bool monochrome, bool mbaff, const avcdec_kernel_slots& kernels, int from, int to);

// The standard's tables (8-bit samples), for the filter's tests.
int avcdec_deblock_alpha(int index_a);
int avcdec_deblock_beta(int index_b);
int avcdec_deblock_tc0(int index_a, int bs);

}  // namespace zandu::avcdec
