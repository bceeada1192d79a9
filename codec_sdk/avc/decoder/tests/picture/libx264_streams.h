// libx264 streams made at test time and checked against ffmpeg's framemd5: the settings of
// a case, the stream and ffmpeg's hashes, and the checks in display and decoding order and
// under every forced kernel tier.
#pragma once

#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace avcdec_test {

struct StreamCase {
  const char* name;
  const char* x264_params;  // behind `entropy`
  const char* size;
  int frames;
  const char* source;       // lavfi source ("" testsrc2 at the size)
  const char* input_pix_fmt;
  const char* extra;        // more encoder options, blank-separated ("" none)
  const char* entropy = "cabac=0:";  // "" for libx264's default (CABAC)
};

std::vector<uint8_t> make_stream(const zandu_test::TempDir& dir, const StreamCase& c, std::string* file);
std::vector<std::string> ffmpeg_hashes(const std::string& file, const StreamCase& c,
                                       const std::vector<std::string>& input_args = {});
// Every picture equals ffmpeg's in display order, and with output at once each picture in
// decoding order is one of them (gtest failures).
void expect_stream_equals_ffmpeg(const StreamCase& c);
// Every forced tier ("CPUFeatures" of the decoder's section: plain, MMX, integer SSE) gives
// ffmpeg's pictures.
void expect_every_tier_equals_ffmpeg(const StreamCase& c);

}  // namespace avcdec_test
