// A sink that keeps every finished unit, and feeding helpers for the parser tests.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mxf/parsers/framework.h"

namespace mxf_test {

using QRT_COMMON::BUFFERS::CBufferedSample;

struct Collector : QRT_COMMON::BUFFERS::CSampleSink {
  int32_t AddSample(std::unique_ptr<CBufferedSample> s) override {
    units.push_back(std::move(s));
    return 0;
  }
  std::vector<std::unique_ptr<CBufferedSample>> units;
};

// Feeds `bytes` in blocks of random size (1 .. maxBlock, seeded), without times, then ends.
inline void FeedRandom(QRT_COMMON::PARSERS::CStreamParserBase& parser, const std::vector<uint8_t>& bytes,
                       uint32_t maxBlock, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> pick(1, maxBlock);
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t n = std::min<size_t>(pick(rng), bytes.size() - at);
    parser.AddData(bytes.data() + at, uint32_t(n), QRT_COMMON::kNoTime, QRT_COMMON::kNoTime);
    at += n;
  }
  parser.EndOfStream();
}

}  // namespace mxf_test
