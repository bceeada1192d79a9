// Decoder core: the object behind a video decoder stream. Unit decoding takes one unit (the
// bytes from a start code up to the next unit's start code), dispatches on the start code,
// parses headers, decides whether a picture is decoded or skipped, rotates the reference
// frames, hands slices to the slice decoders, ends pictures and delivers them in decode or
// display order through the owner's event sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpeg_video_bitreader.h"
#include "headers.h"
#include "picture_decoder.h"
#include "timecode_overlay.h"

namespace zandu::mpgvdec {

// Error codes of unit decoding.
enum mpeg_core_error : int32_t {
  kErrorNone = 0,
  kErrorSliceOutsidePicture = 1,
  kErrorNoSequence = 2,
  kErrorMissingReference = 4,
  kErrorHeader = 5,
  kErrorNoStartCode = 6,
  kErrorNotInitialised = 7,
  kErrorInvalidValues = 9,
  kErrorResources = 10,
};

// What the core reports to its owner. Positions point into the unit being decoded.
class mpeg_decoder_events {
 public:
  virtual void picture_ready(mpeg_frame* f) = 0;
  virtual void picture_header_reached(mpeg_frame* f, const uint8_t* position) = 0;
  virtual void picture_start_code(const uint8_t* position) = 0;
  virtual void sequence_header_bytes(const uint8_t* bytes, size_t count) = 0;
  virtual void sequence_end(const uint8_t* position) = 0;
  virtual void gop_header(const uint8_t* position) = 0;
  virtual void user_data_seen(int32_t start_code) = 0;
  virtual void no_start_code(const uint8_t* position) = 0;

 protected:
  ~mpeg_decoder_events() = default;
};

class mpeg_decoder_core : public mpeg_user_data_sink {
 public:
  // thread_count: slice threads to use (1 decodes on the caller's thread only).
  mpeg_decoder_core(mpeg_decoder_events* events, int32_t thread_count, uint32_t features);
  ~mpeg_decoder_core();
  mpeg_decoder_core(const mpeg_decoder_core&) = delete;
  mpeg_decoder_core& operator=(const mpeg_decoder_core&) = delete;

  bool init();
  // Decodes one unit; *consumed receives the bytes the unit decoding moved past.
  bool decode_unit(const uint8_t* data, size_t length, size_t* consumed);
  // Header mode: looks for a sequence header only and decodes it.
  bool decode_headers(const uint8_t* data, size_t length, size_t* consumed);
  void reset();
  void restart(bool drop);
  int32_t error() const { return error_; }
  // Waits until every slice worker is idle (pictures stay open).
  void wait_for_workers();
  bool threaded() const { return picture_ && picture_->threaded(); }

  void set_display_order(bool on) { display_order_ = on; }
  void set_stored_flag(bool on) { stored_flag_ = on; }
  void set_output_mode(int32_t mode) {
    output_mode_ = mode;
    mode_change_bits_ |= 0x2;
  }
  void set_overlay(const mpeg_overlay_settings& s) { overlay_ = s; }
  void set_reduced(bool on) { reduced_ = on; }

  const mpeg_header_values& headers() const { return h_; }
  const mpeg_user_data_list& current_user_data() const { return current_list_; }
  bool sequence_end_seen() const { return picture_ && picture_->sequence_end_seen; }

  // Used by the picture decoder.
  mpeg_header_values& header_values() { return h_; }
  mpeg_frame* current() const { return current_; }
  mpeg_frame* older() const { return older_; }
  mpeg_frame* newest() const { return newest_; }
  int32_t thread_count() const { return thread_count_; }
  int32_t frame_count() const { return frame_count_; }
  bool reduced() const { return reduced_; }
  uint32_t features() const { return features_; }
  int32_t second_field_pending() const { return second_field_pending_; }
  void set_error(int32_t e) { error_ = e; }
  // End of picture: finishes the slices, judges damage and delivers as the output order says.
  void end_picture();

  void on_user_data(int32_t unit_start_code, const uint8_t* bytes, int32_t count) override;

 private:
  // decode_unit and decode_headers: under the unit lock, the unit at the start of `data` (with
  // sequence_header_only, the first sequence header in it) decoded.
  bool decode_call(const uint8_t* data, size_t length, size_t* consumed, bool sequence_header_only);
  bool unit_decoding();
  bool picture_header();
  void skip_decision(mpeg_frame& f);
  void deliver(mpeg_frame* f);
  void release_frames();
  // Moves the reader to the next start code (or the end of the unit).
  void to_next_start_code();

  mpeg_decoder_events* events_;
  mpeg_bit_reader r_;
  std::unique_ptr<mpeg_picture_decoder> picture_;
  int32_t error_ = 0;
  mpeg_frame* current_ = nullptr;
  mpeg_frame* newest_ = nullptr;
  mpeg_frame* older_ = nullptr;
  mpeg_user_data_list current_list_;
  mpeg_user_data_list reference_lists_[2];
  uint32_t features_;
  bool display_order_ = true;
  bool stored_flag_ = false;
  mpeg_header_values h_;
  int32_t second_field_pending_ = 0;
  int32_t frame_count_ = 4;
  int32_t output_mode_ = 0;
  bool reduced_ = false;
  int32_t luma_dc_reset_ = 128;
  mpeg_overlay_settings overlay_;
  uint32_t mode_change_bits_ = 0xFFFFFFFFu;
  int32_t thread_count_;
  mpeg_time_code_counter time_code_;
  const uint8_t* unit_start_ = nullptr;

  friend class mpeg_picture_decoder;
};

// Opens a video decoder stream with a given slice thread count (1 to 32); flags as for
// open_MPEGin_Video_stream_ex. Tests use it to choose the worker count.
bufstream* mpeg_open_video_stream(int32_t flags, int32_t thread_count);

}  // namespace zandu::mpgvdec
