#include "spl/aes.h"

#include "spl/bitstream.h"

namespace SPL_AES {
namespace {

// kbit/s by index: MPEG-1 Layer I, II, III; lower sampling frequencies Layer I, II/III.
constexpr uint16_t kMpeg1Rates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr uint16_t kLsfRates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Hz by version (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
constexpr uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

void AESHdr::UpdateDerived() {
  samplingRate = kRates[version & 3][samplingFrequencyIndex < 3 ? samplingFrequencyIndex : 0];
  const uint32_t layerNo = 4 - layer;  // 1, 2, 3
  const uint32_t kbps = version == 3 ? kMpeg1Rates[layerNo - 1][bitrateIndex & 15]
                                     : kLsfRates[layerNo == 1 ? 0 : 1][bitrateIndex & 15];
  bitRate = kbps * 1000;
  frameLength = 0;
  if (samplingRate == 0) return;
  if (layerNo == 1) {
    uint32_t slots = 12 * bitRate / samplingRate;
    if (slots && padding) ++slots;
    frameLength = slots * 4;
  } else {
    uint32_t len = 144 * bitRate / samplingRate;
    if (layerNo == 3 && version != 3) len /= 2;
    if (len && padding) ++len;
    frameLength = len;
  }
}

bool AESHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 4) return false;
  if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return false;
  SPL::BitstreamReader br;
  br.Init(data, 4);
  br.Skip(11);
  version = br.Read(2);
  layer = br.Read(2);
  protectionBit = uint8_t(br.Read(1));
  if (version == 1 || layer == 0) return false;
  bitrateIndex = uint8_t(br.Read(4));
  samplingFrequencyIndex = uint8_t(br.Read(2));
  if (samplingFrequencyIndex == 3) return false;
  padding = uint8_t(br.Read(1));
  br.Skip(1);  // private bit
  mode = br.Read(2);
  modeExtension = uint8_t(br.Read(2));
  copyright = uint8_t(br.Read(1));
  original = uint8_t(br.Read(1));
  emphasis = uint8_t(br.Read(2));
  UpdateDerived();
  if (bitRate == 0 || samplingRate == 0 || frameLength == 0) return false;
  const uint32_t layerNo = 4 - layer;
  const int64_t samples = layerNo == 1 ? 384 : (layerNo == 3 && version != 3) ? 576 : 1152;
  frameDuration = 10000000LL * samples / samplingRate;
  valid = 1;
  return true;
}

bool AESHdr::IsChanged(const AESHdr& o) const {
  if (!IsValid() || !o.IsValid()) return true;
  return copyright != o.copyright || original != o.original || samplingFrequencyIndex != o.samplingFrequencyIndex ||
         protectionBit != o.protectionBit || layer != o.layer;
}

}  // namespace SPL_AES
