// Header parsing of MPEG-1/2 video: sequence, extensions, GOP, picture, user data, slice.
#include "mpeg_video_headers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zandu::mpgv {

// Unpacks MPEG-1/2 headers from a bit reader into one mpeg_header_values record that outlives each
// header, so later headers compare with and refine what earlier ones stored. The sequence, GOP and
// picture parsers read their fixed fields, then pass the reader to a shared loop that takes
// extensions and user data up to the next other start code. A sequence header puts the record back
// to MPEG-1; the sequence extension must follow to turn MPEG-2 on and complete sizes and rates.
// The slice parser only reads the record and fills its own output.
mpeg_header_values::mpeg_header_values() {
  std::copy(std::begin(default_intra_matrix), std::end(default_intra_matrix), intra_matrix);
  std::fill(std::begin(non_intra_matrix), std::end(non_intra_matrix), uint16_t(16));
  std::copy(std::begin(intra_matrix), std::end(intra_matrix), chroma_intra_matrix);
  std::copy(std::begin(non_intra_matrix), std::end(non_intra_matrix), chroma_non_intra_matrix);
  scan = zigzag_scan;
}

namespace {

// 64 values of 8 bits in zigzag order into their natural positions.
void read_matrix(mpeg_bit_reader& r, uint16_t* matrix) {
  // Matrices are sent in zigzag order even when the picture uses the alternate scan: the third
  // value (i = 2) lands at raster index 8, the start of the second row.
  for (int i = 0; i < 64; ++i) matrix[zigzag_scan[i]] = uint16_t(r.get_bits(8));
}

void copy_matrix(const uint16_t* from, uint16_t* to) { std::memcpy(to, from, 64 * sizeof(uint16_t)); }

// A user-data block: from its start code (at the byte position) up to the next start code of
// the unit, or to the unit's end less a trailing start-code prefix.
void read_user_data(const mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink) {
  const uint8_t* first = r.byte_position();
  // Without this step the search below would find the block's own start code again. The sink still
  // receives those four bytes, because first was taken before it.
  r.skip_start_code();
  const int32_t next = r.next_start_code();
  const uint8_t* last;
  if (next != -1) {
    last = r.current;
  } else {
    last = r.end;
    // A 00 00 01 at the very end is the start of a code whose last byte is not in the unit, so it
    // is not user data. Seven bytes are the block's own start code plus that prefix.
    if (last - first >= 7 && last[-3] == 0 && last[-2] == 0 && last[-1] == 1) last -= 3;
    // With the reader at the end, the caller's next search returns -1 and its loop finishes.
    r.seek(r.end);
  }
  if (sink && last > first) sink->on_user_data(h.unit_start_code, first, int32_t(last - first));
}

}  // namespace

bool parse_sequence_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink) {
  if (!parse_sequence_header_fields(h, r)) return false;
  parse_extensions_and_user_data(h, r, sink);
  return true;
}

bool parse_sequence_header_fields(mpeg_header_values& h, mpeg_bit_reader& r) {
  // The fields with both matrix flags clear take 64 bits, so a shorter header is refused before
  // the record is touched.
  if (r.bytes_left() < 8) return false;
  h.progressive_sequence = 1;
  h.frame_rate_extension_n = 0;
  h.frame_rate_extension_d = 0;
  // The old state has to be noted before mpeg2 is cleared; the sequence extension sets it again.
  if (h.mpeg2) h.change_bits |= kChangeWasMpeg2;
  h.mpeg2 = 0;

  const int32_t width = int32_t(r.get_bits(12));
  // The header carries only the low 12 bits, so a stored width of 4096 or more also counts as
  // changed here.
  if (width != (h.horizontal_size & 0xFFF) || (h.horizontal_size >> 12) != 0) h.change_bits |= kChangeSize;
  h.horizontal_size = width;
  const int32_t height = int32_t(r.get_bits(12));
  if (height != (h.vertical_size & 0xFFF) || (h.vertical_size >> 12) != 0) h.change_bits |= kChangeSize;
  h.vertical_size = height;
  h.aspect_ratio_information = int32_t(r.get_bits(4));
  h.frame_rate_code = int32_t(r.get_bits(4));
  h.bit_rate_value = int32_t(r.get_bits(16)) << 2;
  h.bit_rate_value |= int32_t(r.get_bits(2));
  r.skip_bit();  // marker
  h.vbv_buffer_size_value = int32_t(r.get_bits(10));
  h.constrained_parameters_flag = int32_t(r.get_bit());

  // A matrix that is flagged but does not fit in the remaining bytes is replaced by the default
  // one.
  if (r.get_bit() && r.bytes_left() >= 64) {
    read_matrix(r, h.intra_matrix);
  } else {
    std::copy(std::begin(default_intra_matrix), std::end(default_intra_matrix), h.intra_matrix);
  }
  if (r.get_bit() && r.bytes_left() >= 64) {
    read_matrix(r, h.non_intra_matrix);
  } else {
    std::fill(std::begin(h.non_intra_matrix), std::end(h.non_intra_matrix), uint16_t(16));
  }
  // Chroma uses the luma matrices until a quant matrix extension loads its own.
  copy_matrix(h.intra_matrix, h.chroma_intra_matrix);
  copy_matrix(h.non_intra_matrix, h.chroma_non_intra_matrix);
  // The coded unit is 400 bit/s: a value of 15000 means 6,000,000 bit/s.
  h.bit_rate = int64_t(h.bit_rate_value) * 400;

  // Whole nominal rates: the 1000/1001 variants (codes 1, 4 and 7) share the value of codes 2, 5
  // and 8. Codes outside 1..8 keep the previous rate.
  switch (h.frame_rate_code) {
    case 1:
    case 2: h.frame_rate = 24; break;
    case 3: h.frame_rate = 25; break;
    case 4:
    case 5: h.frame_rate = 30; break;
    case 6: h.frame_rate = 50; break;
    case 7:
    case 8: h.frame_rate = 60; break;
    default: break;
  }
  return true;
}

// Each pass searches afresh from the byte position, so an extension that was refused or only
// partly read does not stop the loop. The start code that ends it is left unconsumed for the
// caller.
void parse_extensions_and_user_data(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink) {
  if (r.bytes_left() <= 3) return;
  for (;;) {
    const int32_t code = r.next_start_code();
    if (code == 0x1B2) {
      read_user_data(h, r, sink);
      continue;
    }
    if (code != 0x1B5) return;
    r.skip_start_code();
    // The identifier is consumed here, so each extension parser starts at the field after it.
    switch (r.get_bits(4)) {
      case 1: parse_sequence_extension(h, r); break;
      case 2: parse_sequence_display_extension(h, r); break;
      case 3: parse_quant_matrix_extension(h, r); break;
      case 7: parse_picture_display_extension(h, r); break;
      case 8: parse_picture_coding_extension(h, r); break;
      case 9: r.skip_bits_long(46); break;   // picture spatial scalable extension
      case 10: r.skip_bits_long(23); break;  // picture temporal scalable extension
      default: break;                        // the next search skips the bytes
    }
  }
}

bool parse_sequence_extension(mpeg_header_values& h, mpeg_bit_reader& r) {
  if (r.bytes_left() < 6) return false;
  h.mpeg2 = 1;
  // Four bits each: 0x48 gives profile 4 and level 8.
  const uint32_t pl = r.get_bits(8);
  h.profile = int32_t(pl >> 4);
  h.level = int32_t(pl & 15);
  h.progressive_sequence = int32_t(r.get_bit());
  const int32_t chroma = int32_t(r.get_bits(2));
  if (chroma != h.chroma_format) h.change_bits |= kChangeChromaFormat;
  h.chroma_format = chroma;
  const int32_t hx = int32_t(r.get_bits(2));
  const int32_t vx = int32_t(r.get_bits(2));
  if (hx != (h.horizontal_size >> 12) || vx != (h.vertical_size >> 12)) h.change_bits |= kChangeSize;
  // The extension supplies bits 12 and 13: a low part of 0x100 with hx 1 gives 0x1100, which is
  // 4352. Masking first lets a repeated extension replace the upper bits.
  h.horizontal_size = (h.horizontal_size & 0xFFF) | (hx << 12);
  h.vertical_size = (h.vertical_size & 0xFFF) | (vx << 12);
  const int32_t bit_rate_extension = int32_t(r.get_bits(12));
  r.skip_bit();       // marker
  h.vbv_buffer_size_extension = int32_t(r.get_bits(8));
  h.low_delay = int32_t(r.get_bit());
  h.frame_rate_extension_n = int32_t(r.get_bits(2));
  h.frame_rate_extension_d = int32_t(r.get_bits(5));
  // The extension holds the bits above the header's 18, hence 262144 (2 to the 18th). The sum
  // starts from bit_rate_value, so repeats do not accumulate, and it needs 64 bits because a
  // 30-bit value times 400 overflows 32.
  h.bit_rate = (int64_t(h.bit_rate_value) + int64_t(bit_rate_extension) * 262144) * 400;
  if (h.frame_rate_extension_n && h.frame_rate_extension_d)
    h.frame_rate = (h.frame_rate_extension_n + 1) * h.frame_rate / (h.frame_rate_extension_d + 1);
  return true;
}

bool parse_sequence_display_extension(mpeg_header_values& h, mpeg_bit_reader& r) {
  if (r.bytes_left() < 8) return false;
  h.video_format = int32_t(r.get_bits(3));
  // Without a colour description the three colour fields keep their earlier values.
  if (r.get_bit()) {
    h.colour_primaries = int32_t(r.get_bits(8));
    h.transfer_characteristics = int32_t(r.get_bits(8));
    h.matrix_coefficients = int32_t(r.get_bits(8));
  }
  h.display_horizontal_size = int32_t(r.get_bits(14));
  r.skip_bit();  // marker
  h.display_vertical_size = int32_t(r.get_bits(14));
  return true;
}

bool parse_quant_matrix_extension(mpeg_header_values& h, mpeg_bit_reader& r) {
  h.load_intra_quantiser_matrix = int32_t(r.get_bit());
  if (h.load_intra_quantiser_matrix && r.bytes_left() > 64) {
    read_matrix(r, h.intra_matrix);
    // This copy must precede the chroma flags below, so that a chroma matrix sent in the same
    // extension wins over the luma one.
    copy_matrix(h.intra_matrix, h.chroma_intra_matrix);
  }
  h.load_non_intra_quantiser_matrix = int32_t(r.get_bit());
  if (h.load_non_intra_quantiser_matrix && r.bytes_left() > 64) {
    read_matrix(r, h.non_intra_matrix);
    copy_matrix(h.non_intra_matrix, h.chroma_non_intra_matrix);
  }
  h.load_chroma_intra_quantiser_matrix = int32_t(r.get_bit());
  if (h.load_chroma_intra_quantiser_matrix && r.bytes_left() > 64) read_matrix(r, h.chroma_intra_matrix);
  h.load_chroma_non_intra_quantiser_matrix = int32_t(r.get_bit());
  if (h.load_chroma_non_intra_quantiser_matrix && r.bytes_left() > 64) read_matrix(r, h.chroma_non_intra_matrix);
  return true;
}

bool parse_picture_display_extension(mpeg_header_values& h, mpeg_bit_reader& r) {
  int offsets;
  // The number of offsets is not coded but follows from the picture coding extension, which must
  // be parsed first. An interlaced frame picture with repeat_first_field has 3, so 102 bits are
  // skipped.
  if (h.progressive_sequence) {
    offsets = h.repeat_first_field ? (h.top_field_first ? 3 : 2) : 1;
  } else if (h.picture_structure == kFramePicture) {
    offsets = h.repeat_first_field ? 3 : 2;
  } else {
    offsets = 1;
  }
  for (int i = 0; i < offsets; ++i) r.skip_bits_long(16 + 1 + 16 + 1);
  return true;
}

bool parse_picture_coding_extension(mpeg_header_values& h, mpeg_bit_reader& r) {
  if (r.bytes_left() < 5) return false;
  // Stored less one, which is the bit width of the motion residual: a coded 3 is kept as 2.
  h.f_code[0][0] = int32_t(r.get_bits(4)) - 1;
  h.f_code[0][1] = int32_t(r.get_bits(4)) - 1;
  h.f_code[1][0] = int32_t(r.get_bits(4)) - 1;
  h.f_code[1][1] = int32_t(r.get_bits(4)) - 1;
  h.intra_dc_precision = int32_t(r.get_bits(2));
  const int32_t structure = int32_t(r.get_bits(2));
  // Two field pictures of one frame differ here (1, then 2), so the flag can be set within a frame
  // too.
  if (structure != h.picture_structure) h.change_bits |= kChangeStructure;
  h.picture_structure = structure;
  h.top_field_first = int32_t(r.get_bit());
  h.frame_pred_frame_dct = int32_t(r.get_bit());
  h.concealment_motion_vectors = int32_t(r.get_bit());
  h.q_scale_type = int32_t(r.get_bit());
  h.intra_vlc_format = int32_t(r.get_bit());
  h.alternate_scan = int32_t(r.get_bit());
  h.scan = h.alternate_scan ? alternate_scan : zigzag_scan;
  h.repeat_first_field = int32_t(r.get_bit());
  h.chroma_420_type = int32_t(r.get_bit());
  h.progressive_frame = int32_t(r.get_bit());
  h.composite_display_flag = int32_t(r.get_bit());
  if (h.composite_display_flag) {
    h.v_axis = int32_t(r.get_bit());
    h.field_sequence = int32_t(r.get_bits(3));
    h.sub_carrier = int32_t(r.get_bit());
    h.burst_amplitude = int32_t(r.get_bits(7));
    h.sub_carrier_phase = int32_t(r.get_bits(8));
  }
  return true;
}

bool parse_gop_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink) {
  if (!parse_gop_header_fields(h, r)) return false;
  parse_extensions_and_user_data(h, r, sink);
  return true;
}

bool parse_gop_header_fields(mpeg_header_values& h, mpeg_bit_reader& r) {
  if (r.bytes_left() < 4) return false;
  h.drop_frame_flag = int32_t(r.get_bit());
  h.time_code_hours = int32_t(r.get_bits(5));
  h.time_code_minutes = int32_t(r.get_bits(6));
  h.time_code_marker = int32_t(r.get_bit());
  h.time_code_seconds = int32_t(r.get_bits(6));
  h.time_code_pictures = int32_t(r.get_bits(6));
  h.closed_gop = int32_t(r.get_bit());
  h.broken_link = int32_t(r.get_bit());
  return true;
}

bool parse_picture_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink) {
  if (!parse_picture_header_fields(h, r)) return false;
  while (r.peek_bits(1)) r.skip_bits(9);  // extra_information_picture
  // Extra information comes as a 1 bit and a byte, nine bits a turn; this skips the 0 bit that
  // closes it.
  r.skip_bit();
  parse_extensions_and_user_data(h, r, sink);
  return true;
}

bool parse_picture_header_fields(mpeg_header_values& h, mpeg_bit_reader& r) {
  if (r.bytes_left() < 4) return false;
  h.previous_picture_coding_type = h.picture_coding_type;
  // Only the picture coding extension sets these three, so an MPEG-1 picture must not inherit them
  // from an earlier MPEG-2 one.
  h.intra_dc_precision = 0;
  h.q_scale_type = 0;
  h.scan = zigzag_scan;
  h.temporal_reference = int32_t(r.get_bits(10));
  const int32_t type = int32_t(r.get_bits(3));
  if (type != h.picture_coding_type) h.change_bits |= kChangeCodingType;
  h.picture_coding_type = type;
  h.vbv_delay = int32_t(r.get_bits(16));
  if (type == kPictureP || type == kPictureB) {
    h.full_pel_forward_vector = int32_t(r.get_bit());
    h.forward_f_code = int32_t(r.get_bits(3)) - 1;
  }
  if (type == kPictureB) {
    h.full_pel_backward_vector = int32_t(r.get_bit());
    h.backward_f_code = int32_t(r.get_bits(3)) - 1;
  }
  return true;
}

int32_t parse_slice_header(const mpeg_header_values& h, mpeg_bit_reader& r, mpeg_slice_header& out) {
  out.slice_vertical_position_extension = 0;
  // Slice start codes number rows up to 175, and 175 rows of 16 lines make 2800; taller pictures
  // need three more bits.
  if (h.mpeg2 && h.vertical_size > 2800) out.slice_vertical_position_extension = int32_t(r.get_bits(3));
  out.quantiser_scale = mpeg_quantiser_scale(h.q_scale_type, r.get_bits(5));
  out.intra_slice = 0;
  if (r.peek_bits(1)) {
    // The second of the two peeked bits is intra_slice; the first is the flag just tested.
    out.intra_slice = int32_t(r.peek_bits(2) & 1);
    r.skip_bits(9);  // intra_slice_flag, intra_slice, reserved_bits
    while (r.peek_bits(1)) r.skip_bits(9);  // extra_bit_slice, extra_information_slice
  }
  r.skip_bit();  // extra_bit_slice
  return out.slice_vertical_position_extension;
}

// ---- user data ---------------------------------------------------------------------------

bool mpeg_user_data_list::add(int32_t start_code, const uint8_t* bytes, int32_t count) {
  // Only user data that follows a picture, sequence or GOP header is kept. Other blocks are
  // dropped and still return true; false means that memory ran out.
  if (start_code != 0x100 && start_code != 0x1B3 && start_code != 0x1B8) return true;
  if (!bytes || count <= 0) return true;
  try {
    if (data_.empty()) data_.resize(256);
    if (used_ + size_t(count) > data_.size()) {
      data_.resize(used_ + size_t(count));
      // Resizing can move the buffer, which would leave the stored block pointers dangling. With
      // 200 bytes used, adding 100 grows the initial 256 to 300.
      repoint();
    }
    std::memcpy(data_.data() + used_, bytes, size_t(count));
    blocks_.push_back({count, data_.data() + used_});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Advanced only after push_back succeeded, so bytes of a block that could not be listed are
  // overwritten by the next.
  used_ += size_t(count);
  start_code_ = start_code;
  return true;
}

void mpeg_user_data_list::repoint() {
  // Blocks lie back to back in the order added, so the running sum of their counts gives each
  // offset.
  size_t offset = 0;
  for (mpeg_user_data_block& b : blocks_) {
    b.bytes = data_.data() + offset;
    offset += size_t(b.count);
  }
}

void mpeg_user_data_list::copy_from(const mpeg_user_data_list& other) {
  if (this == &other) return;
  data_ = other.data_;
  blocks_ = other.blocks_;
  used_ = other.used_;
  start_code_ = other.start_code_;
  // The copied blocks still point into the other list's buffer until this moves them to this
  // one's.
  repoint();
}

}  // namespace zandu::mpgv
