// Feeding processors in tests and benchmarks: the plain processor the way the
// demultiplexer's data parser drives it (a 4 MB input buffer, reads of at most 64 KB,
// leftover skipped, tail kept, compaction when less than 128 KB are free, 64 KB of unread
// bytes dropped when compaction does not free that much), and the in-place processor in
// chunks of the caller's choice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "spl/buffers.h"
#include "spl/processors.h"

namespace spl_test {

// The sizes may be scaled down (fuzzing) as long as the buffer holds two low-water marks.
inline void FeedLikeDataParser(SPL::ParserProcessorBase& proc, const uint8_t* file, size_t size,
                               uint32_t kBuffer = 0x400000, uint32_t kRead = 0x10000, uint32_t kLowWater = 0x20000) {
  SPL::BufferSequential buf(kBuffer);
  size_t filePos = 0;      // next byte of the file to read
  int64_t readPos = 0;     // input position of the buffer's first unread byte
  uint64_t skip = 0;       // leftover of the previous call still to be skipped
  for (;;) {
    if (buf.GetWriteSize() < kLowWater) {
      buf.Compact();
      if (buf.GetWriteSize() < kLowWater) readPos += buf.Skip(int32_t(kRead));
    }
    const size_t n = std::min<size_t>({kRead, size - filePos, buf.GetWriteSize()});
    if (n) std::memcpy(buf.GetWritePtr(), file + filePos, n);
    buf.Commit(uint32_t(n));
    filePos += n;
    if (skip) {
      const uint32_t k = uint32_t(std::min<uint64_t>(skip, buf.GetReadSize()));
      buf.Skip(int32_t(k));
      readPos += k;
      skip -= k;
    }
    const bool last = filePos == size;
    if (last)
      proc.ProcessLast(readPos, buf.GetReadPtr(), buf.GetReadSize(), 0, 0);
    else
      proc.Process(readPos, buf.GetReadPtr(), buf.GetReadSize(), 0, 0);
    if (proc.GetLeftover() > 0) {
      readPos += buf.Skip(int32_t(buf.GetReadSize()));
      skip = proc.GetLeftover();
    } else {
      readPos += buf.Skip(int32_t(proc.GetConsumed()));
    }
    if (last) break;
  }
  proc.End();
}

// Chunk sizes for the in-place feed: all of one size, or random between 1 and `largest`.
inline std::vector<uint32_t> Chunking(size_t total, uint32_t seed, uint32_t largest) {
  std::vector<uint32_t> sizes;
  std::mt19937 rng(seed);
  for (size_t done = 0; done < total;) {
    uint32_t c = seed == 0 ? largest : 1 + rng() % largest;
    if (c > total - done) c = uint32_t(total - done);
    sizes.push_back(c);
    done += c;
  }
  return sizes;
}

inline void FeedInChunks(SPL::ParserProcessorBase& proc, const uint8_t* file, size_t size,
                         const std::vector<uint32_t>& chunks) {
  size_t at = 0;
  for (uint32_t c : chunks) {
    proc.Process(int64_t(at), file + at, c, 0, 1);
    at += c;
  }
  proc.End();
}

}  // namespace spl_test
