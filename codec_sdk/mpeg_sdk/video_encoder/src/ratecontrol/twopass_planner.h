// Two-pass planning: between the passes the first-pass statistics (store part 0, coding
// order) become the bit plan (part 1, display order, the bits of each picture in word 11);
// in the second pass the plan's records feed the planning queue.
#pragma once

#include <cstdint>

#include "gop_planning.h"
#include "twopass_store.h"

struct venc_rate_control;

// One picture of a planning run.
struct two_pass_entry {
  int32_t type;    // 1 I, 2 P, 3 B
  int32_t bits;
  int32_t before;  // buffer fullness before the picture
  int32_t mark;
};

// Turns part 0 of the encoder's store into the plan of part 1. True when a plan of at least
// one picture was written; false when there were no statistics, the store refused a part
// or the working memory could not be had (part 1 is then not written as a plan).
bool two_pass_plan(venc_rate_control* rc);

// Fits the bits of e[0..n) into a buffer of upper limit U that starts at F0 and gains p bits
// per picture; returns the deficit left after the last try.
int64_t two_pass_vbv_fit(two_pass_entry* e, int32_t n, int64_t F0, int64_t U, int64_t p);

// Second-pass strategy operations.
void plan_add_frame_pass2(venc_rate_control* rc, uint32_t ring_index);
int32_t plan_decide_anchor_pass2(venc_rate_control* rc, rc_plan_choice* out, int32_t n, int32_t flush);
int32_t rc_analyse_picture_pass2(venc_rate_control* rc, int32_t frame, int32_t insert_allowed, double a0, double a1,
                                 double a2, double a3, int32_t type);

// Statistics record of a coded picture from its planning entry (first pass).
twopass_record two_pass_record_of(const venc_rate_control* rc, const plan_entry& e);
