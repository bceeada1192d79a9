// Pictures coded on the worker pool: the macroblocks of an intra or P picture in wavefront
// order over the pool's threads. Every macroblock sees the same coded neighbours whatever the
// pool size, so records, levels and reconstruction are the same for every pool.
#pragma once

#include <vector>

#include "analysis/intra_mb.h"
#include "motion/motion.h"
#include "picture/pool.h"
#include "worker_governor.h"

namespace avcenc {

// The wavefront's thread counts of one stream, chosen picture by picture from the wall-clock
// time the pictures take (see worker_governor.h): the most a wavefront can use is the plan's
// count, and the governor takes fewer where fewer were faster on the machine as it is. Frames,
// fields and MBAFF frames of pairs are jobs of their own shapes; within one, pictures are
// weighed against those of their type. Every count gives the same records. One per stream,
// used by one thread at a time. A picture takes tens of milliseconds, so rounds are shorter
// than the governor's own: the first choice comes about a second into the stream.
struct avcenc_wavefront_governor {
  enum { kFrames, kFields, kPairs, kShapes };
  static constexpr int32_t kFirstRound = 24, kTrials = 4;
  zandu::worker_governor shape[kShapes] = {{kFirstRound, kTrials}, {kFirstRound, kTrials}, {kFirstRound, kTrials}};
};

// Answers 0, or the first negative macroblock result (-1 for bad arguments). With a QP map
// each macroblock is decided and coded at its own entry instead of the picture's QP. An MBAFF
// frame of frame pairs (`mbaff` without `field`) is coded pair by pair in the wavefront over
// pair rows, its records left in raster order; with `pair_decision` each pair is coded both ways
// and keeps the cheaper (the references then need their lists and their fields).
//
// With `rows` (pictures of single macroblocks, not MBAFF pairs) each finished macroblock row
// is handed on while the coding continues, as `avcenc_wavefront` hands them on; rows are not
// handed on once a macroblock has failed. The records of handed rows are final: nothing in
// the coder writes them again, so the receiver may read them beside the coding.
//
// With `governor` the wavefront's thread count is the governor's choice (else the most).
// `after` (optional) is the wavefront's second stage over the rows `rows` has taken.
struct avcenc_picture_rows {
  avcenc_rows_job rows = nullptr;
  void* arg = nullptr;
  avcenc_rows_job after = nullptr;
};
int32_t avcenc_picture_code_intra(avcenc_pool* pool, const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map = nullptr, const avcenc_picture_rows* rows = nullptr,
                                  avcenc_wavefront_governor* governor = nullptr);
int32_t avcenc_picture_code_inter(avcenc_pool* pool, const avcenc_inter_picture* pic, std::vector<avcenc_coded_mb>* mbs,
                                  const uint8_t* qp_map = nullptr, const avcenc_picture_rows* rows = nullptr,
                                  avcenc_wavefront_governor* governor = nullptr);

// An MBAFF frame of field pairs from the two field views of its pairs (`views[b]` the records
// of parity b coded with `mbaff` and `field` set, by pair in raster order): the records by rows
// of top-field and bottom-field macroblocks, as the picture writer takes them. A pair of two
// skipped macroblocks with neither the left nor the upper pair in its slice would be taken for
// a frame pair (the inferred field flag), so its bottom macroblock goes out coded with the same
// motion and no levels (in a P slice (`slice_type` 0) P_L0_16x16 at the zero vector its
// missing neighbours give, in a B slice B_Direct_16x16), which reconstructs alike. `pair_slice` holds the slice number of each pair
// (null: one slice). Answers 0, or -1 when the views do not match the width.
int32_t avcenc_mbaff_merge_field_pairs(const std::vector<avcenc_coded_mb>* views, int32_t width_mbs, int32_t slice_type,
                                       const int32_t* pair_slice, std::vector<avcenc_coded_mb>* mbs);

}  // namespace avcenc
