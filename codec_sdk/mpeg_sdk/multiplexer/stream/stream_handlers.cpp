// The producers' messages on pushed inputs, run on each producer's thread: picture headers,
// sequence and GOP headers, completed pictures and audio frames become access-unit records in the
// input's record fifo, and every completed unit runs the loop. A handler touches only its own
// input's producer-side state and record fifo; the values the writer reads at its start are
// stored atomically.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "dvd_nav.h"
#include "h264_headers.h"
#include "input_streams.h"
#include "scanners.h"
#include "stream_loop.h"
#include "stream_tables.h"

namespace {

template <typename T>
void store_relaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

bool failed(mpeg_mux* m) {
  return std::atomic_ref<int32_t>(m->stream_failed).load(std::memory_order_acquire) != 0;
}

inline uint32_t word(const void* ptr, int k) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(ptr) + 4 * k, 4);
  return w;
}

// Appends one whole record to the input's record fifo; false when it does not fit (nothing is
// written then).
bool write_record(mux_input* in, const uint8_t* record, uint32_t size) {
  bufstream* we = &in->record_fifo->write_end;
  if (we->bytes_available(we) < size) return false;
  return we->copy_bytes(we, const_cast<uint8_t*>(record), size) == size;
}

// Runs the loop for a completed unit; a failed step marks the object failed.
int32_t run_loop(mpeg_mux* m) {
  mux_stream_run(m);
  return failed(m) ? -1 : 0;
}

// First picture: a unit that begins with a 4-byte start code is H.264; a field-coded sequence
// (frame_mbs_only_flag 0 without MBAFF) pairs its fields into one record. The loop reads this
// input's data only after its first record, so the peek here has the stream to itself.
int32_t check_h264(mpeg_mux* m, mux_video_input* v, uint32_t length) {
  mux_push_video& p = v->push;
  p.h264_checked = 1;
  const uint32_t n = length < 512 ? length : 512;
  if (n == 0) return 0;
  const uint8_t* bytes = v->in.data->request(v->in.data, n);
  if (!bytes) return 16;
  if (n < 5 || bytes[0] || bytes[1] || bytes[2] || bytes[3] != 1) return 0;
  p.h264 = 1;
  auto* parser = static_cast<h264_parser*>(m->shared.cb.malloc_fn(sizeof(h264_parser)));
  if (!parser) return 16;
  h264_parser_reset(parser);
  size_t at = 0;
  if (h264_scan_headers(parser, bytes, n, 0, &at) == 0 && parser->active_sps >= 0 && parser->active_sps < H264_MAX_SPS) {
    const h264_sps& sps = parser->sps[parser->active_sps];
    p.pair_fields = !sps.frame_mbs_only && !sps.mb_adaptive_frame_field;
  }
  m->shared.cb.free_fn(parser);
  return 0;
}

void count_picture(mux_push_video& p, int32_t still_duration);

// HDV HD2: video input 0's pictures are held back a picture group at a time (a picture that is
// not a B picture and the B pictures behind it in decoding order); the group's AUX-V and AUX-A
// records are filled when it is released.
bool hd2_grouping(const mpeg_mux* m, const mux_video_input* v) {
  return m->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD2 && v->in.index == 0 && v->hd2_units.slots;
}

// Moves the held group into the record fifo, with its auxiliary records when `aux`; the number of
// records moved, or -1.
int32_t hd2_release(mpeg_mux* m, mux_video_input* v, bool aux) {
  mux_push_video& p = v->push;
  const int32_t held = p.hd2_held;
  uint8_t first[MUX_VIDEO_RECORD_SIZE], second[MUX_VIDEO_RECORD_SIZE];
  for (int32_t k = 0; k < held; ++k) {
    uint8_t r[MUX_VIDEO_RECORD_SIZE];
    if (!hd2_queue_pop(&v->hd2_units, r) || !write_record(&v->in, r, sizeof r)) return -1;
    if (k == 0) std::memcpy(first, r, sizeof r);
    if (k == 1) std::memcpy(second, r, sizeof r);
  }
  p.hd2_held = 0;
  if (!aux || held == 0) return held;
  p.hd2_sequence = static_cast<int32_t>(static_cast<uint32_t>(p.hd2_sequence) + 1);
  const uint8_t* fields = held > 1 ? second : first;
  hd2_aux_v_info info{};
  std::memcpy(&info.dts, first + 16, 8);
  // A producer's time beyond the 33-bit clock fails the job when its record is read; the group's
  // auxiliary times stay on the clock meanwhile.
  info.dts = std::clamp<int64_t>(info.dts, 0, ((int64_t{1} << 33) - 1) * 300);
  info.vbv_delay = static_cast<int32_t>(word(first, 14));
  info.header_bytes = first[10] | (first[11] << 8);
  info.picture_type = first[4] | (first[5] << 8);
  info.picture_count = static_cast<uint8_t>(held);
  info.first = p.hd2_groups == 0;
  info.sequence = p.hd2_sequence;
  info.repeat_first_field = static_cast<int32_t>(word(fields, 11));
  info.top_field_first = static_cast<int32_t>(word(fields, 15));
  info.progressive_frame = static_cast<int32_t>(word(first, 16));
  info.pulldown = static_cast<int32_t>(word(first, 17));
  ++p.hd2_groups;
  if (hd2_queue_push(&m->shared.cb, &v->hd2_aux, &info)) return -1;
  if (m->audio_count > 0) {
    hd2_aux_a_info a{};
    a.picture_count = info.picture_count;
    a.sequence = info.sequence;
    const double dts90 = static_cast<double>(info.dts / 300);
    // The producer's sequence message gives the frame rate (the writer's analysis may not have
    // run yet, and runs on another thread).
    a.time_count = static_cast<int64_t>(std::ceil(dts90 / (p.frame_rate_code == 3 ? 300.0 : 300.3)));
    if (hd2_queue_push(&m->shared.cb, &m->audio[0]->hd2_aux, &a)) return -1;
  }
  return held;
}

// A new picture record: a picture that is neither a B picture nor behind a sequence or GOP header
// releases the group held; the record is then held. The number of records released, or -1.
int32_t hd2_group(mpeg_mux* m, mux_video_input* v, const uint8_t* r) {
  int32_t released = 0;
  if (v->push.hd2_held > 0 && word(r, 1) != 3) released = hd2_release(m, v, true);
  if (released < 0 || hd2_queue_push(&m->shared.cb, &v->hd2_units, r)) return -1;
  ++v->push.hd2_held;
  count_picture(v->push, -1);
  return released;
}

// After a written record: a still picture counts its duration and starts a group, any other
// picture counts one (still_duration -1).
void count_picture(mux_push_video& p, int32_t still_duration) {
  const uint32_t step = still_duration >= 0 ? static_cast<uint32_t>(still_duration) : 1;
  p.decode_count = static_cast<int32_t>(static_cast<uint32_t>(p.decode_count) + step);
  p.gop_pictures = still_duration >= 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(p.gop_pictures) + 1);
}

int32_t picture_done(mpeg_mux* m, mux_video_input* v, const uint8_t* producer) {
  mux_input& in = v->in;
  mux_push_video& p = v->push;
  uint32_t length;
  std::memcpy(&length, producer, 4);
  if (!p.h264_checked && check_h264(m, v, length)) return 16;
  if (p.h264 && length == 5) {
    // An end-of-sequence NAL unit with its start code ends the input.
    if (mux_hd2_end(m, v)) return -1;
    mux_pushed_mark_ended(&in);
    return 0;
  }
  uint8_t r[MUX_VIDEO_RECORD_SIZE] = {};
  std::memcpy(r, producer, 32);
  r[6] &= 0x63;  // sequence header, GOP header, split and delimiter flags
  r[7] = 0;
  int64_t dts, pts;
  std::memcpy(&dts, producer + 16, 8);
  std::memcpy(&pts, producer + 24, 8);
  if (!(m->shared.options.MuxExtFeatureFlags & MUX_EXT_KEEP_TIMESTAMPS)) {
    if (p.origin < 0) p.origin = dts;
    // Wrapping arithmetic: the writer refuses times beyond the clock.
    dts = static_cast<int64_t>(static_cast<uint64_t>(dts) - static_cast<uint64_t>(p.origin));
    pts = static_cast<int64_t>(static_cast<uint64_t>(pts) - static_cast<uint64_t>(p.origin));
  }
  // Counts wrap as 32-bit words (a producer's words are arbitrary).
  const uint32_t display = static_cast<uint32_t>(p.temporal_reference) + static_cast<uint32_t>(p.decode_count) -
                           static_cast<uint32_t>(p.gop_pictures);
  const bool still = in.settings.flags & MPGMUX_VIDEO_STILL;
  if (still) {
    dts = static_cast<int64_t>(uint64_t{static_cast<uint32_t>(p.decode_count)} * static_cast<uint64_t>(p.period));
    pts = static_cast<int64_t>((uint64_t{display} + 1) * static_cast<uint64_t>(p.period));
  }
  record_put64(r + 16, static_cast<uint64_t>(dts));
  record_put64(r + 24, static_cast<uint64_t>(pts));
  record_put32(r + 32, display);
  record_put32(r + 36, static_cast<uint32_t>(p.decode_count));
  record_put32(r + 40, static_cast<uint32_t>(p.temporal_reference));
  record_put32(r + 44, static_cast<uint32_t>(p.repeat_first_field));
  record_put32(r + 48, length);
  record_put32(r + 56, static_cast<uint32_t>(p.vbv_delay));
  record_put32(r + 60, static_cast<uint32_t>(p.top_field_first));
  record_put32(r + 64, static_cast<uint32_t>(p.progressive_frame));
  record_put32(r + 68, static_cast<uint32_t>(p.pulldown));
  r[72] = 3;
  if (hd2_grouping(m, v)) {
    const int32_t released = hd2_group(m, v, r);
    if (released < 0) return -1;
    for (int32_t k = 0; k < released; ++k)
      if (run_loop(m)) return -1;
    return 0;
  }
  if (p.pair_fields) {
    if (!p.half_pending) {
      // The first field waits for the second, whose length it takes on.
      std::memcpy(p.half, r, sizeof r);
      p.half_pending = 1;
      return 0;
    }
    uint32_t first;
    std::memcpy(&first, p.half, 4);
    record_put32(p.half, first + length);
    record_put32(p.half + 48, first + length);
    p.half_pending = 0;
    if (!write_record(&in, p.half, MUX_VIDEO_RECORD_SIZE)) return -1;
  } else if (!write_record(&in, r, MUX_VIDEO_RECORD_SIZE)) {
    return -1;
  }
  count_picture(p, still ? in.settings.still_duration : -1);
  return run_loop(m);
}


// The end of an input: the loop runs, since the inputs still sending may wait for room that
// only a step gives, and no message of theirs comes before it (an input that ended without a
// unit leaves the job waiting for its first unit otherwise).
int32_t input_ended(mpeg_mux* m, mux_input* in) {
  mux_pushed_mark_ended(in);
  return run_loop(m);
}

int32_t video_handler(bufstream* bs, uint32_t offset, uint32_t id, void* ptr, uint32_t size) {
  auto* in = static_cast<mux_input*>(bs->aux_context);
  mpeg_mux* m = mux_of(in);
  if (failed(m)) return -1;
  auto* v = reinterpret_cast<mux_video_input*>(in);
  mux_push_video& p = v->push;
  switch (id) {
    case 0x100: {
      if (!ptr || size < 24) return 0;
      const int32_t tr = static_cast<int32_t>(word(ptr, 1)), rff = static_cast<int32_t>(word(ptr, 2));
      if (m->shared.settings.muxPulldownFlag == 3 && rff)
        p.pulldown = ((static_cast<uint32_t>(p.decode_count) + static_cast<uint32_t>(tr) - static_cast<uint32_t>(p.gop_pictures)) & 1) ? 1 : 2;
      p.temporal_reference = tr;
      p.repeat_first_field = rff;
      p.vbv_delay = static_cast<int32_t>(word(ptr, 3));
      p.top_field_first = static_cast<int32_t>(word(ptr, 4));
      p.progressive_frame = static_cast<int32_t>(word(ptr, 5));
      if (m->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD2 && p.vbv_delay == 0xFFFF) {
        m->shared.cb.err("Illegal fixed vbv_delay for HDV HD2!");
        return -1;
      }
      return 0;
    }
    case 0x1B3: {
      if (!ptr || size < 24) return 0;
      store_relaxed<int64_t>(p.bit_rate, word(ptr, 3));
      // Taken once, before the first record: the writer reads them when it starts.
      if (p.decode_count == 0 && !p.half_pending) {
        const uint32_t vbv = word(ptr, 5);
        if (p.vbv_size == 0 && vbv != 0 && vbv <= 0x3FFFF) p.vbv_size = static_cast<int32_t>(vbv * 2048);
        if (p.frame_rate_code == 0) p.frame_rate_code = static_cast<int32_t>(word(ptr, 1));
        if (p.period == 0) p.period = mpeg_frame_period(static_cast<uint32_t>(p.frame_rate_code));
        if (p.period == 0 && in->settings.frame_rate >= 1 && in->settings.frame_rate <= 1000)
          p.period = static_cast<int64_t>(27000000.0 / in->settings.frame_rate);
      }
      if (m->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD2) p.pulldown = static_cast<int32_t>(word(ptr, 4));
      return 0;
    }
    case 0x1B8:
      p.gop_pictures = 0;
      if (ptr && size >= 16) store_relaxed<int64_t>(p.gop_value, static_cast<int64_t>(uint64_t{word(ptr, 3)} * word(ptr, 1) & INT64_MAX));
      return 0;
    case 0xD0000:
    case 0xE0001:
    case 0xE0010:
      mux_side_info(m, offset, id, ptr, size);
      return 0;
    case 0xE0040:
      if (!m->cell_fifo_open) return 0;
      return mux_side_info(m, offset, id, ptr, size) == 4 ? 0 : -1;
    case 0xE0004:
      // The end of the input, as a sequence end code the producer did not put in a unit.
      if (mux_hd2_end(m, v)) return -1;
      store_relaxed<int32_t>(in->end_code_due, 1);
      mux_pushed_mark_ended(in);
      return mux_stream_drain(m, in) == 16 ? -1 : 0;
    case 0x1B7:
      // The end code the producer writes behind its last unit is not part of any unit: the
      // writer puts one behind the last picture.
      if (mux_hd2_end(m, v)) return -1;
      store_relaxed<int32_t>(in->end_code_due, 1);
      return input_ended(m, in);
    case 0xF0080:
      if (mux_hd2_end(m, v)) return -1;
      return input_ended(m, in);
    case 0xF0040:
      mux_side_info(m, offset, id, ptr, size);
      return 0;
    case 0xF000002: {
      if (!ptr || size != 48) return 0;
      const uint32_t value = word(ptr, 0), mode = word(ptr, 3), divisor = word(ptr, 4);
      // Mode 1 gives the value in the units of the divisor: the percentage is 100 x V / divisor.
      if (value > 0 && p.decode_count == 0 && (mode == 0 || (mode == 1 && divisor > 0))) {
        const uint64_t percent = mode == 0 ? value : uint64_t{value} * 100 / divisor;
        p.fullness = static_cast<int32_t>(percent > 100 ? 100 : percent);
      }
      return 0;
    }
    case 0xF0001:
      if (!ptr || size < 32) return 0;
      return picture_done(m, v, static_cast<const uint8_t*>(ptr));
    default:
      return 0;
  }
}

// The 24-byte record of an audio or other unit from the producer's 16-byte record.
int32_t unit_done(mpeg_mux* m, mux_input* in, const void* ptr, uint32_t size) {
  if (!ptr || size < 16) return 0;
  uint8_t r[MUX_AUDIO_RECORD_SIZE] = {};
  std::memcpy(r, ptr, 16);
  std::memcpy(r + 16, ptr, 4);
  if (!write_record(in, r, sizeof r)) return -1;
  return run_loop(m);
}

int32_t audio_handler(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  auto* in = static_cast<mux_input*>(bs->aux_context);
  mpeg_mux* m = mux_of(in);
  if (failed(m)) return -1;
  switch (id) {
    case 0xF0002: return unit_done(m, in, ptr, size);
    case 0xF0080: return input_ended(m, in);
    case 0xFFF00000: {
      // AAC frames carry no bit rate: the producer's frame header gives it.
      if (!ptr || size < 16) return 0;
      const uint32_t kind = word(ptr, 1);
      if (kind == 6 || kind == 7) store_relaxed<int64_t>(reinterpret_cast<mux_audio_input*>(in)->push_bit_rate, word(ptr, 3));
      return 0;
    }
    default: return 0;
  }
}

int32_t other_handler(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  auto* in = static_cast<mux_input*>(bs->aux_context);
  mpeg_mux* m = mux_of(in);
  if (failed(m)) return -1;
  switch (id) {
    case 0xF0004: return unit_done(m, in, ptr, size);
    case 0x1B7:
    case 0xF0080: return input_ended(m, in);
    default: return 0;
  }
}

const mux_push_handlers kHandlers = {video_handler, audio_handler, other_handler};

}  // namespace

const mux_push_handlers* mux_stream_handlers() { return &kHandlers; }

int32_t mux_side_info(mpeg_mux* m, uint32_t offset, uint32_t id, void* ptr, uint32_t size) {
  switch (id) {
    case 0xE0001: {
      // The VOB identifier and its first sector, the base of the navigation packs' block numbers.
      int32_t words[2];
      if (!ptr || size != sizeof words) return 0;
      std::memcpy(words, ptr, sizeof words);
      m->vob_id = words[0];
      m->vob_start_sector = words[1];
      return words[1];
    }
    case 0xE0010: {
      // The navigation pack template: 692 bytes and the 16-bit value behind them.
      if (!ptr || size != sizeof(mux_nav_template)) return 0;
      mux_nav_template t;
      std::memcpy(&t, ptr, sizeof t);
      if (t.length != static_cast<int32_t>(sizeof m->nav_template) || !t.data) return 0;
      std::memcpy(m->nav_template, t.data, sizeof m->nav_template);
      m->nav_template_present = 1;
      m->nav_template_value = t.value;
      return 1;
    }
    case 0xE0040:
      // A new cell at a picture number goes into the navigation cell fifo, which exists once
      // the first video input of a DVD with navigation tables is added.
      return dvd_nav_new_cell(m, offset);
    case 0xD0000: {
      // Still-picture streams: the VBV size their sequence headers get, and for 0xE2 the STD
      // buffer of the same size.
      for (int32_t k = 0; k < m->video_count; ++k) {
        mux_video_input* v = m->video[k];
        const int32_t sid = v->in.settings.stream_id;
        if ((sid != 0xE1 && sid != 0xE2) || !(v->in.settings.flags & MPGMUX_VIDEO_STILL)) continue;
        v->vbv_override = static_cast<int32_t>(((uint64_t{offset} + 2047) >> 10) & ~uint64_t{1});
        if (sid == 0xE2) v->in.buffer_kb = static_cast<int32_t>((uint64_t{offset} + 1023) >> 10);
      }
      return m->video_count;
    }
    case BS_AUX_SPLIT:
      store_relaxed<int32_t>(m->ps.split_requested, 1);
      return 1;
    default:
      return static_cast<int32_t>(id);
  }
}

int32_t mux_hd2_end(mpeg_mux* m, mux_video_input* v) {
  if (!hd2_grouping(m, v)) return 0;
  return hd2_release(m, v, false) < 0 ? -1 : 0;
}
