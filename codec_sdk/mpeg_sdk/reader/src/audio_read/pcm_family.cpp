// PCM-family samples read straight from the audio input's units. The bit window is handed back
// to its unit after a seek, so blocks are copied from the units without the bit reader; the
// demultiplexer has already taken the AES3 and HDMV packet headers off, while an AES3 element
// (kind 11) starts every unit with its own 4-byte header.
#include "pcm_family.h"

#include <string.h>

#include "es_bit_reader.h"

namespace {

constexpr uint32_t kElementHeader = 4;  // AES3 element: sequence, sample count, channel flags

inline uint8_t reverse_bits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Writes the low `bytes` bytes of v, least significant first.
inline uint8_t* put_le(uint8_t* out, uint32_t v, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) *out++ = uint8_t(v >> (8 * i));
  return out;
}

uint32_t sample_bytes(uint32_t bits) { return bits <= 16 ? 2 : 3; }

// At a unit's first byte (an AES3 element's header follows).
bool unit_start(const es_bit_reader* r) { return r->read == r->base; }

// Skips n payload bytes across units: 0, or 1 at the end of the data.
int skip_payload_bytes(es_bit_reader* r, uint64_t n) {
  while (n) {
    const size_t left = es_unit_left(r);
    if (!left) return 1;
    const size_t k = n < left ? size_t(n) : left;
    r->read += k;
    n -= k;
  }
  return 0;
}

// Gathers one input block of `size` bytes into `block`: true when whole.
bool gather_block(es_bit_reader* r, uint32_t kind, uint8_t* block, uint32_t size) {
  uint32_t have = 0;
  while (have < size) {
    size_t left = es_unit_left(r);
    if (!left) return false;
    if (kind == 11 && unit_start(r)) {
      const size_t h = left < kElementHeader ? left : kElementHeader;
      r->read += h;
      continue;
    }
    const size_t k = size - have < left ? size - have : left;
    memcpy(block + have, r->read, k);
    r->read += k;
    have += uint32_t(k);
  }
  return true;
}

// Kind 12: one unit of each channel in turn, interleaved into the frame buffer. The frames
// gathered, 0 at the end, -1 when the channels' units differ in length or overrun the buffer.
int64_t gather_channel_units(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->audio.reader;
  const uint32_t bps = info->bits_per_sample / 8, channels = info->channels;
  const uint32_t frame = bps * channels;
  int64_t frames = -1;
  for (uint32_t c = 0; c < channels; ++c) {
    const size_t left = es_unit_left(r);
    if (!left) return c == 0 ? 0 : -1;
    const int64_t m = int64_t(left / bps);
    if (frames >= 0 && m != frames) return -1;
    if (uint64_t(m) * frame > s->audio_frame_buffer_bytes || !s->audio_frame_buffer) return -1;
    frames = m;
    for (int64_t j = 0; j < m; ++j) memcpy(s->audio_frame_buffer + size_t(j) * frame + c * bps, r->read + j * bps, bps);
    r->read = r->end;
  }
  return frames;
}

}  // namespace

int64_t take_leftover(mpegin_reader_state* s, uint8_t* out, int64_t room, uint32_t frame) {
  mpegin_audio_play* a = &s->audio;
  const int64_t k = a->leftover < room ? a->leftover : room;
  memcpy(out, s->audio_frame_buffer + size_t(a->leftover_at) * frame, size_t(k) * frame);
  a->leftover -= uint32_t(k);
  a->leftover_at += uint32_t(k);
  return k;
}

bool pcm_family_kind(uint32_t kind) { return kind >= 10 && kind <= 14; }

uint32_t pcm_family_block_bytes(uint32_t kind, uint32_t bits, uint32_t channels) {
  switch (kind) {
    case 10:
      if (bits != 16 && bits != 20 && bits != 24) return 0;
      return channels / 2 * ((bits + 4) / 4);  // a pair of samples with 4 flag bits each
    case 11: return 32;
    case 12: return bits == 16 || bits == 24 ? bits / 8 : 0;
    case 13:
    case 14: return bits == 16 ? 2 * channels : bits == 20 || bits == 24 ? 3 * channels : 0;
    default: return 0;
  }
}

uint32_t unpack_pcm_block(uint32_t kind, uint32_t bits, uint32_t channels, const uint8_t* in, uint8_t* out) {
  uint8_t* const start = out;
  const uint32_t bytes = sample_bytes(bits);
  switch (kind) {
    case 10: {
      // The pair travels least significant bit first: with every byte's bits reversed it reads
      // as a little-endian number of sample 1, 4 flag bits, sample 2, 4 flag bits.
      const uint32_t pair = (bits + 4) / 4;
      const uint32_t mask = (1u << bits) - 1, up = bits == 20 ? 4 : 0;
      for (uint32_t p = 0; p < channels / 2; ++p, in += pair) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < pair; ++i) v |= uint64_t(reverse_bits(in[i])) << (8 * i);
        out = put_le(out, (uint32_t(v) & mask) << up, bytes);
        out = put_le(out, (uint32_t(v >> (bits + 4)) & mask) << up, bytes);
      }
      break;
    }
    case 11:
      // Eight little-endian words a period; the sample sits in bits 4 to 27.
      for (uint32_t c = 0; c < channels && c < 8; ++c, in += 4) {
        const uint32_t w = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        out = put_le(out, (w >> 4) & 0xFFFFFF, 3);
      }
      break;
    case 13:
    case 14:
      // Big-endian samples (a 20-bit one in the top of 3 bytes) turned round.
      for (uint32_t c = 0; c < channels; ++c, in += bytes) {
        for (uint32_t i = 0; i < bytes; ++i) *out++ = in[bytes - 1 - i];
      }
      break;
    default:
      break;
  }
  return uint32_t(out - start);
}

int seek_pcm_family(mpegInInfo* info, uint64_t frame) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_audio_play* a = &s->audio;
  es_bit_reader* r = &a->reader;
  const uint32_t kind = info->audio_kind;
  const uint32_t block = pcm_family_block_bytes(kind, info->bits_per_sample, info->channels);
  seek_stream(info, r, 0, 0);
  es_return_window(r);
  a->leftover = a->leftover_at = 0;
  if (!block) return 1;
  if (kind == 10 || kind == 13 || kind == 14) return skip_payload_bytes(r, frame * block);
  if (kind == 11) {
    // Whole elements are stepped over by their sample periods.
    for (;;) {
      const size_t left = es_unit_left(r);
      if (!left) return 1;
      const uint64_t periods = left > kElementHeader ? (left - kElementHeader) / block : 0;
      if (frame < periods) {
        r->read += kElementHeader + frame * block;
        return 0;
      }
      frame -= periods;
      r->read = r->end;
    }
  }
  // Kind 12: sets of one unit per channel.
  for (;;) {
    const int64_t m = gather_channel_units(info);
    if (m <= 0) return 1;
    if (frame < uint64_t(m)) {
      a->leftover = uint32_t(m - int64_t(frame));
      a->leftover_at = uint32_t(frame);
      return 0;
    }
    frame -= uint64_t(m);
  }
}

int64_t read_pcm_family(mpegInInfo* info, uint8_t* out, int64_t n) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_audio_play* a = &s->audio;
  es_bit_reader* r = &a->reader;
  const uint32_t kind = info->audio_kind, bits = info->bits_per_sample, channels = info->channels;
  const uint32_t frame = info->bytes_per_sample_frame;
  int64_t done = 0;
  if (kind == 12) {
    while (done < n) {
      if (a->leftover == 0) {
        const int64_t m = gather_channel_units(info);
        if (m < 0) return -1;
        if (m == 0) break;
        a->leftover = uint32_t(m);
        a->leftover_at = 0;
      }
      done += take_leftover(s, out + size_t(done) * frame, n - done, frame);
    }
    return done;
  }
  const uint32_t block = pcm_family_block_bytes(kind, bits, channels);
  uint8_t in[256], unpacked[256];
  if (!block || block > sizeof in || 3 * channels > sizeof unpacked) return -1;
  for (; done < n; ++done) {
    if (!gather_block(r, kind, in, block)) break;
    // The record's frame size must be what the layout gives, or the caller's buffer overruns.
    if (unpack_pcm_block(kind, bits, channels, in, unpacked) != frame) return -1;
    memcpy(out + size_t(done) * frame, unpacked, frame);
  }
  return done;
}
