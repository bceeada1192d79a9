#include "passthrough_copy.h"

#include <algorithm>

#include <cstring>

#include "cpu_features.h"
#include "encoder.h"
#include "headers.h"
#include "mpeg_video_tables.h"
#include "passthrough_slices.h"
#include "status.h"

namespace {

raw_fifo* fifo_of(venc_encoder* e, const src_buffer* b) {
  return (b->picture_info & 7) == 3 ? e->raw_fifo_b : e->raw_fifo_ref;
}

// The frame's stored bytes, or null. A frame that stored none has none: the fifo then holds
// only other frames' bytes.
uint8_t* stored_bytes(venc_encoder* e, const src_buffer* b) {
  raw_fifo* f = fifo_of(e, b);
  if (f == nullptr || b->bytes_stored == 0 || b->bytes_from_picture == 0) return nullptr;
  if (b->bytes_before_picture + b->bytes_from_picture + 1024 > b->bytes_stored) return nullptr;
  return raw_fifo_peek(f, b->bytes_stored);
}

void mb_trampoline(void* context, int32_t address, uint32_t bits, int32_t skipped, int32_t type, int32_t motion_type,
                   int32_t dct_type, int32_t quantiser, int32_t cbp, const int32_t* vectors, const int32_t* selects,
                   const int32_t* dmv, const int16_t* blocks) {
  venc_raw_mb_callback(static_cast<venc_encoder*>(context), address, bits, skipped, type, motion_type, dct_type,
                       quantiser, cbp, vectors, selects, dmv, blocks);
}

void set_planes(raw_picture_buffer& buffer, uint8_t* const planes[3]) {
  for (int c = 0; c < 3; ++c) buffer.plane[c] = planes[c];
}

// The matrices the output's sequence header announces: the encoder's when it loads them,
// else the defaults.
void load_matrices(venc_encoder* e, raw_decoder* d) {
  for (int i = 0; i < 64; ++i) {
    const uint16_t a = e->load_intra_matrix ? e->intra_matrix[i] : zandu::mpgv::default_intra_matrix[i];
    const uint16_t b = e->load_non_intra_matrix ? e->non_intra_matrix[i] : 16;
    d->matrix[0][i] = d->matrix[2][i] = static_cast<uint8_t>(a > 255 ? 255 : a);
    d->matrix[1][i] = d->matrix[3][i] = static_cast<uint8_t>(b > 255 ? 255 : b);
  }
}

// Set-up of the decoder for the stream, at the first copied frame.
bool set_up(venc_encoder* e, const src_buffer* b) {
  venc_passthrough& t = e->passthrough;
  if (t.ready) return true;
  if (t.failed) return false;
  raw_decoder* d = &t.decoder;
  raw_decoder_init(d, &t.input);
  d->idct = (e->cpu_flags & 0x20) ? venc_simd_kernels().common.idct : venc_plain_kernels().common.idct;
  if (d->idct == nullptr) d->idct = e->kernels.idct;
  const mpeg_v_settings& s = e->settings;
  d->horizontal_size = s.horizontal_size;
  d->vertical_size = s.vertical_size;
  d->mpeg2 = e->mpeg2;
  if (e->mpeg2) {
    d->progressive_sequence = s.progressive_sequence ? 1 : 0;
    d->chroma_format = s.chroma_format;
    d->picture_structure = e->fieldpic ? 2 : 3;
  } else {
    d->chroma_format = 1;
    d->progressive_sequence = 1;
    d->picture_structure = 3;
  }
  d->frame_pred_frame_dct = 1;
  d->progressive_frame = 1;
  load_matrices(e, d);
  d->luma_stride = b->picture.plane[0].stride;
  d->chroma_stride = b->picture.plane[1].stride;
  if (raw_decoder_setup_sequence(d, &t.input) != 0 || d->coded_width > e->params.coded_width ||
      d->coded_height > e->params.coded_height) {
    raw_decoder_release(d);
    e->err("Cannot set up the decoder of copied pictures; they are copied without being decoded.");
    t.failed = 1;
    return false;
  }
  t.ready = 1;
  return true;
}

// A frame without usable bytes shows the forward reference's picture.
void conceal(venc_encoder* e, src_buffer* b) {
  const venc_video_params& g = e->params;
  const int32_t rows[3] = {g.coded_height, g.chroma_height, g.chroma_height};
  const int32_t widths[3] = {g.coded_width, g.chroma_width, g.chroma_width};
  for (int c = 0; c < 3; ++c) {
    const venc_plane& p = b->picture.plane[c];
    const uint8_t* src = e->forward_ref.recon[c];
    if (src == nullptr || p.data == nullptr) continue;
    for (int32_t r = 0; r < rows[c] && r < p.height; ++r)
      std::memcpy(p.data + static_cast<ptrdiff_t>(r) * p.stride, src + static_cast<ptrdiff_t>(r) * widths[c],
                  static_cast<size_t>(widths[c] < p.width ? widths[c] : p.width));
  }
  b->state.fetch_or(SRC_PIXELS, std::memory_order_relaxed);
}

// The decoded planes of b become the reconstruction of the picture (the whole coded area,
// which later vectors may reach).
void take_reconstruction(venc_encoder* e, const src_buffer* b) {
  const venc_video_params& g = e->params;
  const int32_t rows[3] = {g.coded_height, g.chroma_height, g.chroma_height};
  const int32_t widths[3] = {g.coded_width, g.chroma_width, g.chroma_width};
  for (int c = 0; c < 3; ++c) {
    const venc_plane& p = b->picture.plane[c];
    uint8_t* dst = e->recon_target[c];
    if (dst == nullptr || p.data == nullptr || dst == p.data) continue;
    for (int32_t r = 0; r < rows[c] && r < p.height; ++r)
      std::memcpy(dst + static_cast<ptrdiff_t>(r) * widths[c], p.data + static_cast<ptrdiff_t>(r) * p.stride,
                  static_cast<size_t>(widths[c] < p.width ? widths[c] : p.width));
  }
}

void release_bytes(venc_encoder* e, src_buffer* b) {
  if (b->bytes_stored != 0) {
    raw_fifo* f = fifo_of(e, b);
    if (f != nullptr) {
      if (raw_fifo_peek(f, b->bytes_stored) == nullptr) e->inf("(#)raw_data == NULL on %d", b->display_number);
      else raw_fifo_consume(f, b->bytes_stored);
    }
  }
  b->bytes_before_picture = b->bytes_stored = b->bytes_from_picture = 0;
}

constexpr uint32_t kPictureHeaderBytes = 8;

// The macroblock records of a decoded picture are marked as decided before motion search;
// once the picture is written the mark goes, so that the next picture is searched whole.
void forget_decoded_records(venc_encoder* e) {
  for (int32_t k = 0; k < e->params.mbs_per_picture; ++k) e->mb[k].skipped = 0;
}

}  // namespace

void venc_passthrough_decode(venc_encoder* e, src_buffer* b) {
  const int32_t n = static_cast<int32_t>(b->bytes_from_picture + 1024);
  uint8_t* data = stored_bytes(e, b);
  if (data == nullptr) {
    e->inf("raw_data == NULL on %d, size=%d", b->display_number, n);
    conceal(e, b);
    return;
  }
  b->state.fetch_or(SRC_PIXELS, std::memory_order_relaxed);
  if (e->pass_through == 1 && !(b->picture_info & 0x80000000u)) return;
  if (!set_up(e, b)) return;

  venc_passthrough& t = e->passthrough;
  raw_decoder* d = &t.decoder;
  load_matrices(e, d);
  // The decoder's buffers are the encoder's pictures: the frame's planes are the target and
  // the reconstructions of the reference pictures are the references.
  uint8_t* const target[3] = {b->picture.plane[0].data, b->picture.plane[1].data, b->picture.plane[2].data};
  const int32_t type = static_cast<int32_t>(b->picture_info & 7);
  if (type == VENC_PICTURE_B) {
    set_planes(d->older, e->forward_ref.recon);
    set_planes(d->newest, e->backward_ref.recon);
    set_planes(d->bpic, target);
    d->older.flags = d->newest.flags = RAW_BUFFER_HOLDS_PICTURE;
    if (d->p_count == 0) d->p_count = 1;
  } else {
    // The picture header rotates the older slot into the newest one.
    set_planes(d->older, target);
    set_planes(d->newest, e->forward_ref.recon);
    d->older.flags = 0;
    d->newest.flags = RAW_BUFFER_HOLDS_PICTURE;
  }
  d->mb_callback = mb_trampoline;
  d->mb_context = e;
  raw_decoder_attach_input(d, &t.input);
  const uint8_t* p = data + b->bytes_before_picture;
  uint32_t count = static_cast<uint32_t>(n);
  raw_decode_picture(d, &t.input, &p, &count, 1024);
  venc_clear_mmx_state();
  d->mb_callback = nullptr;
  d->mb_context = nullptr;
}

int32_t venc_write_copied_picture(venc_encoder* e, src_buffer* b, uint32_t ring_index,
                                  venc_code_picture_fn code_picture) {
  venc_picture_params& p = e->picture;
  p.zero_motion_mode = 0;
  uint8_t* data = stored_bytes(e, b);
  const uint32_t s = b->bytes_from_picture;
  // Copies only in copy mode (pass-through mode 1, Init option bit 0x10000000), and there only
  // pictures not marked for coding again; any other coded frame is coded again from its
  // decoded planes.
  const bool marked = (b->picture_info & MPEG_V_CODED_MAY_RECODE) != 0;
  const bool recode = marked || e->pass_through != 1;
  int32_t ok = 1;
  if (data != nullptr && s >= kPictureHeaderBytes && recode) {
    ok = code_picture(e, ring_index);
  } else if (data == nullptr || s < kPictureHeaderBytes) {
    // Nothing valid can be copied: the frame is coded from its planes, which repeat the
    // forward reference when its bytes are missing.
    if (data == nullptr) e->inf("(*)raw_data == NULL on %d", b->display_number);
    else e->inf("rawdata's size is 0 !!!");
    ok = code_picture(e, ring_index);
  } else {
    if (put_raw_hdr(e, data + b->bytes_before_picture, s) != 0) ok = 0;
    else if (p.reconstruct) take_reconstruction(e, b);
    b->state.fetch_or(SRC_COPIED_WRITTEN, std::memory_order_relaxed);
  }
  forget_decoded_records(e);
  release_bytes(e, b);
  return ok;
}

int32_t put_raw_hdr(venc_encoder* e, uint8_t* h, uint32_t s) {
  venc_bitwriter* w = e->writer;
  const venc_picture_params& pp = e->picture;
  const mpeg_v_settings& st = e->settings;
  const int32_t vbv_rounded = static_cast<int32_t>(pp.vbv_delay + 0.5);
  int32_t info[6] = {pp.picture_coding_type, pp.temporal_reference, e->repeat_first_field, vbv_rounded,
                     e->top_field_first, e->progressive_frame};
  w->put_start_code(w, 0x100, info);
  e->au_picture_byte = (w->bit_count - 32) / 8;
  venc_putbits(w, static_cast<uint32_t>(pp.temporal_reference) & 0x3FF, 10);
  const int32_t raw_type = (h[5] >> 3) & 7;
  if (raw_type != pp.picture_coding_type)
    e->err("put_raw_hdr: frame types do not match, actual %d, raw %d", pp.picture_coding_type, raw_type);
  venc_putbits(w, static_cast<uint32_t>(pp.picture_coding_type), 3);
  venc_putbits(w, st.fixed_vbv_delay ? 0xFFFFu : static_cast<uint32_t>(vbv_rounded) & 0xFFFF, 16);

  // Pulldown: the frame picture's top_field_first follows the encoder's field pattern.
  if (e->mpeg2 && pp.picture_structure == 3 && st.pulldown_flag != 0 && st.pulldown_flag != 6) {
    for (uint32_t i = 4; i + 7 < s; ++i) {
      if (h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 1 && h[i + 3] == 0xB5 && (h[i + 4] >> 4) == 8) {
        h[i + 7] = static_cast<uint8_t>((h[i + 7] & 0x7F) | (e->top_field_first ? 0x80 : 0));
        break;
      }
    }
  }
  venc_putbits(w, h[7] & 7u, 3);
  e->au_header_end_byte = w->bit_count / 8;

  uint32_t i = kPictureHeaderBytes;
  if (st.mpeg_type == MPEG_TYPE_SVCD && pp.picture_coding_type == VENC_PICTURE_I) {
    // The scan-information block goes before the first slice (or before user data that is
    // not already such a block).
    while (i + 3 < s) {
      if (h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 1) {
        if (h[i + 3] == 0x01) {
          e->au_header_end_byte = w->bit_count / 8;
          venc_write_svcd_scan_info(e);
          e->header_flags |= VENC_HDR_SVCD_SCAN;
          break;
        }
        if (h[i + 3] == 0xB2) {
          e->au_header_end_byte = w->bit_count / 8;
          if (!(i + 5 < s && h[i + 4] == 0x10 && h[i + 5] == 0x0E)) venc_write_svcd_scan_info(e);
          e->header_flags |= VENC_HDR_SVCD_SCAN;
          break;
        }
      }
      venc_put_bytes(w, 1, h + i);
      ++i;
    }
  }
  while (i < s) {
    const uint32_t piece = s - i < 1024 ? s - i : 1024;
    venc_put_bytes(w, piece, h + i);
    i += piece;
    if (w->error) {
      e->err("V007:Unable to write raw picture data to the output file");
      return VENC_FAILED;
    }
  }
  forget_decoded_records(e);
  return 0;
}

void venc_raw_mb_callback(venc_encoder* e, int32_t i, uint32_t bits, int32_t skipped, int32_t type,
                          int32_t motion_type, int32_t dct_type, int32_t quantiser, int32_t cbp,
                          const int32_t* vectors, const int32_t* field_select, const int32_t* dmv,
                          const int16_t* blocks) {
  const venc_video_params& g = e->params;
  if (i < 0 || i >= g.mbs_per_picture || !e->mb) return;
  venc_macroblock* m = &e->mb[static_cast<size_t>(i)];
  m->coded_bits = static_cast<uint16_t>(bits > 0xFFFF ? 0xFFFF : bits);
  m->skipped = static_cast<uint8_t>(skipped);
  m->type = static_cast<uint8_t>(type);
  m->motion_type = static_cast<uint8_t>(motion_type);
  m->dct_type = static_cast<uint8_t>(dct_type);
  m->quantiser = static_cast<uint16_t>(quantiser);
  m->cbp = static_cast<uint16_t>(cbp);
  for (int k = 0; k < 8; ++k) m->mv[k] = static_cast<int16_t>(vectors[k]);
  for (int k = 0; k < 4; ++k) m->field_select[k] = static_cast<uint8_t>(field_select[k]);
  m->dmv[0] = static_cast<int16_t>(dmv[0]);
  m->dmv[1] = static_cast<int16_t>(dmv[1]);
  raw_clear_outside_vectors(m, 16 * (i % g.mb_width), 16 * (i / g.mb_width), g.coded_width, g.coded_height,
                            e->picture.picture_coding_type, e->picture.picture_structure, e->top_field_first);
  // A frame picture of the output that carries neither dct_type nor a motion type
  // (frame_pred_frame_dct, MPEG-1) codes frame DCT and frame motion only: the decoded
  // macroblock keeps its decisions where they are those, and is searched again where its
  // stream predicted by fields or dual prime.
  const bool frame_only = !e->mpeg2 || (e->picture.picture_structure == 3 && e->picture.frame_pred_frame_dct != 0);
  if (frame_only) m->dct_type = 0;
  const bool searched_again = frame_only && !(type & VENC_MB_INTRA) && (type & (VENC_MB_FORWARD | VENC_MB_BACKWARD)) &&
                              motion_type != VENC_MOTION_FRAME;
  if (searched_again) {
    m->motion_type = VENC_MOTION_FRAME;
    return;
  }
  if (blocks == nullptr || !(type & (VENC_MB_INTRA | VENC_MB_BACKWARD | VENC_MB_FORWARD))) {
    m->skipped |= 2;
    m->min_activity = m->max_activity = m->cost = m->luma_activity = 0;
    m->upper_sum = m->lower_sum = 0;
    return;
  }
  const int32_t n = g.blocks_per_mb;
  const bool intra = (type & VENC_MB_INTRA) != 0;
  uint32_t energy[4];
  uint32_t sum = 0, lo = 0xFFFFFFFFu, hi = 0;
  alignas(16) int16_t copy[64];
  auto energy_of = [&](int32_t k) -> uint32_t {
    std::memcpy(copy, blocks + 64 * k, sizeof copy);
    if (intra) copy[0] = 0;
    return e->kernels.block_energy != nullptr ? static_cast<uint32_t>(e->kernels.block_energy(copy)) : 0;
  };
  for (int32_t k = 0; k < 4; ++k) {
    energy[k] = ((cbp >> (n - 1 - k)) & 1) ? energy_of(k) : 0;
    sum += energy[k];
    lo = energy[k] < lo ? energy[k] : lo;
    hi = energy[k] > hi ? energy[k] : hi;
  }
  m->min_activity = 4 * lo;
  m->max_activity = 4 * hi;
  m->luma_activity = sum;
  if (e->mpeg2) {
    m->cost = sum;
  } else {
    uint32_t u = sum;
    for (int32_t k = 4; k < n; ++k)
      if ((cbp >> (n - 1 - k)) & 1) u += energy_of(k);
    m->cost = (u + (u >> 1)) >> 1;
  }
  m->upper_sum = static_cast<uint16_t>((blocks[0] + blocks[64]) * 8 + 0x4000);
  m->lower_sum = static_cast<uint16_t>((blocks[128] + blocks[192]) * 8 + 0x4000);
  m->skipped |= 2;
}
