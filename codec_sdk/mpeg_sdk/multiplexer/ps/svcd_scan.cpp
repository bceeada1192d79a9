// SVCD scan-offset buffering. The bytes from the oldest I picture whose 5-second forward
// neighbour is not known yet are held; every entry stays in the list so that the backward
// look finds the true picture more than 5 seconds back.
#include "svcd_scan.h"

#include <cstring>
#include <new>
#include <vector>

#include "pack_writer.h"

namespace {

constexpr int64_t kFiveSeconds = 135000000;  // ticks

struct svcd_entry {
  uint32_t pack;
  int64_t field;  // absolute output position of the four fields
  int64_t time;
  uint32_t gop_index, display_index;
};

}  // namespace

struct svcd_scan_state {
  std::vector<uint8_t> held;  // output bytes from `held_base` on
  int64_t held_base = 0;      // absolute position of held[0]
  int64_t written = 0;        // absolute position of the next byte taken
  std::vector<svcd_entry> entries;
  size_t first_open = 0;      // the oldest entry not completed
  size_t part_first = 0;      // the part's first entry (backward looks stop there)
  int32_t pending_field = -1;
  svcd_entry pending{};
  bool no_address = false;    // a still-picture first video: every field says "no address"
};

namespace {

void put_address(const svcd_scan_state* s, uint8_t* at, const svcd_entry* e) {
  if (!e || s->no_address) {
    at[0] = at[1] = at[2] = 0xFF;
    return;
  }
  svcd_sector_address(e->pack, at);
}

uint8_t* held_at(svcd_scan_state* s, int64_t position) { return s->held.data() + (position - s->held_base); }

// The last entry more than 5 seconds before entry i (the part's first when none is).
const svcd_entry* five_back(const svcd_scan_state* s, size_t i) {
  size_t j = i;
  while (j > s->part_first) {
    --j;
    if (s->entries[j].time < s->entries[i].time - kFiveSeconds) return &s->entries[j];
  }
  return &s->entries[s->part_first];
}

// The first entry more than 5 seconds after entry i; null while none is known.
const svcd_entry* five_forward(const svcd_scan_state* s, size_t i) {
  for (size_t j = i + 1; j < s->entries.size(); ++j)
    if (s->entries[j].time > s->entries[i].time + kFiveSeconds) return &s->entries[j];
  return nullptr;
}

// Passes the held bytes before `upto` to the output.
bool pass_on(mpeg_mux* m, int64_t upto) {
  svcd_scan_state* s = m->svcd;
  const int64_t n = upto - s->held_base;
  if (n <= 0) return true;
  bufstream* out = m->out;
  if (!out || out->copy_bytes(out, s->held.data(), static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) return false;
  s->held.erase(s->held.begin(), s->held.begin() + n);
  s->held_base = upto;
  return true;
}

void send_entry(mpeg_mux* m, const svcd_entry& e) {
  bufstream* out = m->out;
  if (!out || !out->auxinfo) return;
  uint32_t record[4] = {e.pack, e.gop_index, 0, e.display_index};
  out->auxinfo(out, 0, MPGMUX_AUX_ENTRY, record, sizeof record);
}

// Completes entry i with its next and 5-second forward addresses (null: none) and passes the
// bytes up to the next entry's fields (or all of them) on.
bool complete(mpeg_mux* m, size_t i, const svcd_entry* forward, bool last) {
  svcd_scan_state* s = m->svcd;
  const svcd_entry& e = s->entries[i];
  const svcd_entry* next = last ? nullptr : &s->entries[i + 1];
  uint8_t* field = held_at(s, e.field);
  put_address(s, field + 3, next);
  put_address(s, field + 9, forward);
  if (!pass_on(m, next ? next->field : s->written)) return false;
  send_entry(m, e);
  s->first_open = i + 1;
  return true;
}

}  // namespace

void svcd_sector_address(uint32_t n, uint8_t out[3]) {
  out[0] = n < 4500 ? 0 : static_cast<uint8_t>(((n / 45000) % 10) * 16 + (n / 4500) % 10);
  const uint32_t s = n % 4500;
  out[1] = s < 75 ? 0x80 : static_cast<uint8_t>(0x80 | ((s / 750) << 4) | ((s / 75) % 10));
  const uint32_t f = s % 75;
  out[2] = static_cast<uint8_t>(0x80 | ((f / 10) << 4) | (f % 10));
}

int32_t svcd_scan_open(mpeg_mux* m) {
  m->svcd = new (std::nothrow) svcd_scan_state;
  if (!m->svcd) {
    m->shared.cb.err("M032:Unable to allocate memory for SVCD offsets buffer");
    return 16;
  }
  m->svcd->no_address = m->video_count > 0 && (m->video[0]->in.settings.flags & MPGMUX_VIDEO_STILL);
  return 0;
}

void svcd_scan_mark(mpeg_mux* m, int32_t field, uint32_t pack, uint32_t gop_index, uint32_t display_index,
                    int64_t time) {
  if (!m->svcd) return;
  m->svcd->pending_field = field;
  m->svcd->pending = {pack, 0, time, gop_index, display_index};
}

bool svcd_scan_write(mpeg_mux* m, const uint8_t* bytes, uint32_t n) {
  svcd_scan_state* s = m->svcd;
  const int64_t start = s->written;
  try {
    s->held.insert(s->held.end(), bytes, bytes + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s->written += n;
  const int32_t field = s->pending_field;
  s->pending_field = -1;
  if (field < 0 || static_cast<uint32_t>(field) + 12 > n) {
    // Nothing held waits: the bytes go straight on.
    return s->first_open < s->entries.size() || pass_on(m, s->written);
  }
  svcd_entry e = s->pending;
  e.field = start + field;
  try {
    s->entries.push_back(e);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t k = s->entries.size() - 1;
  uint8_t* at = held_at(s, e.field);
  put_address(s, at, k > s->part_first ? &s->entries[k - 1] : nullptr);
  put_address(s, at + 6, five_back(s, k));
  // Every older entry whose forward neighbour is now known is complete.
  while (s->first_open < k) {
    const svcd_entry* forward = five_forward(s, s->first_open);
    if (!forward) break;
    if (!complete(m, s->first_open, forward, false)) return false;
  }
  return true;
}

int32_t svcd_scan_flush(mpeg_mux* m) {
  svcd_scan_state* s = m->svcd;
  if (!s) return 0;
  bool ok = true;
  const size_t count = s->entries.size();
  while (ok && s->first_open < count) {
    const size_t i = s->first_open;
    const bool last = i + 1 == count;
    const svcd_entry* forward = five_forward(s, i);
    ok = complete(m, i, last ? nullptr : (forward ? forward : &s->entries[count - 1]), last);
  }
  if (ok) ok = pass_on(m, s->written);
  s->part_first = s->first_open = s->entries.size();
  s->pending_field = -1;
  return ok ? 0 : 16;
}

void svcd_scan_close(mpeg_mux* m) {
  delete m->svcd;
  m->svcd = nullptr;
}
