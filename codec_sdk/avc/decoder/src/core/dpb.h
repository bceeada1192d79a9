// Picture management, first pieces: the decoded picture buffer's size from the level and the
// stream's limits, and picture order counts of the three types. The pool, marking, reference
// lists and output rules join here.
#pragma once

#include <array>
#include <cstdint>

#include "params.h"
#include "slice_header.h"

namespace zandu::avcdec {

// DPB size in frames: the level's MaxDpbMbs (the standard's table, level 1b and 5.2 to 6.2
// included) over the picture size, at most 16; 16 for a level the table does not know; never 0.
// Lowered to max_dec_frame_buffering (at least 1) when the stream states a smaller one.
int avcdec_dpb_frames(const avcdec_sps& sps);
// Pictures in the pool: the DPB, the picture being decoded and the one held for output, plus
// two per picture worker.
inline int avcdec_pool_count(int dpb_frames, int picture_workers) { return dpb_frames + 2 + 2 * picture_workers; }

// Picture order count state carried from picture to picture.
struct avcdec_poc_state {
  int64_t prev_frame_num = 0;
  int64_t prev_frame_num_offset = 0;
  int64_t prev_poc_msb = 0;
  int64_t prev_poc_lsb = 0;
};

struct avcdec_poc {
  int64_t top = 0;
  int64_t bottom = 0;
  // What output order uses: the smaller of the two for a frame, the field's own for a field.
  int64_t value() const { return top < bottom ? top : bottom; }
};

// The POC of the picture the slice header starts (8.2.1), and the state for the next one.
// `cycle` holds the SPS's whole offset_for_ref_frame cycle. `mmco5` marks a picture with
// memory management operation 5: its POC is rebased to 0 for the state that follows.
avcdec_poc avcdec_picture_order_count(avcdec_poc_state& st, const avcdec_sps& sps,
                                      const std::array<int32_t, 256>& cycle, const avcdec_slice_header& sh);

}  // namespace zandu::avcdec
