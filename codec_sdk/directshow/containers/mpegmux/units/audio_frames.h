// Audio inputs: MPEG audio, AC-3/E-AC-3 and ADTS AAC frames found by their sync headers, and
// LPCM/PCM cut into blocks of 1/600 s. Each frame is written as it arrives and announced to
// the library (its size and presentation time) once all its bytes are in the fifo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "mpgmux.h"
#include "start_sync.h"
#include "unit_output.h"

namespace muxmpeg {

// The gate of SyncOnInput: closed, frames are counted but neither written nor announced until
// the audio time reaches the video's start. Frames that arrive while that start is not known
// yet are held (at most `hold_limit` bytes; the oldest go first) and decided once it is.
struct audio_gate {
  bool open = true;
  start_sync* sync = nullptr;
  int64_t first_time = 0;  // first audio sample time (100 ns)
  size_t hold_limit = size_t{1} << 20;
};

enum class audio_kind { mpeg, ac3, aac };

class audio_framer {
 public:
  enum class result { ok, no_sync };

  audio_framer(unit_output& out, audio_kind kind, audio_gate gate = {}) : out_(out), kind_(kind), gate_(gate) {}
  // AAC only: the stream description sent before the first frame.
  void set_stream_info(const audio_stream_info& info) {
    info_ = info;
    has_info_ = true;
  }
  void set_first_time(int64_t t) { gate_.first_time = t; }
  // One sample. An AAC stream whose first searched sample holds no ADTS header answers
  // no_sync (the input is refused from then on).
  result push(const uint8_t* data, size_t length);
  // Discontinuity under SyncOnInput: the pending frame is announced and the framing restarts.
  void resync();
  void end();
  // What a push of `length` bytes may write: the held frames go out with it once the video's
  // start is known.
  size_t room_needed(size_t length) const { return length + carry_.size() + held_bytes(); }
  // Frames are held, waiting for the video's start.
  bool holding() const { return !held_starts_.empty(); }
  uint64_t frame_bytes() const { return frame_bytes_; }
  int64_t frames() const { return k_; }
  double frame_duration() const { return duration_; }
  bool gate_open() const { return gate_.open; }

 private:
  // Header at p (n bytes readable): its frame length, 0 when not a header, -1 when more bytes
  // are needed to tell.
  long header(const uint8_t* p, size_t n);
  size_t header_size() const { return kind_ == audio_kind::mpeg ? 4 : kind_ == audio_kind::aac ? 7 : 8; }
  void announce();
  void begin_frame(size_t len);
  void gate_check();
  bool reaches_start(int64_t k) const;
  void start_frame_out();
  void write_frame(const uint8_t* p, size_t n);
  size_t held_bytes() const { return held_.size() - (held_starts_.empty() ? held_.size() : held_starts_.front()); }
  void hold_frame();
  void trim_held();
  void release_held();
  void drop_held();

  unit_output& out_;
  audio_kind kind_;
  audio_gate gate_;
  audio_stream_info info_{};
  bool has_info_ = false, info_sent_ = false, searched_ = false, refused_ = false;
  std::vector<uint8_t> work_, carry_;
  bool synced_ = false, in_frame_ = false, announced_ = true;
  int swapped_ = -1;       // AC-3: the byte order of the first frame (1: 77 0B)
  size_t to_next_ = 0;     // bytes of the current frame still to come before the next header
  uint64_t frame_bytes_ = 0;
  int64_t k_ = 0;
  double duration_ = 0;    // 27 MHz ticks
  uint32_t rate_ = 0;
  uint32_t candidate_rate_ = 0;
  double candidate_duration_ = 0;
  bool candidate_swapped_ = false;
  // Frames held while the video's start is unknown: their bytes, each one's offset in them (the
  // first at or after the bytes already dropped), the first one's frame number, and whether the
  // last one is still receiving bytes.
  std::vector<uint8_t> held_;
  std::deque<size_t> held_starts_;
  int64_t held_k0_ = 0;
  bool holding_frame_ = false;
};

class lpcm_framer {
 public:
  // `pcm`: little-endian samples that are swapped to big-endian.
  lpcm_framer(unit_output& out, uint32_t rate, uint32_t channels, bool pcm)
      : out_(out), rate_(rate), channels_(channels ? channels : 1), pcm_(pcm) {}
  void push(const uint8_t* data, size_t length);
  void resync();
  void end();
  size_t room_needed(size_t length) const { return length + 8 + 1; }
  uint32_t block_size() const { return (rate_ == 96000 ? 160 : 80) * channels_ * 2; }

 private:
  void announce(uint32_t size);
  void write(const uint8_t* p, size_t n);

  unit_output& out_;
  uint32_t rate_, channels_;
  bool pcm_;
  bool header_done_ = false;
  int odd_ = -1;            // a byte of a 16-bit word cut by the sample's end (PCM)
  uint32_t pending_ = 0;    // bytes of the block being filled
  int64_t k_ = 0;
  std::vector<uint8_t> swap_;
};

}  // namespace muxmpeg
