// Rate control: the fixed QPs, the complexity model of the variable and constant bit rates,
// and the coded picture buffer.
#include "ratecontrol/ratecontrol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace avcenc {
namespace {

// Chooses a QP for each picture and feeds the coded size back into later choices. avcenc_rc_create
// derives ranges, starting values and the buffer from the configuration. Then
// avcenc_rc_picture_start stores the picture in rc->current and picks its QP, avcenc_rc_overflow
// tries a coded size on a copy of the buffer, and avcenc_rc_update commits the kept size to the
// buffer and running totals; the last two read what the first stored, so this order matters. With
// RCMode 0 the fixed QPs are used and the model is bypassed. A second pass starts from planned
// qscales and continues as a first pass once the plan runs out.
double ticks_per_second(const avcenc_config* c) {
  return c->NumUnitsInTick > 0 ? 2.0 * c->TimeScale / c->NumUnitsInTick : 50.0;
}

// Rounds to the larger magnitude on both sides of zero: 2.1 becomes 3 and -2.1 becomes -3.
double away_from_zero(double v) { return v < 0 ? -std::ceil(-v) : std::ceil(v); }

// Predicted bits as a whole count for the buffer model (records from a file can predict
// anything; a picture never holds more than 2^40 bits).
int64_t picture_bits(double predicted) { return static_cast<int64_t>(std::ceil(std::clamp(predicted, 0.0, 1099511627776.0))); }

// Units 1 are bits, units 2 are 90 kHz ticks at the buffer's rate, other values are percent of the
// size. At 1000000 bit/s, 45000 ticks give 500000 bits. The result is held within 0 and the buffer
// size.
int64_t fullness_from_units(int32_t value, int32_t units, double size, double rate) {
  double bits;
  switch (units) {
    case 1: bits = value; break;
    case 2: bits = std::floor(static_cast<double>(value) * rate / 90000.0); break;
    default: bits = std::floor(static_cast<double>(value) * size * 0.01); break;
  }
  return static_cast<int64_t>(std::clamp(bits, 0.0, size));
}

// Time from the final arrival of the previous picture to this removal, as a count of at least 1
// and at most the time the rate needs to fill the whole buffer. With t_bp 0.5 s, t_af 0 and delay
// 0 the answer is 45000, which is also the answer without a rate.
uint32_t delay_90k(const cpb_model& m, int64_t delay) {
  if (m.bit_rate <= 0) return 45000;
  const double v = std::floor((delay / m.ticks_per_second + m.t_bp - m.t_af) * 90000.0 + 0.499999);
  if (v <= 0) return 1;
  return static_cast<uint32_t>(std::min(v, std::floor(m.size * 90000.0 / m.bit_rate)));
}

void cpb_init(cpb_model* m, const avcenc_params* p, const engine_level* level) {
  const avcenc_config& c = p->config;
  const avcenc_vui& vui = p->sps.vui;
  m->enabled = (c.UseNalHRD || c.UseVclHRD) && (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag);
  const avcenc_hrd& h = vui.nal_hrd_parameters_present_flag ? vui.nal_hrd : vui.vcl_hrd;
  m->avg_bitrate = c.AvgBitrate;
  // The stored values are mantissas with a power of two: a size value of 1000 with scale 0 is
  // 16000 bits, and a rate value of 1000 with scale 0 is 64000 bit/s.
  m->size = m->enabled ? std::ldexp(static_cast<double>(h.cpb_size_value[0]), 4 + h.cpb_size_scale) : 0;
  m->bit_rate = m->enabled ? std::ldexp(static_cast<double>(h.bit_rate_value[0]), 6 + h.bit_rate_scale) : 0;
  m->cbr = m->enabled && h.cbr_flag[0] != 0;
  m->ticks_per_second = ticks_per_second(&c);
  m->min_cr = level && c.Profile < 100 ? level->min_cr : 0;
  if (level && level->level_idc == 41 && (c.video_type == 8 || c.video_type == 9)) m->min_cr = std::max(m->min_cr, 4);
  m->max_mbps = level ? level->max_mbps : 0;
  // A size or rate of zero would later be a divisor, so such a buffer counts as disabled. Code
  // that tests m->enabled can then divide by both.
  if (!m->enabled || m->bit_rate <= 0 || m->size <= 0) {
    m->enabled = false;
    return;
  }
  m->initial_fullness = fullness_from_units(c.CpbFullness, c.CpbFullnessUnits, m->size, m->bit_rate);
  m->target_fullness = fullness_from_units(c.CpbFullnessTarget, c.CpbFullnessUnits, m->size, m->bit_rate);
  m->fullness = m->initial_fullness;
  m->t_ai = m->t_af = 0;
  m->t_bp = static_cast<double>(m->initial_fullness) / m->bit_rate;
  // delay_90k reads t_bp and t_af, so both are set before this call. Passing the start time
  // through the 90 kHz count makes the model begin at a time that this unit can express.
  const double v = delay_90k(*m, 0) / 90000.0;
  m->t_r = m->t_r_prev = m->t_bp = m->initial_delay = v;
  m->stuffing = m->underflow = 0;
  m->before = m->after = 0;
}

}  // namespace

// qscale doubles every 6 QP steps, and at QP 12 it equals the type's factor.
double avcenc_rc_qscale(int32_t type, double qp) { return std::exp2((qp - 12.0) / 6.0) * kTypeFactor[std::clamp(type, 0, 3)]; }
// Inverse of the qscale formula with the factor 0.65: a qscale of 1.3 gives 6 * 1 + 12 = 18. The
// floor of 1e-9 keeps the logarithm finite for zero or negative input.
double avcenc_rc_qp(double q) { return 6.0 * std::log2(std::max(q, 1e-9) / 0.65) + 12.0; }

// The upper limit of a row doubles from one row to the next: 12.3457, 24.69, 49.38 and so on. A
// value of 30 falls in row 2, and anything beyond the last limit stays in row 6.
int32_t avcenc_rc_range_row(double b) {
  if (b <= 12.3457) return 0;
  for (int32_t r = 1; r <= 6; ++r)
    if (b <= 12.3457 * std::exp2(r)) return r;
  return 6;
}

// Changes the model in place, so trial runs must pass a copy. A disabled model just has its
// stuffing and underflow cleared.
int64_t avcenc_cpb_update(cpb_model* m, int64_t removal_delay, int64_t next_since_bp, bool idr, int64_t bits, double target,
                          uint32_t initial_delay_90k) {
  m->stuffing = m->underflow = 0;
  if (!m->enabled) return 0;
  const double tps = m->ticks_per_second, rate = m->bit_rate;
  // Kept from before the `idr` branch moves t_bp: this removal and the next one below are both
  // counted from the old buffering period.
  const double bp = m->t_bp;
  m->t_r_prev = m->t_r;
  m->t_r = removal_delay / tps + bp;
  // At a constant rate a picture starts to arrive as soon as the previous one has ended. Otherwise
  // arrival waits until at most initial_delay before the removal, which leaves the channel idle in
  // between. This must use the old initial_delay, so it comes before the `idr` branch.
  m->t_ai = m->cbr ? m->t_af : std::max(m->t_af, m->t_r - m->initial_delay);
  double fullness = away_from_zero((m->t_r - m->t_ai) * rate);
  if (idr) {
    m->initial_delay = initial_delay_90k / 90000.0;
    m->t_bp = m->t_r;
  }
  m->before = m->t_r - m->t_af;
  fullness -= static_cast<double>(bits);
  m->t_af = m->t_ai + bits / rate;
  m->after = m->t_r - m->t_af;
  m->fullness = static_cast<int64_t>(fullness);
  // A margin of 160 bits is kept above the target. With fullness 1000 and target 900 the limit is
  // 1060, so the underflow is 60 bits. Returning here also means that an underflowing picture gets
  // no stuffing.
  if (fullness < target + 160) {
    m->underflow = static_cast<int64_t>(std::ceil(target - fullness + 160));
    return m->underflow;
  }
  if (m->cbr) {
    const double next_removal = next_since_bp / tps + bp;
    // Bits the constant-rate channel delivers between the end of this picture and the next
    // removal. Above the size less 160 bits they would crowd the buffer, so filler takes up part
    // of that time.
    const double w = std::ceil(rate * (next_removal - m->t_af));
    if (w > m->size - 160) {
      // Whole bytes, at least 10 of them. With size 100000 and w 100001 the sum is 168, giving 168
      // bits; with w just past the limit at 99841 it is 8, which is raised to 80.
      const int64_t s = std::max<int64_t>((static_cast<int64_t>(w - m->size + 167) / 8) * 8, 80);
      m->stuffing = s;
      // The filler leaves the buffer with the picture and takes channel time, so fullness and the
      // margin after arrival shrink while the final arrival moves later.
      m->fullness -= s;
      m->after -= s / rate;
      m->t_af += s / rate;
      return -s;
    }
  }
  return 0;
}

namespace {
void load_statistics(rate_control* rc, const avcenc_params* p);
}  // namespace

double avcenc_pass2_vbv_adjust(const rate_control* rc, const cpb_model& model, double last_p, pass_plan* plan, size_t index) {
  pass_plan_entry& r = plan->entries[index];
  const int t = std::clamp(r.r.type, 0, 3);
  if (t >= 2) {
    // Noise is a percentage that blends two lower limits for the qscale: at 0 it is the last P
    // qscale times the type's factor over 0.65, at 100 the last P qscale itself. Before any P
    // qscale is known, the entry's own planned value stands in.
    const double n = r.r.noise / 100.0;
    const double P = last_p > 0 ? last_p : r.planned;
    r.planned = std::clamp(std::max(kTypeFactor[t] * P / 0.65 * (1 - n) + P * n, r.planned), rc->min_q[t], rc->max_q[t]);
    r.predicted = avcenc_pass_bits(r.r, r.planned);
    return r.predicted;
  }
  if (!model.enabled) return r.predicted;
  // The next pictures on a copy of the buffer at their predicted bits.
  cpb_model copy = model;
  const size_t left = plan->entries.size() - index, n = std::min<size_t>(50, left);
  // In the last 25 pictures the target rises step by step: a 25th with 25 left, a half with 2 left
  // and the full target at the final picture. Earlier pictures just have to avoid running empty.
  const double share = left <= 25 ? static_cast<double>(model.target_fullness) / static_cast<double>(left) : 0;
  double sum = 0, at = 0, under = 0, stuffing = 0;
  int64_t own_stuffing = 0;
  for (size_t k = 0; k < n; ++k) {
    const pass_plan_entry& e = plan->entries[index + k];
    const int64_t bits = picture_bits(e.predicted);
    const bool idr = (e.r.flags & 0x10) != 0;
    avcenc_cpb_update(&copy, e.r.removal_delay, e.r.since_bp, idr, bits, share, idr ? delay_90k(copy, e.r.removal_delay) : 0);
    sum += static_cast<double>(bits);
    if (k == 0) own_stuffing = copy.stuffing;
    // The largest shortfall and the largest excess are kept with 10 percent added, while `at` ends
    // as the bits up to the last picture that had either.
    if (copy.underflow > 0 || copy.stuffing > 0) {
      under = std::max(under, 1.1 * static_cast<double>(copy.underflow));
      stuffing = std::max(stuffing, 1.1 * static_cast<double>(copy.stuffing));
      at = sum;
    }
  }
  // Underflow takes precedence over stuffing. A worst shortfall of 100000 bits becomes 110000, and
  // over 1000000 bits it gives a factor of 1.11; the higher qscale then lowers the predicted bits.
  // Factors within 1 percent of 1 leave the entry as it is.
  const double m = at <= 0 ? 1 : under > 0 ? 1 + under / at : stuffing > 0 ? 1 - stuffing / at : 1;
  if (std::abs(m - 1) > 0.01) {
    r.planned = std::clamp(r.planned * m, rc->min_q[t], rc->max_q[t]);
    r.predicted = avcenc_pass_bits(r.r, r.planned);
  }
  return r.predicted + static_cast<double>(own_stuffing);
}

void avcenc_rc_create(rate_control* rc, const avcenc_params* p, const engine_level* level) {
  *rc = rate_control{};
  const avcenc_config& c = p->config;
  rc->config = &p->config;
  rc->fixed_qp[0] = c.QuantI;
  rc->fixed_qp[1] = c.QuantP;
  rc->fixed_qp[2] = c.QuantB;
  rc->fixed_qp[3] = c.QuantP;
  rc->mbs = p->mb.width * p->mb.height;
  cpb_init(&rc->cpb, p, level);
  rc->model = c.RCMode != 0;
  if (!rc->model) return;
  const int32_t denom = p->sps.vui.max_bytes_per_pic_denom;
  // 384 bytes are an uncompressed 8-bit 4:2:0 macroblock (256 luma, 128 chroma). Without a
  // denominator the limit is huge, yet small enough that avcenc_rc_overflow can multiply it by 8
  // without overflowing.
  rc->max_picture_bytes = denom > 0 ? static_cast<int64_t>(rc->mbs) * 384 / denom : INT64_MAX / 16;
  rc->qp_min = c.QuantMin;
  rc->qp_max = c.QuantMax;
  rc->bits_per_tick = c.AvgBitrate / ticks_per_second(&c);
  rc->first_anchor_time = -1;
  // One row per rate class, each with the lowest, highest and starting QP; higher rates select
  // lower QPs.
  static constexpr int32_t kRanges[7][3] = {{22, 51, 31}, {18, 51, 27}, {14, 48, 24}, {9, 45, 22},
                                            {7, 42, 18},  {5, 38, 14},  {0, 35, 10}};
  // Two ticks make a frame. At 1000000 bit/s and 50 ticks per second a tick has 20000 bits and a
  // frame 40000; over 396 macroblocks that is 101 bits each, hence row 4 with QPs 7 to 42,
  // starting at 18.
  const int32_t row = avcenc_rc_range_row(2.0 * rc->bits_per_tick / std::max(1, rc->mbs));
  for (int32_t t = 0; t < 4; ++t) {
    rc->min_q[t] = avcenc_rc_qscale(t, kRanges[row][0]);
    rc->max_q[t] = avcenc_rc_qscale(t, kRanges[row][1]);
    rc->last_q[t] = avcenc_rc_qscale(t, kRanges[row][2]);
    rc->ratio[t] = 1;
    rc->ratio_count[t] = 1;
  }
  rc->smoothed = rc->last_q[0];
  rc->rate_factor = 1;
  rc->pass = c.Pass;
  // Planning reads the buffer, the bits per tick and the qscale ranges, so it follows them. It
  // precedes write_stats because refused statistics lower the pass to 1, which allows writing
  // again.
  if (rc->pass >= 2) load_statistics(rc, p);
  // Frame skip or count (a partial second pass) stops the writing of statistics.
  rc->write_stats = rc->pass < 2 && (c.StatFile[0] || (c.mp_record_buffer && c.mp_record_size)) && c.mp_frame_skip == 0 &&
                    c.mp_frame_count == 0;
}

// Resetting the struct clears the file pointer too, so calling this twice does not close the file
// twice.
void avcenc_rc_destroy(rate_control* rc) {
  if (rc->stats_file) std::fclose(rc->stats_file);
  *rc = rate_control{};
}

namespace {

// Second pass: the statistics from the caller's buffer or "StatFile", planned once; a missing
// or malformed set turns the pass into a first pass.
void load_statistics(rate_control* rc, const avcenc_params* p) {
  const avcenc_config& c = p->config;
  std::vector<uint8_t> file;
  const uint8_t* data = static_cast<const uint8_t*>(c.mp_stats_data);
  size_t size = c.mp_stats_data ? static_cast<size_t>(std::max(0, c.mp_stats_size)) : 0;
  // The file is read when the caller gave no buffer; a given buffer takes precedence even if its
  // size is zero.
  if (!data && avcenc_stats_read_file(c.StatFile, &file)) {
    data = file.data();
    size = file.size();
  }
  std::vector<pass_record> records;
  if (!avcenc_stats_parse(data, size, c.mp_frame_skip, c.mp_frame_count, &records)) {
    rc->pass = 1;
    rc->stats_refused = true;
    return;
  }
  rc->plan.entries.clear();
  for (const pass_record& r : records) {
    pass_plan_entry e;
    e.r = r;
    rc->plan.entries.push_back(e);
  }
  avcenc_rc_plan_second_pass(rc);
  rc->by_display = records;
  // avcenc_rc_planned_timing does a binary search by display position, so this copy must be
  // sorted. The plan keeps the order of the records, which plan_index walks.
  std::sort(rc->by_display.begin(), rc->by_display.end(),
            [](const pass_record& a, const pass_record& b) { return a.display < b.display; });
  rc->plan_index = 0;
}

}  // namespace

void avcenc_rc_plan_second_pass(rate_control* rc) {
  // The bisection's buffer check runs the look-ahead over a model that starts where the
  // stream's buffer does.
  struct plan_buffer {
    rate_control* rc;
    cpb_model model;
    double last_p;
  } buffer{rc, rc->cpb, rc->last_q[1]};
  pass_cpb_check check;
  check.ctx = &buffer;
  // Puts the buffer and the last P qscale back to the start of the stream, so one trial of the
  // planner does not inherit the state of another.
  check.reset = [](void* ctx) {
    auto* b = static_cast<plan_buffer*>(ctx);
    b->model = b->rc->cpb;
    b->last_p = b->rc->last_q[1];
  };
  check.bits = [](void* ctx, pass_plan* plan, size_t index) {
    auto* b = static_cast<plan_buffer*>(ctx);
    // The adjustment comes first because it may change the entry's predicted bits, and the model
    // below must advance by the changed value. The last P qscale is carried along for the B
    // pictures that follow.
    const double bits = avcenc_pass2_vbv_adjust(b->rc, b->model, b->last_p, plan, index);
    const pass_plan_entry& e = plan->entries[index];
    if (e.r.type == 1) b->last_p = e.planned;
    const bool idr = (e.r.flags & 0x10) != 0;
    avcenc_cpb_update(&b->model, e.r.removal_delay, e.r.since_bp, idr, picture_bits(e.predicted), 0,
                      idr ? delay_90k(b->model, e.r.removal_delay) : 0);
    return bits;
  };
  avcenc_pass2_plan(&rc->plan, rc->bits_per_tick, rc->mbs, rc->min_q, rc->max_q, &check);
}

namespace {

void write_record(rate_control* rc) {
  const avcenc_config* c = rc->config;
  uint8_t bytes[kStatsHeaderSize + sizeof(pass_record)];
  uint8_t* rec = bytes + kStatsHeaderSize;
  avcenc_stats_record_bytes(rc->record, rec);
  avcenc_stats_header(bytes);
  // A caller's buffer takes precedence over the file. Each call writes from its start: header and
  // record for the first picture, the record alone afterwards, so the caller has to collect the
  // bytes between pictures.
  if (c->mp_record_buffer && c->mp_record_size) {
    const bool first = rc->pictures == 0;
    uint8_t* out = static_cast<uint8_t*>(c->mp_record_buffer);
    const size_t n = first ? sizeof bytes : sizeof(pass_record);
    std::memcpy(out, first ? bytes : rec, n);
    *c->mp_record_size = static_cast<int32_t>(n);
    return;
  }
  // The file is opened at the record with display position 0, and the header is written once,
  // directly after opening. Records are dropped while no file is open.
  if (!rc->stats_file && rc->record.display == 0 && c->StatFile[0]) {
    rc->stats_file = avcenc_stats_open(c->StatFile, true);
    if (rc->stats_file) std::fwrite(bytes, 1, kStatsHeaderSize, rc->stats_file);
  }
  if (rc->stats_file) std::fwrite(rec, 1, sizeof(pass_record), rc->stats_file);
}

}  // namespace

bool avcenc_rc_planned_timing(const rate_control* rc, int64_t position, int32_t* type_hint, int32_t* cls,
                              int32_t* pic_struct, int64_t* start_time, int32_t* duration) {
  if (rc->pass < 2) return false;
  const auto it = std::lower_bound(rc->by_display.begin(), rc->by_display.end(), position,
                                   [](const pass_record& r, int64_t v) { return r.display < v; });
  // The search gives the first record at or after the position, so an exact match still has to be
  // checked. On false the outputs are left untouched.
  if (it == rc->by_display.end() || it->display != position) return false;
  *type_hint = it->type == 0 ? 0 : it->type == 1 ? 1 : 2;
  *cls = it->cls;
  *pic_struct = it->pic_struct;
  *start_time = it->start_time;
  *duration = it->duration;
  return true;
}

namespace {

double buffer_guard(const rate_control* rc, double q, double predicted) {
  const cpb_model& m = rc->cpb;
  if (!m.enabled) return q;
  // A constant-rate buffer more than three quarters full calls for more bits. With size 1000000
  // and fullness 900000 the ratio is 1.2: the qscale is divided by it and the predicted bits grow
  // by it.
  if (m.cbr && m.fullness > 0.75 * m.size) {
    const double g = std::max(1.0, std::min(m.fullness / (0.75 * m.size), 1.5));
    predicted *= g;
    q /= g;
  }
  // Room above the target, at least one bit so that the division holds when the buffer is at or
  // below it. A prediction of 1.2 times the room raises the qscale by 1.2, and by no more than 1.5
  // in the worst case.
  const double room = std::max<double>(static_cast<double>(m.fullness - m.target_fullness), 1.0);
  if (predicted / room >= 1) q *= std::min(predicted / room, 1.5);
  return q;
}

// One pass: the first I and the first P picture have no ratio of their own yet, and the
// starting qscale of the range table knows nothing of the content (noisy pictures took 6 to 12
// pictures' worth of bits at it). Their bits predicted from the complexity (a prior ratio: 3 for
// I, the upper end of noisy sources; for P the first I's own, in P qscale units) are held to a
// few pictures' share of the rate, so a hard start does not spend seconds of the rate that the
// rest of a short run pays back.
constexpr double kFirstIRatio = 3.0;
constexpr double kFirstShare[2] = {3.0, 1.0};  // I, P: pictures' worth of bits
// One pass: the span over which the bits above the rate so far raise the qscale, in seconds of
// AvgBitrate (with a buffer, at most its size). Much shorter than the second pass's 1.5 s, so a
// run of a few seconds pays its start back and lands near its rate.
constexpr double kOnePassSpanSeconds = 0.25;

double first_picture_guard(const rate_control* rc, int32_t t, double q, int32_t duration) {
  if (rc->ratio_count[t] != 1 || rc->complexity <= 0) return q;
  const double share = kFirstShare[t] * std::max(duration, 1) * rc->bits_per_tick;
  if (share <= 0) return q;
  const double prior = t == 0 ? kFirstIRatio : std::max(rc->first_i_ratio * kTypeFactor[1] / kTypeFactor[0], 1.0);
  return std::max(q, prior * rc->complexity / share);
}

}  // namespace

int32_t avcenc_rc_picture_start(rate_control* rc, const avcenc_rc_picture* pic) {
  const int32_t t = std::clamp(pic->type, 0, 3);
  rc->current = *pic;
  rc->type = t;
  if (!rc->model) return rc->qp = std::clamp(rc->fixed_qp[t], 0, 51);
  pass_record& rec = rc->record;
  rec = pass_record{};
  rec.type = t;
  rec.cls = pic->cls;
  rec.pic_struct = pic->pic_struct;
  rec.flags = static_cast<int32_t>(pic->flags & 0x3F);
  rec.display = static_cast<int32_t>((pic->flags & 0x1) ? pic->display_pos / 2 : pic->display_pos);
  rec.start_time = static_cast<int32_t>(pic->start_time);
  rec.duration = pic->duration;
  rec.removal_delay = static_cast<int32_t>(pic->removal_delay);
  rec.since_bp = static_cast<int32_t>(pic->since_bp);
  rec.noise = rc->noise;
  if (pic->decode_pos == rc->last_decode_pos) rc->write_stats = false;  // the same picture again
  rc->last_decode_pos = pic->decode_pos;
  const bool first_of_frame = (pic->flags & 0x1) || (pic->flags & 0x20);
  // The totals and the anchor state restart together, because the one-pass feedback compares bits
  // with the time since first_anchor_time; bits from the planned part would look like
  // overspending.
  if (rc->pass >= 2 && rc->plan_index >= rc->plan.entries.size()) {
    // The statistics ran out: the rest is coded as in a first pass.
    rc->pass = 1;
    rc->first_anchor_time = -1;
    rc->avg_p_count = 0;
    rc->anchor_complexity = 0;
    rc->anchor_count = 0;
    rc->normalised_sum = rc->target_bits = rc->total_bits = 0;
    rc->rate_factor = 1;
  }
  // A picture with neither flag keeps the complexity of the picture before it.
  if (first_of_frame)
    rc->complexity = 1.0 + (t == 0 ? pic->costs[0] : pic->weighted ? pic->costs[4] : pic->costs[3]);
  if (t != 2 && t != 3 && rc->first_anchor_time < 0) rc->first_anchor_time = static_cast<double>(pic->start_time);
  rc->start_time = static_cast<double>(pic->start_time);
  const double span = rc->cpb.enabled ? std::min(rc->cpb.size, 1.5 * rc->config->AvgBitrate) : 2.0 * rc->config->AvgBitrate;
  double q;
  if (rc->pass >= 2) {
    // The plan's qscale corrected by the bits so far, then by the buffer look-ahead.
    pass_plan_entry& e = rc->plan.entries[rc->plan_index];
    // Being 100000 bits over the plan with a span of 1000000 gives 1.15, so the qscale rises by 15
    // percent. One correction at most halves or doubles it.
    const double l = std::clamp(1.5 * (rc->total_bits - e.cumulative) / span + 1, 0.5, 2.0);
    e.planned = std::clamp(l * e.planned, rc->min_q[t], rc->max_q[t]);
    e.predicted = avcenc_pass_bits(e.r, e.planned);
    avcenc_pass2_vbv_adjust(rc, rc->cpb, rc->last_q[1], &rc->plan, rc->plan_index);
    ++rc->plan_index;
    q = e.planned;
  } else if (t == 2 || t == 3) {
    const double n = rc->noise / 100.0;
    // The ratio to the P qscale has a lower limit of the type's factor over 0.65, which noise
    // draws towards 1. A picture more complex than the recent anchors may go up to 1.5 times that
    // limit.
    const double base = (1 - n) * kTypeFactor[t] / 0.65 + n;
    const double r = rc->anchor_complexity > 0 ? rc->complexity / rc->anchor_complexity : 1;
    const double f = r < base ? base : std::min(r, 1.5 * base);
    q = f * rc->last_q[1];
  } else {
    // The count stops at 2, so a new anchor weighs 1, then a half, then a third from there on: a
    // running average that slowly forgets old content.
    rc->anchor_complexity = (rc->anchor_complexity * rc->anchor_count + rc->complexity) / (rc->anchor_count + 1);
    rc->anchor_count = std::min(rc->anchor_count + 1, 2);
    const double m = rc->pictures == 0 ? rc->last_q[t] : std::pow(std::max(rc->anchor_complexity, 10.0), 0.2) / rc->rate_factor;
    if (t == 0 && rc->avg_p_count > 0) {
      q = avcenc_rc_qscale(0, rc->avg_p_qp);
      rc->ratio[0] = 0.723077 * rc->ratio[1];
    } else {
      const double over = rc->total_bits - (rc->start_time - rc->first_anchor_time) * rc->bits_per_tick;
      const double one_pass_span = std::min(rc->cpb.enabled ? rc->cpb.size : span, kOnePassSpanSeconds * rc->config->AvgBitrate);
      // At 1000000 bit/s without a smaller buffer the span is 250000 bits, so 50000 bits too many
      // give 1.2.
      const double c = rc->pictures == 0 ? 1.0 : std::clamp(1.0 + over / std::max(one_pass_span, 1.0), 0.5, 2.0);
      const double last = rc->last_q[t];
      // Limits the step from the type's last qscale. With c 1 the result lies between last / 1.2
      // and last * 1.5; with c 2 the upper limit is last * 3, and with c 0.5 the lower one is last
      // / 1.5.
      q = std::clamp(m * c, last / std::clamp(1.2 / c, 1.2, 1.5), last * std::clamp(1.5 * c, 1.5, 3.0));
    }
    q = first_picture_guard(rc, t, q, pic->duration);
    // ratio[1] is bits times qscale over complexity, so this product over q predicts the picture's
    // bits at q.
    if (t == 1) q = buffer_guard(rc, q, rc->ratio[1] * rc->complexity / std::max(q, 0.01));
  }
  q = std::clamp(q, rc->min_q[t], rc->max_q[t]);
  rc->smoothed = q;
  rc->last_q[t] = q;
  // The qscale is limited by the rate's range above, the rounded QP by the configured QuantMin and
  // QuantMax here.
  rc->qp = std::clamp(static_cast<int32_t>(avcenc_rc_qp(q) + 0.5), rc->qp_min, rc->qp_max);
  return rc->qp;
}

// The buffer is tried on a copy, so this may be called for several coding passes of one picture
// without disturbing the state.
int64_t avcenc_rc_overflow(rate_control* rc, int64_t bits) {
  if (!rc->model) return 0;
  if (rc->cpb.enabled) {
    cpb_model copy = rc->cpb;
    const avcenc_rc_picture& p = rc->current;
    const bool idr = (p.flags & 0x10) != 0;
    double target = static_cast<double>(copy.target_fullness);
    if (rc->pass >= 2) {
      // The second pass spreads the target over its last 25 pictures (this one among them).
      const size_t left = rc->plan.entries.size() - std::min(rc->plan.entries.size(), rc->plan_index) + 1;
      target = left <= 25 ? target / static_cast<double>(left) : 0;
    }
    const int64_t r = avcenc_cpb_update(&copy, p.removal_delay, p.since_bp, idr, bits, target,
                                        idr ? avcenc_rc_removal_delay_90k(rc, p.removal_delay) : 0);
    if (copy.underflow > 0) return copy.underflow;
    (void)r;
    // Constant-rate stuffing lowers fullness after the update's own underflow test, so the level
    // is tested against the target once more.
    if (static_cast<double>(copy.fullness) < target + 1) return static_cast<int64_t>(std::ceil(target + 1 - copy.fullness));
    if (copy.min_cr > 0) {
      const double allowed = rc->pictures == 0 ? static_cast<double>(p.macroblocks)
                                                : (copy.t_r - copy.t_r_prev) * static_cast<double>(copy.max_mbps);
      // 3072 bits are an uncompressed macroblock. With 8160 macroblocks allowed and min_cr 2 the
      // limit is 12533760 bits. After the first picture the allowance follows the time between the
      // last two removals.
      const double excess = static_cast<double>(bits) - allowed * 3072.0 / copy.min_cr;
      if (excess > 0) return static_cast<int64_t>(std::ceil(excess));
    }
  }
  return std::max<int64_t>(bits - 8 * rc->max_picture_bytes, 0);
}

void avcenc_rc_update(rate_control* rc, int64_t bits, double avg_qp, const avcenc_rc_counts& counts) {
  const avcenc_rc_picture& p = rc->current;
  if (!rc->model) {
    ++rc->pictures;
    return;
  }
  // The record of this picture: residual, header and the other bits (slice headers, units),
  // or all as residual when the coder gave no split.
  rc->record.qp = static_cast<int32_t>(avg_qp + 0.5);
  const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  if (counts.split) {
    rc->record.residual_bits = clamp32(counts.residual_bits);
    rc->record.header_bits = clamp32(counts.header_bits);
    // What the split does not cover; the clamp gives 0 if the parts add up to more than the whole.
    rc->record.other_bits = clamp32(bits - counts.residual_bits - counts.header_bits);
  } else {
    rc->record.residual_bits = clamp32(bits);
  }
  rc->record.intra = counts.intra;
  rc->record.inter = counts.inter;
  rc->record.skipped = counts.skipped;
  // Must come before the picture count rises, since write_record adds the header when the count is
  // 0.
  if (rc->write_stats) write_record(rc);
  ++rc->pictures;
  const bool idr = (p.flags & 0x10) != 0;
  // Worked out before the buffer update, which moves the arrival and buffering period times that
  // it depends on.
  const uint32_t delay = idr ? avcenc_rc_removal_delay_90k(rc, p.removal_delay) : 0;
  avcenc_cpb_update(&rc->cpb, p.removal_delay, p.since_bp, idr, bits, 0, delay);
  const int32_t t = rc->type;
  // Averages the qscale chosen at the start with the one the picture really used, so a pass
  // repeated at a higher QP carries over to the next picture of this type.
  rc->smoothed = (avcenc_rc_qscale(t, avg_qp) + rc->smoothed) / 2;
  rc->last_q[t] = rc->smoothed;
  rc->total_bits += static_cast<double>(bits);
  rc->target_bits += p.duration * rc->bits_per_tick;
  if (rc->pass >= 2) {
    rc->total_bits += static_cast<double>(rc->cpb.stuffing);
    return;
  }
  const double b = static_cast<double>(bits);
  const double c = t == 0 ? rc->complexity : rc->anchor_complexity;
  const double h = t == 0 ? 4.0 : kTypeFactor[t] / 0.65;
  // Estimates the bits the picture would take at a rate factor of 1. If pictures take more than
  // their target, rate_factor falls and avcenc_rc_picture_start, which divides by it, raises the
  // qscale. The added ones keep the quotient finite.
  rc->normalised_sum += (b * rc->smoothed) / (std::pow(std::max(c, 10.0), 0.2) * h);
  rc->rate_factor = (rc->target_bits + 1) / (rc->normalised_sum + 1);
  if (t == 0 && rc->first_i_ratio == 0) rc->first_i_ratio = b * avcenc_rc_qscale(0, avg_qp) / (rc->complexity + 1);
  if (t == 0 || t == 1) {
    // The same capped running average as for the anchors, but the starting ratio of 1 counts as
    // one sample, so the first picture weighs a half.
    rc->ratio[t] = (b * rc->smoothed / (rc->complexity + 1) + rc->ratio_count[t] * rc->ratio[t]) / (rc->ratio_count[t] + 1);
    rc->ratio_count[t] = std::min(rc->ratio_count[t] + 1, 2);
    if (t == 0) rc->avg_p_count = 0;
    if (t == 1) {
      rc->avg_p_qp = (rc->avg_p_count * rc->avg_p_qp + avg_qp) / (rc->avg_p_count + 1);
      rc->avg_p_count = std::min(rc->avg_p_count + 1, 2);
    }
  }
  // Filler uses up rate but says nothing about the content, so it joins the total after the ratio
  // and the rate factor are formed.
  rc->total_bits += static_cast<double>(rc->cpb.stuffing);
}

// Stuffing is made in multiples of 8 bits, so this division is exact.
int32_t avcenc_rc_stuffing_bytes(const rate_control* rc) { return static_cast<int32_t>(rc->cpb.stuffing / 8); }

void avcenc_rc_buffer_values(const rate_control* rc, int32_t* before, int32_t* after) {
  const cpb_model& m = rc->cpb;
  const avcenc_config* c = rc->config;
  // Without a working buffer the configured fullness is reported for both values. Past this point
  // size and rate are positive, so the divisions below hold.
  if (!rc->model || !m.enabled) {
    *before = *after = c ? c->CpbFullness : 0;
    return;
  }
  double b, a, max;
  // The value before removal is rounded up and the one after it down. In percent, 0.5 s at 1000000
  // bit/s in a buffer of 1000000 bits gives 50. The first is capped at a full buffer, and both may
  // be negative.
  switch (c->CpbFullnessUnits) {
    case 1:
      b = std::ceil(m.bit_rate * m.before);
      a = std::floor(m.bit_rate * m.after);
      max = m.size;
      break;
    case 2:
      b = std::ceil(m.before * 90000);
      a = std::floor(m.after * 90000);
      max = std::floor(m.size * 90000 / m.bit_rate);
      break;
    default:
      b = std::ceil(m.bit_rate * m.before * 100 / m.size);
      a = std::floor(m.bit_rate * m.after * 100 / m.size);
      max = 100;
      break;
  }
  *before = static_cast<int32_t>(std::clamp(b, -2147483648.0, max));
  *after = static_cast<int32_t>(std::clamp(a, -2147483648.0, 2147483647.0));
}

// For a picture that starts a buffering period, ask before avcenc_rc_update: the answer depends on
// the final arrival of the picture before it.
uint32_t avcenc_rc_removal_delay_90k(const rate_control* rc, int64_t delay) {
  if (!rc->model || !rc->cpb.enabled) return 45000;
  return delay_90k(rc->cpb, delay);
}

}  // namespace avcenc
