// Pictures coded on the worker pool: the macroblocks of an intra or P picture in wavefront
// order over the pool's threads. Every macroblock sees the same coded neighbours whatever the
// pool size, so records, levels and reconstruction are the same for every pool.
#pragma once

#include <vector>

#include "analysis/intra_mb.h"
#include "motion/motion.h"
#include "picture/pool.h"

namespace avcenc {

// Answers 0, or the first negative macroblock result (-1 for bad arguments). With a QP map
// each macroblock is decided and coded at its own entry instead of the picture's QP. An MBAFF
// frame of frame pairs (`mbaff` without `field`) is coded pair by pair in the wavefront over
// pair rows, its records left in raster order.
int32_t avcenc_picture_code_intra(avcenc_pool* pool, const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map = nullptr);
int32_t avcenc_picture_code_inter(avcenc_pool* pool, const avcenc_inter_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map = nullptr);

}  // namespace avcenc
