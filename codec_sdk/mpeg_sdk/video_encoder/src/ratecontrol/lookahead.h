// Look-ahead bit allocation: the target of each picture from a window of planned pictures
// in coding order, balanced between picture types, fitted into the decoder buffer, shaped
// by the fullness, and the decision to skip B pictures when even that is not enough.
#pragma once

#include <cstdint>

struct venc_rate_control;
struct plan_entry;

// A buffer-steering request of the look-ahead allocation, as it travels with its frame.
struct rc_steering {
  int32_t frames;  // remaining frames (0: none)
  int32_t goal;    // bits
};

// Look-ahead allocation.
struct rc_lookahead {
  double abr_sum, abr_weight;
  int32_t abr_started;
  int32_t gop_carry;
  int32_t skip_allowance;  // -2 never skip, -1 a needed skip aborts, 0..4 minimum level
  rc_steering fullness;    // emptiness goal G over k frames
  rc_steering floor;       // minimum fullness Gmin over m frames
  int32_t skip_count;      // B pictures to skip decided for the current anchor
};

// Largest look-ahead window (entries).
constexpr int32_t VENC_LOOKAHEAD_MAX = 256;

// Builds the window of the picture in entry `e` in coding order: indexes into the planning
// queue, at most `capacity`. Returns the number of entries (at least 1: the picture itself).
int32_t rc_build_window(venc_rate_control* rc, int32_t e, int32_t n, int32_t* window, int32_t capacity);

// First initialisation of a stream: the average-bit-rate accumulators start empty.
void rc_lookahead_start(rc_lookahead* la);

int32_t rc_target_lookahead(venc_rate_control* rc, int32_t frame, int32_t buffer);
int32_t rc_target_fixed_frame(venc_rate_control* rc, int32_t frame, int32_t frame_bits);
int32_t rc_target_pass2(venc_rate_control* rc, int32_t frame, int32_t buffer);

// Distributes `budget` over the window; bits of the first picture.
int32_t rc_distribute_window_bits(venc_rate_control* rc, plan_entry* const* window, int32_t n, double budget,
                                  const double weights[3]);
// Shapes the target t of a picture of `type` by the fullness B and the upper limit U;
// *c becomes 2 when the table cut it, 3 without buffer (B < 0), and keeps its value otherwise.
int64_t rc_shape_target(int64_t t, int64_t B, int64_t U, int32_t type, int32_t* c);
// Bit rate for a window of average complexity x in average-bit-rate mode.
double rc_abr_bit_rate(venc_rate_control* rc, double x);
