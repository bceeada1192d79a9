// The transport stream target decoder model of every input: bytes enter TB with their unit's
// removal time, leave TB at Rx into MB (video) or EB (audio), leave MB at Rbx into EB, and
// leave EB whole at the unit's removal time.
#include <algorithm>
#include <cmath>

#include "ts_writer.h"

namespace {

int32_t older(int32_t i) { return (i + STD_QUEUE_ENTRIES - 1) % STD_QUEUE_ENTRIES; }

// Up to n bytes from the oldest entries of `from`: transport header bytes vanish, PES header
// bytes go on to `to` when `keep_pes` (else vanish), payload goes on to `to`; at most `room`
// bytes reach `to` (-1: no bound). 16 when `to`'s ring is full.
int32_t transfer(const mux_callbacks* cb, std_buffer_queue* from, std_buffer_queue* to, int64_t n, bool keep_pes,
                 int64_t room) {
  while (n > 0 && from->read_index != from->write_index) {
    std_queue_entry& e = from->ring[from->read_index];
    const int32_t ts = static_cast<int32_t>(std::min<int64_t>(e.ts_header, n));
    e.ts_header -= ts, from->fullness -= ts, n -= ts;
    int64_t bound = room < 0 ? n : std::min(n, room);
    const int32_t pes = static_cast<int32_t>(std::min<int64_t>(e.pes_header, keep_pes ? bound : n));
    e.pes_header -= pes, from->fullness -= pes, n -= pes;
    if (keep_pes && room >= 0) room -= pes;
    bound = room < 0 ? n : std::min(n, room);
    const int32_t payload = static_cast<int32_t>(std::min<int64_t>(e.payload, bound));
    e.payload -= payload, from->fullness -= payload, n -= payload;
    if (room >= 0) room -= payload;
    const int32_t moved_pes = keep_pes ? pes : 0;
    if ((payload > 0 || moved_pes > 0) &&
        std_ts_queue_add(cb, to, payload, moved_pes, 0, e.removal_time, e.expected))
      return 16;
    if (e.ts_header == 0 && e.pes_header == 0 && e.payload == 0)
      from->read_index = older(from->read_index);
    else
      break;
  }
  if (from->read_index != older(from->write_index)) from->ring_full = 0;
  if (from->fullness < from->size) from->overflow = 0;
  return 0;
}

// The units of EB due by `time` leave; one that has not all its bytes is an underflow
// (reported once per removal time, never for HDV HD2).
void remove_due(mpeg_mux* m, mux_input* in, int64_t time, const char* message) {
  std_buffer_queue& eb = in->eb;
  ts_input_state& s = in->kind == MUX_INPUT_VIDEO ? m->ts->video[in->index] : m->ts->audio[in->index];
  int32_t i = eb.read_index;
  while (i != eb.write_index && eb.ring[i].removal_time <= time) {
    const std_queue_entry& e = eb.ring[i];
    if (m->shared.settings.programStreamType != MPGMUX_TYPE_HDV_HD2 && e.removal_time != s.reported_removal &&
        e.payload < e.expected) {
      m->shared.cb.wrn(message, m->ps.pack_number, e.expected - e.payload);
      ++in->underflows;
      s.reported_removal = e.removal_time;
    }
    i = older(i);
  }
  std_queue_drain(&eb, time);
}

int64_t per_packet(const mpeg_mux* m, double rate) { return static_cast<int64_t>(rate * m->plan.pack_duration / 27000000.0); }

// TB's leak of n bytes into `to`; the bytes that reach it beyond its size are an overflow (the
// transport headers in those n bytes never reach it).
int32_t leak_from_tb(mpeg_mux* m, mux_input* in, std_buffer_queue* to, int64_t n, const char* message) {
  const int64_t before = to->fullness;
  if (transfer(&m->shared.cb, &in->tb, to, n, true, -1)) return 16;
  const int64_t excess = std::min<int64_t>(to->fullness - before, to->fullness - to->size);
  if (excess > 0) m->shared.cb.wrn(message, m->ps.pack_number, static_cast<int32_t>(excess));
  return 0;
}

}  // namespace

int32_t tstd_enter(mpeg_mux* m, mux_input* in, int32_t payload, int32_t pes_header, int32_t ts_header, int64_t time) {
  const int32_t expected = static_cast<int32_t>(std::min<int64_t>(in->au_size, INT32_MAX));
  return std_ts_queue_add(&m->shared.cb, &in->tb, payload, pes_header, ts_header, time, expected);
}

int32_t tstd_audio_advance(mpeg_mux* m, mux_input* in, int64_t time) {
  remove_due(m, in, time, "M104:Audio EB underflow at pack %u by %d bytes");
  const int64_t n = std::min<int64_t>(in->tb.fullness, per_packet(m, in->rx));
  if (n <= 0) return 0;
  return leak_from_tb(m, in, &in->eb, n, "M105:Audio EB overflow at pack %u by %d bytes");
}

int32_t tstd_video_advance(mpeg_mux* m, mux_input* in, int64_t time) {
  const int64_t n = std::min<int64_t>(in->tb.fullness, per_packet(m, in->rx));
  if (n > 0 && leak_from_tb(m, in, &in->mb, n, "M104:Video MB overflow at pack %u by %d bytes")) return 16;
  const int64_t k = std::min<int64_t>(in->mb.fullness,
                                      static_cast<int64_t>(std::floor(in->rbx * m->plan.pack_duration / 27000000.0 + 0.5)));
  // An elementary buffer too small for a unit (a broken size) takes bytes whenever it is empty,
  // so MB never stalls behind it.
  const int64_t room = in->eb.fullness == 0 ? k : std_queue_free_space(&in->eb);
  if (k > 0 && transfer(&m->shared.cb, &in->mb, &in->eb, k, false, room)) return 16;
  remove_due(m, in, time, "M104:Video EB underflow at pack %u by %d bytes");
  return 0;
}
