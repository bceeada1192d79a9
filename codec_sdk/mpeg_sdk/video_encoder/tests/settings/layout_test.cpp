// Byte layout of the settings record: every field at its fixed offset.
#include <gtest/gtest.h>

#include <cstring>

#include "mpeg_v_settings.h"

// Checked at compile time: a moved field stops the build, with the field's name as the message.
// Because neighbouring offsets are pinned too, a field that changes size shows up at the one after
// it.
#define AT(field, offset) static_assert(offsetof(mpeg_v_settings, field) == (offset), #field)
AT(mpeg_type, 0);
AT(pulldown_flag, 4);
AT(constrained_parameters_flag, 8);
AT(i_frame_distance, 12);
AT(p_frame_distance, 16);
AT(drop_frame_timecode, 20);
AT(timecode0, 24);
AT(closed_gops, 28);
AT(deinterlacing_mode, 32);
AT(ignore_frame_interval, 36);
AT(feature_flags, 40);
AT(fieldpic, 44);
AT(aspect_ratio, 48);
AT(frame_rate_code, 52);
AT(frame_rate, 56);
AT(bit_rate, 64);
AT(max_bit_rate, 72);
AT(max_mquant, 80);
AT(vbv_buffer_size, 84);
AT(bit_rate_mode, 88);
AT(mquant_value, 92);
AT(write_sequence_every_gop, 96);
AT(write_sequence_end_code, 100);
AT(profile, 104);
AT(level, 108);
AT(progressive_sequence, 112);
AT(chroma_format, 116);
AT(min_gop_length, 120);
// The gap to the next offset, 380 - 124 = 256 bytes, holds eight entries of 32 bytes.
AT(motion_data, 124);
AT(horz_pel_movement, 380);
AT(vert_pel_movement, 384);
AT(auto_vector_lengths, 388);
AT(video_format, 392);
AT(color_primaries, 396);
AT(transfer_characteristics, 400);
AT(matrix_coefficients, 404);
AT(display_horizontal_size, 408);
AT(display_vertical_size, 412);
AT(write_sequence_display_ext, 416);
AT(prefilter_level, 420);
AT(target_reduction_percent, 424);
AT(user_iquant, 428);
AT(user_niquant, 432);
AT(intra_dc_precision, 436);
AT(topfirst, 440);
// This table and the four after it take 12 bytes each, three 32-bit values.
AT(frame_pred_dct_tab, 444);
AT(reserved_tab, 456);
AT(qscale_tab, 468);
AT(intravlc_tab, 480);
AT(altscan_tab, 492);
AT(repeatfirst, 504);
AT(progressive_frame, 508);
AT(initial_i_complexity, 512);
AT(initial_p_complexity, 516);
AT(initial_b_complexity, 520);
AT(reaction_parameter, 524);
AT(initial_i_fullness, 528);
AT(initial_p_fullness, 532);
AT(initial_b_fullness, 536);
AT(initial_average_activity, 540);
AT(fixed_vbv_delay, 544);
AT(initial_vbv_fullness, 548);
AT(pad_frame_percentage, 552);
AT(intra_q, 556);
AT(inter_q, 620);
AT(reserved, 684);
// A single byte, so every later field sits at an address that is not a multiple of its size or of
// 4; avg_bit_rate, a double, starts at 821.
AT(motion_search_type, 812);
AT(picture_alignment, 813);
AT(embed_svcd_user_blocks, 817);
AT(avg_bit_rate, 821);
AT(min_bit_rate, 829);
AT(calc_psnr, 837);
AT(relaxed_standards, 841);
AT(rate_control_mode, 845);
AT(noise_sensitivity, 849);
AT(reserved2, 853);
AT(write_picture_display_ext, 857);
AT(frame_centre_horizontal_offset, 861);
AT(frame_centre_vertical_offset, 865);
AT(horizontal_size, 869);
AT(vertical_size, 873);
#undef AT
// The last field ends at 873 + 4 = 877, so there is no tail padding. Natural alignment would round
// the size up to 880.
static_assert(sizeof(mpeg_v_settings) == 877);
static_assert(alignof(mpeg_v_settings) == 1, "the record may sit at any address inside a larger block");

// The same check for one motion entry; its last field ends at 28 + 4 = 32, the stride used in the
// test below.
#define MD_AT(field, offset) static_assert(offsetof(mpeg_v_motion_data, field) == (offset), #field)
MD_AT(forw_hor_f_code, 0);
MD_AT(forw_vert_f_code, 4);
MD_AT(sxf, 8);
MD_AT(syf, 12);
MD_AT(back_hor_f_code, 16);
MD_AT(back_vert_f_code, 20);
MD_AT(sxb, 24);
MD_AT(syb, 28);
#undef MD_AT

TEST(VideoSettingsLayout, UnalignedFieldsAreByteExactAtAnOddBlockOffset) {
  // The record at offset 1 of a block, as inside a caller's larger structure.
  alignas(8) uint8_t block[1 + sizeof(mpeg_v_settings)] = {};
  // The block is aligned to 8, so adding 1 guarantees an odd address on every run.
  auto* s = reinterpret_cast<mpeg_v_settings*>(block + 1);
  // Both doubles are exact in binary, so they can be compared with EXPECT_EQ after the round trip.
  s->avg_bit_rate = 4200000.5;
  s->min_bit_rate = -1.25;
  // Four different byte values, so that the byte order can be read back.
  s->picture_alignment = 0x01020304;
  s->vertical_size = 576;
  s->motion_data[7].syb = 0x7F;

  double d = 0;
  // Reads the raw bytes at literal offsets instead of going through the struct, so the compiler's
  // own idea of the layout cannot hide an error.
  std::memcpy(&d, block + 1 + 821, 8);
  EXPECT_EQ(d, 4200000.5);
  std::memcpy(&d, block + 1 + 829, 8);
  EXPECT_EQ(d, -1.25);
  EXPECT_EQ(block[1 + 813], 0x04);  // little-endian
  EXPECT_EQ(block[1 + 816], 0x01);
  int32_t v = 0;
  std::memcpy(&v, block + 1 + 873, 4);
  EXPECT_EQ(v, 576);
  // Entry 7 is the last one: 124 + 7 * 32 + 28 = 376, and its four bytes end at 380, where
  // horz_pel_movement begins.
  std::memcpy(&v, block + 1 + 124 + 7 * 32 + 28, 4);
  EXPECT_EQ(v, 0x7F);
}
