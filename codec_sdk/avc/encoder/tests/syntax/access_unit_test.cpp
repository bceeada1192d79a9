// Which NAL units precede a picture's slices, by stream type, the SPS and PPS switches and the
// video type; and the sequence user data going out once, at the first SPS-time picture at or
// after its frame.
#include <gtest/gtest.h>

#include <vector>

#include "syntax/access_unit.h"

namespace avcenc {
namespace {

struct Units {
  std::vector<int> types;      // NAL unit types in order
  std::vector<int> sei_first;  // first payloadType of each SEI unit
};

Units units_of(const uint8_t* p, size_t n) {
  Units u;
  for (size_t i = 0; i + 4 < n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) {
      const int type = p[i + 4] & 31;
      u.types.push_back(type);
      if (type == 6 && i + 5 < n) u.sei_first.push_back(p[i + 5]);
    }
  }
  return u;
}

avcenc_sps hrd_sps() {
  avcenc_sps sps{};
  sps.profile_idc = 77;
  sps.level_idc = 30;
  sps.pic_width_in_mbs_minus1 = 44;
  sps.pic_height_in_map_units_minus1 = 35;
  sps.frame_mbs_only_flag = 1;
  sps.vui_parameters_present_flag = 1;
  sps.vui.timing_info_present_flag = 1;
  sps.vui.num_units_in_tick = 1;
  sps.vui.time_scale = 50;
  sps.vui.pic_struct_present_flag = 1;
  sps.vui.nal_hrd_parameters_present_flag = 1;
  sps.vui.nal_hrd.initial_cpb_removal_delay_length_minus1 = 31;
  sps.vui.nal_hrd.cpb_removal_delay_length_minus1 = 17;
  sps.vui.nal_hrd.dpb_output_delay_length_minus1 = 17;
  sps.vui.nal_hrd.time_offset_length = 24;
  return sps;
}

Units headers(const avcenc_config& config, avcenc_au_picture pic, avcenc_sequence_user_data* seq = nullptr) {
  const avcenc_sps sps = hrd_sps();
  avcenc_pps pps{};
  std::vector<uint8_t> scratch_buf(4096), out_buf(8192);
  avcenc_bitwriter scratch, out;
  avcenc_bitwriter_attach(&scratch, scratch_buf.data(), scratch_buf.size());
  avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
  EXPECT_EQ(avcenc_access_unit_headers(&config, &sps, &pps, seq, &pic, &scratch, &out), AVCENC_BITS_OK);
  return units_of(out.begin, static_cast<size_t>(out.cur - out.begin));
}

avcenc_config base_config() {
  avcenc_config c;
  avcenc_picture_format f;
  avcenc_config_defaults(&c, &f);
  c.AnnexB = 1;
  c.WriteAUD = 1;
  c.WriteSingleSEI = 0;
  c.WriteSPS = 0;
  c.WritePPS = 0;
  c.UseNalHRD = 1;
  c.video_type = 5;
  return c;
}

avcenc_au_picture picture(int type, bool idr) {
  avcenc_au_picture p{};
  p.type = type;
  p.flags = AVCENC_PIC_FRAME | (idr ? AVCENC_PIC_IDR : 0u);
  return p;
}

TEST(AvcAccessUnit, UnitsFollowTheStreamTypeAndSwitches) {
  struct Case {
    const char* what;
    int stream_type, write_sps, write_pps, video_type;
    int type;
    bool idr;
    std::vector<int> types;
    std::vector<int> sei_first;
  };
  // Without a long-GOP video type or user data the first SEI unit has nothing to carry and
  // is not sent; the second carries buffering period and timing at PPS time, else timing.
  const Case cases[] = {
      {"type 0: slices only", 0, 0, 0, 5, 0, true, {}, {}},
      {"type 1: SEI only", 1, 0, 0, 5, 0, true, {6}, {0}},
      {"type 2 IDR", 2, 0, 0, 5, 0, true, {9, 7, 8, 6}, {0}},
      {"non-IDR I: timing only", 2, 0, 0, 5, 0, false, {9, 6}, {1}},
      {"WriteSPS 1 at a non-IDR I", 2, 1, 1, 5, 0, false, {9, 7, 8, 6}, {0}},
      {"P picture", 2, 1, 1, 5, 1, false, {9, 6}, {1}},
      {"WriteSPS 2 never", 2, 2, 2, 5, 0, true, {9, 6}, {1}},
      {"video type 7: PPS before every picture", 2, 0, 0, 7, 1, false, {9, 8, 6}, {1}},
      {"video type 7 IDR", 2, 0, 0, 7, 0, true, {9, 7, 6, 8, 6}, {0, 1}},
  };
  for (const Case& c : cases) {
    avcenc_config config = base_config();
    config.StreamType = c.stream_type;
    config.WriteSPS = c.write_sps;
    config.WritePPS = c.write_pps;
    config.video_type = c.video_type;
    const Units u = headers(config, picture(c.type, c.idr));
    EXPECT_EQ(u.types, c.types) << c.what;
    EXPECT_EQ(u.sei_first, c.sei_first) << c.what;
  }
}

TEST(AvcAccessUnit, SequenceUserDataGoesOutOnceAtItsFrame) {
  avcenc_config config = base_config();
  config.StreamType = 2;
  const uint8_t bytes[20] = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7, 0x96, 0x2C,
                             0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF, 'z', 'a', 'n', 'd'};
  avcenc_sequence_user_data seq;
  seq.kind = 2;
  seq.data = bytes;
  seq.size = sizeof bytes;
  seq.state = 1;
  seq.frame_index = 10;
  avcenc_au_picture early = picture(0, true);
  early.input_index = 5;
  Units u = headers(config, early, &seq);
  EXPECT_EQ(u.types, (std::vector<int>{9, 7, 8, 6}));  // before its frame: not yet
  EXPECT_EQ(seq.state, 1);
  avcenc_au_picture at = picture(0, true);
  at.input_index = 12;
  u = headers(config, at, &seq);
  EXPECT_EQ(u.types, (std::vector<int>{9, 7, 6, 8, 6}));
  EXPECT_EQ(u.sei_first.front(), 5);  // user data unregistered
  EXPECT_EQ(seq.state, 2);
}

}  // namespace
}  // namespace avcenc
