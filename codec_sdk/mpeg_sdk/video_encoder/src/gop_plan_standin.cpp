// Stand-in of frame-type planning: anchors every M frames, an I picture every N frames.
#include "gop_plan_standin.h"

#include "encoder.h"

namespace gop_standin {

// Plans picture types from display numbers kept in e->plan. Adding a frame records its number and
// advances the planning index modulo 512; the decision then makes that newest frame the next
// anchor or waits, so adding must come before deciding. Release and the GOP word need no state in
// a fixed pattern.
void rc_plan_add_frame(venc_encoder* e, uint32_t ring_index) {
  gop_standin::venc_gop_plan_standin& p = e->plan;
  const src_buffer* b = e->queue.ring[ring_index % VENC_PICTURE_RING];
  if (b != nullptr) p.newest_display = b->display_number;
  p.head = (p.head + 1) % 512;
}

int32_t rc_plan_decide(venc_encoder* e, rc_plan_choice* out, int32_t, int32_t flush) {
  gop_standin::venc_gop_plan_standin& p = e->plan;
  const uint32_t f = p.newest_display;
  const uint32_t n = static_cast<uint32_t>(e->loop.gop_n > 0 ? e->loop.gop_n : 1);
  const uint32_t m = static_cast<uint32_t>(e->loop.gop_m > 0 ? e->loop.gop_m : 1);
  int32_t type = 0;
  uint32_t leading_b = 0;
  if (!p.started) {
    type = 1;
  } else {
    const uint32_t distance = f - p.last_anchor_display;
    leading_b = distance - 1;
    if (f - p.last_i_display >= n) type = 1;
    else if (distance >= m || flush || n == 1) type = 2;
    else return -1;
  }
  if (type == 1) {
    const int32_t interval = e->settings.closed_gops;
    ++p.gop_count;
    // gop_count already includes the GOP being opened, so interval 4 closes GOPs 1, 5 and 9.
    p.current_gop_closed =
        p.gop_count == 1 || leading_b == 0 || (interval > 0 && (p.gop_count - 1) % interval == 0) ? 1 : 0;
    p.last_i_display = f;
    p.anchor_position = 0;
    p.started = 1;
  } else {
    ++p.anchor_position;
  }
  p.last_anchor_display = f;
  out->picture_type = type;
  out->planning_index = p.head;
  return 0;
}

void rc_plan_release(venc_encoder*, int32_t) {}

uint32_t rc_plan_gop_flags(venc_encoder*, uint32_t) { return 0; }

int32_t rc_plan_current_gop_closed(const venc_encoder* e) { return e->plan.current_gop_closed; }

int32_t rc_plan_anchor_position(const venc_encoder* e) { return e->plan.started ? e->plan.anchor_position : 0; }

}  // namespace gop_standin
