// Arbitrary bytes through every format probe of the stream parser library and, when a probe
// recognises its format, through the matching media-type builder. The first byte picks the
// AVC1 builder's NAL length size and where the data splits into its two parameter sets.
#include <cstddef>
#include <cstdint>

#include "DFMediaTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t n = uint32_t(size > 0x100000 ? 0x100000 : size);
  CMediaType mt;
  {
    SPL_VES::VESStreamDetector d;
    if (d.Detect(data, n)) SPL_VES::MakeType(d, &mt);
  }
  {
    SPL_H264::H264StreamDescriptor d;
    if (d.Detect(data, n)) SPL_H264::MakeType(d, &mt);
  }
  {
    SPL_MPEG4::MPEG4StreamDescriptor d;
    if (d.Detect(data, n)) SPL_MPEG4::MakeType(d, &mt);
  }
  {
    SPL_VC1::VC1StreamDescriptor d;
    if (d.Detect(data, n)) SPL_VC1::MakeType(d, &mt);
  }
  {
    SPL_H263::H263StreamDescriptor d;
    if (d.Detect(data, n)) SPL_H263::MakeType(d, &mt);
  }
  for (bool strict : {true, false}) {
    SPL_AES::AESStreamDescriptor aes;
    if (aes.Detect(data, n, strict)) SPL_AES::MakeType(aes, &mt, strict);
    SPL_AC3::AC3StreamDescriptor ac3;
    if (ac3.Detect(data, n, strict)) SPL_AC3::MakeType(ac3, &mt);
    SPL_AAC::AACStreamDescriptor aac;
    if (aac.Detect(data, n, strict)) SPL_AAC::MakeType(aac, &mt);
  }
  {
    SPL_AAC::AACStreamDescriptor d;
    if (d.DetectLATM(data, n)) SPL_AAC::MakeType(d, &mt);
  }
  {
    SPL_LPCM::LPCMStreamDescriptor d;
    if (d.Detect(data, n)) SPL_LPCM::MakeType(d, &mt);
    SPL_LPCM::LPCMHdr hdr;
    if (hdr.Parse(data, n)) SPL_LPCM::MakeType(SPL_LPCM::LPCMStreamDescriptor(hdr), &mt);
  }
  {
    SPL_AES3::AES3StreamDescriptor d;
    for (int i = 0; i < 4; ++i) d.AddFrame(data, n);
    if (d.IsComplete()) SPL_AES3::MakeType(d, &mt);
  }
  if (n > 1) {
    const uint32_t split = 1 + data[0] % (n - 1);
    SPL_H264::H264StreamDescriptor d;
    SPL_H264::MakeTypeAVC1(data[0] & 3, data + 1, split - 1, data + split, n - split, &d, &mt);
  }
  return 0;
}
