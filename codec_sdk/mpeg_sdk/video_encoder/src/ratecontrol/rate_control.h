// Rate control: the record that combines the state of every rate-control stage (each stage's
// own record in its own header: the planning queue in gop_planning.h, the quantiser model in
// quantisation.h, the buffer model in vbv.h, the look-ahead allocation in lookahead.h), the
// table of seven strategy operations that differ between one-pass, fixed-frame-size and
// two-pass coding, and the services the picture loop calls directly.
//
// The encoder embeds one and links it to the few encoder fields it shares (settings, output
// writer, source queue, planning state, the frame-number offset); before each picture the
// loop fills `picture`.
#pragma once

#include <cmath>
#include <cstdint>

#include "adaptive_quant.h"
#include "allocator.h"
#include "bitwriter.h"
#include "gop_planning.h"
#include "lookahead.h"
#include "quantisation.h"
#include "settings/video_settings.h"
#include "source_queue.h"
#include "twopass_store.h"
#include "vbv.h"
#include "venc_printers.h"

struct venc_rate_control;

// The strategy table, in slot order.
struct rc_strategy {
  void (*plan_add_frame)(venc_rate_control* rc, uint32_t ring_index);
  int32_t (*plan_decide)(venc_rate_control* rc, rc_plan_choice* out, int32_t n, int32_t flush);
  uint32_t (*plan_gop_flags)(const v_content* c, int32_t frame);
  int32_t (*analyse_picture)(venc_rate_control* rc, int32_t frame, int32_t insert_allowed, double a0, double a1,
                             double a2, double a3, int32_t type);
  int32_t (*picture_target)(venc_rate_control* rc, int32_t frame, int32_t buffer);
  void (*picture_done)(venc_rate_control* rc, int32_t frame);
  void (*plan_release)(v_content* c, int32_t q);
};

// The picture being coded, as the picture loop and the coding step set it.
struct rc_picture_info {
  int32_t type;                // 1 I, 2 P, 3 B
  int32_t structure;           // 1 top field, 2 bottom field, 3 frame
  int32_t top_field_first;
  int32_t repeat_first_field;
  int32_t q_scale_type;        // 1: non-linear quantiser scale
  int32_t display_number;
  int32_t zero_motion;         // coded as a zero-motion repeat of a reference
  int32_t multi_thread_coding; // picture coded in several bands
  int32_t mb_slice_mode;       // one slice per macroblock: quantisers below 4 allowed
  int64_t sums[4];             // motion-search sums: activity (8 fraction bits), intra, one-dir, bidir
  int64_t header_bits;         // macroblock header and vector bits of the coded picture
};

// Two-pass store operations on parts 0..7, through the encoder's `twopass_link` (the
// statistics records of part 0, the plan of part 1): open, write and read return 0 on
// success. Without a link every open fails, so coding stays one-pass. A null `read` reads
// nothing.
struct rc_store_ops {
  int32_t (*open)(venc_rate_control* rc, int32_t part, int32_t for_writing);
  void (*close)(venc_rate_control* rc, int32_t part);
  int32_t (*write)(venc_rate_control* rc, int32_t part, const twopass_record& r);
  int32_t (*read)(venc_rate_control* rc, int32_t part, twopass_record* r);
};

struct venc_rate_control {
  // Links to the encoder.
  const mpeg_v_settings* settings;
  const venc_video_params* params;
  venc_bitwriter* writer;
  const encode_reordering_buffer* queue;
  v_content* content;
  int32_t* frame_number_offset;
  int32_t* balanced_gop_length;
  const uint32_t* const* forced_frames;  // pairs {frame, value}, ended by frame 0xFFFFFFFF
  venc_printf err, wrn, inf;
  rc_store_ops store;
  twopass_link* two_pass;         // the encoder's two-pass store; null: none
  const venc_adaptive_quant* aq;  // adaptive quantisation of the threaded quantiser; null: off

  // Stream values.
  int32_t mode;             // venc_rc_strategy
  int32_t fixed_frame;      // feature bit 0x1000000
  double bit_rate, max_bit_rate, min_bit_rate;
  int32_t bit_rate_in_force;
  double frame_rate;
  int32_t mbs;              // macroblocks per picture
  int32_t gop_n, gop_m;     // I and P distance in force (the loop may widen them)
  int32_t min_gop_length;
  int32_t nb_last;          // B pictures between the last two anchors
  int32_t two_pass_mode;    // 0 none, 1 first pass, 2 second pass
  int32_t abort;            // set on a fatal buffer or skip decision
  int32_t abort_on_buffer_error;
  int32_t sequence_initialised;
  int32_t pictures_started; // pictures that reached rc_begin_picture or a copy

  rc_strategy table;
  rc_picture_info picture;
  rc_model model;
  rc_vbv vbv;
  rc_size_stats sizes;
  rc_lookahead la;
  rc_type_stats stats[5];
};

// The rate a sequence header announces (units of 400 bit/s, rounded up): the buffer model runs
// at this rate, so the vbv_delay values it writes match what a decoder computes.
inline double rc_announced_rate(double bits_per_second) {
  return bits_per_second > 0.0 ? std::ceil(bits_per_second / 400.0) * 400.0 : bits_per_second;
}

// Conversions of floating values: truncation toward zero, saturating at the type's range;
// NaN gives 0. "Rounded" values add 0.5 first.
inline int32_t rc_trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int64_t rc_trunc_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}
inline uint32_t rc_trunc_u32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}
// Quotient that stays finite: `fallback` when the divisor is zero or the result is not finite.
inline double rc_div(double a, double b, double fallback = 0.0) {
  if (b == 0.0) return fallback;
  const double q = a / b;
  return std::isfinite(q) ? q : fallback;
}

// The stream has a rate to control: a bit rate in force or a maximum rate of any size.
inline bool rc_has_rate(const venc_rate_control* rc) {
  return rc->bit_rate_in_force != 0 || rc_trunc_i32(0.7 * rc->max_bit_rate) != 0;
}

// Links the record to the encoder's fields and takes the stream values from the settings.
// Everything else must be zero (the encoder object is zero-filled).
void rc_attach(venc_rate_control* rc, const mpeg_v_settings* settings, const venc_video_params* params,
               venc_bitwriter* writer, const encode_reordering_buffer* queue, v_content* content,
               int32_t* frame_number_offset, int32_t* balanced_gop_length, const uint32_t* const* forced_frames,
               venc_printf err, venc_printf wrn, venc_printf inf);

// (Re)initialises planning and installs the strategy table; start_offset is the display
// number of the first frame when the caller starts in the middle of a sequence.
void rate_control_init(venc_rate_control* rc, int32_t start_offset);
void rate_control_done();

// The strategy slots.
inline void rc_plan_add_frame(venc_rate_control* rc, uint32_t ring_index) { rc->table.plan_add_frame(rc, ring_index); }
inline int32_t rc_plan_decide(venc_rate_control* rc, rc_plan_choice* out, int32_t n, int32_t flush) {
  return rc->table.plan_decide(rc, out, n, flush);
}
inline uint32_t rc_plan_gop_flags(venc_rate_control* rc, int32_t frame) {
  return rc->table.plan_gop_flags(rc->content, frame);
}
inline int32_t rc_analyse_picture(venc_rate_control* rc, int32_t frame, int32_t insert_allowed, double a0, double a1,
                                  double a2, double a3, int32_t type) {
  return rc->table.analyse_picture(rc, frame, insert_allowed, a0, a1, a2, a3, type);
}
inline int32_t rc_picture_target(venc_rate_control* rc, int32_t frame, int32_t buffer) {
  return rc->table.picture_target(rc, frame, buffer);
}
inline void rc_picture_done_slot(venc_rate_control* rc, int32_t frame) { rc->table.picture_done(rc, frame); }
inline void rc_plan_release(venc_rate_control* rc, int32_t q) { rc->table.plan_release(rc->content, q); }

// Slot 6: marks the frame's entry coded and moves the anchor position on (once per frame:
// the second field of a field pair finds its entry already coded and changes nothing).
void rc_picture_done(venc_rate_control* rc, int32_t frame);
void rc_picture_done_pass1(venc_rate_control* rc, int32_t frame);

// Buffer argument of slot 5: the VBV fullness, or the fixed frame size.
int32_t rc_target_buffer_argument(const venc_rate_control* rc);

// Caller-owned copy of a data block: {data, length, capacity} with the encoder's allocator.
struct rc_owned_buffer {
  uint8_t* data;
  uint32_t length;
  uint32_t capacity;
};
int32_t copy_into_owned_buffer(const venc_allocator& a, rc_owned_buffer* b, const void* source, uint32_t n);

// Slot 5 for the picture about to be coded, with the bits that the time-code user data and
// the frame's user-data block (user_data_length bytes, -1 for none) take from it; the result
// becomes the picture target T of the quantiser model.
double rc_set_picture_target(venc_rate_control* rc, int32_t frame, int32_t user_data_length);
