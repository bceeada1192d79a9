// HDV HD2 auxiliary packets: one AUX-V (PID 0x811) and one AUX-A (PID 0x815) per picture group,
// each a private stream 2 PES packet in a single transport packet, from the records the video
// handler queues for the group.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "input_streams.h"
#include "ts_writer.h"

namespace {

// Writes the lowest byte first and keeps only the low `bytes` bytes of v: 0x012345 in 3 bytes
// gives 45 23 01.
void put_le(uint8_t* p, uint64_t v, int32_t bytes) {
  for (int32_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Holds for 0 to 99 only: 47 gives (4 << 4) + 7 = 0x47.
int32_t bcd_byte(int32_t v) { return ((v / 10) << 4) + v % 10; }

int64_t ceil_ticks(double v) { return static_cast<int64_t>(std::ceil(v)); }

}  // namespace

// Peeks without taking the record, so asking twice changes nothing. The record falls due once the
// clock passes 3.51 pictures before its DTS, about 140.4 ms at a period of 1080000.
bool hd2_vinfo_due(const mpeg_mux* m, const mux_video_input* v) {
  const auto* r = static_cast<const hd2_aux_v_info*>(hd2_queue_peek(&v->hd2_aux));
  if (!r) return false;
  return m->ts->packet_time > r->dts + v->in.time_base - ceil_ticks(3.51 * double(v->period));
}

int32_t hd2_ainfo_count(const mux_audio_input* a) { return hd2_queue_count(&a->hd2_aux); }

// Fills t.packet but does not send it. The continuity counter advances here, so each build belongs
// to exactly one ts_write_packet. With 65 payload bytes wanted the header returns 123, and 123 +
// 65 ends the packet at 188.
void hd2_build_aux_v_packet(mpeg_mux* m, const mux_video_input* v, const hd2_aux_v_info* r) {
  ts_writer_state& t = *m->ts;
  const int32_t at = ts_packet_header(m, 1, 0, HD2_AUX_V_PID, t.cc_aux_v, 65, -1, false, false, false, nullptr, 0);
  t.cc_aux_v = (t.cc_aux_v + 1) & 0x0F;
  uint8_t* p = t.packet + 4 + at;
  const int32_t frc = v->frame_rate_code;
  const bool pal = frc == 3;
  const int64_t offset = v->in.time_base;
  const int64_t dts90 = (r->dts + offset) / 300;
  // Counts in steps of 300 (or 300.3) ticks of 90 kHz: a 25 Hz picture of 3600 ticks is 12 steps,
  // a 29.97 Hz picture of 3003 ticks is 10. The time code below divides by the same 12 or 10.
  const int64_t l = ceil_ticks(double(dts90) / (pal ? 300.0 : 300.3));
  static const uint8_t kHead[8] = {0, 0, 1, 0xBF, 0x00, 0x3B, 0x44, 0x39};
  std::memcpy(p, kHead, 8);
  put_le(p + 8, static_cast<uint64_t>(l), 3);
  p[11] = r->picture_count;
  p[12] = r->picture_type == 1 ? 1 : 3;
  p[13] = static_cast<uint8_t>(r->vbv_delay), p[14] = static_cast<uint8_t>(r->vbv_delay >> 8);
  p[15] = static_cast<uint8_t>(ceil_ticks((r->header_bytes + 4) * 0.0288));
  put_le(p + 16, static_cast<uint64_t>(dts90), 5);
  const bool pulldown = r->pulldown == 1 || r->pulldown == 2;
  // Multiplying by 32 lifts the three flags above the five-bit rate code. Code 4 with progressive
  // frame and top field first gives 4 + 6 * 32 = 0xC4.
  p[21] = static_cast<uint8_t>((pulldown ? 1 : frc) +
                               ((r->repeat_first_field != 0) + 4 * (r->progressive_frame != 0) + 2 * (r->top_field_first != 0)) * 32);
  p[22] = 0;
  const int32_t q = (pal || pulldown) ? 12 : 15;
  const uint8_t fixed[14] = {0xA0, 0x05, 0x38, 0x04, static_cast<uint8_t>(0x30 | frc), 0x24, 0xF4, 0x00, 0xC0, 0x01, 0x46, 0x04,
                             static_cast<uint8_t>((q << 3) | 3), 0x01};
  std::memcpy(p + 23, fixed, sizeof fixed);
  // The time code counts pictures from the input's time offset.
  const int64_t n = (l - ceil_ticks(double(offset) / (pal ? 90000.0 : 90090.0))) / (pal ? 12 : 10);
  const int64_t rate = pal ? 25 : 30;
  // The second modulo keeps a negative count in range: n = -1 at rate 30 gives frame 29, with the
  // seconds below held at 0.
  const int32_t frames = static_cast<int32_t>(((n % rate) + rate) % rate);
  const int64_t total = n >= 0 ? n / rate : 0;
  p[37] = static_cast<uint8_t>((pal ? 0xC0 : 0x80) + bcd_byte(frames));
  // A total of 3725 seconds is 1:02:05 and gives 0x85, 0x82 and 0xC1 in these three bytes. Hours
  // wrap at 40, so their tens digit stays clear of the 0xC0 bits.
  p[38] = static_cast<uint8_t>(0x80 + bcd_byte(static_cast<int32_t>(total % 60)));
  p[39] = static_cast<uint8_t>(0x80 + bcd_byte(static_cast<int32_t>(total / 60 % 60)));
  p[40] = static_cast<uint8_t>(0xC0 + bcd_byte(static_cast<int32_t>(total / 3600 % 40)));
  std::memset(p + 41, 0xFF, 8);
  p[49] = r->first ? 0x10 : 0x30;
  std::memset(p + 50, 0xFF, 15);
}

// Reads time_sent and not_first as they stood before this group, so the caller updates them only
// after the build.
void hd2_build_aux_a_packet(mpeg_mux* m, const mux_video_input* v, const hd2_aux_a_info* r, const mux_audio_input* a,
                            int32_t frames) {
  ts_writer_state& t = *m->ts;
  const int32_t at = ts_packet_header(m, 1, 0, HD2_AUX_A_PID, t.cc_aux_a, 23, -1, false, false, false, nullptr, 0);
  t.cc_aux_a = (t.cc_aux_a + 1) & 0x0F;
  uint8_t* p = t.packet + 4 + at;
  const bool pal = v->frame_rate_code == 3;
  static const uint8_t kHead[8] = {0, 0, 1, 0xBF, 0x00, 0x11, 0x40, 0x0F};
  std::memcpy(p, kHead, 8);
  const int64_t count = r->time_count + ceil_ticks(double(v->in.time_base) / (pal ? 90000.0 : 90090.0));
  put_le(p + 8, static_cast<uint64_t>(count), 3);
  p[11] = static_cast<uint8_t>(frames);
  put_le(p + 12, static_cast<uint64_t>((a->in.time_base + t.hd2_audio.time_sent) / 300), 5);
  p[17] = 0, p[18] = 0;
  p[19] = 0xE1, p[20] = 0x20, p[21] = 0x00;
  p[22] = t.hd2_audio.not_first ? 0x20 : 0x00;
}

// Returns 1 for a packet written, 0 for nothing due and -1 for a failed write; ts_mux_step ends
// its step after a 1.
int32_t hd2_send_aux_v(mpeg_mux* m, mux_video_input* v) {
  if (hd2_queue_count(&v->hd2_aux) == 0 || !hd2_vinfo_due(m, v)) return 0;
  hd2_aux_v_info r;
  if (!hd2_queue_pop(&v->hd2_aux, &r)) return 0;
  ts_writer_state& t = *m->ts;
  const int64_t dts = r.dts + v->in.time_base;
  const double frames = v->period > 0 ? double(dts - t.packet_time) / double(v->period) : 0.0;
  // Only a message: the packet still goes out when it is late.
  if (frames < 3) m->shared.cb.inf("send\tAUX-V DTS: audio aux pack %.3f frames before DTS, should be >= 3", frames);
  hd2_build_aux_v_packet(m, v, &r);
  if (ts_write_packet(m, t.packet_time)) return -1;
  t.hd2_pictures_sent += r.picture_count;
  return 1;
}

int32_t hd2_send_aux_a(mpeg_mux* m, mux_audio_input* a) {
  if (hd2_queue_count(&a->hd2_aux) == 0 || m->video_count == 0) return 0;
  ts_writer_state& t = *m->ts;
  const mux_video_input* v = m->video[0];
  // The announced audio time relative to the video's time base, less 25 packet durations and 1 ms.
  // hd2_aux_settled repeats this formula, so both must change together.
  const int64_t due = a->in.time_base + t.hd2_audio.time_sent - v->in.time_base -
                      ceil_ticks(25 * m->plan.pack_duration) - 27000;
  if (t.packet_time < due) return 0;
  hd2_aux_a_info r;
  if (!hd2_queue_pop(&a->hd2_aux, &r)) {
    m->shared.cb.err("output_audio_ts hd2 audio MISSING AUX_A_INFO");
    return 0;
  }
  hd2_audio_state& s = t.hd2_audio;
  // Under pulldown the group's pictures last 1126125 ticks each, not the input's period.
  const int64_t group = (v->pulldown == 1 || v->pulldown == 2) ? int64_t{r.picture_count} * 1126125
                                                               : int64_t{r.picture_count} * v->period;
  const double fd = a->frame_duration > 0 ? a->frame_duration : 1.0;
  // Rounds up to whole audio frames, less what earlier groups announced too much. A group of
  // 13513500 ticks with frames of 648000 needs 21 frames, 13608000 ticks, and carries 94500 over
  // to the next group.
  const int32_t k = static_cast<int32_t>(std::max<int64_t>(ceil_ticks(double(group - s.remainder) / fd), 0));
  hd2_build_aux_a_packet(m, v, &r, a, k);
  if (ts_write_packet(m, t.packet_time)) return -1;
  const int64_t sent = ceil_ticks(k * fd);
  s.remainder += sent - group;
  s.frames_total += k;
  s.pictures_total += r.picture_count;
  s.time_sent += sent;
  s.not_first = 1;
  return 1;
}

// False means an empty queue may still receive a record that is due at the next step's clock, so
// stepping now could send different packets.
bool hd2_aux_settled(mpeg_mux* m) {
  if (m->shared.settings.programStreamType != MPGMUX_TYPE_HDV_HD2 || !m->ts || m->video_count == 0) return true;
  mux_video_input* v = m->video[0];
  mux_input& in = v->in;
  // An ended producer has released every group; a file input has none.
  if (!in.pushed || !v->hd2_units.slots || mux_pushed_ended(&in)) return true;
  // Predicts the clock as ts_mux_step advances it: no packet duration is added before the first
  // packet.
  const double scr = m->ps.scr + (m->ps.pack_number != 0 ? m->plan.pack_duration : 0.0);
  const int64_t now = ceil_ticks(scr);
  if (hd2_queue_count(&v->hd2_aux) == 0) {
    // Groups not released yet begin behind every unit known: the next AUX-V cannot be due while
    // one of those is not.
    const int64_t lead = ceil_ticks(3.51 * double(v->period)) - in.time_base;
    // The negation of hd2_vinfo_due, solved for the DTS; equality counts as not yet due in both.
    bool later = in.has_unit && in.au_dts - lead >= now;
    for (int32_t i = 0; !later; ++i) {
      const uint8_t* r = mux_pushed_peek_record(&in, i);
      if (!r) break;
      int64_t dts;
      std::memcpy(&dts, r + 16, 8);
      // A producer's time off the clock fails the job when the record is read.
      later = std::clamp<int64_t>(dts, 0, int64_t{1} << 45) - lead >= now;
    }
    // Every unit known would already be due, so a group not yet released might be too.
    if (!later) return false;
  }
  if (m->audio_count > 0 && hd2_queue_count(&m->audio[0]->hd2_aux) == 0) {
    // The audio time announced only grows: the next AUX-A is due no earlier than now's rule says.
    const mux_audio_input* a = m->audio[0];
    const int64_t due = a->in.time_base + m->ts->hd2_audio.time_sent - in.time_base -
                        ceil_ticks(25 * m->plan.pack_duration) - 27000;
    if (now >= due) return false;
  }
  return true;
}
