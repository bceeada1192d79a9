// The reference store of a sequence of frames: the reference pictures with their frame
// numbers, picture order counts and long-term indices; the sliding window that makes room for
// a new reference; the initial reference lists of P and B slices; and the list modification
// commands that turn an initial list 0 into a wanted order.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/slice_header.h"

namespace avcenc {

struct avcenc_ref_entry {
  int32_t id = 0;         // the caller's picture identity
  int32_t frame_num = 0;
  int32_t poc = 0;
  bool long_term = false;
  int32_t long_term_frame_idx = 0;
};

struct avcenc_ref_store {
  std::vector<avcenc_ref_entry> entries;  // in the order they were marked
  int32_t num_ref_frames = 1;
  int32_t max_frame_num = 16;             // 2^(log2_max_frame_num)
};

void avcenc_ref_store_reset(avcenc_ref_store* s, int32_t num_ref_frames, int32_t log2_max_frame_num);
// Marks a decoded reference picture: an IDR picture empties the store first (and is long-term
// with index 0 when `long_term`); otherwise the sliding window removes the short-term picture
// with the lowest FrameNumWrap when the store is full. Answers the id of the removed picture,
// or -1.
int32_t avcenc_ref_store_mark(avcenc_ref_store* s, const avcenc_ref_entry& picture, bool idr);

// The initial lists of a frame with frame number `frame_num` and order count `poc`:
// P: short-term by descending PicNum, then long-term by ascending LongTermPicNum;
// B: list 0 short-term before `poc` by descending order count, then after it ascending, then
// long-term; list 1 the other way round, its first two entries swapped when it would equal a
// list 0 of more than one entry. Answers the entries (ids) of each list.
std::vector<int32_t> avcenc_ref_list_p(const avcenc_ref_store* s, int32_t frame_num);
void avcenc_ref_lists_b(const avcenc_ref_store* s, int32_t poc, std::vector<int32_t>* list0, std::vector<int32_t>* list1);

// The encoder's own lists of a frame at order count `poc` (what it predicts from): list 0 the
// references with POC not above `poc` by POC descending; for B (`b`) list 1 the references
// above `poc` by POC ascending followed by list 0. With `constrained` (ConstrainedME) each list
// of a B frame is cut to one entry. Where they differ from the initial lists the slice header
// carries modification commands.
void avcenc_ref_lists_build(const avcenc_ref_store* s, bool b, int32_t poc, bool constrained, std::vector<int32_t>* list0,
                            std::vector<int32_t>* list1);

// A field of a stored frame (or of the frame being coded).
struct avcenc_ref_field {
  int32_t id = 0;
  int32_t bottom = 0;
  friend bool operator==(const avcenc_ref_field&, const avcenc_ref_field&) = default;
};
// The initial list 0 of a P field of parity `bottom` in the frame with `frame_num`: the
// short-term frames (both fields referenced) and, for the second field, the frame's first
// field `first_field` (id ≥ 0; the other parity), by descending FrameNumWrap, then taken
// field by field alternating parity from the current field's own, the rest of one parity
// appended when the other runs out; long-term frames' fields after them the same way. The
// store may hold the current frame already (marked after its first field, when the decoder's
// sliding window runs): its entry counts as the first field only.
std::vector<avcenc_ref_field> avcenc_ref_list_p_field(const avcenc_ref_store* s, int32_t frame_num, int32_t bottom,
                                                      int32_t first_field);

// The initial lists of a B field of parity `bottom` and order count `poc` in the frame with
// `frame_num`: the short-term frames (and, for the second field, the frame's first field
// `first_field`, id ≥ 0), list 0 those whose order count is not above `poc` by descending
// order count, then the later ones ascending; list 1 the later ones first, then the earlier
// ones; each list then taken field by field alternating parity from the current field's own
// (as for P fields), long-term fields after them; list 1's first two fields swapped when it
// would equal a list 0 of more than one field. A frame's order count is its entry's (the first
// field's for the current frame).
void avcenc_ref_lists_b_field(const avcenc_ref_store* s, int32_t poc, int32_t bottom, int32_t first_field,
                              std::vector<avcenc_ref_field>* list0, std::vector<avcenc_ref_field>* list1);

// PicNum of a short-term entry for the current frame number (FrameNumWrap).
int32_t avcenc_ref_pic_num(const avcenc_ref_store* s, const avcenc_ref_entry& e, int32_t frame_num);

// The modification commands (idc 0/1 with abs_diff_pic_num_minus1, 2 with long_term_pic_num)
// that make list `list` equal `wanted` (ids in the store, as many as the active references: the
// slice header sends one command per active entry), written into the header's list-0 fields;
// none when the initial list already starts so. Answers 0, or -1 when an id is not in the
// store or there are more than 32.
int32_t avcenc_ref_list_modification(const avcenc_ref_store* s, int32_t frame_num, int32_t list,
                                     const std::vector<int32_t>& initial, const std::vector<int32_t>& wanted,
                                     avcenc_slice_header* sh);

}  // namespace avcenc
