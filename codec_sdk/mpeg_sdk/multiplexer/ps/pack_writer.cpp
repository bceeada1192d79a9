// The pieces every packet writer of the pack loop shares: reading access-unit records and
// payload, the pack, system and PES headers, padding, writing a pack, and the rules of file
// parts.
#include "pack_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "stamp_fields.h"
#include "dvd_nav.h"
#include "svcd_scan.h"
#include "input_streams.h"
#include "program_map.h"
#include "scanners.h"
#include "stream_info.h"

namespace {
inline uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
inline int64_t get64(const uint8_t* p) { return static_cast<int64_t>(get32(p) | (uint64_t{get32(p + 4)} << 32)); }

// The most a picture's presentation may follow its decoding: one minute, ticks.
constexpr int64_t kMostReorder = 60 * int64_t{27000000};
// The latest time a 33-bit 90 kHz time stamp holds, ticks.
constexpr int64_t kLatestStamp = (int64_t{1} << 33) * 300;

// SVCD I pictures of a pushed input: bytes 8-9 of the producer's record are only taken as the
// place of scan information when the unit holds it there; else the unit is searched for it.
void pushed_scan_offset(mux_input* in, uint8_t* r) {
  const mpeg_mux* m = mux_of(in);
  const int32_t type = r[4] | (r[5] << 8);
  if (reinterpret_cast<mux_video_input*>(in)->h264) return;  // H.264: the primary picture type
  if (!m->shared.settings.muxSVCDScanOffsets || type != 1) {
    r[8] = r[9] = 0;  // not looked for
    return;
  }
  const uint32_t length = get32(r);
  const uint32_t chunk = in->data->chunk_size ? in->data->chunk_size(in->data) : 0;
  uint32_t n = std::min<uint32_t>(length, std::max<uint32_t>(std::min<uint32_t>(chunk, 2048), 64));
  const uint8_t* p = nullptr;
  while (n > 0 && !(p = in->data->request(in->data, n))) n = n > 64 ? n / 2 : n - 1;
  const int32_t offset = p ? mpeg_svcd_scan_offset(p, n, static_cast<uint32_t>(r[8] | (r[9] << 8))) : 0;
  r[8] = static_cast<uint8_t>(offset & 0xFF);
  r[9] = static_cast<uint8_t>((offset >> 8) & 0xFF);
}

}  // namespace

bool mpeg1(const mpeg_mux* m) {
  const int32_t t = m->shared.settings.programStreamType;
  return t == 0 || t == 1;
}

bool vcd(const mpeg_mux* m) { return m->shared.settings.programStreamType == MPGMUX_TYPE_VCD; }
// VCD and SVCD packets carry the STD buffer fields every time.
bool std_every_packet(const mpeg_mux* m) {
  const int32_t t = m->shared.settings.programStreamType;
  return t == MPGMUX_TYPE_VCD || t == MPGMUX_TYPE_SVCD;
}


// The next access-unit record of an input; false when its record stream has ended or the
// record is broken (then the object has failed with a message).
bool read_record(mux_input* in) {
  uint8_t r[MUX_VIDEO_RECORD_SIZE];
  const uint32_t size = in->kind == MUX_INPUT_VIDEO ? MUX_VIDEO_RECORD_SIZE : MUX_AUDIO_RECORD_SIZE;
  in->awaiting = 0;
  const bool got = in->end ? false : in->pushed ? mux_pushed_next_record(in, r) : in->scan->copy_bytes(in->scan, r, size) == size;
  if (!got) {
    // A pushed input whose producer has not said it ended waits for its next record.
    in->awaiting = !in->end && in->pushed && !mux_pushed_ended(in);
    in->has_unit = 0;
    in->au_left = 0;
    return false;
  }
  if (in->pushed && in->kind == MUX_INPUT_VIDEO) pushed_scan_offset(in, r);
  in->au_size = in->au_left = get32(r);
  if (in->kind == MUX_INPUT_VIDEO) {
    in->au_type = r[4] | (r[5] << 8);
    in->au_flags = r[6];
    in->au_scan_offset = static_cast<int16_t>(r[8] | (r[9] << 8));
    in->au_reorder = get32(r + 12);
    in->au_header_bytes = static_cast<int16_t>(r[10] | (r[11] << 8));
    in->au_dts = get64(r + 16);
    in->au_pts = get64(r + 24);
    // A producer's picture times the 33-bit clock cannot hold are a broken stream.
    if (in->pushed && (in->au_dts < 0 || in->au_dts > kLatestStamp || in->au_pts < 0 || in->au_pts > kLatestStamp)) {
      mpeg_mux* m = mux_of(in);
      m->shared.cb.err("M021:Video access unit %lld of a pushed input has a time stamp beyond the clock",
                       static_cast<long long>(in->au_count));
      m->ps.failed = 1;
      in->end = 1;
      in->has_unit = 0;
      in->au_left = 0;
      return false;
    }
    // A picture shown before it is decoded, or a minute or more after, is a broken stream: the
    // clock would have to run on for as long before the picture could be sent.
    if (in->au_pts < in->au_dts || in->au_pts - in->au_dts >= kMostReorder) {
      mpeg_mux* m = mux_of(in);
      m->shared.cb.err("M021:Video access unit %lld is presented %lld ms from its decoding time",
                       static_cast<long long>(in->au_count), static_cast<long long>((in->au_pts - in->au_dts) / 27000));
      m->ps.failed = 1;
      in->end = 1;
      in->has_unit = 0;
      in->au_left = 0;
      return false;
    }
    auto* v = reinterpret_cast<mux_video_input*>(in);
    // A file's scanner keeps the earliest presentation time; a pushed input's record does here.
    if (in->pushed) in->mux->earliest_pts = std::min(in->mux->earliest_pts, in->au_pts);
    // A file's scanner keeps the picture structure of the picture it scanned; a pushed input's
    // record carries it.
    if (in->pushed) v->picture_structure = r[72];
    if (in->first_packet) v->first_vbv_delay = static_cast<int32_t>(get32(r + 56) & 0xFFFF);
    v->au_display_index = static_cast<int32_t>(get32(r + 32));
    v->au_decode_index = static_cast<int32_t>(get32(r + 36));
    v->au_temporal_reference = static_cast<int32_t>(get32(r + 40));
    v->au_repeat_first_field = static_cast<int32_t>(get32(r + 44));
  } else {
    in->au_pts = in->au_dts = get64(r + 8);
    // Record files carry their own times: one the 33-bit clock of the time stamps cannot hold
    // is a broken file.
    if (in->au_pts < 0 || in->au_pts > kLatestStamp) {
      mpeg_mux* m = mux_of(in);
      m->shared.cb.err("M021:Access unit %lld of %s input %d has a time stamp beyond the clock",
                       static_cast<long long>(in->au_count), in->kind == MUX_INPUT_AUDIO ? "an audio" : "a subpic", in->index);
      m->ps.failed = 1;
      in->end = 1;
      in->has_unit = 0;
      in->au_left = 0;
      return false;
    }
  }
  // A producer's times are its own: a unit a minute or more behind the input's one before (or
  // before it) is a broken stream, which would have the loop pad for as long.
  const int64_t unit_time = in->kind == MUX_INPUT_VIDEO ? in->au_dts : in->au_pts;
  if (in->pushed && in->au_size == 0) {
    // A producer's empty unit would hold the input for good: nothing of it could be sent.
    mpeg_mux* m = mux_of(in);
    m->shared.cb.err("M021:Access unit %lld of a pushed input is empty", static_cast<long long>(in->au_count));
    m->ps.failed = 1;
    in->end = 1;
    in->has_unit = 0;
    return false;
  }
  if (in->pushed && in->au_count > 0 && (unit_time < in->previous_time - kMostReorder || unit_time - in->previous_time >= kMostReorder)) {
    mpeg_mux* m = mux_of(in);
    m->shared.cb.err("M021:Access unit %lld of a pushed input is %lld ms from the one before",
                     static_cast<long long>(in->au_count), static_cast<long long>((unit_time - in->previous_time) / 27000));
    m->ps.failed = 1;
    in->end = 1;
    in->has_unit = 0;
    in->au_left = 0;
    return false;
  }
  in->previous_time = unit_time;
  in->has_unit = 1;
  in->au_start_pending = 1;
  if (in->au_count++ == 0) in->first_time = in->kind == MUX_INPUT_VIDEO ? in->au_dts : in->au_pts;
  return true;
}

int64_t frame_period(const mux_input* in) {
  if (in->kind == MUX_INPUT_VIDEO) return reinterpret_cast<const mux_video_input*>(in)->period;
  if (in->kind == MUX_INPUT_AUDIO)
    return static_cast<int64_t>(std::ceil(reinterpret_cast<const mux_audio_input*>(in)->frame_duration));
  return 0;
}

// Pack header at the start of the pack buffer.
void put_pack_header(mpeg_mux* m) {
  uint8_t* p = m->ps.pack + m->ps.pack_length;
  const uint32_t rate = static_cast<uint32_t>(m->plan.mux_rate) & 0x3FFFFF;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBA;
  if (mpeg1(m)) {
    write_pts_field_rounded(p + 4, m->ps.pack_scr, 2);
    p[9] = static_cast<uint8_t>(0x80 | (rate >> 15));
    p[10] = static_cast<uint8_t>(rate >> 7);
    p[11] = static_cast<uint8_t>((rate << 1) | 1);
    m->ps.pack_length += 12;
  } else {
    write_scr_field(p + 4, m->ps.pack_scr);
    p[10] = static_cast<uint8_t>(rate >> 14);
    p[11] = static_cast<uint8_t>(rate >> 6);
    p[12] = static_cast<uint8_t>((rate << 2) | 3);
    p[13] = 0xF8;
    m->ps.pack_length += 14;
  }
}

int32_t stream_id_of(const mux_input* in) { return in->settings.stream_id; }
// Scale bit of the STD fields: 1 (1024-byte units) for video and private streams, 0 (128) for MPEG audio.
int32_t std_scale(const mux_input* in) {
  const int32_t id = stream_id_of(in);
  return (id >= 0xC0 && id <= 0xDF) ? 0 : 1;
}

// The system header listing the chosen classes; csps and the locks as given.
void put_system_header(mpeg_mux* m, bool with_video, bool with_audio, bool csps, bool locks) {
  uint8_t* p = m->ps.pack + m->ps.pack_length;
  const uint32_t rate = static_cast<uint32_t>(m->plan.mux_rate) & 0x3FFFFF;
  const int32_t videos = with_video ? m->video_count : 0, audios = with_audio ? m->audio_count : 0;
  const int32_t others = with_video && with_audio ? m->other_count : 0;
  const int32_t len = 6 + 3 * (videos + others + audios);
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBB;
  p[4] = static_cast<uint8_t>(len >> 8), p[5] = static_cast<uint8_t>(len);
  p[6] = static_cast<uint8_t>(0x80 | (rate >> 15));
  p[7] = static_cast<uint8_t>(rate >> 7);
  p[8] = static_cast<uint8_t>((rate << 1) | 1);
  p[9] = static_cast<uint8_t>((audios << 2) | (csps ? 1 : 0));
  p[10] = static_cast<uint8_t>((locks ? 0xC0 : 0) | 0x20 | videos);
  p[11] = mpeg1(m) ? 0xFF : 0x7F;
  int32_t at = 12;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_OTHER, MUX_INPUT_AUDIO}) {
    const int32_t n = kind == MUX_INPUT_VIDEO ? videos : kind == MUX_INPUT_AUDIO ? audios : others;
    for (int32_t k = 0; k < n; ++k) {
      const mux_input* in = input_at(m, kind, k);
      const int32_t bound = in->buffer_bound & 0x1FFF;
      p[at] = static_cast<uint8_t>(stream_id_of(in));
      p[at + 1] = static_cast<uint8_t>(0xC0 | (std_scale(in) << 5) | (bound >> 8));
      p[at + 2] = static_cast<uint8_t>(bound);
      at += 3;
    }
  }
  m->ps.pack_length += at;
}

// The system header of the opening packs: every class, the locks set only for SVCD; VCD with
// video and audio lists the video in the first pack and the audio in the second, the locks set.
// True when this is the audio-only pack of VCD.
bool put_opening_system_header(mpeg_mux* m) {
  const bool svcd = m->shared.settings.programStreamType == MPGMUX_TYPE_SVCD;
  if (!vcd(m)) {
    put_system_header(m, true, true, false, svcd);
    return false;
  }
  if (m->ps.vcd_audio_system_due) {
    put_system_header(m, false, true, true, true);
    m->ps.vcd_audio_system_due = 0;
    return true;
  }
  if (m->video_count && m->audio_count) {
    put_system_header(m, true, false, m->video_count <= 1, true);
    m->ps.vcd_audio_system_due = 1;
    return false;
  }
  put_system_header(m, m->video_count > 0, m->audio_count > 0, true, true);
  return m->video_count == 0;
}

// A padding packet with n payload bytes at the pack end.
void put_padding_packet(mpeg_mux* m, int32_t n) {
  uint8_t* p = m->ps.pack + m->ps.pack_length;
  const int32_t len = mpeg1(m) ? n + 1 : n + 3;
  // The packet's own header is 6 bytes; MPEG-1 puts a 0x0F marker first, MPEG-2 two flag bytes
  // and a header length would be a PES, so padding carries only 0xFF.
  const int32_t body = len;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBE;
  p[4] = static_cast<uint8_t>(body >> 8), p[5] = static_cast<uint8_t>(body);
  std::memset(p + 6, 0xFF, static_cast<size_t>(body));
  // VCD keeps its padding payload odd behind the stuffing: an even length starts with one 0xFF.
  if (mpeg1(m)) p[vcd(m) && body % 2 == 0 && body > 1 ? 7 : 6] = 0x0F;
  m->ps.pack_length += 6 + body;
}

bool ps_output(mpeg_mux* m, const uint8_t* bytes, uint32_t n) {
  if (m->svcd) return svcd_scan_write(m, bytes, n);
  if (m->dvd) return dvd_nav_write(m, bytes, n);
  bufstream* out = m->out;
  return out && out->copy_bytes(out, const_cast<uint8_t*>(bytes), n) == n;
}

int32_t write_pack(mpeg_mux* m, const char* failure) {
  const uint32_t n = static_cast<uint32_t>(m->ps.pack_length);
  if (!ps_output(m, m->ps.pack, n)) {
    m->shared.cb.err("%s", failure);
    return 16;
  }
  m->ps.total_bytes += n;
  m->ps.part_bytes += n;
  return 0;
}

int32_t padding_pack(mpeg_mux* m) {
  const int32_t s = m->shared.settings.sectorSize;
  if (m->ps.header_due) put_pack_header(m);
  int32_t zeros = 0;
  if (m->ps.system_due) {
    // VCD's audio-only opening pack keeps the 20 zero bytes its audio packets end with.
    if (put_opening_system_header(m) && m->shared.settings.padVCDAudio) zeros = 20;
    if (!m->ps.vcd_audio_system_due) m->ps.system_due = 0;
    if (ps_declares_aac(m)) {
      const int32_t n = ps_build_psm(m, m->ps.pack + m->ps.pack_length, s - m->ps.pack_length);
      if (n == 0) {
        m->shared.cb.err("M029:Unable to write a PSM pack to program file");
        return 16;
      }
      m->ps.pack_length += n;
    }
  }
  // The padding packet fills the sector: its header is 6 bytes.
  const int32_t body = s - m->ps.pack_length - 6 - zeros;
  if (body > 0) {
    put_padding_packet(m, mpeg1(m) ? body - 1 : body - 3);
  }
  std::memset(m->ps.pack + m->ps.pack_length, 0, static_cast<size_t>(zeros));
  m->ps.pack_length += zeros;
  return write_pack(m, "M029:Unable to write a padding pack to program file");
}

// Moves n payload bytes of the input's data stream into the staging area; the bytes read.
int32_t read_payload(mux_input* in, uint8_t* to, int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(in->data->copy_bytes(in->data, to, static_cast<uint32_t>(n)));
}

// The PES header and trailing padding around `payload` staged bytes of an input, with the
// sub-stream header `sub` of private stream 1 audio in front of the payload and
// `extra_stuffing` header bytes beside those of a short packet.
// ts: 0, 0x80 PTS, 0xC0 PTS and DTS. Writes header + payload + padding at the pack end.
void put_pes(mpeg_mux* m, mux_input* in, const uint8_t* staged, int32_t payload, int32_t room, int32_t ts, int64_t pts,
             int64_t dts, bool aligned, const uint8_t* sub, int32_t sub_length, int32_t extra_stuffing, bool end_code) {
  uint8_t* p = m->ps.pack + m->ps.pack_length;
  const bool m1 = mpeg1(m);
  const int32_t leftover = room - payload;
  const int32_t stuffing = (leftover <= 7 ? std::max(leftover, 0) : 0) + extra_stuffing;
  const int32_t ts_bytes = ts == 0xC0 ? 10 : ts == 0x80 ? 5 : 0;
  const int32_t bound = in->buffer_bound & 0x1FFF;
  int32_t at = 6;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = static_cast<uint8_t>(stream_id_of(in));
  if (m1) {
    std::memset(p + at, 0xFF, static_cast<size_t>(stuffing));
    at += stuffing;
    if (in->std_due) {
      p[at] = static_cast<uint8_t>(0x40 | (std_scale(in) << 5) | (bound >> 8));
      p[at + 1] = static_cast<uint8_t>(bound);
      at += 2;
    }
    if (ts == 0xC0) {
      write_pts_field_rounded(p + at, pts, 3);
      write_pts_field_rounded(p + at + 5, dts, 1);
    } else if (ts == 0x80) {
      write_pts_field_rounded(p + at, pts, 2);
    } else {
      p[at] = 0x0F;
      at += 1;
    }
    at += ts_bytes;
  } else {
    const int32_t ext = in->std_due ? 3 : 0;
    const bool svcd = m->shared.settings.programStreamType == MPGMUX_TYPE_SVCD;
    // SVCD marks its packets original and never sets the alignment flag.
    p[at] = static_cast<uint8_t>(svcd ? 0x81 : 0x80 | (aligned ? 0x04 : 0));
    p[at + 1] = static_cast<uint8_t>(ts | (in->std_due ? 0x01 : 0));
    p[at + 2] = static_cast<uint8_t>(ts_bytes + ext + stuffing);
    at += 3;
    if (ts == 0xC0) {
      write_pts_field(p + at, pts, 3);
      write_pts_field(p + at + 5, dts, 1);
    } else if (ts == 0x80) {
      write_pts_field(p + at, pts, 2);
    }
    at += ts_bytes;
    if (in->std_due) {
      p[at] = 0x1E;
      p[at + 1] = static_cast<uint8_t>(0x40 | (std_scale(in) << 5) | (bound >> 8));
      p[at + 2] = static_cast<uint8_t>(bound);
      at += 3;
    }
    std::memset(p + at, 0xFF, static_cast<size_t>(stuffing));
    at += stuffing;
  }
  if (sub_length > 0) std::memcpy(p + at, sub, static_cast<size_t>(sub_length));
  at += sub_length;
  const int32_t length = at - 6 + payload;
  p[4] = static_cast<uint8_t>(length >> 8), p[5] = static_cast<uint8_t>(length);
  std::memcpy(p + at, staged, static_cast<size_t>(payload));
  m->ps.pack_length += at + payload;
  if (leftover <= 7) return;
  // The padding packet of the stream's last packet may carry the program end code behind it.
  const int32_t pad = end_code && leftover > 10 ? leftover - 4 : leftover;
  put_padding_packet(m, m1 ? pad - 7 : pad - 9);
  if (pad == leftover) return;
  static const uint8_t kEnd[4] = {0, 0, 1, 0xB9};
  std::memcpy(m->ps.pack + m->ps.pack_length, kEnd, 4);
  m->ps.pack_length += 4;
}

// The staging area sits behind the largest pack in the pack buffer.
uint8_t* staging(mpeg_mux* m) { return m->ps.pack + m->ps.pack_capacity / 2; }

// How far ahead of the clock an input may send: video its decoding lead; audio the short limit
// for its first packet and the long one after, so that its packets fill (the short limit on
// every packet would send each frame in a packet of its own and starve the video).
int64_t lead_limit(const mux_input* in) {
  if (in->kind == MUX_INPUT_VIDEO) return in->dts_lead_limit;
  return in->first_packet ? in->pts_lead_limit : in->dts_lead_limit;
}

// When the decoder takes the current unit out of its buffer.
int64_t removal_time(const mux_input* in) { return in->au_dts + in->time_base; }

bool first_video(const mpeg_mux* m, const mux_input* in) { return m->video_count > 0 && in == &m->video[0]->in; }

// A new file part is wished: the part reached its byte limit, the picture's record asks for a
// split (flag 0x20) or the caller did.
bool part_switch_wished(const mpeg_mux* m, const mux_input* in) {
  return (m->plan.split_threshold > 0 && m->ps.part_bytes >= m->plan.split_threshold) || (in->au_flags & 0x20) ||
         std::atomic_ref<int32_t>(const_cast<int32_t&>(m->ps.split_requested)).load(std::memory_order_relaxed);
}

// Video input 0 is about to start an I picture while a part switch is wished: the picture
// opens the next part, and every input sends only what is presented before it.
bool hold_for_part_switch(mpeg_mux* m, mux_input* in) {
  if (m->ps.switch_pending || !first_video(m, in) || in->au_type != 1 || !part_switch_wished(m, in)) return false;
  m->ps.switch_pending = 1;
  m->ps.switch_time = in->au_pts + in->time_base - in->au_reorder;
  return true;
}

// While a part switch is pending: the input has nothing more to send before the switch time.
bool at_switch_point(const mpeg_mux* m, const mux_input* in) {
  if (first_video(m, in)) return true;
  if (!in->has_unit || in->au_left <= 0) return true;
  return in->au_start_pending && in->au_pts + in->time_base >= m->ps.switch_time;
}

void warn_underflow(mpeg_mux* m, mux_input* in, int64_t pts, const char* code, const char* kind) {
  if (pts >= m->ps.pack_scr) return;
  ++in->underflows;
  const double ms = std::ceil(static_cast<double>(m->ps.pack_scr - pts) / 27000.0);
  m->shared.cb.wrn("%s:%s PTS underflow at pack %u by %.02fms", code, kind, m->ps.pack_number, ms);
}

void fill_picture_side(mpeg_mux* m, const mux_video_input* v, int64_t pts, mux_picture_side* out) {
  const mux_input* in = &v->in;
  mux_picture_side& r = *out;
  r = mux_picture_side{};
  // Pictures that carry a sequence or GOP header are placed by the part's byte count; the
  // others by a running count of the header bytes since such a picture.
  if (in->au_flags & 0x03) {
    r.position = m->ps.part_bytes;
    m->ps.side_running = in->au_header_bytes;
  } else {
    r.position = static_cast<int64_t>(m->ps.side_running);
    m->ps.side_running = static_cast<int32_t>(static_cast<uint32_t>(m->ps.side_running) + static_cast<uint32_t>(in->au_header_bytes));
  }
  r.flags = static_cast<uint32_t>(in->au_flags) & 0xFFFF;
  r.header_bytes = static_cast<uint32_t>(in->au_header_bytes);
  r.repeat_field = static_cast<uint8_t>(v->au_repeat_first_field != 0);
  r.pts = pts;
}

void mux_close_part(mpeg_mux* m) {
  // The pictures of the ending part still waiting for their display turn belong to its index.
  for (int32_t k = 0; k < m->video_count; ++k) mux_flush_picture_index(m, m->video[k]);
  mux_send_mark(m, BS_AUX_SPLIT);
  ++m->ps.parts;
  std::atomic_ref<int32_t>(m->ps.split_requested).store(0, std::memory_order_relaxed);
  // The picture whose record asked for the split opens this part: it asks no more.
  if (m->video_count) m->video[0]->in.au_flags &= ~0x20;
  m->ps.part_bytes = 0;
}
