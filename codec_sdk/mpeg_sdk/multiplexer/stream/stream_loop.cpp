// The stream-mode loop: the readiness test over the queued records, the writer's start with the
// header analysis of every pushed input on its first unit, the busy count with the mark a
// producer leaves when it finds the loop busy, and the drain of an ended input.
#include "stream_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "header_analysis.h"
#include "input_streams.h"
#include "mux_plan.h"
#include "pack_writer.h"
#include "ps_engine.h"
#include "ts_writer.h"

namespace {

inline uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
inline int64_t get64(const uint8_t* p) { return static_cast<int64_t>(get32(p) | (uint64_t{get32(p + 4)} << 32)); }

template <typename T>
T load_relaxed(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

void mark_failed(mpeg_mux* m) { std::atomic_ref<int32_t>(m->stream_failed).store(1, std::memory_order_release); }

// The SCR of the pack the next step writes.
int64_t next_pack_scr(const mpeg_mux* m) {
  const int32_t per_pack = std::max(m->shared.settings.packetsPerPack, 1);
  double scr = m->ps.scr;
  if (m->ps.steps != 0) scr += m->ps.last_step_sector ? m->plan.pack_duration : m->plan.pack_duration / per_pack;
  return static_cast<int64_t>(std::ceil(scr));
}

// A pushed H.264 input whose producer states no bit rate (an SPS without HRD parameters): before
// the job starts, its units are queued as far as kRateLead of decoding time reaches (or a quarter
// of the producer's fifo, so that the unit behind them still has room, or the input's end), and
// the rate is measured over them.
constexpr int64_t kRateLead = 27000000;

bool measures_rate(mux_input* in) {
  if (in->kind != MUX_INPUT_VIDEO || !in->pushed || in->known_bit_rate > 0) return false;
  mux_push_video& p = reinterpret_cast<mux_video_input*>(in)->push;
  return p.h264 && load_relaxed(p.bit_rate) <= 0;
}

// The number of queued units the measurement reads, or -1 while they are not all queued. The
// count depends on the stream alone, never on when the job happens to start.
int32_t rate_lead(mux_input* in) {
  const uint8_t* first = mux_pushed_peek_record(in, 0);
  if (!first && mux_pushed_ended(in)) first = mux_pushed_peek_record(in, 0);
  if (!first) return mux_pushed_ended(in) ? 0 : -1;
  const int64_t t0 = get64(first + 16);
  const uint64_t quarter = in->settings.fifo_size > 0 ? uint64_t(in->settings.fifo_size) / 4 : uint64_t{1} << 19;
  uint64_t bytes = 0;
  for (int32_t i = 0;; ++i) {
    const uint8_t* r = mux_pushed_peek_record(in, i);
    if (!r) {
      if (!mux_pushed_ended(in)) return -1;
      r = mux_pushed_peek_record(in, i);  // records written before the end mark
      if (!r) return i;
    }
    if (get64(r + 16) - t0 >= kRateLead) return i;
    bytes += get32(r);
    if (bytes >= quarter) return i + 1;
  }
}

// Bits per second that deliver each unit of the lead by its decoding time, sending from the
// start delay before the first one's, and at least the lead's mean; a quarter more for what
// follows the lead. 0 without units.
int64_t measured_rate(mux_input* in, int32_t count, int64_t period) {
  const uint8_t* first = count > 0 ? mux_pushed_peek_record(in, 0) : nullptr;
  if (!first) return 0;
  const int64_t t0 = get64(first + 16);
  if (period <= 0) period = 1080000;
  double bytes = 0, need = 0;
  int64_t span = period;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* r = mux_pushed_peek_record(in, i);
    if (!r) break;
    bytes += get32(r);
    const int64_t t = std::max<int64_t>(get64(r + 16) - t0, 0);
    need = std::max(need, bytes / double(t + kH264DefaultDelay));
    span = std::max(span, t + period);
  }
  const double rate = std::max(need, bytes / double(span)) * 8.0 * 27000000.0 * 1.25;
  return static_cast<int64_t>(std::min(std::ceil(rate), double(INT32_MAX) * 50.0));
}

// The first access unit of a pushed input seen by the header analysis: the data stream limited to
// the unit's bytes stands where the analysis peeks (and consumes a header), and the data stream
// it also consumes from is a stand-in, since both are the same bytes here.
struct unit_view {
  bufstream bs;
  bufstream* target;
  uint32_t limit;
};
uint8_t* view_request(bufstream* bs, uint32_t n) {
  auto* v = reinterpret_cast<unit_view*>(bs);
  return n <= v->limit ? v->target->request(v->target, n) : nullptr;
}
uint32_t view_confirm(bufstream* bs, uint32_t n) {
  auto* v = reinterpret_cast<unit_view*>(bs);
  n = std::min(n, v->limit);
  v->limit -= n;
  return v->target->confirm(v->target, n);
}
int32_t view_auxinfo(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }
uint8_t* stand_in_request(bufstream*, uint32_t n) {
  static uint8_t bytes[128];
  return n <= sizeof bytes ? bytes : nullptr;
}
uint32_t stand_in_confirm(bufstream*, uint32_t n) { return n; }

int32_t analyse_first_unit(mpeg_mux* m, mux_input* in, uint32_t length) {
  // The rate is measured over the queued records while the input's streams are its own.
  if (measures_rate(in)) {
    const mux_push_video& p = reinterpret_cast<mux_video_input*>(in)->push;
    in->measured_bit_rate = measured_rate(in, std::max(rate_lead(in), 1), p.period);
  }
  unit_view view{};
  view.bs.request = view_request;
  view.bs.confirm = view_confirm;
  view.bs.auxinfo = view_auxinfo;
  view.target = in->data;
  view.limit = length;
  bufstream stand_in{};
  stand_in.request = stand_in_request;
  stand_in.confirm = stand_in_confirm;
  stand_in.auxinfo = view_auxinfo;
  bufstream* const scan = in->scan;
  bufstream* const data = in->data;
  in->scan = &view.bs;
  in->data = &stand_in;
  int32_t rc;
  switch (in->kind) {
    case MUX_INPUT_VIDEO: {
      auto* v = reinterpret_cast<mux_video_input*>(in);
      mux_push_video& p = v->push;
      const int64_t rate = load_relaxed(p.bit_rate);
      if (rate > 0) in->known_bit_rate = rate;
      v->producer_vbv_size = p.vbv_size;
      v->initial_fullness = p.fullness;
      if (in->settings.frame_rate <= 0 && p.frame_rate_code > 0)
        in->settings.frame_rate = 27000000.0 / static_cast<double>(std::max<int64_t>(p.period, 1));
      rc = mux_analyse_video(m, v);
      if (!rc && v->h264) {
        // No scanner follows for a pushed input: the parser keeps the first unit's parameter
        // sets for the writers (the stream map's AVC descriptor).
        uint32_t n = std::min<uint32_t>(length, 32768);
        const uint8_t* p = nullptr;
        while (n > 0 && !(p = data->request(data, n))) n = n > 512 ? n / 2 : n - 1;
        if (p) h264_scan_headers(&v->parser, p, n, 0, nullptr);
      }
      if (rc) m->shared.cb.err("M009:Unable to get the first video header from file");
      else if (in->index == 0) m->shared.first_video_period = v->period;
      break;
    }
    case MUX_INPUT_AUDIO: {
      auto* a = reinterpret_cast<mux_audio_input*>(in);
      const int64_t rate = load_relaxed(a->push_bit_rate);
      if (rate > 0) in->known_bit_rate = rate;
      rc = mux_analyse_audio(m, a);
      if (rc) m->shared.cb.err("M011:Unable to get the first audio header from file");
      break;
    }
    default:
      rc = mux_analyse_other(m, reinterpret_cast<mux_other_input*>(in));
      if (rc) m->shared.cb.err("M011:Unable to get the first subpic header from file");
      break;
  }
  in->scan = scan;
  in->data = data;
  return rc ? 16 : 0;
}

bool has_first_unit(mpeg_mux* m, int32_t kind) {
  for (int32_t k = 0; k < count_of(m, kind); ++k) {
    mux_input* in = input_at(m, kind, k);
    if (!in->pushed || mux_pushed_peek_record(in, 0)) return true;
  }
  return false;
}

// An input that ended before its first unit is finished for the job, which goes on with the
// inputs that have units (as Done's start goes on without an empty audio or other input). A video
// input goes only when another video input has units, or audio inputs have and no other input
// needs the first video input's frame period.
bool ended_empty(mpeg_mux* m, int32_t kind, mux_input* in) {
  if (!in->pushed || !mux_pushed_ended(in) || mux_pushed_peek_record(in, 0)) return false;
  if (kind != MUX_INPUT_VIDEO) return true;
  return has_first_unit(m, MUX_INPUT_VIDEO) || (m->other_count == 0 && has_first_unit(m, MUX_INPUT_AUDIO));
}

// The first records of a job in stream mode: each pushed input's first unit is analysed as a
// file's first header would be, then becomes the input's current unit. A PCM input's first
// record announces the stream (its time is -1): it is analysed and dropped, and the second
// record is the first unit. 0, 1 (video), 2 (audio), 32 (other) or 16.
int32_t stream_first_records(mpeg_mux* m, bool tolerant) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      in->first_packet = 1;
      in->std_due = 1;
      const uint8_t* r = in->pushed ? mux_pushed_peek_record(in, 0) : nullptr;
      const char* missing = kind == MUX_INPUT_VIDEO   ? "M021:Unable to read from video au."
                            : kind == MUX_INPUT_AUDIO ? "M022:Unable to read from audio au"
                                                      : "M021:Unable to read from subpic au.";
      const int32_t code = kind == MUX_INPUT_VIDEO ? 1 : kind == MUX_INPUT_AUDIO ? 2 : 32;
      if (!r) {
        if (!in->pushed) {
          if (!read_record(in)) return code;
          continue;
        }
        if (ended_empty(m, kind, in)) {
          mux_leave_out_input(m, kind, k--);
          continue;
        }
        if (!tolerant || kind == MUX_INPUT_VIDEO) {
          m->shared.cb.err("%s", missing);
          return code;
        }
        mux_remove_input(m, kind, k--, 1);
        continue;
      }
      const uint32_t length = get32(r);
      const bool header_unit = kind == MUX_INPUT_AUDIO && get64(r + 8) == -1;
      if (analyse_first_unit(m, in, length)) return 16;
      if (header_unit) {
        auto* a = reinterpret_cast<mux_audio_input*>(in);
        uint8_t dropped[MUX_AUDIO_RECORD_SIZE];
        mux_pushed_next_record(in, dropped);
        // The analysis took the info block's own bytes; what it left of the unit goes too.
        const int32_t taken = (a->audio_type == 4 || a->audio_type == 10 || a->audio_type == 13) ? 8 : 0;
        for (uint32_t rest = length > static_cast<uint32_t>(taken) ? length - taken : 0; rest > 0;) {
          const uint32_t n = std::min<uint32_t>(rest, 512);
          if (!in->data->request(in->data, n) || in->data->confirm(in->data, n) != n) return 16;
          rest -= n;
        }
        if (!read_record(in)) {
          m->shared.cb.err("M023:Unable to read from PCM audio au");
          return 2;
        }
        continue;
      }
      if (!read_record(in)) {
        m->shared.cb.err("%s", missing);
        return code;
      }
    }
  m->ps.first_records_read = 1;
  return m->ps.failed ? 16 : 0;
}

// The writer's start: first records, the plan, the pack loop's buffers.
int32_t start_job(mpeg_mux* m, bool tolerant) {
  int32_t rc = stream_first_records(m, tolerant);
  if (rc) return rc == 16 ? 16 : rc;
  if (mux_build_plan(m) || ps_start(m) || (m->engine_start && m->engine_start(m))) return 16;
  // A first unit a minute or more behind the clock's start would have the loop pad for as long.
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      const mux_input* in = input_at(m, kind, k);
      const int64_t t = (kind == MUX_INPUT_VIDEO ? in->au_dts : in->au_pts) + in->time_base;
      if (in->pushed && in->has_unit && t - static_cast<int64_t>(m->plan.clock_start) >= 60 * int64_t{27000000}) {
        m->shared.cb.err("M021:The first access unit of a pushed input is %lld ms behind the start",
                         static_cast<long long>((t - static_cast<int64_t>(m->plan.clock_start)) / 27000));
        return 16;
      }
    }
  m->started = 1;
  return 0;
}

// One step of the job's engine: the program stream step, or a transport job's own.
int32_t step(mpeg_mux* m) { return m->engine_step ? m->engine_step(m) : ps_mux_step(m); }

// Steps while the inputs are ready: the mask that stopped it, or 16.
int32_t run_until_dry(mpeg_mux* m) {
  if (m->ps.failed) return 16;
  if (!m->started) {
    int32_t rc = mux_check_inputs(m);
    if (rc) return rc;
    rc = start_job(m, false);
    if (rc) {
      m->ps.failed = 1;
      return 16;
    }
  }
  for (;;) {
    const int32_t ready = mux_check_inputs(m);
    if (ready) return ready;
    if (step(m)) return 16;
  }
}

// The busy count: one thread runs the loop; a caller that finds it busy leaves the mark.
bool enter(mpeg_mux* m, bool wait) {
  for (;;) {
    WaitForSingleObject(m->semaphore, INFINITE);
    if (!m->busy) {
      m->busy = 1;
      ReleaseSemaphore(m->semaphore, 1, nullptr);
      return true;
    }
    if (!wait) {
      m->loop_again = 1;
      ReleaseSemaphore(m->semaphore, 1, nullptr);
      return false;
    }
    ReleaseSemaphore(m->semaphore, 1, nullptr);
    Sleep(0);
  }
}

// Leaves the loop unless a producer left the mark meanwhile (then true: run again).
bool leave_or_again(mpeg_mux* m, int32_t rc) {
  WaitForSingleObject(m->semaphore, INFINITE);
  if (rc != 16 && m->loop_again) {
    m->loop_again = 0;
    ReleaseSemaphore(m->semaphore, 1, nullptr);
    return true;
  }
  m->loop_again = 0;
  m->busy = 0;
  ReleaseSemaphore(m->semaphore, 1, nullptr);
  return false;
}

// Whether `in` is still one of the job's inputs (not left out as the job started).
bool is_input(mpeg_mux* m, const mux_input* in) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k)
      if (input_at(m, kind, k) == in) return true;
  return false;
}

bool has_pending(const mux_input* in) {
  return !in->end && ((in->has_unit && in->au_left > 0) || in->awaiting || (in->pushed && in->ahead_count > 0));
}

// The transport step's rule: a packet carries bytes of one access unit only, and the step
// chooses among the inputs by their current units' times, so every input that has not ended must
// hold its current unit (whose bytes the producer wrote before its record); a video input also
// the knowledge whether another unit follows.
int32_t check_transport_inputs(mpeg_mux* m) {
  int32_t dry = 0;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO}) {
    const int32_t bit = kind == MUX_INPUT_VIDEO ? 1 : 2;
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (!in->pushed || in->end) continue;
      if (!in->has_unit) dry |= bit;
      // A picture's last packet takes the end code when no record follows and the producer
      // ended: until one of the two is known the step waits.
      else if (kind == MUX_INPUT_VIDEO && !mux_pushed_peek_record(in, 0) && !mux_pushed_ended(in)) dry |= bit;
    }
  }
  if (dry) return dry;
  if (!mux_any_data_pending(m)) return 8;
  return hd2_aux_settled(m) ? 0 : 1;
}

}  // namespace

int32_t mux_check_inputs(mpeg_mux* m) {
  if (m->started) ps_refill_awaiting(m);
  if (m->started && m->shared.transport) return check_transport_inputs(m);
  const int64_t scr = m->started ? next_pack_scr(m) : 0;
  int32_t dry = 0, present = 0;
  bool queued = false;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER}) {
    const int32_t bit = kind == MUX_INPUT_VIDEO ? 1 : kind == MUX_INPUT_AUDIO ? 2 : 0x20;
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      present |= bit;
      if (in->end || !in->pushed) continue;
      if (kind == MUX_INPUT_OTHER) {
        // Sparse units: only the first must be there before the job starts.
        if (mux_pushed_peek_record(in, 0)) queued = true;
        else if (in->au_count == 0 && !mux_pushed_ended(in)) dry |= bit;
        continue;
      }
      // Before the start, an input whose rate is measured waits for its whole lead. Whether a
      // first record is there is looked at once: one that arrives behind this look is left to
      // the next test, never seen by the walk below alone (the job would start with less than
      // the lead queued, and measure another rate). The producer marks its input H.264 before
      // its first record: the mark is read behind it.
      const uint8_t* first = mux_pushed_peek_record(in, 0);
      if (!m->started && first && measures_rate(in) && rate_lead(in) < 0) {
        dry |= bit;
        queued = true;
        continue;
      }
      // Enough units for the next packet: twice the payload room, or every unit the packet
      // could reach before its lead limit stops it. A step reads no record this walk did not see.
      int64_t need = 2 * int64_t{in->payload_l};
      const int64_t lead = std::max(in->pts_lead_limit, in->dts_lead_limit);
      const int64_t period = frame_period(in);
      for (int32_t i = 0;; ++i) {
        const uint8_t* r = i == 0 && !first ? nullptr : mux_pushed_peek_record(in, i);
        if (!r) {
          if (!mux_pushed_ended(in)) dry |= bit;
          break;
        }
        queued = true;
        if (m->started) {
          const int64_t t = get64(r + (kind == MUX_INPUT_VIDEO ? 16 : 8)) + in->time_base + period;
          if (t > scr + lead) break;
        }
        need -= get32(r);
        if (need <= 0) break;
      }
    }
  }
  if (dry) return dry == present && !queued ? 8 : dry;
  // Every input has ended and sent everything: nothing is left to wait for.
  if (!queued && !mux_any_data_pending(m)) return 8;
  return 0;
}

int32_t mux_stream_run(mpeg_mux* m) {
  if (!enter(m, false)) return 0;
  int32_t rc;
  do {
    rc = run_until_dry(m);
    if (rc == 16) mark_failed(m);
  } while (leave_or_again(m, rc));
  return rc;
}

int32_t mux_stream_drain(mpeg_mux* m, mux_input* in) {
  enter(m, true);
  int32_t rc = run_until_dry(m);
  // The ended input goes out whole, whatever the others hold (unless it ended without a unit and
  // was left out as the job started).
  while (rc != 16 && m->started && is_input(m, in) && has_pending(in)) {
    ps_refill_awaiting(m);
    // A step with nothing to send writes nothing: the drain is over.
    if (!has_pending(in) || !mux_any_data_pending(m)) break;
    rc = step(m) ? 16 : 0;
  }
  if (rc == 16) mark_failed(m);
  while (leave_or_again(m, rc)) {
    rc = run_until_dry(m);
    if (rc == 16) mark_failed(m);
  }
  return rc == 16 ? 16 : 0;
}

int32_t mux_stream_finish_start(mpeg_mux* m) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (!in->pushed) continue;
      if (kind == MUX_INPUT_VIDEO && mux_hd2_end(m, reinterpret_cast<mux_video_input*>(in))) {
        m->shared.cb.err("Unable to move the held HDV HD2 pictures into the record fifo");
        m->ps.failed = 1;
      }
      mux_pushed_mark_ended(in);
    }
  if (m->started || m->ps.failed || (m->video_count == 0 && m->audio_count == 0)) return m->ps.failed ? 16 : 0;
  const int32_t rc = start_job(m, true);
  if (rc) m->ps.failed = 1;
  return rc ? 16 : 0;
}
