// Rules of the parameter sets, slice header and SEI on written units: limits, defaults,
// fall-backs and the cases libx264 never writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "avc_profiles.h"
#include "bitwriter.h"
#include "params.h"
#include "sei.h"
#include "slice_header.h"

namespace zandu::avcdec {
namespace {

using test::BitWriter;

// Defaults describe a valid 176x144 progressive stream, so a case changes only what it tests.
// flags4 is the low half of the constraint byte: sets 4 and 5 and the two reserved bits.
struct SpsFields {
  int profile = 77, flags4 = 0, id = 0, chroma = 1, poc_type = 0, cycle = 0, width_mbs = 11, height_units = 9;
  int frame_mbs_only = 1, crop = 0, crop_lr[2] = {0, 0}, crop_tb[2] = {0, 0}, max_refs = 4;
  bool vui = false, bypass = false;
  std::vector<int> ref_offsets;
};

// Writes the elements in bitstream order with the same conditions the parser applies; one element
// too many or too few shifts all that follow. Level 3.0 is fixed.
BitWriter sps_bits(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile).u(4, 0).u(4, f.flags4).u(8, 30).ue(f.id);
  if (zandu::avc::profile_has_chroma_info(f.profile)) {
    w.ue(f.chroma);
    // The separate colour plane flag exists only for 4:4:4.
    if (f.chroma == 3) w.flag(false);
    w.ue(0).ue(0).flag(f.bypass).flag(false);
  }
  // These values fix field widths for the slice tests: 0 makes frame_num 4 bits, and the 2 written
  // for type 0 makes the picture order count lsb 6 bits. Changing either breaks the u(4, ...) and
  // u(6, ...) calls there.
  w.ue(0).ue(f.poc_type);
  if (f.poc_type == 0) w.ue(2);
  if (f.poc_type == 1) {
    w.flag(false).se(-3).se(-7).ue(f.ref_offsets.size());
    for (int o : f.ref_offsets) w.se(o);
  }
  w.ue(f.max_refs).flag(false).ue(f.width_mbs - 1).ue(f.height_units - 1).flag(f.frame_mbs_only);
  if (!f.frame_mbs_only) w.flag(false);
  w.flag(true).flag(f.crop != 0);
  if (f.crop) w.ue(f.crop_lr[0]).ue(f.crop_lr[1]).ue(f.crop_tb[0]).ue(f.crop_tb[1]);
  w.flag(false);
  return w;
}

int parse_sps(avcdec_param_sets& sets, const BitWriter& w) {
  // The bytes need a named variable because the reader works on a pointer into them during the
  // parse.
  const auto r = w.rbsp();
  avcdec_bitreader br(r.data(), r.size());
  return avcdec_parse_sps(sets, br);
}
int parse_pps(avcdec_param_sets& sets, const BitWriter& w) {
  const auto r = w.rbsp();
  avcdec_bitreader br(r.data(), r.size());
  return avcdec_parse_pps(sets, br);
}

TEST(ParameterSets, SpsRules) {
  struct Case {
    const char* name;
    std::function<void(SpsFields&)> change;
    int valid;
    std::function<void(const avcdec_sps&)> check;
  };
  // The limits are tested on both sides: 512 x 272 is exactly 139,264 macroblocks and passes, one
  // more row gives 139,776 and fails. 65537 x 65537 is 4,295,098,369, which cut to 32 bits would
  // be 131,073 and look small enough.
  const Case cases[] = {
      {"constraint_set4, set5 and reserved bits accepted", [](SpsFields& f) { f.flags4 = 15; }, 1, nullptr},
      {"crop covering the width ignored", [](SpsFields& f) { f.crop = 1; f.crop_lr[0] = 80; f.crop_lr[1] = 8; f.crop_tb[1] = 4; }, 1,
       [](const avcdec_sps& s) {
         // In 4:2:0 one crop unit is two luma samples, so 80 + 8 units remove 2 x 88 = 176, the
         // full width. Only the left and right pair is dropped; the vertical crop stays.
         EXPECT_EQ(s.frame_crop_left_offset, 0);
         EXPECT_EQ(s.frame_crop_right_offset, 0);
         EXPECT_EQ(s.frame_crop_bottom_offset, 4);
       }},
      {"crop covering the height ignored", [](SpsFields& f) { f.crop = 1; f.crop_lr[1] = 3; f.crop_tb[0] = 72; }, 1,
       [](const avcdec_sps& s) {
         // 72 units remove 144 rows, the full height, so this time the vertical pair is dropped
         // and the horizontal one stays.
         EXPECT_EQ(s.frame_crop_right_offset, 3);
         EXPECT_EQ(s.frame_crop_top_offset, 0);
       }},
      {"no HRD: lengths 23 23 23 24", [](SpsFields&) {}, 1,
       [](const avcdec_sps& s) {
         for (const avcdec_hrd* h : {&s.vui.nal_hrd, &s.vui.vcl_hrd}) {
           EXPECT_EQ(h->initial_cpb_removal_delay_length_minus1, 23);
           EXPECT_EQ(h->cpb_removal_delay_length_minus1, 23);
           EXPECT_EQ(h->dpb_output_delay_length_minus1, 23);
           EXPECT_EQ(h->time_offset_length, 24);
         }
       }},
      {"POC type 1 with negative offsets", [](SpsFields& f) { f.poc_type = 1; f.ref_offsets = {-5, 9}; }, 1,
       [](const avcdec_sps& s) {
         EXPECT_EQ(s.offset_for_non_ref_pic, -3);
         EXPECT_EQ(s.offset_for_top_to_bottom_field, -7);
         EXPECT_EQ(s.offset_for_ref_frame[0], -5);
         EXPECT_EQ(s.offset_for_ref_frame[1], 9);
       }},
      {"chroma info read for profile 244", [](SpsFields& f) { f.profile = 244; f.chroma = 3; }, 1,
       [](const avcdec_sps& s) {
         EXPECT_EQ(s.chroma_format_idc, 3);
         // Parsing and decoding support are separate answers: the set is stored as valid and
         // avcdec_sps_decodable refuses it.
         EXPECT_FALSE(avcdec_sps_decodable(s));
       }},
      {"transform bypass stored, not decodable", [](SpsFields& f) { f.profile = 244; f.bypass = true; }, 1,
       [](const avcdec_sps& s) {
         EXPECT_EQ(s.qpprime_y_zero_transform_bypass_flag, 1);
         EXPECT_FALSE(avcdec_sps_decodable(s));
       }},
      {"4:0:0 high decodable", [](SpsFields& f) { f.profile = 100; f.chroma = 0; }, 1,
       [](const avcdec_sps& s) { EXPECT_TRUE(avcdec_sps_decodable(s)); }},
      {"largest picture accepted", [](SpsFields& f) { f.width_mbs = 512; f.height_units = 272; }, 1, nullptr},
      {"picture over 139,264 macroblocks refused", [](SpsFields& f) { f.width_mbs = 512; f.height_units = 273; }, 0, nullptr},
      {"huge field picture refused", [](SpsFields& f) { f.width_mbs = 65537; f.height_units = 65537; f.frame_mbs_only = 0; }, 0, nullptr},
      {"17 reference frames refused", [](SpsFields& f) { f.max_refs = 17; }, 0, nullptr},
      {"sps id 32 refused", [](SpsFields& f) { f.id = 32; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SpsFields f;
    c.change(f);
    avcdec_param_sets sets;
    EXPECT_EQ(parse_sps(sets, sps_bits(f)), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(sets.sps[f.id].valid, 1) << c.name;
      if (c.check) c.check(sets.sps[f.id]);
    } else if (f.id < 32) {
      EXPECT_EQ(sets.sps[f.id].valid, 0) << c.name;
    }
  }
}

TEST(ParameterSets, TheWholeRefFrameCycleIsKeptBesideTheRecord) {
  SpsFields f;
  f.poc_type = 1;
  // 255 is the longest cycle the syntax allows. The signs alternate (0, -1, 2, -3, ...) so that a
  // lost sign or a shifted entry shows up.
  for (int i = 0; i < 255; ++i) f.ref_offsets.push_back(i % 2 ? -i : i);
  avcdec_param_sets sets;
  ASSERT_EQ(parse_sps(sets, sps_bits(f)), 1);
  EXPECT_EQ(sets.sps[0].num_ref_frames_in_pic_order_cnt_cycle, 255);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(sets.offset_for_ref_frame[0][i], i % 2 ? -i : i);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sets.sps[0].offset_for_ref_frame[i], i % 2 ? -i : i);
}

TEST(ParameterSets, TruncatedSpsIsRejected) {
  const auto r = sps_bits(SpsFields{}).rbsp();
  // Cuts after one byte and up to two bytes short of the whole, each against a fresh set, so
  // nothing stored by an earlier pass can hide a failure.
  for (size_t n = 1; n + 1 < r.size(); ++n) {
    avcdec_param_sets sets;
    std::vector<uint8_t> cut(r.begin(), r.begin() + n);
    avcdec_bitreader br(cut.data(), cut.size());
    EXPECT_EQ(avcdec_parse_sps(sets, br), 0) << n;
  }
}

// With the extension the 8x8 transform is on, no matrix is sent and the second chroma offset is
// -4; without it the unit ends after the three flags.
BitWriter pps_bits(bool extension, int qp_offset = 3) {
  BitWriter w;
  w.ue(0).ue(0).flag(false).flag(false).ue(0).ue(2).ue(0).flag(false).u(2, 0).se(0).se(0).se(qp_offset);
  w.flag(true).flag(false).flag(false);
  if (extension) w.flag(true).flag(false).se(-4);
  return w;
}

TEST(ParameterSets, PpsSecondChromaOffsetAndLimits) {
  avcdec_param_sets sets;
  ASSERT_EQ(parse_pps(sets, pps_bits(false)), 1);
  // Without the extension the second offset takes the value of the first, here 3.
  EXPECT_EQ(sets.pps[0].second_chroma_qp_index_offset, 3);
  EXPECT_EQ(sets.pps[0].transform_8x8_mode_flag, 0);
  ASSERT_EQ(parse_pps(sets, pps_bits(true)), 1);
  EXPECT_EQ(sets.pps[0].second_chroma_qp_index_offset, -4);
  EXPECT_EQ(sets.pps[0].transform_8x8_mode_flag, 1);
  // 13 is beyond the allowed -12 to 12. The refusal also clears the slot, although a valid PPS was
  // stored there just before.
  EXPECT_EQ(parse_pps(sets, pps_bits(true, 13)), 0);
  EXPECT_EQ(sets.pps[0].valid, 0);
}

TEST(ParameterSets, ScalingFallBackRules) {
  // SPS (profile 100) with list 0 sent flat 20 and list 1 absent, list 3 absent; PPS with list
  // 1 sent as use-default and list 4 absent.
  BitWriter s;
  s.u(8, 100).u(8, 0).u(8, 30).ue(0).ue(1).ue(0).ue(0).flag(false).flag(true);
  // The scale starts at 8, so a first delta of 12 gives 20, and the zero deltas after it repeat
  // that.
  s.flag(true).se(12);
  for (int j = 1; j < 16; ++j) s.se(0);  // list 0: all 20
  for (int i = 1; i < 8; ++i) s.flag(false);
  s.ue(0).ue(0).ue(2).ue(1).flag(false).ue(10).ue(8).flag(true).flag(true).flag(false).flag(false);
  avcdec_param_sets sets;
  ASSERT_EQ(parse_sps(sets, s), 1);
  BitWriter p;
  p.ue(0).ue(0).flag(false).flag(false).ue(0).ue(0).ue(0).flag(false).u(2, 0).se(0).se(0).se(0);
  p.flag(true).flag(false).flag(false).flag(false).flag(true);
  p.flag(false).flag(true).se(-8);  // list 0 absent, list 1 use-default
  // The 8x8 transform is off in this PPS, so only six list flags are sent; writing eight would
  // shift the offset that follows.
  for (int i = 2; i < 6; ++i) p.flag(false);
  p.se(0);
  ASSERT_EQ(parse_pps(sets, p), 1);
  EXPECT_EQ(sets.pps[0].use_default_scaling_matrix[1], 1);
  avcdec_scaling sc;
  avcdec_resolve_scaling(sets.sps[0], sets.pps[0], &sc);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(sc.list4x4[0][k], 20) << "rule B: list 0 from the sequence";
    EXPECT_EQ(sc.list4x4[1][k], avcdec_default_list4x4(0)[k]) << "use-default";
    EXPECT_EQ(sc.list4x4[2][k], sc.list4x4[1][k]) << "rule B: previous list";
    EXPECT_EQ(sc.list4x4[3][k], avcdec_default_list4x4(1)[k]) << "rule A at sequence level: default inter";
  }
  // Without the PPS matrix, rule A: list 1 and 2 follow list 0 of the sequence.
  avcdec_pps plain = sets.pps[0];
  // Only the flag is cleared and the list fields stay as they were, so the result shows that the
  // flag alone decides whether they count.
  plain.pic_scaling_matrix_present_flag = 0;
  avcdec_resolve_scaling(sets.sps[0], plain, &sc);
  // List 2 is absent in the sequence and follows list 1, which is absent too and follows list 0,
  // hence 20.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(sc.list4x4[2][k], 20);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(sc.list8x8[1][k], avcdec_default_list8x8(1)[k]);
}

// A P or B slice header over a frame SPS (or a field-capable one) and a plain PPS.
struct SliceFixture {
  avcdec_param_sets sets;
  SliceFixture(bool frame_mbs_only, bool deblock_control = true, bool weighted = false) {
    SpsFields f;
    f.frame_mbs_only = frame_mbs_only;
    EXPECT_EQ(parse_sps(sets, sps_bits(f)), 1);
    BitWriter p;
    // The default reference counts are written as 0, meaning one active reference unless a slice
    // overrides it.
    p.ue(0).ue(0).flag(false).flag(false).ue(0).ue(0).ue(0).flag(weighted).u(2, weighted ? 1 : 0).se(0).se(0).se(0);
    p.flag(deblock_control).flag(false).flag(false);
    EXPECT_EQ(parse_pps(sets, p), 1);
  }
  // Runs both halves on one reader and uses slot 0 directly, where the constructor stored both
  // sets. The default reference idc of 2 makes the marking syntax present, so the slices below
  // carry its flag.
  int parse(const BitWriter& w, avcdec_slice_header* sh, int nal_type = 1, int ref_idc = 2) {
    const auto r = w.rbsp();
    avcdec_bitreader br(r.data(), r.size());
    if (!avcdec_parse_slice_header_1(sh, br, nal_type, ref_idc)) return 0;
    return avcdec_parse_slice_header_2(sh, br, sets.sps[0], sets.pps[0]);
  }
};

TEST(SliceHeader, Rules) {
  avcdec_slice_header sh;
  {
    SliceFixture fx(true);
    BitWriter w;  // I slice type 7, deblocking idc 1
    // Deblocking idc 1 switches the filter off, so no offsets follow and they must read as 0. A
    // picture that isn't IDR reports idr_pic_id as -1.
    w.ue(0).ue(7).ue(0).u(4, 3).u(6, 0).flag(false).se(0).ue(1);
    ASSERT_EQ(fx.parse(w, &sh), 1);
    EXPECT_EQ(sh.slice_type, kSliceI);
    EXPECT_EQ(sh.disable_deblocking_filter_idc, 1);
    EXPECT_EQ(sh.slice_alpha_c0_offset_div2, 0);
    EXPECT_EQ(sh.idr_pic_id, -1);
  }
  // The value is coded minus one: 15 asks for 16 references, the most a frame may have, and 16
  // asks for one too many.
  for (int refs : {15, 16}) {
    SliceFixture fx(true);
    BitWriter w;  // P frame with an override of the reference count
    w.ue(0).ue(0).ue(0).u(4, 3).u(6, 0).flag(true).ue(refs).flag(false).flag(false).se(0).ue(0).se(0).se(0);
    EXPECT_EQ(fx.parse(w, &sh), refs <= 15 ? 1 : 0) << refs;
  }
  // Fields may use twice as many, so the edge is 31 for 32 references.
  for (int refs : {31, 32}) {
    SliceFixture fx(false);
    BitWriter w;  // P field
    w.ue(0).ue(0).ue(0).u(4, 3).flag(true).flag(true).u(6, 0).flag(true).ue(refs).flag(false).flag(false).se(0).ue(0).se(0).se(0);
    EXPECT_EQ(fx.parse(w, &sh), refs <= 31 ? 1 : 0) << refs;
    if (refs == 31) {
      EXPECT_EQ(sh.bottom_field_flag, 1);
    }
  }
}

TEST(SliceHeader, DefaultWeightsLeaveTheExplicitFlagsClear) {
  // With a denominator of 2 the default luma weight is 2^2 = 4. Sending 4 explicitly changes
  // nothing, so explicit_weights stays 0, while 5 sets it. Chroma isn't sent and is filled with
  // 2^1 = 2.
  for (int weight : {4, 5}) {
    SliceFixture fx(true, true, true);
    avcdec_slice_header sh;
    BitWriter w;
    w.ue(0).ue(0).ue(0).u(4, 3).u(6, 0).flag(false).flag(false);
    w.ue(2).ue(1).flag(true).se(weight).se(0).flag(false);  // luma 2^2 (the default) or 5
    w.flag(false).se(0).ue(0).se(0).se(0);
    ASSERT_EQ(fx.parse(w, &sh), 1);
    EXPECT_EQ(sh.explicit_weights, weight == 4 ? 0 : 1);
    EXPECT_EQ(sh.pwt.luma_weight[0][0], weight);
    EXPECT_EQ(sh.pwt.chroma_weight[0][0][1], 2);
  }
}

TEST(SliceHeader, MemoryManagementOperations) {
  // 128 operations are the most that are accepted; one more must be refused and not written past
  // the list.
  for (int count : {3, 128, 129}) {
    SliceFixture fx(false);
    avcdec_slice_header sh;
    BitWriter w;  // P field, frame_num 5, operations 1 (diff 2), 3, 6 ...
    w.ue(0).ue(0).ue(0).u(4, 5).flag(true).flag(false).u(6, 0).flag(false).flag(false).flag(true);
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 0) w.ue(1).ue(2);
      if (i % 3 == 1) w.ue(3).ue(0).ue(7);
      if (i % 3 == 2) w.ue(6).ue(9);
    }
    w.ue(0).se(0).ue(0).se(0).se(0);
    ASSERT_EQ(fx.parse(w, &sh), count <= 128 ? 1 : 0) << count;
    if (count != 3) continue;
    EXPECT_EQ(sh.mmco_count, 3);
    EXPECT_EQ(sh.mmco[0].operation, 1);
    EXPECT_EQ(sh.mmco[0].value1, 2 * 5 + 1 - 3);  // field: 2 frame_num + 1 - (diff + 1)
    EXPECT_EQ(sh.mmco[1].value2, 7);
    EXPECT_EQ(sh.mmco[2].value2, 9);
  }
}

TEST(SliceHeader, ModificationsBeyondTheActiveCountFail) {
  // Each operation reorders one entry, so a list with one active reference takes one and refuses
  // the second.
  for (int ops : {1, 2}) {
    SliceFixture fx(true);
    avcdec_slice_header sh;
    BitWriter w;  // P frame, one active reference
    w.ue(0).ue(0).ue(0).u(4, 3).u(6, 0).flag(true).ue(0).flag(true);
    for (int i = 0; i < ops; ++i) w.ue(0).ue(0);
    w.ue(3).flag(false).se(0).ue(0).se(0).se(0);
    EXPECT_EQ(fx.parse(w, &sh), ops == 1 ? 1 : 0) << ops;
  }
}

// Parses one message. The state belongs to the caller and carries over, so caption_count grows
// from one call to the next.
int sei_message(avcdec_sei_state& st, const BitWriter& w, const avcdec_param_sets& sets, const avcdec_sps* sps) {
  const auto r = w.rbsp();
  avcdec_bitreader br(r.data(), r.size());
  return avcdec_parse_sei_message(st, br, sets, sps);
}

TEST(Sei, CaptionsAndPicStruct) {
  avcdec_param_sets sets;
  avcdec_sei_state st;
  {
    BitWriter w;  // unregistered, 300 bytes
    // A size byte of 255 means more follows: 255 + 45 = 300 bytes. Only the first 256 are kept.
    w.u(8, 5).u(8, 255).u(8, 45);
    for (int i = 0; i < 300; ++i) w.u(8, i & 0xFF);
    ASSERT_EQ(sei_message(st, w, sets, nullptr), 1);
    ASSERT_EQ(st.caption_count, 1);
    EXPECT_EQ(st.caption_bytes[0], 256);
    EXPECT_EQ(st.captions[0][255], 255);
  }
  {
    BitWriter w;  // registered, 2 bytes: no block
    // Registered data begins with three bytes of country and provider code that are not stored.
    // Two bytes leave nothing to keep, so the count stays at 1 from the message before.
    w.u(8, 4).u(8, 2).u(16, 0xB500);
    ASSERT_EQ(sei_message(st, w, sets, nullptr), 1);
    EXPECT_EQ(st.caption_count, 1);
  }
  {
    BitWriter w;  // registered, 5 bytes: a 2-byte block
    // 5 - 3 = 2 bytes remain, and the new block goes in after the one already held.
    w.u(8, 4).u(8, 5).u(24, 0xB50031).u(16, 0x4741);
    ASSERT_EQ(sei_message(st, w, sets, nullptr), 1);
    ASSERT_EQ(st.caption_count, 2);
    EXPECT_EQ(st.caption_bytes[1], 2);
    EXPECT_EQ(st.captions[1][0], 0x47);
  }
  // Picture timing with pic_struct 3 (two timestamps, none sent) then 9 (none).
  SpsFields f;
  avcdec_sps sps{};
  sps.valid = 1;
  sps.vui_parameters_present_flag = 1;
  sps.vui.pic_struct_present_flag = 1;
  for (int ps : {3, 9}) {
    BitWriter w;
    // This SPS has no HRD, so the payload starts directly with pic_struct and no delays precede
    // it. The zero bits after it are the timestamp flags and padding.
    w.u(8, 1).u(8, 1).u(4, ps).u(4, 0);
    ASSERT_EQ(sei_message(st, w, sets, &sps), 1);
    EXPECT_EQ(st.pic_struct, ps);
    // Values run from 0 to 8, so 9 is stored as read but marked invalid, and the message itself
    // still parses.
    EXPECT_EQ(st.pic_struct_valid, ps == 3);
  }
  {
    BitWriter w;  // a size beyond the unit: not a caption type, the unit ends
    w.u(8, 1).u(8, 40).u(8, 0);
    EXPECT_EQ(sei_message(st, w, sets, &sps), 0);
  }
  (void)f;
}

}  // namespace
}  // namespace zandu::avcdec
