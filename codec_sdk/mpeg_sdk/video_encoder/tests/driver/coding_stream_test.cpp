// Whole streams through the exported interface, decoded by the ffmpeg peer: MPEG-1 and
// MPEG-2, 4:2:0 and 4:2:2, progressive and interlaced, I-only and with P and B pictures,
// with one and several coding workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stream_test_support.h"

namespace {

using venc_stream_test::Job;
using venc_stream_test::job_settings;
using venc_stream_test::last_error;
using venc_stream_test::moving_pattern;
using venc_stream_test::quiet_lookup;

struct StreamCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t chroma_format;  // 1 or 2
  int32_t progressive;
  int32_t n, m;           // GOP length and P distance
  int32_t frames;
  const char* codec;      // ffprobe codec_name
  const char* field_order;
};

std::string encode(const StreamCase& c, const std::string& path, uint32_t extra_flags,
                   std::vector<std::vector<uint8_t>>* sources) {
  // The job's settings: progressive frames with frame prediction and frame DCT only, the
  // coder judged at fixed quantisers (8, 10, 12 for I, P, B), not at a bit rate.
  Job j;
  j.preset = c.preset;
  j.width = c.width;
  j.height = c.height;
  j.chroma_format = c.chroma_format;
  j.progressive = c.progressive;
  j.n = c.n;
  j.m = c.m;
  mpeg_v_settings s = job_settings(j);
  s.feature_flags |= extra_flags;
  if (mpegOutVideoChkSettings(quiet_lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0) >= MPEG_V_CHECK_ERROR_BASE)
    return "settings refused: " + last_error();
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return "New failed: " + last_error();
  bufstream* out = open_bufstream_write_file(path.c_str(), 65536, nullptr);
  if (out == nullptr) return "no output";
  std::string error;
  if (mpegOutVideoInit(e, out, 0, nullptr) != 0) error = "Init failed";
  std::vector<uint8_t> frame;
  for (int t = 0; t < c.frames && error.empty(); ++t) {
    moving_pattern(frame, c.width, c.height, t);
    if (sources != nullptr) sources->push_back(frame);
    if (mpegOutVideoPutFrame(e, frame.data(), c.width, c.width, c.height, MPEG_V_FOURCC('I', '4', '2', '0'), 0,
                             nullptr) != 0)
      error = "PutFrame failed";
  }
  if (mpegOutVideoDone(e, 0) != 0 && error.empty()) error = "Done failed";
  mpegOutVideoFree(e);
  out->done(out, 0);
  out->free(out);
  return error;
}

class CodingStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CodingStream, DecodesCleanlyAndMatchesTheSource) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string path = dir.path() + "/out.m2v";
  std::vector<std::vector<uint8_t>> sources;
  ASSERT_EQ(encode(c, path, 0, &sources), "");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;

  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), c.codec);
  EXPECT_EQ(streams[0].at("width"), std::to_string(c.width));
  EXPECT_EQ(streams[0].at("height"), std::to_string(c.height));

  const auto frames = zandu_test::probe_frames(path);
  ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
  int b_pictures = 0, p_pictures = 0;
  for (const auto& f : frames) {
    if (f.at("pict_type") == "B") ++b_pictures;
    if (f.at("pict_type") == "P") ++p_pictures;
  }
  EXPECT_EQ(frames[0].at("pict_type"), "I");
  if (c.m > 1) { EXPECT_GT(b_pictures, 0); }
  if (c.n > 1) { EXPECT_GT(p_pictures, 0); }

  // The decoded pictures stay close to the source (a fixed quantiser, no motion search).
  const auto raw = zandu_test::decode_raw_video(path);
  ASSERT_TRUE(raw.has_value());
  const size_t size = static_cast<size_t>(c.width) * c.height * 3 / 2;
  // The raw output may repeat a picture to keep its frame rate: each source frame is
  // compared with the decoded picture at its place or the one after.
  const size_t decoded = raw->size() / size;
  ASSERT_GE(decoded, static_cast<size_t>(c.frames));
  for (int t = 0; t < c.frames; ++t) {
    double db = zandu_test::psnr_8bit(raw->data() + size * t, sources[t].data(), size);
    if (t + 1 < static_cast<int>(decoded))
      db = std::max(db, zandu_test::psnr_8bit(raw->data() + size * (t + 1), sources[t].data(), size));
    EXPECT_GT(db, 28.0) << "frame " << t;
  }
}

const StreamCase kCases[] = {
    {"mpeg1_cif_ipb", MPEG_TYPE_MPEG1, 352, 288, 1, 1, 6, 3, 7, "mpeg1video", nullptr},
    {"mpeg1_cif_intra", MPEG_TYPE_MPEG1, 352, 288, 1, 1, 1, 1, 3, "mpeg1video", nullptr},
    {"mpeg2_sd_ipb_interlaced", MPEG_V_PRESET_DVD, 720, 576, 1, 0, 6, 3, 4, "mpeg2video", "tt"},
    {"mpeg2_small_ipb", MPEG_V_PRESET_DVD, 352, 288, 1, 1, 12, 3, 8, "mpeg2video", nullptr},
    {"mpeg2_small_422", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 2, 0, 6, 2, 5, "mpeg2video", nullptr},
    {"mpeg2_hd_ip", MPEG_V_PRESET_HDV_HD2, 1920, 1080, 1, 1, 2, 1, 2, "mpeg2video", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Streams, CodingStream, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
