// DVD navigation: VOBU decisions and the double-buffered VOBUs in front of the output. A VOBU is
// held until the next one begins; then its navigation pack gets its end address and times, and
// the VOBU before it goes to the output with its records for the file writer's navigation pass.
#include "dvd_nav.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "nav_packs.h"
#include "pack_writer.h"

namespace {

constexpr int32_t kSector = 2048;
constexpr int32_t kBufferLimit = 2097152;  // bytes of one VOBU
constexpr int32_t kFirstCapacity = 262144;
constexpr int64_t kVobuTicks = 10800000;   // 0.4 s

// The VOBU a buffer holds.
struct dvd_vobu {
  bool nav = false;        // the buffer begins with its navigation pack
  uint32_t nav_pack = 0;   // pack number of that navigation pack
  uint32_t sector = 0;     // its sector in the part file
  uint32_t ordinal = 0;
  int64_t start = 0, end = 0;  // presentation times, ticks
  int32_t cell = 1;
  int32_t cell_mark = 0;   // the cell that begins with this VOBU, 0 none
  int32_t gop_display = 0;
  int32_t video = 0;       // the VOBU holds video
  int32_t audio_value[MUX_MAX_AUDIO] = {};  // sync: audio pack relative to the navigation pack
};

struct dvd_buffer {
  uint8_t* data = nullptr;
  int32_t length = 0, capacity = 0, packs = 0;
  dvd_vobu vobu;
};

}  // namespace

struct dvd_nav_state {
  dvd_buffer buffer[2];
  int32_t current = 0;
  int32_t template_uses = 0;
  bool complete = false;   // types 4 and 13 fill the navigation packs
};

namespace {

bool dvd_vr_type(const mpeg_mux* m) {
  const int32_t t = m->shared.settings.programStreamType;
  return t == MPGMUX_TYPE_DVD_VR || t == MPGMUX_TYPE_DVD_VR_MPEG1;
}

bool video_dvd(const mpeg_mux* m) {
  const int32_t t = m->shared.settings.programStreamType;
  return t == MPGMUX_TYPE_DVD || t == MPGMUX_TYPE_DVD_MPEG1;
}

uint8_t bcd(int64_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Elapsed time of the cell at the VOBU's start: BCD hours, minutes, seconds, frames, the frame
// byte marked 0x40 for 25 frames a second and 0xC0 for 30.
void put_cell_time(const mpeg_mux* m, int64_t start, uint8_t* at) {
  const int64_t period = m->video_count ? m->video[0]->period : 0;
  const int64_t fps = period == 1080000 ? 25 : 30;
  const int64_t since = std::max<int64_t>(start - std::max<int64_t>(m->ps.cell_start_time, 0), 0);
  const int64_t frames = period > 0 ? since / period : 0;
  const int64_t seconds = frames / fps;
  at[0] = bcd(seconds / 3600 % 100);
  at[1] = bcd(seconds / 60 % 60);
  at[2] = bcd(seconds % 60);
  at[3] = static_cast<uint8_t>(bcd(frames % fps) | (fps == 25 ? 0x40 : 0xC0));
}

uint32_t ninety(int64_t ticks) { return static_cast<uint32_t>(std::max<int64_t>(ticks, 0) / 300); }

// The latest presentation end of video input 0, rounded up to a whole 3:2 pulldown cycle from
// the VOB start when the input is pulled down.
int64_t vob_end_time(const mpeg_mux* m) {
  int64_t end = m->ps.latest_end;
  if (m->video_count && (m->video[0]->pulldown == 1 || m->video[0]->pulldown == 2) && m->ps.vob_start_time >= 0) {
    const int64_t from = m->ps.vob_start_time;
    end = from + (end - from + 900899) / 900900 * 900900;
  }
  return end;
}

// Sequence end time: video input 0 ended (or saw a sequence end) and its last picture's
// presentation ends inside the VOBU.
void put_sequence_end(const mpeg_mux* m, const dvd_vobu& v, uint8_t* s) {
  if (!m->video_count) return;
  const mux_input& in = m->video[0]->in;
  if (!in.end && !in.end_of_sequence) return;
  const int64_t end = m->ps.latest_end;
  if (end > v.start && end <= v.end) nav_put_be32(s + 65, ninety(end));
}

// Completes the navigation pack of the current VOBU (types 4 and 13): cell, times, end and
// reference addresses, identifiers. `end` is the VOBU's presentation end.
void complete_pack(mpeg_mux* m, dvd_buffer& b, int64_t end) {
  dvd_nav_state* st = m->dvd;
  dvd_vobu& v = b.vobu;
  v.start = m->ps.vobu_start;
  v.end = std::max(end, v.start);
  v.gop_display = m->ps.vobu_gop_display;
  if (!st->complete || !v.nav || b.length < kSector) return;
  uint8_t* s = b.data;
  if (m->cell_count > 0 && static_cast<int64_t>(v.gop_display) >= static_cast<int64_t>(m->cell_fifo[m->cell_head])) {
    m->cell_head = (m->cell_head + 1) % static_cast<int32_t>(std::size(m->cell_fifo));
    --m->cell_count;
    ++m->cell_number;
    m->ps.cell_start_time = v.start;
    v.cell_mark = m->cell_number;
  }
  v.cell = m->cell_number;
  nav_put_be32(s + 57, ninety(v.start));
  nav_put_be32(s + 61, ninety(v.end));
  put_sequence_end(m, v, s);
  put_cell_time(m, v.start, s + 69);
  std::memcpy(s + 1059, s + 69, 4);
  if (m->nav_template_present) {
    uint8_t* h = s + 141;
    std::memcpy(h, m->nav_template, sizeof m->nav_template);
    if (st->template_uses++ == 0) {
      // The first use starts the highlight with the first sub-picture unit.
      int64_t first = 0;
      if (m->other_count) first = m->other[0]->in.first_time + m->other[0]->in.time_base;
      nav_put_be32(m->nav_template + 2, ninety(first));
      if (m->nav_template_value != 0) std::memset(m->nav_template + 6, 0xFF, 8);
      std::memcpy(h, m->nav_template, sizeof m->nav_template);
      m->nav_template[1] = 2;
    }
  }
  // Addresses count sectors from the navigation pack.
  nav_put_be32(s + 1039, m->ps.pack_number - v.nav_pack - 1);
  for (int32_t k = 0; k < std::min(m->ps.refs_noted, 3); ++k) nav_put_be32(s + 1043 + 4 * k, m->ps.ref_end[k] - v.nav_pack);
  s[1056] = static_cast<uint8_t>(m->vob_id);
  s[1058] = static_cast<uint8_t>(v.cell);
  nav_put_be32(s + 1075, ninety(m->ps.vob_start_time));
}

void send(mpeg_mux* m, uint32_t offset, uint32_t id, void* ptr, uint32_t size) {
  if (m->out && m->out->auxinfo) m->out->auxinfo(m->out, offset, id, ptr, size);
}

// The sub-picture sync value of a VOBU starting at `start`: the part-file sector of the pack
// that begins the newest unit presented at or before the start (the VOBU's own when none).
int32_t subpic_value(mux_input* in, int64_t start, uint32_t own) {
  while (in->place_count > 0 && in->places[in->place_head].time <= start) {
    in->newest_place = static_cast<int32_t>(in->places[in->place_head].sector);
    in->place_head = (in->place_head + 1) % MUX_UNIT_PLACES;
    --in->place_count;
  }
  return in->newest_place >= 0 ? in->newest_place : static_cast<int32_t>(own);
}

// Passes a held VOBU to the output with its records: cell start, VOBU, sync values, entry.
// Without its navigation pack (`skip_nav`) only the bytes behind it go out.
bool emit(mpeg_mux* m, dvd_buffer& b, bool skip_nav) {
  dvd_vobu& v = b.vobu;
  if (b.length == 0) return true;
  if (v.nav && !skip_nav) {
    if (v.cell_mark) send(m, static_cast<uint32_t>(v.cell_mark), BS_AUX_NAV_CELL_START, nullptr, 0);
    int32_t record[3] = {static_cast<int32_t>(v.sector), static_cast<int32_t>(ninety(v.end - v.start)), v.video};
    send(m, 0, BS_AUX_NAV_VOBU, record, sizeof record);
    for (int32_t k = 0; k < m->other_count; ++k) {
      mux_input* in = &m->other[k]->in;
      if (in->nav_slot < 0) continue;
      int32_t value[2] = {in->nav_slot, subpic_value(in, v.start, v.sector)};
      send(m, 0, BS_AUX_NAV_SUBPIC_SYNC, value, sizeof value);
    }
    for (int32_t k = 0; k < m->audio_count; ++k) {
      const mux_input* in = &m->audio[k]->in;
      if (in->nav_slot < 0) continue;
      int32_t value[2] = {in->nav_slot, v.audio_value[k]};
      send(m, 0, BS_AUX_NAV_AUDIO_SYNC, value, sizeof value);
    }
  }
  const int32_t from = skip_nav && v.nav ? std::min(kSector, b.length) : 0;
  const uint32_t n = static_cast<uint32_t>(b.length - from);
  if (n > 0 && (!m->out || m->out->copy_bytes(m->out, b.data + from, n) != n)) return false;
  if (v.nav && !skip_nav) {
    uint32_t entry[4] = {v.nav_pack + static_cast<uint32_t>(m->vob_start_sector), static_cast<uint32_t>(v.gop_display),
                         static_cast<uint32_t>(m->vob_id), static_cast<uint32_t>(v.cell)};
    send(m, 0, MPGMUX_AUX_ENTRY, entry, sizeof entry);
  }
  b.length = 0;
  b.packs = 0;
  b.vobu = dvd_vobu{};
  return true;
}

bool append(mpeg_mux* m, dvd_buffer& b, const uint8_t* bytes, uint32_t n) {
  const int64_t need = int64_t{b.length} + n;
  if (need > kBufferLimit) {
    m->shared.cb.err("M019:A VOBU does not fit the %d bytes of the DVD navigation buffer", kBufferLimit);
    return false;
  }
  if (need > b.capacity) {
    const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(need, int64_t{b.capacity} * 2), kBufferLimit));
    auto* grown = static_cast<uint8_t*>(m->shared.cb.malloc_fn(static_cast<size_t>(std::max(capacity, kFirstCapacity))));
    if (!grown) {
      m->shared.cb.err("M019:Unable to allocate memory for DVD navigation info buffer");
      return false;
    }
    if (b.data) {
      std::memcpy(grown, b.data, static_cast<size_t>(b.length));
      m->shared.cb.free_fn(b.data);
    }
    b.data = grown;
    b.capacity = std::max(capacity, kFirstCapacity);
  }
  std::memcpy(b.data + b.length, bytes, n);
  b.length += static_cast<int32_t>(n);
  ++b.packs;
  return true;
}

void clear_places(mpeg_mux* m) {
  for (int32_t k = 0; k < m->other_count; ++k) {
    mux_input& in = m->other[k]->in;
    in.place_count = in.place_head = 0;
    in.newest_place = -1;
  }
}

}  // namespace

bool dvd_nav_mode(const mpeg_mux* m) {
  return m->shared.dvd_navigation && mux_is_program_stream(m->shared.settings.programStreamType);
}

bool dvd_audio_only(const mpeg_mux* m) { return dvd_nav_mode(m) && m->video_count == 0; }

int32_t dvd_nav_open(mpeg_mux* m) {
  ps_state& ps = m->ps;
  ps.latest_end = ps.vob_start_time = ps.cell_start_time = ps.next_vobu_time = -1;
  ps.vobu_accum = 0;
  for (int32_t kind : {MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (!m->nav_tables) in->nav_slot = -1;
      in->newest_place = -1;
    }
  if (!dvd_nav_mode(m)) return 0;
  // The VOBU length is a whole number of frames.
  if (m->video_count && m->video[0]->period > 0) {
    const int64_t p = m->video[0]->period;
    m->vobu_length = (kVobuTicks + p - 1) / p * p;
  }
  const bool buffered = m->shared.settings.usePrivateStream2 && m->video_count > 0 &&
                        (video_dvd(m) || (dvd_vr_type(m) && (m->shared.options.MuxExtFeatureFlags & MUX_EXT_DVD_VR_NAV)));
  if (!buffered) return 0;
  m->dvd = static_cast<dvd_nav_state*>(m->shared.cb.malloc_fn(sizeof(dvd_nav_state)));
  if (!m->dvd) {
    m->shared.cb.err("M019:Unable to allocate memory for DVD navigation info buffer");
    return 16;
  }
  new (m->dvd) dvd_nav_state{};
  m->dvd->complete = video_dvd(m);
  return 0;
}

bool dvd_nav_write(mpeg_mux* m, const uint8_t* bytes, uint32_t n) {
  dvd_nav_state* st = m->dvd;
  dvd_buffer* cur = &st->buffer[st->current];
  if (m->ps.nav_writing && cur->length > 0) {
    // The next VOBU begins: the current one ends in front of this pack.
    int64_t next = m->ps.vobu_start;
    if (m->video_count) {
      const mux_input& v = m->video[0]->in;
      next = v.au_pts + v.time_base - v.au_reorder;
    }
    complete_pack(m, *cur, next);
    st->current ^= 1;
    if (!emit(m, st->buffer[st->current], false)) return false;
    cur = &st->buffer[st->current];
  }
  if (m->ps.nav_writing) {
    cur->vobu = dvd_vobu{};
    cur->vobu.nav = true;
    cur->vobu.nav_pack = m->ps.pack_number;
    cur->vobu.sector = m->ps.pack_number - m->ps.part_pack_base;
    cur->vobu.video = m->video_count > 0;
    cur->vobu.ordinal = m->ps.vobu_ordinal + 1;
  }
  return append(m, *cur, bytes, n);
}

int32_t dvd_nav_flush(mpeg_mux* m) {
  dvd_nav_state* st = m->dvd;
  if (!st) return 0;
  dvd_buffer& cur = st->buffer[st->current];
  dvd_buffer& prev = st->buffer[st->current ^ 1];
  const int64_t vob_end = vob_end_time(m);
  const bool vr = dvd_vr_type(m);
  bool ok = true;
  if (cur.length > 0 && cur.vobu.nav) {
    const int64_t duration = vob_end - m->ps.vobu_start;
    const bool alone = prev.length == 0 ||
                       (cur.packs > 1 && (cur.vobu.sector == 0 || vr || duration >= m->vobu_length));
    if (alone) {
      // A VOBU that stands by itself and is short ends a whole VOBU length after its start.
      int64_t end = vob_end;
      if (duration < m->vobu_length && m->video_count && m->video[0]->period > 0) {
        const int64_t p = m->video[0]->period;
        end += (m->vobu_length - duration + p - 1) / p * p;
      }
      complete_pack(m, cur, end);
      if (st->complete && cur.length >= kSector) nav_put_be32(cur.data + 1079, ninety(vob_end));
      ok = emit(m, prev, false);
      if (ok && st->complete) {
        int32_t end90 = static_cast<int32_t>(ninety(vob_end));
        send(m, 0, BS_AUX_NAV_END_TIME, &end90, sizeof end90);
        if (!m->nav_template_present) send(m, 0, BS_AUX_NAV_HIGHLIGHT, nullptr, 0);
      }
      ok = ok && emit(m, cur, false);
    } else {
      // A short last VOBU joins the one before: that one ends with the VOB and reaches over
      // this one's packs; this one's navigation pack is dropped.
      dvd_vobu& p = prev.vobu;
      p.end = std::max(vob_end, p.start);
      if (st->complete && prev.length >= kSector && p.nav) {
        uint8_t* s = prev.data;
        nav_put_be32(s + 61, ninety(p.end));
        put_sequence_end(m, p, s);
        const uint32_t end_address = (uint32_t{s[1039]} << 24 | uint32_t{s[1040]} << 16 | uint32_t{s[1041]} << 8 | s[1042]) +
                                     static_cast<uint32_t>(cur.packs - 1);
        nav_put_be32(s + 1039, end_address);
        nav_put_be32(s + 1079, ninety(vob_end));
      }
      const uint32_t dropped = cur.vobu.sector;
      ok = emit(m, prev, false) && emit(m, cur, true);
      if (ok && st->complete) {
        send(m, dropped, BS_AUX_NAV_SYNC_LIMIT, nullptr, 0);
        int32_t end90 = static_cast<int32_t>(ninety(vob_end));
        send(m, 0, BS_AUX_NAV_END_TIME, &end90, sizeof end90);
        if (!m->nav_template_present) send(m, 0, BS_AUX_NAV_HIGHLIGHT, nullptr, 0);
      }
    }
  } else {
    ok = emit(m, prev, false) && emit(m, cur, false);
  }
  st->current = 0;
  if (!ok) {
    m->shared.cb.err("M031:Unable to write a DVD nav pack to program file");
    return 16;
  }
  return 0;
}

void dvd_nav_close(mpeg_mux* m) {
  dvd_nav_state* st = m->dvd;
  if (!st) return;
  // Whatever is still held goes out, so no written pack is lost.
  emit(m, st->buffer[st->current ^ 1], false);
  emit(m, st->buffer[st->current], false);
  for (dvd_buffer& b : st->buffer)
    if (b.data) m->shared.cb.free_fn(b.data);
  st->~dvd_nav_state();
  m->shared.cb.free_fn(st);
  m->dvd = nullptr;
}

void dvd_nav_new_part(mpeg_mux* m) {
  m->ps.vobu_accum = 0;
  m->ps.after_nav = 0;
  m->ps.next_vobu_time = -1;
  if (m->shared.settings.resetClocks) m->ps.latest_end = m->ps.vob_start_time = m->ps.cell_start_time = -1;
  for (int32_t kind : {MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) input_at(m, kind, k)->sync_count = 0;
  clear_places(m);
}

namespace {

int64_t picture_time(const mux_video_input* v) {
  return v->period + (v->au_repeat_first_field ? v->half_period : 0);
}

void queue_sync(mpeg_mux* m, int64_t time) {
  const mux_sync_record r{time, m->ps.last_nav_pack, m->ps.vobu_ordinal};
  for (int32_t kind : {MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (in->sync_count == MUX_SYNC_QUEUE) {  // an input this far behind loses its oldest
        in->sync_head = (in->sync_head + 1) % MUX_SYNC_QUEUE;
        --in->sync_count;
      }
      in->sync[(in->sync_head + in->sync_count++) % MUX_SYNC_QUEUE] = r;
    }
}

// The presentation end of video input 0's pictures.
void note_end(mpeg_mux* m, const mux_input* in) {
  const auto* v = reinterpret_cast<const mux_video_input*>(in);
  m->ps.latest_end = std::max(m->ps.latest_end, in->au_pts + in->time_base + picture_time(v));
}

}  // namespace

void dvd_video_record(mpeg_mux* m, mux_input* in) {
  if (!dvd_nav_mode(m) || !first_video(m, in) || m->ps.vobu_accum == 0) return;
  ps_state& ps = m->ps;
  const bool b_picture = in->au_type == 3;
  if (ps.ref_state >= 1 && ps.ref_state <= 3) {
    const int32_t k = ps.ref_state - 1;
    if (ps.refs_noted <= k) {
      ps.ref_end[k] = ps.pack_number;
      ps.refs_noted = k + 1;
    }
    if (!b_picture) ++ps.ref_state;
  }
  ps.vobu_accum += picture_time(reinterpret_cast<mux_video_input*>(in));
}

void dvd_video_unit_started(mpeg_mux* m, mux_input* in) {
  if (!dvd_nav_mode(m) || !first_video(m, in)) return;
  ps_state& ps = m->ps;
  auto* v = reinterpret_cast<mux_video_input*>(in);
  if (ps.vobu_accum == 0) {
    ps.vobu_start = in->au_pts + in->time_base - in->au_reorder;
    ps.vobu_accum = picture_time(v);
    if (ps.latest_end < 0) ps.latest_end = ps.vobu_start + v->period;
    if (ps.vob_start_time < 0) ps.vob_start_time = ps.vobu_start;
    if (ps.cell_start_time < 0) ps.cell_start_time = ps.vobu_start;
    ps.ref_state = 1;
    ps.refs_noted = 0;
    ps.vobu_gop_display = static_cast<int32_t>(int64_t{v->au_display_index} - v->au_temporal_reference);
    ++ps.vobu_ordinal;
    if (m->dvd) m->dvd->buffer[m->dvd->current].vobu.ordinal = ps.vobu_ordinal;
    queue_sync(m, ps.vobu_start);
  }
  note_end(m, in);
}

bool dvd_vobu_due_at(const mpeg_mux* m, const mux_input* in) {
  if (!dvd_nav_mode(m)) return false;
  if (dvd_audio_only(m))
    return in == &m->audio[0]->in && m->ps.vobu_accum >= kVobuTicks && m->ps.next_vobu_time >= 0 &&
           in->au_pts + in->time_base >= m->ps.next_vobu_time;
  return first_video(m, in) && in->au_type == 1 && m->ps.vobu_accum > kVobuTicks;
}

bool dvd_vobu_begins(const mpeg_mux* m, const mux_input* chosen) {
  return chosen && chosen->au_start_pending && dvd_vobu_due_at(m, chosen);
}

void dvd_audio_packet(mpeg_mux* m, mux_input* in) {
  if (!dvd_audio_only(m) || in != &m->audio[0]->in || m->ps.vobu_accum != 0) return;
  ps_state& ps = m->ps;
  ps.vobu_start = ps.next_vobu_time >= 0 ? ps.next_vobu_time : in->au_pts + in->time_base;
  ps.next_vobu_time = ps.vobu_start + kVobuTicks;
  ps.vobu_accum = kVobuTicks;
  ++ps.vobu_ordinal;
  queue_sync(m, ps.vobu_start);
}

bool dvd_audio_sync_due(const mpeg_mux* m, const mux_input* in, int64_t time) {
  return in->sync_count > 0 && reinterpret_cast<const mux_audio_input*>(in)->audio_type < 4 &&
         time >= in->sync[in->sync_head].time && dvd_nav_mode(m);
}

void dvd_audio_reached(mpeg_mux* m, mux_input* in, int64_t time) {
  if (in->sync_count == 0 || time < in->sync[in->sync_head].time) return;
  const mux_sync_record r = in->sync[in->sync_head];
  in->sync_head = (in->sync_head + 1) % MUX_SYNC_QUEUE;
  --in->sync_count;
  if (!m->dvd) return;
  for (dvd_buffer& b : m->dvd->buffer)
    if (b.length > 0 && b.vobu.ordinal == r.vobu && in->index < MUX_MAX_AUDIO)
      b.vobu.audio_value[in->index] = static_cast<int32_t>(m->ps.pack_number - r.nav_pack);
}

void dvd_subpic_unit(mpeg_mux* m, mux_input* in) {
  if (!m->dvd || in->nav_slot < 0) return;
  if (in->place_count == MUX_UNIT_PLACES) {  // the oldest is as good as behind a VOBU start
    in->newest_place = static_cast<int32_t>(in->places[in->place_head].sector);
    in->place_head = (in->place_head + 1) % MUX_UNIT_PLACES;
    --in->place_count;
  }
  in->places[(in->place_head + in->place_count++) % MUX_UNIT_PLACES] = {in->au_pts + in->time_base,
                                                                       m->ps.pack_number - m->ps.part_pack_base};
}

int32_t dvd_nav_new_cell(mpeg_mux* m, uint32_t picture) {
  if (!m->cell_fifo_open || m->cell_count >= static_cast<int32_t>(std::size(m->cell_fifo))) return 0;
  m->cell_fifo[(m->cell_head + m->cell_count++) % static_cast<int32_t>(std::size(m->cell_fifo))] = picture;
  return 4;
}
