/*
 * Models how full a decoder buffer is over time and looks up the bounds for such buffers. Both add
 * functions go through queue_add, which raises fullness and stores the bytes with their removal
 * time; std_queue_drain takes them off again once the clock reaches that time. fullness is the sum
 * of the bytes of the entries between read_index and write_index. Reaching size sets overflow but
 * refuses nothing; an add fails when it needs a new entry and the ring is full.
 */
#include "std_queue.h"

#include <cstring>

namespace {
// Adding STD_QUEUE_ENTRIES - 1 before the remainder keeps the result from going negative: 0 steps
// to 8191.
int32_t step_down(int32_t i) { return (i + STD_QUEUE_ENTRIES - 1) % STD_QUEUE_ENTRIES; }

int32_t queue_add(const mux_callbacks* cb, std_buffer_queue* q, int32_t payload, int32_t pes, int32_t ts, int64_t time,
                  int32_t expected, const char* full_message) {
  // An entry still waiting with the same removal time takes the bytes.
  for (int32_t i = q->read_index; i != q->write_index; i = step_down(i)) {
    std_queue_entry& e = q->ring[i];
    // Merging needs no slot, so it works on a full ring as well; the entry keeps the expected
    // value it was added with.
    if (e.removal_time == time) {
      e.payload += payload;
      e.pes_header += pes;
      e.ts_header += ts;
      q->fullness += payload + pes + ts;
      if (q->fullness >= q->size) q->overflow = 1;
      return 0;
    }
  }
  if (q->ring_full) {
    cb->err("%s", full_message);
    return 16;
  }
  const int32_t old = q->write_index;
  q->ring[old] = std_queue_entry{payload, pes, ts, time, expected};
  q->write_index = step_down(old);
  // Full is declared while one slot is still free, as equal indices mean empty. With read_index 0
  // this happens when write_index reaches 1, at 8191 entries.
  if (q->read_index == step_down(step_down(old))) q->ring_full = 1;
  q->fullness += payload + pes + ts;
  if (q->fullness >= q->size) q->overflow = 1;
  return 0;
}
}  // namespace

int32_t std_queue_init(const mux_callbacks* cb, std_buffer_queue* q, int32_t size) {
  std::memset(q, 0, sizeof(*q));
  q->size = size;
  q->ring = static_cast<std_queue_entry*>(cb->malloc_fn(sizeof(std_queue_entry) * STD_QUEUE_ENTRIES));
  if (!q->ring) {
    cb->err("M018:Unable to allocate memory for next std_buffer_queue");
    return 16;
  }
  std::memset(q->ring, 0, sizeof(std_queue_entry) * STD_QUEUE_ENTRIES);
  return 0;
}

void std_queue_release(const mux_callbacks* cb, std_buffer_queue* q) {
  if (q->ring) cb->free_fn(q->ring);
  std::memset(q, 0, sizeof(*q));
}

// fullness may exceed size, so the result is held at 0 instead of turning negative.
int32_t std_queue_free_space(const std_buffer_queue* q) { return q->size > q->fullness ? q->size - q->fullness : 0; }
int32_t std_queue_fullness(const std_buffer_queue* q) { return q->fullness; }

int32_t std_queue_add(const mux_callbacks* cb, std_buffer_queue* q, int32_t bytes, int64_t time, int32_t expected) {
  return queue_add(cb, q, bytes, 0, 0, time, expected, "M018:Unable to allocate memory for next std_buffer_queue");
}

int32_t std_ts_queue_add(const mux_callbacks* cb, std_buffer_queue* q, int32_t payload, int32_t pes_header,
                         int32_t ts_header, int64_t time, int32_t expected) {
  return queue_add(cb, q, payload, pes_header, ts_header, time, expected,
                   "M018:Unable to allocate memory for next std_ts_buffer_queue");
}

void std_queue_drain(std_buffer_queue* q, int64_t time) {
  int32_t i = q->read_index;
  // Stops at the first entry due later, so entries have to be added in order of removal time; one
  // queued behind a later time waits for it.
  while (i != q->write_index && q->ring[i].removal_time <= time) {
    const std_queue_entry& e = q->ring[i];
    q->fullness -= e.payload + e.pes_header + e.ts_header;
    i = step_down(i);
  }
  q->read_index = i;
  if (q->read_index != step_down(q->write_index)) q->ring_full = 0;
  if (q->fullness < q->size) q->overflow = 0;
}

mpeg2_limits mpeg2_video_limits(int32_t g, int32_t f) {
  struct row {
    int32_t g, f;
    int64_t rate, vbv;
  };
  static const row kRows[] = {
      {0, 0, 12500000, 1527808}, {0, 1, 10000000, 1222656}, {0, 2, 2500000, 305152},   {1, 1, 7500000, 917504},
      {2, 2, 1875000, 229376},   {2, 3, 500000, 59392},     {3, 0, 10000000, 1222656}, {3, 1, 7500000, 917504},
      {3, 2, 1875000, 229376},   {3, 3, 500000, 59392},     {4, 2, 1875000, 229376},   {6, 0, 37500000, 5898240},
      {6, 2, 6250000, 1179648},  {7, 0, 16250000, 1987310}, {7, 1, 12500000, 1527808}, {7, 2, 3125000, 380928},
      {7, 3, 1000000, 118784},
  };
  for (const row& r : kRows)
    if (r.g == g && r.f == f) return {r.rate, r.vbv};
  return {0, 0};
}

// Codes with bit 7 set follow no pattern and come from a table; an unknown one leaves g and f
// unwritten. In the others bits 4 to 6 give the profile and the low four bits the level: 0x48
// gives g = 3 and f = 2, for which mpeg2_video_limits has 1875000 bytes per second.
bool mpeg2_profile_level_class(int32_t pl, int32_t* g, int32_t* f) {
  if (pl & 0x80) {
    static const int32_t kEscapes[6][3] = {{0x82, 6, 0}, {0x85, 6, 2}, {0x8A, 7, 0},
                                           {0x8B, 7, 1}, {0x8D, 7, 2}, {0x8E, 7, 3}};
    for (const auto& e : kEscapes)
      if (e[0] == pl) {
        *g = e[1];
        *f = e[2];
        return true;
      }
    return false;
  }
  *g = ((pl >> 4) & 7) - 1;
  *f = ((pl & 15) - 4) / 2;
  return true;
}

bool h264_level_limits(int32_t level_idc, int32_t profile_idc, h264_limits* out) {
  struct row {
    int32_t level;
    int64_t max_br, max_cpb;  // Table A-1, units of 1000 bits
  };
  static const row kLevels[] = {{10, 64, 175},       {11, 192, 500},      {12, 384, 1000},     {13, 768, 2000},
                                {20, 2000, 2000},    {21, 4000, 4000},    {22, 4000, 4000},    {30, 10000, 10000},
                                {31, 14000, 14000},  {32, 20000, 20000},  {40, 20000, 25000},  {41, 50000, 62500},
                                {42, 50000, 62500},  {50, 135000, 135000}, {51, 240000, 240000}};
  const bool high = profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 144;
  const int64_t factor = high ? 1500 : 1200;
  for (const row& r : kLevels)
    if (r.level == level_idc) {
      // The factor turns table units into bits and / 8 into bytes: level 41 in a High profile
      // gives 50000 * 1500 / 8 = 9375000 bytes per second.
      out->rate = r.max_br * factor / 8;
      out->cpb = r.max_cpb * factor / 8;
      return true;
    }
  return false;
}
