// Engine defaults of every key, and the copies in and out of the engine's stored record.
#include <cstring>

#include "settings/config.h"

namespace avcenc {

// Fills a configuration and picture format with the engine's defaults, and copies such pairs into
// and out of the engine's stored record. The three functions return -2 before touching anything if
// a pointer is null, and 0 otherwise. The copies are plain assignments without validation, so
// normalising is left to the caller.
int32_t avcenc_config_defaults(avcenc_config* c, avcenc_picture_format* f) {
  if (!c || !f) return -2;
  // Whatever is not assigned below stays zero, including the matrix lists, the multi-pass fields
  // and the string keys. QuantMin relies on this to pair with QuantMax as 0..51.
  std::memset(c, 0, sizeof *c);
  *f = {352, 288, 0};
  c->Profile = 77;
  c->Level = 100;
  c->ChromaFormat = 1;
  c->EntropyMode = 1;
  c->TopFieldFirst = 1;
  c->MaxIntraPeriod = 300;
  c->MinIntraPeriod = 1;
  c->BFramesCount = 1;
  c->EnableSCD = 1;
  c->IDRPeriod = 1;
  c->RCMode = 1;
  c->QuantI = 25;
  c->QuantP = 25;
  c->QuantB = 28;
  c->QuantMax = 51;
  c->CbOffset = -1;
  c->CrOffset = -1;
  c->AvgBitrate = 500'000;
  c->HssRate = 1'500'000;
  c->CpbSize = 1'000'000;
  c->UseNalHRD = 1;
  c->CpbFullness = 500'000;
  // Makes CpbFullness count 90 kHz ticks instead of bits, so change the two together.
  c->CpbFullnessUnits = 2;
  c->EnableME = 1;
  c->SubPelMode = 2;
  c->SubBlockMode = 1;
  c->WeightedPred = 1;
  c->NumRefFrames = 4;
  c->SearchRange = 511;
  c->OutOfPicMVs = 1;
  c->EnableIntra_16x16 = 1;
  c->EnableIntra_8x8 = 1;
  c->EnableIntra_4x4 = 1;
  c->EnableInter_16x16 = 1;
  c->EnableInter_8x8 = 1;
  c->EnableInter_4x4 = 1;
  c->EnableRDO = 1;
  c->HadamardTransform = 1;
  c->QuantOptimization = 2;
  c->Lambda = 85;
  c->SAR_IDC = 300;
  c->SAR_Width = -1;
  c->SAR_Height = -1;
  c->PAR_Width = -1;
  c->PAR_Height = -1;
  c->TimeScale = 27'000'000;
  // 27000000 / 1080000 gives a rate of 25.
  c->NumUnitsInTick = 1'080'000;
  c->StreamType = 2;
  c->AnnexB = 1;
  c->Log2MaxPOC = 8;
  c->Log2MaxFrameNum = 8;
  c->Buffering = 3;
  c->video_type = 2;
  return 0;
}

// The mp_ pointers are copied as pointers, so both records then refer to the same buffers.
int32_t avcenc_config_get(const avcenc_config* engine_config, const avcenc_picture_format* engine_format,
                          avcenc_config* config, avcenc_picture_format* format) {
  if (!engine_config || !engine_format || !config || !format) return -2;
  *config = *engine_config;
  *format = *engine_format;
  return 0;
}

int32_t avcenc_config_set(avcenc_config* engine_config, avcenc_picture_format* engine_format,
                          const avcenc_config* config, const avcenc_picture_format* format) {
  if (!engine_config || !engine_format || !config || !format) return -2;
  *engine_config = *config;
  *engine_format = *format;
  return 0;
}

}  // namespace avcenc
