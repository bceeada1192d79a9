// The transport stream step: the clock, the periodic tables, eligibility by the buffer model,
// and the video, audio, PCR, null and section packets.
#include "ts_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "input_streams.h"
#include "pack_writer.h"
#include "ps_engine.h"
#include "stamp_fields.h"
#include "stream_info.h"
#include "win32/system.h"

namespace {

constexpr int64_t kSecond = 27000000;

int32_t type_of(const mpeg_mux* m) { return m->shared.settings.programStreamType; }
int32_t features(const mpeg_mux* m) { return m->shared.settings.MuxFeatureFlags; }
ts_writer_state& state(mpeg_mux* m) { return *m->ts; }
int32_t step_cc(int32_t cc) { return (cc + 1) & 0x0F; }

ts_input_state& input_state(mpeg_mux* m, const mux_input* in) {
  return in->kind == MUX_INPUT_VIDEO ? m->ts->video[in->index] : m->ts->audio[in->index];
}

bool carries_pcr(const mpeg_mux* m, const mux_input* in) { return in->settings.pid == m->pcr_pid; }

// The scheduling time of an input: video its DTS, audio its PTS (HD2: plus the offset within
// the unit; else plus a frame once the unit has begun).
int64_t schedule_of(mpeg_mux* m, mux_input* in) {
  if (in->kind == MUX_INPUT_VIDEO) return in->au_dts + in->time_base;
  int64_t t = in->au_pts + in->time_base;
  if (type_of(m) == MPGMUX_TYPE_HDV_HD2) t += input_state(m, in).hd2_offset;
  else if (!in->au_start_pending) t += frame_period(in);
  return t;
}

// When the input's current unit leaves its elementary buffer.
int64_t unit_removal(mpeg_mux* m, mux_input* in) {
  if (in->kind == MUX_INPUT_VIDEO) {
    int64_t t = in->au_dts + in->time_base;
    if (type_of(m) == MPGMUX_TYPE_HDV_HD2) {
      const int32_t vbv = reinterpret_cast<mux_video_input*>(in)->first_vbv_delay;
      if (vbv != 0xFFFF) t -= int64_t{vbv} * 300;
    }
    return t;
  }
  int64_t t = in->au_pts + in->time_base;
  if (type_of(m) == MPGMUX_TYPE_HDV_HD2) t -= input_state(m, in).hd2_offset;
  return t;
}

int64_t pcr_value(const mpeg_mux* m, int64_t time) {
  return time + static_cast<int64_t>(m->plan.pack_duration * 6.0 / double(TS_PACKET));
}

void put_pcr(uint8_t* p, int64_t value) {
  const int64_t base = (value / 300) & 0x1FFFFFFFFLL;
  const int32_t ext = static_cast<int32_t>(value % 300);
  p[0] = static_cast<uint8_t>(base >> 25);
  p[1] = static_cast<uint8_t>(base >> 17);
  p[2] = static_cast<uint8_t>(base >> 9);
  p[3] = static_cast<uint8_t>(base >> 1);
  p[4] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
  p[5] = static_cast<uint8_t>(ext);
}

// Reads n payload bytes of an input (AC-3 behind 16-byte preambles through the preamble
// reader); the bytes delivered.
int32_t read_unit_bytes(mux_input* in, uint8_t* to, int32_t n) {
  if (n <= 0) return 0;
  if (in->kind == MUX_INPUT_AUDIO) {
    auto* a = reinterpret_cast<mux_audio_input*>(in);
    if (a->audio_type == 5 && a->preamble_skip) return static_cast<int32_t>(mux_ac3_preamble_read(a, to, static_cast<uint32_t>(n)));
  }
  return read_payload(in, to, n);
}

// Behind a finished unit: the next record, or the input ends.
void next_unit(mpeg_mux* m, mux_input* in) {
  in->au_left = 0;
  in->au_start_pending = 0;
  // A pushed input whose next record is not queued yet waits for it (the loop reads it before
  // the next step); only an input that has nothing more ends.
  if (!read_record(in)) {
    in->end = !in->awaiting;
    in->has_unit = 0;
  }
  (void)m;
}

// A packet whose payload is the given section, behind its pointer field, stuffed with 0xFF.
int32_t section_packet(mpeg_mux* m, int32_t pid, int32_t* cc, const uint8_t* section, int32_t length) {
  ts_writer_state& t = state(m);
  const int32_t at = ts_packet_header(m, 1, 1, pid, *cc, TS_PAYLOAD, -1, false, false, false, nullptr, 0);
  uint8_t* p = t.packet + 4;
  p[at] = 0;
  std::memcpy(p + at + 1, section, static_cast<size_t>(length));
  std::memset(p + at + 1 + length, 0xFF, static_cast<size_t>(TS_PACKET - at - 1 - length));
  *cc = step_cc(*cc);
  return ts_write_packet(m, t.packet_time);
}

int32_t table_packet(mpeg_mux* m, int32_t pid, int32_t* cc, const psi_section& s) {
  return section_packet(m, pid, cc, s.bytes, s.length);
}

int32_t tdt_packet(mpeg_mux* m) {
  uint8_t section[12];
  const int32_t n = psi_build_tdt(section, platform_wall_clock_ms());
  return section_packet(m, m->tdt_pid, &state(m).cc_tdt, section, n);
}

// A packet of the PSI cycle; the state moves on to the next table of the type.
int32_t psi_step(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  const int32_t type = type_of(m);
  const bool atsc = type == MPGMUX_TYPE_ATSC || type == MPGMUX_TYPE_ATSCHI;
  const psi_tables& tb = t.tables;
  int32_t rc = 0;
  switch (t.psi_state) {
    case 1:
      rc = table_packet(m, 0, &t.cc_pat, tb.pat);
      t.psi_state = 2;
      break;
    case 2:
      rc = table_packet(m, m->pmt_pid, &t.cc_pmt, tb.pmt);
      t.psi_state = (type == MPGMUX_TYPE_TS || type == MPGMUX_TYPE_CABLELABS) ? 0 : 3;
      break;
    case 3:
      rc = atsc ? table_packet(m, PSI_ATSC_BASE_PID, &t.cc_psip, tb.mgt) : table_packet(m, m->nit_pid, &t.cc_nit, tb.nit);
      t.psi_state = (type == MPGMUX_TYPE_DVB || atsc) ? 4 : 0;
      break;
    case 4:
      rc = atsc ? table_packet(m, PSI_ATSC_BASE_PID, &t.cc_psip, tb.tvct) : table_packet(m, m->sdt_pid, &t.cc_sdt, tb.sdt);
      t.psi_state = 5;
      break;
    case 5:
      rc = atsc ? table_packet(m, PSI_ATSC_BASE_PID, &t.cc_psip, tb.rrt) : table_packet(m, m->eit_pid, &t.cc_eit, tb.eit);
      t.psi_state = 6;
      break;
    case 6:
      rc = atsc ? table_packet(m, PSI_ATSC_BASE_PID, &t.cc_psip, tb.stt) : tdt_packet(m);
      t.psi_state = atsc ? 7 : 0;
      break;
    default: {
      const int32_t k = std::clamp(t.psi_state - 7, 0, PSI_ATSC_EITS - 1);
      rc = table_packet(m, PSI_ATSC_EIT_PID + k, &t.cc_atsc_eit[k], tb.atsc_eit[k]);
      t.psi_state = t.psi_state >= 10 ? 0 : t.psi_state + 1;
      break;
    }
  }
  return rc;
}

// An adaptation-only packet with a PCR on the PID (counter unchanged).
int32_t pcr_only_packet(mpeg_mux* m, int32_t pid, int32_t cc) {
  ts_writer_state& t = state(m);
  ts_packet_header(m, 0, 0, pid, cc, 0, pcr_value(m, t.packet_time), false, false, false, nullptr, 0);
  return ts_write_packet(m, t.packet_time);
}

// The AU information data field (ETSI TS 101 154) of a picture's first packet; its length.
int32_t au_information(mpeg_mux* m, mux_video_input* v, uint8_t* out) {
  mux_input& in = v->in;
  int32_t coding, type_info, ref, structure;
  int32_t profile, constraints, level;
  if (v->h264) {
    coding = 2;
    // Refresh the slice facts from the unit's first bytes; the scanner's parser is never moved.
    h264_slice slice{};
    bool found = false;
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>({2 * TS_PAYLOAD, in.au_left, 512}));
    const uint8_t* p = want >= 5 ? in.data->request(in.data, want) : nullptr;
    for (uint32_t k = 0; p && k + 4 < want && !found; ++k)
      if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) {
        const uint8_t nal = p[k + 3];
        const int32_t nut = nal & 0x1F;
        if (nut == 1 || nut == 5) found = h264_read_slice(&v->parser, nal, p + k + 4, want - k - 4, &slice) != 0;
      }
    if (found) {
      const int32_t cls = h264_slice_class(slice.slice_type);
      type_info = (slice.nal_unit_type == 5 ? 0x08 : 0) | (cls == 1 ? 0x04 : cls == 2 ? 0x02 : 0x01);
      ref = std::min(slice.nal_ref_idc, 3);
    } else {
      type_info = in.au_type == 1 ? 0x04 : in.au_type == 2 ? 0x02 : 0x01;
      ref = in.au_type == 3 ? 0 : 1;
    }
    const int32_t ps = v->parser.pic_struct;
    structure = ps == 1 || ps == 2 ? ps : 0;
    const int32_t id = v->parser.active_sps >= 0 && v->parser.active_sps < H264_MAX_SPS ? v->parser.active_sps : 0;
    profile = v->parser.sps[id].profile_idc;
    constraints = v->parser.sps[id].constraint_flags;
    level = v->parser.sps[id].level_idc;
  } else {
    coding = 1;
    type_info = in.au_type & 0x0F;
    ref = in.au_type == 3 ? 0 : 1;
    structure = v->picture_structure & 3;
    profile = (v->profile_and_level >> 4) & 0x0E;
    constraints = 0;
    level = v->profile_and_level & 0x0F;
  }
  const bool stream_info = v->frame_rate_code >= 1 && v->frame_rate_code <= 8;
  int32_t n = 2;
  out[n++] = static_cast<uint8_t>((coding << 4) | type_info);
  out[n++] = static_cast<uint8_t>((ref << 6) | (structure << 4) | 0x08 | 0x04 | (stream_info ? 0x02 : 0));
  const int64_t pts90 = (in.au_pts + in.time_base) / 300;
  const uint32_t pts32 = static_cast<uint32_t>(pts90 >> 1);
  out[n++] = static_cast<uint8_t>(pts32 >> 24), out[n++] = static_cast<uint8_t>(pts32 >> 16);
  out[n++] = static_cast<uint8_t>(pts32 >> 8), out[n++] = static_cast<uint8_t>(pts32);
  if (stream_info) out[n++] = static_cast<uint8_t>(v->frame_rate_code);
  out[n++] = static_cast<uint8_t>(profile), out[n++] = static_cast<uint8_t>(constraints), out[n++] = static_cast<uint8_t>(level);
  out[0] = 0x02;
  out[1] = static_cast<uint8_t>(n - 2);
  return n;
}

// The PES header of a picture: no length, data alignment, the picture's time stamps.
int32_t video_pes_header(mux_input* in, int32_t flags, uint8_t* out) {
  const int32_t data = flags == 0xC0 ? 10 : flags == 0x80 ? 5 : 0;
  out[0] = 0, out[1] = 0, out[2] = 1, out[3] = in->settings.stream_id;
  out[4] = 0, out[5] = 0;
  out[6] = 0x84, out[7] = static_cast<uint8_t>(flags), out[8] = static_cast<uint8_t>(data);
  const int64_t pts = in->au_pts + in->time_base, dts = in->au_dts + in->time_base;
  if (flags == 0xC0) {
    write_pts_field(out + 9, pts, 3);
    write_pts_field(out + 14, dts, 1);
  } else if (flags == 0x80) {
    write_pts_field(out + 9, pts, 2);
  }
  return 9 + data;
}

int32_t forced_packet(mpeg_mux* m, mux_input* in) {
  ts_writer_state& t = state(m);
  // No payload: the counter stays at the one of the PID's last packet.
  ts_packet_header(m, 0, 0, in->settings.pid, (input_state(m, in).cc + 15) & 0x0F, 0, pcr_value(m, t.packet_time), false,
                   false, false, nullptr, 0);
  t.next_pcr = t.packet_time + m->pcr_period;
  t.latest_pcr = t.packet_time + m->pcr_limit - 2 * static_cast<int64_t>(m->plan.pack_duration);
  if (tstd_enter(m, in, 0, 0, TS_PACKET, unit_removal(m, in))) return 16;
  return ts_write_packet(m, t.packet_time);
}

// The end code behind a video input's last unit: a pushed input whose producer ended its
// sequence with no record queued behind this unit (a file's last unit holds its own). Its length,
// or 0.
int32_t end_code_length(const mux_video_input* v) {
  const mux_input& in = v->in;
  if (!in.pushed || !mux_pushed_ended(&in) || mux_pushed_peek_record(const_cast<mux_input*>(&in), 0)) return 0;
  if (!std::atomic_ref<int32_t>(const_cast<int32_t&>(in.end_code_due)).load(std::memory_order_relaxed)) return 0;
  return v->h264 ? 5 : 4;
}

int32_t write_video_packet(mpeg_mux* m, mux_video_input* v, bool forced) {
  ts_writer_state& t = state(m);
  mux_input& in = v->in;
  ts_input_state& s = t.video[in.index];
  if (forced) return forced_packet(m, &in);
  const int32_t feat = features(m);
  const int64_t now = t.packet_time;
  if (in.tb.fullness + TS_PACKET > in.tb.size)
    m->shared.cb.wrn("M106:Video TB overflow at pack %u by %d bytes", m->ps.pack_number, in.tb.fullness + TS_PACKET - in.tb.size);
  const bool starts = in.au_start_pending != 0;
  // PCR decision.
  bool pcr = false;
  if (!carries_pcr(m, &in)) {
    // PCRs travel on the PCR PID only.
  } else if (feat & 0x18) {
    if (starts && ((feat & 0x10) || ((feat & 0x08) && in.au_type == 1))) {
      pcr = true;
      t.next_pcr = now + m->pcr_period;
      t.latest_pcr = now + m->pcr_limit - 135000;
    } else if (now >= t.latest_pcr) {
      pcr = true;
      t.latest_pcr = now + m->pcr_limit - 2 * static_cast<int64_t>(m->plan.pack_duration);
    }
  } else if (now >= t.next_pcr) {
    pcr = true;
    t.next_pcr = now + m->pcr_period;
  }
  const int64_t pcr_time = pcr ? pcr_value(m, now) : -1;
  uint8_t lead[64];
  int32_t lead_bytes = 0, pes_bytes = 0;
  uint8_t info[16];
  int32_t info_bytes = 0;
  bool random_access = false;
  bool side = true;  // a side record of the picture that begins in this packet
  const int64_t removal = unit_removal(m, &in);
  if (starts) {
    const int32_t flags = video_unit_timestamp_flags(m, &in);
    if (in.au_type == 1 && (in.au_flags & 0x01) && (pcr || !carries_pcr(m, &in))) random_access = true;
    if (type_of(m) == MPGMUX_TYPE_HDV_HD2 && v->first_vbv_delay != 0xFFFF &&
        in.au_dts + in.time_base - now < int64_t{v->first_vbv_delay} * 300)
      m->shared.cb.inf("HDV-HD2 video SCR - DTS (%.03fms) less than vbv_delay (%.03fms)! probably mux_rate too low",
                       double(in.au_dts + in.time_base - now) / 27000.0, double(v->first_vbv_delay) / 90.0);
    pes_bytes = video_pes_header(&in, flags, lead);
    lead_bytes = pes_bytes;
    if (v->h264 && !(in.au_flags & 0x40)) {
      const uint8_t d[6] = {0, 0, 0, 1, 9, static_cast<uint8_t>((((in.au_type - 1) & 3) << 5) | 0x10)};
      std::memcpy(lead + lead_bytes, d, 6);
      lead_bytes += 6;
    }
    if (feat & 0x04) info_bytes = au_information(m, v, info);
    mux_picture_begun(m, v, m->ps.part_bytes, 1, in.au_pts + in.time_base);
    if (first_video(m, &in) && (m->shared.options.MuxExtFeatureFlags & MUX_EXT_INFO_MESSAGES) && m->ps.sides)
      fill_picture_side(m, v, in.au_pts + in.time_base, &m->ps.sides[0].record);
    else
      side = false;
  } else {
    side = false;
  }
  int64_t wanted64 = in.au_left + lead_bytes;
  // CableLabs keeps two bytes of adaptation field in every unit's last packet.
  const int32_t last_room = type_of(m) == MPGMUX_TYPE_CABLELABS ? TS_PAYLOAD - 2 : TS_PAYLOAD;
  // The last unit of a producer that ended its sequence carries the end code when it fits.
  // (Transport jobs never write end codes at part switches: New clears writeEndCodes.)
  const int32_t code_length = wanted64 <= last_room ? end_code_length(v) : 0;
  const bool end_code = code_length > 0 && wanted64 + code_length <= last_room;
  if (end_code) wanted64 += code_length;
  int32_t wanted = static_cast<int32_t>(std::min<int64_t>(wanted64, TS_PAYLOAD));
  if (wanted64 <= TS_PAYLOAD) wanted = std::min(wanted, last_room);
  // CableLabs: a pushed input's first packet, behind the analysis of its first unit, marks the
  // discontinuity (once: later parts go on with the same clock).
  const bool discontinuity = type_of(m) == MPGMUX_TYPE_CABLELABS && in.pushed && in.first_packet && m->ps.parts == 0;
  const int32_t at = ts_packet_header(m, starts ? 1 : 0, 0, in.settings.pid, s.cc, wanted, pcr_time, discontinuity,
                                      random_access, random_access, info_bytes ? info : nullptr, info_bytes);
  uint8_t* p = t.packet + 4;
  const int32_t room = TS_PACKET - at;
  const int32_t lead_here = std::min(lead_bytes, room);
  std::memcpy(p + at, lead, static_cast<size_t>(lead_here));
  const int32_t unit_bytes = static_cast<int32_t>(std::min<int64_t>(room - lead_here, in.au_left));
  const int32_t got = read_unit_bytes(&in, p + at + lead_here, unit_bytes);
  if (got != unit_bytes) {
    m->shared.cb.err("M034:Error reading from the video input.");
    return 16;
  }
  int32_t code_bytes = 0;
  if (end_code && in.au_left == unit_bytes) {
    static const uint8_t kSequenceEnd[4] = {0, 0, 1, 0xB7};
    static const uint8_t kAvcEnd[5] = {0, 0, 0, 1, 0x0A};
    code_bytes = code_length;
    std::memcpy(p + at + lead_here + unit_bytes, v->h264 ? kAvcEnd : kSequenceEnd, static_cast<size_t>(code_bytes));
  }
  if (tstd_enter(m, &in, unit_bytes + code_bytes + (lead_here - std::min(pes_bytes, lead_here)), std::min(pes_bytes, lead_here),
                 at, removal))
    return 16;
  in.au_left -= unit_bytes;
  in.au_start_pending = 0;
  in.first_packet = 0;
  bool completed = false;
  if (in.au_left <= 0) {
    completed = true;
    next_unit(m, &in);
  }
  s.cc = step_cc(s.cc);
  if (side && m->out->auxinfo) {
    // The picture's first bytes in this packet: its delimiter and its data.
    ps_side_slot& slot = m->ps.sides[0];
    const int32_t from = at + std::min(pes_bytes, lead_here);
    const int32_t copied = std::min<int32_t>(TS_PACKET - from, int32_t{sizeof slot.bytes});
    std::memcpy(slot.bytes, p + from, static_cast<size_t>(copied));
    slot.record.copied = static_cast<uint32_t>(copied);
    slot.record.bytes = slot.bytes;
    m->out->auxinfo(m->out, 0, MPGMUX_AUX_PICTURE_SIDE, &slot.record, sizeof slot.record);
  }
  if (ts_write_packet(m, now)) return 16;
  if (completed) mux_send_mark(m, MPGMUX_AUX_VIDEO_UNIT_DONE);
  return 0;
}

int32_t write_audio_packet(mpeg_mux* m, mux_audio_input* a, bool forced) {
  ts_writer_state& t = state(m);
  mux_input& in = a->in;
  ts_input_state& s = t.audio[in.index];
  if (forced) return forced_packet(m, &in);
  const int64_t now = t.packet_time;
  bool pcr = false;
  if (!carries_pcr(m, &in)) {
  } else if (features(m) & 0x18) {
    // No picture starts on this PID: its PCRs come when they reach their latest time.
    if (now >= t.latest_pcr) {
      pcr = true;
      t.latest_pcr = now + m->pcr_limit - 2 * static_cast<int64_t>(m->plan.pack_duration);
    }
  } else if (now >= t.next_pcr) {
    pcr = true;
    t.next_pcr = now + m->pcr_period;
  }
  if (in.tb.fullness + TS_PACKET > in.tb.size)
    m->shared.cb.wrn("M107:Audio TB overflow at pack %u by %d bytes", m->ps.pack_number, in.tb.fullness + TS_PACKET - in.tb.size);
  const bool starts = in.au_start_pending != 0;
  const int64_t removal = unit_removal(m, &in);
  uint8_t* p = t.packet + 4;
  const int32_t pes = starts ? 14 : 0;
  const int64_t wanted64 = in.au_left + pes;
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(wanted64, TS_PAYLOAD));
  const bool random_access = starts && (pcr || !carries_pcr(m, &in));
  const int32_t at = ts_packet_header(m, starts ? 1 : 0, 0, in.settings.pid, s.cc, wanted, pcr ? pcr_value(m, now) : -1,
                                      false, random_access, false, nullptr, 0);
  const int32_t room = TS_PACKET - at - pes;
  const int32_t unit_bytes = static_cast<int32_t>(std::min<int64_t>(room, in.au_left));
  const int32_t got = read_unit_bytes(&in, p + at + pes, unit_bytes);
  if (got < 0 || (got != unit_bytes && !starts)) {
    m->shared.cb.err("M034:Error reading from the audio input.");
    return 16;
  }
  if (starts) {
    const int64_t pts = in.au_pts + in.time_base;
    warn_underflow(m, &in, pts, "M091", "Audio");
    if (in.index == 0) mux_audio_frame_begun(m, m->ps.part_bytes, 1, pts, static_cast<uint32_t>(in.au_size));
    // A short read counts only the bytes delivered; the packet's end is then stuffed.
    const int64_t unit = got == unit_bytes ? in.au_size : in.au_size - in.au_left + got;
    const int64_t length = std::min<int64_t>(unit + 8, 0xFFFF);
    uint8_t* h = p + at;
    h[0] = 0, h[1] = 0, h[2] = 1, h[3] = in.settings.stream_id;
    h[4] = static_cast<uint8_t>(length >> 8), h[5] = static_cast<uint8_t>(length);
    h[6] = 0x84, h[7] = 0x80, h[8] = 5;
    write_pts_field(h + 9, pts, 2);
    if (got != unit_bytes) {
      m->shared.cb.err("M034:Error reading from the file or fifo input.");
      return 16;
    }
  }
  if (tstd_enter(m, &in, unit_bytes, pes, at, removal)) return 16;
  in.au_left -= unit_bytes;
  in.au_start_pending = 0;
  in.first_packet = 0;
  bool completed = false;
  if (type_of(m) == MPGMUX_TYPE_HDV_HD2) s.hd2_offset += static_cast<int64_t>(std::ceil(25 * m->plan.pack_duration));
  if (in.au_left <= 0) {
    completed = true;
    next_unit(m, &in);
    s.hd2_offset = 0;
  }
  s.cc = step_cc(s.cc);
  if (ts_write_packet(m, now)) return 16;
  if (completed) mux_send_mark(m, MPGMUX_AUX_AUDIO_UNIT_DONE);
  return 0;
}

// The earliest scheduled of the eligible inputs of a kind (equal times: more bytes pending, then
// the lower index).
void take_earliest(int32_t* chosen, int32_t k, const mux_input& in, const mux_input* current) {
  if (!current || in.schedule < current->schedule || (in.schedule == current->schedule && in.au_left > current->au_left))
    *chosen = k;
}

// The main and elementary buffers of a video input take another packet: MB has room for what TB
// holds and the packet (a buffer smaller than a packet would never take one: it waits only until
// it is empty). Variable-rate MPEG video (vbv_delay 0xFFFF) has no picture times that pace its
// delivery: its decoder's buffer is filled at the peak rate whenever it has room, so EB must also
// have room for what TB and MB hold and the packet. Sent into a full EB, packets pile up in MB,
// which takes no payload out while EB is full (the small MB of main level overflows at once).
// Constant-rate video is paced by its pictures' times within the lead limit, as before.
bool buffers_take_packet(const mux_video_input& v) {
  const mux_input& in = v.in;
  if (std_queue_free_space(&in.mb) < std::min(in.tb.fullness + TS_PACKET, in.mb.size)) return false;
  if (v.h264 || v.first_vbv_delay != 0xFFFF) return true;
  return std_queue_free_space(&in.eb) >= std::min(in.mb.fullness + in.tb.fullness + TS_PACKET, in.eb.size);
}

// Outside a part switch: a video input may send when TB has room for a packet, the buffers behind
// it for what lies in front of them and a packet, it is not held until its buffer empties, and
// its picture lies within the lead limit.
bool video_may_send(mpeg_mux* m, mux_video_input* v, ts_input_state& s, int64_t now) {
  mux_input& in = v->in;
  const int64_t step = static_cast<int64_t>(m->plan.pack_duration);
  bool ok = std_queue_free_space(&in.tb) >= TS_PACKET;
  if (ok && v->h264) {
    if (in.tb.fullness == 0) {
      s.hold = 0;
      s.empty_since = now;
    } else if (!s.hold && (now - s.empty_since >= 26730000 || std_queue_free_space(&in.mb) < TS_PACKET)) {
      s.hold = 1;
    }
  } else if (ok && type_of(m) != MPGMUX_TYPE_HDV_HD2) {
    if (in.mb.fullness == 0) {
      s.hold = 0;
      s.empty_since = now;
    } else if (!s.hold) {
      if (in.au_start_pending) {
        const int64_t left = s.empty_since + kSecond - now;
        const int64_t need = step * (in.au_left / TS_PAYLOAD + 2);
        if (now - s.empty_since > kSecond || left < need) s.hold = 1;
      } else if (std_queue_free_space(&in.mb) < TS_PACKET) {
        s.hold = 1;
      }
    }
  }
  const int64_t limit = type_of(m) == MPGMUX_TYPE_HDV_HD2 && v->first_vbv_delay != 0xFFFF
                            ? int64_t{v->first_vbv_delay} * 300 + 2727000
                            : lead_limit(&in);
  return ok && buffers_take_packet(*v) && !s.hold && in.au_pts + in.time_base - now < limit;
}

// Marks the inputs that may send now and chooses the earliest of each kind; the PCR input that
// cannot send when its PCR is due is forced.
void mark_eligible(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  const int64_t now = t.packet_time;
  t.chosen_video = t.chosen_audio = -1;
  t.forced_video = t.forced_audio = -1;
  // A PCR packet of the PCR input enters its TB too: it waits until TB has room for it.
  const bool pcr_due = (features(m) & 0x18) ? now >= t.latest_pcr : now >= t.next_pcr;
  auto may_force = [&](const mux_input& in) {
    return pcr_due && carries_pcr(m, &in) && std_queue_free_space(&in.tb) >= TS_PACKET;
  };
  for (int32_t k = 0; k < m->video_count; ++k) {
    mux_video_input* v = m->video[k];
    mux_input& in = v->in;
    ts_input_state& s = t.video[k];
    in.eligible = 0;
    if (!in.has_unit || in.au_left <= 0) {
      // An ended PCR input still carries the PCRs, in packets of its own.
      if (may_force(in)) {
        t.forced_video = k;
        return;
      }
      continue;
    }
    in.schedule = schedule_of(m, &in);
    // Video input 0's I picture that opens a new file part waits: the others send what lies
    // before it, by buffer room only.
    if (in.au_start_pending) hold_for_part_switch(m, &in);
    const bool ok = m->ps.switch_pending ? !at_switch_point(m, &in) && std_queue_free_space(&in.tb) >= TS_PACKET + TS_PACKET / 2 &&
                                               std_queue_free_space(&in.mb) >= in.tb.fullness + TS_PACKET
                                         : video_may_send(m, v, s, now);
    if (!ok) {
      if (may_force(in)) {
        t.forced_video = k;
        return;
      }
      continue;
    }
    in.eligible = 1;
    take_earliest(&t.chosen_video, k, in, t.chosen_video >= 0 ? &m->video[t.chosen_video]->in : nullptr);
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    mux_input& in = m->audio[k]->in;
    in.eligible = 0;
    if (!in.has_unit || in.au_left <= 0) {
      if (may_force(in)) {
        t.forced_audio = k;
        return;
      }
      continue;
    }
    in.schedule = schedule_of(m, &in);
    const bool switching = m->ps.switch_pending != 0;
    const bool ok = std_queue_free_space(&in.tb) >= TS_PACKET &&
                    std_queue_free_space(&in.eb) >= std::min(in.tb.fullness + TS_PACKET, in.eb.size) &&
                    (switching ? !at_switch_point(m, &in) : in.au_pts + in.time_base - now < lead_limit(&in));
    if (!ok) {
      if (may_force(in)) {
        t.forced_audio = k;
        return;
      }
      continue;
    }
    in.eligible = 1;
    take_earliest(&t.chosen_audio, k, in, t.chosen_audio >= 0 ? &m->audio[t.chosen_audio]->in : nullptr);
  }
}

// Type 38: null packets up to a whole unit of 32 packets.
int32_t pad_aligned_unit(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  while (m->ps.pack_number % 32 != 0) {
    m->ps.scr += m->plan.pack_duration;
    t.packet_time = static_cast<int64_t>(std::ceil(m->ps.scr));
    if (ts_write_null_packet(m)) return 16;
    ++m->ps.pack_number;
  }
  return 0;
}

bool part_point_reached(mpeg_mux* m) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO})
    for (int32_t k = 0; k < count_of(m, kind); ++k)
      if (!at_switch_point(m, input_at(m, kind, k))) return false;
  return true;
}

// Ends the current file part and begins the next, which opens with the tables and a PCR as the
// stream does: type 38 pads to a whole unit, the split message goes to the output and every input
// starts its part afresh. The clock goes on (New clears resetClocks for transport jobs).
int32_t start_next_part(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  if (type_of(m) == MPGMUX_TYPE_AVCHD && pad_aligned_unit(m)) return 16;
  mux_close_part(m);
  m->ps.scr += m->plan.pack_duration;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      in->first_packet = 1;
      if (kind == MUX_INPUT_VIDEO) mux_restart_picture_index(reinterpret_cast<mux_video_input*>(in));
    }
  if (m->video_count) mux_send_video_info(m, m->video[0]);
  if (m->audio_count) mux_send_audio_info(m, m->audio[0], (m->shared.options.MuxExtFeatureFlags & MUX_EXT_INFO_MESSAGES) != 0);
  m->ps.switch_pending = 0;
  // The tables open the part, and a PCR follows at once.
  t.psi_state = 0;
  t.next_psi = m->ps.scr;
  t.next_pcr = t.latest_pcr = static_cast<int64_t>(std::ceil(m->ps.scr));
  t.pcr_sent = 0;
  return 0;
}

}  // namespace

int32_t ts_packet_header(mpeg_mux* m, int32_t payload_start, int32_t priority, int32_t pid, int32_t cc, int32_t wanted,
                         int64_t pcr, bool discontinuity, bool random_access, bool es_priority, const uint8_t* priv,
                         int32_t priv_length) {
  uint8_t* p = m->ts->packet + 4;
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((payload_start << 6) | (priority << 5) | ((pid >> 8) & 0x1F));
  p[2] = static_cast<uint8_t>(pid);
  // A discontinuity flag needs the adaptation field that carries it.
  const bool adaptation = pcr >= 0 || priv || wanted < TS_PAYLOAD || discontinuity;
  if (pid == TS_NULL_PID || !adaptation) {
    p[3] = static_cast<uint8_t>(0x10 | cc);
    return 4;
  }
  // One byte of adaptation field is its length alone.
  if (pcr < 0 && !priv && !discontinuity && wanted == TS_PAYLOAD - 1) {
    p[3] = static_cast<uint8_t>(0x30 | cc);
    p[4] = 0;
    return 5;
  }
  const int32_t fixed = 2 + (pcr >= 0 ? 6 : 0) + (priv ? 1 + priv_length : 0);
  const int32_t field = std::max(fixed, TS_PAYLOAD - std::max(wanted, 0));
  const int32_t payload = TS_PAYLOAD - field;
  p[3] = static_cast<uint8_t>((payload > 0 ? 0x30 : 0x20) | cc);
  p[4] = static_cast<uint8_t>(field - 1);
  p[5] = static_cast<uint8_t>((discontinuity ? 0x80 : 0) | (random_access ? 0x40 : 0) | (es_priority ? 0x20 : 0) |
                              (pcr >= 0 ? 0x10 : 0) | (priv ? 0x02 : 0));
  int32_t at = 6;
  if (pcr >= 0) {
    put_pcr(p + at, pcr);
    at += 6;
    m->ts->pcr_sent = 1;
  }
  if (priv) {
    p[at++] = static_cast<uint8_t>(priv_length);
    std::memcpy(p + at, priv, static_cast<size_t>(priv_length));
    at += priv_length;
  }
  std::memset(p + at, 0xFF, static_cast<size_t>(4 + field - at));
  return 4 + field;
}

int32_t ts_write_packet(mpeg_mux* m, int64_t packet_time) {
  ts_writer_state& t = state(m);
  const bool stamp = (features(m) & 0x01) != 0;
  uint8_t* from = t.packet + 4;
  uint32_t n = TS_PACKET;
  if (stamp) {
    const uint32_t ats = static_cast<uint32_t>(packet_time) & 0x3FFFFFFF;
    t.packet[0] = static_cast<uint8_t>(ats >> 24), t.packet[1] = static_cast<uint8_t>(ats >> 16);
    t.packet[2] = static_cast<uint8_t>(ats >> 8), t.packet[3] = static_cast<uint8_t>(ats);
    from = t.packet;
    n += 4;
  }
  if (m->out->copy_bytes(m->out, from, n) != n) {
    m->shared.cb.err(stamp ? "Unable to write a ts packet to the output" : "Unable to write a ts pack to the output");
    return 16;
  }
  m->ps.total_bytes += n;
  m->ps.part_bytes += n;
  return 0;
}

int32_t ts_write_null_packet(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  const int32_t at = ts_packet_header(m, 0, 0, TS_NULL_PID, t.cc_null, TS_PAYLOAD, -1, false, false, false, nullptr, 0);
  std::memset(t.packet + 4 + at, 0xFF, TS_PAYLOAD);
  t.cc_null = step_cc(t.cc_null);
  return ts_write_packet(m, t.packet_time);
}

int32_t ts_start(mpeg_mux* m) {
  const mux_callbacks& cb = m->shared.cb;
  m->ts = static_cast<ts_writer_state*>(cb.malloc_fn(sizeof(ts_writer_state)));
  if (!m->ts) {
    cb.err("Unable to allocate %d bytes for the transport stream writer", static_cast<int32_t>(sizeof(ts_writer_state)));
    return 16;
  }
  ts_writer_state& t = *m->ts;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  if (psi_build_tables(m, &t.tables)) return 16;
  t.next_psi = 0;
  t.next_padding = m->ps.scr;
  t.next_pcr = static_cast<int64_t>(std::ceil(m->ps.scr));
  t.latest_pcr = t.next_pcr;
  t.forced_video = t.forced_audio = -1;
  t.last_data = t.next_pcr;
  for (int32_t k = 0; k < m->video_count; ++k) t.video[k].empty_since = t.next_pcr;
  return 0;
}

void ts_release(mpeg_mux* m) {
  if (m->ts) m->shared.cb.free_fn(m->ts);
  m->ts = nullptr;
}

int32_t ts_mux_step(mpeg_mux* m) {
  ts_writer_state& t = state(m);
  const mpeg_m_settings& set = m->shared.settings;
  if (m->ps.switch_pending && part_point_reached(m) && start_next_part(m)) return m->ps.failed = 1, 16;
  if (m->ps.pack_number != 0) m->ps.scr += m->plan.pack_duration;
  const double scr = m->ps.scr;
  if (!(set.MuxFeatureFlags & 0x02) && t.next_psi <= scr) {
    t.next_psi += double(m->pat_period > 0 ? m->pat_period : kSecond);
    if (t.next_psi <= scr) t.next_psi = scr + double(m->pat_period > 0 ? m->pat_period : kSecond);
    t.psi_state = 1;
  }
  if (set.extraPadding > 0 && t.next_padding <= scr) {
    t.next_padding += double(kSecond);
    t.owed_nulls += set.extraPadding;
  }
  t.packet_time = static_cast<int64_t>(std::ceil(scr));
  m->ps.pack_scr = t.packet_time;
  const int64_t now = t.packet_time;
  for (int32_t k = 0; k < m->video_count; ++k)
    if (tstd_video_advance(m, &m->video[k]->in, now)) return m->ps.failed = 1, 16;
  for (int32_t k = 0; k < m->audio_count; ++k)
    if (tstd_audio_advance(m, &m->audio[k]->in, now)) return m->ps.failed = 1, 16;
  mark_eligible(m);
  mux_video_input* video = t.forced_video >= 0 ? m->video[t.forced_video] : t.chosen_video >= 0 ? m->video[t.chosen_video] : nullptr;
  mux_audio_input* audio = t.forced_audio >= 0 ? m->audio[t.forced_audio] : t.chosen_audio >= 0 ? m->audio[t.chosen_audio] : nullptr;
  const bool forced_video = t.forced_video >= 0, forced_audio = t.forced_audio >= 0;
  if (!forced_audio && video && video->in.first_packet) audio = nullptr;
  // A PCR at its latest time (feature flags 0x18 put the PCRs on picture starts, and others only
  // when the limit runs out) goes in this packet, ahead of the tables and of the other inputs'
  // turn: a table cycle or an audio turn in between takes the gap past the limit. A part's
  // first PCR follows its tables.
  bool pcr_first = false, pcr_on_audio = forced_audio;
  if ((features(m) & 0x18) && !m->plan.no_pcr_stream && t.pcr_sent && now >= t.latest_pcr) {
    pcr_first = forced_video || forced_audio;
    for (int32_t k = 0; k < m->video_count && !pcr_first; ++k)
      if (m->video[k]->in.eligible && carries_pcr(m, &m->video[k]->in)) video = m->video[k], pcr_first = true;
    for (int32_t k = 0; k < m->audio_count && !pcr_first; ++k)
      if (m->audio[k]->in.eligible && carries_pcr(m, &m->audio[k]->in)) audio = m->audio[k], pcr_first = pcr_on_audio = true;
  }

  int32_t rc = 0;
  bool data_sent = false;
  if (m->plan.no_pcr_stream && now >= t.next_pcr) {
    t.next_pcr += m->pcr_period;
    if (t.next_pcr <= now) t.next_pcr = now + m->pcr_period;
    rc = pcr_only_packet(m, m->pcr_pid, 0);
  } else if (t.psi_state != 0 && !pcr_first) {
    rc = psi_step(m);
  } else {
    if (type_of(m) == MPGMUX_TYPE_HDV_HD2 && !pcr_first) {
      int32_t sent = m->video_count ? hd2_send_aux_v(m, m->video[0]) : 0;
      if (sent == 0 && m->audio_count) sent = hd2_send_aux_a(m, m->audio[0]);
      if (sent < 0) return m->ps.failed = 1, 16;
      if (sent > 0) {
        ++m->ps.pack_number;
        t.last_data = now;
        t.idle_packets = 0;
        return 0;
      }
    }
    const bool audio_turn =
        pcr_first ? pcr_on_audio
                  : (!video || forced_audio || (audio && audio->in.schedule <= video->in.schedule) || t.owed_nulls > 0) &&
                        !forced_video;
    if (audio_turn) {
      if ((audio && (t.owed_nulls == 0 || pcr_first)) || forced_audio) {
        rc = write_audio_packet(m, audio, forced_audio);
        data_sent = !forced_audio;
      } else if (set.vbrMultiplex) {
        return 0;
      } else {
        rc = ts_write_null_packet(m);
        if (t.owed_nulls > 0) --t.owed_nulls;
      }
    } else {
      rc = write_video_packet(m, video, forced_video);
      data_sent = !forced_video;
    }
  }
  if (rc) {
    m->ps.failed = 1;
    return 16;
  }
  ++m->ps.pack_number;
  // Pending data that no buffer takes for a minute of multiplex time would pad forever.
  // At a mux rate of hundreds of megabytes a second (a header can announce one) a minute is tens
  // of millions of packets: a million packets without data end the job as well.
  if (data_sent) {
    t.last_data = now;
    t.idle_packets = 0;
  } else if (now - t.last_data > 60 * kSecond || ++t.idle_packets > (1u << 20)) {
    m->shared.cb.err("No stream could be sent for a minute of multiplex time at packet %u", m->ps.pack_number);
    m->ps.failed = 1;
    return 16;
  }
  return m->ps.failed ? 16 : 0;
}

int32_t ts_finish(mpeg_mux* m) {
  int32_t rc = 0;
  // Pushed inputs waiting for their next record read it now: the producers have ended.
  ps_refill_awaiting(m);
  while (rc == 0 && mux_any_data_pending(m)) {
    rc = ts_mux_step(m);
    ps_refill_awaiting(m);
  }
  if (rc) return rc;
  for (int32_t k = 0; k < m->video_count; ++k) mux_flush_picture_index(m, m->video[k]);
  if (type_of(m) == MPGMUX_TYPE_AVCHD) return pad_aligned_unit(m);
  return 0;
}
