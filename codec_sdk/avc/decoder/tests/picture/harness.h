// Test harness over the engine's entry points: feeds a byte stream in pieces, decodes every
// unit, flushes, and collects each delivered picture as the MD5 of its cropped 4:2:0 planes
// (what ffmpeg's framemd5 hashes for yuv420p).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"

namespace avcdec_test {

struct DecodedPicture {
  std::string md5;
  int64_t coded_number = 0;
  bool damaged = false;
  bool skipped = false;
};

struct HarnessOptions {
  int deblocking = 0;
  int output_at_once = 0;
  int skip_mode = 0;
  size_t piece = 4096;  // feed size
};

std::vector<DecodedPicture> decode_stream(const std::vector<uint8_t>& stream, const HarnessOptions& options = {});

// Decodes a whole stream and calls `check` with each delivered picture, in output order.
void for_each_picture(const std::vector<uint8_t>& stream,
                      const std::function<void(const zandu::avcdec::avcdec_picture&)>& check);

// The cropped picture as planar 4:2:0 bytes (chroma 128 for monochrome).
std::vector<uint8_t> cropped_yuv420(const zandu::avcdec::avcdec_picture& p);

}  // namespace avcdec_test
