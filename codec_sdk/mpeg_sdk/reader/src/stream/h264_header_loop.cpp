// The H.264 header loop over the video stream's bit reader. Parameter sets, slice headers,
// picture order counts and picture timing are read by the AVC decoder's parsers; this loop
// finds the units, decides where a picture starts and types and orders it.
#include <math.h>
#include <string.h>

#include <new>

#include "dpb.h"
#include "h264_units.h"
#include "params.h"
#include "sei.h"
#include "slice_header.h"
#include "video_headers.h"
#include "video_stream.h"

using namespace zandu::avcdec;

struct mpegin_h264_state {
  avcdec_param_sets sets;
  avcdec_sei_state sei;
  avcdec_poc_state poc;
  avcdec_slice_header slice, previous;
  int have_previous = 0;
  int ready = 0;          // an SPS was read since the last full reset
  int pps_seen = 0;
  int active_sps = -1;
  int64_t candidate_pts = -1;  // time stamp of the unit the next picture starts in
  static constexpr size_t kUnitBytes = 65536;
  uint8_t raw[kUnitBytes];
  uint8_t rbsp[kUnitBytes];
};

namespace {

constexpr size_t kSliceBytes = 4096;  // enough for any slice header

mpegin_h264_state* h264_state(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->h264) {
    void* block = s->malloc_fn(sizeof(mpegin_h264_state));
    if (!block) return nullptr;
    s->h264 = new (block) mpegin_h264_state();
  }
  return s->h264;
}

// The unit's bytes up to the next start-code prefix (at most cap), as stored.
size_t collect_unit(es_bit_reader* r, uint8_t* buf, size_t cap) {
  size_t n = 0;
  // A zero that begins a four-byte start code belongs to the next unit.
  while (n < cap && r->bit_count >= 8 && show_bits(r, 24) != 1 && show_bits(r, 32) != 1)
    buf[n++] = uint8_t(get_bits(r, 8));
  return n;
}

// A slice starts a new picture when any of the standard's first-slice fields differ.
bool starts_picture(const avcdec_slice_header& a, const avcdec_slice_header& b, const avcdec_sps& sps,
                    int type_a, int type_b) {
  if (a.frame_num != b.frame_num || a.pic_parameter_set_id != b.pic_parameter_set_id) return true;
  if (a.field_pic_flag != b.field_pic_flag) return true;
  if (a.field_pic_flag && a.bottom_field_flag != b.bottom_field_flag) return true;
  if ((a.nal_ref_idc == 0) != (b.nal_ref_idc == 0)) return true;
  if (sps.pic_order_cnt_type == 0 &&
      (a.pic_order_cnt_lsb != b.pic_order_cnt_lsb || a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom))
    return true;
  if (sps.pic_order_cnt_type == 1 &&
      (a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] || a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1]))
    return true;
  if ((type_a == 5) != (type_b == 5)) return true;
  return type_a == 5 && a.idr_pic_id != b.idr_pic_id;
}

uint32_t coding_type(int slice_type) {
  switch (slice_type) {
    case kSliceP: case kSliceSP: return 2;
    case kSliceB: return 3;
    default: return 1;
  }
}

}  // namespace

void reset_h264_parse_state(mpegInInfo* info, int full) {
  mpegin_h264_state* h = reader_state(info)->h264;
  if (!h) return;
  h->have_previous = 0;
  h->poc = avcdec_poc_state{};
  h->candidate_pts = -1;
  if (full) {
    h->ready = 0;
    h->pps_seen = 0;
    h->sei = avcdec_sei_state{};
  }
}

void release_h264_state(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->h264) return;
  s->h264->~mpegin_h264_state();
  s->free_fn(s->h264);
  s->h264 = nullptr;
}

namespace {

// 0 nothing to report; 1 a new picture's first slice (its fields are in h->slice). An SPS goes
// into the record's fields only when `info` is given.
int parse_unit(mpegInInfo* info, mpegin_h264_state* h, const uint8_t* raw, size_t size) {
  if (size < 2 || (raw[0] & 0x80)) return 0;
  const int type = raw[0] & 31, ref_idc = (raw[0] >> 5) & 3;
  const size_t n = h264_unescape(raw + 1, size - 1, h->rbsp);
  avcdec_bitreader br(h->rbsp, n);
  switch (type) {
    case 7: {
      if (avcdec_parse_sps(h->sets, br) == 1 && h->sets.last_sps >= 0) {
        h->ready = 1;
        h->active_sps = h->sets.last_sps;
        if (info) {
          h264_apply_sps(info, h->sets.sps[h->active_sps]);
          info->sequence_header_seen = 1;
        }
      }
      return 0;
    }
    case 8:
      if (h->ready && avcdec_parse_pps(h->sets, br) == 1) h->pps_seen = 1;
      return 0;
    case 6:
      if (h->ready) {
        const avcdec_sps* active = h->active_sps >= 0 ? &h->sets.sps[h->active_sps] : nullptr;
        while (br.bits_left() > 8 && avcdec_parse_sei_message(h->sei, br, h->sets, active) == 1) {
        }
      }
      return 0;
    case 1: case 2: case 5: {
      if (!h->ready || !h->pps_seen) return 0;
      avcdec_slice_header& sh = h->slice;
      if (!avcdec_parse_slice_header_1(&sh, br, type, ref_idc)) return 0;
      const avcdec_pps& pps = h->sets.pps[sh.pic_parameter_set_id];
      if (!pps.valid || pps.seq_parameter_set_id < 0 || pps.seq_parameter_set_id > 31) return 0;
      const avcdec_sps& sps = h->sets.sps[pps.seq_parameter_set_id];
      if (!sps.valid || !avcdec_parse_slice_header_2(&sh, br, sps, pps)) return 0;
      const int previous_type = h->previous.idr_pic_flag ? 5 : 1;
      const bool fresh = !h->have_previous || starts_picture(sh, h->previous, sps, type, previous_type);
      h->previous = sh;
      h->have_previous = 1;
      h->active_sps = pps.seq_parameter_set_id;
      return fresh ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

void parse_h264_nal(mpegInInfo* info, const uint8_t* nal, size_t size) {
  mpegin_h264_state* h = h264_state(info);
  if (h) parse_unit(info, h, nal, size < mpegin_h264_state::kUnitBytes ? size : mpegin_h264_state::kUnitBytes);
}

mpegin_h264_state* h264_parser_new(mpegInInfo* info) {
  void* block = reader_state(info)->malloc_fn(sizeof(mpegin_h264_state));
  return block ? new (block) mpegin_h264_state() : nullptr;
}

void h264_parser_free(mpegInInfo* info, mpegin_h264_state* h) {
  if (!h) return;
  h->~mpegin_h264_state();
  reader_state(info)->free_fn(h);
}

void h264_parser_restart(mpegin_h264_state* h) {
  h->have_previous = 0;
  h->poc = avcdec_poc_state{};
  h->sei.pic_struct_valid = false;
  for (avcdec_clock_timestamp& c : h->sei.timestamps) c.clock_timestamp_flag = 0;
}

namespace {

// The first clock time stamp of the last picture timing message in 27 MHz ticks, -1 none.
int64_t clock_time(const avcdec_sei_state& sei, const avcdec_sps& sps, double rate) {
  if (!sei.pic_struct_valid || rate <= 0) return -1;
  for (const avcdec_clock_timestamp& c : sei.timestamps) {
    if (!c.clock_timestamp_flag) continue;
    auto part = [](int32_t v) { return int64_t(v < 0 ? 0 : v); };
    const int64_t seconds = part(c.hours_value) * 3600 + part(c.minutes_value) * 60 + part(c.seconds_value);
    int64_t frames = part(c.n_frames);
    if (sei.pic_struct > 2 && sps.frame_mbs_only_flag) frames += int64_t(floor(rate * double(seconds) + 0.5));
    else frames += seconds * int64_t(floor(rate + 0.5));
    const int64_t tick = sps.vui.num_units_in_tick > 0 ? sps.vui.num_units_in_tick : 1;
    int64_t fields = part(c.time_offset) / tick + 2 * frames;
    if (c.counting_type == 4) {
      // Drop-frame counting: 4 fields a minute are not counted, except every tenth minute.
      const int64_t minutes = part(c.hours_value) * 60 + part(c.minutes_value);
      fields -= 4 * (minutes - minutes / 10);
    }
    if (fields < 0) fields = 0;
    return int64_t(floor(13500000.0 / rate + 0.5)) * fields;
  }
  return -1;
}

}  // namespace

int h264_parse_gop_unit(mpegin_h264_state* h, const uint8_t* raw, size_t size, double rate, h264_gop_picture* out) {
  if (size > mpegin_h264_state::kUnitBytes) size = mpegin_h264_state::kUnitBytes;
  if (!parse_unit(nullptr, h, raw, size)) return 0;
  const avcdec_slice_header& sh = h->slice;
  const avcdec_sps& sps = h->sets.sps[h->active_sps];
  const avcdec_poc poc = avcdec_picture_order_count(h->poc, sps, h->sets.offset_for_ref_frame[h->active_sps], sh);
  out->picture_type = uint8_t(coding_type(sh.slice_type));
  out->idr = uint8_t(sh.idr_pic_flag != 0);
  out->field = uint8_t(sh.field_pic_flag != 0);
  out->bottom = uint8_t(sh.bottom_field_flag != 0);
  out->frame_num = sh.frame_num;
  out->order = poc.value();
  out->clock_time = clock_time(h->sei, sps, rate);
  h->sei.pic_struct_valid = false;
  for (avcdec_clock_timestamp& c : h->sei.timestamps) c.clock_timestamp_flag = 0;
  return 1;
}

int get_h264_header(mpegInInfo* info, int wanted) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  mpegin_video_timing* t = &s->timing;
  mpegin_h264_state* h = h264_state(info);
  if (!h) return 1;
  const bool multiplexed = info->system_stream_type != 0;
  info->gop_header_seen = 0;
  // Four-byte start codes until parameter sets were read; then three-byte ones, which is how
  // encoders write the slices of every picture but the first.
  bool short_codes = h->ready != 0, headed = false;
  // A first field waits for its second field.
  bool pending = false;
  avcdec_slice_header first{};
  int64_t first_pts = -1, first_order = 0;
  for (;;) {
    // The three-byte code is taken at the window's top, so a unit's end is never passed.
    const int found = short_codes ? next_start_code(r, 0xFFFFFF00u, 0x00000100u)
                                  : next_start_code(r, 0xFFFFFFFFu, 0x00000001u);
    if (!found) return r->stop_flag && !r->end_flag && pending ? 0 : 1;
    const int64_t start = es_offset(r);
    if (!headed) {
      t->access_offset = start;
      if (multiplexed) t->access_packet = r->packet_line[0];
    }
    if (multiplexed && r->pts_line[0] >= 0) {
      h->candidate_pts = r->pts_line[0];
      for (int i = 0; i < 5; ++i) r->pts_line[i] = -1;
    }
    skip_bits(r, short_codes ? 24 : 32);
    if (!es_has_bits(r, 8)) return 1;
    const uint32_t header = show_bits(r, 8);
    const int type = int(header & 31);
    const size_t cap = type == 1 || type == 2 || type == 5 ? kSliceBytes : mpegin_h264_state::kUnitBytes;
    const size_t n = collect_unit(r, h->raw, cap);
    if (type == 9) {
      short_codes = short_codes || h->ready;
      if (!headed && !multiplexed && !h->pps_seen) t->access_offset = start;
      headed = true;
      continue;
    }
    const int picture = parse_unit(info, h, h->raw, n);
    if (type == 7) {
      if (!h->ready) continue;
      short_codes = true;
      headed = true;
      if (wanted == 1 || wanted == 2) return 0;
      continue;
    }
    if (type == 8) short_codes = short_codes || h->pps_seen;
    if (!picture) continue;
    const avcdec_slice_header& sh = h->slice;
    const avcdec_sps& sps = h->sets.sps[h->active_sps];
    if (sh.field_pic_flag) {
      if (!pending || sh.frame_num != first.frame_num || sh.bottom_field_flag == first.bottom_field_flag) {
        pending = true;
        first = sh;
        first_pts = h->candidate_pts;
        h->candidate_pts = -1;
        first_order = avcdec_picture_order_count(h->poc, sps, h->sets.offset_for_ref_frame[h->active_sps], sh).value();
        continue;
      }
    } else {
      pending = false;  // a lone field before a frame is not reported
    }
    // The picture (or the pair, with its first field's values).
    const avcdec_slice_header& shown = pending ? first : sh;
    avcdec_poc poc = avcdec_picture_order_count(h->poc, sps, h->sets.offset_for_ref_frame[h->active_sps], sh);
    int64_t order = poc.value();
    if (pending && first_order < order) order = first_order;  // a pair orders by its earlier field
    info->picture_coding_type = coding_type(shown.slice_type);
    t->i_picture = info->picture_coding_type == 1;
    t->picture_pts = pending ? first_pts : h->candidate_pts;
    h->candidate_pts = -1;
    if (shown.field_pic_flag) {
      info->picture_structure = shown.bottom_field_flag ? 2 : 1;
      info->top_field_first = shown.bottom_field_flag ? 0 : 1;
      info->repeat_first_field = 0;
      info->progressive_frame = 0;
    } else {
      info->picture_structure = 3;
      info->top_field_first = 0;
      info->repeat_first_field = 0;
      info->progressive_frame = uint32_t(sps.frame_mbs_only_flag);
      if (h->sei.pic_struct_valid) {
        switch (h->sei.pic_struct) {
          case 0: info->progressive_frame = 1; break;
          case 3: info->top_field_first = 1, info->progressive_frame = 0; break;
          case 4: info->progressive_frame = 0; break;
          case 5: info->top_field_first = 1, info->repeat_first_field = 1, info->progressive_frame = 0; break;
          case 6: info->repeat_first_field = 1, info->progressive_frame = 0; break;
          case 7: info->progressive_frame = 1, info->repeat_first_field = 1; break;
          case 8: info->progressive_frame = 1, info->top_field_first = 1, info->repeat_first_field = 1; break;
          default: break;
        }
      }
    }
    h->sei.pic_struct_valid = false;
    if (order < 0) order = 0;
    info->temporal_reference = uint32_t(info->h264_output_option ? order : order / 2);
    if (info->temporal_reference == 0) t->first_picture_pts = t->picture_pts;
    if (wanted == 0) return 0;
  }
}
