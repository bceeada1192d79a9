/*
 * Builds H.264 SEI messages and the clock timestamps that picture timing carries. A request is
 * narrowed to the messages that are enabled and can be sent; each one left is measured in a
 * scratch writer, then written behind its type and size. Messages either gather in one RBSP, which
 * the caller sends, or leave at once as separate units. The SPS decides which timing fields exist
 * and how wide they are, so it must be the one the decoder receives. The timestamp functions fill
 * a picture timing record and have to run before that record is written.
 */
#include "syntax/sei.h"

#include <numeric>
#include <vector>

#include "avc_tables.h"

namespace avcenc {

namespace {

enum payload_type : uint32_t {
  BUFFERING_PERIOD = 0,
  PIC_TIMING = 1,
  PAN_SCAN_RECT = 2,
  USER_DATA_REGISTERED = 4,
  USER_DATA_UNREGISTERED = 5,
};

// bit_equal_to_one and zeros to the byte, when not aligned.
void payload_alignment(avcenc_bitwriter* w) {
  if (w->free_bits % 8 == 0) return;
  avcenc_put_bits(1, w, 1);
  avcenc_bitwriter_flush(w, 0);
}

void put_bytes(avcenc_bitwriter* w, const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) avcenc_put_bits(8, w, p[i]);
}

// The value's low n bits (1..32).
void put_field(avcenc_bitwriter* w, int n, uint64_t value) {
  // The mask is computed in 64 bits because a 32-bit shift by n = 32 would be undefined.
  avcenc_put_bits(n, w, n >= 64 ? value : value & ((uint64_t{1} << n) - 1));
}

// The NAL HRD wins when both are present. Picture timing sends its delays once, so one HRD has to
// supply the field widths.
const avcenc_hrd* first_hrd(const avcenc_sps* sps) {
  const avcenc_vui& v = sps->vui;
  if (!sps->vui_parameters_present_flag) return nullptr;
  if (v.nal_hrd_parameters_present_flag) return &v.nal_hrd;
  if (v.vcl_hrd_parameters_present_flag) return &v.vcl_hrd;
  return nullptr;
}

// Writes one message: payloadType and payloadSize as runs of 0xFF and a remainder byte, then the
// payload, measured first in a scratch writer.
template <class Payload>
uint32_t message_write(avcenc_bitwriter* w, uint32_t type, size_t scratch_size, Payload payload) {
  std::vector<uint8_t> scratch(scratch_size);
  avcenc_bitwriter s;
  avcenc_bitwriter_attach(&s, scratch.data(), scratch.size());
  // The size precedes the payload in the stream, so the payload runs once into scratch just to be
  // counted. It runs again below and must produce the same bits both times, so it may not change
  // its record.
  const uint32_t bits = payload(&s);
  const uint32_t size = bits / 8;
  for (uint32_t t = type; ; t -= 255) {
    if (t < 255) {
      avcenc_put_bits(8, w, t);
      break;
    }
    avcenc_put_bits(8, w, 0xFF);
  }
  uint32_t left = size;
  // A size of 600 becomes FF FF 5A (255 + 255 + 90). A size of exactly 255 becomes FF 00, since
  // the closing byte must be below 255.
  while (left >= 255) {
    avcenc_put_bits(8, w, 0xFF);
    left -= 255;
  }
  avcenc_put_bits(8, w, left);
  // The writer has to be on a byte boundary here, as scratch was at its start, or the payload's
  // own alignment would add a different number of bits than were measured. Whole header bytes and
  // aligned payloads keep it so.
  payload(w);
  return size;
}

}  // namespace

uint32_t avcenc_sei_enable_mask(const avcenc_config* config) {
  uint32_t mask = 0x30;
  if (config->UseNalHRD || config->UseVclHRD) mask |= 0x3;
  // 0x24 is pan-scan (0x4) with unregistered user data (0x20). The latter is already in 0x30, so
  // pan-scan is the only bit gained.
  if (config->video_type == 6 || config->video_type == 7 || config->video_type == 64) mask |= 0x24;
  return mask;
}

int avcenc_sei_num_clock_ts(int32_t pic_struct) {
  // The range check keeps the table lookup within pic_struct's 4-bit range.
  return pic_struct >= 0 && pic_struct <= 15 ? zandu::avc::num_clock_ts[pic_struct] : 0;
}

uint32_t avcenc_sei_buffering_period_write(const avcenc_sei_buffering_period* r, const avcenc_sps* sps,
                                           avcenc_bitwriter* w) {
  const uint64_t start = avcenc_bitwriter_pos(w);
  avcenc_write_ue(static_cast<uint32_t>(r->seq_parameter_set_id), w);
  const avcenc_vui& v = sps->vui;
  const bool vui = sps->vui_parameters_present_flag != 0;
  // The NAL delays come before the VCL ones, and an HRD that is absent adds nothing. Both HRDs get
  // the same values, each at its own field width.
  for (const avcenc_hrd* hrd : {vui && v.nal_hrd_parameters_present_flag ? &v.nal_hrd : nullptr,
                                vui && v.vcl_hrd_parameters_present_flag ? &v.vcl_hrd : nullptr}) {
    if (!hrd) continue;
    const int len = hrd->initial_cpb_removal_delay_length_minus1 + 1;
    // Every CPB entry repeats the one delay pair of the record. The cap of 32 matches the per-CPB
    // arrays of the HRD.
    for (int i = 0; i <= hrd->cpb_cnt_minus1 && i < 32; ++i) {
      put_field(w, len, r->initial_cpb_removal_delay);
      put_field(w, len, r->initial_cpb_removal_delay_offset);
    }
  }
  payload_alignment(w);
  return static_cast<uint32_t>(avcenc_bitwriter_pos(w) - start);
}

uint32_t avcenc_sei_pic_timing_write(const avcenc_sei_pic_timing* r, const avcenc_sps* sps, avcenc_bitwriter* w) {
  const uint64_t start = avcenc_bitwriter_pos(w);
  if (const avcenc_hrd* hrd = first_hrd(sps)) {
    put_field(w, hrd->cpb_removal_delay_length_minus1 + 1, r->cpb_removal_delay);
    put_field(w, hrd->dpb_output_delay_length_minus1 + 1, r->dpb_output_delay);
  }
  if (sps->vui_parameters_present_flag && sps->vui.pic_struct_present_flag) {
    avcenc_put_bits(4, w, static_cast<uint32_t>(r->pic_struct) & 15);
    const int count = avcenc_sei_num_clock_ts(r->pic_struct);
    const avcenc_hrd* hrd = first_hrd(sps);
    // Without an HRD the decoder assumes a time_offset of 24 bits, so that width is used.
    const int offset_length = hrd ? hrd->time_offset_length : 24;
    for (int i = 0; i < count; ++i) {
      avcenc_put_bits(1, w, r->clock_timestamp_flag ? 1 : 0);
      // An entry without a timestamp is just its zero flag, but it must still be sent for each of
      // the count entries.
      if (!r->clock_timestamp_flag) continue;
      avcenc_put_bits(2, w, static_cast<uint32_t>(r->ct_type) & 3);
      avcenc_put_bits(1, w, r->nuit_field_based_flag & 1);
      avcenc_put_bits(5, w, static_cast<uint32_t>(r->counting_type) & 31);
      avcenc_put_bits(1, w, r->full_timestamp_flag & 1);
      avcenc_put_bits(1, w, r->discontinuity_flag & 1);
      avcenc_put_bits(1, w, r->cnt_dropped_flag & 1);
      avcenc_put_bits(8, w, static_cast<uint32_t>(r->n_frames) & 255);
      if (r->full_timestamp_flag) {
        avcenc_put_bits(6, w, static_cast<uint32_t>(r->seconds_value) & 63);
        avcenc_put_bits(6, w, static_cast<uint32_t>(r->minutes_value) & 63);
        avcenc_put_bits(5, w, static_cast<uint32_t>(r->hours_value) & 31);
      } else {
        // The flags nest: minutes are sent only with seconds, and hours only with minutes. A
        // record with hours must therefore set minutes_flag too, even when the minutes are 0.
        avcenc_put_bits(1, w, r->seconds_flag & 1);
        if (r->seconds_flag) {
          avcenc_put_bits(6, w, static_cast<uint32_t>(r->seconds_value) & 63);
          avcenc_put_bits(1, w, r->minutes_flag & 1);
          if (r->minutes_flag) {
            avcenc_put_bits(6, w, static_cast<uint32_t>(r->minutes_value) & 63);
            avcenc_put_bits(1, w, r->hours_flag & 1);
            if (r->hours_flag) avcenc_put_bits(5, w, static_cast<uint32_t>(r->hours_value) & 31);
          }
        }
      }
      // The cast and mask keep the low bits of the two's complement value, so -1 in 24 bits goes
      // out as FFFFFF.
      if (offset_length > 0) put_field(w, offset_length, static_cast<uint32_t>(r->time_offset));
    }
  }
  payload_alignment(w);
  return static_cast<uint32_t>(avcenc_bitwriter_pos(w) - start);
}

uint32_t avcenc_sei_pan_scan_write(const avcenc_sei_pan_scan* r, avcenc_bitwriter* w) {
  const uint64_t start = avcenc_bitwriter_pos(w);
  avcenc_write_ue(r->pan_scan_rect_id, w);
  avcenc_put_bits(1, w, 0);  // pan_scan_rect_cancel_flag
  avcenc_write_ue(0, w);     // pan_scan_cnt_minus1
  avcenc_write_se(r->left_offset, w);
  avcenc_write_se(r->right_offset, w);
  avcenc_write_se(r->top_offset, w);
  avcenc_write_se(r->bottom_offset, w);
  avcenc_write_ue(0, w);  // pan_scan_rect_repetition_period
  payload_alignment(w);
  return static_cast<uint32_t>(avcenc_bitwriter_pos(w) - start);
}

uint32_t avcenc_sei_user_data_write(const avcenc_sei_user_data* r, avcenc_bitwriter* w) {
  put_bytes(w, r->data, r->size);
  return r->size * 8;
}

bool avcenc_sei_user_data_sendable(const avcenc_sei_user_data* r, bool registered) {
  if (!r->data) return false;
  if (!registered) return r->size >= 16;
  return r->size >= 1 && (r->data[0] != 0xFF || r->size >= 2);
}

int64_t avcenc_sei_write(avcenc_bitwriter* rbsp, avcenc_bitwriter* out, const avcenc_sei_request* req,
                         uint32_t enable_mask) {
  uint32_t mask = req->mask & enable_mask;
  // User data that cannot be sent is dropped without an error, and the other messages still go
  // out.
  if ((mask & AVCENC_SEI_USER_DATA_REGISTERED) && !avcenc_sei_user_data_sendable(&req->registered, true)) {
    mask &= ~uint32_t{AVCENC_SEI_USER_DATA_REGISTERED};
  }
  if ((mask & AVCENC_SEI_USER_DATA_UNREGISTERED) && !avcenc_sei_user_data_sendable(&req->unregistered, false)) {
    mask &= ~uint32_t{AVCENC_SEI_USER_DATA_UNREGISTERED};
  }
  // A buffering period belongs to an HRD the SPS sends; picture timing needs that HRD's delays
  // or pic_struct, else its payload would be empty.
  const bool hrd = req->sps && first_hrd(req->sps) != nullptr;
  if (!hrd) mask &= ~uint32_t{AVCENC_SEI_BUFFERING_PERIOD};
  if (!hrd && !(req->sps && req->sps->vui_parameters_present_flag && req->sps->vui.pic_struct_present_flag)) {
    mask &= ~uint32_t{AVCENC_SEI_PIC_TIMING};
  }
  // The reset comes before the early return, so a call with nothing to send does not leave an
  // earlier message in rbsp.
  avcenc_bitwriter_reset(rbsp);
  if (mask == 0) return 0;
  int64_t total = 0;
  bool failed = false;
  // Closes the message in single mode: its own unit, at once.
  auto close = [&]() {
    if (!req->single_sei) return;
    avcenc_bitwriter_finish(rbsp, 0);
    // A failure is only noted here. Later messages are still attempted, and the error is returned
    // at the end.
    if (avcenc_nal_write(rbsp, out, AVCENC_NAL_SEI, 0, 0, req->start_code) != AVCENC_BITS_OK) failed = true;
    avcenc_bitwriter_reset(rbsp);
  };
  const avcenc_sps* sps = req->sps;
  // The buffering period goes first because H.264 wants it ahead of all other SEI messages of the
  // picture.
  if (mask & AVCENC_SEI_BUFFERING_PERIOD) {
    total += message_write(rbsp, BUFFERING_PERIOD, 264, [&](avcenc_bitwriter* w) {
      return avcenc_sei_buffering_period_write(&req->buffering_period, sps, w);
    });
    close();
  }
  if (mask & AVCENC_SEI_PIC_TIMING) {
    total += message_write(rbsp, PIC_TIMING, 84, [&](avcenc_bitwriter* w) {
      return avcenc_sei_pic_timing_write(&req->pic_timing, sps, w);
    });
    close();
  }
  if (mask & AVCENC_SEI_PAN_SCAN) {
    total += message_write(rbsp, PAN_SCAN_RECT, 68,
                           [&](avcenc_bitwriter* w) { return avcenc_sei_pan_scan_write(&req->pan_scan, w); });
    close();
  }
  if (mask & AVCENC_SEI_USER_DATA_REGISTERED) {
    total += message_write(rbsp, USER_DATA_REGISTERED, req->registered.size + 12u,
                           [&](avcenc_bitwriter* w) { return avcenc_sei_user_data_write(&req->registered, w); });
    close();
  }
  if (mask & AVCENC_SEI_USER_DATA_UNREGISTERED) {
    total += message_write(rbsp, USER_DATA_UNREGISTERED, req->unregistered.size + 24u,
                           [&](avcenc_bitwriter* w) { return avcenc_sei_user_data_write(&req->unregistered, w); });
    close();
  }
  if (failed) return AVCENC_BITS_OVERFLOW;
  // In single mode the units are already in out, and rbsp is left empty.
  if (req->single_sei) return 0;
  avcenc_bitwriter_finish(rbsp, 0);
  // The total counts payload bytes only, without the type and size bytes or the trailing bits.
  return rbsp->overflow ? int64_t{AVCENC_BITS_OVERFLOW} : total;
}

namespace {

// num_units_in_tick as the VUI sends it.
int64_t sent_units_in_tick(const avcenc_sps* sps) {
  const int64_t units = sps->vui.num_units_in_tick;
  // A tick of 1 is scaled by 1000 if the time scale still fits 32 bits: 1/50 counts as 1000/50000.
  // Offsets must use this scaled unit, because the decoder adds them to times in the units it was
  // sent.
  return units == 1 && static_cast<int64_t>(sps->vui.time_scale) * 1000 <= INT32_MAX ? 1000 : units;
}

void common_fields(avcenc_sei_pic_timing* r, int64_t fields, const avcenc_sps* sps) {
  r->ct_type = 2;
  r->nuit_field_based_flag = 1;
  r->full_timestamp_flag = 0;
  r->discontinuity_flag = 0;
  r->seconds_flag = 1;
  // n_frames counts whole frames, so an odd field count loses one field; an offset of one tick
  // puts it back.
  r->time_offset = (fields & 1) ? static_cast<int32_t>(sent_units_in_tick(sps)) : 0;
}

}  // namespace

void avcenc_sei_clock_timestamp(avcenc_sei_pic_timing* r, int64_t fields, const avcenc_sps* sps) {
  common_fields(r, fields, sps);
  // The rate below is rounded to the nearest whole number: 60000/1001 gives 121001 / 2002 = 60.
  const int64_t units = sps->vui.num_units_in_tick;
  // The field rate; a zero tick leaves no rate, so every picture counts as the first second's.
  const int64_t rate = units > 0 ? (2 * static_cast<int64_t>(sps->vui.time_scale) + units) / (2 * units) : 0;
  const int64_t t = fields < 0 ? 0 : fields;
  // At rate 60, 7325 fields give s = 122 with 5 fields over: 2 minutes, 2 seconds, n_frames 2, and
  // one tick of offset for the odd field.
  const int64_t s = rate > 0 ? t / rate : 0;
  r->n_frames = static_cast<int32_t>(rate > 0 ? ((t % rate) >> 1) : 0);
  r->seconds_value = static_cast<int32_t>(s % 60);
  r->minutes_value = static_cast<int32_t>((s / 60) % 60);
  r->hours_value = static_cast<int32_t>((s / 3600) % 24);
  // Hours force this flag on, since the writer reaches the hours only through it.
  r->minutes_flag = r->minutes_value > 0 || r->hours_value > 0;
  r->hours_flag = r->hours_value > 0;
  r->counting_type = 1;
  r->cnt_dropped_flag = 0;
}

void avcenc_sei_clock_timestamp_drop(avcenc_sei_pic_timing* r, int64_t fields, const avcenc_sps* sps) {
  int64_t units = sps->vui.num_units_in_tick;
  const int64_t scale = sps->vui.time_scale;
  // Clearing the low bit lets a rounded tick match: 120000/2003 becomes 120000/2002, which reduces
  // to 60000/1001.
  if (units > 1001) units &= ~int64_t{1};
  const int64_t g = std::gcd(scale, units);
  // g is 0 only when both values are 0, and testing it first avoids dividing by it.
  if (g == 0 || units / g != 1001 || scale / g != 60000) {
    avcenc_sei_clock_timestamp(r, fields, sps);
    return;
  }
  common_fields(r, fields, sps);
  const int64_t t = fields < 0 ? 0 : fields;
  // Ten minutes hold 1800 + 9 * 1798 = 17982 frames, because every minute but the first skips two
  // frame numbers.
  const int64_t e = (t / 2) % 17982;  // frames within the ten minutes
  int64_t frame, minute;
  bool dropped = false;
  if (e < 1800) {
    frame = e;
    minute = 0;
  } else {
    // Numbering restarts at 2 in these minutes. e = 1799 is 0:59 frame 29, and e = 1800 is 1:00
    // frame 2, the first one after the skip and so flagged as dropped.
    frame = (e - 1800) % 1798 + 2;
    minute = (e - 1800) / 1798 + 1;
    dropped = frame == 2;
  }
  r->seconds_value = static_cast<int32_t>(frame / 30);
  r->n_frames = static_cast<int32_t>(frame - 30 * r->seconds_value);
  // 35964 fields are 17982 frames, one full ten-minute cycle.
  const int64_t minutes = minute + 10 * (t / 35964);
  r->minutes_value = static_cast<int32_t>(minutes % 60);
  r->hours_value = static_cast<int32_t>((minutes / 60) % 24);
  r->counting_type = 4;
  r->cnt_dropped_flag = dropped ? 1 : 0;
  r->minutes_flag = r->minutes_value != 0 || r->hours_value != 0;
  r->hours_flag = r->hours_value != 0;
}

}  // namespace avcenc
