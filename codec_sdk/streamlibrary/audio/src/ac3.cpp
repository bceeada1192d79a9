/*
 * Reads AC-3 and E-AC-3 frame headers into one set of fields. ParseAny looks at the bit stream id
 * and either hands the frame to Parse or decodes the E-AC-3 layout itself. Both set valid last, so
 * a header that fails midway is not taken as usable.
 */
#include "spl/ac3.h"

#include "ac3_header_tables.h"
#include "spl/bitstream.h"

namespace SPL_AC3 {
namespace {

// Indexed by acmod, without the LFE channel: 7 gives 5, and a set lfeon makes it 6.
constexpr uint8_t kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

bool AC3Hdr::CheckSync(const uint8_t* data) {
  if (data[0] != 0x0B || data[1] != 0x77) return false;
  syncFound = 1;
  return true;
}

bool AC3Hdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  // Sync word, crc1 and the rate byte come first; the bit stream information follows.
  if (!data || size < 5 || !CheckSync(data)) return false;
  SPL::BitstreamReader si;
  si.Init(data + 2, 3);
  crc1 = uint16_t(si.Read(16));
  fscod = uint8_t(si.Read(2));
  frmsizecod = uint8_t(si.Read(6));
  // Rate code 3 is reserved, and the size codes end at 37; both values index tables below.
  if (fscod == 3 || frmsizecod > 37) return false;
  samplingRate = ac3_header::kSampleRates[fscod];
  frameSize = uint16_t(2 * ac3_header::frame_words(fscod, frmsizecod));
  bitRate = uint32_t(ac3_header::kKbps[frmsizecod >> 1]) * 1000;
  frameDuration = 15360000000LL / samplingRate;
  if (frameSize == 0) return false;

  SPL::BitstreamReader bsi;
  bsi.Init(data + 5, size - 5);
  bsid = uint8_t(bsi.Read(5));
  bsmod = uint8_t(bsi.Read(3));
  acmod = uint8_t(bsi.Read(3));
  // These level fields exist just for some channel modes. Reading one too many or too few would
  // shift lfeon and all that follows.
  if ((acmod & 1) && acmod != 1) cmixlev = uint8_t(bsi.Read(2));
  if (acmod & 4) surmixlev = uint8_t(bsi.Read(2));
  if (acmod == 2) dsurmod = uint8_t(bsi.Read(2));
  lfeon = uint8_t(bsi.Read(1));
  dialnorm = uint8_t(bsi.Read(5));
  compre = uint8_t(bsi.Read(1));
  if (compre) compr = uint8_t(bsi.Read(8));
  langcode = uint8_t(bsi.Read(1));
  if (langcode) langcod = uint8_t(bsi.Read(8));
  if (bsi.HasRunOut()) return false;
  channels = uint8_t(kAcmodChannels[acmod] + lfeon);
  valid = 1;
  return true;
}

bool AC3Hdr::ParseAny(const uint8_t* data, uint32_t size) {
  if (!data || size < 6 || data[0] != 0x0B || data[1] != 0x77) {
    Reset();
    return false;
  }
  // Both layouts keep this id in the top five bits of byte 5, so it can be read before choosing:
  // 0x40 gives 8 and goes to Parse, 0x80 gives 16.
  const uint8_t id = data[5] >> 3;
  if (id <= 10) {
    enhanced = 0;
    blocks = 6;
    return Parse(data, size);
  }
  Reset();
  if (id > 16) return false;
  SPL::BitstreamReader br;
  br.Init(data + 2, size - 2);
  strmtyp = uint8_t(br.Read(2));
  br.Skip(3);  // substreamid
  const uint32_t frmsiz = br.Read(11);
  fscod = uint8_t(br.Read(2));
  uint32_t numblkscod = 3;
  if (fscod == 3) {
    // Here these two bits replace the block count, which stays at code 3, six blocks.
    const uint32_t fscod2 = br.Read(2);
    if (fscod2 == 3) return false;
    static constexpr uint16_t kHalfRates[3] = {24000, 22050, 16000};
    samplingRate = kHalfRates[fscod2];
  } else {
    numblkscod = br.Read(2);
    samplingRate = ac3_header::kSampleRates[fscod];
  }
  static constexpr uint8_t kBlocks[4] = {1, 2, 3, 6};
  blocks = kBlocks[numblkscod];
  acmod = uint8_t(br.Read(3));
  lfeon = uint8_t(br.Read(1));
  bsid = uint8_t(br.Read(5));
  if (br.HasRunOut() || strmtyp == 3) return false;
  syncFound = 1;
  enhanced = 1;
  frameSize = uint16_t((frmsiz + 1) * 2);
  // At 48000 Hz, 1536 bytes over six blocks give 384000 bits per second.
  bitRate = uint32_t(uint64_t(samplingRate) * frameSize * 8 / (256u * blocks));
  frameDuration = int64_t(256) * blocks * 10000000 / samplingRate;
  channels = uint8_t(kAcmodChannels[acmod] + lfeon);
  valid = 1;
  return true;
}

bool AC3Hdr::IsChanged(const AC3Hdr& o) const {
  // An unparsed header counts as changed, so the first frame does too.
  if (!IsValid() || !o.IsValid()) return true;
  return samplingRate != o.samplingRate || frameSize != o.frameSize;
}

}  // namespace SPL_AC3
