// The program stream pack loop and its packet writers (MPEG-1 system and MPEG-2 program).
#include "ps_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "pack_writer.h"
#include "program_map.h"
#include "stamp_fields.h"
#include "stream_info.h"
#include "dvd_nav.h"
#include "input_streams.h"
#include "nav_packs.h"
#include "svcd_scan.h"

namespace {

// What a packet's payload holds: where access units begin in it (how many, the offset of the
// first and its record number, 0 for the input's first unit), how many end in it, whether the
// input ended in it, and the records of the pictures of video input 0 that begin in it.
struct unit_starts {
  int32_t count = 0;
  int32_t first_offset = 0;
  int64_t first_number = 0;
  int32_t completed = 0;
  bool ended = false;
  bool held_for_switch = false;  // video input 0 stopped in front of the I picture of a new part
  int32_t sides = 0;
  bool entry = false;            // VCD and SVCD: an I picture of video input 0 begins here
  mux_entry_record entry_record{};
  void add(int32_t offset, int64_t number) {
    if (count++ == 0) first_offset = offset, first_number = number;
  }
};

// A unit of the input began at `offset` of the staged payload: its records to the output.
void unit_begun(mpeg_mux* m, mux_input* in, int32_t offset, unit_starts* starts) {
  const int64_t pts = in->au_pts + in->time_base;
  const int32_t ext = m->shared.options.MuxExtFeatureFlags;
  const int32_t type = m->shared.settings.programStreamType;
  if (in->kind == MUX_INPUT_VIDEO) {
    auto* v = reinterpret_cast<mux_video_input*>(in);
    dvd_video_unit_started(m, in);
    mux_picture_begun(m, v, m->ps.part_bytes, starts->count, pts);
    if (!first_video(m, in)) return;
    if (in->au_type == 1 && !starts->entry &&
        (type == MPGMUX_TYPE_VCD || (type == MPGMUX_TYPE_SVCD && !m->shared.settings.muxSVCDScanOffsets))) {
      starts->entry = true;
      starts->entry_record = {m->ps.pack_number,
                              static_cast<uint32_t>(int64_t{v->au_display_index} - v->au_temporal_reference), 0,
                              static_cast<uint32_t>(v->au_display_index)};
    }
    if (!(ext & MUX_EXT_INFO_MESSAGES) || !m->ps.sides || starts->sides >= m->ps.side_capacity) return;
    ps_side_slot& slot = m->ps.sides[starts->sides++];
    slot.offset = offset;
    fill_picture_side(m, v, pts, &slot.record);
    return;
  }
  if (in->kind != MUX_INPUT_AUDIO || m->audio_count == 0 || in != &m->audio[0]->in) return;
  mux_audio_frame_begun(m, m->ps.part_bytes, static_cast<uint32_t>(starts->count), pts, static_cast<uint32_t>(in->au_size));
}

// Bytes put in front of a video unit as it starts: an access unit delimiter for H.264 inputs
// that ask for one when the unit has none, else with alignSequenceHeaders the stored sequence
// header in front of an I picture that lacks one. Staged at `at` (room for `room` bytes) and
// added to the STD model; the bytes staged, 0 when none are due, -2 when they do not fit and
// -1 when the STD model failed.
int32_t stage_unit_prefix(mpeg_mux* m, mux_input* in, uint8_t* at, int32_t room) {
  if (in->kind != MUX_INPUT_VIDEO) return 0;
  auto* v = reinterpret_cast<mux_video_input*>(in);
  const uint8_t* bytes = nullptr;
  int32_t n = 0;
  uint8_t delimiter[6];
  if (v->h264 && (in->settings.flags & MPGMUX_VIDEO_AVC_DELIMITERS)) {
    if (in->au_flags & 0x40) return 0;
    const uint8_t d[6] = {0, 0, 0, 1, 9, static_cast<uint8_t>((((in->au_type - 1) & 3) << 5) | 0x10)};
    std::memcpy(delimiter, d, 6);
    bytes = delimiter, n = 6;
  } else if (m->shared.settings.alignSequenceHeaders && in->au_type == 1 && !(in->au_flags & 0x01)) {
    bytes = v->sequence_header, n = v->sequence_header_length;
  }
  if (n == 0) return 0;
  if (n >= room) return -2;
  std::memcpy(at, bytes, static_cast<size_t>(n));
  if (std_queue_add(&m->shared.cb, &in->std_queue, n, in->au_dts + in->time_base, static_cast<int32_t>(in->au_size)))
    return -1;
  in->au_header_bytes = static_cast<int16_t>(std::min(in->au_header_bytes + n, 32767));
  in->au_flags |= bytes == delimiter ? 0x40 : 0x01;
  return n;
}

// Patches a header field of `width` bytes in a staged payload: the field `offset` bytes behind
// the first start code 00 00 01 `code`. A field that runs past the payload's end is finished in
// the next payload: *at is then 1 + where its next byte lies there (0 while the code is sought)
// and *done counts the bytes patched. Returns true once the whole field is patched.
bool patch_field(uint8_t* payload, int32_t n, uint8_t code, int32_t offset, int32_t width, int32_t* at, int32_t* done,
                 void (*patch)(uint8_t* byte, int32_t index, int32_t value), int32_t value) {
  int32_t next = *at - 1;
  if (next < 0) {
    for (int32_t k = 0; k + 3 < n && next < 0; ++k)
      if (payload[k] == 0 && payload[k + 1] == 0 && payload[k + 2] == 1 && payload[k + 3] == code) next = k + 4 + offset;
    if (next < 0) return false;
    *done = 0;
  }
  while (*done < width && next < n) patch(payload + next++, (*done)++, value);
  if (*done == width) {
    *at = 0;
    return true;
  }
  *at = next - n + 1;
  return false;
}

// The broken-link flag of the first GOP header and the VBV size of the first sequence header
// in a video packet's staged payload (MPEG video only).
void patch_video_payload(mux_input* in, uint8_t* payload, int32_t n) {
  auto* v = reinterpret_cast<mux_video_input*>(in);
  if (v->h264) return;
  if (v->broken_link &&
      patch_field(payload, n, 0xB8, 3, 1, &v->broken_link_at, &v->broken_link_done,
                  [](uint8_t* b, int32_t, int32_t) { *b |= 0x20; }, 0))
    v->broken_link = 0;
  // The 10-bit size: its upper 5 bits end the seventh byte behind the code, its lower 5 begin
  // the eighth, whose constrained-parameters flag is cleared.
  if (v->vbv_override &&
      patch_field(payload, n, 0xB3, 6, 2, &v->vbv_patch_at, &v->vbv_patch_done,
                  [](uint8_t* b, int32_t index, int32_t size) {
                    *b = index == 0 ? static_cast<uint8_t>((*b & 0xE0) | ((size >> 5) & 0x1F))
                                    : static_cast<uint8_t>((*b & 0x03) | ((size << 3) & 0xF8));
                  },
                  v->vbv_override & 0x3FF))
    v->vbv_override = 0;
}

// Fills the payload of a packet from the current unit and the units that start behind it.
// *ts/*pts/*dts take the timestamps of the first unit that begins in the packet when it has room
// for its header; `reserved` is the number of timestamp bytes already held back from the room
// (0: the timestamps take their bytes from the room). Returns the payload bytes or -1 on a read
// failure.
// SVCD with scan offsets: an I picture of the first video input gets its scan information
// staged at `at` with the four fields to be filled (inserted behind the picture headers when
// the unit has none; the unit's own overwritten with FF). The bytes staged (0 when none apply
// or they do not fit), -1 after a failure.
int32_t stage_scan_info(mpeg_mux* m, mux_input* in, uint8_t* at, int32_t room, int32_t* field) {
  if (!m->svcd || in->au_type != 1 || !first_video(m, in) || in->au_scan_offset == 0) return 0;
  const int32_t pos = in->au_scan_offset;
  const int32_t copy = pos < 0 ? -pos : pos + 18;
  const int32_t insert = pos < 0 ? 18 : 0;
  if (copy + insert >= room || copy > in->au_left) return 0;
  if (read_payload(in, at, copy) != copy) {
    m->shared.cb.err("M033:Error reading up to the SVCD offset from the video input");
    return -1;
  }
  if (std_queue_add(&m->shared.cb, &in->std_queue, copy, removal_time(in), static_cast<int32_t>(in->au_size))) return -1;
  in->au_left -= copy;
  if (insert) {
    static const uint8_t kScan[18] = {0, 0, 1, 0xB2, 0x10, 0x0E, 0, 0x80, 0x80, 0, 0x80, 0x80,
                                      0, 0x80, 0x80, 0, 0x80, 0x80};
    std::memcpy(at + copy, kScan, sizeof kScan);
    if (std_queue_add(&m->shared.cb, &in->std_queue, insert, removal_time(in), static_cast<int32_t>(in->au_size)))
      return -1;
    in->au_header_bytes = std::min(in->au_header_bytes + insert, 32767);
    *field = copy + 6;
  } else {
    std::memset(at + pos + 6, 0xFF, 12);
    *field = pos + 6;
  }
  return copy + insert;
}

int32_t fill_payload(mpeg_mux* m, mux_input* in, int32_t* room, int32_t reserved, int32_t* ts, int64_t* pts,
                     int64_t* dts, bool* aligned, unit_starts* starts) {
  uint8_t* st = staging(m);
  const bool m1 = mpeg1(m);
  const int64_t base = in->time_base;
  int32_t used = 0;
  auto take_timestamps = [&](int32_t flags) -> bool {
    const int32_t grow = flags == 0xC0 ? (m1 ? 9 : 10) : flags == 0x80 ? (m1 ? 4 : 5) : 0;
    if (!reserved) {
      if (*room - used < grow + 1) return false;
      *room -= grow;
    }
    *ts = flags;
    *pts = in->au_pts + base;
    *dts = in->au_dts + base;
    return true;
  };
  auto flags_of_unit = [&]() {
    return in->kind == MUX_INPUT_VIDEO ? video_unit_timestamp_flags(m, in) : 0x80;
  };
  // A PES time stamp belongs to the first unit that starts in the packet, so only that unit may
  // give the packet its time stamps; a later one would be stamped with the wrong picture's time.
  bool unit_started = false;
  if (in->au_start_pending) {
    *aligned = true;
    unit_started = true;
    starts->add(0, in->au_count - 1);
    if (take_timestamps(flags_of_unit()) && in->kind == MUX_INPUT_AUDIO) warn_underflow(m, in, *pts, "M091", "Audio");
    unit_begun(m, in, 0, starts);
    const int32_t prefix = stage_unit_prefix(m, in, st, *room);
    if (prefix == -1) return -1;
    used += std::max(prefix, 0);
    int32_t field = -1;
    const int32_t scan = stage_scan_info(m, in, st + used, *room - used, &field);
    if (scan < 0) return -1;
    if (scan > 0) m->ps.svcd_field = used + field;
    used += scan;
  }
  const bool still = in->kind == MUX_INPUT_VIDEO && (in->settings.flags & MPGMUX_VIDEO_STILL);
  for (;;) {
    const int32_t free_room = *room - used;
    if (free_room <= 0) break;
    if (in->au_left < free_room) {
      const int32_t n = static_cast<int32_t>(in->au_left);
      const int32_t got = read_payload(in, st + used, n);
      if (got > 0 && std_queue_add(&m->shared.cb, &in->std_queue, got, removal_time(in), static_cast<int32_t>(in->au_size)))
        return -1;
      used += got;
      in->au_left = 0;
      in->au_start_pending = 0;
      ++starts->completed;
      if (!read_record(in)) {
        // A pushed input whose next record is not queued yet has not ended.
        in->end = !in->awaiting;
        starts->ended = !in->awaiting;
        break;
      }
      if (in->kind == MUX_INPUT_VIDEO) dvd_video_record(m, in);
      // Every unit of a still-picture stream closes its packet (and gets its end code there).
      if (still) break;
      // A unit that opens a DVD VOBU starts the packet behind the VOBU's navigation pack; MPEG
      // audio starts a packet with the frame that reaches a VOBU start.
      if (dvd_vobu_due_at(m, in)) break;
      if (in->kind == MUX_INPUT_AUDIO && dvd_audio_sync_due(m, in, in->au_pts + base)) break;
      // A unit whose decoding lies beyond the lead limit waits for a later packet.
      const int64_t lead = lead_limit(in);
      if (in->au_dts + base + frame_period(in) > m->ps.pack_scr + lead) break;
      // With alignSequenceHeaders every I picture starts a packet of its own, and so does the
      // I picture that opens a new file part; in a pending switch nothing at or after the
      // switch time starts.
      if (in->kind == MUX_INPUT_VIDEO && m->shared.settings.alignSequenceHeaders && in->au_type == 1) break;
      if (hold_for_part_switch(m, in)) {
        starts->held_for_switch = true;
        break;
      }
      if (m->ps.switch_pending && at_switch_point(m, in)) break;
      const int32_t prefix = stage_unit_prefix(m, in, st + used, *room - used);
      if (prefix == -1) return -1;
      if (prefix == -2) break;  // no room for its delimiter: the unit starts the next packet
      used += prefix;
      starts->add(used - prefix, in->au_count - 1);
      if (!unit_started) {
        const int32_t flags = flags_of_unit();
        if (flags && *room - used >= in->au_header_bytes + 1 && take_timestamps(flags) && in->kind == MUX_INPUT_AUDIO)
          warn_underflow(m, in, *pts, "M092", "Audio");
        unit_started = true;
      }
      unit_begun(m, in, used - prefix, starts);
      continue;
    }
    const int32_t got = read_payload(in, st + used, free_room);
    if (got > 0 && std_queue_add(&m->shared.cb, &in->std_queue, got, removal_time(in), static_cast<int32_t>(in->au_size)))
      return -1;
    used += got;
    in->au_left -= free_room;
    in->au_start_pending = 0;
    if (got < free_room) {  // the data stream ended before its records did
      in->end = 1;
      in->has_unit = 0;
      in->au_left = 0;
      starts->ended = true;
    } else if (in->au_left == 0) {
      ++starts->completed;
      if (!read_record(in)) {
        in->end = !in->awaiting;
        starts->ended = !in->awaiting;
      } else if (in->kind == MUX_INPUT_VIDEO) {
        dvd_video_record(m, in);
      }
    }
    break;
  }
  // End codes behind the payload: a still-picture unit's sequence end code, and at the end of a
  // file part with writeEndCodes the first video input's.
  static const uint8_t kSequenceEnd[4] = {0, 0, 1, 0xB7};
  static const uint8_t kAvcEnd[5] = {0, 0, 0, 1, 0x0A};
  const uint8_t* code = nullptr;
  int32_t code_length = 0;
  if (still && !starts->ended && starts->completed > 0) {
    code = kSequenceEnd, code_length = 4;
  } else if ((starts->held_for_switch && m->shared.settings.writeEndCodes) ||
             (starts->ended && in->kind == MUX_INPUT_VIDEO &&
              std::atomic_ref<int32_t>(in->end_code_due).load(std::memory_order_relaxed))) {
    // A part's end with writeEndCodes, or a pushed input whose producer ended its sequence.
    const bool avc = reinterpret_cast<const mux_video_input*>(in)->h264 != 0;
    code = avc ? kAvcEnd : kSequenceEnd, code_length = avc ? 5 : 4;
  }
  if (code && *room - used >= code_length) {
    std::memcpy(st + used, code, static_cast<size_t>(code_length));
    if (std_queue_add(&m->shared.cb, &in->std_queue, code_length, m->ps.pack_scr, 0)) return -1;
    used += code_length;
  }
  return used;
}

// Private stream 1 audio carries a sub-stream header in front of its payload: 4 bytes for AC-3,
// 7 for LPCM; 0 for every other input.
int32_t sub_header_length(const mux_input* in) {
  if (in->kind != MUX_INPUT_AUDIO || stream_id_of(in) != 0xBD) return 0;
  const int32_t type = reinterpret_cast<const mux_audio_input*>(in)->audio_type;
  return type == 5 ? 4 : type == 4 ? 7 : 0;
}

// Bytes of one LPCM sample group of two samples per channel: packets carry whole groups.
int32_t lpcm_group_bytes(const mux_audio_input* a) {
  const int32_t bits = 16 + 4 * ((a->private_header[5] >> 6) & 3);
  return std::max(a->channels, 1) * bits / 4;
}

// The sub-stream header: id, the number of frames that start in the packet and the pointer to
// the first (counted from the pointer's last byte, 0 when none starts); LPCM adds the first
// frame's number (0 to 19, 0x1F when none starts) and the format bytes.
void put_sub_header(const mux_input* in, const unit_starts& starts, uint8_t* out, int32_t length) {
  const auto* a = reinterpret_cast<const mux_audio_input*>(in);
  const int32_t pointer = starts.count ? starts.first_offset + (length == 7 ? 4 : 1) : 0;
  out[0] = in->settings.sub_stream_id;
  out[1] = static_cast<uint8_t>(std::min(starts.count, 255));
  out[2] = static_cast<uint8_t>(pointer >> 8), out[3] = static_cast<uint8_t>(pointer);
  if (length == 7) {
    const int32_t number = starts.count ? static_cast<int32_t>(starts.first_number % 20) : 0x1F;
    out[4] = static_cast<uint8_t>((a->private_header[4] & 0xC0) | number);
    out[5] = a->private_header[5];
    out[6] = a->private_header[6];
  }
}

// The side records of the pictures of video input 0 that began in this packet, each with a copy
// of its first bytes here (at most 512).
void send_picture_sides(mpeg_mux* m, const uint8_t* payload, int32_t n, const unit_starts& starts) {
  if (!m->out->auxinfo) return;
  for (int32_t k = 0; k < starts.sides; ++k) {
    ps_side_slot& slot = m->ps.sides[k];
    const int32_t end = k + 1 < starts.sides ? m->ps.sides[k + 1].offset : n;
    const int32_t copied = std::clamp(end - slot.offset, 0, int32_t{sizeof slot.bytes});
    std::memcpy(slot.bytes, payload + slot.offset, static_cast<size_t>(copied));
    slot.record.copied = static_cast<uint32_t>(copied);
    slot.record.bytes = slot.bytes;
    m->out->auxinfo(m->out, 0, MPGMUX_AUX_PICTURE_SIDE, &slot.record, sizeof slot.record);
  }
}

int32_t media_pack(mpeg_mux* m, mux_input* in) {
  if (in->kind == MUX_INPUT_OTHER) return ps_write_subpic_pack(m, in);
  if (in->kind == MUX_INPUT_AUDIO && reinterpret_cast<mux_audio_input*>(in)->audio_type == 10)
    return ps_write_aes3_pack(m, reinterpret_cast<mux_audio_input*>(in));
  if (m->ps.header_due) put_pack_header(m);
  // Timestamps take their bytes from the room as the units that carry them start.
  const int32_t sub = sub_header_length(in);
  const bool video = in->kind == MUX_INPUT_VIDEO;
  int32_t room = in->room - sub;
  int32_t reserved = 0;
  int32_t group_pad = 0;
  if (sub == 7) {
    // LPCM holds its time stamp bytes back, so that the payload is whole sample groups; the
    // bytes short of a whole group become header stuffing, so the pack keeps its size.
    reserved = mpeg1(m) ? 4 : 5;
    room -= reserved;
    group_pad = room % lpcm_group_bytes(reinterpret_cast<const mux_audio_input*>(in));
    room -= group_pad;
  } else if (vcd(m) && video) {
    // VCD video headers are always as long as one with PTS and DTS.
    reserved = 9;
    room -= reserved;
  }
  // VCD audio packets leave 20 bytes of their sector for the zeros of padVCDAudio.
  const int32_t zeros = vcd(m) && in->kind == MUX_INPUT_AUDIO && m->shared.settings.padVCDAudio ? 20 : 0;
  if (vcd(m) && in->kind == MUX_INPUT_AUDIO && !zeros) room += 20;
  int32_t ts = 0;
  int64_t pts = 0, dts = 0;
  bool aligned = false;
  unit_starts starts;
  m->ps.svcd_field = -1;
  // The entry of an SVCD I picture whose scan fields this packet carries.
  const auto* v = video ? reinterpret_cast<const mux_video_input*>(in) : nullptr;
  const bool scan_picture = m->svcd && video && in->au_start_pending && in->au_type == 1;
  const uint32_t entry_pack = m->ps.pack_number - m->ps.part_pack_base;
  const int64_t entry_time = in->au_pts + in->time_base;
  const uint32_t entry_display = v ? static_cast<uint32_t>(v->au_display_index) : 0;
  const uint32_t entry_gop = v ? static_cast<uint32_t>(int64_t{v->au_display_index} - v->au_temporal_reference) : 0;
  if (!video) dvd_audio_packet(m, in);
  const int32_t payload = fill_payload(m, in, &room, reserved, &ts, &pts, &dts, &aligned, &starts);
  if (payload < 0) return 16;
  // DVD: the VOBU start the audio data reaches takes this pack as its sync point.
  if (!video && ts && dvd_nav_mode(m)) dvd_audio_reached(m, in, pts);
  if (video) patch_video_payload(in, staging(m), payload);
  if (!video && ts == 0xC0) ts = 0x80;
  int32_t stuffing = 0;
  if (vcd(m) && video) {
    stuffing = ts == 0xC0 ? 0 : ts == 0x80 ? 5 : 9;
  } else if (reserved && !ts) {
    room += reserved;
  }
  uint8_t header[7];
  if (sub) put_sub_header(in, starts, header, sub);
  // A VCD still-picture packet that does not fill its room carries the program end code.
  const bool end_code = vcd(m) && video && stream_id_of(in) == 0xE1 && payload < room && m->shared.settings.writeProgramEndCode;
  const int32_t pes_at = m->ps.pack_length;
  // Header bytes given at a VOBU start stand where the STD fields would.
  const int32_t extra = in->std_due ? 0 : in->extra_header;
  in->extra_header = 0;
  put_pes(m, in, staging(m), payload, room, ts, pts, dts, aligned, header, sub, stuffing + group_pad + extra, end_code);
  if (scan_picture && m->ps.svcd_field >= 0) {
    const int32_t payload_at = pes_at + 9 + m->ps.pack[pes_at + 8];
    svcd_scan_mark(m, payload_at + m->ps.svcd_field, entry_pack, entry_gop, entry_display, entry_time);
  }
  std::memset(m->ps.pack + m->ps.pack_length, 0, static_cast<size_t>(zeros));
  m->ps.pack_length += zeros;
  if (!std_every_packet(m)) in->std_due = 0;
  in->first_packet = 0;
  if (video) send_picture_sides(m, staging(m), payload, starts);
  if (starts.entry && m->out->auxinfo) m->out->auxinfo(m->out, 0, MPGMUX_AUX_ENTRY, &starts.entry_record, sizeof starts.entry_record);
  const char* failure = video ? "M027:Unable to write a video pack to program file"
                              : "M028:Unable to write an audio pack to program file";
  if (write_pack(m, failure)) return 16;
  if (starts.completed) mux_send_mark(m, video ? MPGMUX_AUX_VIDEO_UNIT_DONE : MPGMUX_AUX_AUDIO_UNIT_DONE);
  return 0;
}

// The map pack that opens an MPEG-2 program stream: pack header, system header, the program
// stream map and a padding packet to the sector's end.
int32_t psm_pack(mpeg_mux* m) {
  const int32_t s = m->shared.settings.sectorSize;
  if (m->ps.header_due) put_pack_header(m);
  if (m->ps.system_due) {
    put_system_header(m, true, true, false, false);
    m->ps.system_due = 0;
  }
  const int32_t n = ps_build_psm(m, m->ps.pack + m->ps.pack_length, s - m->ps.pack_length);
  if (n == 0) {
    m->shared.cb.err("M029:Unable to write a PSM pack to program file");
    return 16;
  }
  m->ps.pack_length += n;
  const int32_t left = s - m->ps.pack_length;
  if (left >= 6) {
    uint8_t* p = m->ps.pack + m->ps.pack_length;
    p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBE;
    p[4] = static_cast<uint8_t>((left - 6) >> 8), p[5] = static_cast<uint8_t>(left - 6);
    std::memset(p + 6, 0xFF, static_cast<size_t>(left - 6));
    m->ps.pack_length = s;
  }
  return write_pack(m, "M029:Unable to write a PSM pack to program file");
}

// Ends the current file part and begins the next: the last pack of the part (with its end code
// when writeEndCodes is set), the split message to the output, and a fresh start of every input
// (its first packet, STD fields, broken link); with resetClocks the clock and every input's time
// stamps start over as at the start of the multiplex.
int32_t start_next_part(mpeg_mux* m) {
  const mpeg_m_settings& set = m->shared.settings;
  m->ps.scr += m->plan.pack_duration;
  if (ps_write_last_pack(m, 0)) return 16;
  if (svcd_scan_flush(m)) {
    m->shared.cb.err("M027:Unable to write a video pack to program file");
    return 16;
  }
  if (dvd_nav_flush(m)) return 16;
  mux_close_part(m);
  if (set.resetClocks) m->ps.scr = m->plan.clock_start;
  else m->ps.scr += m->plan.pack_duration;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (set.resetClocks && in->has_unit) {
        // The next unit takes the time the input's first unit had: the plan's offset, moved by
        // where the input stands now (not added to the shift of the part before, which drove
        // every part from the third one back by the length of the ones before it).
        in->time_base = static_cast<int64_t>(std::ceil(in->start_offset)) + in->first_time -
                        (kind == MUX_INPUT_VIDEO ? in->au_dts : in->au_pts);
        std_queue_drain(&in->std_queue, INT64_MAX);
      }
      in->first_packet = 1;
      in->std_due = 1;
      if (kind == MUX_INPUT_VIDEO) {
        auto* v = reinterpret_cast<mux_video_input*>(in);
        v->broken_link = set.setBrokenLink;
        v->broken_link_at = 0;
        mux_restart_picture_index(v);
      }
    }
  // The new part's index files open with the stream information again.
  if (m->video_count) mux_send_video_info(m, m->video[0]);
  if (m->audio_count) mux_send_audio_info(m, m->audio[0], (m->shared.options.MuxExtFeatureFlags & MUX_EXT_INFO_MESSAGES) != 0);
  m->ps.switch_pending = 0;
  m->ps.system_due = 1;
  dvd_nav_new_part(m);
  m->ps.vcd_audio_system_due = 0;
  m->ps.part_pack_base = m->ps.pack_number;
  m->ps.packet_in_pack = 0;
  m->ps.last_step_sector = 1;
  m->ps.steps = 0;
  return 0;
}

// VCD with a still-picture stream as video input 0 beside motion video: the still stream's last
// bytes (and the program end code its last packet carries) wait until the motion video is sent.
bool waits_for_motion_video(const mpeg_mux* m, mux_input* in) {
  if (!vcd(m) || m->video_count < 2 || in != &m->video[0]->in || !(in->settings.flags & MPGMUX_VIDEO_STILL)) return false;
  const mux_input& motion = m->video[1]->in;
  if (!motion.has_unit || motion.au_left <= 0 || in->au_left >= in->room) return false;
  // No further record: the scan stream holds no bytes behind the current unit (a pushed input:
  // its producer ended and nothing more is queued, so the answer does not depend on timing).
  if (in->pushed) return mux_pushed_ended(in) && !mux_pushed_peek_record(in, 0);
  return in->scan->request(in->scan, 4) == nullptr;
}

// Other data presented a minute or more after every video and audio input has sent its last
// byte would be reached only through that long a run of padding packs: such an input ends
// there, with a warning.
void end_stray_other_inputs(mpeg_mux* m) {
  if (m->other_count == 0) return;
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      const mux_input* in = input_at(m, kind, k);
      if (in->has_unit && in->au_left > 0) return;
    }
  for (int32_t k = 0; k < m->other_count; ++k) {
    mux_input& in = m->other[k]->in;
    if (!in.has_unit || in.au_left <= 0 || in.au_pts + in.time_base - m->ps.pack_scr < 60 * int64_t{27000000}) continue;
    m->shared.cb.wrn("Subpic stream %d ends at unit %lld, presented a minute or more after the other streams ended", k,
                     static_cast<long long>(in.au_count - 1));
    in.end = 1;
    in.has_unit = 0;
    in.au_left = 0;
  }
}

bool part_point_reached(const mpeg_mux* m) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k)
      if (!at_switch_point(m, input_at(const_cast<mpeg_mux*>(m), kind, k))) return false;
  return true;
}

}  // namespace

int32_t video_timestamp_flags(const mpeg_mux* m, int32_t coding_type) {
  const int32_t ft = m->shared.settings.frameTimestamps;
  switch (coding_type) {
    case 1: return 0xC0;
    case 2: return ft == 2 ? 0 : 0xC0;
    case 3: return ft == 0 ? 0x80 : 0;
    default: return 0;
  }
}

int32_t video_unit_timestamp_flags(const mpeg_mux* m, const mux_input* in) {
  const int32_t flags = video_timestamp_flags(m, in->au_type);
  if (flags == 0x80 && in->au_pts != in->au_dts && reinterpret_cast<const mux_video_input*>(in)->h264) return 0xC0;
  return flags;
}

int32_t mux_read_first_records(mpeg_mux* m, int32_t tolerant) {
  for (int32_t k = 0; k < m->video_count; ++k) {
    mux_input& in = m->video[k]->in;
    in.first_packet = 1;
    in.std_due = 1;
    if (!read_record(&in)) {
      m->shared.cb.err("M021:Unable to read from video au.");
      return 1;
    }
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    mux_input& in = m->audio[k]->in;
    in.first_packet = 1;
    in.std_due = 1;
    if (!read_record(&in) && !tolerant) {
      m->shared.cb.err("M022:Unable to read from audio au");
      return 2;
    }
  }
  for (int32_t k = 0; k < m->other_count; ++k) {
    mux_input& in = m->other[k]->in;
    in.first_packet = 1;
    in.std_due = 1;
    if (!read_record(&in) && !tolerant) {
      m->shared.cb.err("M021:Unable to read from subpic au.");
      return 32;
    }
  }
  m->ps.first_records_read = 1;
  return m->ps.failed ? 16 : 0;
}

int32_t ps_start(mpeg_mux* m) {
  const int32_t s = m->shared.settings.sectorSize;
  // An AES3 pack holds one whole unit and may be longer than a sector.
  const int32_t largest = std::max(s, m->aes3_unit > 0 ? m->aes3_unit + 14 : 0);
  m->ps.pack_capacity = 2 * (largest + 64);
  m->ps.pack = static_cast<uint8_t*>(m->shared.cb.malloc_fn(static_cast<size_t>(m->ps.pack_capacity)));
  if (!m->ps.pack) {
    m->shared.cb.err("Unable to allocate %d bytes for the pack buffer", m->ps.pack_capacity);
    return 16;
  }
  if (m->shared.options.MuxExtFeatureFlags & MUX_EXT_INFO_MESSAGES) {
    // Every picture that begins in a packet takes at least its 4-byte start code.
    m->ps.side_capacity = s / 4 + 2;
    const size_t bytes = sizeof(ps_side_slot) * static_cast<size_t>(m->ps.side_capacity);
    m->ps.sides = static_cast<ps_side_slot*>(m->shared.cb.malloc_fn(bytes));
    if (!m->ps.sides) {
      m->shared.cb.err("Unable to allocate %lld bytes for the picture side records", static_cast<long long>(bytes));
      return 16;
    }
  }
  if (m->shared.settings.programStreamType == MPGMUX_TYPE_SVCD && m->shared.settings.muxSVCDScanOffsets &&
      svcd_scan_open(m))
    return 16;
  if (dvd_nav_open(m)) return 16;
  m->ps.scr = m->plan.clock_start;
  m->ps.system_due = 1;
  m->ps.total_bytes = m->plan.start_bytes;
  return 0;
}

void ps_release(mpeg_mux* m) {
  if (m->ps.pack) m->shared.cb.free_fn(m->ps.pack);
  if (m->ps.sides) m->shared.cb.free_fn(m->ps.sides);
  m->ps.pack = nullptr;
  m->ps.sides = nullptr;
  m->ps.side_capacity = 0;
  // After a failure or an abort the held packs still go out, their scan fields as they stand.
  if (m->svcd) svcd_scan_flush(m);
  svcd_scan_close(m);
  dvd_nav_close(m);
}

bool mux_any_data_pending(const mpeg_mux* m) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      const mux_input* in = input_at(const_cast<mpeg_mux*>(m), kind, k);
      if (in->has_unit && in->au_left > 0) return true;
    }
  return false;
}

int32_t ps_mux_step(mpeg_mux* m) {
  const mpeg_m_settings& set = m->shared.settings;
  const bool m1 = mpeg1(m);
  const int32_t per_pack = std::max(set.packetsPerPack, 1);
  if (m->ps.switch_pending && part_point_reached(m) && start_next_part(m)) {
    m->ps.failed = 1;
    return 16;
  }
  m->ps.pack_length = 0;
  if (m->ps.packet_in_pack >= per_pack) m->ps.packet_in_pack = 0;
  m->ps.header_due = m->ps.packet_in_pack == 0;
  ++m->ps.packet_in_pack;
  // Every step but the first moves the clock on, also a VBR step that wrote nothing: counting
  // only written packs would stop the clock for good when nothing is eligible before the first.
  // With several packets a pack each packet takes its share of the pack's time, a whole-sector
  // pack (padding, map) the whole pack time: the bytes then leave at the mux rate.
  if (m->ps.steps++ != 0) m->ps.scr += m->ps.last_step_sector ? m->plan.pack_duration : m->plan.pack_duration / per_pack;
  m->ps.last_step_sector = per_pack == 1;
  m->ps.pack_scr = static_cast<int64_t>(std::ceil(m->ps.scr));


  end_stray_other_inputs(m);
  if (!mux_any_data_pending(m)) {
    // Nothing is left to send: the step writes nothing.
    if (m->ps.header_due) m->ps.packet_in_pack = 0;
    return 0;
  }
  const int32_t less = (per_pack > 1 && m->ps.header_due) ? (m1 ? 12 : 14) : 0;
  const int32_t std_bytes = m1 ? 2 : 3;
  mux_input* chosen[3] = {nullptr, nullptr, nullptr};
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      in->schedule = kind == MUX_INPUT_VIDEO ? in->au_dts : in->au_pts;
      if (kind == MUX_INPUT_AUDIO && !in->au_start_pending) in->schedule += frame_period(in);
      in->schedule += in->time_base;
      in->room = in->payload_l - less - (in->std_due ? std_bytes : in->extra_header);
      // In a pending part switch the buffers empty as if 100 ms later, and only buffer space and
      // the switch point count.
      std_queue_drain(&in->std_queue, m->ps.pack_scr + (m->ps.switch_pending ? 2700000 : 0));
      in->eligible = 0;
      if (!in->has_unit || in->au_left <= 0) continue;
      if (in->au_start_pending && hold_for_part_switch(m, in)) continue;
      // A buffer smaller than one packet would never take one: it waits only until it is empty.
      if (std_queue_free_space(&in->std_queue) < std::min(in->room, in->std_queue.size)) continue;
      if (m->ps.switch_pending) {
        if (at_switch_point(m, in)) continue;
        in->eligible = 1;
        mux_input*& c = chosen[kind];
        if (!c || in->schedule < c->schedule || (in->schedule == c->schedule && in->au_left > c->au_left)) c = in;
        continue;
      }
      if (waits_for_motion_video(m, in)) continue;
      const int64_t lead = lead_limit(in);
      const int64_t ahead = in->au_pts + in->time_base - m->ps.pack_scr;
      const int64_t limit = kind == MUX_INPUT_OTHER ? (in->first_packet ? 6750000 : 2700000) : lead;
      if (ahead >= limit) continue;
      in->eligible = 1;
      mux_input*& c = chosen[kind];
      if (!c || in->schedule < c->schedule || (in->schedule == c->schedule && in->au_left > c->au_left)) c = in;
    }
  if (chosen[MUX_INPUT_VIDEO] && chosen[MUX_INPUT_VIDEO]->first_packet) chosen[MUX_INPUT_AUDIO] = chosen[MUX_INPUT_OTHER] = nullptr;
  // VCD: pack 3 always carries the first audio input, eligible or not.
  if (vcd(m) && m->audio_count && m->ps.pack_number - m->ps.part_pack_base == 3) {
    mux_input* a = &m->audio[0]->in;
    if (a->has_unit && a->au_left > 0) chosen[MUX_INPUT_AUDIO] = a;
  }

  int32_t rc;
  bool sector_pack = false;
  const bool nav = dvd_nav_mode(m);
  if (m->ps.system_due) {
    if (nav) {
      // The stream's (and each part's) opening pack is the first VOBU's navigation pack; the
      // first picture (audio-only: frame) follows it.
      rc = ps_write_dvd_nav_pack(m, m->ps.pack_scr);
      m->ps.after_nav = 1;
    } else {
      rc = set.programStreamType == MPGMUX_TYPE_MPEG2 ? psm_pack(m) : padding_pack(m);
    }
    sector_pack = true;
  } else {
    // Audio and other data go first: their lead limits and small buffers pace them. Behind a
    // VOBU's navigation pack the unit that opens the VOBU goes.
    mux_input* pick = chosen[MUX_INPUT_AUDIO] ? chosen[MUX_INPUT_AUDIO]
                      : chosen[MUX_INPUT_OTHER] ? chosen[MUX_INPUT_OTHER]
                                                : chosen[MUX_INPUT_VIDEO];
    if (m->ps.after_nav) {
      m->ps.after_nav = 0;
      mux_input* opener = m->video_count ? &m->video[0]->in : m->audio_count ? &m->audio[0]->in : nullptr;
      if (opener && opener->has_unit && opener->au_left > 0) pick = opener;
    }
    if (pick && nav && dvd_vobu_begins(m, pick)) {
      m->ps.vobu_accum = 0;
      // With the DVD option every video input and every audio input but LPCM without STD fields
      // due carries 3 header bytes more in its first packet of the VOBU.
      if (m->shared.options.MuxExtFeatureFlags & MUX_EXT_DVD_NAV_OPTION) {
        for (int32_t k = 0; k < m->video_count; ++k)
          if (!m->video[k]->in.std_due) m->video[k]->in.extra_header = 3;
        for (int32_t k = 0; k < m->audio_count; ++k)
          if (!m->audio[k]->in.std_due && m->audio[k]->audio_type != 4) m->audio[k]->in.extra_header = 3;
      }
      rc = ps_write_dvd_nav_pack(m, m->ps.pack_scr);
      m->ps.after_nav = 1;
      sector_pack = true;
    } else if (pick) {
      rc = media_pack(m, pick);
    } else if (set.vbrMultiplex) {
      // Nothing written: a pack header that was due stays due for the next packet.
      if (m->ps.header_due) m->ps.packet_in_pack = 0;
      return 0;
    } else {
      rc = padding_pack(m);
      sector_pack = true;
    }
  }
  // A whole-sector pack closes its group: the next packet opens a new pack.
  if (sector_pack) {
    m->ps.packet_in_pack = 0;
    m->ps.last_step_sector = 1;
  }
  if (rc) {
    m->ps.failed = 1;
    return 16;
  }
  ++m->ps.pack_number;
  // A broken record read while filling the packet fails the step after the pack is out.
  return m->ps.failed ? 16 : 0;
}


int32_t ps_write_last_pack(mpeg_mux* m, int32_t final_part) {
  const mpeg_m_settings& set = m->shared.settings;
  if (!set.writeProgramEndCode || (!final_part && !set.writeEndCodes)) return 0;
  static const uint8_t end_code[4] = {0, 0, 1, 0xB9};
  m->ps.pack_length = 0;
  if (set.programStreamType != MPGMUX_TYPE_MPEG1 && set.programStreamType != MPGMUX_TYPE_MPEG2) {
    // VCD and SVCD end with a whole sector: pack header, a padding packet and the end code in
    // its last 4 bytes (a VCD image holds sectors only).
    m->ps.pack_scr = static_cast<int64_t>(std::ceil(m->ps.scr));
    put_pack_header(m);
    const int32_t body = set.sectorSize - m->ps.pack_length - 6 - 4;
    put_padding_packet(m, mpeg1(m) ? body - 1 : body - 3);
  }
  std::memcpy(m->ps.pack + m->ps.pack_length, end_code, 4);
  m->ps.pack_length += 4;
  if (write_pack(m, "M026:Unable to write the last pack to program file")) return 16;
  mux_send_mark(m, MPGMUX_AUX_END_CODE);
  ++m->ps.pack_number;
  return 0;
}

void ps_refill_awaiting(mpeg_mux* m) {
  for (int32_t kind : {MUX_INPUT_VIDEO, MUX_INPUT_AUDIO, MUX_INPUT_OTHER})
    for (int32_t k = 0; k < count_of(m, kind); ++k) {
      mux_input* in = input_at(m, kind, k);
      if (!in->awaiting || in->end || in->has_unit) continue;
      if (read_record(in)) {
        if (kind == MUX_INPUT_VIDEO) dvd_video_record(m, in);
      } else if (!in->awaiting) {
        in->end = 1;
      }
    }
}

int32_t ps_finish(mpeg_mux* m) {
  int32_t rc = 0;
  ps_refill_awaiting(m);
  while (rc == 0 && mux_any_data_pending(m)) {
    rc = ps_mux_step(m);
    ps_refill_awaiting(m);
  }
  if (rc) return rc;
  for (int32_t k = 0; k < m->video_count; ++k) mux_flush_picture_index(m, m->video[k]);
  m->ps.scr += m->plan.pack_duration;
  if (ps_write_last_pack(m, 1)) return 16;
  if (svcd_scan_flush(m)) {
    m->shared.cb.err("M027:Unable to write a video pack to program file");
    return 16;
  }
  return dvd_nav_flush(m);
}
