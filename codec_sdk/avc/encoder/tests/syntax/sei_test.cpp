// SEI messages: sizes as runs of 0xFF, clock timestamps in both counting forms, the enable
// mask, user data too short to send, one unit or one per message; and every field read back
// by ffmpeg's trace_headers in a stream that decodes.
#include <gtest/gtest.h>

#include "mb_harness.h"
#include "syntax/sei.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc {
namespace {

// Builds SEI requests by hand, passes them to avcenc_sei_write with in-memory bit writers, and
// checks the outcome from the raw bytes up to a decoded stream. The SPS made here feeds both the
// SEI writer and the timestamp functions, since tick rate, HRD presence and delay field lengths
// come from its VUI. The first tests look at payload framing, refused user data and timestamp
// arithmetic in isolation. The last puts all the messages in front of real slices, so the SPS in
// the stream and the one given to the SEI writer have to agree.
avcenc_sps timing_sps(int units, int scale, bool hrd) {
  avcenc_sps sps{};
  sps.vui_parameters_present_flag = 1;
  sps.vui.timing_info_present_flag = 1;
  sps.vui.num_units_in_tick = units;
  sps.vui.time_scale = scale;
  sps.vui.pic_struct_present_flag = 1;
  if (hrd) {
    sps.vui.nal_hrd_parameters_present_flag = 1;
    avcenc_hrd& h = sps.vui.nal_hrd;
    h.bit_rate_scale = 4;
    h.cpb_size_scale = 3;
    h.bit_rate_value[0] = 31250;
    h.cpb_size_value[0] = 62500;
    h.initial_cpb_removal_delay_length_minus1 = 31;
    h.cpb_removal_delay_length_minus1 = 17;
    h.dpb_output_delay_length_minus1 = 17;
    h.time_offset_length = 24;
  }
  return sps;
}

// Copies the whole bytes up to the write cursor, which is complete here because the SEI writer has
// already added the trailing bits.
std::vector<uint8_t> unit_bytes(avcenc_bitwriter* rbsp) { return std::vector<uint8_t>(rbsp->begin, rbsp->cur); }

TEST(AvcSei, PayloadSizesGoOutAsRunsOf0xFF) {
  avcenc_sps sps = timing_sps(1, 50, false);
  // The sizes sit around the 255 boundary: 254 is the single byte 254, 255 is 0xFF then 0, 300 is
  // 0xFF then 45, and 600 is 0xFF twice then 90.
  for (uint32_t size : {254u, 255u, 300u, 600u}) {
    std::vector<uint8_t> data(size, 0x11), buffer(size + 64);
    data[0] = 0xB5;  // a country code other than 0xFF
    avcenc_bitwriter rbsp;
    avcenc_bitwriter_attach(&rbsp, buffer.data(), buffer.size());
    avcenc_sei_request req{};
    req.sps = &sps;
    req.mask = AVCENC_SEI_USER_DATA_REGISTERED;
    req.registered = {data.data(), size};
    // The returned total counts payload bytes only, without the type and size bytes in front of
    // them.
    ASSERT_EQ(avcenc_sei_write(&rbsp, nullptr, &req, 0x30), size);
    const auto bytes = unit_bytes(&rbsp);
    ASSERT_GE(bytes.size(), size + 3);
    EXPECT_EQ(bytes[0], 4);  // payloadType
    size_t at = 1;
    uint32_t left = size;
    while (left >= 255) {
      EXPECT_EQ(bytes[at++], 0xFF) << size;
      left -= 255;
    }
    // The closing size byte is present even when nothing is left: a size of 255 needs the 0 to end
    // its run.
    EXPECT_EQ(bytes[at++], left) << size;
    EXPECT_EQ(bytes[at], 0xB5);
    EXPECT_EQ(bytes.size(), at + size + 1);  // the payload, then the trailing bits byte
    EXPECT_EQ(bytes.back(), 0x80);
  }
}

TEST(AvcSei, UserDataShorterThanItsHeaderIsNotSent) {
  avcenc_sps sps = timing_sps(1, 50, false);
  // Country code 0xFF takes an extension byte after it, so the registered header is two bytes and
  // size 1 is refused. The unregistered header is the 16-byte UUID, so 15 is refused and 16 passes
  // with no text at all.
  const uint8_t bytes[17] = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    bool registered;
    uint32_t size;
    bool sent;
  } cases[] = {{true, 0, false}, {true, 1, false}, {true, 2, true}, {false, 15, false}, {false, 16, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(128);
    avcenc_bitwriter rbsp;
    avcenc_bitwriter_attach(&rbsp, buffer.data(), buffer.size());
    avcenc_sei_request req{};
    req.sps = &sps;
    req.mask = c.registered ? AVCENC_SEI_USER_DATA_REGISTERED : AVCENC_SEI_USER_DATA_UNREGISTERED;
    (c.registered ? req.registered : req.unregistered) = {bytes, c.size};
    EXPECT_EQ(avcenc_sei_write(&rbsp, nullptr, &req, 0x30) > 0, c.sent) << c.registered << " " << c.size;
  }
  // A request outside the enable mask writes nothing.
  avcenc_config config{};
  // A zeroed config still allows the two user data messages; the HRD and video_type settings below
  // add the bits in 0x07.
  EXPECT_EQ(avcenc_sei_enable_mask(&config), 0x30u);
  config.UseVclHRD = 1;
  config.video_type = 7;
  EXPECT_EQ(avcenc_sei_enable_mask(&config), 0x37u);
}

TEST(AvcSei, ClockTimestampsCountPlainAndDropFrame) {
  avcenc_sei_pic_timing r{};
  const avcenc_sps pal = timing_sps(1, 50, false);
  // The count is in fields, two per frame: 25 * 3661 + 7 frames is 3661 seconds and 7 frames, and
  // the final 1 selects the second field.
  avcenc_sei_clock_timestamp(&r, 2 * (25 * 3661 + 7) + 1, &pal);  // 01:01:01, frame 7, second field
  EXPECT_EQ(r.hours_value, 1);
  EXPECT_EQ(r.minutes_value, 1);
  EXPECT_EQ(r.seconds_value, 1);
  EXPECT_EQ(r.n_frames, 7);
  EXPECT_EQ(r.hours_flag, 1);
  EXPECT_EQ(r.minutes_flag, 1);
  EXPECT_EQ(r.counting_type, 1);
  EXPECT_EQ(r.time_offset, 1000);  // one field period as the VUI sends it

  const avcenc_sps ntsc = timing_sps(1001, 60000, false);
  struct Case {
    int64_t frame;
    int minutes, seconds, n_frames, dropped;
  } cases[] = {{1799, 0, 59, 29, 0}, {1800, 1, 0, 2, 1}, {1801, 1, 0, 3, 0}, {3597, 1, 59, 29, 0},
               {3598, 2, 0, 2, 1},   {17982, 10, 0, 0, 0}, {17982 + 1800, 11, 0, 2, 1}};
  // Drop-frame counting skips labels 0 and 1 at the start of each minute except every tenth, so
  // frame 1800 is labelled 1:00 frame 2. Ten minutes hold 18000 - 9 * 2 = 17982 frames, which is
  // why that frame lands on 10:00 frame 0 with nothing dropped. Because r is reused, a flag left
  // over from the previous case would show up here.
  for (const Case& c : cases) {
    avcenc_sei_clock_timestamp_drop(&r, 2 * c.frame, &ntsc);
    EXPECT_EQ(r.minutes_value, c.minutes) << c.frame;
    EXPECT_EQ(r.seconds_value, c.seconds) << c.frame;
    EXPECT_EQ(r.n_frames, c.n_frames) << c.frame;
    EXPECT_EQ(r.cnt_dropped_flag, c.dropped) << c.frame;
    EXPECT_EQ(r.counting_type, 4);
    EXPECT_EQ(r.time_offset, 0);
  }
  // Another rate falls back to the plain count.
  avcenc_sei_clock_timestamp_drop(&r, 100, &pal);
  EXPECT_EQ(r.counting_type, 1);
  // 100 fields at 50 per second are 2 seconds.
  EXPECT_EQ(r.seconds_value, 2);
}

TEST(AvcSei, EveryMessageReadsBackInTraceHeaders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const uint8_t uuid_and_text[20] = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7, 0x96, 0x2C,
                                     0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF, 'z', 'a', 'n', 'd'};
  const uint8_t registered[6] = {0xB5, 0x00, 0x31, 'G', 'A', '9'};
  for (bool single : {false, true}) {
    harness::PictureRecipe recipe;
    recipe.width_mbs = 2;
    recipe.height_mbs = 2;
    recipe.kinds.assign(4, harness::MbKind::pcm);
    const harness::Picture pic = harness::make_picture(recipe);
    harness::StreamOptions opt;
    opt.adjust_sets = [](avcenc_sps* sps, avcenc_pps*) {
      const avcenc_sps t = timing_sps(1001, 60000, true);
      sps->vui_parameters_present_flag = 1;
      // Replaces the whole VUI, HRD included, before the stream is written. The SEI callback below
      // receives the resulting SPS, so the delays are coded with the lengths the decoder will read
      // from it.
      sps->vui = t.vui;
    };
    opt.before_slices = [&](const avcenc_sps& sps, const avcenc_pps&) {
      std::vector<uint8_t> rbsp_buf(1024), out_buf(2048);
      avcenc_bitwriter rbsp, out;
      avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
      avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
      avcenc_sei_request req{};
      req.sps = &sps;
      // Five bits are set, one for each message filled in below.
      req.mask = 0x37;
      req.single_sei = single;
      req.start_code = 1;
      req.buffering_period = {0, 45000, 0};
      req.pic_timing.cpb_removal_delay = 6;
      req.pic_timing.dpb_output_delay = 4;
      req.pic_timing.pic_struct = 5;  // top, bottom, top: three timestamps
      req.pic_timing.clock_timestamp_flag = 1;
      // Frame 1800 is the first label after a drop, so the read-back expects minute 1, second 0,
      // frame 2 and cnt_dropped_flag 1. The call fills the clock fields and leaves the delays set
      // above intact.
      avcenc_sei_clock_timestamp_drop(&req.pic_timing, 2 * 1800, &sps);
      req.pan_scan = {0x44564432, 32, -32, 0, 0};
      req.registered = {registered, sizeof registered};
      req.unregistered = {uuid_and_text, sizeof uuid_and_text};
      // With single_sei the writer packs each message into its own unit in `out` and returns 0.
      // Otherwise the messages gather in `rbsp`, and the caller must wrap them in one NAL unit, as
      // the next branch does.
      const int64_t total = avcenc_sei_write(&rbsp, &out, &req, 0x37);
      if (!single) {
        EXPECT_GT(total, 0);
        EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SEI, 0, 0, 1), AVCENC_BITS_OK);
      } else {
        EXPECT_EQ(total, 0);
      }
      // Returned as a copy, since both buffers end with this call.
      return std::vector<uint8_t>(out.begin, out.cur);
    };
    opt.deblocking_idc = 1;
    const harness::Stream s = harness::write_stream(pic, opt);
    ASSERT_EQ(s.result, 0);
    zandu_test::TempDir dir;
    const std::string file = dir.file("sei.h264");
    ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    const auto sections = zandu_test::trace_headers(file);
    // Finds the first section of that name, or null, hence the ASSERT_NE before each use. The
    // pointer refers into `sections`, which has to outlive it.
    auto find = [&](const std::string& name) -> const zandu_test::TraceSection* {
      for (const auto& sec : sections) {
        if (sec.name == name) return &sec;
      }
      return nullptr;
    };
    int sei_units = 0;
    for (const auto& sec : sections) sei_units += sec.name == "Supplemental Enhancement Information";
    EXPECT_EQ(sei_units, single ? 5 : 1);
    const auto* bp = find("Buffering Period");
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->get("seq_parameter_set_id"), 0);
    EXPECT_EQ(bp->get("initial_cpb_removal_delay[0]"), 45000);
    EXPECT_EQ(bp->get("initial_cpb_removal_delay_offset[0]"), 0);
    const auto* pt = find("Picture Timing");
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->get("cpb_removal_delay"), 6);
    EXPECT_EQ(pt->get("dpb_output_delay"), 4);
    EXPECT_EQ(pt->get("pic_struct"), 5);
    // Index 2 is the third timestamp, present only because pic_struct 5 covers three fields.
    EXPECT_EQ(pt->get("clock_timestamp_flag[2]"), 1);
    EXPECT_EQ(pt->get("ct_type"), 2);
    EXPECT_EQ(pt->get("nuit_field_based_flag"), 1);
    EXPECT_EQ(pt->get("counting_type"), 4);
    EXPECT_EQ(pt->get("cnt_dropped_flag"), 1);
    EXPECT_EQ(pt->get("n_frames"), 2);
    EXPECT_EQ(pt->get("seconds_value"), 0);
    EXPECT_EQ(pt->get("minutes_value"), 1);
    // The hour is zero here, so it is left out; the one-hour timestamp in the plain counting test
    // sets this flag.
    EXPECT_EQ(pt->get("hours_flag"), 0);
    EXPECT_EQ(pt->get("time_offset"), 0);
    const auto* ps = find("Pan-Scan Rectangle");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->get("pan_scan_rect_id"), 0x44564432);
    EXPECT_EQ(ps->get("pan_scan_rect_left_offset[0]"), 32);
    // A negative value checks that the offsets are coded as signed.
    EXPECT_EQ(ps->get("pan_scan_rect_right_offset[0]"), -32);
    const auto* reg = find("User Data Registered ITU-T T.35");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->get("itu_t_t35_country_code"), 0xB5);
    const auto* unreg = find("User Data Unregistered");
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg->get("uuid_iso_iec_11578[0]"), 0xDC);
    // First and last UUID bytes together show that all 16 went out in order, ahead of the text.
    EXPECT_EQ(unreg->get("uuid_iso_iec_11578[15]"), 0xEF);
  }
}

}  // namespace
}  // namespace avcenc
