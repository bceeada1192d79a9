// Picture loop: takes frames in display order from the source queue's ring, asks planning
// for the next anchor, and codes each group in coding order (the anchor, then the B
// pictures before it), rotating the reference pictures, releasing source buffers, and
// handing the output the picture record and the statistics record of every picture.
//
// What the loop hands the coding step: before each call of venc_analyse_picture the encoder's
// `picture` record is complete (venc_picture_setup: type, structure, temporal_reference,
// f_codes, vector limits, per-type flags, reconstruct flag, prediction kind, display and
// frame numbers, GOP base; the loop: zero-motion mode, B index, pulldown flags in
// top_field_first / repeat_first_field / progressive_frame), `current_source` holds the
// picture's source planes, `recon_target` the planes to reconstruct into, and the forward
// and backward reference sets are rotated. The step calls venc_picture_timestamps before
// the picture's headers and keeps the access-unit byte positions (au_*_byte,
// header_flags) that the loop puts into the picture record.
#pragma once

#include <cstdint>

struct venc_encoder;
struct encode_reordering_buffer;
struct venc_planes;
struct venc_macroblock;

// State of the loop that lasts from group to group.
struct venc_loop_state {
  int32_t pending_b;          // B pictures waiting for their anchor
  int32_t group_skip;         // skip allowance of the current group (-2 never .. 4)
  int32_t gop_n, gop_m;       // I and P distance in force
  uint32_t frame_count;       // frames coded
  int32_t motion_data_index;  // entry of motion_data for the picture
  int32_t first_field_was_i;  // the second field follows an I field
  // Time stamps of the picture being coded (27 MHz ticks).
  uint64_t dts, pts;
  uint32_t display_offset;    // I pictures; 0 for P and B
};

// Search ranges of a picture (pixels), forward and backward, horizontal and vertical.
struct venc_search_ranges {
  int32_t forward_h, forward_v, backward_h, backward_v;
};

// Set-up of the loop (Init): reference sets on the reconstruction buffers, distances, sums.
void venc_picture_loop_init(venc_encoder* e);

// Codes what the newest released frame allows; with flush set, everything still buffered
// and the sequence end. 0, 2 (coding failed) or -1 (aborted, or the newest frame missing).
int32_t encode_pending_frames(encode_reordering_buffer* q, int32_t flush);

// Codes the frame at ring index i (as a frame picture or two field pictures) and sends its
// picture and statistics records. 0 or 2.
int32_t venc_code_frame(venc_encoder* e, uint32_t i, uint32_t old_anchor);

// Fixes the syntax values of the picture whose type is set in e->picture.
venc_search_ranges venc_picture_setup(venc_encoder* e);

// Decoding and presentation time stamps (and the display offset of an I picture) of the
// picture being coded, from the frame counters; called by the coding step before the
// picture's headers.
void venc_picture_timestamps(venc_encoder* e);
