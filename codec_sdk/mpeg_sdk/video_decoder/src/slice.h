// Slice decoders: turn the slices of one MPEG-1 or MPEG-2 picture into samples of the
// current frame.
//
// The picture stage fills an `mpeg_picture_setup` record (header values, layout, frame
// planes) and calls `begin_picture` once per picture on the thread that decodes its slices,
// then `decode_slice` for each slice. The slice loop (addressing, macroblock types, skipped
// macroblocks) lives in slice.cpp, the blocks of a macroblock in blocks.cpp and the motion
// vectors and predictions in motion.cpp; pixels are written only through the kernel tables.
//
// A damaged stream never makes a slice decoder read or write outside the frames or the slice
// data: bits past the data read as zeros and end the slice as damaged, addresses past the
// picture end the slice, runs past a block fail it, and predictions whose source lies outside
// the reference plane are moved inside it and mark the frame damaged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "mpeg_video_bitreader.h"
#include "headers.h"
#include "layout.h"
#include "vdec_kernels.h"

namespace zandu::mpgvdec {

// What a slice decoder takes from the picture stage at the start of a picture. The planes of
// a frame are laid out as `layout` says; a reference that does not exist is null and is
// replaced by the stand-in planes.
//
// Slices of one picture may be decoded on several threads at once, so no reference may be
// the frame being decoded, with one exception: the second field of an I or P frame predicts
// from the first field of its own frame (`newest` is the current frame then), which is
// complete before the second field starts and lies on the other lines.
struct mpeg_picture_setup {
  const mpeg_header_values* headers = nullptr;
  const mpeg_picture_layout* layout = nullptr;
  uint8_t* current[3] = {};       // the frame being decoded
  const uint8_t* older[3] = {};   // the reference before the newest (forward reference of B)
  const uint8_t* newest[3] = {};  // the last I or P frame
  // Planes that no picture writes, predicted from in place of a missing reference; a
  // prediction from them marks the frame damaged. Null: the current frame stands in, which
  // only a caller decoding every slice on one thread may leave.
  const uint8_t* stand_in[3] = {};
  int32_t second_field = 0;       // the picture is the second field of a frame
  int32_t luma_dc_reset = 128;
  uint8_t* damaged = nullptr;     // set to 1 when a prediction had to be moved into its reference
};

// One set of reference planes of one parity: the frame's planes and the line the parity
// starts on (0 top, 1 bottom).
struct mpeg_reference_set {
  const uint8_t* plane[3];
  int32_t line;
};

struct mpeg_motion_record {
  int32_t pmv[2][2];  // PMV[0] and PMV[1], horizontal and vertical
  int32_t r_size[2];  // MPEG-2: horizontal, vertical; MPEG-1: r_size and the full_pel flag
  mpeg_reference_set ref[2];  // top parity, bottom parity
};

class mpeg_slice_decoder_base {
 public:
  virtual ~mpeg_slice_decoder_base() = default;
  mpeg_slice_decoder_base(const mpeg_slice_decoder_base&) = delete;
  mpeg_slice_decoder_base& operator=(const mpeg_slice_decoder_base&) = delete;

  // 1 MPEG-1, 2 MPEG-2, plus 4 at reduced resolution.
  int32_t kind() const { return kind_; }

  virtual bool begin_picture(const mpeg_picture_setup& setup);
  virtual void reset() {}
  // Forgets the picture: slices are refused until the next begin_picture.
  void end_picture() {
    headers_ = nullptr;
    layout_ = nullptr;
  }
  // `record` stands right after the slice start code; `vertical_position` is the start code's
  // low byte (0x01 to 0xAF). The macroblocks handled are added to *counter. True when the
  // slice ended normally; false when it was damaged (the macroblocks before the damage stay
  // decoded). The record is left where the caller's start-code search may resume.
  bool decode_slice(mpeg_bit_reader& record, int32_t vertical_position, int32_t* counter);

 protected:
  explicit mpeg_slice_decoder_base(int32_t kind) : kind_(kind) {}

  virtual bool reset_predictors() = 0;
  virtual void after_macroblock_type() = 0;
  virtual void read_quantiser_scale() = 0;
  virtual bool decode_intra_macroblock() = 0;
  virtual bool predict_macroblock() = 0;
  virtual bool decode_coded_blocks() = 0;
  virtual bool skip_macroblocks() = 0;

  // Reads macroblock_address_increment codes into skip_count_; false when the bits are no
  // increment (end of slice or damage).
  bool read_increment();
  bool read_macroblock_type();

  const int32_t kind_;
  const mpeg_header_values* headers_ = nullptr;
  const mpeg_picture_layout* layout_ = nullptr;
  mpeg_bit_reader r_;  // the working window, fill count and pointer

  int32_t picture_coding_type_ = 0;
  int32_t picture_structure_ = kFramePicture;
  int32_t frame_pred_frame_dct_ = 1;
  int32_t q_scale_type_ = 0;

  int32_t address_ = 0;
  int32_t macroblocks_per_picture_ = 0;
  int32_t skip_count_ = 0;
  uint32_t flags_ = 0;
  int32_t motion_type_ = 0;
  int32_t macroblocks_across_ = 0;
  int32_t blocks_per_macroblock_ = 6;
  const uint8_t* block_plane_ = nullptr;
  int32_t handled_ = 0;
  const uint8_t* scan_ = mpgv::zigzag_scan;
  int32_t quantiser_scale_ = 0;
  int32_t slice_vertical_position_extension_ = 0;
  int32_t dc_pred_[3] = {};
  const uint16_t* pattern_bits_ = nullptr;
  int32_t luma_dc_reset_ = 128;

  std::mutex lock_;
};

class mpeg_slice_decoder : public mpeg_slice_decoder_base {
 public:
  bool begin_picture(const mpeg_picture_setup& setup) override;

 protected:
  mpeg_slice_decoder(int32_t kind, uint32_t features);

  // Predictions of one macroblock into the destination planes (motion.cpp). `half` is entry
  // 0 (put) or entry 8 (average) of the kernel table.
  void predict_frame(const mpeg_reference_set& ref, int32_t mv_x, int32_t mv_y, const mc_kernel* half);
  // A field prediction: `source_line` and `dest_line` are the parities (0 top, 1 bottom) of
  // the source field and of the destination field within their frames; `field_row` is the
  // luma field line of the prediction's top; `rows` luma rows.
  void predict_field(const mpeg_reference_set& ref, int32_t source_line, int32_t dest_line, int32_t field_row,
                     int32_t rows, int32_t mv_x, int32_t mv_y, const mc_kernel* half);
  // One block of one plane at frame coordinates (x, line) of the reference, `step` frame
  // lines apart, moved inside the plane when it is not.
  void predict_block(int plane, const uint8_t* ref_base, int32_t x, int32_t line, int32_t step, uint8_t* dst,
                     int32_t rows, bool narrow, int32_t half_x, int32_t half_y, const mc_kernel* half);
  int32_t read_motion_delta(int32_t r_size);
  int32_t read_dmvector();
  void mark_damaged() {
    if (damaged_) *damaged_ = 1;
  }
  void reset_dc_predictors();
  // The horizontal vector component the predictions use: the vector itself at full
  // resolution, a half-width component at reduced resolution.
  virtual int32_t horizontal_component(int32_t mv_x) const { return mv_x; }

  vdec_kernel_set kernels_{};
  alignas(16) int16_t coefficients_[128] = {};
  mpeg_motion_record forward_{};
  mpeg_motion_record backward_{};
  uint8_t* dest_[3] = {};     // destination frame planes (not moved for a bottom field)
  uint8_t* current_[3] = {};  // the current frame's planes
  const uint8_t* stand_in_[3] = {};  // what a missing reference is replaced by
  bool stand_in_given_ = false;      // the stand-in is the picture stage's, not the current frame
  uint8_t* damaged_ = nullptr;
  int32_t mpeg2_ = 0;
  int32_t intra_dc_precision_ = 0;
  int32_t bottom_field_ = 0;
  int32_t field_picture_ = 0;
  bool limit_luma_offset_ = false;  // MPEG-2 full resolution frame prediction
};

class mpeg1_slice_decoder : public mpeg_slice_decoder {
 public:
  explicit mpeg1_slice_decoder(uint32_t features) : mpeg_slice_decoder(1, features) {}
  bool begin_picture(const mpeg_picture_setup& setup) override;

 protected:
  mpeg1_slice_decoder(int32_t kind, uint32_t features) : mpeg_slice_decoder(kind, features) {}
  bool reset_predictors() override;
  void after_macroblock_type() override {}
  void read_quantiser_scale() override;
  bool decode_intra_macroblock() override;
  bool predict_macroblock() override;
  bool decode_coded_blocks() override;
  bool skip_macroblocks() override;

  bool decode_intra_ac(int16_t* block);
  bool decode_inter_block(int16_t* block);
  // Clear, DC, AC and inverse DCT of intra block `b` into `block`; false on a bad code.
  bool decode_intra_block(int32_t b, int16_t* block);
  // coded_block_pattern and the coded blocks, each added to the prediction by `add`.
  bool decode_coded_blocks_with(block_add_fn add);
  void read_motion_vector(mpeg_motion_record& m, const mc_kernel* half);
  void predict_with_motion_record(const mpeg_motion_record& m, const mc_kernel* half);

  const uint16_t* intra_matrix_ = nullptr;
  const uint16_t* non_intra_matrix_ = nullptr;
};

class mpeg2_slice_decoder : public mpeg_slice_decoder {
 public:
  explicit mpeg2_slice_decoder(uint32_t features) : mpeg_slice_decoder(2, features) {}
  bool begin_picture(const mpeg_picture_setup& setup) override;

 protected:
  mpeg2_slice_decoder(int32_t kind, uint32_t features) : mpeg_slice_decoder(kind, features) {}
  bool reset_predictors() override;
  void after_macroblock_type() override;
  void read_quantiser_scale() override;
  bool decode_intra_macroblock() override;
  bool predict_macroblock() override;
  bool decode_coded_blocks() override;
  bool skip_macroblocks() override;

  bool decode_intra_ac(int16_t* block, const uint16_t* matrix);
  bool decode_inter_block(int16_t* block, const uint16_t* matrix);
  // Concealment vectors or cleared vectors at the start of an intra macroblock.
  void begin_intra_macroblock();
  // Clear, DC, AC and inverse DCT of intra block `b` into `block`; false on a bad code.
  bool decode_intra_block(int32_t b, int16_t* block);
  bool decode_coded_blocks_with(block_add_fn add);
  void read_concealment_vector();
  bool read_vectors(mpeg_motion_record& m, const mc_kernel* half);
  // The set of the current field's parity, or of the other parity.
  const mpeg_reference_set& same_parity(const mpeg_motion_record& m) const { return m.ref[bottom_field_]; }
  const mpeg_reference_set& other_parity(const mpeg_motion_record& m) const { return m.ref[1 - bottom_field_]; }
  // The whole macroblock predicted from direction m with the vector (mv_x, mv_y): from the
  // frame in a frame picture, from the field of the current parity in a field picture.
  void predict_same_parity(const mpeg_motion_record& m, int32_t mv_x, int32_t mv_y, const mc_kernel* half);
  // The block's destination and line step.
  uint8_t* block_destination(int32_t block, int32_t* step) const;

  int32_t top_field_first_ = 0;
  int32_t intra_vlc_format_ = 0;
  int32_t second_field_ = 0;
  int32_t chroma_format_ = 1;
  int32_t concealment_motion_vectors_ = 0;
  const uint16_t* intra_matrix_[3] = {};
  const uint16_t* non_intra_matrix_[3] = {};
  int32_t frame_step_[3] = {};
  int32_t field_step_[3] = {};
  int32_t dct_type_ = 0;
  const mpeg_dct_table* intra_tables_[2] = {};
};

// Reduced resolution (half width): every 8x8 block is reconstructed as 4 columns by 8 rows by
// the half-width inverse DCT and the 4-column output kernels, predictions use a half-width
// horizontal vector component with the 8- and 4-wide kernels, all on the half-width layout.
class mpeg1_reduced_slice_decoder : public mpeg1_slice_decoder {
 public:
  explicit mpeg1_reduced_slice_decoder(uint32_t features) : mpeg1_slice_decoder(1 | 4, features) {}

 protected:
  bool decode_intra_macroblock() override;
  bool decode_coded_blocks() override;
  int32_t horizontal_component(int32_t mv_x) const override { return mv_x >> 1; }
};

class mpeg2_reduced_slice_decoder : public mpeg2_slice_decoder {
 public:
  explicit mpeg2_reduced_slice_decoder(uint32_t features) : mpeg2_slice_decoder(2 | 4, features) {}

 protected:
  bool decode_intra_macroblock() override;
  bool decode_coded_blocks() override;
  // An odd vector keeps a half-sample position.
  int32_t horizontal_component(int32_t mv_x) const override { return (mv_x >> 1) | (mv_x & 1); }
};

// A slice decoder for the stream kind: MPEG-1 or MPEG-2, at full or reduced resolution, with
// the kernels that the feature word chooses. Null when memory runs out.
std::unique_ptr<mpeg_slice_decoder> create_slice_decoder(bool mpeg2, bool reduced, uint32_t features);

}  // namespace zandu::mpgvdec
