// DPB sizes from the level table and picture order counts of the three types.
#include <gtest/gtest.h>

#include "dpb.h"

namespace zandu::avcdec {
namespace {

// Sizes are given in macroblocks and stored minus one, as the bitstream has them. With
// frame_mbs_only_flag 1 a map unit is one macroblock row, so a caller that clears the flag must
// pass half the rows. Fields not set here stay zero: no VUI, picture order count type 0.
avcdec_sps sps_of(int level, int width_mbs, int height_mbs, int profile = 100) {
  avcdec_sps s{};
  s.valid = 1;
  s.profile_idc = profile;
  s.level_idc = level;
  s.pic_width_in_mbs_minus1 = width_mbs - 1;
  s.pic_height_in_map_units_minus1 = height_mbs - 1;
  s.frame_mbs_only_flag = 1;
  return s;
}

TEST(Dpb, SizeFromTheLevelTable) {
  struct Case {
    const char* name;
    avcdec_sps sps;
    int frames;
  };
  avcdec_sps restricted = sps_of(30, 45, 36);
  restricted.vui_parameters_present_flag = 1;
  restricted.vui.bitstream_restriction_flag = 1;
  restricted.vui.max_dec_frame_buffering = 1;
  avcdec_sps restricted_zero = restricted;
  restricted_zero.vui.max_dec_frame_buffering = 0;
  // Level 11 with constraint_set3_flag in profile 66 means level 1b: 396 macroblocks of storage
  // over 11 x 9 = 99 per picture gives 4 frames. Plain level 1.1 has 900 and gives 9.
  avcdec_sps level_1b = sps_of(11, 11, 9, 66);
  level_1b.constraint_set3_flag = 1;
  // 18 map units of a field-capable stream are 36 macroblock rows, so 8100 / (45 x 36) = 5 frames.
  // Counting only 18 rows would give 10.
  avcdec_sps fields = sps_of(30, 45, 18);
  fields.frame_mbs_only_flag = 0;
  // Without a VUI restriction the count is the level's storage in macroblocks divided by the
  // picture's, rounded down and held within 1 to 16. Level 4.2 at 1080p: 34816 / 8160 = 4.27, so
  // 4. Level 1.0 at that size: 396 / 8160 rounds to 0 and is raised to 1.
  const Case cases[] = {
      {"level 3.0 at 720x576", sps_of(30, 45, 36), 5},
      {"field-coded 720x576 counts both fields", fields, 5},
      {"max_dec_frame_buffering 1", restricted, 1},
      {"max_dec_frame_buffering 0 keeps one frame", restricted_zero, 1},
      {"level 1b (11 with constraint_set3, baseline) at QCIF", level_1b, 4},
      {"level 1.1 at QCIF", sps_of(11, 11, 9), 9},
      {"level 9 (1b) at QCIF", sps_of(9, 11, 9), 4},
      {"level 4.2 at 1080p", sps_of(42, 120, 68), 4},
      {"level 5.2 at 4K", sps_of(52, 240, 135), 5},
      {"level 6.2 at 8K", sps_of(62, 480, 270), 5},
      {"small pictures limited to 16", sps_of(51, 11, 9), 16},
      {"unknown level: 16 frames", sps_of(77, 45, 36), 16},
      {"picture larger than the level: still one frame", sps_of(10, 120, 68), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(avcdec_dpb_frames(c.sps), c.frames) << c.name;
  EXPECT_EQ(avcdec_pool_count(avcdec_dpb_frames(sps_of(30, 45, 36)), 0), 7);
}

// The tables fill this by position, so a member moved or inserted here shifts the columns of each
// row below.
struct PocStep {
  int idr, ref, frame_num, lsb, delta_bottom, field, bottom, delta0, delta1, mmco5;
  int64_t top, bot;
};

void run_steps(const avcdec_sps& sps, const std::array<int32_t, 256>& cycle, const std::vector<PocStep>& steps,
               const char* name) {
  // One state serves the whole list: each step depends on what the pictures before it left there,
  // so rows can't be reordered or dropped on their own.
  avcdec_poc_state st;
  for (size_t i = 0; i < steps.size(); ++i) {
    const PocStep& p = steps[i];
    avcdec_slice_header sh{};
    sh.idr_pic_flag = p.idr;
    sh.nal_ref_idc = p.ref;
    sh.frame_num = p.frame_num;
    sh.pic_order_cnt_lsb = p.lsb;
    sh.delta_pic_order_cnt_bottom = p.delta_bottom;
    sh.field_pic_flag = p.field;
    sh.bottom_field_flag = p.bottom;
    sh.delta_pic_order_cnt[0] = p.delta0;
    sh.delta_pic_order_cnt[1] = p.delta1;
    if (p.mmco5) {
      sh.mmco_count = 1;
      sh.mmco[0].operation = 5;
    }
    const avcdec_poc poc = avcdec_picture_order_count(st, sps, cycle, sh);
    EXPECT_EQ(poc.top, p.top) << name << " step " << i;
    EXPECT_EQ(poc.bottom, p.bot) << name << " step " << i;
  }
}

// The msb moves by 16 once the lsb differs from the previous reference's by half the range. The
// last row sits on that edge: lsb 6 after 14 is a drop of exactly 8, which counts as a wrap, so 16
// + 6 = 22.
TEST(Poc, TypeZeroWrapsTheLsb) {
  avcdec_sps s = sps_of(30, 11, 9);
  s.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
  run_steps(s, {},
            {
                {1, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},      // IDR, bottom one later
                {0, 2, 1, 6, 0, 0, 0, 0, 0, 0, 6, 6},
                {0, 2, 2, 12, 0, 0, 0, 0, 0, 0, 12, 12},
                {0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 18, 18},    // lsb wraps: msb 16
                {0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 16, 16},    // non-reference: state unchanged
                {0, 2, 4, 14, 0, 0, 0, 0, 0, 0, 14, 14},   // a jump of more than half counts back
                {0, 2, 5, 6, 0, 1, 1, 0, 0, 0, 22, 22},    // a bottom field
            },
            "type 0");
}

TEST(Poc, TypeOneFromTheOffsetCycle) {
  avcdec_sps s = sps_of(30, 11, 9);
  s.pic_order_cnt_type = 1;
  s.offset_for_non_ref_pic = -2;
  s.offset_for_top_to_bottom_field = 1;
  s.num_ref_frames_in_pic_order_cnt_cycle = 2;
  s.log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
  // The offsets reach the calculation through this array; the copy in the SPS record stays zero,
  // so reading that one would give wrong counts.
  std::array<int32_t, 256> cycle{};
  cycle[0] = 4;
  cycle[1] = 6;
  run_steps(s, cycle,
            {
                {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 4, 5},     // abs 1: 4
                {0, 2, 2, 0, 0, 0, 0, 3, -1, 0, 13, 13},  // abs 2: 10, deltas 3 and -1
                {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 8, 9},     // non-ref: abs 2 -> 10 - 2
                {0, 2, 3, 0, 0, 1, 1, 0, 0, 0, 15, 15},   // bottom field: abs 3: 14 + 1
                {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 80, 81},   // frame_num wraps: offset 16, abs 16: 8 cycles of 10
            },
            "type 1");
}

// Type 2 doubles the unwrapped frame number and takes 1 off for a non-reference picture: frame 2
// gives 2 x 2 - 1 = 3. Without operation 5, frame_num 1 after 15 would be a wrap and give 2 x 17 =
// 34 instead of 2.
TEST(Poc, TypeTwoAndMemoryOperationFive) {
  avcdec_sps s = sps_of(30, 11, 9);
  s.pic_order_cnt_type = 2;
  s.log2_max_frame_num_minus4 = 0;
  run_steps(s, {},
            {
                {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 2, 2},
                {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 3},
                {0, 2, 15, 0, 0, 0, 0, 0, 0, 1, 30, 30},  // operation 5: the next counts from 0
                {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 2, 2},
            },
            "type 2");
}

}  // namespace
}  // namespace zandu::avcdec
