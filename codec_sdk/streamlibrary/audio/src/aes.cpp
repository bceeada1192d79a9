#include "spl/aes.h"

#include "mpga_header_tables.h"

namespace SPL_AES {

void AESHdr::UpdateDerived() {
  samplingRate = mpga_header::kSampleRateHz[version & 3][samplingFrequencyIndex < 3 ? samplingFrequencyIndex : 0];
  const uint32_t layerNo = 4 - layer;  // 1, 2, 3
  const uint32_t kbps = mpga_header::kbps(version == 3, layerNo, bitrateIndex & 15);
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
  // The header's fields, most significant bit first.
  version = (data[1] >> 3) & 3;
  layer = (data[1] >> 1) & 3;
  protectionBit = uint8_t(data[1] & 1);
  if (version == 1 || layer == 0) return false;
  bitrateIndex = uint8_t(data[2] >> 4);
  samplingFrequencyIndex = uint8_t((data[2] >> 2) & 3);
  if (samplingFrequencyIndex == 3) return false;
  padding = uint8_t((data[2] >> 1) & 1);
  // data[2] bit 0: the private bit
  mode = data[3] >> 6;
  modeExtension = uint8_t((data[3] >> 4) & 3);
  copyright = uint8_t((data[3] >> 3) & 1);
  original = uint8_t((data[3] >> 2) & 1);
  emphasis = uint8_t(data[3] & 3);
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
  // Copyright, original, padding and the private bit may change from frame to frame (an encoder's
  // Info frame before its audio frames differs in "original"): they do not make another stream.
  return samplingFrequencyIndex != o.samplingFrequencyIndex || protectionBit != o.protectionBit || layer != o.layer;
}

}  // namespace SPL_AES
