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
    // CAVLC
    {"cavlc_intra_4x4", "interlaced=1:keyint=1:8x8dct=0", "176x144", 3, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_intra_8x8_cqm_bff", "interlaced=1:bff=1:keyint=1:cqm=jvt", "176x144", 3, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_p_refs_partitions", "interlaced=1:bframes=0:ref=3:partitions=all:subme=7", "176x144", 8, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_b_pyramid_spatial_bff", "interlaced=1:bff=1:bframes=3:b-pyramid=normal:direct=spatial:partitions=all", "176x144", 12, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_b_temporal_weightb", "interlaced=1:bframes=2:direct=temporal:weightb=1:8x8dct=1", "176x144", 10, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_constrained_intra", "interlaced=1:bframes=0:constrained-intra=1", "176x144", 8, kCombed, "yuv420p", "", "cabac=0:"},
    {"cavlc_slices4_nodeblock", "interlaced=1:bframes=2:slices=4:no-deblock=1", "176x144", 8, kCombed, "yuv420p", "", "cabac=0:"},
    // CABAC
    {"cabac_intra_8x8_cqm", "interlaced=1:keyint=1:cqm=jvt", "176x144", 3, kCombed, "yuv420p", "", ""},
    {"cabac_p_weightp_bff", "interlaced=1:bff=1:bframes=0:ref=3:weightp=2", "176x144", 8, kCombed, "yuv420p", "", ""},
    {"cabac_b_pyramid_spatial", "interlaced=1:bframes=3:b-pyramid=normal:direct=spatial:partitions=all:8x8dct=1:ref=3", "176x144", 12, kCombed, "yuv420p", "", ""},
    {"cabac_b_temporal_weightb_bff", "interlaced=1:bff=1:bframes=2:direct=temporal:weightb=1:ref=2", "176x144", 10, kCombed, "yuv420p", "", ""},
    {"cabac_idc1", "interlaced=1:cabac-idc=1:bframes=3:b-pyramid=normal:partitions=all:8x8dct=1:ref=3", "176x144", 12, kCombed, "yuv420p", "", ""},
    {"cabac_idc2_temporal", "interlaced=1:cabac-idc=2:bframes=2:direct=temporal:partitions=all:8x8dct=1:ref=3", "176x144", 10, kCombed, "yuv420p", "", ""},
    {"cabac_slices4_deblock_offsets", "interlaced=1:bframes=2:slices=4:deblock=-2,1", "176x144", 8, kCombed, "yuv420p", "", ""},
    {"cabac_gray", "interlaced=1:bframes=2", "176x144", 6, kCombed, "gray", "", ""},
    // Mostly frame pairs (libx264 chooses field pairs where the picture moves between fields).
    {"cabac_testsrc", "interlaced=1:bframes=2", "176x144", 8, "", "yuv420p", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Mbaff, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Libx264MbaffTiers, EveryTierEqualsFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_every_tier_equals_ffmpeg(
      {"tiers", "interlaced=1:bframes=3:b-pyramid=normal:weightb=1:8x8dct=1:ref=3", "176x144", 8, kCombed, "yuv420p", "", ""});
}

}  // namespace
