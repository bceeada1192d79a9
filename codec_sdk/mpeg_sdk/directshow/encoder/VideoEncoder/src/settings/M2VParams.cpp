// The parameters of the MPEG-2 video encoder filter, in registration order (the order of
// ListParams and of the list page): name, identifier, kind, bound field, default, range,
// value texts, read-only and listed flags.
#include <cstddef>
#include <string>

#include "M2VParams.h"

namespace {

// Turns a static table into the parameter objects of one settings block. Each row locates its
// field by a byte offset, which M2VRegisterParams adds to the block's address, so a parameter is
// given the address of the field itself. The row's kind picks the C++ type used for that address:
// Typed builds the numeric and enumerated parameters, while text gets a class of its own. Value
// texts are then attached and the finished parameter goes to the config, row by row. Kind, offset
// and the field's real type have to agree, since nothing here checks them.
enum Kind { kU32, kF64, kEnum, kText };

// One named choice of a parameter. Registration keeps the order within an array, and that order
// need not be numeric: kTexts19 runs 2, 3, 1, 0.
struct ValueText {
  // Signed, because two lists use -1 for missing information; registration turns that into the
  // unsigned 32-bit value 4294967295.
  long value;
  const char* text;
};

// Rows are filled by position, so a member added or moved here must be matched in the initializers
// of kParams.
struct ParamDef {
  const char* name;
  // Registration passes the address of this member on, which stays valid because kParams lives as
  // long as the program.
  GUID id;
  // Must fit the type found at offset: kU32 is accessed as unsigned int, kF64 as double, kEnum as
  // M2VEnum and kText as an array of WCHAR.
  Kind kind;
  // Counted in bytes from the start of M2VEncSettings. A field inside the nested rec needs the sum
  // of two offsets: that of rec, and its own within mpeg_v_settings.
  size_t offset;
  // A double holds every 32-bit integer exactly, so one member serves integers such as 6000000 and
  // -1 as well as floating values. The text kind does not read it.
  double def;
  // Rows without a range carry 0 and 0 as bounds; this flag keeps them from being limited to the
  // value 0.
  bool has_range;
  // Read only when has_range is set. The bounds can be wider than the texts: the profile row spans
  // 1 to 7, but 2, 3 and 6 have no text.
  double low, high;
  // Null when the row has no named choices; text_count must then be 0, because the count alone
  // controls the loop that reads this pointer.
  const ValueText* texts;
  // Written by hand in each row: too large a count reads past the end of the array, too small a
  // one drops the last choices.
  int text_count;
  // Concerns the parameter object; code that holds the block can still write the field directly.
  bool read_only;
  // A flag separate from read_only, though no row sets both.
  bool listed;
};

// "Optimal" (17), then 0 to 15 as their numbers; 16 has no text.
const ValueText kMotionQualityTexts[] = {{17, "Optimal"}, {0, "0"},   {1, "1"},   {2, "2"},   {3, "3"},  {4, "4"},
                                         {5, "5"},        {6, "6"},   {7, "7"},   {8, "8"},   {9, "9"},  {10, "10"},
                                         {11, "11"},      {12, "12"}, {13, "13"}, {14, "14"}, {15, "15"}};
// Index and value are equal, and the 32 entries cover the 0 to 31 range of the motion search range
// row exactly.
const ValueText kNumberTexts[] = {{0, "0"},   {1, "1"},   {2, "2"},   {3, "3"},   {4, "4"},   {5, "5"},   {6, "6"},
                                  {7, "7"},   {8, "8"},   {9, "9"},   {10, "10"}, {11, "11"}, {12, "12"}, {13, "13"},
                                  {14, "14"}, {15, "15"}, {16, "16"}, {17, "17"}, {18, "18"}, {19, "19"}, {20, "20"},
                                  {21, "21"}, {22, "22"}, {23, "23"}, {24, "24"}, {25, "25"}, {26, "26"}, {27, "27"},
                                  {28, "28"}, {29, "29"}, {30, "30"}, {31, "31"}};
// The number in a kTexts name is the index, counted from 0, of the row in kParams that uses the
// list: kTexts12 belongs to row 12, the frame rate. Inserting a row shifts the later ones and ends
// that match, but breaks no lookup, as rows refer to their lists by name.
const ValueText kTexts0[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts1[] = {{1, "Yes"}, {0, "No"}};
// The codes are sparse and unsorted. The row's range of 0 to 38 also covers numbers without a
// text, such as 12, 15 and 38, so a type cannot be assumed to appear here.
const ValueText kTexts4[] = {{0, "MPEG-1  "}, {1, "MPEG-1 VideoCD"}, {13, "MPEG-1 DVD"}, {2, "MPEG-2"}, {3, "MPEG-2 SVCD"}, {4, "MPEG-2 DVD"}, {8, "MPEG-2 DVB"}, {9, "MPEG-2 MicroMV"}, {10, "MPEG-1/2 DVHS"}, {25, "MPEG-2 HD DVD"}, {18, "MPEG-2 HDV HD1"}, {19, "MPEG-2 HDV HD2"}, {11, "MPEG-2 ATSC"}, {20, "MPEG D10_25"}, {21, "MPEG D10_30"}, {22, "MPEG D10_40"}, {23, "MPEG D10_50"}, {32, "XDCAM 1080 CBR 25"}, {33, "XDCAM 1080 VBR 17.5"}, {34, "XDCAM 1080 VBR 35"}, {35, "XDCAM 540 CBR 12.5"}, {36, "XDCAM 540 VBR 8.75"}, {37, "XDCAM 540 VBR 17.5"}};
// M2VAutoVideoFormat returns only 1, 2 or 5 from these codes, so its result is never Auto again.
const ValueText kTexts5[] = {{0, "Auto"}, {1, "PAL"}, {2, "NTSC"}, {3, "SECAM"}, {4, "MAC"}, {5, "Unspecified"}};
// The same codes as the profile column of kLimits in M2VRules.cpp, where the default pair of
// profile 4 and level 8 has a row.
const ValueText kTexts6[] = {{1, "High profile"}, {4, "Main profile"}, {5, "Simple profile"}, {7, "422 profile"}};
// A smaller number is a higher level, as in MPEG-2 itself, so M2VFitProfileLevel raises a level by
// going from 10 to 8, 6 and 4. The value 15 stands outside this order.
const ValueText kTexts7[] = {{15, "Unspecified level"}, {4, "High level"}, {6, "High1440 level"}, {8, "Main level"}, {10, "Low level"}};
// M2VRateOfCode has a rate for 1 to 8. Auto, 0, falls into its default of 25.0, so it should be
// resolved first, as M2VDetectFrameRate does by returning 1 to 8.
const ValueText kTexts12[] = {{0, "Auto"}, {1, "23.976 fps"}, {2, "24.0  fps"}, {3, "25.0  fps"}, {4, "29.97 fps"}, {5, "30.0  fps"}, {6, "50.0  fps"}, {7, "59.94 fps"}, {8, "60.0  fps"}};
const ValueText kTexts14[] = {{0, "None"}, {1, "Fast"}, {2, "Refined"}, {3, "Regular"}};
const ValueText kTexts15[] = {{0, "No pulldown"}, {1, "2:3 pulldown"}, {2, "3:2 pulldown"}};
// Position and value differ: the third text, Constant, carries 1, which is also the row's default.
const ValueText kTexts19[] = {{2, "CQ adaptive"}, {3, "CQ_strict"}, {1, "Constant"}, {0, "Variable"}};
const ValueText kTexts23[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts24[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts25[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts26[] = {{1, "Yes"}, {0, "No"}};
// The stored value is the precision minus 8, as in the MPEG-2 picture coding extension: 10 bit is
// stored as 2.
const ValueText kTexts29[] = {{0, "8 bit"}, {1, "9 bit"}, {2, "10 bit"}, {3, "11 bit"}};
// These are the MPEG-2 chroma_format codes, where 0 is reserved. Code 3, 4:4:4, lies outside the
// row's range of 1 to 2.
const ValueText kTexts30[] = {{1, "4:2:0"}, {2, "4:2:2"}};
const ValueText kTexts31[] = {{1, "Progressive"}, {0, "Interlace"}};
const ValueText kTexts32[] = {{1, "Progressive"}, {0, "Interlaced"}};
const ValueText kTexts33[] = {{1, "Top field first"}, {0, "Bottom field first"}};
const ValueText kTexts34[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts37[] = {{1, "Yes"}, {0, "No"}};
// No comes first here and in kTexts49, the reverse of the other Yes and No lists; the values mean
// the same.
const ValueText kTexts38[] = {{0, "No"}, {1, "Yes"}};
// In MPEG-2 the linear type gives scales from 2 to 62 in steps of 2, while the non-linear one
// spreads 1 to 112 over the same 31 codes.
const ValueText kTexts39[] = {{1, "Non-linear"}, {0, "Linear"}};
const ValueText kTexts40[] = {{1, "table 1"}, {0, "table 0"}};
const ValueText kTexts41[] = {{1, "Alternate scan"}, {0, "Zig-Zag scan"}};
const ValueText kTexts43[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts44[] = {{1, "Yes"}, {0, "No"}};
const ValueText kTexts45[] = {{0, "No"}, {1, "ATSC Format"}, {2, "SCTE Format"}, {3, "CCUBE Format"}, {4, "Passthrough mode"}};
const ValueText kTexts46[] = {{0, "Single pass"}, {1, "Multi-Pass Analyze"}, {2, "Multi-Pass Encode"}};
// The row's default is -1 too. Default and list value both become 4294967295 on registration,
// which is what lets them match.
const ValueText kTexts47[] = {{-1, "Info is NA"}, {0, "Frame pictures"}, {1, "Field pictures"}};
const ValueText kTexts49[] = {{0, "No"}, {1, "Yes"}};
// Not interchangeable with kTexts30: 4:2:0 and 4:2:2 are 0 and 1 here, but 1 and 2 there.
const ValueText kTexts50[] = {{-1, "Info is NA"}, {0, "YUV 4:2:0"}, {1, "YUV 4:2:2"}, {2, "YUV 4:4:4"}, {3, "RGB 24 bits"}, {4, "RGB 32 bits"}};
const ValueText kTexts55[] = {{1, "Yes"}, {0, "No"}};
// Drop-frame notation skips timecode numbers and not pictures: 00 and 01 are left out at the start
// of each minute, except every tenth minute.
const ValueText kTexts56[] = {{1, "Yes"}, {0, "No"}};

// A new row needs an id of its own, a kind that fits its field and a count equal to the length of
// its list. As an example, the GOP length row yields an unsigned int parameter with default 12 and
// range 1 to 100, and no valid values are added, since its list is null with count 0.
const ParamDef kParams[] = {
    {"Set default values", {0x6B11FD92, 0xCE22, 0x4B0C, {0xBE, 0xD1, 0xE4, 0xFD, 0xCF, 0xDF, 0xDC, 0xC6}}, kU32, offsetof(M2VEncSettings, set_defaults), 0, true, 0, 1, kTexts0, 2, false, false},
    {"Is running", {0x43CD5542, 0xDDEC, 0x4C13, {0x92, 0x76, 0xD2, 0x50, 0x59, 0xC4, 0x07, 0x60}}, kU32, offsetof(M2VEncSettings, is_running), 0, false, 0, 0, kTexts1, 2, true, false},
    {"Encoded frames", {0x16A9C0E0, 0x9565, 0x4AC8, {0x91, 0xC7, 0x82, 0xF5, 0xB5, 0x9A, 0x03, 0x91}}, kU32, offsetof(M2VEncSettings, encoded_frames), 0, false, 0, 0, nullptr, 0, true, false},
    {"Encoded frames", {0xA1885A39, 0x275D, 0x45ED, {0x8A, 0xC1, 0xDB, 0x37, 0xFA, 0x64, 0xD7, 0xCD}}, kF64, offsetof(M2VEncSettings, speed), 0, false, 0, 0, nullptr, 0, true, false},
    {"Video type", {0x0D6239BD, 0xE7DC, 0x4DDB, {0xAB, 0x8D, 0xC2, 0x1E, 0x8A, 0xFD, 0xA7, 0x1C}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, mpeg_type), 2, true, 0, 38, kTexts4, 23, false, false},
    {"Video format", {0xE54F50CD, 0xE336, 0x4872, {0x87, 0x10, 0x34, 0x19, 0x9C, 0xF7, 0x2F, 0xFA}}, kU32, offsetof(M2VEncSettings, video_format), 0, true, 0, 5, kTexts5, 6, false, false},
    {"Profile", {0xFDD66DC1, 0xDB28, 0x4DF9, {0xAD, 0xE8, 0x1F, 0xAD, 0x17, 0x2F, 0xF0, 0x45}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, profile), 4, true, 1, 7, kTexts6, 4, false, false},
    {"Level", {0x68AB7A6D, 0xA427, 0x467B, {0xB3, 0x9D, 0x66, 0x51, 0xE5, 0x0C, 0x22, 0xC4}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, level), 8, true, 4, 15, kTexts7, 5, false, false},
    {"GOP length", {0x72EE0B12, 0xAF81, 0x41C4, {0xAA, 0xE9, 0xBF, 0xB2, 0x37, 0x25, 0xF5, 0x54}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, i_frame_distance), 12, true, 1, 100, nullptr, 0, false, false},
    {"B-frames count", {0x3ADA1696, 0xB94D, 0x4D7E, {0xB7, 0xBF, 0x25, 0x3D, 0x11, 0x03, 0xE8, 0x35}}, kU32, offsetof(M2VEncSettings, b_frames), 2, true, 0, 7, nullptr, 0, false, false},
    {"Closed GOP interval", {0x785F2F74, 0x898E, 0x4007, {0xBE, 0xC1, 0x90, 0xA3, 0xBD, 0x7D, 0xDF, 0x5E}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, closed_gops), 0, false, 0, 0, nullptr, 0, false, true},
    {"Aspect ratio", {0x57B6D4ED, 0x52D6, 0x4099, {0x95, 0x28, 0xC1, 0x09, 0x95, 0x46, 0x5C, 0x00}}, kU32, offsetof(M2VEncSettings, aspect_ratio), 0, false, 0, 0, nullptr, 0, false, false},
    {"Frame rate", {0x56D56480, 0xBD09, 0x4F97, {0xA5, 0x9F, 0x52, 0x50, 0x86, 0xA8, 0xA7, 0x0B}}, kU32, offsetof(M2VEncSettings, frame_rate), 3, true, 0, 8, kTexts12, 9, false, true},
    {"Input framerate", {0x106364D3, 0x97BC, 0x41A8, {0xAA, 0x43, 0x1D, 0x0E, 0xE2, 0x61, 0x16, 0x70}}, kF64, offsetof(M2VEncSettings, input_framerate), 0, false, 0, 0, nullptr, 0, true, false},
    {"Scene change detection", {0x4572677E, 0xB5E5, 0x4612, {0x82, 0xFD, 0xB4, 0x8F, 0x44, 0x94, 0x84, 0x03}}, kU32, offsetof(M2VEncSettings, scene_change), 0, true, 0, 3, kTexts14, 4, false, false},
    {"Pulldown flag", {0x77ABB9EA, 0xE2AA, 0x4517, {0x95, 0x01, 0x04, 0x3F, 0xBD, 0x5E, 0x5A, 0x8C}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, pulldown_flag), 0, true, 0, 2, kTexts15, 3, false, false},
    {"Bitrate", {0xBDD50372, 0x38E2, 0x4A26, {0xBA, 0x15, 0x48, 0x2B, 0x70, 0xEE, 0x13, 0x6C}}, kU32, offsetof(M2VEncSettings, bitrate), 6000000, false, 0, 0, nullptr, 0, false, false},
    {"Maximum bitrate (for VBR)", {0x51EB9A74, 0xB317, 0x4FBB, {0x83, 0x2B, 0xCA, 0x5C, 0x2D, 0xAA, 0x19, 0x3F}}, kU32, offsetof(M2VEncSettings, max_bitrate), 6000000, false, 0, 0, nullptr, 0, false, false},
    {"Minimum bitrate (for VBR)", {0x38A26DF5, 0xD04E, 0x4931, {0xBB, 0xC2, 0x19, 0x09, 0x7F, 0x81, 0x20, 0x69}}, kU32, offsetof(M2VEncSettings, min_bitrate), 2000000, false, 0, 0, nullptr, 0, false, false},
    {"Bitrate mode", {0xCD701824, 0x5F65, 0x4520, {0x8D, 0xB0, 0x26, 0x54, 0x82, 0x12, 0x80, 0x8C}}, kU32, offsetof(M2VEncSettings, bitrate_mode), 1, true, 0, 3, kTexts19, 4, false, false},
    {"Quantization paramer for I-Frames", {0x080AFC13, 0xFF7B, 0x4EC8, {0x86, 0x7D, 0x86, 0xB9, 0xDD, 0x4B, 0x72, 0x28}}, kU32, offsetof(M2VEncSettings, quant_i), 2, true, 1, 31, nullptr, 0, false, false},
    {"Quantization paramer for P-Frames", {0x88B2F2B7, 0xB3D0, 0x4E11, {0xA1, 0x0E, 0x51, 0xC8, 0xE0, 0x35, 0x23, 0x71}}, kU32, offsetof(M2VEncSettings, quant_p), 4, true, 1, 31, nullptr, 0, false, false},
    {"Quantization paramer for B-Frames", {0xE34C30D7, 0xC16D, 0x4A73, {0xAE, 0xE8, 0xFA, 0xBF, 0xE9, 0x7F, 0x02, 0x02}}, kU32, offsetof(M2VEncSettings, quant_b), 6, true, 1, 31, nullptr, 0, false, false},
    {"Write a sequence header every GOP", {0xBF0AC217, 0x674E, 0x4E01, {0xAE, 0x02, 0x7F, 0x37, 0xF7, 0x05, 0x56, 0x14}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, write_sequence_every_gop), 1, true, 0, 1, kTexts23, 2, false, true},
    {"Write a sequence end code", {0x2050E529, 0x9211, 0x4004, {0x95, 0xE6, 0x3F, 0x6D, 0xED, 0xAD, 0xA3, 0xAB}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, write_sequence_end_code), 1, true, 0, 1, kTexts24, 2, false, true},
    {"Write a sequence display extension", {0xD3154625, 0x7C86, 0x4571, {0x85, 0x81, 0x16, 0xDE, 0x36, 0xBD, 0xDA, 0xE8}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, write_sequence_display_ext), 0, true, 0, 1, kTexts25, 2, false, true},
    {"Write a picture display extension", {0x1ADA1B70, 0xF561, 0x4370, {0xAF, 0x17, 0x65, 0x3C, 0xDE, 0xDE, 0xFC, 0x8D}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, write_picture_display_ext), 0, true, 0, 1, kTexts26, 2, false, true},
    {"Display horizontal size", {0x9A58E4BC, 0x1B3E, 0x4127, {0xA0, 0xDD, 0x87, 0xDB, 0xD7, 0xD2, 0xEE, 0xC6}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, display_horizontal_size), 320, true, 0, 16383, nullptr, 0, true, false},
    {"Display vertical size", {0xC77F6C0A, 0xCE41, 0x4717, {0xA5, 0x10, 0x95, 0xCC, 0xC2, 0xF9, 0x57, 0xFD}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, display_vertical_size), 240, true, 0, 16383, nullptr, 0, true, false},
    {"Intra DC precision", {0x8F8FECAC, 0x5CC1, 0x4CE7, {0x83, 0x86, 0x4C, 0xCC, 0x54, 0x25, 0x54, 0x85}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, intra_dc_precision), 0, true, 0, 3, kTexts29, 4, false, true},
    {"Chroma format", {0x1406B33D, 0x21F7, 0x4A86, {0x98, 0xCD, 0xE3, 0x4B, 0x93, 0x11, 0x39, 0x01}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, chroma_format), 1, true, 1, 2, kTexts30, 2, false, true},
    {"Progressive sequence", {0xC65C2BF0, 0x9AAC, 0x4A5C, {0xB8, 0x28, 0xAC, 0xB5, 0x97, 0x5C, 0x63, 0x08}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, progressive_sequence), 0, true, 0, 1, kTexts31, 2, false, true},
    {"Progressive frame", {0x937DD7FB, 0x8D25, 0x4754, {0x8B, 0x80, 0x5B, 0x14, 0xE1, 0xF3, 0x99, 0xE2}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, progressive_frame), 0, true, 0, 1, kTexts32, 2, false, false},
    {"Top field first", {0xDD352ACE, 0x3B61, 0x4F63, {0xBC, 0x6B, 0x90, 0xA7, 0x8E, 0xEF, 0x61, 0x58}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, topfirst), 0, true, 0, 1, kTexts33, 2, false, false},
    {"Repeat first field", {0x9B52BBB7, 0xE747, 0x466F, {0xB9, 0x32, 0x4D, 0x9D, 0x56, 0x23, 0x81, 0x4F}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, repeatfirst), 0, true, 0, 1, kTexts34, 2, false, true},
    {"Motion search quality", {0x02ADCA1F, 0xFE7D, 0x4487, {0xBE, 0xAD, 0x40, 0xA1, 0xB3, 0x4C, 0xBD, 0xFF}}, kU32, offsetof(M2VEncSettings, motion_quality), 17, true, 0, 17, kMotionQualityTexts, 17, false, true},
    {"Motion search range", {0x9EB2E1BD, 0x945C, 0x4B92, {0xA5, 0xA2, 0x89, 0x4C, 0x7F, 0x6D, 0xBB, 0x37}}, kU32, offsetof(M2VEncSettings, motion_range), 15, true, 0, 31, kNumberTexts, 32, false, true},
    {"Halfpel search", {0xEB66122F, 0x6933, 0x4FA5, {0x9A, 0x01, 0x59, 0x4B, 0x33, 0x41, 0x19, 0x0E}}, kU32, offsetof(M2VEncSettings, halfpel), 1, true, 0, 1, kTexts37, 2, false, true},
    {"Deinterlacing mode", {0xD80234D9, 0x804A, 0x450B, {0xA5, 0x90, 0x0A, 0xB9, 0xCD, 0x8C, 0x0B, 0xBB}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, deinterlacing_mode), 0, true, 0, 1, kTexts38, 2, false, true},
    {"Quantization scale type", {0xF2794BD1, 0xED9B, 0x4C15, {0x86, 0xF7, 0x3B, 0x46, 0x61, 0x5B, 0x84, 0x89}}, kU32, offsetof(M2VEncSettings, qscale_type), 0, true, 0, 1, kTexts39, 2, false, true},
    {"Intra VLC", {0x591DC293, 0xB4B7, 0x45B3, {0xB3, 0x2E, 0xD3, 0x98, 0x0B, 0x2F, 0x44, 0xEC}}, kU32, offsetof(M2VEncSettings, intra_vlc), 0, true, 0, 1, kTexts40, 2, false, true},
    {"Scanning type", {0xF281DAD4, 0x9CFF, 0x45D4, {0x8A, 0x27, 0x1C, 0xD7, 0x55, 0x30, 0x9F, 0x9A}}, kU32, offsetof(M2VEncSettings, scan_type), 0, true, 0, 1, kTexts41, 2, false, true},
    {"Out sample size", {0x32DAF502, 0x17D2, 0x4CFD, {0xAB, 0xD9, 0xCF, 0x5C, 0x0F, 0x44, 0x7D, 0x0B}}, kU32, offsetof(M2VEncSettings, out_sample_size), 0, false, 0, 0, nullptr, 0, false, true},
    {"Pad skipped frames", {0x3A79347D, 0xCB9D, 0x43D6, {0xA5, 0x3A, 0xE1, 0x16, 0x18, 0xCB, 0xAC, 0x0C}}, kU32, offsetof(M2VEncSettings, pad_skipped), 0, true, 0, 1, kTexts43, 2, false, true},
    {"Preview", {0xB5DF6FDD, 0xBD91, 0x4723, {0xB3, 0xDE, 0xA6, 0xA3, 0xFF, 0xD3, 0x44, 0x55}}, kU32, offsetof(M2VEncSettings, preview), 0, true, 0, 1, kTexts44, 2, false, false},
    {"ClosedCaption", {0x093B53C0, 0x62DA, 0x44F5, {0x80, 0x2B, 0x61, 0x5C, 0xF0, 0x7C, 0x84, 0xD4}}, kEnum, offsetof(M2VEncSettings, closed_caption), 0, true, 0, 4, kTexts45, 5, false, true},
    {"Two-pass rate control mode", {0x9078A811, 0x26BC, 0x4BA0, {0x8A, 0xE7, 0x6F, 0xC1, 0xCC, 0xF7, 0xD6, 0xD1}}, kEnum, offsetof(M2VEncSettings, two_pass_mode), 0, true, 0, 2, kTexts46, 3, false, false},
    {"Original frame type", {0x7EBA814A, 0x76ED, 0x4880, {0xAF, 0xBE, 0xBA, 0x27, 0x70, 0x47, 0x46, 0xC1}}, kU32, offsetof(M2VEncSettings, original_frame_type), -1, false, 0, 0, kTexts47, 3, true, false},
    {"2-pass encoding statistics file", {0x05E339D3, 0xC15D, 0x4928, {0xA5, 0xB7, 0xE5, 0xD1, 0x65, 0xAC, 0xD7, 0xF1}}, kText, offsetof(M2VEncSettings, stats_file), 0, false, 0, 0, nullptr, 0, false, false},
    {"Calculate PSNR", {0x5CCB6D1B, 0xBFCC, 0x4F88, {0x92, 0xDC, 0xAD, 0xEA, 0xAD, 0xF7, 0x8B, 0x34}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, calc_psnr), 0, true, 0, 1, kTexts49, 2, false, false},
    {"Original color space", {0x70078D07, 0x0159, 0x4EC4, {0xB3, 0xF1, 0x48, 0x04, 0x10, 0xC7, 0x5E, 0x7B}}, kU32, offsetof(M2VEncSettings, original_color_space), -1, false, 0, 0, kTexts50, 6, true, false},
    {"Overall PSNR", {0xF0DCB6C2, 0xF08B, 0x4C87, {0x97, 0xBF, 0xE6, 0x2E, 0x09, 0xC6, 0x4C, 0x5D}}, kF64, offsetof(M2VEncSettings, overall_psnr), 0, false, 0, 0, nullptr, 0, true, false},
    {"Real bitrate", {0x8AC75EE6, 0x7F3A, 0x4D51, {0xBE, 0x5C, 0xBC, 0xC5, 0x10, 0xEC, 0x3E, 0xB5}}, kF64, offsetof(M2VEncSettings, real_bitrate), 0, false, 0, 0, nullptr, 0, true, false},
    {"Online mode", {0x810FE8A3, 0xC7D0, 0x438E, {0x8E, 0xCA, 0xD3, 0xB9, 0xE5, 0x9F, 0x32, 0x3E}}, kU32, offsetof(M2VEncSettings, online_mode), 0, true, 0, 31, nullptr, 0, false, false},
    {"Offline mode", {0x616757DA, 0x667A, 0x4E3E, {0xA8, 0x4E, 0x8A, 0x8C, 0x94, 0x4F, 0xCC, 0xC3}}, kU32, offsetof(M2VEncSettings, offline_mode), 0, true, 0, 31, nullptr, 0, false, false},
    {"constrained parameters flag (MPEG-1 only)", {0x884724C9, 0x9B6B, 0x4374, {0xA8, 0xF5, 0x19, 0x09, 0x6C, 0x3B, 0x85, 0x18}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, constrained_parameters_flag), 0, true, 0, 1, kTexts55, 2, false, false},
    {"Use Drop Frame timecode notation in GOP", {0xB5756AEF, 0xAC44, 0x48BB, {0xAD, 0x44, 0x15, 0xB1, 0xB9, 0x45, 0x0B, 0x37}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, drop_frame_timecode), 0, true, 0, 1, kTexts56, 2, false, false},
    {"timecode of first frame", {0xCA347ADF, 0xBE47, 0x4631, {0x80, 0x64, 0xBD, 0x18, 0x6F, 0x5E, 0x1F, 0x19}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, timecode0), 0, false, 0, 0, nullptr, 0, false, false},
    {"Ignore frame interval", {0x8EDEA756, 0x53FA, 0x4B7D, {0xB0, 0x87, 0x65, 0x63, 0x5F, 0x4A, 0x18, 0x7D}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, ignore_frame_interval), 0, false, 0, 0, nullptr, 0, false, false},
    {"VBV buffer size (* 16 kbit)", {0x98B4BCEA, 0xB6BD, 0x4835, {0x87, 0x16, 0x97, 0xCF, 0xEE, 0xEC, 0x2C, 0xC4}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, vbv_buffer_size), 0, false, 0, 0, nullptr, 0, false, false},
    {"macroblock quantization value", {0x7237D1F2, 0x8079, 0x45FC, {0x9A, 0x7C, 0xB8, 0x52, 0x6C, 0x9A, 0xC0, 0x31}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, mquant_value), 10, false, 0, 0, nullptr, 0, false, false},
    {"source primary chromaticity coordinates", {0xB89496DD, 0xC3B3, 0x429C, {0xBC, 0xB1, 0xF8, 0x75, 0x3E, 0x5E, 0xC3, 0x33}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, color_primaries), 4, false, 0, 0, nullptr, 0, false, false},
    {"opto-electronic transfer char. (gamma)", {0xC790FFB9, 0x4490, 0x4D01, {0x88, 0x5D, 0x38, 0xB4, 0xF7, 0xCB, 0x87, 0x95}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, transfer_characteristics), 4, false, 0, 0, nullptr, 0, false, false},
    {"different flags e.g. FEATURE_AUTO_GOP_PLACEMENT", {0x01CCA590, 0x83DC, 0x44F0, {0x83, 0x56, 0x53, 0x9F, 0x7A, 0xE5, 0x17, 0xB1}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, feature_flags), 4, false, 0, 0, nullptr, 0, false, false},
    {"Eg,Eb,Er / Y,Cb,Cr matrix coefficients", {0x5A2063BF, 0x3807, 0x407B, {0x87, 0xD3, 0x85, 0x01, 0x13, 0xF1, 0x36, 0xF5}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, matrix_coefficients), 4, false, 0, 0, nullptr, 0, false, false},
    {"use non-default quant. matrices", {0xCFD17D2C, 0x1920, 0x494D, {0x8E, 0xD2, 0x97, 0xDA, 0x67, 0x0A, 0xE3, 0xF3}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, user_iquant), 4, false, 0, 0, nullptr, 0, false, false},
    {"use non-default quant. matrices", {0xD49FD03E, 0x4A78, 0x4D5F, {0x99, 0xF5, 0x64, 0x12, 0x51, 0xD7, 0x2C, 0xD2}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, user_niquant), 4, false, 0, 0, nullptr, 0, false, false},
    {"put blank SVCD scan offset blocks in the video stream", {0x76C03009, 0xE4A2, 0x49B0, {0xAB, 0x95, 0x1C, 0xCB, 0xE0, 0x4A, 0xFB, 0x61}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, embed_svcd_user_blocks), 4, false, 0, 0, nullptr, 0, false, false},
    {"initial VBV-fullnes in %", {0x7A80B9E3, 0xBD35, 0x4B05, {0xBD, 0x83, 0x9A, 0xE5, 0x19, 0x32, 0xE7, 0xD7}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, initial_vbv_fullness), 4, false, 0, 0, nullptr, 0, false, false},
    {"Padding limint int %", {0x528B746B, 0x320F, 0x4F69, {0x9A, 0xAE, 0x41, 0xD5, 0xF1, 0x2C, 0x5E, 0xE6}}, kU32, offsetof(M2VEncSettings, rec) + offsetof(mpeg_v_settings, pad_frame_percentage), 4, false, 0, 0, nullptr, 0, false, false},
};

// Builds the parameter for a field of type T and returns it as the common base, so the caller can
// treat all kinds alike. The default comes in already converted, because the right conversion from
// the table's double depends on T.
template <class T>
KVBaseParam* Typed(M2VEncConfig* config, const ParamDef& d, T def, uint8_t* field) {
  // The cast is unchecked: with a T wider than the real field, the parameter would reach into
  // neighbouring members.
  auto* p = new KVParamImpl<T>(config, &d.id, d.read_only, def, reinterpret_cast<T*>(field), d.name, d.listed, false);
  if (d.has_range) p->SetRange(static_cast<T>(d.low), static_cast<T>(d.high));
  return p;
}

}  // namespace

// The block must outlive the parameters, because they receive addresses inside it. Defaults go to
// the constructors; this function itself writes nothing to the block. A second call on the same
// config adds the whole set again, as nothing here looks for existing entries.
void M2VRegisterParams(M2VEncConfig* config, M2VEncSettings* block) {
  auto* base = reinterpret_cast<uint8_t*>(block);
  // Bound by reference, because a copy would be a local object and the id address passed on below
  // would point into it.
  for (const ParamDef& d : kParams) {
    uint8_t* field = base + d.offset;
    // Stays null for a kind without a case below, and the code after the switch uses it untested,
    // so a new Kind needs its case before a row may use it.
    KVBaseParam* p = nullptr;
    switch (d.kind) {
      case kU32:
        // Converted through a signed 64-bit integer, because taking a negative double straight to
        // an unsigned type is undefined. This way -1 becomes 4294967295 and 6000000 stays as it
        // is.
        p = Typed<unsigned int>(config, d, static_cast<unsigned int>(static_cast<long long>(d.def)), field);
        break;
      case kF64:
        p = Typed<double>(config, d, d.def, field);
        break;
      case kEnum:
        p = Typed<M2VEnum>(config, d, static_cast<M2VEnum>(static_cast<int32_t>(d.def)), field);
        break;
      case kText:
        // The capacity counts WCHARs, not bytes. It is right only while stats_file is an array
        // member; for a pointer, sizeof would give the size of the pointer.
        p = new KVParamStr(config, &d.id, d.read_only, reinterpret_cast<WCHAR*>(field), u"", d.name, d.listed, false,
                           sizeof block->stats_file / sizeof(WCHAR));
        break;
    }
    // Does not run for rows with a null list. The uint32_t step matters where long has 64 bits: -1
    // would otherwise become 18446744073709551615 and differ from the 4294967295 of an unsigned
    // int field.
    for (int i = 0; i < d.text_count; ++i)
      p->AddValidValue(new KVLimitImpl<unsigned long>(static_cast<unsigned long>(static_cast<uint32_t>(d.texts[i].value)),
                                                      d.texts[i].text));
    // Comes last, so the config receives a parameter whose range and texts are already in place.
    // No pointer to it is kept here, and nothing is freed.
    config->AddParam(p);
  }
}
