// H.263 picture header.
#include "spl/h263.h"

#include "spl/bitstream.h"

namespace SPL_H263 {
namespace {

// Both tables are indexed by the source format code. Entry 0 only fills the gap, as the getters
// look up codes 1 to 5 alone.
constexpr int32_t kWidths[6] = {0, 128, 176, 352, 704, 1408};
constexpr int32_t kHeights[6] = {0, 96, 144, 288, 576, 1152};

}  // namespace

// Reads the header strictly in bit order, so a field can't be skipped or moved without shifting
// those after it. A false return can leave fields partly filled, and valid is set only at the end.
bool H263HdrPicture::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 4 || !IsStartCode(data)) return false;
  SPL::BitstreamReader br;
  br.Init(data, size);
  // The picture start code is 22 bits long, so the temporal reference begins inside the third
  // byte.
  br.Skip(22);
  temporalReference = uint8_t(br.Read(8));
  if (br.Read(1) != 1 || br.Read(1) != 0) return false;
  splitScreen = uint8_t(br.Read(1));
  documentCamera = uint8_t(br.Read(1));
  freezePictureRelease = uint8_t(br.Read(1));
  sourceFormat = uint8_t(br.Read(3));
  // 0 and 6 name no usable format. 7 announces the extended header handled in the else branch.
  if (sourceFormat == 0 || sourceFormat == 6) return false;
  if (sourceFormat != 7) {
    pictureCodingType = uint8_t(br.Read(1));
    unrestrictedMV = uint8_t(br.Read(1));
    sac = uint8_t(br.Read(1));
    advancedPrediction = uint8_t(br.Read(1));
    pbFrames = uint8_t(br.Read(1));
    br.Skip(5);  // PQUANT
    pictureType = pictureCodingType ? 2 : 1;
  } else {
    ufep = uint8_t(br.Read(3));
    // The optional part, with the size and the mode flags, is sent only when ufep is 1. Otherwise
    // both size getters return 0 for format 7.
    if (ufep == 1) {
      extendedSourceFormat = uint8_t(br.Read(3));
      // The order of the pointers is the order of the bits in the stream.
      uint8_t* flags[11] = {&customPCF,      &umv,        &sacMode,
                            &apMode,         &advancedIntra, &deblocking,
                            &sliceStructured, &referencePictureSelection, &independentSegment,
                            &alternativeInterVLC, &modifiedQuant};
      for (uint8_t* f : flags) *f = uint8_t(br.Read(1));
      if (br.Read(1) != 1 || br.Read(3) != 0) return false;
    }
    pictureTypeCode = uint8_t(br.Read(3));
    referencePictureResampling = uint8_t(br.Read(1));
    reducedResolutionUpdate = uint8_t(br.Read(1));
    roundingType = uint8_t(br.Read(1));
    if (br.Read(2) != 0 || br.Read(1) != 1) return false;
    // Shifted by one to match the short header: code 0 gives 1 (intra), code 1 gives 2 (inter).
    // Codes 6 and 7 give 0.
    pictureType = pictureTypeCode <= 5 ? pictureTypeCode + 1u : 0u;
  }
  if (br.Read(1)) br.Skip(2);  // CPM, PSBI
  if (sourceFormat == 7 && ufep == 1) {
    if (extendedSourceFormat == 6) {
      pixelAspectRatioCode = uint8_t(br.Read(4));
      pictureWidthIndication = uint16_t(br.Read(9));
      if (br.Read(1) != 1) return false;
      pictureHeightIndication = uint16_t(br.Read(9));
      if (pixelAspectRatioCode == 15) {
        parWidth = uint8_t(br.Read(8));
        parHeight = uint8_t(br.Read(8));
      }
    }
    if (customPCF) {
      clockConversionCode = uint8_t(br.Read(1));
      clockDivisor = uint8_t(br.Read(7));
    }
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

int32_t H263HdrPicture::GetWidth() const {
  if (sourceFormat >= 1 && sourceFormat <= 5) return kWidths[sourceFormat];
  if (sourceFormat == 7 && ufep == 1) {
    if (extendedSourceFormat >= 1 && extendedSourceFormat <= 5) return kWidths[extendedSourceFormat];
    // Width is coded in units of four pixels, less one: 43 gives 176. Height has no such offset:
    // 36 gives 144.
    if (extendedSourceFormat == 6) return (int32_t(pictureWidthIndication) + 1) * 4;
  }
  return 0;
}

int32_t H263HdrPicture::GetHeight() const {
  if (sourceFormat >= 1 && sourceFormat <= 5) return kHeights[sourceFormat];
  if (sourceFormat == 7 && ufep == 1) {
    if (extendedSourceFormat >= 1 && extendedSourceFormat <= 5) return kHeights[extendedSourceFormat];
    if (extendedSourceFormat == 6) return int32_t(pictureHeightIndication) * 4;
  }
  return 0;
}

// The result is in units of 100 ns. 333666 stands for about 29.97 pictures per second.
uint32_t H263HdrPicture::GetFrameDuration() const {
  if (sourceFormat == 7 && ufep == 1 && customPCF) {
    if (clockDivisor == 0) return 333666;
    // With divisor 60 and conversion code 0, the rate is 1800000 / 60000 = 30 and the duration
    // 333333.
    const uint32_t rate = 1800000 / (uint32_t(clockDivisor) * (clockConversionCode ? 1001 : 1000));
    return rate ? 10000000 / rate : 333666;
  }
  return 333666;
}

}  // namespace SPL_H263
