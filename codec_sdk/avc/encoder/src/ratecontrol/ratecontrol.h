// Rate control: one QP per picture (constant, or from a complexity model at a variable or
// constant bit rate), the answer after each coding pass, and the coded picture buffer of the
// HRD with its stuffing, buffering-period delay and buffer values.
#pragma once

#include <cstdint>

#include <cstdio>
#include <vector>

#include "ratecontrol/pass_stats.h"
#include "syntax/params.h"

namespace avcenc {

// What rate control needs to know of a picture (filled by the engine from its plan).
struct avcenc_rc_picture {
  int32_t type = 0;   // 0 I, 1 P, 2 B, 3 reference B
  int32_t cls = 0;
  uint32_t flags = 0;
  int32_t pic_struct = 0;
  int64_t display_pos = 0;  // field periods
  int64_t decode_pos = 0;
  int64_t start_time = 0;
  int32_t duration = 2;
  int64_t removal_delay = 0;  // field periods since the buffering period
  int64_t since_bp = 0;
  int32_t costs[5] = {};
  bool weighted = false;  // weighted prediction in use
  int32_t macroblocks = 0;
};

// The coded picture buffer (H.264 Annex C), in seconds and bits.
struct cpb_model {
  bool enabled = false;
  double avg_bitrate = 0;
  double size = 0;      // bits
  double bit_rate = 0;  // bits per second
  int64_t fullness = 0;
  int64_t initial_fullness = 0, target_fullness = 0;
  double ticks_per_second = 50;
  int32_t min_cr = 0;
  int64_t max_mbps = 0;
  bool cbr = false;
  int64_t stuffing = 0, underflow = 0;
  double t_ai = 0, t_af = 0;  // arrival times (initial of this picture, final of the previous)
  double t_r = 0, t_r_prev = 0, t_bp = 0;  // removal times: this, previous, buffering period
  double initial_delay = 0;  // seconds
  double before = 0, after = 0;
};

struct rate_control {
  const avcenc_config* config = nullptr;
  int32_t fixed_qp[4] = {};
  bool model = false;
  // Per-picture counters of the kept pass.
  int64_t qp_sum = 0;
  int32_t qp = 26;
  cpb_model cpb;
  int32_t mbs = 0;
  int64_t max_picture_bytes = 0;
  int32_t qp_min = 0, qp_max = 51;
  double bits_per_tick = 0;
  double first_anchor_time = -1, start_time = 0;
  double last_q[4] = {}, min_q[4] = {}, max_q[4] = {}, ratio[4] = {};
  int32_t ratio_count[4] = {};
  double smoothed = 0;
  double avg_p_qp = 0;
  int32_t avg_p_count = 0;
  double complexity = 0;
  double anchor_complexity = 0;
  int32_t anchor_count = 0;
  double normalised_sum = 0;
  double first_i_ratio = 0;  // bits x qscale / complexity of the first I picture, 0 before it
  double rate_factor = 1;
  double target_bits = 0;
  double total_bits = 0;
  int64_t pictures = 0;
  int32_t type = 0;
  int32_t noise = 0;
  avcenc_rc_picture current;
  // Multi-pass: the pass in force (2 only with a plan), the plan and its position, the
  // records by display position for the planner, and the statistics written by this pass.
  int32_t pass = 0;
  pass_plan plan;
  size_t plan_index = 0;
  std::vector<pass_record> by_display;
  bool write_stats = false;
  FILE* stats_file = nullptr;
  bool stats_refused = false;  // a second pass whose statistics were missing or malformed
  pass_record record{};
  int64_t last_decode_pos = -1;
};

// Macroblock counts of a coded picture and, when `split`, the bits of its macroblocks:
// residual, and header with prediction (the rest of the picture's bits are other bits).
struct avcenc_rc_counts {
  int32_t intra = 0, inter = 0, skipped = 0;
  bool split = false;
  int64_t residual_bits = 0, header_bits = 0;
};

// qscale of a QP for picture type t, and the QP of a qscale (the P conversion).
double avcenc_rc_qscale(int32_t type, double qp);
double avcenc_rc_qp(double qscale);
// The row of the starting QP ranges for a rate: bits per macroblock of a frame.
int32_t avcenc_rc_range_row(double bits_per_mb);

void avcenc_rc_create(rate_control* rc, const avcenc_params* params, const engine_level* level);
void avcenc_rc_destroy(rate_control* rc);
int32_t avcenc_rc_picture_start(rate_control* rc, const avcenc_rc_picture* pic);
// Excess bits of a pass of `bits` (> 0: code it again higher).
int64_t avcenc_rc_overflow(rate_control* rc, int64_t bits);
// After the kept pass: the picture's bits and its average QP.
void avcenc_rc_update(rate_control* rc, int64_t bits, double avg_qp, const avcenc_rc_counts& counts = {});
// The first pass's timing and type of a display position in the second pass: false when the
// plan holds no record for it. `type_hint` 0 I, 1 P, 2 free.
bool avcenc_rc_planned_timing(const rate_control* rc, int64_t position, int32_t* type_hint, int32_t* cls,
                              int32_t* pic_struct, int64_t* start_time, int32_t* duration);
int32_t avcenc_rc_stuffing_bytes(const rate_control* rc);
// The buffer values of the last update in CpbFullnessUnits.
void avcenc_rc_buffer_values(const rate_control* rc, int32_t* before, int32_t* after);
// Initial CPB removal delay in 90 kHz units for a picture removed `delay` ticks after the
// buffering period.
uint32_t avcenc_rc_removal_delay_90k(const rate_control* rc, int64_t delay);

// Plans the second pass over `rc->plan` (its entries' records filled) for the model's rate and
// buffer: the bisection with the buffer check of the look-ahead below.
void avcenc_rc_plan_second_pass(rate_control* rc);

// The second pass's buffer look-ahead on plan entry `index` against the buffer model `model`
// (`last_p` the last P qscale): a B picture takes at least the qscale its P neighbour implies; an
// I or P picture whose next pictures (at most 50) would underflow or stuff the buffer at their
// predicted bits has its qscale scaled by the largest shortfall or excess over the bits up to it.
// Answers the entry's predicted bits plus the stuffing its own picture needs.
double avcenc_pass2_vbv_adjust(const rate_control* rc, const cpb_model& model, double last_p, pass_plan* plan, size_t index);

// The Annex C update of `m` for a picture removed `removal_delay` ticks after the buffering
// period, of `bits` bits, against the target fullness T; answers the underflow (> 0) or the
// stuffing bits (< 0 as -stuffing), 0 for neither. `idr` moves the buffering period.
int64_t avcenc_cpb_update(cpb_model* m, int64_t removal_delay, int64_t next_since_bp, bool idr, int64_t bits, double target,
                          uint32_t initial_delay_90k);

}  // namespace avcenc
