#include "M2VCaptions.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxPairs = 31;

uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
  return r;
}

// Writes bits from the most significant bit of out[0] on.
struct BitWriter {
  uint8_t* out;
  size_t bit = 0;
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (value & (1u << i)) out[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
      ++bit;
    }
  }
};

}  // namespace

void M2VCaptionQueue::Append(const uint8_t* bytes, size_t count, int64_t start, int64_t stop) {
  if (!bytes || count == 0) return;
  Entry e{};
  e.count = std::min(count, kCaptionEntryBytes);
  std::memcpy(e.bytes, bytes, e.count);
  e.start = start;
  e.stop = stop;
  entries_.push_back(e);
}

bool M2VCaptionQueue::Due(int64_t s, int64_t e) const {
  for (const Entry& x : entries_)
    if (x.start <= s || x.stop <= e) return true;
  return false;
}

bool M2VCaptionQueue::Take(int64_t s, int64_t e, Entry* out) {
  if (!Due(s, e)) return false;
  *out = entries_.front();
  entries_.pop_front();
  return true;
}

size_t M2VCaptionQueue::Format(M2VCaptionMode mode, int64_t s, int64_t e, uint8_t* out) {
  std::memset(out, 0, kCaptionBlockBytes);
  Entry x;
  switch (mode) {
    case kCaptionAtsc: {
      // 'GA94', cc_data type 3, process flag with the count, em_data, then (valid field-1
      // line-21 marker 0xFC, byte, byte) per pair and the closing marker.
      int pairs = 0;
      size_t at = 7;
      while (pairs < kMaxPairs && Take(s, e, &x)) {
        for (size_t i = 0; i < x.count && pairs < kMaxPairs; i += 2, ++pairs) {
          out[at++] = 0xFC;
          out[at++] = x.bytes[i];
          out[at++] = x.bytes[i + 1];
        }
      }
      if (pairs == 0) return 0;
      out[0] = 'G';
      out[1] = 'A';
      out[2] = '9';
      out[3] = '4';
      out[4] = 0x03;
      out[5] = static_cast<uint8_t>(0x40 | pairs);
      out[6] = 0xFF;
      out[at++] = 0xFF;
      return at;
    }
    case kCaptionScte: {
      // Type 3, 0x81, a 5-bit count, then per pair: priority 0, field 1, line offset 0, both
      // bytes with their bit order reversed, a marker bit.
      uint8_t pairs_bytes[kMaxPairs][2];
      int pairs = 0;
      while (pairs < kMaxPairs && Take(s, e, &x)) {
        for (size_t i = 0; i < x.count && pairs < kMaxPairs; i += 2, ++pairs) {
          pairs_bytes[pairs][0] = x.bytes[i];
          pairs_bytes[pairs][1] = x.bytes[i + 1];
        }
      }
      if (pairs == 0) return 0;
      out[0] = 0x03;
      out[1] = 0x81;
      BitWriter w{out + 2};
      w.Put(static_cast<uint32_t>(pairs), 5);
      for (int i = 0; i < pairs; ++i) {
        w.Put(0, 2);
        w.Put(1, 2);
        w.Put(0, 5);
        w.Put(Reverse(pairs_bytes[i][0]), 8);
        w.Put(Reverse(pairs_bytes[i][1]), 8);
        w.Put(1, 1);
      }
      return (26 * static_cast<size_t>(pairs) + 22 + 7) / 8;
    }
    case kCaptionCCube: {
      size_t at = 0, data = 0;
      int chunks = 0;
      for (; chunks < 4; ++chunks) {
        if (entries_.empty() || !Due(s, e)) break;
        const Entry& next = entries_.front();
        // Room for this chunk and a closing pair; a first chunk that could never fit is cut
        // to what fits, so it does not hold up the queue for good.
        size_t fits = next.count;
        if (at + 2 + fits + 2 > kCaptionBlockBytes) {
          if (chunks > 0) break;
          fits = kCaptionBlockBytes - 4;
        }
        Take(s, e, &x);
        x.count = fits;
        out[at++] = static_cast<uint8_t>(x.count);
        out[at++] = chunks < 2 ? 9 : 10;
        std::memcpy(out + at, x.bytes, x.count);
        at += x.count;
        data += x.count;
      }
      if (chunks < 4 && at + 2 <= kCaptionBlockBytes) {
        out[at++] = 0;
        out[at++] = 0;
      }
      return data ? at : 0;
    }
    case kCaptionPassthrough: {
      if (!Take(s, e, &x) || x.count <= 4) return 0;
      std::memcpy(out, x.bytes + 4, x.count - 4);
      return x.count - 4;
    }
    default:
      return 0;
  }
}
