// Reference marking of a decoded reference picture: memory management operations 1 to 6 and
// the sliding window, over the stored pictures' marking words.
#pragma once

#include <cstdint>
#include <vector>

#include "slice_header.h"

namespace zandu::avcdec {

// Marking bits of a stored picture: 1 top field reference, 2 bottom field reference, 4 top
// long-term, 8 bottom long-term (a frame holds both fields' bits).
struct avcdec_marked_picture {
  int index = -1;
  int64_t frame_num = 0;
  int64_t long_term_frame_idx = -1;
  uint32_t marking = 0;
};

struct avcdec_current_marking {
  int structure = 0;         // 0 frame, 1 top field, 2 bottom field
  int64_t frame_num = 0;
  int64_t max_frame_num = 16;
  int max_num_ref_frames = 1;
  bool second_field = false;  // the current field's first field is stored already
  // Results for the current picture.
  bool long_term = false;
  int64_t long_term_frame_idx = -1;
  int64_t max_long_term_frame_idx = -1;  // "no long-term frame indices" as -1
  bool mmco5 = false;
};

// Runs the slice header's operations (or the sliding window) on the stored pictures before
// the current picture is stored. Returns false when an operation names a picture that is not
// there (the marking goes on; the caller flags damage).
bool avcdec_mark_references(std::vector<avcdec_marked_picture>& dpb, const avcdec_slice_header& sh,
                            avcdec_current_marking& cur);

}  // namespace zandu::avcdec
