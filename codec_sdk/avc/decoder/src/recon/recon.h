// Macroblock reconstruction: inverse transforms, intra prediction with the residual, motion
// compensation with explicit weights, and I_PCM samples, into the picture being decoded.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// Reconstructs the macroblock the slice context just parsed (ctx.mb_addr).
void avcdec_reconstruct_mb(avcdec_slice_ctx& ctx);

}  // namespace zandu::avcdec
