// libx264's default (CABAC) streams decoded by the engine: every picture's MD5 equals
// ffmpeg's framemd5 in display and decoding order. Each cabac_init_idc, P and B slices,
// field pictures and the 8x8 transform reach every context range, so a wrong
// initialisation pair desynchronises a stream.
#include <gtest/gtest.h>

#include "libx264_streams.h"

namespace {

using avcdec_test::StreamCase;

class Libx264Cabac : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Libx264Cabac, PicturesEqualFfmpegFramemd5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_stream_equals_ffmpeg(GetParam());
}

const StreamCase kCases[] = {
    {"intra_4x4_16x16", "keyint=1:8x8dct=0", "176x144", 3, "", "yuv420p", "", ""},
    {"intra_8x8_cqm", "keyint=1:cqm=jvt", "176x144", 3, "", "yuv420p", "", ""},
    {"main_p", "bframes=0:ref=2", "176x144", 8, "", "yuv420p", "-profile:v main", ""},
    {"main_refs_partitions", "bframes=0:ref=4:partitions=all:me=umh:subme=7", "176x144", 10, "", "yuv420p", "", ""},
    {"high_8x8dct_cqm", "bframes=0:8x8dct=1:cqm=jvt", "176x144", 8, "", "yuv420p", "", ""},
    {"ref16", "bframes=0:ref=16", "176x144", 20, "", "yuv420p", "", ""},
    {"weightp", "bframes=0:weightp=2:ref=3", "176x144", 10, "testsrc2=rate=25:size=176x144,fade=in:0:8", "yuv420p", "", ""},
    {"slices4", "bframes=0:slices=4", "176x144", 6, "", "yuv420p", "", ""},
    {"constrained_intra", "bframes=0:constrained-intra=1", "176x144", 6, "", "yuv420p", "", ""},
    {"deblock_m3_2", "bframes=0:deblock=-3,2", "176x144", 6, "", "yuv420p", "", ""},
    {"odd_cropped", "bframes=0", "178x146", 6, "", "yuv420p", "", ""},
    {"gray", "bframes=0", "176x144", 6, "", "gray", "", ""},
    {"scene_cuts_idr", "bframes=0:keyint=4:min-keyint=1", "176x144", 10, "", "yuv420p", "", ""},
    {"b_frames", "bframes=2:b-adapt=0:b-pyramid=none", "176x144", 10, "", "yuv420p", "", ""},
    {"b_pyramid_8x8dct", "bframes=3:b-pyramid=normal:ref=4:partitions=all:8x8dct=1", "176x144", 12, "", "yuv420p", "", ""},
    {"direct_spatial", "bframes=3:direct=spatial:partitions=all", "176x144", 12, "", "yuv420p", "", ""},
    {"direct_temporal", "bframes=3:direct=temporal:partitions=all", "176x144", 12, "", "yuv420p", "", ""},
    {"b_pyramid_weightb_weightp", "bframes=3:b-pyramid=normal:weightb=1:weightp=2:ref=3", "176x144", 12,
     "testsrc2=rate=25:size=176x144,fade=in:0:10", "yuv420p", "", ""},
    {"pcm_noise_qp1", "bframes=0:qp=1:psy=0", "64x64", 3, "nullsrc=s=64x64:r=25,geq=random(1)*255:128:128", "yuv420p", "", ""},
    // cabac_init_idc 1 and 2 in P and B slices, with the 8x8 transform and custom matrices.
    {"init_idc1", "cabac-idc=1:bframes=3:b-pyramid=normal:partitions=all:8x8dct=1:ref=3", "176x144", 12, "", "yuv420p", "", ""},
    {"init_idc2", "cabac-idc=2:bframes=3:b-pyramid=normal:partitions=all:8x8dct=1:ref=3", "176x144", 12, "", "yuv420p", "", ""},
    {"init_idc2_cqm_temporal", "cabac-idc=2:bframes=2:direct=temporal:cqm=jvt:weightp=2", "176x144", 10,
     "testsrc2=rate=25:size=176x144,fade=in:0:8", "yuv420p", "", ""},
    {"init_idc1_noise", "cabac-idc=1:bframes=2:qp=8:psy=0", "64x64", 5, "nullsrc=s=64x64:r=25,geq=random(1)*255:random(2)*255:128", "yuv420p", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Cabac, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
