// Rate-control framework: links to the encoder, the strategy table and its selection, and
// the per-frame completion step.
#include "rate_control.h"

#include <cstring>

#include "lookahead.h"
#include "status.h"
#include "twopass_planner.h"

namespace {

// The store operations over the encoder's link; without a link every operation fails.
int32_t link_open(venc_rate_control* rc, int32_t part, int32_t for_writing) {
  if (rc->two_pass == nullptr) return VENC_FAILED;
  const int32_t r = for_writing ? twopass_open_write(rc->two_pass, part) : twopass_open_read(rc->two_pass, part);
  return r == 0 ? 0 : 2;
}
void link_close(venc_rate_control* rc, int32_t part) {
  if (rc->two_pass != nullptr) twopass_close(rc->two_pass, part);
}
int32_t link_write(venc_rate_control* rc, int32_t part, const twopass_record& r) {
  return rc->two_pass != nullptr && twopass_write(rc->two_pass, part, r) == 0 ? 0 : 2;
}
int32_t link_read(venc_rate_control* rc, int32_t part, twopass_record* r) {
  return rc->two_pass != nullptr && twopass_read(rc->two_pass, part, r) == 0 ? 0 : 2;
}

int32_t target_fixed_frame_slot(venc_rate_control* rc, int32_t frame, int32_t buffer) {
  return rc_target_fixed_frame(rc, frame, buffer);
}

}  // namespace

void rc_attach(venc_rate_control* rc, const mpeg_v_settings* settings, const venc_video_params* params,
               venc_bitwriter* writer, const encode_reordering_buffer* queue, v_content* content,
               int32_t* frame_number_offset, int32_t* balanced_gop_length, const uint32_t* const* forced_frames,
               venc_printf err, venc_printf wrn, venc_printf inf) {
  rc->settings = settings;
  rc->params = params;
  rc->writer = writer;
  rc->queue = queue;
  rc->content = content;
  rc->frame_number_offset = frame_number_offset;
  rc->balanced_gop_length = balanced_gop_length;
  rc->forced_frames = forced_frames;
  rc->err = err != nullptr ? err : venc_ignore_message;
  rc->wrn = wrn;  // null: warnings are counted but not printed
  rc->inf = inf != nullptr ? inf : venc_ignore_message;
  if (rc->store.open == nullptr) rc->store = {link_open, link_close, link_write, link_read};

  rc->mode = params->rc_strategy;
  rc->fixed_frame = (settings->feature_flags & MPEG_V_FEATURE_FIXED_PICTURE_SIZE) ? 1 : 0;
  if (rc->fixed_frame) rc->mode = VENC_RC_CBR;
  rc->bit_rate = rc_announced_rate(params->target_bit_rate);
  rc->max_bit_rate = rc_announced_rate(params->peak_bit_rate);
  rc->min_bit_rate = params->min_bit_rate;
  rc->frame_rate = params->frame_rate > 0.0 ? params->frame_rate : 25.0;
  rc->mbs = params->mbs_per_picture > 0 ? params->mbs_per_picture : 1;
  rc->gop_n = settings->i_frame_distance > 0 ? settings->i_frame_distance : 1;
  rc->gop_m = settings->p_frame_distance > 0 ? settings->p_frame_distance : 1;
  rc->min_gop_length = params->min_gop_length;
  rc->la.skip_allowance = -2;
  rc->picture.structure = 3;
}

void rate_control_init(venc_rate_control* rc, int32_t a) {
  plan_reset(rc, a);

  // First-pass statistics become the plan of part 1.
  bool planned = true;
  if (rc->two_pass_mode != 0 && rc->store.open(rc, 0, 0) == 0) {
    rc->store.close(rc, 0);
    planned = two_pass_plan(rc);
  }

  rc_strategy& t = rc->table;
  t.plan_add_frame = plan_add_frame;
  t.plan_decide = plan_decide_anchor;
  t.plan_gop_flags = plan_gop_flags;
  t.analyse_picture = rc_analyse_picture_onepass;
  t.picture_target = rc_target_lookahead;
  t.picture_done = rc_picture_done;
  t.plan_release = plan_release_old;
  if (rc->fixed_frame) {
    t.picture_target = target_fixed_frame_slot;
    return;
  }
  if (rc->two_pass_mode != 0 && planned && rc->store.open(rc, 1, 0) == 0) {
    // Second pass: every new source frame takes its type and bits from the next record of
    // part 1, which stays open.
    rc->two_pass_mode = 2;
    t.plan_add_frame = plan_add_frame_pass2;
    t.plan_decide = plan_decide_anchor_pass2;
    t.analyse_picture = rc_analyse_picture_pass2;
    t.picture_target = rc_target_pass2;
    return;
  }
  if (rc->two_pass_mode == 2) {
    // A second pass needs a plan; without one the stream is coded in one pass.
    rc->err("Two-pass store: no plan for the second pass; the stream is coded in one pass.");
    rc->two_pass_mode = 0;
    return;
  }
  if (rc->two_pass_mode == 1 && rc->store.open(rc, 0, 1) == 0) t.picture_done = rc_picture_done_pass1;
}

void rate_control_done() {}

void rc_picture_done(venc_rate_control* rc, int32_t frame) {
  v_content* c = rc->content;
  plan_entry& e = c->entries[plan_lookup(c, frame)];
  if (e.state & PLAN_CODED) return;
  e.state |= PLAN_CODED;
  if (e.type == VENC_PICTURE_I || e.type == VENC_PICTURE_P) c->last_anchor_scene = static_cast<int32_t>(e.scene_word & 1);
  if (e.type == VENC_PICTURE_I) {
    if (c->closed_countdown < 1) c->closed_countdown = rc->settings->closed_gops;
    c->anchor_position = 0;
    // A setting of 0 or below never counts down to 0; the most negative one stays as it is
    // rather than overflow.
    if (c->closed_countdown > INT32_MIN) c->closed_countdown -= 1;
  }
  if (e.type == VENC_PICTURE_I || e.type == VENC_PICTURE_P) {
    const int32_t m = rc->gop_m > 0 ? rc->gop_m : 1;
    int32_t anchors = (rc->gop_n + m - 1) / m;
    if (anchors < 1) anchors = 1;
    if (++c->anchor_position >= anchors) c->anchor_position = 0;
  }
}

void rc_picture_done_pass1(venc_rate_control* rc, int32_t frame) {
  // The picture's statistics record goes to part 0 once per frame (the second field of a
  // field pair finds the entry coded); the write result is not examined.
  const plan_entry& e = rc->content->entries[plan_lookup(rc->content, frame)];
  if (!(e.state & PLAN_CODED)) rc->store.write(rc, 0, two_pass_record_of(rc, e));
  rc_picture_done(rc, frame);
}

int32_t rc_target_buffer_argument(const venc_rate_control* rc) {
  if (!rc->fixed_frame) return rc->vbv.B;
  const int32_t per = rc_trunc_i32(rc_div(rc->bit_rate_in_force, rc->frame_rate));
  return per & ~7;
}

int32_t copy_into_owned_buffer(const venc_allocator& a, rc_owned_buffer* b, const void* source, uint32_t n) {
  if (b->capacity < n) {
    a.free(b->data);
    b->data = static_cast<uint8_t*>(a.alloc(n));
    if (b->data == nullptr) return VENC_FAILED;
    b->capacity = n;
  }
  if (n != 0) std::memcpy(b->data, source, n);
  b->length = n;
  return 0;
}

double rc_set_picture_target(venc_rate_control* rc, int32_t frame, int32_t user_data_length) {
  double T = rc_picture_target(rc, frame, rc_target_buffer_argument(rc));
  if (rc->settings->feature_flags & MPEG_V_FEATURE_TIMECODE_USER_DATA) T -= 96.0;
  if (user_data_length >= 0) T -= 8.0 * user_data_length + 32.0;
  rc->model.T = T;
  return T;
}
