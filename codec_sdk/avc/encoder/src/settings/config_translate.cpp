/*
 * Turns one settings record into the engine's configuration in a single pass, mostly by copying,
 * and converts units, senses and encodings where the two differ. Small helpers map the profile,
 * derive the VUI video format and count pulldown fields. Out-of-range values mostly pass through,
 * since avcenc_config_normalise clamps them later; sums that could overflow are done in 64 bits
 * and saturated to 32.
 */
#include "settings/config_translate.h"

#include <algorithm>

#include "settings/arith.h"
#include "settings/timing.h"

namespace avcenc {
namespace {

// Nonzero must become exactly 1: the normaliser clamps several of these keys to 0..1, so a raw -1
// would end as 0 and switch the tool off.
int32_t flag(int32_t v) { return v != 0 ? 1 : 0; }

// Ids outside 0..6 are caught before the table is indexed and also give 777, so id 2 and id 9 both
// end as profile 77 after normalisation.
int32_t profile_idc(int32_t profile_id) {
  // 777 is no valid profile: the engine's normalisation replaces it.
  static constexpr int32_t kIdc[] = {66, 77, 777, 100, 777, 777, 777};
  return profile_id >= 0 && profile_id <= 6 ? kIdc[profile_id] : 777;
}

// Picture-number offset in fields of the first picture, after pulldown.
int32_t pulldown_field_offset(int32_t t, int32_t pulldown) {
  // Both terms truncate toward zero, so a negative offset mirrors the positive one. For t = 3
  // there is one pair and one odd picture: mode 1 gives 5 + 2 = 7 fields, mode 2 gives 8, mode 4
  // gives 14, mode 5 gives 16, and other modes give 6.
  const int64_t pairs = t / 2, odd = t % 2;
  switch (pulldown) {
    case 1: return sat32(pairs * 5 + odd * 2);
    case 2: return sat32(pairs * 5 + odd * 3);
    case 4: return sat32(pairs * 10 + odd * 4);
    case 5: return sat32(pairs * 10 + odd * 6);
    default: return sat32(int64_t{t} * 2);
  }
}

}  // namespace

int32_t derived_video_format(const avc_v_settings& s) {
  if (s.video_format != -1) return s.video_format;
  switch (frame_rate_code(avc_v_get_frame_rate(&s))) {
    case 3:
    case 6: return 1;
    case 1:
    case 4:
    case 5:
    case 7:
    case 8: return 2;
    default: break;
  }
  // With no rate code listed above, the height decides: 480 gives 2 (NTSC), 576 gives 1 (PAL), and
  // 1080 gives 5 (unspecified).
  const int32_t h = s.def_vertical_size;
  if (h == 240 || h == 480) return 2;
  if (h == 288 || h == 576) return 1;
  return 5;
}

void avcenc_settings_to_config(const avc_v_settings* sp, avcenc_config* c) {
  const avc_v_settings& s = *sp;
  c->Profile = profile_idc(s.profile_id);
  // 100 is the engine's automatic level; a level from the engine's table is instead a limit that
  // normalisation enforces when the settings need more.
  c->Level = (s.level_id == 0 || s.level_id == AVC_V_LEVEL_AUTO) ? 100 : s.level_id;
  c->ChromaFormat = 1;
  c->EntropyMode = s.entropy_coding_mode;
  // Reads the Profile assigned above, so it must come after it. 777 also yields 1 here, but
  // normalisation turns that profile into 77 and then clamps the transform back to 0.
  c->TransformType = c->Profile >= 100 ? 1 : 0;
  c->LosslessCompression = 0;
  c->InterlaceMode = s.interlace_mode;
  c->TopFieldFirst = s.field_order == 0 ? 1 : 0;
  c->SliceMode = 0;
  c->SliceArgument = s.slice_arg;
  c->MaxIntraPeriod = s.idr_interval;
  c->MinIntraPeriod = s.min_idr_interval;
  // The delay is one more than the number of B pictures: 3 gives 2, while 0 and 1 both give none.
  c->BFramesCount = sat32(std::max<int64_t>(int64_t{s.reordering_delay} - 1, 0));
  c->BFramesReference = s.b_slice_reference;
  c->PyramidCoding = s.b_slice_pyramid;
  c->EnableSCD = flag(s.use_scene_detection);
  c->AdaptiveB = flag(s.use_adaptive_b);
  c->IDRPeriod = s.idr_frequency;
  switch (s.bit_rate_mode) {
    case AVC_V_VBR: c->RCMode = 1; break;
    case AVC_V_CBR: c->RCMode = 2; break;
    case AVC_V_CQ: c->RCMode = 0; break;
    // An unknown mode leaves RCMode at the value already in the record.
    default: break;
  }
  c->QuantI = s.quant_pI;
  c->QuantP = s.quant_pP;
  c->QuantB = s.quant_pB;
  c->QuantMin = s.quant_min;
  c->QuantMax = s.quant_max;
  c->CbOffset = s.cb_offset;
  c->CrOffset = s.cr_offset;
  c->AvgBitrate = s.bit_rate;
  c->HssRate = s.max_bit_rate;
  // Set even when RCMode is 0, because normalisation then clears both HRD flags. The VCL flag also
  // selects the smaller factors in cpb_br_factor.
  c->UseNalHRD = 1;
  c->UseVclHRD = s.video_type == AVC_V_TYPE_PSP ? 1 : 0;
  c->MaskingType = s.adaptive_quant_mode;
  c->MaskingStrength = s.adaptive_quant_strength;
  c->DenoiseStrengthY = s.denoise_strength_y;
  c->DenoiseStrengthC = s.denoise_strength_c;
  c->BlackLevel = s.black_level;
  c->CpbFullnessUnits = s.vbv_buffer_units;
  c->CpbRemovalDelay = s.cpb_removal_delay;
  const int64_t size = s.bit_rate_buffer_size;
  switch (s.vbv_buffer_units) {
    // The size is multiplied by 8 to give bits, and the fullness is complemented: 30 percent
    // becomes 70.
    case AVC_V_UNITS_BYTES_PERCENT:
      c->CpbSize = sat32(size * 8);
      c->CpbFullness = sat32(100 - int64_t{s.vbv_buffer_fullness});
      c->CpbFullnessTarget = sat32(100 - int64_t{s.vbv_buffer_fullness_trg});
      break;
    case AVC_V_UNITS_BITS:
      c->CpbSize = s.bit_rate_buffer_size;
      // The same complement in bits: size 1,000,000 with fullness 900,000 gives 100,000.
      c->CpbFullness = sat32(size - s.vbv_buffer_fullness);
      c->CpbFullnessTarget = sat32(size - s.vbv_buffer_fullness_trg);
      break;
    case AVC_V_UNITS_BITS_90KHZ:
      c->CpbSize = s.bit_rate_buffer_size;
      // In 90 kHz units the fullness is copied without a complement.
      c->CpbFullness = s.vbv_buffer_fullness;
      c->CpbFullnessTarget = s.vbv_buffer_fullness_trg;
      break;
    default: break;
  }
  c->Pass = 0;
  c->StatFile[0] = 0;
  c->mp_stats_data = nullptr;
  c->mp_stats_size = 0;
  c->mp_record_buffer = nullptr;
  c->mp_record_size = nullptr;
  c->mp_announced_frames = 0;
  c->mp_frame_skip = 0;
  c->mp_frame_count = 0;
  // Starts on; normalisation clears it, and the sub-pel and sub-block modes with it, when
  // SearchRange is below 1.
  c->EnableME = 1;
  c->SubPelMode = s.me_subpel_mode;
  c->SubBlockMode = s.inter_search_shape == 1 ? 1 : 0;
  c->WeightedPred = flag(s.me_weighted_p_mode);
  c->WeightedBiPred = 0;
  c->NumRefFrames = s.num_reference_frames;
  c->SearchRange = s.search_range;
  c->OutOfPicMVs = flag(s.allow_out_of_pic_mvs);
  c->ConstrainedME = flag(s.constrained_me);
  c->EnableIntra_16x16 = flag(s.enable_intra_16x16);
  c->EnableIntra_8x8 = flag(s.enable_intra_8x8);
  c->EnableIntra_4x4 = flag(s.enable_intra_4x4);
  c->EnableIntra_PCM = flag(s.enable_intra_pcm);
  c->EnableInter_16x16 = flag(s.enable_inter_16x16);
  c->EnableInter_8x8 = flag(s.enable_inter_8x8);
  c->EnableInter_4x4 = flag(s.enable_inter_4x4);
  c->EnableInter_PCM = flag(s.enable_inter_pcm);
  // The sense is reversed: 1 means no filtering, as in H.264's disable_deblocking_filter_idc.
  c->DeblockMode = s.use_deblocking_filter == 0 ? 1 : 0;
  c->AlphaC0Offset = s.deblocking_alphaC0_offset;
  c->BetaOffset = s.deblocking_beta_offset;
  c->UseScalingMatrix = 0;
  c->UseOffsetsMatrix = 0;
  c->EnableRDO = flag(s.rd_optimization);
  c->FastIntraDecision = flag(s.enable_fast_intra_decisions);
  c->FastInterDecision = flag(s.enable_fast_inter_decisions);
  c->FastMRME = flag(s.enable_fast_multi_ref_me);
  c->FastSBME = flag(s.enable_fast_sub_block_me);
  c->HadamardTransform = flag(s.use_hadamard_transform);
  c->InsaneRDO = s.fast_rd_optimization == 0 ? 1 : 0;
  c->QuantOptimization = s.quant_optimization;
  c->GrainOptimization = s.grain_optimization;
  c->FGOStrength = s.grain_optimization_strength;
  c->VUIFlags = s.vui_flags;
  c->SAR_IDC = 300;
  c->PAR_Width = s.pic_ar_x;
  c->PAR_Height = s.pic_ar_y;
  c->SAR_Width = s.sar_width;
  c->SAR_Height = s.sar_height;
  c->TimeScale = s.time_scale;
  c->NumUnitsInTick = s.num_units_in_tick;
  c->vui_video_format = derived_video_format(s);
  c->vui_full_range = flag(s.video_full_range);
  c->AnnexB = 1;
  c->WriteAUD = flag(s.write_au_delimiters);
  c->WriteEOS = flag(s.write_seq_end_code);
  c->WriteTS = flag(s.write_timestamps);
  c->WriteSingleSEI = flag(s.write_single_sei);
  c->WriteSPS = flag(s.write_sps);
  c->WritePPS = flag(s.write_pps);
  c->Log2MaxPOC = s.log2_max_poc;
  c->Log2MaxFrameNum = s.log2_max_frame_num;
  c->StreamType = s.stream_type;
  c->FrameMBsMode = s.frame_mbs_mode;
  // Counts two fields per picture whatever the pulldown; the value on the next line can differ
  // from it only in modes 1, 2, 4 and 5.
  c->PicNumOffset = sat32(int64_t{s.timestamp_offset} * 2);
  c->pulldown_field_offset = pulldown_field_offset(s.timestamp_offset, s.video_pulldown_flag);
  c->pulldown_mode = s.video_pulldown_flag;
  // Normalisation reads this too: 6, 7 and 64 add SEI_DISC_4 to the SEI selection.
  c->video_type = s.video_type;
  c->ntsc_flag = s.ntsc_flag;
  c->CpuOpt = s.cpu_opt;
  c->NumThreads = s.num_threads;
  c->Buffering = s.buffering;
  c->CalcQuality = s.calc_quality;
  c->LiveMode = flag(s.live_mode);
  c->PrintProgress = 0;
}

}  // namespace avcenc
