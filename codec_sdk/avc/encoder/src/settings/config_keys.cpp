// The key table: every configuration key with its target field and type, in table order.
#include "settings/config.h"

namespace avcenc {

// Builds the table that maps each configuration key's text to the address and type of the field it
// sets. The entries hold pointers into the caller's three records and copy no values, so the
// records must outlive the table, and writing through a target changes the record directly.
// Entries are appended in the order of the calls, which fixes each key's index. Fields without a
// line here, such as sei_selection, video_type and the scaling lists, cannot be reached by key.
void build_key_table(avcenc_config* c, avcenc_picture_format* f, avcenc_file_names* n,
                     config_key (&t)[kConfigKeyCount]) {
  int i = 0;
  // Appends without a bounds check, so the number of calls below must equal kConfigKeyCount. A
  // call too many would write past the array, and one too few would leave the last entry unset.
  auto add = [&](const char* name, void* target, key_type type) { t[i++] = {name, target, type}; };
// Takes the field's address, so the field must be an int32_t for the integer type to be true. The
// key text is the field's own name, and renaming a field therefore renames its key.
#define INT_KEY(rec, field) add(#field, &rec->field, key_type::integer)
// Passes the array itself, which decays to a pointer to its first character. The entry carries no
// length, so a writer has to keep to kConfigStringSize.
#define STR_KEY(rec, field) add(#field, rec->field, key_type::string)
  STR_KEY(n, SourceFileName);
  STR_KEY(n, TargetFileName);
  STR_KEY(n, ReconstFileName);
  STR_KEY(n, ConfigFileName);
  // A separate key from StatFile further down: this one fills the file-name block, the other the
  // configuration.
  STR_KEY(n, StatFileName);
  INT_KEY(n, StartFrame);
  INT_KEY(n, FramesCount);
  INT_KEY(f, Width);
  INT_KEY(f, Height);
  INT_KEY(f, ColorSpace);
  INT_KEY(c, Profile);
  INT_KEY(c, Level);
  INT_KEY(c, ChromaFormat);
  INT_KEY(c, EntropyMode);
  INT_KEY(c, TransformType);
  INT_KEY(c, LosslessCompression);
  INT_KEY(c, InterlaceMode);
  INT_KEY(c, TopFieldFirst);
  INT_KEY(c, SliceMode);
  INT_KEY(c, SliceArgument);
  INT_KEY(c, MaxIntraPeriod);
  INT_KEY(c, MinIntraPeriod);
  INT_KEY(c, BFramesCount);
  INT_KEY(c, BFramesReference);
  INT_KEY(c, PyramidCoding);
  INT_KEY(c, EnableSCD);
  INT_KEY(c, AdaptiveB);
  INT_KEY(c, IDRPeriod);
  INT_KEY(c, RCMode);
  INT_KEY(c, QuantI);
  INT_KEY(c, QuantP);
  INT_KEY(c, QuantB);
  INT_KEY(c, QuantMin);
  INT_KEY(c, QuantMax);
  INT_KEY(c, CbOffset);
  INT_KEY(c, CrOffset);
  INT_KEY(c, AvgBitrate);
  // The table does not follow the declaration order of avcenc_config here: the HRD switches come
  // before HssRate and CpbSize.
  INT_KEY(c, UseNalHRD);
  INT_KEY(c, UseVclHRD);
  INT_KEY(c, HssRate);
  INT_KEY(c, CpbSize);
  INT_KEY(c, CpbFullness);
  INT_KEY(c, CpbFullnessTarget);
  INT_KEY(c, CpbFullnessUnits);
  INT_KEY(c, CpbRemovalDelay);
  INT_KEY(c, MaskingType);
  INT_KEY(c, MaskingStrength);
  STR_KEY(c, StatFile);
  INT_KEY(c, Pass);
  INT_KEY(c, EnableME);
  INT_KEY(c, SubPelMode);
  INT_KEY(c, SubBlockMode);
  INT_KEY(c, WeightedPred);
  INT_KEY(c, WeightedBiPred);
  INT_KEY(c, NumRefFrames);
  INT_KEY(c, SearchRange);
  INT_KEY(c, OutOfPicMVs);
  INT_KEY(c, ConstrainedME);
  INT_KEY(c, EnableIntra_16x16);
  INT_KEY(c, EnableIntra_8x8);
  INT_KEY(c, EnableIntra_4x4);
  INT_KEY(c, EnableIntra_PCM);
  INT_KEY(c, EnableInter_16x16);
  INT_KEY(c, EnableInter_8x8);
  INT_KEY(c, EnableInter_4x4);
  INT_KEY(c, EnableInter_PCM);
  INT_KEY(c, DeblockMode);
  INT_KEY(c, AlphaC0Offset);
  INT_KEY(c, BetaOffset);
  INT_KEY(c, UseScalingMatrix);
  STR_KEY(c, ScalingMatrixFile);
  INT_KEY(c, UseOffsetsMatrix);
  STR_KEY(c, OffsetsMatrixFile);
  INT_KEY(c, EnableRDO);
  INT_KEY(c, InsaneRDO);
  INT_KEY(c, HadamardTransform);
  INT_KEY(c, FastIntraDecision);
  INT_KEY(c, FastInterDecision);
  INT_KEY(c, FastMRME);
  INT_KEY(c, FastSBME);
  INT_KEY(c, QuantOptimization);
  INT_KEY(c, GrainOptimization);
  INT_KEY(c, FGOStrength);
  INT_KEY(c, Lambda);
  INT_KEY(c, DenoiseStrengthY);
  INT_KEY(c, DenoiseStrengthC);
  INT_KEY(c, BlackLevel);
  INT_KEY(c, VUIFlags);
  INT_KEY(c, SAR_IDC);
  INT_KEY(c, SAR_Width);
  INT_KEY(c, SAR_Height);
  INT_KEY(c, PAR_Width);
  INT_KEY(c, PAR_Height);
  INT_KEY(c, TimeScale);
  INT_KEY(c, NumUnitsInTick);
  INT_KEY(c, StreamType);
  INT_KEY(c, AnnexB);
  INT_KEY(c, WriteAUD);
  INT_KEY(c, WriteEOS);
  INT_KEY(c, WriteTS);
  INT_KEY(c, WriteSingleSEI);
  INT_KEY(c, WriteSPS);
  INT_KEY(c, WritePPS);
  INT_KEY(c, Log2MaxPOC);
  INT_KEY(c, Log2MaxFrameNum);
  INT_KEY(c, FrameMBsMode);
  INT_KEY(c, PicNumOffset);
  INT_KEY(c, CpuOpt);
  INT_KEY(c, NumThreads);
  INT_KEY(c, LiveMode);
  INT_KEY(c, Buffering);
  INT_KEY(c, CalcQuality);
  // The 113th entry, at index 112, which fills the table exactly.
  INT_KEY(c, PrintProgress);
#undef INT_KEY
#undef STR_KEY
}

}  // namespace avcenc
