// Pass-through decoder, header layer: the start-code loop, the sequence, extension, GOP and
// picture headers read through the shared header parsers, and the picture set-up with its
// reference buffers.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mpeg_video_headers.h"
#include "mpeg_video_tables.h"
#include "passthrough_headers.h"
#include "passthrough_slices.h"
#include "status.h"

using zandu::mpgv::mpeg_bit_reader;
using zandu::mpgv::mpeg_header_values;

namespace {

void* crt_allocate(size_t n) { return std::malloc(n); }
void crt_release(void* p) { std::free(p); }
// Both output callbacks start as this function, so the pointers are non-null after
// raw_decoder_init and again after raw_decoder_attach_input.
void no_output(void*, uint8_t* const*, int32_t, int32_t) {}

// Largest picture the decoder sets itself up for (the syntax allows 14-bit sizes).
constexpr int32_t kMaxDimension = 16383;

// Turns the fourth byte of a start code into one RAW_KIND bit, so that decode_loop can test it
// against stop_mask and skip_mask and collect it in the status word. Slice codes 0x01 to 0xAF
// share one kind; the code itself goes on to decode_slice, because it holds the slice's row.
uint32_t kind_of(uint32_t code) {
  if (code == 0x00) return RAW_KIND_PICTURE;
  if (code >= 0x01 && code <= 0xAF) return RAW_KIND_SLICE;
  switch (code) {
    case 0xB3: return RAW_KIND_SEQUENCE;
    case 0xB5: return RAW_KIND_EXTENSION;
    case 0xB8: return RAW_KIND_GOP;
    case 0xB7: return RAW_KIND_SEQUENCE_END;
    case 0xB2: return RAW_KIND_USER_DATA;
    default: return RAW_KIND_OTHER;
  }
}

// Geometry of the sequence values now in the decoder; false when they describe no picture.
struct geometry {
  int32_t mb_width, mb_height, blocks;
};
// Fills `g` and returns true when the sizes and the chroma format are in range; on false `g` is
// left as it was. Sequence set-up uses it to size the buffers, and setup_picture uses it to check
// that the current header values still fit them.
bool geometry_of(const raw_decoder* d, geometry* g) {
  if (d->horizontal_size <= 0 || d->vertical_size <= 0 || d->horizontal_size > kMaxDimension ||
      d->vertical_size > kMaxDimension || d->chroma_format < 1 || d->chroma_format > 3)
    return false;
  g->mb_width = (d->horizontal_size + 15) / 16;
  // Interlaced MPEG-2 rounds the height up to a multiple of 32, so that each field gets whole
  // macroblock rows. A height of 720 gives 45 rows when progressive, but 2 * ((720 + 31) / 32) =
  // 46 when interlaced.
  g->mb_height = (d->progressive_sequence || !d->mpeg2) ? (d->vertical_size + 15) / 16
                                                        : 2 * ((d->vertical_size + 31) / 32);
  // Four luma blocks plus two, four or eight chroma blocks per macroblock.
  g->blocks = d->chroma_format == 1 ? 6 : d->chroma_format == 2 ? 8 : 12;
  return true;
}

// The shared header parsers work on `d->headers`. Before each, the values it builds on are
// taken from the decoder's own (which the copy set-up may have filled in); after it, the
// decoder's values are taken from the record in the decoder's conventions (f_codes as coded,
// matrices of 8-bit entries).
void load_values(raw_decoder* d) {
  mpeg_header_values& h = d->headers;
  h.horizontal_size = d->horizontal_size;
  h.vertical_size = d->vertical_size;
  // The decoder's bit rate may hold extension bits above the 18 bits of the sequence header, so
  // they are masked off before the record is used again.
  h.bit_rate_value = d->bit_rate & 0x3FFFF;
  h.mpeg2 = d->mpeg2;
  h.chroma_format = d->chroma_format;
  h.progressive_sequence = d->progressive_sequence;
  h.picture_structure = d->picture_structure;
  h.top_field_first = d->top_field_first;
  h.repeat_first_field = d->repeat_first_field;
  for (int i = 0; i < 64; ++i) {
    h.intra_matrix[i] = d->matrix[0][i];
    h.non_intra_matrix[i] = d->matrix[1][i];
    h.chroma_intra_matrix[i] = d->matrix[2][i];
    h.chroma_non_intra_matrix[i] = d->matrix[3][i];
  }
}

// The record was filled from the decoder's matrices by load_values, so an entry the parser does
// not write comes back here with its old value. Calling this without that earlier load would store
// stale matrices.
void store_matrices(raw_decoder* d) {
  const mpeg_header_values& h = d->headers;
  for (int i = 0; i < 64; ++i) {
    d->matrix[0][i] = static_cast<uint8_t>(h.intra_matrix[i]);
    d->matrix[1][i] = static_cast<uint8_t>(h.non_intra_matrix[i]);
    d->matrix[2][i] = static_cast<uint8_t>(h.chroma_intra_matrix[i]);
    d->matrix[3][i] = static_cast<uint8_t>(h.chroma_non_intra_matrix[i]);
  }
}

// A header whose fixed part the unit does not hold is read past.
void parse_sequence_header(raw_decoder* d) {
  load_values(d);
  const mpeg_header_values& h = d->headers;
  // The decoder's own fields are written after this test, so a header that fails to parse leaves
  // the previous sequence values in force.
  if (!zandu::mpgv::parse_sequence_header_fields(d->headers, d->reader)) return;
  d->horizontal_size = h.horizontal_size;
  d->vertical_size = h.vertical_size;
  d->aspect_ratio = h.aspect_ratio_information;
  // Codes above 8 are folded into the low three bits: 9 becomes 1 and 15 becomes 7, while 8 stays
  // 8.
  d->frame_rate_code = h.frame_rate_code > 8 ? h.frame_rate_code & 7 : h.frame_rate_code;
  d->bit_rate = h.bit_rate_value;
  d->vbv_buffer_size = h.vbv_buffer_size_value;
  d->constrained_parameters = h.constrained_parameters_flag;
  store_matrices(d);
  // An MPEG-1 stream needs nothing more; a sequence extension turns the values to MPEG-2.
  d->mpeg2 = 0;
  // These are the values of a progressive 4:2:0 stream made of frame pictures. They must be reset
  // at each sequence header, or values from an earlier MPEG-2 sequence would carry over into an
  // MPEG-1 one.
  d->chroma_format = 1;
  d->progressive_sequence = 1;
  d->progressive_frame = 1;
  d->picture_structure = 3;
  d->frame_pred_frame_dct = 1;
}

void store_picture_coding_extension(raw_decoder* d) {
  const mpeg_header_values& h = d->headers;
  // The record holds each code less one, while the decoder keeps the coded value, so a recorded 0
  // becomes 1. The range is not checked here; read_vector rejects values outside 1 to 9 when a
  // vector needs them.
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < 2; ++t) d->f_code[s][t] = h.f_code[s][t] + 1;
  d->intra_dc_precision = h.intra_dc_precision;
  d->picture_structure = h.picture_structure;
  d->top_field_first = h.top_field_first;
  d->frame_pred_frame_dct = h.frame_pred_frame_dct;
  d->concealment_motion_vectors = h.concealment_motion_vectors;
  d->q_scale_type = h.q_scale_type;
  d->intra_vlc_format = h.intra_vlc_format;
  d->alternate_scan = h.alternate_scan;
  d->repeat_first_field = h.repeat_first_field;
  d->chroma_420_type = h.chroma_420_type;
  d->progressive_frame = h.progressive_frame;
  d->composite_display = h.composite_display_flag;
  if (d->composite_display) {
    d->v_axis = h.v_axis;
    d->field_sequence = h.field_sequence;
    d->sub_carrier = h.sub_carrier;
    d->burst_amplitude = h.burst_amplitude;
    d->sub_carrier_phase = h.sub_carrier_phase;
  }
}

void parse_extension(raw_decoder* d) {
  load_values(d);
  mpeg_header_values& h = d->headers;
  mpeg_bit_reader& r = d->reader;
  // The four-bit identifier is consumed here, so the parsers called below start at the first bit
  // after it. An unknown identifier falls through to the default case, and decode_loop then
  // searches for the next start code.
  switch (r.get_bits(4)) {
    case 1:  // sequence extension
      if (!zandu::mpgv::parse_sequence_extension(h, r)) break;
      // A sequence header sets this back to 0, so the sequence extension has to follow each
      // repeated header for the stream to stay MPEG-2.
      d->mpeg2 = 1;
      d->profile_and_level = h.profile << 4 | h.level;
      d->progressive_sequence = h.progressive_sequence;
      d->chroma_format = h.chroma_format;
      d->horizontal_size = h.horizontal_size;
      d->vertical_size = h.vertical_size;
      d->bit_rate = static_cast<int32_t>(h.bit_rate / 400);  // the 18 bits and the extension above them
      // The low 10 bits come from the sequence header and the extension goes above them: 112 with
      // an extension of 1 gives 112 + 1024 = 1136. The mask drops an earlier extension, so parsing
      // the extension twice does not mix two values.
      d->vbv_buffer_size = (d->vbv_buffer_size & 0x3FF) | h.vbv_buffer_size_extension << 10;
      d->low_delay = h.low_delay;
      d->frame_rate_extension_n = h.frame_rate_extension_n;
      d->frame_rate_extension_d = h.frame_rate_extension_d;
      break;
    case 2:  // sequence display extension
      if (!zandu::mpgv::parse_sequence_display_extension(h, r)) break;
      d->video_format = h.video_format;
      d->colour_primaries = h.colour_primaries;
      d->transfer_characteristics = h.transfer_characteristics;
      d->matrix_coefficients = h.matrix_coefficients;
      d->display_horizontal_size = h.display_horizontal_size;
      d->display_vertical_size = h.display_vertical_size;
      break;
    case 3:  // quantiser matrix extension; a luma matrix also serves chroma until chroma's own
      zandu::mpgv::parse_quant_matrix_extension(h, r);
      store_matrices(d);
      break;
    case 4:  // copyright extension: nothing of it is used
      r.skip_bits_long(84);
      break;
    case 7:  // picture display extension: the offsets are not used
      zandu::mpgv::parse_picture_display_extension(h, r);
      break;
    case 8:
      // Without a sequence extension this one is ignored, because parse_picture_header has already
      // set the fixed MPEG-1 coding values.
      if (d->mpeg2 && zandu::mpgv::parse_picture_coding_extension(h, r)) store_picture_coding_extension(d);
      break;
    default: break;
  }
}

void parse_gop_header(raw_decoder* d) {
  const mpeg_header_values& h = d->headers;
  if (!zandu::mpgv::parse_gop_header_fields(d->headers, d->reader)) return;
  // Packs the time code into one integer with the pictures in the lowest six bits. For 01:02:03:04
  // with the marker set and no drop-frame flag this gives 524288 + 16384 + 4096 + 192 + 4 =
  // 544964.
  d->gop_time_code = h.drop_frame_flag << 24 | h.time_code_hours << 19 | h.time_code_minutes << 13 |
                     h.time_code_marker << 12 | h.time_code_seconds << 6 | h.time_code_pictures;
  d->closed_gop = h.closed_gop;
  d->broken_link = h.broken_link;
}

// Kinds that end an open picture. Slices, extensions and user data are left out because they may
// occur inside one.
constexpr uint32_t kPictureStopMask =
    RAW_KIND_SEQUENCE | RAW_KIND_GOP | RAW_KIND_PICTURE | RAW_KIND_SEQUENCE_END | RAW_KIND_OTHER;

void parse_picture_header(raw_decoder* d, raw_input* in) {
  // raw_decoder_attach_input sets this bit, so slices found before the first picture header of new
  // input are skipped.
  in->skip_mask &= ~RAW_KIND_SLICE;
  const mpeg_header_values& h = d->headers;
  if (zandu::mpgv::parse_picture_header_fields(d->headers, d->reader)) {
    d->temporal_reference = h.temporal_reference;
    d->picture_coding_type = h.picture_coding_type;
    d->vbv_delay = h.vbv_delay;
  } else {
    // Type 0 fails the type check in setup_picture, so the slices are passed over and the picture
    // is reported with an error.
    d->picture_coding_type = 0;  // no picture to decode
  }
  const int32_t type = d->picture_coding_type;
  // Cleared first so that a flag from an earlier P or B picture cannot act on a picture that
  // carries none.
  d->full_pel[0] = d->full_pel[1] = 0;
  if (type == VENC_PICTURE_P || type == VENC_PICTURE_B) {
    d->full_pel[0] = h.full_pel_forward_vector;
    d->mpeg1_f_code[0] = h.forward_f_code + 1;
  }
  if (type == VENC_PICTURE_B) {
    d->full_pel[1] = h.full_pel_backward_vector;
    d->mpeg1_f_code[1] = h.backward_f_code + 1;
  }
  // For MPEG-2 these fields arrive later, in the picture coding extension. That is why
  // setup_picture waits for the first slice and is not called from here.
  if (!d->mpeg2) {
    // MPEG-1 pictures carry their vector ranges here and use the fixed MPEG-1 coding tools.
    for (int s = 0; s < 2; ++s) d->f_code[s][0] = d->f_code[s][1] = d->mpeg1_f_code[s];
    d->intra_dc_precision = 0;
    d->picture_structure = 3;
    d->frame_pred_frame_dct = 1;
    d->concealment_motion_vectors = 0;
    d->q_scale_type = 0;
    d->intra_vlc_format = 0;
    d->alternate_scan = 0;
    d->progressive_frame = 1;
  }
  in->stop_mask = kPictureStopMask;
  // A plain assignment, not an OR: it also drops RAW_SLICE_PREDICTION_SET from the previous
  // picture, so setup_picture runs again for this one.
  in->slice_state = RAW_SLICE_IN_PICTURE;
}

}  // namespace

// ---- reader position -----------------------------------------------------------------------

const uint8_t* raw_reader_position(const raw_decoder* d) { return d->reader.position_after_consumed(); }

// Moves the reader without counting the distance as bits read. If the move takes the reader's
// count from 100 to 160, skipped_bits grows by 60 and raw_bits_read still gives 100; a move
// backwards adds a negative amount in the same way.
void raw_reader_seek(raw_decoder* d, const uint8_t* position) {
  const int64_t before = d->reader.bits_consumed();
  d->reader.seek(position);
  d->skipped_bits += d->reader.bits_consumed() - before;
}

uint64_t raw_bits_read(const raw_decoder* d) {
  return static_cast<uint64_t>(d->reader.bits_consumed() - d->skipped_bits);
}

// ---- decoder objects -----------------------------------------------------------------------

void raw_decoder_init(raw_decoder* d, raw_input* in) {
  *d = raw_decoder{};
  std::memset(in, 0, sizeof *in);
  // The two functions form a pair: a buffer obtained from one is given back to the other, so
  // replace both together and before sequence set-up. The reset above forgets buffer pointers
  // without freeing them, so a decoder that holds buffers must be released before it is
  // initialised again.
  d->allocate = crt_allocate;
  d->release = crt_release;
  d->output_begin = d->output_rows = no_output;
  d->chroma_format = 1;
  d->progressive_sequence = 1;
  d->picture_structure = 3;
  d->frame_pred_frame_dct = 1;
  d->progressive_frame = 1;
  // Matrix order is intra, non-intra, chroma intra, chroma non-intra. Entries are in raster order,
  // since read_block indexes them by the position after the scan.
  std::memcpy(d->matrix[0], zandu::mpgv::default_intra_matrix, 64);
  std::memcpy(d->matrix[2], zandu::mpgv::default_intra_matrix, 64);
  std::memset(d->matrix[1], 16, 64);
  std::memset(d->matrix[3], 16, 64);
  d->initialised = 1;
}

// Frees the buffers and clears their records, so a second call finds nothing to free. With the
// set-up size at zero, setup_picture treats pictures as undecodable until
// raw_decoder_setup_sequence succeeds again.
void raw_decoder_release(raw_decoder* d) {
  for (raw_picture_buffer* b : {&d->newest, &d->older, &d->bpic}) {
    if (b->own != nullptr && d->release != nullptr) d->release(b->own);
    *b = raw_picture_buffer{};
  }
  d->target = nullptr;
  d->setup_mb_width = d->setup_mb_height = 0;
}

int32_t raw_decoder_setup_sequence(raw_decoder* d, raw_input* in) {
  // Releasing first lets the function be called again for a new picture size without losing the
  // old buffers.
  raw_decoder_release(d);
  d->reader.init(nullptr, 0);
  d->skipped_bits = 0;
  in->slice_state = 0;
  d->expected_structure = 0;
  geometry g{};
  if (!geometry_of(d, &g)) return 1;
  d->mb_width = g.mb_width;
  d->mb_height = g.mb_height;
  d->blocks = g.blocks;
  d->coded_width = 16 * g.mb_width;
  d->coded_height = 16 * g.mb_height;
  // For 720 x 576 in 4:2:0 the chroma planes are 360 x 288; in 4:2:2 they are 360 x 576, and in
  // 4:4:4 they match luma.
  d->chroma_width = d->chroma_format == 3 ? d->coded_width : g.mb_width * 8;
  d->chroma_height = d->chroma_format == 1 ? d->coded_height / 2 : d->coded_height;
  // A stride is raised when it is too small and never lowered, so a larger one chosen by the
  // caller is kept.
  if (d->luma_stride < d->coded_width) d->luma_stride = d->coded_width;
  if (d->chroma_stride < d->chroma_width) d->chroma_stride = d->chroma_width;
  // setup_picture compares later header values with these three. A new sequence header with
  // another size makes pictures undecodable until this function has run for it.
  d->setup_mb_width = g.mb_width;
  d->setup_mb_height = g.mb_height;
  d->setup_chroma_format = d->chroma_format;
  d->predict = nullptr;
  select_prediction_drivers(&d->predict, d->chroma_format);

  const size_t luma = static_cast<size_t>(d->luma_stride) * d->coded_height;
  const size_t chroma = static_cast<size_t>(d->chroma_stride) * d->chroma_height;
  for (raw_picture_buffer* b : {&d->newest, &d->older, &d->bpic}) {
    auto* p = static_cast<uint8_t*>(d->allocate(luma + 2 * chroma));
    if (p == nullptr) {
      // Releasing here also frees the buffers allocated in earlier passes of the loop, so a
      // failure leaves no partial set behind.
      raw_decoder_release(d);
      return 1;
    }
    // New planes start as video black, luma 16 and chroma 128. One allocation holds the three
    // planes, so freeing `own` frees them together.
    std::memset(p, 16, luma);
    std::memset(p + luma, 128, 2 * chroma);
    b->own = p;
    b->plane[0] = p;
    b->plane[1] = p + luma;
    b->plane[2] = p + luma + chroma;
    b->flags = 0;
  }
  d->target = &d->newest;
  return 0;
}

void raw_decoder_attach_input(raw_decoder* d, raw_input* in) {
  in->decode_level = 0;
  d->output_begin = d->output_rows = no_output;
  in->status = 0;
  in->stop_mask = 0;
  // New input may begin in the middle of a picture, so slices stay masked until a picture header
  // has been parsed.
  in->skip_mask = RAW_KIND_SLICE;
  in->completion_mask = RAW_STATUS_PICTURE_COMPLETE;
  in->slice_state = 0;
}

// ---- picture set-up ------------------------------------------------------------------------

namespace {

void copy_planes(uint8_t* dst[3], const raw_picture_buffer& b) {
  // Copies pointers, not samples. The references therefore keep naming the same memory even if
  // `newest` and `older` are swapped later.
  for (int c = 0; c < 3; ++c) dst[c] = b.plane[c];
}

// Reference rotation, decode decision and prediction references, at the first slice (or
// the end) of a picture, once its extensions have been read.
void setup_picture(raw_decoder* d, raw_input* in) {
  // Both the first slice and the end of the picture call this function. Running it twice for one
  // picture would swap the reference buffers twice.
  if (in->slice_state & RAW_SLICE_PREDICTION_SET) return;
  in->slice_state |= RAW_SLICE_PREDICTION_SET;
  const int32_t type = d->picture_coding_type;
  const bool field = d->picture_structure != 3;

  geometry g{};
  // The picture must match the size and chroma format the buffers were made for. A field picture
  // also needs MPEG-2 and an even number of macroblock rows, since each field takes half of them.
  const bool usable = d->setup_mb_width != 0 && geometry_of(d, &g) && g.mb_width == d->setup_mb_width &&
                      g.mb_height == d->setup_mb_height && d->chroma_format == d->setup_chroma_format &&
                      type >= 1 && type <= 4 && d->picture_structure != 0 &&
                      (!field || (d->mpeg2 && (g.mb_height & 1) == 0));

  d->second_field = 0;
  // end_picture leaves the opposite parity here after a first field. After a top field (1) the
  // expected value is 2: a bottom field then becomes the second field, while a frame or another
  // top field starts a new picture.
  if (d->expected_structure != 0) {
    if (field && d->picture_structure == d->expected_structure) d->second_field = 1;
    d->expected_structure = 0;
  }
  if (!d->second_field) {
    d->picture_error = 0;
    const int32_t L = in->decode_level;
    bool decode = false;
    if (type == VENC_PICTURE_I || type == VENC_PICTURE_P) {
      // The last reference becomes `older`, the forward reference, and the oldest buffer is reused
      // as the target. The contents of the two records are swapped, so `target` can keep pointing
      // at `newest`.
      std::swap(d->newest, d->older);
      d->target = &d->newest;
      d->newest.flags &= ~(RAW_BUFFER_INCOMPLETE_1 | RAW_BUFFER_INCOMPLETE_2);
      if (!field) d->newest.flags &= ~(RAW_BUFFER_TOP_FIELD | RAW_BUFFER_BOTTOM_FIELD);
      if (type == VENC_PICTURE_I) {
        decode = L <= 2;
        d->p_count = 0;
      } else {
        // A raised decode level drops B pictures at 1 and P pictures at 2. A P picture also needs
        // `older`, the former newest picture, to hold something to predict from.
        decode = L < 2 && (d->older.flags & RAW_BUFFER_HOLDS_PICTURE);
        ++d->p_count;
      }
    } else {
      d->target = &d->bpic;
      if (type == VENC_PICTURE_B) {
        const bool older = (d->older.flags & RAW_BUFFER_HOLDS_PICTURE) != 0;
        decode = L == 0 && (d->newest.flags & RAW_BUFFER_HOLDS_PICTURE) &&
                 ((d->p_count != 0 && older) || (d->p_count == 0 && (d->closed_gop || (!d->broken_link && older))));
      } else {
        decode = L <= 2;
      }
    }
    d->decoding = decode && usable ? 1 : 0;
  } else {
    // The second field shares its target with the first, so it is decoded only if the first one
    // was.
    d->decoding = d->decoding && usable ? 1 : 0;
  }
  if (!usable) d->picture_error |= 2;

  if (usable) {
    d->mb_width = g.mb_width;
    d->mb_height = g.mb_height;
    d->blocks = g.blocks;
  }
  // A field covers half of the frame's macroblocks: 45 x 36 gives 1620 for a frame and 810 for a
  // field.
  in->mb_count = d->mb_width * d->mb_height / (field ? 2 : 1);
  if (type == VENC_PICTURE_B) {
    copy_planes(d->forward_ref, d->older);
    copy_planes(d->backward_ref, d->newest);
  } else {
    copy_planes(d->forward_ref, d->older);
    copy_planes(d->backward_ref, d->newest);
  }
  // The second field of a P frame predicts the opposite parity from the first field.
  copy_planes(d->second_field_ref, d->newest);
  d->error = 0;
}

// Slice header and the first macroblock address of the slice; then its macroblocks.
void decode_slice(raw_decoder* d, raw_input* in, uint32_t code) {
  mpeg_bit_reader* r = &d->reader;
  setup_picture(d, in);
  if (!d->decoding) return;
  in->slice_vertical_position = static_cast<int32_t>(code);
  in->slice_vertical_position_extension = (d->mpeg2 && d->vertical_size > 2800) ? static_cast<int32_t>(r->get_bits(3)) : 0;
  const int32_t qsc = static_cast<int32_t>(r->get_bits(5));
  // MPEG-1 uses the five-bit code as it is. MPEG-2 doubles it, so 10 gives 20, or looks it up in
  // the non-linear table.
  d->quantiser_scale = !d->mpeg2 ? qsc : d->q_scale_type ? zandu::mpgv::non_linear_quantiser_scale[qsc] : 2 * qsc;
  while (r->get_bits(1) && !r->overrun()) r->skip_bits(8);
  in->slice_state |= RAW_SLICE_HEADER_READ;

  // The row counts from zero. In pictures taller than 2800 lines the three extension bits extend
  // it: extension 1 with code 5 gives 128 + 5 - 1 = row 132.
  const int32_t row = in->slice_vertical_position_extension * 128 + static_cast<int32_t>(code) - 1;
  const int32_t rows = d->mb_width > 0 ? in->mb_count / d->mb_width : 0;
  if (row >= rows || qsc == 0) {
    // Bit 1 marks a position outside the picture and bit 2 marks damaged data; end_picture turns
    // them into two separate status flags.
    d->picture_error |= row >= rows ? 1 : 2;
    in->slice_state &= ~RAW_SLICE_HEADER_READ;
    return;
  }
  // First macroblock address increment (escapes add 33, stuffing is skipped).
  const int32_t inc = raw_read_address_increment(r, in->mb_count);
  if (inc <= 0 || r->overrun()) {
    d->picture_error |= 2;
    in->slice_state &= ~RAW_SLICE_HEADER_READ;
    if (r->overrun()) in->slice_state |= RAW_SLICE_OUT_OF_INPUT;
    return;
  }
  // An increment of 1 means the first macroblock of the row, hence the - 1: row 2 in a picture 45
  // wide gives address 90.
  const int64_t address = static_cast<int64_t>(inc) + static_cast<int64_t>(row) * d->mb_width - 1;
  if (address >= in->mb_count) {
    d->picture_error |= 1;
    in->slice_state &= ~RAW_SLICE_HEADER_READ;
    return;
  }
  in->mb_address = static_cast<int32_t>(address);
  in->dc_pred[0] = in->dc_pred[1] = in->dc_pred[2] = 128 << d->intra_dc_precision;
  std::memset(in->pmv, 0, sizeof in->pmv);
  in->last_type = 0;
  in->slice_state = (in->slice_state & ~RAW_SLICE_HEADER_READ) | RAW_SLICE_DECODING;
  const int32_t result = raw_decode_slices(d, in);
  in->slice_state &= ~RAW_SLICE_DECODING;
  // A result of -1 means the address reached the end of the picture and 768 that the input ran
  // out. A slice that ends normally gives 0, and so does damage, which is told apart by d->error.
  if (result == -1) in->status |= RAW_STATUS_ALL_MACROBLOCKS;
  if (result == 768) in->slice_state |= RAW_SLICE_OUT_OF_INPUT;
  if (d->error) d->picture_error |= 2;
  d->error = 0;
}

// Step 6: a frame (or second field) completes; after a first field the second is awaited.
// True when the call is to return.
bool end_picture(raw_decoder* d, raw_input* in) {
  // A picture may end without a slice having been handled; the reference rotation and the decode
  // decision still have to take place.
  setup_picture(d, in);
  const bool field = d->picture_structure != 3;
  raw_picture_buffer* t = d->target;
  if (d->decoding && t != nullptr) {
    t->flags |= RAW_BUFFER_HOLDS_PICTURE;
    if (field) t->flags |= d->picture_structure == 1 ? RAW_BUFFER_TOP_FIELD : RAW_BUFFER_BOTTOM_FIELD;
    if (!(in->status & RAW_STATUS_ALL_MACROBLOCKS))
      t->flags |= d->second_field ? RAW_BUFFER_INCOMPLETE_2 : RAW_BUFFER_INCOMPLETE_1;
  }
  // Both are cleared before the return, so that after a first field decode_loop can go on and
  // parse the very start code that ended it.
  in->slice_state = 0;
  in->stop_mask = 0;
  if (field && !d->second_field) {
    d->expected_structure = d->picture_structure == 1 ? 2 : 1;
    // The second field has to reach its own last macroblock, so the first field's mark must not
    // count for it.
    in->status &= ~RAW_STATUS_ALL_MACROBLOCKS;
    return false;
  }
  d->expected_structure = 0;
  in->status |= RAW_STATUS_PICTURE_COMPLETE;
  if (t != nullptr) {
    if (t->flags & RAW_BUFFER_INCOMPLETE_1) in->status |= RAW_STATUS_INCOMPLETE_1;
    if (t->flags & RAW_BUFFER_INCOMPLETE_2) in->status |= RAW_STATUS_INCOMPLETE_2;
  }
  if (d->picture_error & 1) in->status |= RAW_STATUS_ERROR_1;
  if (d->picture_error & 2) in->status |= RAW_STATUS_ERROR_2;
  return true;
}

// The next start code at or after the reader's position (its first byte), or null; the bytes
// searched are skipped, not read.
const uint8_t* find_start_code(raw_decoder* d) {
  // Moves to a byte boundary first, dropping the rest of a partly read byte; the dropped bits
  // count as skipped, not read.
  raw_reader_seek(d, raw_reader_position(d));
  const int64_t before = d->reader.bits_consumed();
  const bool found = d->reader.next_start_code() >= 0;
  d->skipped_bits += d->reader.bits_consumed() - before;
  return found ? d->reader.current : nullptr;
}

// Finds a start code, ends the open picture if the code's kind is in the stop mask, then sends the
// code to its parser. Header parsers leave their values in the decoder, setup_picture turns them
// into a decode decision at the first slice, and decode_slice passes the macroblocks to
// raw_decode_slices. The loop runs until a frame or second field completes, the sequence ends or
// the input has no further start code.
int32_t decode_loop(raw_decoder* d, raw_input* in) {
  mpeg_bit_reader* r = &d->reader;
  for (;;) {
    const uint8_t* sc = r->overrun() ? nullptr : find_start_code(d);
    if (sc == nullptr) {
      raw_reader_seek(d, r->end);
      // The end of the input also closes an open picture. After a first field end_picture returns
      // false, and more input is asked for.
      if ((in->slice_state & RAW_SLICE_IN_PICTURE) && end_picture(d, in)) return RAW_PICTURE_DONE;
      return RAW_NEED_INPUT;
    }
    const uint32_t code = sc[3];
    const uint32_t kind = kind_of(code);
    in->status |= RAW_STATUS_START_CODE | (kind << 8);
    if (in->stop_mask & kind) {
      // Moves back to the first byte of the start code, so that if the call returns here the
      // caller's next call reads the same code again.
      raw_reader_seek(d, sc);
      if (in->slice_state & RAW_SLICE_IN_PICTURE) {
        if (end_picture(d, in)) return RAW_PICTURE_DONE;
      } else {
        return RAW_NEED_INPUT;
      }
    }
    raw_reader_seek(d, sc + 4);
    if (in->skip_mask & kind) continue;
    switch (kind) {
      case RAW_KIND_PICTURE: parse_picture_header(d, in); break;
      case RAW_KIND_SLICE:
        if (in->slice_state & RAW_SLICE_IN_PICTURE) decode_slice(d, in, code);
        break;
      case RAW_KIND_SEQUENCE: parse_sequence_header(d); break;
      case RAW_KIND_EXTENSION:
        // Once a picture's slices have begun, its coding values and the sequence are fixed.
        if (!(in->slice_state & RAW_SLICE_PREDICTION_SET)) parse_extension(d);
        break;
      case RAW_KIND_GOP: parse_gop_header(d); break;
      case RAW_KIND_SEQUENCE_END: return RAW_SEQUENCE_END;
      default: break;  // user data and other codes: read past up to the next start code
    }
    // Header fields never make a picture undecodable by themselves; slices report damage.
    if (kind != RAW_KIND_SLICE) d->error = 0;
  }
}

}  // namespace

int32_t raw_decode_picture(raw_decoder* d, raw_input* in, const uint8_t** data, uint32_t* count, uint32_t) {
  in->status = 0;
  if (data == nullptr || count == nullptr || *data == nullptr) return RAW_NEED_INPUT;
  d->reader.init(*data, *count);
  d->skipped_bits = 0;
  in->bits_at_callback = 0;
  const int32_t result = decode_loop(d, in);
  if (in->status & in->completion_mask) in->status |= RAW_STATUS_COMPLETION;
  const uint8_t* p = raw_reader_position(d);
  // The position is held to the end of the input, so the subtraction below cannot make the
  // remaining count wrap round.
  if (p > d->reader.end) p = d->reader.end;
  *count -= static_cast<uint32_t>(p - *data);
  *data = p;
  return result;
}
