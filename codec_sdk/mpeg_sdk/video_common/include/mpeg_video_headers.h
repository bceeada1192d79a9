// Header parsing of MPEG-1/2 video above the macroblock layer, shared by the decoder and the
// encoder's copy path: sequence header and its
// extensions, group of pictures, picture header and picture coding extension, user data, and
// the slice header that the slice decoders read.
//
// Each parser reads from one unit (the bytes from a start code to the next unit's start code)
// with the reader standing just after the header's start code, writes the values into a plain
// `mpeg_header_values` record and raises change bits, so that the picture stage knows when
// frames and tables must be rebuilt.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg_video_bitreader.h"
#include "mpeg_video_syntax.h"
#include "mpeg_video_tables.h"

namespace zandu::mpgv {

// Change bits of `mpeg_header_values::change_bits`.
constexpr uint32_t kChangeSize = 0x1;
constexpr uint32_t kChangeCodingType = 0x2;
constexpr uint32_t kChangeStructure = 0x4;
constexpr uint32_t kChangeWasMpeg2 = 0x8;
constexpr uint32_t kChangeChromaFormat = 0x10;

struct mpeg_header_values {
  // sequence header
  int32_t horizontal_size = 0;  // with the extension bits from bit 12
  int32_t vertical_size = 0;
  int32_t aspect_ratio_information = 0;
  int32_t frame_rate_code = 0;
  int32_t bit_rate_value = 0;
  int32_t vbv_buffer_size_value = 0;
  int32_t constrained_parameters_flag = 0;
  uint16_t intra_matrix[64] = {};  // natural (raster) order
  uint16_t non_intra_matrix[64] = {};
  uint16_t chroma_intra_matrix[64] = {};
  uint16_t chroma_non_intra_matrix[64] = {};
  int32_t frame_rate = 0;  // integer pictures per second

  // sequence extension
  int32_t mpeg2 = 0;  // 1 when a sequence extension followed the sequence header
  int32_t profile = 0;
  int32_t level = 0;
  int32_t progressive_sequence = 1;
  int32_t chroma_format = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t low_delay = 0;
  int32_t frame_rate_extension_n = 0;
  int32_t frame_rate_extension_d = 0;
  int32_t vbv_buffer_size_extension = 0;
  int64_t bit_rate = 0;  // bit/s

  // sequence display extension
  int32_t video_format = 0;
  int32_t colour_primaries = 0;
  int32_t transfer_characteristics = 0;
  int32_t matrix_coefficients = 0;
  int32_t display_horizontal_size = 0;
  int32_t display_vertical_size = 0;

  // quant matrix extension load flags
  int32_t load_intra_quantiser_matrix = 0;
  int32_t load_non_intra_quantiser_matrix = 0;
  int32_t load_chroma_intra_quantiser_matrix = 0;
  int32_t load_chroma_non_intra_quantiser_matrix = 0;

  // group of pictures
  int32_t drop_frame_flag = 0;
  int32_t time_code_hours = 0;
  int32_t time_code_minutes = 0;
  int32_t time_code_marker = 0;
  int32_t time_code_seconds = 0;
  int32_t time_code_pictures = 0;
  int32_t closed_gop = 0;
  int32_t broken_link = 0;

  // picture header
  int32_t temporal_reference = 0;
  int32_t picture_coding_type = 0;
  int32_t previous_picture_coding_type = 0;
  int32_t vbv_delay = 0;
  int32_t full_pel_forward_vector = 0;
  int32_t forward_f_code = 0;  // minus 1
  int32_t full_pel_backward_vector = 0;
  int32_t backward_f_code = 0;  // minus 1

  // picture coding extension
  int32_t f_code[2][2] = {};  // [forward/backward][horizontal/vertical], minus 1
  int32_t intra_dc_precision = 0;
  int32_t picture_structure = kFramePicture;
  int32_t top_field_first = 0;
  int32_t frame_pred_frame_dct = 1;
  int32_t concealment_motion_vectors = 0;
  int32_t q_scale_type = 0;
  int32_t intra_vlc_format = 0;
  int32_t alternate_scan = 0;
  int32_t repeat_first_field = 0;
  int32_t chroma_420_type = 0;
  int32_t progressive_frame = 1;
  int32_t composite_display_flag = 0;
  int32_t v_axis = 0;
  int32_t field_sequence = 0;
  int32_t sub_carrier = 0;
  int32_t burst_amplitude = 0;
  int32_t sub_carrier_phase = 0;
  const uint8_t* scan = nullptr;  // the zigzag or alternate scan in use

  int32_t unit_start_code = -1;  // the first start code of the unit being decoded
  uint32_t change_bits = 0xFFFFFFFFu;

  mpeg_header_values();
};

// Receives the user-data blocks found while parsing: `unit_start_code` is the start code of
// the header the block followed, the bytes begin with the user-data start code itself.
class mpeg_user_data_sink {
 public:
  virtual void on_user_data(int32_t unit_start_code, const uint8_t* bytes, int32_t count) = 0;

 protected:
  ~mpeg_user_data_sink() = default;
};

// Parsers, each with the reader just after the header's start code; false when the unit is
// too short for the header's fixed part (nothing is read then). The three top-level parsers
// end with the extension and user-data loop, which leaves the reader at the next start code
// that is not an extension or user data (or at the end of the unit).
bool parse_sequence_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink);
bool parse_gop_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink);
bool parse_picture_header(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink);
// Their fixed parts alone (the picture header without extra_information_picture), for a
// caller that meets each extension and user-data start code itself.
bool parse_sequence_header_fields(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_gop_header_fields(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_picture_header_fields(mpeg_header_values& h, mpeg_bit_reader& r);
void parse_extensions_and_user_data(mpeg_header_values& h, mpeg_bit_reader& r, mpeg_user_data_sink* sink);

// Individual extensions (reader after the 4-bit extension identifier).
bool parse_sequence_extension(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_sequence_display_extension(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_quant_matrix_extension(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_picture_display_extension(mpeg_header_values& h, mpeg_bit_reader& r);
bool parse_picture_coding_extension(mpeg_header_values& h, mpeg_bit_reader& r);

// What the slice header sets.
struct mpeg_slice_header {
  int32_t quantiser_scale = 0;  // the multiplier of inverse quantisation
  int32_t intra_slice = 0;
  int32_t slice_vertical_position_extension = 0;
};
// Slice header, reader after the slice start code; returns slice_vertical_position_extension.
int32_t parse_slice_header(const mpeg_header_values& h, mpeg_bit_reader& r, mpeg_slice_header& out);

// User data collected per header level. The blocks point into one data area that grows as
// needed; blocks added earlier stay readable.
struct mpeg_user_data_block {
  int32_t count;
  const uint8_t* bytes;
};

class mpeg_user_data_list {
 public:
  // Keeps blocks that follow picture (0x100), sequence (0x1B3) and GOP (0x1B8) headers only;
  // false when memory runs out (the block is not kept).
  bool add(int32_t start_code, const uint8_t* bytes, int32_t count);
  void clear() {
    blocks_.clear();
    used_ = 0;
  }
  void copy_from(const mpeg_user_data_list& other);

  size_t block_count() const { return blocks_.size(); }
  const mpeg_user_data_block& block(size_t i) const { return blocks_[i]; }
  size_t bytes_in_use() const { return used_; }
  size_t capacity() const { return data_.size(); }
  int32_t start_code() const { return start_code_; }

 private:
  void repoint();

  std::vector<uint8_t> data_;
  std::vector<mpeg_user_data_block> blocks_;
  size_t used_ = 0;
  int32_t start_code_ = 0;
};

// quantiser_scale for a quantiser_scale_code.
inline int32_t mpeg_quantiser_scale(int32_t q_scale_type, uint32_t code) {
  return q_scale_type ? non_linear_quantiser_scale[code & 31] : int32_t(2 * (code & 31));
}

}  // namespace zandu::mpgv
