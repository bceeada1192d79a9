// Fuzz target over the stream descriptors' probes and the configuration readers: every
// probe on a copy of exactly the input's size (a read past it is found), the LATM mux
// configuration with its payload lengths, the AES3 and subpicture descriptors, and the
// decoder specific information, whose audio and raw configurations must write back as
// they were read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "spl/descriptors.h"
#include "spl/mpeg4_dsi.h"

namespace {

// Called for detected and undetected descriptors alike: a size of zero may go with a null pointer,
// but any other size needs data and cannot exceed the input.
void CheckConfig(const SPL::BaseStreamDetector& d, const uint8_t* block, uint32_t size) {
  if (d.GetConfigSize() > size) std::abort();
  if (d.GetConfigSize() && !d.GetConfigData()) std::abort();
  (void)block;
}

void Dsi(const uint8_t* data, uint32_t size, uint8_t pick) {
  static const uint8_t kPairs[4][2] = {{0x40, 5}, {0x21, 4}, {0x20, 4}, {0x6B, 5}};
  SPL_MPEG4::MPEG4DescriptorDecoderSpecificInfo dsi;
  uint32_t consumed = 0;
  // Refused input ends the check; the rules below hold only for what parsed.
  if (!dsi.Parse(data, size, &consumed, kPairs[pick & 3][0], kPairs[pick & 3][1])) return;
  if (consumed > size || !dsi.IsPresent()) std::abort();
  std::vector<uint8_t> out(600);
  SPL::BitstreamWriter w;
  w.Init(out.data(), uint32_t(out.size()));
  const bool written = dsi.Write(w);
  // An AVC configuration is not held to the same bytes; it is compared by its set counts after a
  // second parse.
  const bool sameBytes = dsi.raw.IsValid() || (dsi.audio.IsValid() && consumed - 2 <= 1024);
  // The order matters: memcmp runs only once the write has succeeded with exactly the consumed
  // length.
  if (sameBytes && (!written || w.GetPosition() != consumed || std::memcmp(out.data(), data, consumed) != 0))
    std::abort();
  if (dsi.avc.IsValid() && written) {
    SPL_MPEG4::MPEG4DescriptorDecoderSpecificInfo again;
    uint32_t n = 0;
    if (!again.Parse(out.data(), w.GetPosition(), &n, 0x21, 4) || !again.avc.IsValid() ||
        again.avc.numOfSequenceParameterSets != dsi.avc.numOfSequenceParameterSets ||
        again.avc.numOfPictureParameterSets != dsi.avc.numOfPictureParameterSets)
      std::abort();
  }
  // The assignment goes onto an object that already holds a configuration, so replacing old
  // contents is exercised as well as copying into a new one.
  SPL_MPEG4::MPEG4DescriptorDecoderSpecificInfo copy(dsi);
  copy = dsi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize < 1 || inputSize > 16384) return 0;
  // The bits are shared between uses: 0x85 turns strict on, hands 5 and 16 to the GA configuration
  // and picks pair 1 in Dsi.
  const uint8_t pick = input[0];
  // A one-byte input leaves this empty, so every probe also has to take size 0, where the pointer
  // may be null.
  std::vector<uint8_t> copy(input + 1, input + inputSize);
  const uint8_t* d = copy.data();
  const uint32_t n = uint32_t(copy.size());

  SPL_VES::VESStreamDetector ves;
  SPL_H264::H264StreamDescriptor h264;
  SPL_MPEG4::MPEG4StreamDescriptor mpeg4;
  SPL_VC1::VC1StreamDescriptor vc1;
  SPL_H263::H263StreamDescriptor h263;
  SPL_AES::AESStreamDescriptor aes;
  SPL_AC3::AC3StreamDescriptor ac3;
  SPL_AAC::AACStreamDescriptor adts, latm;
  const bool strict = pick & 0x80;
  ves.Detect(d, n);
  h264.Detect(d, n);
  mpeg4.Detect(d, n);
  vc1.Detect(d, n);
  h263.Detect(d, n);
  aes.Detect(d, n, strict);
  ac3.Detect(d, n, strict);
  adts.Detect(d, n, strict);
  latm.DetectLATM(d, n);
  const SPL::BaseStreamDetector* all[] = {&ves, &h264, &mpeg4, &vc1, &h263, &aes, &ac3, &adts, &latm};
  for (const auto* desc : all) CheckConfig(*desc, d, n);
  // Null means no position was set. One equal to d + n is allowed, as nothing need be left after
  // it.
  for (const uint8_t* p : {ves.resume, h264.resume, mpeg4.resume, vc1.resume, h263.resume, ac3.resume,
                           aes.firstFrame, adts.firstFrame})
    if (p && (p < d || p > d + n)) std::abort();
  // Copies carry headers, and the configuration only of a detected descriptor.
  SPL_H264::H264StreamDescriptor h264copy(h264);
  SPL_VES::VESStreamDetector vesCopy(ves);
  if (h264copy.IsDetected() != h264.IsDetected()) std::abort();
  if (h264.IsDetected() && h264copy.GetConfigSize() != h264.GetConfigSize()) std::abort();
  if (!h264.IsDetected() && h264copy.GetConfigData()) std::abort();

  SPL_AAC::AACLATMStreamMuxConfig mux;
  SPL::BitstreamReader r;
  r.Init(d, n);
  if (mux.Parse(r)) {
    // The field holds the number of subframes less one, so 0 still gives one pass. The lengths
    // continue from where the mux configuration left the shared reader.
    for (uint32_t i = 0; i <= mux.numSubFrames; ++i) {
      SPL_AAC::AACPayloadLengthInfo lengths;
      if (!lengths.Parse(r, mux)) std::abort();
    }
  }
  SPL_AAC::AACAudioSpecificConfig asc;
  // The results of this parse and the next are not used; they run only to expose bad memory
  // accesses.
  asc.Parse(d, n);
  SPL_AAC::AACGASpecificConfig ga;
  ga.Parse(d, n, pick & 15, pick >> 3);

  SPL_AES3::AES3StreamDescriptor aes3;
  SPL_SUBP::SUBPStreamDescriptor subp;
  SPL_LPCM::LPCMHdr lpcm;
  // The low four bits of the current byte set the step, from 4 to 19 bytes: 0x23 moves on by 7 and
  // also sets the flag given to AddData. The descriptors live across the steps, so their state
  // builds up over overlapping tails.
  for (uint32_t at = 0; at + 4 <= n; at += 4 + (d[at] & 15)) {
    aes3.AddFrame(d + at, n - at);
    subp.AddData(d + at, n - at, d[at] & 1);
    if (lpcm.Parse(d + at, n - at) && (lpcm.channels == 0 || lpcm.channels > 8)) std::abort();
  }
  Dsi(d, n, pick);
  return 0;
}
