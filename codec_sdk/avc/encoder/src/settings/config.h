// The AVC engine's configuration: one field per configuration key (named as the key), with
// the three-field picture format that travels beside it and the file-name block of the key
// file. The engine reads nothing else; avc_v_settings reaches it through the translation in
// config_translate.cpp.
#pragma once

#include <cstdint>

namespace avcenc {

constexpr int kConfigStringSize = 1024;  // string keys: at most 1023 characters

struct avcenc_picture_format {
  int32_t Width;
  int32_t Height;
  int32_t ColorSpace;  // input colour code
};

// Used only by the key file.
struct avcenc_file_names {
  char SourceFileName[kConfigStringSize];
  char TargetFileName[kConfigStringSize];
  char ReconstFileName[kConfigStringSize];
  char ConfigFileName[kConfigStringSize];
  char StatFileName[kConfigStringSize];
  int32_t StartFrame;
  int32_t FramesCount;
};

struct avcenc_config {
  int32_t Profile;  // profile_idc: 66, 77, 100
  int32_t Level;    // level_idc; 100 automatic
  int32_t ChromaFormat;
  int32_t EntropyMode;    // 0 CAVLC, 1 CABAC
  int32_t TransformType;  // 0 4x4, 1 both, 2 8x8 only
  int32_t LosslessCompression;
  int32_t InterlaceMode;  // 0 frame, 1 field, 2 MBAFF
  int32_t TopFieldFirst;
  int32_t SliceMode;
  int32_t SliceArgument;
  int32_t MaxIntraPeriod;
  int32_t MinIntraPeriod;
  int32_t BFramesCount;
  int32_t BFramesReference;
  int32_t PyramidCoding;
  int32_t EnableSCD;
  int32_t AdaptiveB;
  int32_t IDRPeriod;
  int32_t RCMode;  // 0 constant quantiser, 1 VBR, 2 CBR
  int32_t QuantI;
  int32_t QuantP;
  int32_t QuantB;
  int32_t QuantMin;
  int32_t QuantMax;
  int32_t CbOffset;
  int32_t CrOffset;
  int32_t AvgBitrate;
  int32_t HssRate;  // peak bit rate
  int32_t CpbSize;  // bits
  int32_t UseNalHRD;
  int32_t UseVclHRD;
  int32_t CpbFullness;
  int32_t CpbFullnessTarget;
  int32_t CpbFullnessUnits;  // 0 percent, 1 bits, 2 90 kHz ticks
  int32_t CpbRemovalDelay;
  int32_t MaskingType;
  int32_t MaskingStrength;
  int32_t Pass;  // 0 single, 1 analysing, 2 encoding
  char StatFile[kConfigStringSize];

  // Multi-pass exchange.
  const void* mp_stats_data;  // statistics read at the start of an encoding pass
  int32_t mp_stats_size;      // bytes
  void* mp_record_buffer;     // 1024 bytes for the current picture's record
  int32_t* mp_record_size;    // that record's size
  int32_t mp_announced_frames;
  int32_t mp_frame_skip;   // records skipped at the start (second pass)
  int32_t mp_frame_count;  // records used (second pass)

  int32_t EnableME;
  int32_t SubPelMode;
  int32_t SubBlockMode;
  int32_t WeightedPred;
  int32_t WeightedBiPred;
  int32_t NumRefFrames;
  int32_t SearchRange;
  int32_t OutOfPicMVs;
  int32_t ConstrainedME;
  int32_t EnableIntra_16x16;
  int32_t EnableIntra_8x8;
  int32_t EnableIntra_4x4;
  int32_t EnableIntra_PCM;
  int32_t EnableInter_16x16;
  int32_t EnableInter_8x8;
  int32_t EnableInter_4x4;
  int32_t EnableInter_PCM;
  int32_t DeblockMode;  // 0 on, 1 off
  int32_t AlphaC0Offset;
  int32_t BetaOffset;
  int32_t UseScalingMatrix;
  int32_t UseOffsetsMatrix;
  char ScalingMatrixFile[kConfigStringSize];
  char OffsetsMatrixFile[kConfigStringSize];
  // Matrix area: six 4x4 and two 8x8 lists each; not loaded from the files, so flat (zero).
  uint8_t scaling_lists[6 * 16 + 2 * 64];
  int16_t offset_lists[6 * 16 + 2 * 64];

  int32_t EnableRDO;
  int32_t FastIntraDecision;
  int32_t FastInterDecision;
  int32_t FastMRME;
  int32_t FastSBME;
  int32_t HadamardTransform;
  int32_t InsaneRDO;
  int32_t QuantOptimization;
  int32_t GrainOptimization;
  int32_t FGOStrength;
  int32_t Lambda;
  int32_t VUIFlags;
  int32_t SAR_IDC;
  int32_t PAR_Width;
  int32_t PAR_Height;
  int32_t SAR_Width;
  int32_t SAR_Height;
  int32_t TimeScale;
  int32_t NumUnitsInTick;

  int32_t vui_video_format;  // 0..5
  int32_t vui_full_range;

  int32_t DenoiseStrengthY;
  int32_t DenoiseStrengthC;
  int32_t BlackLevel;
  int32_t AnnexB;
  int32_t WriteAUD;
  int32_t WriteEOS;
  int32_t WriteTS;
  int32_t WriteSingleSEI;
  int32_t WriteSPS;
  int32_t WritePPS;
  int32_t Log2MaxPOC;
  int32_t Log2MaxFrameNum;
  int32_t StreamType;
  int32_t FrameMBsMode;
  uint32_t sei_selection;  // SEI_* bits
  int32_t PicNumOffset;

  int32_t pulldown_field_offset;  // picture-number offset in fields after pulldown
  int32_t pulldown_mode;
  int32_t video_type;
  int32_t ntsc_flag;
  uint8_t reserved_byte;
  uint8_t reserved_space[63];
  int32_t reserved_word;

  int32_t CpuOpt;
  int32_t NumThreads;
  int32_t LiveMode;
  int32_t Buffering;
  int32_t CalcQuality;
  int32_t PrintProgress;
};

// Bits of sei_selection that the normalisation sets.
enum sei_selection_bits : uint32_t {
  SEI_BUFFERING_PERIOD = 0x1,
  SEI_PICTURE_TIMING = 0x2,
  SEI_DISC_4 = 0x4,   // video types 6, 7 and 64
  SEI_ALWAYS_10 = 0x10,
  SEI_ALWAYS_20 = 0x20,
};

// ---- Key table ----

enum class key_type : int32_t { integer = 0, string = 1 };

struct config_key {
  const char* name;
  void* target;
  key_type type;
};

constexpr int kConfigKeyCount = 113;

// The key table over the three records, in table order (file names, picture format, then the
// configuration). Every record must be given.
void build_key_table(avcenc_config* config, avcenc_picture_format* format, avcenc_file_names* names,
                     config_key (&table)[kConfigKeyCount]);

// ---- Defaults and normalisation ----

int32_t avcenc_config_defaults(avcenc_config* config, avcenc_picture_format* format);
int32_t avcenc_config_get(const avcenc_config* engine_config, const avcenc_picture_format* engine_format,
                          avcenc_config* config, avcenc_picture_format* format);
int32_t avcenc_config_set(avcenc_config* engine_config, avcenc_picture_format* engine_format,
                          const avcenc_config* config, const avcenc_picture_format* format);
// In place: -2 null pointer, -3 an explicit level that cannot hold the picture, 1 changed,
// 0 already valid.
int32_t avcenc_config_normalise(avcenc_config* config, avcenc_picture_format* format);
// Normalises a copy: -2 null pointer, -3 the copy would change or is invalid, 0 normal.
int32_t avcenc_config_check(const avcenc_config* config, const avcenc_picture_format* format);
// The engine's check slot: normalises the caller's record, then checks it.
int32_t avcenc_config_check_slot(avcenc_config* config, avcenc_picture_format* format);

int32_t avcenc_level_auto(const avcenc_config* config, const avcenc_picture_format* format);
int32_t avcenc_level_row(int32_t level_idc);
int32_t avcenc_profile_index(int32_t profile_idc);
// Frame size in macroblocks: Height rounded to 32 lines with InterlaceMode or FrameMBsMode.
int64_t config_frame_size(const avcenc_config* config, const avcenc_picture_format* format);

}  // namespace avcenc
