// Stand-in of frame-type planning: a fixed GOP pattern from the settings (I distance N,
// P distance M, closed GOPs every `closed_gops` GOPs, the first GOP closed). It answers the
// planning calls of the picture loop with the names and arguments the planning queue will
// take over (add frame, decide anchor, GOP word, release) so that the loop does not change
// when the planning queue replaces it. Scene changes, forced frames, balanced GOP lengths
// and leading B pictures of the first GOP are not planned here.
#pragma once

#include <cstdint>

struct venc_encoder;

// Kept in its own namespace: the planning queue of rate control declares the same names
// on its own record.
namespace gop_standin {

// Result of rc_plan_decide: the anchor's picture type (1 I, 2 P) and its planning index.
struct rc_plan_choice {
  int32_t picture_type;
  int32_t planning_index;
};

struct venc_gop_plan_standin {
  int32_t started;             // an I picture was planned
  uint32_t newest_display;     // display number of the newest frame added
  uint32_t last_anchor_display;
  uint32_t last_i_display;
  int32_t gop_count;           // GOPs started
  int32_t current_gop_closed;  // closed_gop of the GOP being coded
  int32_t anchor_position;     // anchors since the GOP's I picture (0 at an I)
  int32_t head;                // planning index of the newest frame (modulo 512)
};

// A new source frame entered the reorder buffer at `ring_index`.
void rc_plan_add_frame(venc_encoder* e, uint32_t ring_index);
// Chooses the next anchor among the n frames since the last anchor (newest included):
// the distance of the anchor back from the newest frame, or -1 to wait for more frames.
int32_t rc_plan_decide(venc_encoder* e, rc_plan_choice* out, int32_t n, int32_t flush);
// The group of the anchor at this planning index has been coded.
void rc_plan_release(venc_encoder* e, int32_t planning_index);
// GOP word of a frame (bits 0 and 1 ask for a GOP announcement): 0 in the fixed pattern.
uint32_t rc_plan_gop_flags(venc_encoder* e, uint32_t frame);
// Whether the GOP being coded is closed.
int32_t rc_plan_current_gop_closed(const venc_encoder* e);
// The anchor position of the planning (0: the next anchor is an I picture).
int32_t rc_plan_anchor_position(const venc_encoder* e);

}  // namespace gop_standin
