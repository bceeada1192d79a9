// MPEG-1/2 video: cuts received bytes into access units and sends the library the messages an
// encoder in the same process would send (sequence, GOP and picture headers before a unit's
// bytes, its record when it is complete, the sequence end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpgmux.h"
#include "start_sync.h"
#include "unit_output.h"

namespace muxmpeg {

struct mpeg_video_options {
  bool svcd_scan_offsets = false;  // look for the SVCD scan-information user data of I pictures
  start_sync* sync = nullptr;      // set for the sync video input of SyncOnInput
  int32_t pulldown = 3;            // muxPulldownFlag: the times' cadence (3: chosen by the first repeated field)
};

class mpeg_video_units {
 public:
  static constexpr size_t kHoldSize = 51200;

  mpeg_video_units(unit_output& out, const mpeg_video_options& options)
      : out_(out), options_(options), mode_(options.pulldown) {}
  // One received sample; `sample_time` 0 when it carries none.
  void push(const uint8_t* data, size_t length, int64_t sample_time);
  // End of stream: what is held goes out and a pending unit is completed.
  void end();
  // The most the next push of `length` bytes writes into the fifo.
  size_t room_needed(size_t length) const { return length + hold_.size() + carry_.size(); }
  // Bytes of the unit being written (already in the fifo).
  uint64_t unit_bytes() const { return unit_bytes_; }
  bool ended() const { return ended_; }
  uint64_t total_bytes() const { return total_; }

 private:
  struct group;
  // Scans d (stream position `at`) in picture data; the last bytes that may begin a start code
  // are kept back.
  void scan_body(const uint8_t* d, size_t n, uint64_t at);
  // A group of headers begins at d (stream position `at`); returns the bytes consumed, or
  // n when they were held for the next sample.
  size_t start_group(const uint8_t* d, size_t n, uint64_t at);
  bool parse_group(const uint8_t* d, size_t n, group& g) const;
  void announce(const group& g);
  void write_unit(const uint8_t* p, size_t n);
  void complete_unit();
  void sequence_end(const uint8_t* d, uint64_t at);

  unit_output& out_;
  mpeg_video_options options_;
  std::vector<uint8_t> work_, hold_, carry_;
  uint64_t carry_at_ = 0;   // stream position of carry_[0] (or of the next byte)
  uint64_t push_at_ = 0;    // stream position of the first byte of the current sample
  uint64_t hold_at_ = 0;
  int64_t sample_time_ = 0;
  bool seen_header_ = false, started_ = false, ended_ = false;
  int32_t mode_;  // the pulldown mode the times follow
  bool last_progressive_sequence_ = false, last_mpeg2_ = false;
  uint64_t unit_bytes_ = 0, total_ = 0;
  int64_t n_ = 0, g_ = 0, period_ = 0;
  mux_au_record au_{};
};

}  // namespace muxmpeg
