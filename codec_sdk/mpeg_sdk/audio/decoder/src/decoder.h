// The decoder object: its bufstream record, the input gathering of the feeds, the frame
// decoding state and the output staging. One block, zeroed at creation; nothing is
// allocated after that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include "header.h"
#include "mpgadec.h"

namespace mpgadec {

constexpr uint32_t kInputBufferBytes = 4096;
constexpr uint32_t kOverflowSamples = 9216;
constexpr uint32_t kAppendLimit = 2048;   // new bytes appended to pending ones per feed
constexpr uint32_t kMaxFrameSamples = 1152 * 2;

using malloc_fn = void* (*)(size_t);
using free_fn = void (*)(void*);

enum class Step : int32_t { header_search, frames };

// Result of one parse step over a contiguous view of the input.
struct StepResult {
  uint32_t consumed;  // bytes of the view taken
  uint32_t need;      // 0: progress was made; else bytes needed from the consumed point on
};

struct Decoder {
  bufstream bs;  // the record callers hold; its state word points here

  // Input gathering.
  uint32_t need;
  uint32_t pending;  // bytes held at the start of `input`
  Step step;
  bool pes_aware;    // the feed of decoding mode unwraps PES headers

  // Output of the current feed.
  audio_sample_request* request;
  int16_t* out;
  uint32_t out_capacity;  // samples
  uint32_t out_count;     // samples written by this feed

  mpegin_audio_status st;  // header record followed by the reported state
  FrameLayout layout;

  // PES state.
  uint32_t pes_packet_length;
  uint32_t pes_header_data_length;
  uint32_t pes_header_bytes;
  uint32_t pes_skip;   // header bytes still to skip
  uint32_t pes_seen;

  // Samples of a frame that did not fit into the caller's buffer.
  uint32_t overflow_read;
  uint32_t overflow_count;

  int32_t ring_pos;
  malloc_fn alloc;
  free_fn release;

  uint8_t input[kInputBufferBytes];
  int16_t overflow[kOverflowSamples];
  int16_t frame_pcm[kMaxFrameSamples];
  double ring[2][512];
  SubbandSamples subbands;
};

inline Decoder* decoder_of(bufstream* bs) { return bs ? static_cast<Decoder*>(bs->state) : nullptr; }

// Commands (auxinfo identifiers of mpgadec.h).
void reset(Decoder& d);
void start_header_search(Decoder& d);
void start_decoding(Decoder& d);

// Feeds: the plain one of the header search and the PES-aware one of decoding mode.
uint32_t feed_plain(bufstream* bs, uint8_t* data, uint32_t n);
uint32_t feed_pes(bufstream* bs, uint8_t* data, uint32_t n);

// Moves samples of the overflow buffer into the caller's buffer.
void drain_overflow(Decoder& d);

// Parse steps over a contiguous view.
StepResult step_header_search(Decoder& d, const uint8_t* data, uint32_t avail);
StepResult step_frames(Decoder& d, const uint8_t* data, uint32_t avail);

}  // namespace mpgadec
