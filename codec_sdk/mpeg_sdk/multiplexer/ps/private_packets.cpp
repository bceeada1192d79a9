// Private stream 1 packets that carry no audio frames of their own kind: sub-picture and other
// private units, and AES3 (SMPTE 302M) audio.
#include <algorithm>
#include <cstring>

#include "dvd_nav.h"
#include "pack_writer.h"
#include "stamp_fields.h"
#include "stream_info.h"

int32_t ps_write_subpic_pack(mpeg_mux* m, mux_input* in) {
  if (m->ps.header_due) put_pack_header(m);
  // The sub-stream id byte goes in front of the payload.
  int32_t room = in->room - 1;
  int32_t ts = 0;
  int64_t pts = 0;
  if (in->au_start_pending) {
    room -= mpeg1(m) ? 4 : 5;
    ts = 0x80;
    pts = in->au_pts + in->time_base;
    warn_underflow(m, in, pts, "M091", "Subpic");
    dvd_subpic_unit(m, in);
  }
  const int32_t want = static_cast<int32_t>(std::clamp<int64_t>(in->au_left, 0, std::max(room, 0)));
  uint8_t* st = staging(m);
  const int32_t got = read_payload(in, st, want);
  if (got > 0 && std_queue_add(&m->shared.cb, &in->std_queue, got, removal_time(in), static_cast<int32_t>(in->au_size)))
    return 16;
  in->au_left -= want;
  in->au_start_pending = 0;
  if (got < want) {  // the data stream ended before its records did: the short read pads
    in->end = 1;
    in->has_unit = 0;
    in->au_left = 0;
  } else if (in->au_left == 0 && !read_record(in)) {
    in->end = !in->awaiting;
  }
  const uint8_t sub = in->settings.sub_stream_id;
  put_pes(m, in, st, got, room, ts, pts, pts, false, &sub, 1);
  if (!std_every_packet(m)) in->std_due = 0;
  in->first_packet = 0;
  return write_pack(m, "M028:Unable to write a subpic pack to program file");
}

int32_t ps_write_aes3_pack(mpeg_mux* m, mux_audio_input* a) {
  mux_input* in = &a->in;
  if (m->ps.header_due) put_pack_header(m);
  const int64_t pts = in->au_pts + in->time_base;
  warn_underflow(m, in, pts, "M091", "Audio");
  if (in == &m->audio[0]->in) mux_audio_frame_begun(m, m->ps.part_bytes, 1, pts, static_cast<uint32_t>(in->au_size));
  // Every packet of the input has the length of the largest AES3 unit of the job: a shorter unit
  // is made up by stuffing in the header.
  const int32_t nominal = a->frame_length[0];
  const int32_t unit = static_cast<int32_t>(std::clamp<int64_t>(in->au_left, 0, nominal));
  // The header data length is one byte: the stuffing stops there.
  const int32_t fill = std::min(std::max(m->aes3_unit - nominal - 17, 0) + (nominal - unit), 255 - 8);
  const int32_t header_data = fill + 8;
  const bool std_fields = in->std_due != 0;
  const bool svcd = m->shared.settings.programStreamType == MPGMUX_TYPE_SVCD;
  uint8_t* p = m->ps.pack + m->ps.pack_length;
  const int32_t length = header_data + unit + 3;
  const int32_t bound = in->buffer_bound & 0x1FFF;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = static_cast<uint8_t>(stream_id_of(in));
  p[4] = static_cast<uint8_t>(length >> 8), p[5] = static_cast<uint8_t>(length);
  p[6] = svcd || m->shared.dvd_navigation ? 0x80 : 0x84;
  p[7] = static_cast<uint8_t>(0x80 | (std_fields ? 0x01 : 0));
  p[8] = static_cast<uint8_t>(header_data);
  write_pts_field(p + 9, pts, 2);
  int32_t at = 14;
  if (std_fields) {
    p[at] = 0x1E;
    p[at + 1] = static_cast<uint8_t>(0x40 | (std_scale(in) << 5) | (bound >> 8));
    p[at + 2] = static_cast<uint8_t>(bound);
    at += 3;
  }
  const int32_t stuffing = fill + (std_fields ? 0 : 3);
  std::memset(p + at, 0xFF, static_cast<size_t>(stuffing));
  at += stuffing;
  if (std_queue_add(&m->shared.cb, &in->std_queue, unit, removal_time(in), static_cast<int32_t>(in->au_size))) return 16;
  const uint8_t* data = unit > 0 ? in->data->request(in->data, static_cast<uint32_t>(unit)) : nullptr;
  if (unit > 0 && !data) {
    m->shared.cb.err("M034:Error reading from the file or fifo input.");
    return 16;
  }
  if (unit > 0) {
    std::memcpy(p + at, data, static_cast<size_t>(unit));
    in->data->confirm(in->data, static_cast<uint32_t>(unit));
  }
  m->ps.pack_length += at + unit;
  in->au_left = 0;
  in->au_start_pending = 0;
  const bool last = !read_record(in) && !in->awaiting;
  if (last) in->end = 1;
  if (!std_every_packet(m)) in->std_due = 0;
  in->first_packet = 0;
  if (write_pack(m, "M028:Unable to write an AES3 audio pack to program file")) return 16;
  if (last) mux_send_mark(m, MPGMUX_AUX_AUDIO_UNIT_DONE);
  return 0;
}
