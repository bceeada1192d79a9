// Reference picture list initialisation (frames and fields) and modification, over plain
// descriptions of the stored reference pictures. The DPB fills the descriptions; the lists
// hold their indices.
#pragma once

#include <cstdint>
#include <vector>

#include "slice_header.h"

namespace zandu::avcdec {

// A stored picture as the list construction sees it. For field decoding each field that is a
// reference counts on its own (`top_ref`, `bottom_ref`); frames need both.
struct avcdec_ref_candidate {
  int index = -1;              // the DPB's own number for the picture
  bool long_term = false;
  bool top_ref = false, bottom_ref = false;
  int64_t frame_num_wrap = 0;  // short-term: FrameNumWrap
  int64_t long_term_frame_idx = 0;
  int64_t poc = 0, top_poc = 0, bottom_poc = 0;
};

// One list entry: the picture and, in field decoding, which field (0 frame, 1 top, 2 bottom).
struct avcdec_ref_entry {
  int index = -1;
  int structure = 0;
  bool operator==(const avcdec_ref_entry& o) const { return index == o.index && structure == o.structure; }
};

// Initial lists of a P (lists = 1) or B (lists = 2) slice; `structure` 0 frame, 1 top field,
// 2 bottom field; `current_poc` the current picture's (or field's) POC. Each list is cut to
// its active count; list 1 equal to list 0 with more than one entry gets its first two swapped.
void avcdec_init_ref_lists(const std::vector<avcdec_ref_candidate>& refs, int structure, bool b_slice,
                           int64_t current_poc, int active0, int active1, std::vector<avcdec_ref_entry> out[2]);

// Applies a list's modification operations. `cur_pic_num` is CurrPicNum (2 x frame_num + 1
// for fields, frame_num for frames); `max_pic_num` MaxPicNum. Pictures are found by PicNum
// (short-term) or LongTermPicNum; an entry not found stays empty (index -1), which the caller
// reports as damage. The list ends with `active` entries.
void avcdec_modify_ref_list(const std::vector<avcdec_ref_candidate>& refs, int structure, int64_t cur_pic_num,
                            int64_t max_pic_num, const avcdec_ref_list_mod& mod, int active,
                            std::vector<avcdec_ref_entry>& list);

}  // namespace zandu::avcdec
