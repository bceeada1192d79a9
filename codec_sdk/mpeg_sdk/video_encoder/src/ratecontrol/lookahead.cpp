// Look-ahead bit allocation and frame skipping.
#include "lookahead.h"

#include <algorithm>
#include <cmath>

#include "quantisation.h"
#include "rate_control.h"
#include "status.h"

namespace {

int32_t type_of(const plan_entry* e) { return e->type >= 1 && e->type <= 3 ? e->type : 3; }

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Steps shared by the one-pass and the fixed-frame-size targets: the window in coding
// order, predicted statistics for unanalysed entries, the model weights and every entry's
// complexity. Returns the window length; W receives the entries.
int32_t prepare_window(venc_rate_control* rc, int32_t ei, int32_t buffer, plan_entry** W) {
  v_content* c = rc->content;
  plan_entry& E = c->entries[ei];
  int32_t idx[VENC_LOOKAHEAD_MAX];
  const int32_t n = rc_build_window(rc, ei, c->window_length, idx, VENC_LOOKAHEAD_MAX);
  for (int32_t j = 0; j < n; ++j) W[j] = &c->entries[idx[j]];

  plan_history h;
  plan_history_stats(c, ei, (E.state & PLAN_MEASURED) ? 1 : 0, &h);
  uint32_t A = h.activity;
  if (h.count[1] > 0) A = static_cast<uint32_t>((static_cast<uint64_t>(rc_trunc_u32(h.i_s0)) + A + 1) >> 1);

  for (int32_t j = 0; j < n; ++j) {
    plan_entry& e = *W[j];
    if (e.state & PLAN_STATS_FIXED) continue;
    const int32_t t = type_of(&e);
    const bool measured = (e.state & PLAN_MEASURED) != 0;
    if (!measured) e.activity = A;
    if (t != 2) {
      for (int k : {0, 1, 3, 4}) e.p_stats[k] = h.p_stats[k];
    }
    if (t != 3) {
      for (int k : {0, 1, 2}) e.b_stats[k] = h.b_stats[k];
    }
    e.p_stats[2] = h.p_stats[2];
    e.p_stats[5] = h.p_stats[5];
    e.b_stats[3] = h.b_stats[3];
    e.state = (e.state & ~0xF0u) | PLAN_STATS_PRESENT;
    if (!measured) {
      if (t == 1) {
        e.s[0] = h.i_s0;
        e.s[1] = e.s[2] = 0.0;
      } else if (t == 2) {
        e.s[0] = h.p_s[0];
        e.s[1] = h.p_s[1];
        e.s[2] = 0.0;
      } else {
        for (int k = 0; k < 3; ++k) e.s[k] = h.b_s[k];
      }
      e.state = (e.state & ~0x3u) | PLAN_DERIVED;
    }
  }

  rc_update_model_weights(rc);
  E.buffer_before = buffer;
  const rc_model& md = rc->model;
  for (int32_t j = 0; j < n; ++j) {
    plan_entry& e = *W[j];
    const int32_t t = type_of(&e);
    if (t == 1) {
      e.s[0] = e.activity;
      e.s[1] = e.s[2] = 0.0;
      e.overhead = 0.0;
    } else if (t == 2) {
      e.s[0] = e.p_stats[0];
      e.s[1] = e.p_stats[1];
      e.s[2] = 0.0;
      e.overhead = e.p_stats[2];
    } else {
      for (int k = 0; k < 3; ++k) e.s[k] = e.b_stats[k];
      e.overhead = e.b_stats[3];
    }
    e.complexity = std::sqrt(md.c0[t] * e.s[0] + md.c1[t] * e.s[1] + md.c2[t] * e.s[2] + 1.0);
  }
  rc->model.X = rc_trunc_i32(E.complexity);
  return n;
}

// Fullness before each entry from the first entry's value (refill per, limit U).
void propagate_buffer(plan_entry* const* W, int32_t n, int64_t per, int64_t U) {
  int64_t F = W[0]->buffer_before;
  for (int32_t j = 0; j < n; ++j) {
    W[j]->buffer_before = clamp32(F);
    F -= W[j]->bits;
    F = F < 0 ? per : F + per;
    F = std::min(F, U);
  }
}

// Excess above the overflow line L over the window, and the sum of the bits.
int64_t overflow_excess(plan_entry* const* W, int32_t n, int64_t per, int64_t L, int64_t* sum) {
  int64_t F = W[0]->buffer_before, excess = 0;
  *sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    F = F - W[j]->bits + per;
    *sum += W[j]->bits;
    if (F > L) {
      excess += F - L;
      F = L;
    }
  }
  return excess;
}

}  // namespace

int64_t rc_shape_target(int64_t t, int64_t B, int64_t U, int32_t type, int32_t* c) {
  if (B < 0) {
    *c = 3;
    return 0;
  }
  const int64_t tp = U > 0 ? rc_trunc_i64(static_cast<double>(t) * static_cast<double>(B + 4 * U) / (5.0 * U)) : t;
  auto x = [B](int64_t k) { return (k * B) >> 4; };
  if (tp <= x(9)) return tp;
  const int32_t near3 = U < 3 * B ? 1 : 2;
  const int32_t near4 = U < 4 * B ? 1 : 2;
  if (type == VENC_PICTURE_I) {
    if (tp > x(35)) return *c = 2, x(15);
    if (tp > x(20)) return *c = 2, x(14);
    if (tp > x(16)) return *c = 2, x(13);
    if (tp > x(14)) return *c = near4, x(12);
    if (tp > x(12)) return *c = near4, x(11);
    *c = 0;
    return tp;
  }
  if (tp > x(35)) return *c = 2, x(15);
  if (tp > x(29)) return *c = 2, x(14);
  if (tp > x(20)) return *c = 2, x(13);
  if (tp > x(17)) return *c = 2, x(12);
  if (tp > x(15)) return *c = 2, x(11);
  if (tp > x(13)) return *c = 2, x(10);
  if (tp > x(11)) return *c = near3, x(10);
  *c = near3;
  return x(9);
}

int32_t rc_build_window(venc_rate_control* rc, int32_t e, int32_t n, int32_t* window, int32_t capacity) {
  const v_content* c = rc->content;
  const plan_entry& E = c->entries[e];
  n = std::clamp(n, 1, capacity);
  const int32_t M = rc->gop_m > 0 ? rc->gop_m : 1;
  const bool anchor = type_of(&E) != 3;

  int32_t start = e;
  if (anchor && E.frame != c->gop_start) {
    for (int32_t k = 0; k < VENC_PICTURE_RING; ++k) {
      const plan_entry& p = c->entries[plan_prev(start)];
      if (!(p.state & PLAN_IN_USE) || (p.state & PLAN_CODED) || p.type != VENC_PICTURE_B || p.frame != E.frame - k - 1) break;
      start = plan_prev(start);
    }
  }

  for (int32_t j = 0; j < n; ++j) window[j] = -1;
  int32_t pos = anchor ? 1 : 0;
  int32_t reserved = anchor ? 0 : -1;
  int32_t extra = 0;
  for (int32_t idx = start, steps = 0; steps < VENC_PLAN_ENTRIES; idx = plan_next(idx), ++steps) {
    if (pos >= n) {
      // Only the anchor of the last reserved position is still wanted.
      if (reserved < 0 || reserved >= n || extra++ >= M) break;
    }
    const plan_entry& p = c->entries[idx];
    if (!(p.state & PLAN_IN_USE) || p.type == 0) break;  // planned range ends here
    if (idx != e && (p.state & PLAN_CODED) && p.type == VENC_PICTURE_B) continue;
    if (p.type == VENC_PICTURE_B) {
      if (pos < n) window[pos++] = idx;
      continue;
    }
    const bool coded_other = idx != e && (p.state & PLAN_CODED);
    if (!coded_other && reserved >= 0 && reserved < n) window[reserved] = idx;
    if (pos >= n) break;
    reserved = pos++;
  }
  // A reserved position that no anchor filled (the plan ended) is dropped, so the window
  // only ever holds planned entries.
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    if (window[j] >= 0) window[count++] = window[j];
  if (count == 0 || window[0] != e) {
    window[0] = e;
    count = 1;
  }
  return count;
}

double rc_abr_bit_rate(venc_rate_control* rc, double x) {
  rc_lookahead& la = rc->la;
  const double r = rc->model.reaction > 0 ? rc->model.reaction : 200;
  if (!la.abr_started) {
    la.abr_sum = x;
    la.abr_weight = 1.0;
    la.abr_started = 1;
  } else {
    const double a = 1.0 / r;
    la.abr_sum = la.abr_sum * (1.0 - a) + a * x;
    la.abr_weight = la.abr_weight * (1.0 - a) + a;
  }
  const double avg = rc_div(la.abr_sum, la.abr_weight, x);
  const double ratio = rc_div(8.0 * x + avg + 1.0, 8.0 * avg + x + 1.0, 1.0);
  const double R1 = rc->bit_rate * ratio;
  const double corr = rc_div(static_cast<double>(rc->vbv.deviation) * rc->frame_rate, rc->bit_rate * r) + 1.0;
  double R = ((ratio < 1.0 && corr < 1.0) || (ratio > 1.0 && corr > 1.0)) ? R1 : corr * R1;
  if (rc->max_bit_rate > 0.0) R = std::min(R, rc->max_bit_rate);
  R = std::max(R, rc->min_bit_rate);
  return std::isfinite(R) ? R : rc->bit_rate;
}

int32_t rc_distribute_window_bits(venc_rate_control* rc, plan_entry* const* W, int32_t n, double Bt,
                                  const double weights[3]) {
  const rc_model& md = rc->model;
  const int32_t mbs = rc->mbs;
  double w[4] = {0.0, weights[0], weights[1], weights[2]};
  int64_t overhead = 0;
  for (int32_t j = 0; j < n; ++j) overhead += rc_trunc_i64(W[j]->overhead);
  const double S = static_cast<double>(overhead) * mbs;
  const bool set_aside = S < Bt;
  if (set_aside) Bt -= S;

  int32_t count[4] = {};
  for (int32_t j = 0; j < n; ++j) ++count[type_of(W[j])];
  for (int iteration = 0; iteration < 5; ++iteration) {
    double Z = w[type_of(W[0])] * W[0]->complexity;
    for (int32_t j = 1; j < n; ++j) Z = std::trunc(Z) + w[type_of(W[j])] * W[j]->complexity;
    const double tz = std::trunc(Z);
    double qsum[4] = {};
    for (int32_t j = 0; j < n; ++j) {
      plan_entry& e = *W[j];
      const int32_t t = type_of(&e);
      e.bits = tz > 0.0 ? rc_trunc_i32(Bt * w[t] * e.complexity / tz) : rc_trunc_i32(Bt / n);
      qsum[t] += rc_quant_model(e.bits / mbs, e.complexity, 512.0, mbs) * md.d[t];
    }
    double q[4];
    for (int t = 1; t <= 3; ++t) q[t] = count[t] ? qsum[t] / count[t] : 255.0;
    if (iteration == 4) break;
    const bool I = count[1] > 0, P = count[2] > 0, B = count[3] > 0;
    if (I && P && q[1] > 0.85 * q[2] && q[1] > 4.0) {
      w[1] *= std::min(q[1] / (0.85 * q[2]), 1.2);
    } else if (I && P && q[2] > 1.5 * q[1] && q[1] <= 18.0) {
      w[1] /= std::min(q[2] / (1.5 * q[1]), 1.15);
    } else if (P && B && q[2] > 0.85 * q[3] && q[2] > 10.0) {
      const double r = q[2] / (0.85 * q[3]);
      w[3] *= r <= 1.2 ? 1.0 / r : 0.8333333333333334;
    } else if (P && B && q[3] > 1.6 * q[2] && q[2] < 22.0) {
      w[3] *= std::min(q[3] / (1.6 * q[2]), 1.15);
    } else {
      break;
    }
  }
  if (set_aside) {
    for (int32_t j = 0; j < n; ++j) W[j]->bits = rc_trunc_i32(W[j]->bits + mbs * W[j]->overhead);
  }
  return W[0]->bits;
}

int32_t rc_target_fixed_frame(venc_rate_control* rc, int32_t frame, int32_t frame_bits) {
  const int32_t ei = plan_lookup(rc->content, frame);
  plan_entry* W[VENC_LOOKAHEAD_MAX];
  prepare_window(rc, ei, rc->vbv.B, W);
  plan_entry& E = rc->content->entries[ei];
  E.bits = clamp32((int64_t{frame_bits} * 98 - 34496) / 100);
  return E.bits;
}

int32_t rc_target_lookahead(venc_rate_control* rc, int32_t frame, int32_t B) {
  v_content* c = rc->content;
  const int32_t ei = plan_lookup(c, frame);
  plan_entry& E = c->entries[ei];
  plan_entry* W[VENC_LOOKAHEAD_MAX];
  const int32_t n = prepare_window(rc, ei, B, W);
  const int64_t U = rc->vbv.U, V = rc->vbv.V;
  const int32_t mbs = rc->mbs;
  const double fr = rc->frame_rate;

  // Budget of the window.
  double R = rc->bit_rate;
  if (rc->mode != VENC_RC_CBR) {
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) sum += W[j]->complexity;
    R = rc_abr_bit_rate(rc, sum / n);
    rc->bit_rate_in_force = rc_trunc_i32(R);
  }
  const double budget = n * R / fr + (rc->la.gop_carry >> 1);
  const double weights[3] = {rc->model.w[1], rc->model.w[2], rc->model.w[3]};
  rc_distribute_window_bits(rc, W, n, budget, weights);
  const int64_t per = rc_trunc_i64(R / fr);

  // No picture above the upper limit; the excess goes to the others.
  int64_t excess = 0;
  int32_t under = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (W[j]->bits > U) {
      excess += W[j]->bits - U;
      W[j]->bits = clamp32(U);
    } else {
      ++under;
    }
  }
  if (excess > 0 && under > 0) {
    const int64_t share = excess / under;
    for (int32_t j = 0; j < n; ++j)
      if (W[j]->bits < U) W[j]->bits = clamp32(std::min<int64_t>(W[j]->bits + share, U));
  }

  // Caller's request to steer the fullness towards an emptiness goal.
  rc_steering& fr_req = rc->la.fullness;
  if (fr_req.frames > 0) {
    const int32_t k = --fr_req.frames;
    if (k < n - 1) {
      const int64_t f = W[k]->buffer_before, g = V - fr_req.goal;
      const int64_t diff = g < f ? f - g : g - f;
      const int64_t sign = g < f ? 1 : -1;
      for (int32_t j = 0; j <= k; ++j) {
        W[j]->bits = clamp32(W[j]->bits + sign * (diff / (k + 1)));
        W[j]->buffer_before = clamp32(W[j]->buffer_before - sign * ((j + 1) * diff / (k + 1)));
      }
    }
  }
  // Caller's request to keep the fullness above a floor.
  rc_steering& fl = rc->la.floor;
  if (fl.frames > 0) {
    const int32_t m = --fl.frames;
    if (m < n - 1) {
      int64_t F = V - U + E.buffer_before - E.bits;
      int64_t sum = E.bits;
      bool capped = false;
      for (int32_t j = 1; j < m; ++j) {
        F += per;
        if (F > V) {
          F = V;
          capped = true;
        }
        F -= W[j]->bits;
        sum += W[j]->bits;
      }
      if (!capped && F <= fl.goal && sum > 0) {
        const double need = static_cast<double>(fl.goal - F);
        for (int32_t j = 0; j <= m; ++j) {
          const int32_t take = rc_trunc_i32(W[j]->bits * need / static_cast<double>(sum));
          W[j]->bits -= take;
          W[j]->buffer_before = clamp32(int64_t{W[j]->buffer_before} + take);
        }
        for (int32_t j = 1; j < n; ++j)
          W[j]->buffer_before =
              clamp32(std::min<int64_t>(int64_t{W[j - 1]->buffer_before} - W[j - 1]->bits + per, U));
      }
    }
  }

  // Buffer simulation over the window.
  int64_t F = E.buffer_before, deficit = 0, allocated = 0, upto = 0;
  int32_t last = -1;
  for (int32_t j = 0; j < n; ++j) {
    W[j]->buffer_before = clamp32(F);
    F -= W[j]->bits;
    allocated += W[j]->bits;
    if (F < 0) {
      deficit += -F;
      upto = allocated;
      last = j;
      F = per;
    } else {
      F += per;
    }
    F = std::min(F, U);
  }

  if (deficit == 0) {
    if (E.bits > E.buffer_before) {
      rc->inf("vbv-clamped on frame: %d", E.frame);
      E.bits = E.buffer_before;
    } else if (rc->mode == VENC_RC_CBR) {
      const int64_t L = (U * 31) >> 5;
      int64_t sum = 0;
      int64_t ex = overflow_excess(W, n, per, L, &sum);
      for (int iteration = 0; iteration < 8 && ex > 0 && sum > 0; ++iteration) {
        const double a = static_cast<double>(ex) / n;
        const double dsum = static_cast<double>(sum);
        const int64_t d = rc_trunc_i64(a * (1.0 - E.bits / dsum));
        if (d < 1) break;
        if (E.bits + d > E.buffer_before) {
          E.bits = E.buffer_before;
          break;
        }
        for (int32_t j = 0; j < n; ++j) W[j]->bits = rc_trunc_i32(W[j]->bits + a * (1.0 - W[j]->bits / dsum));
        ex = overflow_excess(W, n, per, L, &sum);
      }
    }
  } else {
    int32_t count[4] = {};
    int64_t S[4] = {};
    for (int32_t j = 0; j <= last; ++j) {
      ++count[type_of(W[j])];
      S[type_of(W[j])] += W[j]->bits;
    }
    if (upto < deficit) {
      E.bits = 0;
      rc->inf("can't maintain vbv-integrity on frame: %d", E.frame);
    } else {
      const double D = static_cast<double>(deficit);
      double k[4] = {0.0, 1.0, 1.2, 1.8};
      if (D < 0.4 * S[3]) {
        k[1] = 0.0, k[2] = 0.0, k[3] = 1.0;
      } else if (D < 0.5 * S[3] + 0.3 * S[2]) {
        k[1] = 0.0, k[2] = 1.0, k[3] = 1.6;
      }
      const double z = k[1] * S[1] + k[2] * S[2] + k[3] * S[3];
      if (z > 0.0) {
        for (int32_t j = 0; j <= last; ++j) {
          const int32_t t = type_of(W[j]);
          W[j]->bits -= rc_trunc_i32(k[t] * S[t] / z * D / count[t]);
        }
      }
      propagate_buffer(W, n, per, U);
    }
  }

  // Shaping by the fullness, reduction, and the smallest target.
  int32_t cflag = E.bits > U ? 1 : 0;
  int64_t t = std::min<int64_t>(E.bits, U);
  t = rc_shape_target(t, B, U, type_of(&E), &cflag);
  const int32_t p = rc->settings->target_reduction_percent;
  if (p != 0) t -= (p * t) / 100;
  const int64_t smallest = 8 * int64_t{mbs} + mbs / 2;
  t = std::max<int64_t>(t, smallest);
  E.bits = clamp32(t);

  double q = rc_quant_model(static_cast<double>(t / mbs), E.complexity, 512.0, mbs) * rc->model.d[type_of(&E)];
  if (B < 0 && E.complexity != 0.0) q = 255.0;

  // Skip decision for anchors.
  rc_lookahead& la = rc->la;
  la.skip_count = 0;
  if (la.skip_allowance != -2 && (rc->mode == VENC_RC_CBR || rc->mode == VENC_RC_VBR) && cflag != 1 &&
      type_of(&E) != 3 && rc->gop_n > 1) {
    const double y = rc_effective_quant(q);
    static constexpr double kLinear[4] = {60, 55, 50, 45}, kNonLinear[4] = {80, 70, 60, 50};
    const double* th = rc->picture.q_scale_type ? kNonLinear : kLinear;
    const int32_t level = y > th[0] ? 4 : y > th[1] ? 3 : y > th[2] ? 2 : y > th[3] ? 1 : 0;
    if (la.skip_allowance < level) {
      if (la.skip_allowance == -1) {
        rc->err("Attention: Encoder needs to skip frame %d. Abort.", E.frame);
        rc->abort = 1;
      }
      la.skip_allowance = level;
    }
  }
  const int32_t A = la.skip_allowance, nb = rc->nb_last;
  int32_t skip = 0;
  if (A > 0 && nb > 0) skip = 1;
  if (A > 1 && nb > 1) skip = 2;
  if (A == 3) skip = nb;
  if (A == 4) skip = nb + 1;
  if (skip != 0 && type_of(&E) != 3) {
    static constexpr char kLetters[4] = {'I', 'I', 'P', 'B'};
    rc->inf("%c:local_skipped = %d, base_min=%d, enc_comp=%d, T= %d", kLetters[type_of(&E)], skip, rc_trunc_i32(q),
            rc_trunc_i32(E.complexity), E.bits);
    int64_t bits = E.bits;
    // The skipped pictures' shares come from the window; past its end there is nothing more.
    for (int32_t j = 1; j <= skip && j < n; ++j) bits += rc_trunc_i64(0.7 * W[j]->bits);
    // The cap by the fullness never takes the target below the smallest one (an empty
    // buffer would otherwise give a negative target).
    E.bits = clamp32(std::max(std::min<int64_t>(bits, (14 * int64_t{B}) >> 4), smallest));
    la.skip_count = skip;
  }
  if ((rc->settings->feature_flags & MPEG_V_FEATURE_STATIC_QUANT_FLOORS) && rc->vbv.static_floor != 0 &&
      type_of(&E) == 1)
    rc->vbv.static_floor = 0;
  return E.bits;
}

int32_t rc_target_pass2(venc_rate_control* rc, int32_t frame, int32_t B) {
  const plan_entry& E = rc->content->entries[plan_lookup(rc->content, frame)];
  const int32_t target = E.bits;
  vbv_plan_bits_per_frame(&rc->vbv, target);
  int64_t c = (rc->vbv.deviation + 15) >> 5;
  c = std::min<int64_t>(c, B >> 3);
  c = std::max<int64_t>(c, -(target >> 1));
  int64_t t = std::min<int64_t>(target + c, (13 * int64_t{B}) >> 4);
  rc_update_model_weights(rc);
  t = std::max<int64_t>(t, 7 * int64_t{rc->mbs});
  const int32_t ty = type_of(&E);
  const rc_model& md = rc->model;
  rc->model.X = rc_trunc_i32(std::sqrt(md.c0[ty] * E.s[0] + md.c1[ty] * E.s[1] + md.c2[ty] * E.s[2] + 1.0));
  return clamp32(t);
}

void rc_lookahead_start(rc_lookahead* la) {
  la->abr_sum = la->abr_weight = 0.0;
  la->abr_started = 0;
}
