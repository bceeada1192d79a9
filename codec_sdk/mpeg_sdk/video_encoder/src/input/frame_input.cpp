// Frame entry: reads the PutFrame flags and option list, drops frames by the decimation
// setting, converts the caller's pixels (or stores an already-coded picture for copying)
// into a source buffer and queues it in display order.
#include "frame_input.h"

#include <cstring>

#include "encoder.h"
#include "input_conversion.h"
#include "mpeg_video_tables.h"
#include "status.h"

namespace {


// Alternative colour-matrix forms of the packed input formats.
uint32_t alternative_matrix_fourcc(uint32_t f) {
  switch (f) {
    case MPEG_V_FOURCC('B', 'G', 'R', 'A'):
    case MPEG_V_FOURCC('B', 'G', 'R', '4'): return MPEG_V_FOURCC('R', '3', '2', 'C');
    case MPEG_V_FOURCC('B', 'G', 'R', '3'): return MPEG_V_FOURCC('R', '2', '4', 'C');
    case MPEG_V_FOURCC('Y', 'U', 'Y', 'V'):
    case MPEG_V_FOURCC('Y', 'U', 'Y', '2'): return MPEG_V_FOURCC('Y', 'u', 'Y', 'v');
    case MPEG_V_FOURCC('U', 'Y', 'V', 'Y'): return MPEG_V_FOURCC('U', 'y', 'V', 'y');
    case MPEG_V_FOURCC('A', 'R', 'G', 'B'): return MPEG_V_FOURCC('a', 'r', 'g', 'b');
    default: return f;
  }
}

// The picture a frame of this encoder goes into.
venc_input_target target_of(const venc_encoder* e, venc_planes& pic, int32_t width, int32_t height) {
  return venc_input_target{{pic.plane[0].data, pic.plane[1].data, pic.plane[2].data},
                           pic.plane[0].stride,
                           width,
                           height,
                           e->settings.chroma_format,
                           e->input_progressive_frame,
                           e->settings.deinterlacing_mode};
}

// Checks the caller's pixel description before anything reads it: the frame must convert
// into the picture `t`. 0 when usable.
int32_t check_frame(venc_encoder* e, const char* entry, const venc_input_target& t, const uint8_t* pixels,
                    int32_t stride, int32_t width, int32_t height, uint32_t fourcc) {
  if (pixels == nullptr) {
    e->err("%s: Invalid frame pointer.", entry);
    return VENC_FAILED;
  }
  switch (venc_check_input(t, fourcc, stride, width, height)) {
    case VENC_INPUT_CONVERTS: return 0;
    case VENC_INPUT_UNKNOWN_FORMAT:
      e->err("%s: Unsupported frame format 0x%08X.", entry, fourcc);
      break;
    case VENC_INPUT_NO_CHROMA_MODE:
      e->err("%s: Frames cannot be converted into 4:4:4 pictures.", entry);
      break;
    case VENC_INPUT_BAD_STRIDE:
      e->err("%s: Invalid frame stride %d for a frame %d pixels wide in format 0x%08X.", entry, stride, width, fourcc);
      break;
    case VENC_INPUT_TOO_SMALL:
      e->err("%s: Invalid frame size %dx%d: nothing of it converts.", entry, width, height);
      break;
  }
  return VENC_FAILED;
}

// Field-order shift: 0 none, 1 one row down (first row dropped), 2 one row up.
int32_t field_order_shift(const venc_encoder* e, uint32_t flags) {
  if (e->input_progressive_frame) return 0;
  const int32_t own = e->input_top_field_first == 1 ? 1 : 2;
  int32_t source = own;
  if (flags & 0x30) {
    source = (flags & 0x30) == 0x10 ? 1 : (flags & 0x30) == 0x20 ? 2 : 3;
  } else if (e->settings.feature_flags & (MPEG_V_FEATURE_TOP_FIELD_FIRST | MPEG_V_FEATURE_BOTTOM_FIELD_FIRST)) {
    source = (e->settings.feature_flags & MPEG_V_FEATURE_TOP_FIELD_FIRST) ? 1 : 2;
  }
  if (source == own || source == 3) return 0;
  return source == 1 ? 1 : 2;
}

// Moves the plane pointers one row (down for shift 1, up into the guard row for shift 2)
// and fills the row that comes into the picture with a copy of its neighbour.
void apply_field_order_shift(src_buffer* b, int32_t shift) {
  const int32_t rows = shift == 1 ? 1 : -1;
  for (venc_plane& p : b->picture.plane) {
    if (shift == 1) {
      // The guard row below takes a copy of the last row.
      std::memcpy(p.data + static_cast<ptrdiff_t>(p.height) * p.stride,
                  p.data + static_cast<ptrdiff_t>(p.height - 1) * p.stride, p.width);
    } else {
      std::memcpy(p.data - p.stride, p.data, p.width);
    }
    p.data += static_cast<ptrdiff_t>(rows) * p.stride;
  }
  b->row_shift = rows;
}

// The frame entry keeps its own matrix set; the coding state is the picture loop's alone and
// takes a frame's set only when that frame is coded.
void restore_sequence_matrices(venc_encoder* e) {
  venc_sequence_matrices& m = e->input_matrices;
  std::memcpy(m.intra, e->saved_intra_matrix, sizeof m.intra);
  std::memcpy(m.non_intra, e->saved_non_intra_matrix, sizeof m.non_intra);
  m.load_intra = e->saved_load_intra;
  m.load_non_intra = e->saved_load_non_intra;
}

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Parses the coded picture, loads the matrices of a sequence header in it and stores its
// bytes for copying. True when the frame is now a coded frame to copy.
bool take_coded_frame(venc_encoder* e, src_buffer* b, const mpeg_v_coded_frame* rec) {
  const uint8_t* data = rec->bytes;
  const uint32_t count = rec->count;
  if (data == nullptr) return false;
  uint32_t gop_bits = 0;
  uint32_t p = 0;
  bool found = false;
  for (; count - p > 4; ++p) {
    const uint32_t r = count - p;
    const uint32_t code = be32(data + p);
    if (code == 0x100) {
      // The picture header needs two bytes after the start code.
      found = r >= 6;
      break;
    }
    if (code == 0x1B3) {
      if (r <= 63) {
        restore_sequence_matrices(e);
        continue;
      }
      const uint8_t* h = data + p;
      venc_sequence_matrices& m = e->input_matrices;
      uint32_t k = 0;
      m.load_intra = (h[11] >> 1) & 1;
      if (m.load_intra && r > 127) {
        for (int i = 0; i < 64; ++i)
          m.intra[zandu::mpgv::zigzag_scan[i]] = static_cast<uint16_t>(((h[11 + i] & 1) << 7) | (h[12 + i] >> 1));
        k = 64;
      }
      m.load_non_intra = h[11 + k] & 1;
      if (m.load_non_intra && r > 191)
        for (int i = 0; i < 64; ++i) m.non_intra[zandu::mpgv::zigzag_scan[i]] = h[12 + k + i];
    } else if (code == 0x1B8 && r > 7) {
      gop_bits = ((data[p + 7] >> 6) & 1 ? 0x10 : 0) | ((data[p + 7] >> 5) & 1 ? 0x20 : 0);
    }
  }
  if (!found) return false;
  const uint32_t type = (data[p + 5] >> 3) & 7;
  if (type < 1 || type > 3) return false;
  uint32_t info = ((static_cast<uint32_t>(data[p + 4]) << 2) | (data[p + 5] >> 6)) << 8 | type;
  if (type == VENC_PICTURE_I) info |= gop_bits;

  raw_fifo* fifo = type == VENC_PICTURE_B ? e->raw_fifo_b : e->raw_fifo_ref;
  uint32_t stored = 0;
  if (!(rec->flags & MPEG_V_CODED_NOT_STORED)) {
    if (count > 0xFFFFFFFFu - 1024) return false;
    const uint32_t n = count + 1024;
    uint8_t* room = fifo != nullptr ? raw_fifo_reserve(fifo, n) : nullptr;
    if (room == nullptr) {
      // The frame is coded from its pixels instead; nothing is stored.
      if (type == VENC_PICTURE_B) e->err("no free space in raw_fifo_B, requested %d", static_cast<int>(n));
      else e->err("no free space in raw_fifo_ref, requested %d", static_cast<int>(n));
      return false;
    }
    std::memcpy(room, data, count);
    std::memset(room + count, 0, 1024);
    raw_fifo_commit(fifo, n);
    stored = n;
  }
  b->bytes_before_picture = p;
  b->bytes_stored = stored;
  if (e->pass_through == 1 && type == VENC_PICTURE_I && (rec->flags & MPEG_V_CODED_CLOSED_GOP)) info |= 0x10;
  info |= rec->flags & MPEG_V_CODED_MAY_RECODE;
  b->picture_info = info;
  b->bytes_from_picture = count - p;
  b->coded_word4 = rec->value;
  b->state.fetch_or(SRC_CODED_FRAME, std::memory_order_relaxed);
  return true;
}

// Preview only: the frame is converted into a temporary picture of its own size (luma pitch
// the width rounded up to 16) and written into the output descriptors; nothing is coded.
int32_t preview_only(venc_encoder* e, void** list, size_t& next, uint32_t flags, const uint8_t* pixels,
                     int32_t stride, int32_t width, int32_t height, uint32_t fourcc) {
  mpeg_v_output_frame* out1 = (flags & MPEG_V_FRAME_PREVIEW_SOURCE) ? static_cast<mpeg_v_output_frame*>(list[next++]) : nullptr;
  mpeg_v_output_frame* out2 = (flags & MPEG_V_FRAME_PREVIEW_RECON) ? static_cast<mpeg_v_output_frame*>(list[next++]) : nullptr;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFF0 - 15 || height > 0x7FFFFFF0) {
    e->err("mpegOutVideoPutFrame: Invalid frame size %dx%d: nothing of it converts.", width, height);
    return VENC_FAILED;
  }
  const int32_t rounded = (width + 15) & ~15, even_height = (height + 1) & ~1;
  venc_planes temp{};
  venc_input_target t = target_of(e, temp, rounded, even_height);
  if (const int32_t bad = check_frame(e, "mpegOutVideoPutFrame", t, pixels, stride, width, height, fourcc)) return bad;
  if (venc_planes_alloc(&temp, e->alloc, rounded, even_height, e->settings.chroma_format) == nullptr) {
    e->err("mpegOutVideoPutFrame: Not enough memory for the preview picture.");
    return VENC_FAILED;
  }
  t = target_of(e, temp, rounded, even_height);
  venc_convert_frame(t, pixels, stride, width, height, fourcc, flags);
  uint8_t* const planes[3] = {temp.plane[0].data, temp.plane[1].data, temp.plane[2].data};
  for (mpeg_v_output_frame* out : {out1, out2}) {
    if (out == nullptr) continue;
    venc_write_preview(out, planes, e->settings.chroma_format, e->input_progressive_frame ? 0 : 1, rounded, width,
                       height);
  }
  venc_planes_release(&temp);
  return 0;
}

// A buffer-steering request of the option list; a null entry or a count below 1 asks nothing.
rc_steering steering_of(const void* entry) {
  const auto* r = static_cast<const mpeg_v_steering_request*>(entry);
  if (r == nullptr || r->frames <= 0) return rc_steering{};
  return rc_steering{r->frames, r->goal};
}

// The attachments of a frame the encoder does not take go back at once, as they do after a
// frame is coded: previews marked "no picture", the user-data record through its release (a
// refused or dropped frame kept them otherwise, and its caller's records leaked). The entries
// are found in the option list's order.
void hand_back_untaken(uint32_t flags, void** option_list) {
  if (option_list == nullptr) return;
  size_t next = 0;
  auto take = [&](uint32_t flag) -> void* { return (flags & flag) ? option_list[next++] : nullptr; };
  take(MPEG_V_FRAME_STEER_EMPTY);
  take(MPEG_V_FRAME_STEER_FULL);
  void* previews[2] = {take(MPEG_V_FRAME_PREVIEW_SOURCE), take(MPEG_V_FRAME_PREVIEW_RECON)};
  for (void* p : previews) {
    if (p != nullptr) static_cast<mpeg_v_output_frame*>(p)->flags |= 0x100;
  }
  if (auto* record = static_cast<mpeg_v_user_data*>(take(MPEG_V_FRAME_USER_DATA))) {
    if (record->release != nullptr) record->release(record);
    else record->flags |= 0x100;
  }
}

}  // namespace

int32_t venc_put_frame(venc_encoder* e, uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       uint32_t fourcc, uint32_t flags, void** option_list) {
  if (e == nullptr) return VENC_FAILED;
  if (!e->initialised || e->finished) {
    e->err("mpegOutVideoPutFrame: The encoder is not initialised.");
    hand_back_untaken(option_list ? flags : 0, option_list);
    return VENC_FAILED;
  }
  const int32_t shift = field_order_shift(e, flags);
  if (e->settings.feature_flags & MPEG_V_FEATURE_ALT_MATRIX_INPUT) fourcc = alternative_matrix_fourcc(fourcc);
  if (option_list == nullptr) flags &= 0xFFF;

  // Entries are taken in the order of the option list, each only when its flag is set.
  size_t next = 0;
  auto take = [&](uint32_t flag) -> void* { return (flags & flag) ? option_list[next++] : nullptr; };
  // The buffer-steering requests travel with the frame to its coding.
  const rc_steering steer_fullness = steering_of(take(MPEG_V_FRAME_STEER_EMPTY));
  const rc_steering steer_floor = steering_of(take(MPEG_V_FRAME_STEER_FULL));

  if ((flags & MPEG_V_FRAME_PREVIEW_ONLY) && (flags & (MPEG_V_FRAME_PREVIEW_SOURCE | MPEG_V_FRAME_PREVIEW_RECON)) &&
      option_list != nullptr) {
    return preview_only(e, option_list, next, flags, pixels, stride, width, height, fourcc);
  }

  // Decimation: one frame in every ignore_frame_interval is dropped; an interval of 0 or
  // below drops none (and is never counted down, so no value can overflow).
  if (e->decimation_counter <= 0) e->decimation_counter = e->settings.ignore_frame_interval;
  if (e->decimation_counter > 0 && --e->decimation_counter == 0) {
    hand_back_untaken(flags, option_list);
    return 0;
  }

  encode_reordering_buffer* q = &e->queue;
  if (q->threaded) {
    const int32_t status = e->status.load(std::memory_order_acquire);
    if (status != 0) {
      hand_back_untaken(flags, option_list);
      return status;
    }
  }
  src_buffer* b = encode_reordering_buffer_get_free(q);
  if (b == nullptr) {
    hand_back_untaken(flags, option_list);
    const int32_t status = e->status.load(std::memory_order_acquire);
    if (q->threaded && status != 0) return status;
    e->err("mpegOutVideoPutFrame: No free source buffer.");
    return VENC_FAILED;
  }
  src_buffer_reset(b);
  b->steer_fullness = steer_fullness;
  b->steer_floor = steer_floor;

  b->preview_source = take(MPEG_V_FRAME_PREVIEW_SOURCE);
  b->preview_recon = take(MPEG_V_FRAME_PREVIEW_RECON);
  b->user_data = take(MPEG_V_FRAME_USER_DATA);
  if ((flags & MPEG_V_FRAME_PARAMETERS) && (take(MPEG_V_FRAME_PARAMETERS), pixels == nullptr)) {
    src_buffer_give_back(q, b);
    return 0;
  }
  const auto* coded = static_cast<const mpeg_v_coded_frame*>(take(MPEG_V_FRAME_CODED));
  auto* scene_info = static_cast<mpeg_v_frame_info*>(take(MPEG_V_FRAME_SCENE_INFO));
  if (const auto* cb = static_cast<const mpeg_v_statistics_request*>(take(MPEG_V_FRAME_STATS_CALLBACK))) {
    b->stats_user1 = cb->user1;
    b->stats_user2 = cb->user2;
    b->stats_callback = cb->callback;
  }
  if (const auto* t = static_cast<const mpeg_v_frame_times_record*>(take(MPEG_V_FRAME_TIMES))) {
    b->start_time = t->start;
    b->stop_time = t->stop;
    b->still = t->still;
  }
  if ((flags & MPEG_V_FRAME_BIT_RATES) && option_list[next] != nullptr) {
    // Read, not consumed: this frame and the later ones carry the rates, and the first I
    // picture among them puts them in force.
    const auto* r = static_cast<const mpeg_v_bit_rates*>(option_list[next]);
    e->input_bit_rates = {r->bit_rate, r->max_bit_rate, r->min_bit_rate};
  }

  bool copy = false;
  if (coded == nullptr) restore_sequence_matrices(e);
  else copy = take_coded_frame(e, b, coded);
  b->matrices = e->input_matrices;
  b->bit_rates = e->input_bit_rates;

  if (flags & MPEG_V_FRAME_NO_PIXELS) {
    b->state.fetch_or(SRC_NO_PIXELS, std::memory_order_relaxed);
  } else if (!copy) {
    const venc_input_target t = target_of(e, b->picture, e->params.coded_width, e->params.coded_height);
    const int32_t bad = check_frame(e, "mpegOutVideoPutFrame", t, pixels, stride, width, height, fourcc);
    if (bad != 0) {
      src_buffer_give_back(q, b);
      return bad;
    }
    venc_convert_frame(t, pixels, stride, width, height, fourcc, flags);
    if (shift != 0) apply_field_order_shift(b, shift);
    b->state.fetch_or(SRC_PIXELS, std::memory_order_relaxed);
  }
  // The second pass takes its scene changes from the first pass's plan.
  if (e->two_pass_mode != 2) encode_reordering_buffer_analyse(q, scene_info, b);

  encode_reordering_buffer_put(q, b, flags, 0);
  return encode_reordering_buffer_advance(q);
}

int32_t venc_resume(venc_encoder* e, const mpeg_v_resume_record* r) {
  // The picture is read as the frame entry reads a frame, so it must describe a whole
  // picture of the sequence.
  const mpeg_v_output_frame& pic = r->picture;
  const auto width = static_cast<int32_t>(pic.width), height = static_cast<int32_t>(pic.height);
  const int32_t stride = pic.pitch[0];
  // The picture converts as a frame of the entry does, into pictures of the encoder's own
  // chroma format.
  const venc_input_target probe = target_of(e, e->newframe, e->params.coded_width, e->params.coded_height);
  if (pic.plane[0] == nullptr || width != e->settings.horizontal_size || height != e->settings.vertical_size ||
      venc_check_input(probe, pic.fourcc, stride, width, height) != VENC_INPUT_CONVERTS) {
    e->err("mpegOutVideoInit: Invalid resume picture (%dx%d, stride %d, format 0x%08X).", width, height, stride,
           pic.fourcc);
    return VENC_FAILED;
  }
  const int64_t vbv_bits = int64_t{e->settings.vbv_buffer_size} * 16384;
  if (r->next_temporal_reference > 1023 || r->vbv_emptiness > vbv_bits) {
    e->err("mpegOutVideoInit: Invalid resume record (temporal_reference %u, buffer emptiness %u).",
           r->next_temporal_reference, r->vbv_emptiness);
    return VENC_FAILED;
  }
  const auto a = static_cast<int32_t>(r->next_temporal_reference);
  venc_picture_params& p = e->picture;
  e->loop.frame_count = 0;
  p.display_number = -1;
  p.gop_base_frame = -a;
  p.gop_i_display = static_cast<int32_t>(r->i_temporal_reference) - a;
  if (r->vbv_emptiness != 0) e->rc.vbv.B = static_cast<int32_t>(vbv_bits - r->vbv_emptiness);
  // GOP planning as if `a` frames of the current GOP were coded. A second pass keeps the
  // plan and the store parts it opened at set-up.
  if (e->rc.two_pass_mode == 0) rate_control_init(&e->rc, a);
  else plan_reset(&e->rc, a);

  encode_reordering_buffer* q = &e->queue;
  src_buffer* b = encode_reordering_buffer_get_free(q);
  if (b == nullptr) {
    e->err("mpegOutVideoInit: No free source buffer for the resume picture.");
    return VENC_FAILED;
  }
  src_buffer_reset(b);
  const int32_t w = e->params.coded_width, h = e->params.coded_height;
  venc_convert_frame(target_of(e, b->picture, w, h), pic.plane[0], stride, width, height, pic.fourcc, 0);
  venc_convert_frame(target_of(e, e->newframe, w, h), pic.plane[0], stride, width, height, pic.fourcc, 0);
  // The picture is the backward reference: its source planes, its mean plane, and (in
  // newframe) its reconstruction.
  for (int k = 0; k < 3; ++k) e->backward_ref.source[k] = b->picture.plane[k].data;
  me_build_backward_mean_plane(e);
  e->last_anchor_index = q->released_index.load(std::memory_order_relaxed);
  encode_reordering_buffer_put_reference(q, b, 0, SRC_CODED | SRC_PIXELS);
  return 0;
}
