// Picture and macroblock quantisation: the virtual-buffer ratios per picture type, the
// quantiser law that turns a target and a complexity into a quantiser, the activity map
// that spreads it over macroblocks, the sequence initialisation of rate control and the
// picture-size and quantiser statistics.
#pragma once

#include <cstdint>

struct venc_rate_control;

// The quantiser model: ratios, weights and the per-picture and per-macroblock state.
struct rc_model {
  double d[4];        // virtual-buffer ratio per type 1..3
  double w[4];        // bit-allocation weight
  double c0[4], c1[4], c2[4];
  int64_t last_sums[4][4];
  double T;           // target of the picture
  int32_t X;          // complexity of the picture
  double bits_per_mb; // T / MBs
  double base;        // 0.7; 0.001 with fixed frame size
  double k;           // per-type factor
  double f;           // picture factor
  double F0, K;
  double A, B, C, D;  // activity map
  double avg_act;
  int64_t picture_start;  // output bit count at the picture start
  int32_t prev_quant;     // quantiser of the previous macroblock (single-thread path)
  int32_t prev_threaded;  // same for the threaded path
  double q_sum, q_min_code, q_max_code;
  int32_t mb_count;
  int64_t q_int_sum;
  int32_t q_smallest, q_largest;
  int32_t reaction;       // r
};

// Per-type statistics (index 1 I, 2 P, 3 B, 4 all types), read by the finishing report.
struct rc_type_stats {
  uint64_t complexity_sum;
  double d_sum;
  int32_t pictures;
  int32_t vbv_pictures;
  double size_sum;        // bits
  int32_t quant_pictures;
  double quant_sum;       // sum of the pictures' average quantiser
};

// Frame-size and windowed-rate extremes.
struct rc_size_stats {
  int64_t last_count;
  int64_t frame_min, frame_max;
  int64_t rate_min, rate_max;
  int32_t window_counter, window_length;
  int64_t window_start;
  int32_t window_started;
};

// What the quantiser reads of a macroblock record.
struct rc_mb_activity {
  uint8_t type;      // macroblock type flags: 0x1 intra, 0x4 and 0x8 both: bidirectional
  uint32_t m_min;    // minimum block variance
  uint32_t m_max;    // maximum block variance
  uint32_t act_c;    // combined activity
  uint32_t act_l;    // luma activity
  uint8_t brightness = 0;  // adaptive quantisation: mean luma and contrast bytes
  uint8_t contrast = 0;
};

// quantiser_scale of a non-linear code 0..31, and the code of a value 1..112.
int32_t rc_nonlinear_scale(int32_t code);
int32_t rc_nonlinear_code(int32_t value);

// Quantiser law: bits per macroblock b, complexity X, upper limit cap; mbs the macroblock count.
double rc_quant_model(double b, double X, double cap, int32_t mbs);
// Masking limit of a quantiser, used by the skip decision.
double rc_effective_quant(double q);

void rc_init_sequence(venc_rate_control* rc);
void rc_update_model_weights(venc_rate_control* rc);
void rc_begin_picture(venc_rate_control* rc);
int32_t rc_macroblock_quant(venc_rate_control* rc, int32_t index, const rc_mb_activity& m);
int32_t rc_macroblock_quant_threaded(venc_rate_control* rc, int32_t index, const rc_mb_activity& m);
// Stores `value` as the virtual-buffer ratio of type t (1 I, 2 P, 3 B) and keeps
// d[1] <= d[2] <= d[3] by moving the other types to it where they would break the order.
void rc_order_ratios(double d[4], int32_t t, double value);
void rc_end_of_picture(venc_rate_control* rc);
void rc_update_picture_size_stats(venc_rate_control* rc);
