// Drives the decoder stream through its bufstream slots the way its callers do: header
// search, start, then one feed per output request with the unaccepted bytes offered again,
// and the flush at the end. Feed sizes and output capacities are chosen per call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mpgadec.h"

namespace mpgadec_test {

struct Decoded {
  bool found = false;
  mpegin_audio_header header{};
  std::vector<int16_t> pcm;
  int32_t crc_errors = 0;
  int32_t lost_frames = 0;
  int feeds = 0;
};

// Capacity in bytes of the output buffer of feed number `call`.
using CapacityFn = std::function<uint32_t(int call)>;

inline CapacityFn fixed_capacity(uint32_t bytes) {
  return [bytes](int) { return bytes; };
}

// Splits data into pieces whose sizes come from a small deterministic generator in
// [min_size, max_size].
inline std::vector<std::vector<uint8_t>> split_random(const std::vector<uint8_t>& data, uint32_t min_size,
                                                      uint32_t max_size, uint32_t seed) {
  std::vector<std::vector<uint8_t>> out;
  uint32_t s = seed * 2654435761u + 7;
  for (size_t pos = 0; pos < data.size();) {
    s = s * 1103515245u + 12345u;
    size_t n = std::max<size_t>(1, min_size + (s >> 8) % (max_size - min_size + 1));
    n = std::min(n, data.size() - pos);
    out.emplace_back(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  return out;
}

inline std::vector<std::vector<uint8_t>> split_fixed(const std::vector<uint8_t>& data, uint32_t size) {
  return split_random(data, size, size, 0);
}

inline const mpegin_audio_status* status_of(bufstream* d) {
  mpegin_audio_header* h = nullptr;
  d->auxinfo(d, 0, MPGADEC_CMD_GET_HEADER, &h, sizeof(h));
  return reinterpret_cast<const mpegin_audio_status*>(h);
}

// Decodes the pieces, each offered as one call (and its unaccepted rest again).
inline Decoded decode_pieces(const std::vector<std::vector<uint8_t>>& pieces, const CapacityFn& capacity) {
  Decoded r;
  bufstream* d = open_MPEGin_Audio_stream();
  EXPECT_NE(d, nullptr);
  if (!d) return r;
  d->auxinfo(d, 0, MPGADEC_CMD_HEADER_SEARCH, nullptr, 0);
  std::vector<std::vector<uint8_t>> copies = pieces;  // the feed takes non-const bytes
  for (auto& p : copies) {
    d->copy_bytes(d, p.data(), static_cast<uint32_t>(p.size()));
    if (d->auxinfo(d, 0, MPGADEC_CMD_GET_STATE, nullptr, 0) & MPGADEC_STATE_READY) {
      r.found = true;
      break;
    }
  }
  if (!r.found) {
    d->free(d);
    return r;
  }
  d->auxinfo(d, 0, MPGADEC_CMD_START, nullptr, 0);

  std::vector<int16_t> out;
  auto one_feed = [&](uint8_t* data, uint32_t n, uint32_t* written) {
    const uint32_t cap = capacity(r.feeds++);
    out.assign(cap / 2 + 1, 0);
    audio_sample_request req{out.data(), cap};
    d->auxinfo(d, 0, MPGADEC_CMD_SET_REQUEST, &req, sizeof(req));
    const uint32_t taken = d->copy_bytes(d, data, n);
    EXPECT_LE(req.bytes, cap);
    *written = req.bytes;
    r.pcm.insert(r.pcm.end(), out.begin(), out.begin() + req.bytes / 2);
    return taken;
  };
  for (auto& p : copies) {
    uint32_t pos = 0;
    int idle = 0;
    while (pos < p.size()) {
      uint32_t written = 0;
      const uint32_t taken = one_feed(p.data() + pos, static_cast<uint32_t>(p.size() - pos), &written);
      EXPECT_LE(taken, p.size() - pos);
      pos += taken;
      idle = (taken == 0 && written == 0) ? idle + 1 : 0;
      if (idle > 2) {
        ADD_FAILURE() << "the feed makes no progress";
        pos = static_cast<uint32_t>(p.size());
      }
    }
  }
  for (int i = 0; i < 100000; i++) {
    uint32_t written = 0;
    const uint32_t left = one_feed(nullptr, 0, &written);
    if (left == 0 && written == 0) break;
  }
  const mpegin_audio_status* st = status_of(d);
  r.header = st->header;
  r.crc_errors = st->crc_errors;
  r.lost_frames = st->lost_frames;
  d->free(d);
  return r;
}

inline Decoded decode_es(const std::vector<uint8_t>& es, uint32_t piece = 1u << 30, uint32_t capacity = 1 << 16) {
  return decode_pieces(split_fixed(es, std::min<uint32_t>(piece, static_cast<uint32_t>(es.size()))),
                       fixed_capacity(capacity));
}

// Largest absolute difference between two sample sequences of equal length.
inline int max_abs_diff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); i++) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace mpgadec_test
