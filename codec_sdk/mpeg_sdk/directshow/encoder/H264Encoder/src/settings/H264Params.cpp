// The parameters of the AVC video encoder filter, one table in creation order (the order of
// ListParams and of the list page): name, identifier, kind, bound field, default, range,
// value texts, read-only and listed flags.
#include <cstddef>

#include "H264Settings.h"

namespace {

// The kind decides which C++ type lives at the bound offset and which class H264RegisterParams
// creates: kInt means an int, kDouble a double, kText a WCHAR buffer. A row whose kind disagrees
// with its field would make the casts there read and write the wrong bytes, and the compiler
// cannot notice.
enum Kind { kInt, kDouble, kText };

// One choice of an enumerated parameter. The settings field holds only the number; the text
// travels beside it into a KVLimitImpl<int>, so rewording a text leaves the settings alone while
// changing a number changes what reaches the encoder.
struct ValueText {
  int value;
  const char* text;
};

// One row of kParams. The rows are initialised by position, so these members and the columns of
// each row must keep the same order; a new member in the middle shifts the columns after it, and
// many of them would still convert silently.
struct ParamDef {
  const char* name;
  // Kept as a pointer and handed on unchanged to the parameter objects, so it has to name a GUID
  // that outlives them. Find compares the GUIDs themselves, not the pointers.
  const GUID* id;
  Kind kind;
  // Bytes from the start of H264EncSettings. It may reach into a nested structure or one array
  // element, as stats.psnr_all[3] does. Being relative, it serves the live block and a local copy
  // of it alike.
  size_t offset;
  // One double serves both numeric kinds: it holds each 32-bit integer exactly, so the cast back
  // to int loses nothing. Text rows put 0 here, which is not read, and start from an empty string.
  double def;
  // When false, SetRange is not called and the zeros in low and high mean nothing. Reading them as
  // a range would pin the parameter to 0.
  bool has_range;
  // Cast to int for kInt rows, so those limits must be whole numbers that fit an int. The largest
  // in use, 2147483647 for the CPB fullness rows, is exactly INT_MAX.
  double low, high;
  // Null together with a count of 0 for parameters that take free numbers; the registration loop
  // then does not run and the pointer is not touched.
  const ValueText* texts;
  int text_count;
  // Set on the [State] rows, which report and are not configured. Hook skips such parameters and
  // H264WrittenBack answers false for them, so neither direction of the settings exchange carries
  // them.
  bool read_only;
  // Only passed on to the parameter object. An unlisted row is still registered and, unless it is
  // read-only, still goes through Hook and the write-back, as the average bitrate does.
  bool listed;
};

// Shared by the on/off switches, whose fields are whole ints and not bools: the loops over the
// table read and write a full int at each offset. Yes comes first because the choices are added in
// array order.
const ValueText kYesNo[] = {{1, "Yes"}, {0, "No"}};
// SetDefaults hands this number to h264OutVideoDefaults as the preset, so the values are codes of
// that library and must not be renumbered when an entry is moved or added. The last one, 14, is
// also the upper end of the row's range.
const ValueText kPresetTexts[] = {{0, "Baseline"}, {1, "CIF"}, {2, "Main"}, {3, "SVCD"}, {4, "D1"}, {5, "High"}, {6, "DVD"}, {7, "HD DVD"}, {8, "Blu-Ray"}, {9, "Blu-Ray HD"}, {10, "Sony PSP"}, {11, "HD 1280x720p"}, {12, "HD 1440x1080i"}, {13, "Apple iPOD"}, {14, "AVCHD"}};
// Two of these codes get special treatment in the configuration: SetDefaults asks for the 25
// frames per second defaults unless the value is 2, and Hook turns 0 into -1 in rec.video_format.
const ValueText kFormatTexts[] = {{0, "Auto"}, {1, "PAL"}, {2, "NTSC"}, {3, "SECAM"}, {4, "MAC"}, {5, "Unspecified"}};
// The codes skip 2, which is why the Profile row has no range: limits of 0 to 3 would cover a
// value that has no meaning here, so the list alone names the choices.
const ValueText kProfileTexts[] = {{0, "Baseline profile"}, {1, "Main profile"}, {3, "High profile"}};
// The code is the level times ten, so 31 is Level 3.1 and 40 is Level 4, with 100 set apart for
// the automatic choice. The gaps, such as 14 to 19, leave the list and not a range to tell the
// valid codes.
const ValueText kLevelTexts[] = {{10, "Level 1"}, {11, "Level 1.1"}, {12, "Level 1.2"}, {13, "Level 1.3"}, {20, "Level 2"}, {21, "Level 2.1"}, {22, "Level 2.2"}, {30, "Level 3"}, {31, "Level 3.1"}, {32, "Level 3.2"}, {40, "Level 4"}, {41, "Level 4.1"}, {42, "Level 4.2"}, {50, "Level 5"}, {51, "Level 5.1"}, {100, "Level Auto"}};
const ValueText kPictureCodingModeTexts[] = {{0, "Frame"}, {1, "Field"}, {2, "MBAFF"}};
const ValueText kPictureFieldOrderTexts[] = {{0, "Top Field First"}, {1, "Bottom Field First"}};
// There is no entry for 3, although the row's range runs unbroken from 0 to 6. The value 6 is both
// the row's default and what SetDefaults stores after loading a preset.
const ValueText kPicturePulldownModeTexts[] = {{0, "No pulldown"}, {1, "2:3i mode"}, {2, "3:2i mode"}, {4, "2:3p mode"}, {5, "3:2p mode"}, {6, "Auto mode"}};
const ValueText kGopSceneChangeDetectorTexts[] = {{0, "Off"}, {1, "On"}};
const ValueText kRcBitrateModeTexts[] = {{0, "Constant Bitrate"}, {1, "Constant Quantizer"}, {2, "Variable Bitrate"}};
// SetDefaults puts the mode back to 0, so loading a preset also leaves multi-pass operation; the
// statistics name is not cleared along with it.
const ValueText kRcPassModeTexts[] = {{0, "Single Pass"}, {1, "Multi-Pass Analyse"}, {2, "Multi-Pass Encode"}};
const ValueText kRcAdaptiveQuantizationModeTexts[] = {{0, "None"}, {1, "Luminance"}, {2, "Contrast"}, {3, "Complexity"}};
const ValueText kMeSubpixelDepthTexts[] = {{0, "Full Pel"}, {1, "Half Pel"}, {2, "Quarter Pel"}};
const ValueText kRdoEntropyCodingModeTexts[] = {{0, "CAVLC"}, {1, "CABAC"}};
const ValueText kRdoQuantizationModeTexts[] = {{0, "Off (ref quant)"}, {1, "Mode1"}, {2, "Mode2"}};
const ValueText kMiscStreamTypeTexts[] = {{0, "Type I"}, {1, "Type I + SEI"}, {2, "Type II"}};
// Each entry names the highest instruction set that may be used, apart from 0, which leaves the
// choice open. The upper limit 6 in the row has to follow if the list grows.
const ValueText kMiscCpuOptimizationTexts[] = {{0, "Auto"}, {1, "Plain C"}, {2, "Upto MMX"}, {3, "Upto MMX+"}, {4, "Upto SSE"}, {5, "Upto SSE2"}, {6, "Upto SSE3"}};
// Apart from 0, the text is the number itself. The list and the row's upper limit of 16 state the
// same bound twice, so a change to one needs the other.
const ValueText kMiscMaxNumberOfThreadsTexts[] = {{0, "Auto"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}, {10, "10"}, {11, "11"}, {12, "12"}, {13, "13"}, {14, "14"}, {15, "15"}, {16, "16"}};
// In this list and the next, -1 says that nothing is known about the source yet. It is also the
// default of both rows, so 0, which is a real answer, cannot be mistaken for a missing one.
const ValueText kStateOriginalFrameTypeTexts[] = {{-1, "Info is NA"}, {0, "Frame pictures"}, {1, "Field pictures"}};
const ValueText kStateOriginalColorSpaceTexts[] = {{-1, "Info is NA"}, {0, "YUV 4:2:0"}, {1, "YUV 4:2:2"}, {2, "YUV 4:4:4"}, {3, "RGB 24 bits"}, {4, "RGB 32 bits"}};

// Expands to two columns at once, the pointer and the entry count, so a row using it shows one
// item fewer than ParamDef has members. It needs a real array: given a pointer, the sizeof
// division would yield a wrong count.
#define TEXTS(t) t, static_cast<int>(sizeof t / sizeof t[0])
const ParamDef kParams[] = {
    {"Preset", &h264_id::preset, kInt, offsetof(H264EncSettings, rec.video_type), 0, true, 0, 14, TEXTS(kPresetTexts), false, false},
    {"Format", &h264_id::format, kInt, offsetof(H264EncSettings, video_format), 0, true, 0, 5, TEXTS(kFormatTexts), false, false},
    {"Profile", &h264_id::profile, kInt, offsetof(H264EncSettings, rec.profile_id), 0, false, 0, 0, TEXTS(kProfileTexts), false, false},
    {"Level", &h264_id::level, kInt, offsetof(H264EncSettings, rec.level_id), 31, false, 0, 0, TEXTS(kLevelTexts), false, false},
    {"[Picture] Coding mode", &h264_id::picture_coding_mode, kInt, offsetof(H264EncSettings, rec.interlace_mode), 0, true, 0, 2, TEXTS(kPictureCodingModeTexts), false, false},
    {"[Picture] Field order", &h264_id::picture_field_order, kInt, offsetof(H264EncSettings, rec.field_order), 1, true, 0, 1, TEXTS(kPictureFieldOrderTexts), false, false},
    {"[Picture] Slice count", &h264_id::picture_slice_count, kInt, offsetof(H264EncSettings, rec.slice_arg), 1, true, 0, 1048576, nullptr, 0, false, false},
    {"[Picture] Pulldown mode", &h264_id::picture_pulldown_mode, kInt, offsetof(H264EncSettings, rec.video_pulldown_flag), 6, true, 0, 6, TEXTS(kPicturePulldownModeTexts), false, false},
    {"[GOP] Max length", &h264_id::gop_max_length, kInt, offsetof(H264EncSettings, rec.idr_interval), 33, true, 1, 300, nullptr, 0, false, false},
    {"[GOP] Max B-frames", &h264_id::gop_max_b_frames, kInt, offsetof(H264EncSettings, max_b_frames), 4, true, 0, 3, nullptr, 0, false, false},
    {"[GOP] IDR frequency", &h264_id::gop_idr_frequency, kInt, offsetof(H264EncSettings, rec.idr_frequency), 1, true, 0, 30, nullptr, 0, false, true},
    {"[GOP] Minimum length", &h264_id::gop_minimum_length, kInt, offsetof(H264EncSettings, rec.min_idr_interval), 1, true, 1, 300, nullptr, 0, false, true},
    {"[GOP] Use B-frame as reference", &h264_id::gop_use_b_frame_as_reference, kInt, offsetof(H264EncSettings, rec.b_slice_reference), 0, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[GOP] Enable pyramid coding", &h264_id::gop_enable_pyramid_coding, kInt, offsetof(H264EncSettings, rec.b_slice_pyramid), 0, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[GOP] Enable adaptive GOP", &h264_id::gop_enable_adaptive_gop, kInt, offsetof(H264EncSettings, rec.use_adaptive_b), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[GOP] Scene change detector", &h264_id::gop_scene_change_detector, kInt, offsetof(H264EncSettings, rec.use_scene_detection), 1, true, 0, 1, TEXTS(kGopSceneChangeDetectorTexts), false, false},
    {"[Rate] Fixed input frame rate", &h264_id::rate_fixed_input_frame_rate, kInt, offsetof(H264EncSettings, fixed_input_rate), 0, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Rate] Input frame rate", &h264_id::rate_input_frame_rate, kDouble, offsetof(H264EncSettings, input_rate), 25.0, true, 1.0, 100.0, nullptr, 0, false, true},
    {"[Rate] Fixed output frame rate", &h264_id::rate_fixed_output_frame_rate, kInt, offsetof(H264EncSettings, fixed_output_rate), 0, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Rate] Output frame rate", &h264_id::rate_output_frame_rate, kDouble, offsetof(H264EncSettings, output_rate), 25.0, true, 1.0, 100.0, nullptr, 0, false, true},
    {"[RC] Bitrate mode", &h264_id::rc_bitrate_mode, kInt, offsetof(H264EncSettings, rec.bit_rate_mode), 2, true, 0, 2, TEXTS(kRcBitrateModeTexts), false, false},
    {"[RC] Quantizer for I-slice", &h264_id::rc_quantizer_for_i_slice, kInt, offsetof(H264EncSettings, rec.quant_pI), 23, true, 0, 51, nullptr, 0, false, true},
    {"[RC] Quantizer for P-slice", &h264_id::rc_quantizer_for_p_slice, kInt, offsetof(H264EncSettings, rec.quant_pP), 25, true, 0, 51, nullptr, 0, false, true},
    {"[RC] Quantizer for B-slice", &h264_id::rc_quantizer_for_b_slice, kInt, offsetof(H264EncSettings, rec.quant_pB), 28, true, 0, 51, nullptr, 0, false, true},
    {"[RC] Minimum quantizer", &h264_id::rc_minimum_quantizer, kInt, offsetof(H264EncSettings, rec.quant_min), 0, true, 0, 51, nullptr, 0, false, true},
    {"[RC] Maximum quantizer", &h264_id::rc_maximum_quantizer, kInt, offsetof(H264EncSettings, rec.quant_max), 51, true, 0, 51, nullptr, 0, false, true},
    {"[RC] Cb chroma qp offset", &h264_id::rc_cb_chroma_qp_offset, kInt, offsetof(H264EncSettings, rec.cb_offset), 1, true, -12, 12, nullptr, 0, false, true},
    {"[RC] Cr chroma qp offset", &h264_id::rc_cr_chroma_qp_offset, kInt, offsetof(H264EncSettings, rec.cr_offset), 1, true, -12, 12, nullptr, 0, false, true},
    {"[RC] Average bitrate", &h264_id::rc_average_bitrate, kInt, offsetof(H264EncSettings, rec.bit_rate), 600000, true, 1024, 288000000, nullptr, 0, false, false},
    {"[RC] Maximum bitrate", &h264_id::rc_maximum_bitrate, kInt, offsetof(H264EncSettings, rec.max_bit_rate), 1200000, true, 1024, 288000000, nullptr, 0, false, false},
    {"[RC] CPB size (bits)", &h264_id::rc_cpb_size_bits, kInt, offsetof(H264EncSettings, rec.bit_rate_buffer_size), 1200000, true, 1024, 288000000, nullptr, 0, false, false},
    {"[RC] Initial CPB buffer fullness (90 kHz)", &h264_id::rc_initial_cpb_buffer_fullness_90_khz, kInt, offsetof(H264EncSettings, rec.vbv_buffer_fullness), 67500, true, 1, 2147483647, nullptr, 0, false, false},
    {"[RC] Final CPB buffer fullness (90 kHz)", &h264_id::rc_final_cpb_buffer_fullness_90_khz, kInt, offsetof(H264EncSettings, rec.vbv_buffer_fullness_trg), 0, true, 0, 2147483647, nullptr, 0, false, false},
    {"[RC] Pass mode", &h264_id::rc_pass_mode, kInt, offsetof(H264EncSettings, pass_mode), 0, true, 0, 2, TEXTS(kRcPassModeTexts), false, false},
    {"[RC] Statistics", &h264_id::rc_statistics, kText, offsetof(H264EncSettings, stats_name), 0, false, 0, 0, nullptr, 0, false, false},
    {"[RC] Adaptive quantization mode", &h264_id::rc_adaptive_quantization_mode, kInt, offsetof(H264EncSettings, rec.adaptive_quant_mode), 0, false, 0, 0, TEXTS(kRcAdaptiveQuantizationModeTexts), false, true},
    {"[RC] Adaptive quantization strength", &h264_id::rc_adaptive_quantization_strength, kInt, offsetof(H264EncSettings, rec.adaptive_quant_strength), 0, true, -100, 100, nullptr, 0, false, true},
    {"[ME] Search range", &h264_id::me_search_range, kInt, offsetof(H264EncSettings, rec.search_range), 64, true, 0, 511, nullptr, 0, false, true},
    {"[ME] Allow out of picture MVs", &h264_id::me_allow_out_of_picture_mvs, kInt, offsetof(H264EncSettings, rec.allow_out_of_pic_mvs), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[ME] Number of reference frames", &h264_id::me_number_of_reference_frames, kInt, offsetof(H264EncSettings, rec.num_reference_frames), 4, true, 0, 16, nullptr, 0, false, true},
    {"[ME] Use subblock search", &h264_id::me_use_subblock_search, kInt, offsetof(H264EncSettings, rec.inter_search_shape), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[ME] Subpixel depth", &h264_id::me_subpixel_depth, kInt, offsetof(H264EncSettings, rec.me_subpel_mode), 2, true, 0, 2, TEXTS(kMeSubpixelDepthTexts), false, true},
    {"[ME] Enable weighted prediction", &h264_id::me_enable_weighted_prediction, kInt, offsetof(H264EncSettings, rec.me_weighted_p_mode), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[ME] Enable fast sub-block ME", &h264_id::me_enable_fast_sub_block_me, kInt, offsetof(H264EncSettings, rec.enable_fast_sub_block_me), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[ME] Enable fast multi-ref ME", &h264_id::me_enable_fast_multi_ref_me, kInt, offsetof(H264EncSettings, rec.enable_fast_multi_ref_me), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Entropy coding mode", &h264_id::rdo_entropy_coding_mode, kInt, offsetof(H264EncSettings, rec.entropy_coding_mode), 0, true, 0, 1, TEXTS(kRdoEntropyCodingModeTexts), false, true},
    {"[RDO] Enable RD optimization", &h264_id::rdo_enable_rd_optimization, kInt, offsetof(H264EncSettings, rec.rd_optimization), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Enable Hadamard SATD", &h264_id::rdo_enable_hadamard_satd, kInt, offsetof(H264EncSettings, rec.use_hadamard_transform), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Enable fast RD optimization", &h264_id::rdo_enable_fast_rd_optimization, kInt, offsetof(H264EncSettings, rec.fast_rd_optimization), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Enable fast inter decision", &h264_id::rdo_enable_fast_inter_decision, kInt, offsetof(H264EncSettings, rec.enable_fast_inter_decisions), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Enable fast intra decision", &h264_id::rdo_enable_fast_intra_decision, kInt, offsetof(H264EncSettings, rec.enable_fast_intra_decisions), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[RDO] Quantization mode", &h264_id::rdo_quantization_mode, kInt, offsetof(H264EncSettings, rec.quant_optimization), 2, true, 0, 2, TEXTS(kRdoQuantizationModeTexts), false, true},
    {"[LF] Use deblocking filter", &h264_id::lf_use_deblocking_filter, kInt, offsetof(H264EncSettings, rec.use_deblocking_filter), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[LF] Deblocking alpha c0 offset", &h264_id::lf_deblocking_alpha_c0_offset, kInt, offsetof(H264EncSettings, rec.deblocking_alphaC0_offset), 0, true, -6, 6, nullptr, 0, false, true},
    {"[LF] Deblocking beta offset", &h264_id::lf_deblocking_beta_offset, kInt, offsetof(H264EncSettings, rec.deblocking_beta_offset), 0, true, -6, 6, nullptr, 0, false, true},
    {"[IP] Enable I_16x16 mode in intra slices", &h264_id::ip_enable_i_16x16_mode_in_intra_slices, kInt, offsetof(H264EncSettings, rec.enable_intra_16x16), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_8x8 mode in intra slices", &h264_id::ip_enable_i_8x8_mode_in_intra_slices, kInt, offsetof(H264EncSettings, rec.enable_intra_8x8), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_4x4 mode in intra slices", &h264_id::ip_enable_i_4x4_mode_in_intra_slices, kInt, offsetof(H264EncSettings, rec.enable_intra_4x4), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_PCM mode in intra slices", &h264_id::ip_enable_i_pcm_mode_in_intra_slices, kInt, offsetof(H264EncSettings, rec.enable_intra_pcm), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_16x16 mode in inter slices", &h264_id::ip_enable_i_16x16_mode_in_inter_slices, kInt, offsetof(H264EncSettings, rec.enable_inter_16x16), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_8x8 mode in inter slices", &h264_id::ip_enable_i_8x8_mode_in_inter_slices, kInt, offsetof(H264EncSettings, rec.enable_inter_8x8), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_4x4 mode in inter slices", &h264_id::ip_enable_i_4x4_mode_in_inter_slices, kInt, offsetof(H264EncSettings, rec.enable_inter_4x4), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[IP] Enable I_PCM mode in inter slices", &h264_id::ip_enable_i_pcm_mode_in_inter_slices, kInt, offsetof(H264EncSettings, rec.enable_inter_pcm), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[AR] Use SAR", &h264_id::ar_use_sar, kInt, offsetof(H264EncSettings, use_sar), 0, true, 0, 1, TEXTS(kYesNo), false, false},
    {"[AR] PAR Auto Mode", &h264_id::ar_par_auto_mode, kInt, offsetof(H264EncSettings, par_auto), 1, true, 0, 1, TEXTS(kYesNo), false, false},
    {"[AR] PAR X", &h264_id::ar_par_x, kInt, offsetof(H264EncSettings, par_x), 4, true, 1, 1048576, nullptr, 0, false, false},
    {"[AR] PAR Y", &h264_id::ar_par_y, kInt, offsetof(H264EncSettings, par_y), 3, true, 1, 1048576, nullptr, 0, false, false},
    {"[AR] SAR Auto Mode", &h264_id::ar_sar_auto_mode, kInt, offsetof(H264EncSettings, sar_auto), 1, true, 0, 1, TEXTS(kYesNo), false, false},
    {"[AR] SAR X", &h264_id::ar_sar_x, kInt, offsetof(H264EncSettings, sar_x), 1, true, 1, 1048576, nullptr, 0, false, false},
    {"[AR] SAR Y", &h264_id::ar_sar_y, kInt, offsetof(H264EncSettings, sar_y), 1, true, 1, 1048576, nullptr, 0, false, false},
    {"[Misc] Stream type", &h264_id::misc_stream_type, kInt, offsetof(H264EncSettings, rec.stream_type), 2, true, 0, 2, TEXTS(kMiscStreamTypeTexts), false, true},
    {"[Misc] Full range colors", &h264_id::misc_full_range_colors, kInt, offsetof(H264EncSettings, rec.video_full_range), 0, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Misc] Write access unit delimiters", &h264_id::misc_write_access_unit_delimiters, kInt, offsetof(H264EncSettings, rec.write_au_delimiters), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Misc] Write end of sequence code", &h264_id::misc_write_end_of_sequence_code, kInt, offsetof(H264EncSettings, rec.write_seq_end_code), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Misc] Write timestamps", &h264_id::misc_write_timestamps, kInt, offsetof(H264EncSettings, rec.write_timestamps), 1, true, 0, 1, TEXTS(kYesNo), false, true},
    {"[Misc] CPU optimization", &h264_id::misc_cpu_optimization, kInt, offsetof(H264EncSettings, rec.cpu_opt), 0, true, 0, 6, TEXTS(kMiscCpuOptimizationTexts), false, true},
    {"[Misc] Max number of threads", &h264_id::misc_max_number_of_threads, kInt, offsetof(H264EncSettings, rec.num_threads), 0, true, 0, 16, TEXTS(kMiscMaxNumberOfThreadsTexts), false, true},
    {"[Misc] Film grain optimization strength", &h264_id::misc_film_grain_optimization_strength, kInt, offsetof(H264EncSettings, rec.grain_optimization_strength), 0, true, 0, 100, nullptr, 0, false, true},
    {"[Misc] Calculate PSNR", &h264_id::misc_calculate_psnr, kInt, offsetof(H264EncSettings, rec.calc_quality), 0, true, 0, 1, TEXTS(kYesNo), false, false},
    {"[Misc] Set default values", &h264_id::misc_set_default_values, kInt, offsetof(H264EncSettings, set_defaults), 0, true, 0, 1, TEXTS(kYesNo), false, false},
    {"[State] Is running", &h264_id::state_is_running, kInt, offsetof(H264EncSettings, is_running), 0, false, 0, 0, TEXTS(kYesNo), true, false},
    {"[State] Original frame rate", &h264_id::state_original_frame_rate, kDouble, offsetof(H264EncSettings, source_frame_rate), 0.0, false, 0, 0, nullptr, 0, true, false},
    {"[State] Original frame type", &h264_id::state_original_frame_type, kInt, offsetof(H264EncSettings, source_frame_type), -1, false, 0, 0, TEXTS(kStateOriginalFrameTypeTexts), true, false},
    {"[State] Original color space", &h264_id::state_original_color_space, kInt, offsetof(H264EncSettings, source_color_space), -1, false, 0, 0, TEXTS(kStateOriginalColorSpaceTexts), true, false},
    {"[State] Encoded frames", &h264_id::state_encoded_frames, kInt, offsetof(H264EncSettings, stats.frames_coded), 0, false, 0, 0, nullptr, 0, true, false},
    {"[State] Average FPS", &h264_id::state_average_fps, kDouble, offsetof(H264EncSettings, stats.speed), 0.0, false, 0, 0, nullptr, 0, true, false},
    {"[State] Overall PSNR", &h264_id::state_overall_psnr, kDouble, offsetof(H264EncSettings, stats.psnr_all[3]), 0.0, false, 0, 0, nullptr, 0, true, false},
    {"[State] Real bitrate", &h264_id::state_real_bitrate, kDouble, offsetof(H264EncSettings, stats.bitrate), 0.0, false, 0, 0, nullptr, 0, true, false},
    {"[State] Horizontal size", &h264_id::state_horizontal_size, kInt, offsetof(H264EncSettings, rec.def_horizontal_size), 320, false, 0, 0, nullptr, 0, true, false},
    {"[State] Vertical size", &h264_id::state_vertical_size, kInt, offsetof(H264EncSettings, rec.def_vertical_size), 240, false, 0, 0, nullptr, 0, true, false},
};
#undef TEXTS
// Stops the build when a row is added or dropped by accident; a deliberate change must update the
// number here too.
static_assert(sizeof kParams / sizeof kParams[0] == 90, "ninety parameters");

// Walks the table from the start and returns the first row with an equal GUID, so a duplicated
// identifier would hide the later row. The result points into static data and needs no release.
// Ninety comparisons at worst are cheap enough for calls made on settings changes.
const ParamDef* Find(const GUID& id) {
  for (const ParamDef& d : kParams)
    if (*d.id == id) return &d;
  // Null is an ordinary answer for an identifier outside the table, such as key_frames, which
  // H264EncConfig::SetValue handles by itself. Callers must test for it.
  return nullptr;
}

}  // namespace

// Creates one parameter object per row, bound directly to its field inside block, and adds it to
// config. The objects keep addresses into block, so block must stay at the same place for as long
// as they exist; copying settings into it is fine, replacing the object is not.
void H264RegisterParams(H264EncConfig* config, H264EncSettings* block) {
  // Offsets count bytes, so the addition has to be done on a byte pointer; on an H264EncSettings
  // pointer it would advance by whole structures.
  auto* base = reinterpret_cast<uint8_t*>(block);
  for (const ParamDef& d : kParams) {
    uint8_t* field = base + d.offset;
    KVBaseParam* p = nullptr;
    if (d.kind == kInt) {
      // The typed pointer t is needed because SetRange takes typed limits and is called on the
      // concrete class; p then carries the object to the steps common to all kinds.
      auto* t = new KVParamImpl<int>(config, d.id, d.read_only, static_cast<int>(d.def), reinterpret_cast<int*>(field),
                                     d.name, d.listed, false);
      // For Search range this passes 0 and 511. Rows without limits, like Profile, skip the call
      // and rely on their value texts.
      if (d.has_range) t->SetRange(static_cast<int>(d.low), static_cast<int>(d.high));
      p = t;
    } else if (d.kind == kDouble) {
      // Same steps as for int but without casts, so fractional rates keep their precision: a frame
      // rate of 29.97 fits the limits 1.0 and 100.0 as it stands.
      auto* t = new KVParamImpl<double>(config, d.id, d.read_only, d.def, reinterpret_cast<double*>(field), d.name,
                                        d.listed, false);
      if (d.has_range) t->SetRange(d.low, d.high);
      p = t;
    } else {
      // The default is the literal empty string and not the row's def. The last argument gives the
      // size of the buffer in characters, which must agree with the array at this offset; Hook
      // uses the same constant to cut long names.
      p = new KVParamStr(config, d.id, d.read_only, reinterpret_cast<WCHAR*>(field), u"", d.name, d.listed, false,
                         kH264StatsNameChars);
    }
    // The choices are always built as int limits, so only kInt rows may carry texts; the double
    // and text rows have a count of 0 and pass through here without an effect.
    for (int i = 0; i < d.text_count; ++i) p->AddValidValue(new KVLimitImpl<int>(d.texts[i].value, d.texts[i].text));
    // Added last, when limits and choices are complete, so the configuration does not see a
    // half-built parameter. H264EncConfig drops the parameters through DeleteParams in its
    // destructor.
    config->AddParam(p);
  }
}

// Tells generic code where a numeric parameter lives and how wide it is. For the output rate it
// gives that field's offset with is_double true, and the caller then reads eight bytes instead of
// four.
bool H264ParamField(const GUID& id, size_t* offset, bool* is_double) {
  const ParamDef* d = Find(id);
  // Text has no numeric field to describe, so it is refused like an unknown identifier. Both
  // outputs are left as they were in that case; callers must look at the result before using them.
  if (!d || d->kind == kText) return false;
  *offset = d->offset;
  *is_double = d->kind == kDouble;
  return true;
}

// Selects the parameters whose values WriteBack may refresh from an applied block: numeric,
// writable and present in the table. The statistics name is left out because WriteBack only builds
// double and int variants.
bool H264WrittenBack(const GUID& id) {
  const ParamDef* d = Find(id);
  if (!d || d->read_only || d->kind == kText) return false;
  // This one is a request and not a setting: Hook acts on a nonzero value once and SetDefaults
  // clears the field, so there is no lasting value to report back.
  return id != h264_id::misc_set_default_values;
}
