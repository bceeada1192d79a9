// The loop filter over a decoded picture (frames and field pictures): boundary strengths from the macroblock
// records, alpha, beta and tc0 from the averaged quantisers and the slices' offsets, and the
// edge-filter kernels, macroblock by macroblock in address order.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// `field`: a field picture (vertical vector differences count from 2 quarter field samples,
// and intra macroblocks give horizontal macroblock edges strength 3).
void avcdec_deblock_picture(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                            bool monochrome, bool field, const avcdec_kernel_slots& kernels);
// The same for macroblock rows [from, to) only; rows filtered in order give the picture's filter.
void avcdec_deblock_rows(const avcdec_planes& pic, const avcdec_mb_info* mbs, int width_mbs, int height_mbs,
                         bool monochrome, bool field, const avcdec_kernel_slots& kernels, int from, int to);

// The standard's tables (8-bit samples), for the filter's tests.
int avcdec_deblock_alpha(int index_a);
int avcdec_deblock_beta(int index_b);
int avcdec_deblock_tc0(int index_a, int bs);

}  // namespace zandu::avcdec
