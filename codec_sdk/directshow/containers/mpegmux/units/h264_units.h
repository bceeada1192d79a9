// H.264 (Annex B) access units: finds where each picture (frame or field) begins, sends the
// same messages and records as MPEG video and writes the NAL units unchanged. Parameter sets
// and slice headers are read with the stream parser library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mpgmux.h"
#include "start_sync.h"
#include "unit_output.h"

namespace muxmpeg {

struct h264_stream_values {
  int frame_rate_code = 0;
  double frame_rate = 0;
  int64_t period = 0, half_period = 0;  // 27 MHz ticks
  uint32_t width = 0, height = 0;
  uint32_t bit_rate = 0;     // bits per second
  uint32_t buffer_size = 0;  // 16,384-bit units
  bool vui = false;
  int64_t reorder = 0;       // pictures presented behind their decoding (the largest so far)
};

class h264_units {
 public:
  // Bytes a header may need behind its start code before it is read.
  static constexpr size_t kHeaderLook = 500;
  // Parameter sets, delimiters and SEI held while the next slice decides where they belong.
  static constexpr size_t kRunLimit = 51200;

  h264_units(unit_output& out, start_sync* sync);
  ~h264_units();
  void push(const uint8_t* data, size_t length, int64_t sample_time);
  void end();
  bool ended() const { return ended_; }
  // The most a push of `length` bytes writes.
  size_t room_needed(size_t length) const { return length + (buf_.size() - head_); }
  uint64_t unit_bytes() const { return unit_bytes_; }
  uint64_t total_bytes() const { return total_; }
  const h264_stream_values& values() const { return values_; }

 private:
  struct context;
  void process(bool at_end);
  void emit(const uint8_t* p, size_t n);
  void complete_unit(bool count_picture);
  void derive(const void* sps);
  void announce(size_t first_vcl, int64_t poc, bool first_field, bool second_field, int type);

  unit_output& out_;
  start_sync* sync_;
  std::unique_ptr<context> ctx_;
  std::vector<uint8_t> buf_;
  size_t head_ = 0, scan_ = 0;
  bool run_ = false, run_sps_ = false, run_aud_ = false;
  bool started_ = false, ended_ = false, long_codes_ = false;
  int64_t sample_time_ = 0;
  uint64_t unit_bytes_ = 0, total_ = 0;
  int64_t n_ = 0, g_ = 0;
  uint32_t unparsable_ = 0;
  h264_stream_values values_;
  mux_au_record au_{};
};

}  // namespace muxmpeg
