// Picture and macroblock quantisation.
#include "quantisation.h"

#include <algorithm>
#include <cmath>

#include "mpeg_video_tables.h"
#include "rate_control.h"
#include "status.h"
#include "vbv.h"

namespace {

// Integer frame rate of the windowed-rate statistics by frame_rate_code.
int32_t window_length_of(const mpeg_v_settings& s) {
  // A pulldown flag overrides frame_rate_code, since the count then follows the 24 or 25 frame
  // source rate. Without one, fractional rates use the next whole number (29.97 counts as 30) and
  // a code outside 1..8 gives 25.
  const int32_t p = s.pulldown_flag;
  if (p == 1 || p == 2 || p == 4 || p == 5) return 24;
  if (p == 6 || p == 7) return 25;
  static constexpr int32_t kRates[9] = {25, 24, 24, 25, 30, 30, 50, 60, 60};
  const int32_t c = s.frame_rate_code;
  return c >= 1 && c <= 8 ? kRates[c] : 25;
}

bool nonlinear(const venc_rate_control* rc) { return rc->picture.q_scale_type != 0; }

int32_t type_index(const venc_rate_control* rc) {
  const int32_t t = rc->picture.type;
  return t >= 1 && t <= 3 ? t : 1;
}

// Activity measure u of a macroblock (rate modes 0 and 2).
uint32_t activity_measure(const venc_rate_control* rc, const rc_mb_activity& m) {
  // Inter macroblocks blend the two activities 1:3, or 3:1 when bidirectional. The 64-bit operands
  // keep the sums from wrapping.
  if (!(m.type & 0x1)) {
    const uint64_t a = m.act_c, b = m.act_l;
    const bool bidir = (m.type & 0xC) == 0xC;
    return static_cast<uint32_t>(bidir ? (3 * a + b) >> 2 : (a + 3 * b) >> 2);
  }
  const uint64_t a = m.act_c, mn = m.m_min;
  if (rc->picture.type == VENC_PICTURE_B) return static_cast<uint32_t>(((a + mn) >> 1) + (a >> 5));
  // The smallest block variance limits the result, so one flat block makes a busy macroblock count
  // as sensitive: a = 1000, mn = 100 gives x = 900 and a measure of 450 + 31 = 481.
  const uint64_t x = 8 * mn <= a ? 9 * mn : a + mn;
  return static_cast<uint32_t>((x >> 1) + (a >> 5));
}

// Masking factor: 1 at average activity, m/q for flat, towards h/q for busy macroblocks.
double masking_factor(const rc_model& md, uint32_t u) {
  const double s = std::sqrt(rc_div(u / 256.0 + 1.0, md.avg_act, 1.0));
  const double den = md.C * s + md.D;
  return den > 0.0 ? rc_div(md.A * s + md.B, den, 1.0) : 1.0;
}

// Clamps q to the legal range of the scale and returns the quantiser_scale.
int32_t legal_scale(bool nl, int32_t q) {
  // Linear scales are even, so an odd value rounds down: 17 becomes 16.
  if (!nl) return 2 * (std::clamp(q, 2, 62) / 2);
  return rc_nonlinear_scale(rc_nonlinear_code(std::clamp(q, 1, 112)));
}

// Expects a scale that legal_scale has already produced; for those the conversion is exact in both
// modes.
int32_t code_of(bool nl, int32_t scale) { return nl ? rc_nonlinear_code(scale) : scale >> 1; }

void count_quant(rc_model& md, int32_t stat) {
  md.q_sum += stat;
  md.q_int_sum += stat;
  md.q_smallest = std::min(md.q_smallest, stat);
  md.q_largest = std::max(md.q_largest, stat);
  ++md.mb_count;
}

// Quantiser of the rate model for a macroblock in modes 0 and 2 before clamping.
int32_t model_quant(const venc_rate_control* rc, double F, double g, int32_t prev) {
  const rc_model& md = rc->model;
  // F * K is the picture-level quantiser at the current fullness, and g bends it for this
  // macroblock. The hysteresis then keeps small changes out: with prev = 20, results 16 to 24 stay
  // at 20. A prev of 0, as at the picture start, turns it off.
  int32_t q = rc_trunc_i32(F * md.K * g + 0.5);
  // Hysteresis around the previous macroblock's quantiser.
  if (prev > 0 && q > prev - ((prev + 1) >> 2) && q < prev + ((prev + 3) >> 2)) q = prev;
  return q;
}

// Constant-quantiser value of modes 1 and 3.
int32_t constant_quant(venc_rate_control* rc, const rc_mb_activity& m) {
  const int32_t cq = rc->params->fixed_quant[type_index(rc) - 1];
  int32_t q = nonlinear(rc) ? rc_nonlinear_scale(std::clamp(cq, 0, 31)) : 2 * cq;
  if (rc->mode == VENC_RC_CQ) {
    const uint64_t a = m.act_c, b = std::min<uint64_t>(8ull * m.m_min, a);
    const uint64_t x = ((b + m.m_min) >> 1) + (a >> 5);
    const double s = x / 256.0 + 1.0;
    const double avg = rc->model.avg_act;
    // The ratio is 1 at average activity and stays between 1/2 and 2, so the configured quantiser
    // is at most halved or doubled. The caller still has to bring the result to a legal scale.
    q = rc_trunc_i32(q * rc_div(2 * s + avg, s + 2 * avg, 1.0));
  }
  return q;
}

}  // namespace

int32_t rc_nonlinear_scale(int32_t code) { return zandu::mpgv::non_linear_quantiser_scale[std::clamp(code, 0, 31)]; }

int32_t rc_nonlinear_code(int32_t v) {
  // Values of 0 or below give code 1, so code 0 is never returned. In the middle ranges, 50 gives
  // 18 + 20 / 4 = 23, whose scale is 52: the round trip can raise a value as well as lower it.
  if (v <= 8) return std::max(v, 1);
  if (v <= 9) return 8;
  if (v <= 23) return 9 + (v - 10) / 2;
  if (v <= 26) return 16;
  if (v <= 29) return 17;
  if (v <= 53) return 18 + (v - 30) / 4;
  if (v <= 60) return 24;
  if (v <= 67) return 25;
  if (v <= 75) return 26;
  if (v <= 83) return 27;
  if (v <= 90) return 28;
  if (v <= 100) return 29;
  if (v <= 107) return 30;
  return 31;
}

double rc_quant_model(double b, double X, double cap, int32_t mbs) {
  // Keeps b - 7 at 1 or more, so the divisions below cannot hit zero or change sign.
  b = std::max(b, 8.0);
  double E, q;
  if (mbs <= 900) {
    E = 0.0058 * X + 1.991 * std::atan(1.41 * X / (b - 7.0)) - 0.0081 * b;
    // With E above 10 the exponential would give more than 20000, far over this cap, so it need
    // not be computed.
    if (cap == 512.0 && E > 10.0) return 512.0;
    q = (2.10785 * std::exp(E) + 0.5) / 2.0;
  } else {
    E = 0.001652 * X + 1.7165 * std::atan(2.9294 * X / (b - 7.0)) - 0.004464 * b;
    q = (4.3622 * std::exp(E) + 0.5) / 2.0;
  }
  // The negated comparison matters: NaN fails every comparison, so q > cap would let it through.
  if (!(q <= cap)) q = cap;  // also an overflow to infinity or NaN
  return q;
}

double rc_effective_quant(double q) {
  q = std::max(q, 1.0);
  double m = 1.2 * (std::sqrt(q) - 1.0) + 1.0;
  if (q > 50.0) {
    // Above 50 the square-root curve is blended back towards q, with a weight that grows from 0
    // towards 1/2. For q = 100 the curve gives 11.8, w is 1/3 and the result about 41.2.
    const double w = (q - 50.0) / (2.0 * q - 50.0);
    m = q * w + m * (1.0 - w);
  }
  return m;
}

void rc_init_sequence(venc_rate_control* rc) {
  const mpeg_v_settings& s = *rc->settings;
  rc_model& md = rc->model;
  const bool first = !rc->sequence_initialised;
  if (first) {
    rc_lookahead_start(&rc->la);
    const int32_t init[3] = {s.initial_i_fullness, s.initial_p_fullness, s.initial_b_fullness};
    // The settings are percentages, with 0 meaning unset: 80 starts the ratio at 0.8, 0 at 1.0.
    for (int t = 1; t <= 3; ++t) md.d[t] = init[t - 1] != 0 ? init[t - 1] * 0.01 : 1.0;
    md.base = 0.7;
    if (rc->fixed_frame) {
      if (rc->bit_rate < 10000000.0) {
        rc->inf("V290: bit_rate (%d) is too low for IMX encoding. Used 10 MBit instead.", rc_trunc_i32(rc->bit_rate));
        rc->bit_rate = 10000000.0;
        rc->max_bit_rate = std::max(rc->max_bit_rate, 10000000.0);
      }
      // A tiny base makes F0 tiny and K large in rc_begin_picture, so even a small deviation from
      // the even bit spread moves the quantiser strongly and holds the picture near its fixed
      // size.
      md.base = 0.001;
    }
    md.f = md.base;
    md.k = 1.8;
  }
  // Must follow the fixed-size correction of bit_rate above and precede rc_has_rate below, which
  // reads the rate in force.
  rc->bit_rate_in_force = rc_trunc_i32(rc->mode == VENC_RC_CQ ? rc->max_bit_rate : rc->bit_rate);
  vbv_init_sequence(rc, first);
  if (first && rc_has_rate(rc)) md.reaction = s.reaction_parameter > 0 ? s.reaction_parameter : 200;
  if (md.reaction < 1) md.reaction = 200;
  vbv_bits_per_frame(rc);

  if (first) {
    rc_size_stats& z = rc->sizes;
    // The extremes start inverted so that the first measured picture or window replaces both.
    z.frame_min = z.rate_min = 200000000;
    z.frame_max = z.rate_max = 0;
    z.window_counter = 0;
    z.window_started = 0;
    z.window_length = window_length_of(s);
    z.last_count = rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) : 0;
    md.q_smallest = 200;
    md.q_largest = 0;
    md.mb_count = 0;
    md.q_int_sum = 0;
  }
  rc->sequence_initialised = 1;
}

void rc_update_model_weights(venc_rate_control* rc) {
  rc_model& md = rc->model;
  const double per = rc->mbs * rc->frame_rate;
  // Both are average bits per macroblock, b1 from the configured rate and b2 from the rate in
  // force; a zero divisor gives 0.
  const double b1 = rc_div(rc->bit_rate, per), b2 = rc_div(rc->bit_rate_in_force, per);
  md.w[1] = 1.0;
  md.w[2] = 20.0 / 21.0;
  // B pictures get a smaller weight as bits become scarce. Both branches meet at 90 bits with
  // 1/1.3 = 0.77; at 45 bits the divisor is 1.3 * 136 / 91 = 1.94 and the weight about 0.51.
  md.w[3] = 1.0 / (b1 >= 90.0 ? 1.3 : 1.3 * (181.0 - b1) / 91.0);
  for (int t = 1; t <= 3; ++t) md.c0[t] = 1.0;
  md.c1[1] = md.c2[1] = md.c2[2] = 0.0;
  // These coefficients also fade to 0 with the rate and join their plateaus without a jump: at b2
  // = 45, c1[2] is 0.9 * 45 / 135 = 0.3.
  md.c1[2] = b2 >= 90.0 ? 0.9 : 0.9 * b2 / (180.0 - b2);
  md.c1[3] = b2 >= 100.0 ? 0.8 : 0.8 * b2 / (200.0 - b2);
  md.c2[3] = b2 >= 110.0 ? 0.4 : 0.4 * b2 / (220.0 - b2);
}

void rc_begin_picture(venc_rate_control* rc) {
  rc_model& md = rc->model;
  const int32_t t = type_index(rc);
  // The target T, complexity X and picture sums must be set before this call; everything the
  // macroblock functions read is derived from them here.
  md.picture_start = rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) : 0;
  md.q_sum = 0.0;
  md.q_max_code = 0.0;
  md.q_min_code = 112.0;
  md.prev_quant = md.prev_threaded = 0;
  ++rc->pictures_started;

  md.bits_per_mb = md.T / rc->mbs;
  const int64_t act = rc->picture.sums[0] < 0 ? 0 : rc->picture.sums[0];
  // The sum has 8 fraction bits. Adding 1 keeps the average usable as a divisor and matches the +
  // 1.0 in masking_factor.
  md.avg_act = static_cast<double>((act / 256) / rc->mbs) + 1.0;
  md.k = t == 1 ? 1.3 : 2.5;

  const double d = md.d[t];
  // The three pieces join at 0.5 and 1.6, where the factor is 1. Outside them the virtual buffer
  // shrinks: d = 2.0 gives base / 1.4, d = 0.3 gives base * 2/3.
  if (d > 1.6) md.f = md.base / (1.0 + d - 1.6);
  else if (d >= 0.5) md.f = md.base;
  else md.f = (d + 0.1) * md.base * 5.0 / 3.0;

  double q = rc_quant_model(md.bits_per_mb, md.X, 65536.0, rc->mbs) * d;
  // A picture without target still needs a finite conversion factor.
  md.F0 = std::max(md.T * md.f, 1e-6);
  // Chosen so that F0 * K is q: a macroblock of average activity at the picture start gets exactly
  // the modelled quantiser.
  md.K = q / md.F0;
  if (q < 1.0) {
    q = 1.0;
    md.K = 1.0 / md.F0;
  }
  const double qmax = nonlinear(rc) ? 224.0 : 124.0;
  // Only K is limited, to twice the largest scale; q itself goes on unlimited into the activity
  // map below.
  if (q > qmax) md.K = qmax / md.F0;

  q = std::max(q, 1.0);
  const double lim = nonlinear(rc) ? 55.0 : 40.0;
  double m = 1.2 * (std::sqrt(q) - 1.0) + 1.0;
  if (q > lim) {
    const double w = (q - lim) / (2.0 * q - lim);
    m = m * (1.0 - w) + w * q;
  }
  // m and h are the quantisers aimed at for flat and very busy macroblocks. For q = 16, m is 4.6
  // and h is 32. Lifting a small h keeps it above q at q = 1, where C and D would otherwise both
  // be 0.
  double h = std::min(q * q / m, 2.0 * q);
  if (h < 2.0) h = h / 2.0 + 1.0;
  // With s the relative activity, (A*s + B) / (C*s + D) is m/q at s = 0, exactly 1 at s = 1, and
  // nears h/q as s grows.
  md.A = (q - m) * h;
  md.B = m * (h - q);
  md.C = (q - m) * q;
  md.D = (h - q) * q;
}

int32_t rc_macroblock_quant(venc_rate_control* rc, int32_t j, const rc_mb_activity& m) {
  rc_model& md = rc->model;
  const bool nl = nonlinear(rc);
  int32_t q;
  if (rc->mode == VENC_RC_CQ || rc->mode == VENC_RC_CQ_STRICT) {
    q = constant_quant(rc, m);
  } else {
    const int64_t spent = rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) - md.picture_start : 0;
    // Virtual buffer fullness: the starting level plus the bits spent beyond an even share for the
    // j macroblocks already coded. Overspending raises the quantiser, underspending lowers it.
    const double F = spent + md.F0 - j * md.bits_per_mb;
    q = model_quant(rc, F, masking_factor(md, activity_measure(rc, m)), md.prev_quant);
  }
  q = legal_scale(nl, q);
  // At moderate rates a macroblock with high variance may not use the finest scales. The measured
  // windowed rate counts too, so a stream that once exceeded the limit loses these floors.
  if (rc->bit_rate_in_force <= 20000000 && rc->sizes.rate_max <= 20000000 && !rc->fixed_frame) {
    int32_t floor;
    if (!nl) floor = m.m_max < 0x2000 ? 2 : 4;
    else floor = m.m_max < 0x71D ? 1 : m.m_max < 0x2000 ? 2 : m.m_max < 0x4000 ? 3 : 4;
    q = std::max(q, floor);
  }
  count_quant(md, q);
  return q;
}

int32_t rc_macroblock_quant_threaded(venc_rate_control* rc, int32_t, const rc_mb_activity& m) {
  rc_model& md = rc->model;
  const bool nl = nonlinear(rc);
  const uint32_t ff = rc->settings->feature_flags;
  const bool model = rc->mode == VENC_RC_CBR || rc->mode == VENC_RC_VBR;
  int32_t q;
  if (!model) {
    q = constant_quant(rc, m);
  } else {
    // The macroblock index plays no part here: the fullness follows only what the writer has
    // gained since the picture start.
    const int64_t spent = rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) - md.picture_start : 0;
    double g = masking_factor(md, activity_measure(rc, m));
    if (rc->aq != nullptr && rc->aq->mode != AQ_OFF) g = aq_masking_factor(*rc->aq, g, m.brightness, m.contrast);
    q = model_quant(rc, spent + md.F0, g, md.prev_threaded);
  }
  q = legal_scale(nl, q);
  if (model && !rc->fixed_frame) {
    int32_t floor = nl ? 1 : 2;
    if (!nl && (ff & MPEG_V_FEATURE_STATIC_QUANT_FLOORS)) {
      const uint32_t v = m.m_max;
      floor = v >= 0x20000 ? 14 : v >= 0x10000 ? 12 : v >= 0x8000 ? 10 : v >= 0x4000 ? 8 : v >= 0x2000 ? 6 : 4;
    }
    q = std::max(q, floor);
  }
  if ((ff & MPEG_V_FEATURE_STATIC_QUANT_FLOORS) && rc->vbv.static_floor != 0 &&
      (rc->picture.sums[1] != 0 || rc->picture.sums[2] != 0 || rc->picture.sums[3] != 0)) {
    q = std::max(q, rc->vbv.static_floor);
    rc->la.gop_carry = 0;
  }
  // Applied after the floors, so the configured maximum wins over them.
  const int32_t qmax_code = rc->params->max_quant[type_index(rc) - 1];
  const int32_t qmax = nl ? rc_nonlinear_scale(std::clamp(qmax_code, 1, 31)) : 2 * std::clamp(qmax_code, 1, 31);
  q = std::min(q, qmax);
  // Comes last and overrides even the maximum: a linear max_quant of 1 limits q to 2, and this
  // raises it to 4 unless each macroblock has its own slice.
  if (q < 4 && !rc->picture.mb_slice_mode) q = 4;
  // Stores the value after all limits, so the hysteresis of the next macroblock compares with the
  // quantiser really used.
  md.prev_threaded = q;
  const int32_t code = code_of(nl, q);
  md.q_min_code = std::min<double>(md.q_min_code, code);
  md.q_max_code = std::max<double>(md.q_max_code, code);
  count_quant(md, code);
  return q;
}

void rc_order_ratios(double d[4], int32_t t, double value) {
  // A type whose ratio rises past the types above it in the order takes them along, so the
  // coarser quantiser it asks for takes effect; a ratio that falls stops at the types below
  // it, so a type that spends too little never makes the others spend more.
  if (t > 1) value = std::max(value, d[t - 1]);
  d[t] = value;
  for (int32_t i = t + 1; i <= 3; ++i) d[i] = std::max(d[i], d[i - 1]);
}

void rc_end_of_picture(venc_rate_control* rc) {
  rc_model& md = rc->model;
  const int32_t t = type_index(rc);
  double d = md.d[t];
  // A zero-motion repeat says nothing about the quantiser model, so the ratio and the stored sums
  // keep their values.
  if (!rc->picture.zero_motion) {
    for (int i = 0; i < 4; ++i) md.last_sums[t][i] = rc->picture.sums[i];
    const double S = static_cast<double>(rc->vbv.S), T = md.T;
    const double den = (0.3 * S + 2.0 * T) * md.k;
    // The ratio is unchanged when S equals T. With S twice T and k = 2.5 it grows by 2.3 / (2.6 *
    // 2.5), about 35 percent.
    if (den > 0.0) d *= 1.0 + 2.3 * (S - T) / den;
  }
  if (!std::isfinite(d)) d = 1.0;
  d = std::clamp(d, 0.3, 3.0);
  // The statistics take the type's own clamped ratio, before the ordering below may raise it.
  const double stored = d;
  rc_order_ratios(md.d, t, d);
  for (int i : {t, 4}) {
    rc_type_stats& st = rc->stats[i];
    ++st.pictures;
    st.d_sum += stored;
    st.complexity_sum += static_cast<uint64_t>(std::max(md.X, 0));
    ++st.quant_pictures;
    st.quant_sum += md.q_sum / rc->mbs;
  }
}

void rc_update_picture_size_stats(venc_rate_control* rc) {
  const int32_t st = rc->picture.structure;
  if (st != 3) {
    // A field pair is measured once, at its second field, so that size covers the whole frame.
    const bool second = rc->picture.top_field_first ? st == 2 : st == 1;
    if (!second) return;
  }
  rc_size_stats& z = rc->sizes;
  const int64_t count = rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) : 0;
  const int64_t size = count - z.last_count;
  z.last_count = count;
  z.frame_max = std::max(z.frame_max, size);
  z.frame_min = std::min(z.frame_min, size);
  if (rc->picture.type == VENC_PICTURE_I) {
    const int64_t total = count + rc->vbv.B;
    if (z.window_started && z.window_counter >= z.window_length && z.window_counter > 0) {
      const int64_t rate = z.window_length * (total - z.window_start) / z.window_counter;
      z.rate_min = std::min(z.rate_min, rate);
      z.rate_max = std::max(z.rate_max, rate);
      // The zero also makes the next test open a new window at this same total, so windows adjoin
      // without a gap.
      z.window_counter = 0;
    }
    if (!z.window_started || z.window_counter == 0) {
      z.window_start = total;
      z.window_started = 1;
    }
  }
  ++z.window_counter;
}
