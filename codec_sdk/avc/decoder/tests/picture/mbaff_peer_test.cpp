// libx264's macroblock-adaptive frame/field streams (interlaced=1, top or bottom field first)
// decoded by the engine: every picture's MD5 equals ffmpeg's framemd5 in display and decoding
// order with no picture flagged, for both entropy coders. Frame and field pairs meet at every
// neighbour, so the pair inference, the neighbour table, the frame/field conversions of
// vectors, indices and contexts, direct prediction between field and frame macroblocks and
// the mixed deblocking edges all take part.
#include <gtest/gtest.h>

#include "harness.h"
#include "libx264_streams.h"

namespace {

using avcdec_test::StreamCase;

// Moving stripes combed in a changing checkerboard of 32x32 areas: libx264 codes those
// pairs as field pairs and the rest as frame pairs, so both kinds meet everywhere.
#define COMBED(size)                                                                                  \
  "nullsrc=s=" size ":r=25,geq=lum='128+90*sin(X/7+N*0.9+Y/9+mod(Y\\,2)*2.5*mod(floor(X/32)+floor(Y/32)+" \
  "floor(N/3)\\,2))':cb='128+60*sin(Y/5+N*0.5+mod(Y\\,2)*2*mod(floor(X/48)\\,2))':cr='128+50*cos(X/9-N*0.6)'"
constexpr const char* kCombed = COMBED("176x144");

class Libx264Mbaff : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Libx264Mbaff, PicturesEqualFfmpegFramemd5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_stream_equals_ffmpeg(GetParam());
}

const StreamCase kCases[] = {
    {"cavlc_intra_nodeblock", "interlaced=1:keyint=1:no-deblock=1:8x8dct=0", "176x144", 3, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_intra8x8_nodeblock", "interlaced=1:keyint=1:no-deblock=1:8x8dct=1", "176x144", 3, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_p_nodeblock", "interlaced=1:bframes=0:ref=2:no-deblock=1", "176x144", 8, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_b_nodeblock", "interlaced=1:bframes=2:b-pyramid=none:no-deblock=1", "176x144", 10, kCombed, "yuv420p", "", "cabac=0:"},
    {"cabac_intra_nodeblock", "interlaced=1:keyint=1:no-deblock=1", "176x144", 3, kCombed, "yuv420p", "", ""},
    {"cabac_p_nodeblock", "interlaced=1:bframes=0:ref=2:no-deblock=1", "176x144", 8, kCombed, "yuv420p", "", ""},
    {"cabac_b_nodeblock", "interlaced=1:bframes=2:b-pyramid=none:no-deblock=1", "176x144", 10, kCombed, "yuv420p", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Mbaff, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
