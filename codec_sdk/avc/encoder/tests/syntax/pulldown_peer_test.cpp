// 3:2 pulldown sent as picture timing: frames of a harness stream carry pic_struct 3, 5, 4, 6
// (top-bottom, top-bottom-top, bottom-top, bottom-top-bottom), progressive and interlaced
// sequences, and ffprobe reports each frame's type, field order and repeat_pict from them.
#include <gtest/gtest.h>

#include "mb_harness.h"
#include "syntax/sei.h"
#include "zandu_test/peers.h"

namespace avcenc::harness {
namespace {

TEST(AvcPulldownPeer, PicStructGivesFieldOrderAndRepeatPict) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Frame {
    int32_t pic_struct;
    const char* type;
    const char* top_field_first;
    const char* repeat_pict;
  };
  // The four cases cover both field orders, each without and with a repeated field. Only the first
  // picture is I; the others are P.
  const Frame frames[] = {{3, "I", "1", "0"}, {5, "P", "1", "1"}, {4, "P", "0", "0"}, {6, "P", "0", "1"}};
  zandu_test::TempDir dir;
  for (bool frame_mbs_only : {true, false}) {
    for (bool cabac : {false, true}) {
      const std::string at = std::string(frame_mbs_only ? "progressive" : "interlaced") + (cabac ? " cabac" : " cavlc");
      std::vector<Picture> pics;
      PictureRecipe recipe;
      recipe.width_mbs = 3;
      recipe.height_mbs = 2;
      for (int k = 0; k < 4; ++k) {
        recipe.slice_type = k == 0 ? AVCENC_SLICE_I : AVCENC_SLICE_P;
        recipe.poc = 4 * k;
        recipe.seed = 70 + k;
        pics.push_back(make_picture(recipe));
      }
      StreamOptions opt;
      opt.cabac = cabac;
      opt.adjust_sets = [&](avcenc_sps* sps, avcenc_pps* pps) {
        sps->frame_mbs_only_flag = frame_mbs_only;
        // The picture is two macroblock rows high: two map units when progressive (stored as 1),
        // one when interlaced (stored as 0).
        sps->pic_height_in_map_units_minus1 = frame_mbs_only ? recipe.height_mbs - 1 : recipe.height_mbs / 2 - 1;
        sps->vui_parameters_present_flag = 1;
        sps->vui.timing_info_present_flag = 1;
        sps->vui.num_units_in_tick = 1001;
        sps->vui.time_scale = 48000;  // 23.976 frames of two fields
        sps->vui.fixed_frame_rate_flag = 1;
        // Without this flag the picture timing message has no pic_struct field to carry.
        sps->vui.pic_struct_present_flag = 1;
        // Slice headers carry delta_pic_order_cnt_bottom only when this PPS flag is set, and the
        // header hook below depends on it.
        pps->bottom_field_pic_order_in_frame_present_flag = 1;
      };
      // Bottom-first frames put their bottom field's order count first.
      opt.adjust_header = [&](int k, avcenc_slice_header* sh) {
        // The expected string doubles as the input: "1" puts the bottom field one count after the
        // top, "0" one count before it. The order counts thus agree with pic_struct.
        sh->delta_pic_order_cnt_bottom = frames[k].top_field_first[0] == '1' ? 1 : -1;
      };
      // Returns a complete SEI unit for picture k. The callback captures locals by reference, so
      // write_stream has to run while they are in scope.
      opt.before_picture = [&](int k, const avcenc_sps& sps) {
        std::vector<uint8_t> rbsp_buf(128), out_buf(256);
        avcenc_bitwriter rbsp, out;
        avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
        avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
        avcenc_sei_request req{};
        req.sps = &sps;
        req.mask = AVCENC_SEI_PIC_TIMING;
        req.pic_timing.pic_struct = frames[k].pic_struct;
        req.start_code = 1;
        // The message is built first and must report a positive result; only then is the payload
        // closed into a NAL unit in the output buffer.
        EXPECT_GT(avcenc_sei_write(&rbsp, &out, &req, AVCENC_SEI_PIC_TIMING), 0);
        EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SEI, 0, 0, 1), AVCENC_BITS_OK);
        return std::vector<uint8_t>(out.begin, out.cur);
      };
      const Stream s = write_stream(pics, opt);
      ASSERT_EQ(s.result, 0) << at;
      const std::string file = dir.file("pulldown.h264");
      ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << at << ": " << err;
      const auto probed = zandu_test::probe_frames(file);
      // Stops on a wrong count, because the loop below uses the probed index to read the
      // four-entry table.
      ASSERT_EQ(probed.size(), 4u) << at;
      // The messages name the sequence kind, the entropy coder and the frame, since the same four
      // frames are checked in four combinations.
      for (size_t k = 0; k < probed.size(); ++k) {
        EXPECT_EQ(probed[k].at("pict_type"), frames[k].type) << at << " frame " << k;
        EXPECT_EQ(probed[k].at("top_field_first"), frames[k].top_field_first) << at << " frame " << k;
        EXPECT_EQ(probed[k].at("repeat_pict"), frames[k].repeat_pict) << at << " frame " << k;
      }
    }
  }
}

}  // namespace
}  // namespace avcenc::harness
