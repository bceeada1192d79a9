// Pictures that do not fit the decoder buffer even at the largest quantisers: a P or B
// picture becomes a repeat of its reference (zero vectors, no coefficients), the pictures
// after it in its group are coded as repeats, and the stream stays within the buffer and
// decodes in ffmpeg as the encoder reconstructed it.
#include <gtest/gtest.h>

#include <string>

#include "rate_test_support.h"
#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

constexpr int kW = 176, kH = 144;
// 11 x 9 macroblocks: a repeat sends a slice header and two macroblock headers per row.
constexpr uint32_t kRepeatBytes = 150;

// Fresh noise in every frame: nothing predicts, every picture costs what an intra picture does.
void noise(Frame& f, int w, int h, int t) {
  f.resize(frame_bytes(w, h, 1));
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(t + 1);
  for (uint8_t& v : f) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
}

Job starving_job(int m, double rate = 300000, int vbv = 8) {
  Job j = recon_job(MPEG_TYPE_MPEG2, kW, kH, 1, 12, m, 24);
  j.source = noise;
  j.adjust = [rate, vbv](mpeg_v_settings& s) {
    s.frame_rate_code = 3;
    s.bit_rate_mode = 1;
    s.bit_rate = rate;
    s.max_bit_rate = rate;
    s.min_bit_rate = 0;
    s.avg_bit_rate = 0;
    s.vbv_buffer_size = vbv;
    s.fixed_vbv_delay = 0;
    s.reaction_parameter = 0;
    // Every B picture of a group searches as the first one does.
    for (int k = 2; k < 8; ++k) s.motion_data[k] = s.motion_data[1];
  };
  return j;
}

struct EmergencyCase {
  const char* name;
  int m;
  double rate;
  int vbv;
  bool p_emergency;  // the stream has a P picture that did not fit
  bool b_mode_3;     // ... and a B picture that did not fit late in its group
};

class EmergencyPictures : public ::testing::TestWithParam<EmergencyCase> {};

TEST_P(EmergencyPictures, RepeatTheReferenceAndTheRestOfTheGroup) {
  const EmergencyCase& c = GetParam();
  const Job j = starving_job(c.m, c.rate, c.vbv);
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  bool saw_p = false, saw_b3 = false;
  int past_anchor = -1, anchor = -1;  // display numbers of the group's references
  for (size_t i = 0; i < r.coded.size(); ++i) {
    const CodedPicture& p = r.coded[i];
    if (p.type != 3) past_anchor = anchor, anchor = p.display;
    const bool repeat = p.repeats != (i > 0 ? r.coded[i - 1].repeats : 0u);
    const bool emergency = p.type != 1 && !repeat && p.bytes <= kRepeatBytes;
    if (!emergency) continue;
    // Its position after its past reference decides whether the later B pictures of the
    // group repeat the backward reference (3) or, after a P picture, every one repeats (4).
    const int position = p.display - past_anchor;
    const bool late = c.m > 3 && position % c.m > 1;
    if (p.type == 2) {
      saw_p = true;
      EXPECT_EQ(p.skip_allowance, late ? 3 : 4) << "P picture " << p.display;
    } else if (late) {
      saw_b3 = true;
      EXPECT_EQ(p.skip_allowance, 3) << "B picture " << p.display;
    } else {
      EXPECT_EQ(p.skip_allowance, r.coded[i - 1].skip_allowance) << "B picture " << p.display;
      continue;
    }
    for (size_t k = i + 1; k < r.coded.size() && r.coded[k].type == 3; ++k)
      EXPECT_EQ(r.coded[k].repeats, r.coded[k - 1].repeats + 1) << "B picture " << r.coded[k].display;
  }
  EXPECT_EQ(saw_p, c.p_emergency);
  EXPECT_EQ(saw_b3, c.b_mode_3);

  const rate_test::VbvReport v = rate_test::check_vbv(r.bytes);
  ASSERT_EQ(v.pictures, j.frames);
  EXPECT_TRUE(v.clean()) << v.first_error;

  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string path = dir.file(std::string(c.name) + ".m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto decoded = decode_frames(path, kW, kH, 1);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
  for (const auto& [display, recon] : r.recon) {
    const Frame& d = (*decoded)[static_cast<size_t>(display)];
    EXPECT_GE(zandu_test::psnr_8bit(d.data(), recon.data(), d.size()), 50.0) << "frame " << display;
  }
}

// Constant rates far below what noise costs, in a decoder buffer of a few pictures.
INSTANTIATE_TEST_SUITE_P(Streams, EmergencyPictures,
                         ::testing::Values(EmergencyCase{"p_distance_3", 3, 300000, 6, true, false},
                                           EmergencyCase{"p_distance_5", 5, 300000, 6, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
