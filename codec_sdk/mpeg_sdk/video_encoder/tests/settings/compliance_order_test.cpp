// Compliance layer as a whole: every preset meets its own format, the layer's order and
// option bits, the television system, and the edge cases of single formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_printer.h"
#include "mpeg_v_settings.h"

namespace {

// Message codes ("Vnnn") printed by the last check, in order.
std::vector<std::string> printed_codes() {
  std::vector<std::string> codes;
  for (const std::string& m : captured_messages()) codes.push_back(m.substr(0, 4));
  return codes;
}

using codes = std::vector<std::string>;

TEST(CompliancePresets, EveryPresetMeetsItsOwnFormat) {
  const int32_t presets[] = {
      MPEG_V_PRESET_VCD,        MPEG_V_PRESET_SVCD,          MPEG_V_PRESET_DVD,
      MPEG_V_PRESET_DVD_MPEG1,  MPEG_V_PRESET_DVD_VR,        MPEG_V_PRESET_DVD_VR_MPEG1,
      MPEG_V_PRESET_MPEG2_PLAIN_16, MPEG_V_PRESET_MPEG2_PLAIN_17, MPEG_V_PRESET_DVB,
      MPEG_V_PRESET_MMV,        MPEG_V_PRESET_DVHS,          MPEG_V_PRESET_ATSC,
      MPEG_V_PRESET_ATSC_HDR,   MPEG_V_PRESET_HDV_HD1,       MPEG_V_PRESET_HDV_HD2,
      MPEG_V_PRESET_D10_25,     MPEG_V_PRESET_D10_30,        MPEG_V_PRESET_D10_40,
      MPEG_V_PRESET_D10_50,     MPEG_V_PRESET_HD_DVD,        MPEG_V_PRESET_HDMV_SD,
      MPEG_V_PRESET_HDMV_HD,    MPEG_V_PRESET_D10_25_B,      MPEG_V_PRESET_D10_30_B,
      MPEG_V_PRESET_D10_40_B,   MPEG_V_PRESET_D10_50_B,      MPEG_V_PRESET_XDCAM_1080_CBR_25,
      MPEG_V_PRESET_XDCAM_1080_VBR_17_5, MPEG_V_PRESET_XDCAM_1080_VBR_35, MPEG_V_PRESET_XDCAM_540_CBR_12_5,
      MPEG_V_PRESET_XDCAM_540_VBR_8_75,  MPEG_V_PRESET_XDCAM_540_VBR_17_5,
      // Raw types, among them CableLabs, which has no preset code of its own.
      MPEG_TYPE_MPEG1, MPEG_TYPE_MPEG2, MPEG_TYPE_CABLELABS, 38, 40,
  };
  for (int32_t preset : presets) {
    for (int32_t pal : {0, 1}) {
      mpeg_v_settings s = preset_record(preset, pal);
      EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0) << std::hex << "preset 0x" << preset << " pal " << pal;
      // A zero return is not enough to pass: anything printed for the preset adds a failure of its
      // own, and its text shows which rule spoke.
      for (const std::string& m : captured_messages()) ADD_FAILURE() << std::hex << "preset 0x" << preset << ": " << m;
    }
  }
  // Raw types 1 to 37 as presets fill the same records as their preset codes.
  for (int32_t type = 1; type <= 37; ++type) {
    // Leaving out these three numbers gives 34 types, each tried for both television systems, so
    // 68 records are checked here.
    if (type >= 5 && type <= 7) continue;  // invalid types
    for (int32_t pal : {0, 1}) {
      mpeg_v_settings s = preset_record(type, pal);
      EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0) << "type " << type << " pal " << pal;
    }
  }
}

TEST(ComplianceLayer, ContinuePrintsEveryViolationInOrderAndReturnsTheFirst) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 1);
  s.i_frame_distance = 16;
  s.aspect_ratio = 1;
  s.write_sequence_every_gop = 0;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x4001);
  // The order is that of the rules, not of the assignments above: the aspect ratio was changed
  // before the sequence header setting, yet V166 prints ahead of V123. The return value belongs to
  // V111 alone, 0x4001, however many messages follow it.
  EXPECT_EQ(printed_codes(), (codes{"V111", "V166", "V123"}));
  // Without the bit only the first is printed.
  EXPECT_EQ(check_captured(&s, 0), 0x4001);
  EXPECT_EQ(printed_codes(), (codes{"V111"}));
  // Without the layer there is nothing to find.
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_GENERAL_ONLY | MPEG_V_CHECK_CONTINUE), 0);
  EXPECT_TRUE(captured_messages().empty());
}

TEST(ComplianceLayer, AGeneralErrorComesFirstAndTheFormatRulesFollowIt) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 1);
  s.vbv_buffer_size = 113;  // V088, an error
  s.aspect_ratio = 1;       // V123, a warning
  EXPECT_EQ(check_captured(&s, 0), 0x2000D);
  EXPECT_EQ(printed_codes(), (codes{"V088"}));
  // The general error does not end the check once the continue bit is set. The format rules still
  // run and add V123, but the result stays the code of the general rule, 0x2000D, because it was
  // found first.
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x2000D);
  EXPECT_EQ(printed_codes(), (codes{"V088", "V123"}));
  // Both bits together: continuing reaches only the rest of the general rules, so the format
  // warning V123 stays silent.
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE | MPEG_V_CHECK_GENERAL_ONLY), 0x2000D);
  EXPECT_EQ(printed_codes(), (codes{"V088"}));
}

TEST(ComplianceLayer, TypesWithoutFormatRules) {
  // A record that breaks several DVD rules is a plain MPEG-2 record under these types.
  for (int32_t type : {2, 16, 17, 38, 40, 1000}) {
    // The record is filled as a DVD one and only then given another type, so the type alone
    // decides that the three broken rules are not applied. 1000 shows that a number outside the
    // listed types is not an error either.
    mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 1);
    s.mpeg_type = type;
    s.i_frame_distance = 16;
    s.aspect_ratio = 1;
    s.write_sequence_every_gop = 0;
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0) << type;
  }
  mpeg_v_settings s = preset_record(MPEG_TYPE_MPEG1, 1);
  // Under MPEG-1 DVD a width of 320 breaks V248 and the disabled sequence header breaks V166. The
  // plain MPEG-1 type applies neither.
  s.horizontal_size = 320;
  s.write_sequence_every_gop = 0;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
}

TEST(ComplianceLayer, PerPictureTypeRulesRunTypeByType) {
  // The four tool rules run for I, then P, then B.
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_D10_50, 1);
  s.frame_pred_dct_tab[1] = 1;
  s.qscale_tab[0] = 0;
  s.altscan_tab[2] = 1;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x1850D);
  EXPECT_EQ(captured_messages(), (std::vector<std::string>{
                                     "V719:Invalid qscale flag (0) for D10:IMX, should be 1",
                                     "V718:Invalid frame pred frame DCT flag (1) for D10:IMX, should be 0",
                                     "V721:Invalid alt scan flag (1) for D10:IMX, should be 0",
                                 }));
}

TEST(ComplianceLayer, ConstrainedParametersOfMpeg1DvdComeLast) {
  // A format rule fixes the code; the constrained-parameters check still prints with the bit.
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD_MPEG1, 1);
  s.horizontal_size = 320;
  s.max_bit_rate = 2000000;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x4012);
  EXPECT_EQ(printed_codes(), (codes{"V248", "V140"}));
  // Alone, its error code is the result although the general rules pass.
  s = preset_record(MPEG_V_PRESET_DVD_VR_MPEG1, 0);
  s.max_bit_rate = 2000000;
  // The general rules accept 2000000 here, so the error found in the next call can only come from
  // the format layer, although its code 0x20009 looks like a general one.
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_GENERAL_ONLY), 0);
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x20009);
  EXPECT_EQ(printed_codes(), (codes{"V140"}));
  // The check does not touch the caller's flag.
  EXPECT_EQ(s.constrained_parameters_flag, 0);
}

TEST(ComplianceSystem, InvalidRatesAreCheckedAgainstThe625LineRules) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_SVCD, 0);  // 480 lines
  s.frame_rate_code = 1;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x800);
  // V097 is the PAL height rule. The record still has the 480 lines of the NTSC preset, and the
  // refused rate of 23.98 no longer marks it as NTSC, so it is measured against 576 lines.
  EXPECT_EQ(printed_codes(), (codes{"V095", "V097"}));
}

TEST(ComplianceSystem, FilmRateIs525LinesForVideoCdAndForPulldownOnly) {
  // VideoCD at 23.976 Hz is a 525-line stream, so it must be 352x240.
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_VCD, 0);
  s.frame_rate_code = 1;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s = preset_record(MPEG_V_PRESET_VCD, 1);
  s.frame_rate_code = 1;
  EXPECT_EQ(check_captured(&s, 0), 0x102);
  EXPECT_EQ(captured_messages().at(0), "V091:Invalid video vertical size (288) for VCD, should be 240");

  // MPEG-2 DVD at 23.976 Hz only with pulldown.
  s = preset_record(MPEG_V_PRESET_DVD, 0);
  s.frame_rate_code = 1;
  EXPECT_EQ(check_captured(&s, 0), 0x4000);
  EXPECT_EQ(captured_messages().at(0), "V110:Invalid video frame rate (23.98) for DVD, should be 25fps or 29.97fps");
  s.pulldown_flag = 1;
  s.progressive_frame = 1;
  // Pulldown repeats fields of progressive frames, so the frame flag and the prediction flags of
  // all three picture types change along with it.
  s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
}

TEST(ComplianceEdges, DvdFrameCentreOffsetDependsOnTheWidth) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 1);
  s.write_picture_display_ext = 1;
  s.frame_centre_horizontal_offset = 1400;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s.frame_centre_horizontal_offset = -1440;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s.horizontal_size = 704;
  s.frame_centre_horizontal_offset = 1312;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  // At 704 wide the limit is 1312, so 1312 passes and 1313 is the first value refused. The 1400
  // accepted above at 720 wide, where the limit is 1440, would fail here too.
  s.frame_centre_horizontal_offset = 1313;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x400E);
  EXPECT_EQ(printed_codes(), (codes{"V132"}));
  // The DVD-VR widths' limits do not apply to DVD-Video, which refuses those widths instead.
  s = preset_record(MPEG_V_PRESET_DVD, 1);
  s.horizontal_size = 544;
  s.write_picture_display_ext = 1;
  s.frame_centre_horizontal_offset = 2000;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x4002);
  EXPECT_EQ(printed_codes(), (codes{"V130"}));
}

TEST(ComplianceEdges, DvbHighDefinitionChecksOnlyTheAspectRatio) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVB, 1);
  // Level 4 moves the record from the SDTV rules to the HDTV ones. A size of 1000x300, which no
  // SDTV rule would take, then passes, and only the change of aspect ratio from 3 to 2 brings a
  // message.
  s.level = 4;
  s.aspect_ratio = 3;
  s.horizontal_size = 1000;
  s.vertical_size = 300;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s.aspect_ratio = 2;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x12005);
  EXPECT_EQ(printed_codes(), (codes{"V174"}));
}

TEST(ComplianceEdges, HdDvdProgressivePulldownAt720x480) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_HD_DVD, 0);
  s.horizontal_size = 720;
  s.vertical_size = 480;
  // The same pulldown value is refused with V511 at 544x480 and at 1280x1080. At 720x480 the
  // accepted set is wider, which this record pins down.
  s.pulldown_flag = 4;
  s.frame_rate_code = 1;
  s.progressive_frame = 1;
  s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  EXPECT_TRUE(captured_messages().empty());
}

TEST(ComplianceEdges, HdDvd1920WithA1440DisplayWants4By3) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_HD_DVD, 1);
  s.display_horizontal_size = 1440;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x19000);
  EXPECT_EQ(captured_messages(), (std::vector<std::string>{"V503:Invalid aspect ratio, should be 4:3"}));
}

TEST(ComplianceEdges, BdHdmvOddHeightHasNoColourRule) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_HDMV_SD, 1);
  s.vertical_size = 544;
  // With 576 lines this value would bring V810, which wants 5. At 544 lines neither the 480 nor
  // the 576 colour rules apply, so V804 stands alone.
  s.color_primaries = 1;  // would break the 576-line colour rule
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x19500);
  EXPECT_EQ(printed_codes(), (codes{"V804"}));
}

TEST(ComplianceEdges, D10BitRateIsExact) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_D10_25, 1);
  // Half a bit per second is enough to fail, so the rate is compared before it is cut to an
  // integer. CableLabs and HDV HD2 below behave the other way.
  s.bit_rate = 25000000.5;
  EXPECT_EQ(check_captured(&s, 0), 0x18506);
  EXPECT_EQ(printed_codes(), (codes{"V709"}));
}

TEST(ComplianceEdges, Xdcam540VbvFollowsTheLevel) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_XDCAM_540_CBR_12_5, 1);
  ASSERT_EQ(s.level, 6);
  ASSERT_EQ(s.vbv_buffer_size, 448);
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s.level = 4;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x18002);
  EXPECT_EQ(printed_codes(), (codes{"V602"}));
  // The buffer size counts units of 2 KB: 448 is the 896 KB wanted at High 1440 level, and 597 is
  // the 1194 KB wanted at High level. After the level changes to 4, only the matching size makes
  // the record pass again.
  s.vbv_buffer_size = 597;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
}

TEST(ComplianceEdges, CableLabsOtherLevelsRunTheStandardDefinitionRules) {
  mpeg_v_settings s = preset_record(MPEG_TYPE_CABLELABS, 1);
  s.level = 6;
  s.aspect_ratio = 3;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x17001);
  // Level 6 is neither Main nor High, so V401 prints. The check then goes on along the SD branch,
  // where aspect ratio 3, the one HD asks for, brings V405.
  EXPECT_EQ(printed_codes(), (codes{"V401", "V405"}));
}

TEST(ComplianceEdges, CableLabsBitRateIsTruncated) {
  mpeg_v_settings s = preset_record(MPEG_TYPE_CABLELABS, 0);
  s.bit_rate = 3180000.9;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  // The limit is 3180000. The fraction in 3180000.9 is dropped and the rate passes, while 3180001
  // is over by a whole unit and is refused.
  s.bit_rate = 3180001;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x17007);
}

TEST(ComplianceEdges, HdvHd2BitRateIsTruncated) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_HDV_HD2, 1);
  s.bit_rate = 25000000.9;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
}

TEST(ComplianceEdges, Hdv576LinesAt25HzNeeds2By2Pulldown) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_HDV_HD1, 1);
  s.horizontal_size = 720;
  s.vertical_size = 576;
  s.frame_rate_code = 6;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  // Code 6 is 50 Hz and needs no pulldown. Code 3 is 25 Hz, which passes only with pulldown value
  // 7; value 6 leaves the error in place.
  s.frame_rate_code = 3;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x16004);
  EXPECT_EQ(printed_codes(), (codes{"V271"}));
  s.pulldown_flag = 7;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  s.pulldown_flag = 6;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x16004);
}

TEST(ComplianceEdges, XdcamTopFieldFirstOnlyForInterlaced1080) {
  // The presets are progressive, so V609 does not apply to them whatever topfirst says.
  for (int32_t preset = MPEG_V_PRESET_XDCAM_1080_CBR_25; preset <= MPEG_V_PRESET_XDCAM_540_VBR_17_5; ++preset) {
    mpeg_v_settings s = preset_record(preset, 0);
    ASSERT_EQ(s.progressive_sequence, 1);
    ASSERT_EQ(s.topfirst, 0);
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0);
  }
}

}  // namespace
