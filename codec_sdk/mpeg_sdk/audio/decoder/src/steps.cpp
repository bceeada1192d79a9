// Parse steps: the header search of the first header, and frame decoding with its output
// into the caller's buffer and the overflow buffer.
#include <algorithm>
#include <cstring>

#include "decoder.h"
#include "synthesis.h"

namespace mpgadec {

namespace {

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// First byte-aligned sync word (12 one bits) at or after `from` with four bytes in view.
inline uint32_t find_sync(const uint8_t* p, uint32_t from, uint32_t avail) {
  for (uint32_t i = from; i + 4 <= avail; i++)
    if (p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0) return i;
  return avail;
}

// Where the search resumes when no sync word is left: the last three bytes may begin one.
inline uint32_t search_tail(uint32_t from, uint32_t avail) { return std::max(from, avail >= 3 ? avail - 3 : 0u); }

}  // namespace

void drain_overflow(Decoder& d) {
  const uint32_t n = std::min(d.overflow_count, d.out_capacity - d.out_count);
  if (n == 0) return;
  std::memcpy(d.out + d.out_count, d.overflow + d.overflow_read, n * sizeof(int16_t));
  d.out_count += n;
  d.overflow_read += n;
  d.overflow_count -= n;
  if (d.overflow_count == 0) d.overflow_read = 0;
}

namespace {

// Frame samples go to the caller's buffer while it has room, the rest to the overflow
// buffer (empty whenever a frame is decoded).
void emit(Decoder& d, const int16_t* pcm, uint32_t n) {
  const uint32_t direct = std::min(n, d.out_capacity - d.out_count);
  if (direct) std::memcpy(d.out + d.out_count, pcm, direct * sizeof(int16_t));
  d.out_count += direct;
  const uint32_t rest = std::min(n - direct, kOverflowSamples - d.overflow_count);
  std::memcpy(d.overflow + d.overflow_count, pcm + direct, rest * sizeof(int16_t));
  d.overflow_count += rest;
}

// Decodes one frame whose body is `body` (null for a lost frame) and emits its samples.
void decode_frame(Decoder& d, const uint8_t* body, uint32_t body_bytes) {
  const mpegin_audio_header& h = d.st.header;
  const int frame_channels = h.channels;
  const int out_channels = d.st.output_channels;
  std::memset(d.subbands, 0, sizeof(d.subbands));

  bool error = body == nullptr;
  if (!error) {
    const FrameResult r = read_frame(h, d.layout, body, body_bytes, d.subbands);
    if (r != FrameResult::ok) {
      error = true;
      if (r == FrameResult::crc_error) d.st.crc_errors++;
      std::memset(d.subbands, 0, sizeof(d.subbands));
    }
  }
  d.st.frame_error = error ? 1 : 0;
  if (error) d.st.lost_frames++;
  d.st.jsbound = d.layout.jsbound;
  d.st.sblimit = d.layout.sblimit;
  d.st.alloc_table = d.layout.alloc_table;

  // The output keeps the channel count it started with: a mono frame in a stereo stream
  // runs through both channels' filters, a stereo frame in a mono output is mixed down.
  int synth_channels = frame_channels;
  if (frame_channels == 1 && out_channels == 2) {
    std::memcpy(d.subbands[1], d.subbands[0], sizeof(d.subbands[0]));
    synth_channels = 2;
  }
  const int blocks = h.samples_per_frame / 32;
  synthesize_frame(d.ring[0], d.ring[1], &d.ring_pos, d.subbands[0], d.subbands[1], blocks, synth_channels,
                   d.frame_pcm);
  d.st.ring_position = d.ring_pos;
  const uint32_t samples = static_cast<uint32_t>(h.samples_per_frame);
  if (synth_channels == out_channels) {
    emit(d, d.frame_pcm, samples * static_cast<uint32_t>(out_channels));
  } else {
    for (uint32_t i = 0; i < samples; i++)
      d.frame_pcm[i] = static_cast<int16_t>((d.frame_pcm[2 * i] + d.frame_pcm[2 * i + 1]) >> 1);
    emit(d, d.frame_pcm, samples);
  }
  d.st.state |= MPGADEC_STATE_READY;
}

}  // namespace

StepResult step_header_search(Decoder& d, const uint8_t* p, uint32_t avail) {
  for (uint32_t i = find_sync(p, 0, avail); i < avail; i = find_sync(p, i + 1, avail)) {
    if (parse_first_header(be32(p + i), d.st.header, d.layout)) {
      d.st.state |= MPGADEC_STATE_READY;
      return {i + 4, 0};
    }
  }
  return {search_tail(0, avail), 4};
}

StepResult step_frames(Decoder& d, const uint8_t* p, uint32_t avail) {
  // Samples left over from the last frame come first.
  drain_overflow(d);
  if (d.overflow_count > 0) return {0, 0};
  if (!d.st.decodable) return {avail, 0};  // Layer III and streams never started: discarded

  uint32_t pos = 0;
  while (d.out_count == 0 || d.out_count < d.out_capacity) {
    const uint32_t i = find_sync(p, pos, avail);
    if (i >= avail) {
      const uint32_t at = search_tail(pos, avail);
      return {at, d.out_count ? 0u : 4u};
    }
    const uint32_t word = be32(p + i);
    const bool ok = parse_next_header(word, d.st.header, d.layout);
    if (!ok && (word >> 16) == 0xFFFF) {
      pos = i + 1;  // a run of one bits is no header: move on by a byte
      continue;
    }
    // A refused header stands for a lost frame: four bytes long, decoded as silence.
    const uint32_t length = ok ? static_cast<uint32_t>(d.st.header.frame_length) : 4u;
    // A frame is decoded once `length` bytes follow its header word.
    if (avail - (i + 4) < length) return {i, d.out_count ? 0u : 4u + length};
    if (ok) decode_frame(d, p + i + 4, length - 4);
    else decode_frame(d, nullptr, 0);
    pos = i + (ok ? length : 4u);
    if (d.out_capacity == 0) break;
  }
  return {pos, 0};
}

}  // namespace mpgadec
