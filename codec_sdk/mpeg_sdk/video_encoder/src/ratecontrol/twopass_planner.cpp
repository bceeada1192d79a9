// Two-pass planning: complexity of every first-pass picture, balanced bits per macroblock of
// the picture types, distribution of the sequence's bits by a power law of complexity, the
// fit into the decoder buffer, and the plan written in display order. Also the operations
// of the second pass that take their picture types and bits from the plan.
#include "twopass_planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quantisation.h"
#include "rate_control.h"
#include "status.h"

namespace {

constexpr int32_t kBins = 1024;

// Working tables of one planning run.
struct plan_tables {
  int32_t hist[4][kBins];   // complexity bins of I, P, B ([1..3])
  double per_bin[4][kBins]; // bits per macroblock of a bin
  int32_t overhead[kBins];  // overhead bins
};

int32_t type_of(const twopass_record& r) { return r.w[TWOPASS_W_TYPE] >= 1 && r.w[TWOPASS_W_TYPE] <= 3 ? r.w[TWOPASS_W_TYPE] : 3; }
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t overhead_bin(const twopass_record& r) { return std::clamp<int32_t>(r.w[TWOPASS_W_OVERHEAD], 0, kBins - 1); }

double complexity_of(const rc_model& md, const twopass_record& r) {
  const int32_t t = type_of(r);
  const double a = r.w[TWOPASS_W_S0], b = r.w[TWOPASS_W_S1], c = r.w[TWOPASS_W_S2];
  const double v = md.c0[t] * a * a + md.c1[t] * b * b + md.c2[t] * c * c + 1.0;
  return v > 0.0 ? std::sqrt(v) : 0.0;
}
int32_t complexity_bin(double c) { return std::clamp<int32_t>(rc_trunc_i32(c + 0.5), 0, kBins - 1); }

// Reads part 0 (coding order) and writes every record to part 1 in display order: an I or
// P record is held back until the B records that follow it in coding order are written.
// `bits`, when given, replaces word 11 of the k-th record of part 0. False when a part
// could not be opened.
bool copy_in_display_order(twopass_link* l, const two_pass_entry* bits, int32_t n) {
  if (twopass_open_read(l, 0) != 0) return false;
  if (twopass_open_write(l, 1) != 0) {
    twopass_close(l, 0);
    return false;
  }
  twopass_record r, held{};
  bool holding = false;
  for (int32_t k = 0; twopass_read(l, 0, &r) == 0; ++k) {
    if (bits != nullptr) r.w[TWOPASS_W_BITS] = k < n ? bits[k].bits : 0;
    if (type_of(r) == 3) {
      twopass_write(l, 1, r);
      continue;
    }
    if (holding) twopass_write(l, 1, held);
    held = r;
    holding = true;
  }
  if (holding) twopass_write(l, 1, held);
  twopass_close(l, 1);
  twopass_close(l, 0);
  return true;
}

// Display order into coding order: each anchor moves in front of the B run before it.
void to_coding_order(two_pass_entry* e, int32_t n) {
  int32_t run_start = 0;  // first B of the current run
  for (int32_t i = 0; i < n; ++i) {
    if (e[i].type == VENC_PICTURE_B) continue;
    if (run_start < i) {
      const two_pass_entry anchor = e[i];
      std::memmove(e + run_start + 1, e + run_start, sizeof(two_pass_entry) * static_cast<size_t>(i - run_start));
      e[run_start] = anchor;
    }
    run_start = i + 1;
  }
}

}  // namespace

int64_t two_pass_vbv_fit(two_pass_entry* e, int32_t n, int64_t F0, int64_t U, int64_t p) {
  const int64_t lo = U / 8, h = 3 * U / 4;
  int64_t deficit = 0;
  for (int32_t iteration = 0; iteration < 11 && n > 0; ++iteration) {
    int64_t F = F0;
    for (int32_t i = 0; i < n; ++i) {
      e[i].mark = 0;
      e[i].before = clamp32(F);
      int64_t a = F - e[i].bits;
      if (a < lo) {
        for (int32_t j = i; j > 0 && e[j].before <= h && !e[j].mark; --j) e[j].mark = 1;
        a = lo;
      }
      F = std::min(a + p, U);
    }
    int64_t freed = 0;
    int32_t marked = 0;
    for (int32_t s = 0; s < n;) {
      if (!e[s].mark) {
        ++s;
        continue;
      }
      int32_t t = s;
      while (t + 1 < n && e[t + 1].mark) ++t;
      int64_t M = 0;
      for (int32_t j = s; j <= t; ++j) M += e[j].bits;
      const double room = static_cast<double>(e[s].before) + static_cast<double>(p) * (t - s) - static_cast<double>(lo);
      for (int32_t j = s; j <= t; ++j) {
        ++marked;
        if (M <= 0) continue;
        const int32_t now = clamp32(rc_trunc_i64(e[j].bits * room / static_cast<double>(M)));
        freed += int64_t{e[j].bits} - now;
        e[j].bits = now;
      }
      s = t + 1;
    }
    // When every picture is marked there is nowhere to put the freed bits.
    if (n > marked) {
      const int64_t share = freed / (n - marked);
      for (int32_t i = 0; i < n; ++i)
        if (!e[i].mark) e[i].bits = clamp32(e[i].bits + share);
    }
    deficit = 0;
    int32_t underflows = 0;
    F = F0;
    for (int32_t i = 0; i < n; ++i) {
      e[i].before = clamp32(F);
      int64_t a = F - e[i].bits;
      if (a < 0) {
        deficit += -a;
        ++underflows;
        a = 0;
      }
      F = std::min(a + p, U);
    }
    if (underflows == 0) break;
  }
  return deficit;
}

bool two_pass_plan(venc_rate_control* rc) {
  twopass_link* l = rc->two_pass;
  if (l == nullptr) return false;
  // 1. The statistics in display order.
  if (!copy_in_display_order(l, nullptr, 0)) return false;
  // 2. Model coefficients.
  rc_update_model_weights(rc);
  const rc_model& md = rc->model;

  if (twopass_open_read(l, 1) != 0) return false;
  const int32_t count = clamp32(twopass_record_count(l, 1));
  if (count <= 0) {
    // No statistics: there is nothing to plan.
    twopass_close(l, 1);
    return false;
  }
  const size_t bytes = sizeof(plan_tables) + sizeof(two_pass_entry) * static_cast<size_t>(count);
  void* block = rc->content != nullptr && rc->content->allocate != nullptr ? rc->content->allocate(bytes) : nullptr;
  if (block == nullptr) {
    twopass_close(l, 1);
    rc->err("Two-pass planner: cannot allocate memory for the plan of %d pictures.", count);
    return false;
  }
  std::memset(block, 0, bytes);
  auto* tb = static_cast<plan_tables*>(block);
  auto* plan = reinterpret_cast<two_pass_entry*>(static_cast<uint8_t*>(block) + sizeof(plan_tables));

  // 3. Counts, sums and histograms.
  int64_t overhead_sum = 0;
  int32_t n[4] = {};
  double csum[4] = {};
  twopass_record r;
  for (int32_t k = 0; k < count && twopass_read(l, 1, &r) == 0; ++k) {
    const int32_t t = type_of(r);
    tb->overhead[overhead_bin(r)] += 1;
    overhead_sum += std::max<int32_t>(r.w[TWOPASS_W_OVERHEAD], 0);
    const double c = complexity_of(md, r);
    csum[t] += c;
    tb->hist[t][complexity_bin(c)] += 1;
    ++n[t];
  }
  const int32_t total_pictures = n[1] + n[2] + n[3];

  // 4. Averages.
  const double o = rc_div(static_cast<double>(overhead_sum), total_pictures);
  double c[4] = {};
  for (int t = 1; t <= 3; ++t) c[t] = rc_div(csum[t], n[t]);
  const double b = rc_div(rc->bit_rate, static_cast<double>(rc->mbs) * rc->frame_rate);
  // 5. Overhead share and the texture budget.
  const double k = b < 3.0 * o ? rc_div(b, 3.0 * o, 1.0) : 1.0;
  const double b1 = b - o * k;
  const double total = b1 * total_pictures;
  const double scale = rc_div(total, n[1] * c[1] + n[2] * c[2] + n[3] * c[3]);
  // 6. I pictures.
  double bt[4] = {};
  double q[4] = {};
  bt[1] = scale * c[1];
  q[1] = rc_quant_model(bt[1], c[1], 512, rc->mbs);
  if (n[1] > 0 && q[1] > 8.0) {
    const double bmax = rc_div(b1 * total_pictures * c[1], 0.5 * (n[2] * c[2] + n[3] * c[3]) + n[1] * c[1]);
    double g = 8.0;
    for (int32_t i = 0; i < 8 && q[1] > 8.0; ++i) {
      bt[1] = std::min(rc_div((1.0 + g) * q[1] - 8.0, q[1] * g) * bt[1], bmax);
      q[1] = rc_quant_model(bt[1], c[1], 512, rc->mbs);
      g = 0.75 * g + 1.0;
    }
  }
  // 7. P and B pictures share what the I pictures leave.
  const double scale2 = rc_div(total, n[3] * c[3] + n[1] * rc_div(bt[1], scale) + n[2] * c[2]);
  bt[2] = scale2 * c[2];
  bt[3] = scale2 * c[3];
  q[2] = rc_quant_model(bt[2], c[2], 512, rc->mbs);
  q[3] = rc_quant_model(bt[3], c[3], 512, rc->mbs);
  // 8. P pictures not coarser than the mean of I and B allows.
  if (n[2] > 0 && n[3] > 0) {
    const double qt = rc_trunc_i32((7.0 * q[1] + q[3]) / 8.0);
    if (qt < q[2]) {
      const double pool = n[2] * bt[2] + n[3] * bt[3];
      const double bp2 = std::min(rc_div((2.0 * q[2] - qt) * bt[2], q[2]), pool / n[2]);
      bt[3] = (pool - n[2] * bp2) / n[3];
      bt[2] = bp2;
    }
  }
  // 9.
  for (int t = 1; t <= 3; ++t) bt[t] = std::max(bt[t], 8.0);
  // 10. Bits per macroblock of every complexity bin.
  for (int t = 1; t <= 3; ++t) {
    if (n[t] == 0) continue;
    double S = 0.0;
    for (int32_t i = 0; i < kBins; ++i) {
      tb->per_bin[t][i] = std::pow(static_cast<double>(i) * i + 8.0 * c[t] / bt[t] + 1.0, 0.57);
      S += tb->hist[t][i] * tb->per_bin[t][i];
    }
    const double f = rc_div(n[t] * bt[t], S);
    for (int32_t i = 0; i < kBins; ++i) tb->per_bin[t][i] *= f;
  }
  // 11. Allocation in display order from the remaining budget.
  double R = rc_div(rc->bit_rate * count, rc->frame_rate);
  const int32_t per_frame = rc_trunc_i32(rc_div(rc->bit_rate, rc->frame_rate));
  const bool rewound = twopass_rewind(l, 1) == 0;
  for (int32_t j = 0; j < count; ++j) {
    if (!rewound || twopass_read(l, 1, &r) != 0) {
      plan[j].type = 1;
      plan[j].bits = per_frame;
      continue;
    }
    double D = 0.0;
    for (int32_t i = 0; i < kBins; ++i)
      D += i * k * tb->overhead[i] + tb->hist[1][i] * tb->per_bin[1][i] + tb->hist[2][i] * tb->per_bin[2][i] +
           tb->hist[3][i] * tb->per_bin[3][i];
    const int32_t t = type_of(r);
    const int32_t bin = complexity_bin(complexity_of(md, r));
    const int32_t ob = overhead_bin(r);
    const double tt = rc_trunc_i32(tb->per_bin[t][bin]);
    if (tb->hist[t][bin] > 0) tb->hist[t][bin] -= 1;
    if (tb->overhead[ob] > 0) tb->overhead[ob] -= 1;
    const double share = rc_trunc_i32(ob * k + tt);
    const int32_t bits = rc_trunc_i32(rc_div(share * rc->mbs * R, rc->mbs * D));
    plan[j].type = t;
    plan[j].bits = bits;
    R -= bits;
  }
  twopass_close(l, 1);

  // 12-14. Into the buffer, in display order and then in coding order.
  const int64_t U = rc->vbv.U;
  const int64_t p = rc_trunc_i64(rc_div(rc->max_bit_rate, rc->frame_rate));
  two_pass_vbv_fit(plan, count, rc->vbv.B, U, p);
  to_coding_order(plan, count);
  two_pass_vbv_fit(plan, count, rc->vbv.B, U, p);

  // 15. The plan.
  const bool ok = copy_in_display_order(l, plan, count);
  rc->content->release(block);
  return ok;
}

twopass_record two_pass_record_of(const venc_rate_control* rc, const plan_entry& e) {
  twopass_record r{};
  const int32_t type = e.type >= 1 && e.type <= 3 ? e.type : 3;
  auto root = [](double v) { return v > 0.0 ? rc_trunc_i32(std::sqrt(v)) : 0; };
  r.w[TWOPASS_W_TYPE] = type;
  r.w[TWOPASS_W_CLOSED] = type == VENC_PICTURE_I ? rc->content->current_gop_closed : 0;
  r.w[TWOPASS_W_GOP_WORD] = static_cast<int32_t>(e.gop_word);
  r.w[TWOPASS_W_SCENE_WORD] = static_cast<int32_t>(e.scene_word);
  r.w[TWOPASS_W_FRAME] = e.frame + (rc->frame_number_offset != nullptr ? *rc->frame_number_offset : 0);
  r.w[TWOPASS_W_COMPLEXITY] = rc_trunc_i32(e.complexity);
  r.w[TWOPASS_W_OVERHEAD] = clamp32(rc->picture.header_bits / (rc->mbs > 0 ? rc->mbs : 1));
  r.w[TWOPASS_W_ACTIVITY] = root(e.activity);
  r.w[TWOPASS_W_S0] = root(e.s[0]);
  r.w[TWOPASS_W_S1] = root(e.s[1]);
  r.w[TWOPASS_W_S2] = root(e.s[2]);
  r.w[TWOPASS_W_BITS] = 0;
  return r;
}

// ---- second pass --------------------------------------------------------------------------

void plan_add_frame_pass2(venc_rate_control* rc, uint32_t ring_index) {
  plan_add_frame(rc, ring_index);
  v_content* c = rc->content;
  plan_entry& E = c->entries[c->head];
  twopass_record r;
  if (rc->store.read == nullptr || rc->store.read(rc, 1, &r) != 0) {
    // A frame beyond the plan: a P picture of one frame period's bits (the plan ended with
    // an anchor, so a P picture can always follow).
    E.type = VENC_PICTURE_P;
    E.plan_closed = 0;
    E.bits = rc_trunc_i32(rc_div(rc->bit_rate, rc->frame_rate));
    return;
  }
  auto square = [](int32_t v) { return static_cast<double>(v) * v; };
  E.type = type_of(r);
  E.plan_closed = r.w[TWOPASS_W_CLOSED] != 0 ? 1 : 0;
  E.gop_word = static_cast<uint32_t>(r.w[TWOPASS_W_GOP_WORD]);
  E.scene_word = static_cast<uint32_t>(r.w[TWOPASS_W_SCENE_WORD]);
  E.list_word = static_cast<uint32_t>(r.w[TWOPASS_W_FRAME]) << 8 | 4u;
  E.complexity = r.w[TWOPASS_W_COMPLEXITY];
  E.overhead = r.w[TWOPASS_W_OVERHEAD];
  E.activity = rc_trunc_u32(square(r.w[TWOPASS_W_ACTIVITY]));
  E.s[0] = square(r.w[TWOPASS_W_S0]);
  E.s[1] = square(r.w[TWOPASS_W_S1]);
  E.s[2] = square(r.w[TWOPASS_W_S2]);
  E.bits = std::max<int32_t>(r.w[TWOPASS_W_BITS], 0);
}

int32_t plan_decide_anchor_pass2(venc_rate_control* rc, rc_plan_choice* out, int32_t, int32_t flush) {
  v_content* c = rc->content;
  plan_entry& E = c->entries[c->head];
  if (E.gop_word > 1 && (E.list_word & 4) && rc->frame_number_offset != nullptr)
    *rc->frame_number_offset = static_cast<int32_t>(E.list_word >> 8) - E.frame;
  // The last frames of a stream shorter than the plan cannot wait for an anchor.
  if (E.type == VENC_PICTURE_B && flush) E.type = VENC_PICTURE_P;
  // The GOP header of an I picture is written before its analysis: its closed flag is
  // taken here.
  if (E.type == VENC_PICTURE_I) c->current_gop_closed = E.plan_closed;
  out->picture_type = E.type;
  out->planning_index = c->head;
  return E.type == VENC_PICTURE_B ? -1 : 0;
}

int32_t rc_analyse_picture_pass2(venc_rate_control* rc, int32_t frame, int32_t, double, double, double, double,
                                 int32_t type) {
  v_content* c = rc->content;
  plan_entry& E = c->entries[plan_lookup(c, frame)];
  const int64_t mbs = rc->mbs > 0 ? rc->mbs : 1;
  int64_t a[4];
  for (int i = 0; i < 4; ++i) a[i] = rc->picture.sums[i] / mbs;
  E.activity = static_cast<uint32_t>(std::clamp<int64_t>(a[0], 0, UINT32_MAX));
  E.s[0] = static_cast<double>(a[1]);
  if (type == VENC_PICTURE_P) {
    E.s[1] = static_cast<double>(a[2]);
    E.s[2] = 0.0;
  } else if (type == VENC_PICTURE_B) {
    E.s[1] = static_cast<double>(a[2]);
    E.s[2] = static_cast<double>(a[3]);
  } else {
    E.s[1] = E.s[2] = 0.0;
    c->current_gop_closed = E.plan_closed;
  }
  return 0;
}
