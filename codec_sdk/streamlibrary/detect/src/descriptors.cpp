/*
 * Decides whether a block of bytes holds a given video or audio format and keeps the headers that
 * prove it. The scanning probes look for a first header that parses, then ask for confirmation
 * further on: a picture or slice for video, repeated frame headers for audio. They carry no scan
 * position between calls, so a caller offers undecided bytes again with more behind them. `resume`
 * and `firstFrame` point into the caller's block, to show from where it should be kept, and last
 * no longer than that memory. AES3 instead counts frames across calls, while LATM, LPCM and
 * subpicture read a header at a fixed place.
 */
#include "spl/descriptors.h"

#include <algorithm>

#include "spl/probe_scan.h"

namespace {

using SPL::Scan;

// The resume position a video or AC-3 probe starts with: the block start for a block of at
// most 100 bytes, else its last 100 bytes.
const uint8_t* DefaultResume(const uint8_t* data, uint32_t size) {
  if (!data) return nullptr;
  // A header cut off by the block end lies within these last bytes and can be completed by the
  // next data. With 250 bytes the position is offset 150, with 80 it is offset 0.
  return size <= 100 ? data : data + size - 100;
}

}  // namespace

namespace SPL_VES {

VESStreamDetector& VESStreamDetector::operator=(const VESStreamDetector& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  seqHdr = other.seqHdr;
  seqExt = other.seqExt;
  pictureHdr = other.pictureHdr;
  pictureCodingExt = other.pictureCodingExt;
  // Points into the block the other object probed, which the copy has no hold on, so it is not
  // taken over.
  resume = nullptr;
  return *this;
}

bool VESStreamDetector::Detect(const uint8_t* data, uint32_t size, uint8_t) {
  try {
    resume = DefaultResume(data, size);
    seqHdr.Reset();
    seqExt.Reset();
    if (!data || !size) return false;
    Scan<VESParser> scan(data, size);
    for (;;) {
      const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return seqHdr.Parse(x, n, true); });
      if (!p) return false;
      // If the data ends before a picture is reached, the caller can keep the block from this
      // header on and the next call finds it again.
      resume = p;
      const uint8_t* q = scan.Next();
      if (!q) return false;
      // q moves on only if an extension was parsed, so either way it ends on the first unit behind
      // the config data.
      if (seqExt.Parse(q, scan.From(q), true) && !(q = scan.Next())) return false;
      SetConfigData(p, uint32_t(q - p));
      // Further sequence headers and extensions, GOP, user data, display extension.
      for (;;) {
        VESSeqHdr sh;
        VESSeqExt se;
        VESGop gop;
        VESHdrUserData ud;
        VESHdrSeqDisplayExt sd;
        const uint32_t n = scan.From(q);
        if (!sh.Parse(q, n, true) && !se.Parse(q, n, true) && !gop.Parse(q, n, false) && !ud.Parse(q, n) &&
            !sd.Parse(q, n, true))
          break;
        if (!(q = scan.Next())) return false;
      }
      if (pictureHdr.Parse(q, scan.From(q)) && (pictureHdr.pictureType == 1 || pictureHdr.pictureType == 2)) {
        SetDetectedFlag();
        // The coding extension is optional: the stream is detected even if the search reaches the
        // block end, as MPEG-1 video has none.
        for (const uint8_t* c = scan.Next(); c && !pictureCodingExt.Parse(c, scan.From(c)); c = scan.Next()) {
        }
        return true;
      }
    }
  } catch (...) {
    return false;
  }
}

}  // namespace SPL_VES

namespace SPL_H264 {

H264StreamDescriptor& H264StreamDescriptor::operator=(const H264StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  seqParSet.Assign(other.seqParSet);
  pictParSet.Assign(other.pictParSet);
  slice.Assign(other.slice);
  nalLengthSize = other.nalLengthSize;
  resume = nullptr;
  return *this;
}

// Needs a sequence parameter set, a picture parameter set behind it and a slice that parses
// against both. Units between the two sets are passed over and become part of the config data.
bool H264StreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  try {
    resume = DefaultResume(data, size);
    seqParSet.Reset();
    pictParSet.Reset();
    slice.Reset();
    if (!data || !size) return false;
    Scan<H264Parser> scan(data, size);
    const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return seqParSet.Parse(x, n); });
    if (!p) return false;
    resume = p;
    const uint8_t* q = scan.Find([&](const uint8_t* x, uint32_t n) { return pictParSet.Parse(x, n); });
    if (!q) return false;
    const uint8_t* r = scan.Next();
    if (!r) return false;
    SetConfigData(p, uint32_t(r - p));
    H264HdrSEI sei;
    if (sei.ParseWithSeqParSet(r, scan.From(r), seqParSet) && !(r = scan.Next())) return false;
    for (;;) {
      if (slice.ParseWithParamSets(r, scan.From(r), seqParSet, pictParSet)) {
        SetDetectedFlag();
        return true;
      }
      H264HdrNU nu;
      // Units other than a matching slice may stand here as long as they parse as a NAL unit; the
      // first that does not ends the probe.
      if (!nu.Parse(r, scan.From(r))) return false;
      if (!(r = scan.Next())) return false;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace SPL_H264

namespace SPL_MPEG4 {

MPEG4StreamDescriptor& MPEG4StreamDescriptor::operator=(const MPEG4StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  vol.Assign(other.vol);
  resume = nullptr;
  return *this;
}

// Needs a VOL header and, anywhere behind it in the block, an intra-coded VOP (coding type 0). The
// VOP is parsed with the VOL because some of its field widths depend on it. Other units do not
// fail the probe.
bool MPEG4StreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  try {
    resume = DefaultResume(data, size);
    vol.Reset();
    if (!data || !size) return false;
    Scan<MPEG4Parser> scan(data, size, 4u, 16u);
    const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return vol.Parse(x, n); });
    if (!p) return false;
    resume = p;
    const uint8_t* q = scan.Next();
    if (!q) return false;
    SetConfigData(p, uint32_t(q - p));
    for (; q; q = scan.Next()) {
      MPEG4HdrUD ud;
      MPEG4HdrGOV gov;
      MPEG4HdrVidObjPlane vop;
      const uint32_t n = scan.From(q);
      if (ud.Parse(q, n) || gov.Parse(q, n)) continue;
      if (vop.ParseWithVOL(q, n, vol) && vop.codingType == 0) {
        SetDetectedFlag();
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace SPL_MPEG4

namespace SPL_VC1 {

VC1StreamDescriptor& VC1StreamDescriptor::operator=(const VC1StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  sequenceLayer.Assign(other.sequenceLayer);
  entryPoint.Assign(other.entryPoint);
  pictureLayer = other.pictureLayer;
  resume = nullptr;
  return *this;
}

bool VC1StreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  try {
    resume = DefaultResume(data, size);
    sequenceLayer.Reset();
    entryPoint.Reset();
    pictureLayer.Reset();
    if (!data || !size) return false;
    // VC-1 start codes share the 00 00 01 prefix of MPEG video, so the same scanner finds them.
    Scan<SPL_VES::VESParser> scan(data, size);
    const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return sequenceLayer.Parse(x, n); });
    if (!p) return false;
    resume = p;
    // Entry point and picture are both parsed against the sequence layer, which therefore has to
    // be found first.
    const uint8_t* q =
        scan.Find([&](const uint8_t* x, uint32_t n) { return entryPoint.ParseWithSequence(x, n, sequenceLayer); });
    if (!q) return false;
    const uint8_t* r = scan.Next();
    if (!r) return false;
    SetConfigData(p, uint32_t(r - p));
    for (; r; r = scan.Next()) {
      if (pictureLayer.ParseWithSequence(r, scan.From(r), sequenceLayer)) {
        SetDetectedFlag();
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace SPL_VC1

namespace SPL_H263 {

H263StreamDescriptor& H263StreamDescriptor::operator=(const H263StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  picture.Assign(other.picture);
  resume = nullptr;
  return *this;
}

bool H263StreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  try {
    resume = DefaultResume(data, size);
    picture.Reset();
    if (!data || !size) return false;
    Scan<H263Parser> scan(data, size);
    const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return picture.Parse(x, n); });
    if (!p) return false;
    resume = p;
    const uint8_t* q = scan.Next();
    if (!q) return false;
    SetConfigData(p, uint32_t(q - p));
    const uint8_t* r = scan.Next();
    if (!r) return false;
    // The header compared is two starts after the first; the start in between only ends the config
    // data. Fewer than three starts are not enough.
    H263HdrPicture later;
    if (!later.Parse(r, scan.From(r)) || later.sourceFormat != picture.sourceFormat) return false;
    SetDetectedFlag();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace SPL_H263

namespace SPL_AES {

AESStreamDescriptor& AESStreamDescriptor::operator=(const AESStreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  header.Assign(other.header);
  firstFrame = nullptr;
  return *this;
}

// Accepts once six headers in turn agree with the one before, seven frames in all. A header that
// parses but differs ends the probe; a sync that does not parse is stepped over unless `strict` is
// set.
bool AESStreamDescriptor::Detect(const uint8_t* data, uint32_t size, bool strict) {
  firstFrame = nullptr;
  header.Reset();
  if (!data || !size) return false;
  Scan<AESParser> scan(data, size);
  AESHdr current;
  const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return current.Parse(x, n); });
  if (!p) return false;
  header.Assign(current);
  firstFrame = p;
  int count = 0;
  while (scan.Remaining() >= current.GetFrameLength()) {
    scan.Skip(current.GetFrameLength());
    const uint8_t* q = scan.Next();
    if (!q) {
      // No sync follows the frame, so the whole block is marked as worth keeping.
      firstFrame = data;
      return false;
    }
    // With p at offset 10 and a frame length of 576, the next sync has to be at offset 586.
    if (strict && uint32_t(q - p) != current.GetFrameLength()) return false;
    AESHdr next;
    if (next.Parse(q, scan.From(q))) {
      if (next.IsChanged(current)) return false;
      if (++count > 5) {
        SetDetectedFlag();
        return true;
      }
      // Both move only on a parsed header, so after a bad sync the next skip still uses the last
      // good frame length.
      current.Assign(next);
      p = q;
    } else if (strict) {
      return false;
    }
  }
  return false;
}

}  // namespace SPL_AES

namespace SPL_AAC {

AACStreamDescriptor& AACStreamDescriptor::operator=(const AACStreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  header.Assign(other.header);
  latm = other.latm;
  firstFrame = nullptr;
  return *this;
}

// Unlike the MPEG audio probe, this one ends at a sync that does not parse even without `strict`.
// A changed header is then tolerated and becomes the new reference, without resetting the count.
bool AACStreamDescriptor::Detect(const uint8_t* data, uint32_t size, bool strict) {
  firstFrame = nullptr;
  if (!data || !size) return false;
  Scan<AACParser> scan(data, size);
  const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return header.Parse(x, n); });
  if (!p) return false;
  firstFrame = p;
  int count = 0;
  for (;;) {
    scan.Skip(header.GetFrameLength());
    const uint8_t* q = scan.Next();
    if (!q) return false;
    if (strict && uint32_t(q - p) != header.GetFrameLength()) return false;
    AACHdr next;
    if (!next.Parse(q, scan.From(q))) return false;
    if (!next.IsChanged(header)) {
      ++count;
      // A short block cannot hold seven frames, so fewer matches do near its end: with 400-byte
      // frames and 700 bytes remaining, 700 < 800 and a single match is accepted.
      if (scan.Remaining() < 2 * next.GetFrameLength() || count > 5) {
        SetConfigData(q, std::min<uint32_t>(next.GetFrameLength(), scan.From(q)));
        SetDetectedFlag();
        return true;
      }
    } else if (strict) {
      return false;
    }
    header.Assign(next);
    p = q;
  }
}

// Reads one packet that has to begin with the sync, without scanning, and expresses its
// configuration in the fields of the ADTS header.
bool AACStreamDescriptor::DetectLATM(const uint8_t* data, uint32_t size) {
  if (!data || !size) return false;
  SPL::BitstreamReader r;
  r.Init(data, size);
  // The sync has 11 bits: a packet beginning with the bytes 56 E0 passes.
  if (r.Read(11) != 0x2B7) return false;
  r.Skip(13);                      // audioMuxLengthBytes
  if (r.ReadFlag()) return false;  // useSameStreamMux: this frame carries no configuration
  AACLATMStreamMuxConfig mux;
  if (!mux.Parse(r)) return false;
  // The lengths are not used; reading them moves the reader on, so the check below covers them
  // too.
  for (uint32_t i = 0; i < mux.numSubFrames; ++i) {
    AACPayloadLengthInfo lengths;
    lengths.Parse(r, mux);
  }
  if (r.HasRunOut()) return false;  // the configuration does not lie inside the block
  const uint32_t kept = std::min<uint32_t>(r.GetBytesLoaded() + 5, size);
  SetConfigData(data, kept);
  const AACAudioSpecificConfig& asc = mux.config[0];
  header.samplingRate = asc.samplingFrequency;
  // Configuration 7 means eight channels (7.1); 1 to 6 equal their channel count.
  header.channels = asc.channelConfiguration == 7 ? 8 : asc.channelConfiguration;
  header.channel_configuration = asc.channelConfiguration;
  // An ADTS profile is the object type less one: AAC LC, type 2, gives 1. Type 0 stays 0 instead
  // of wrapping around.
  header.profile = asc.audioObjectType ? asc.audioObjectType - 1u : 0u;
  // Remains 15 if the rate is not in the table; 44100 Hz gives 4.
  header.sampling_frequency_index = 15;
  for (uint8_t i = 0; i < 13; ++i) {
    if (AACAudioSpecificConfig::SamplingFrequencyFromIndex(i) == asc.samplingFrequency) {
      header.sampling_frequency_index = i;
      break;
    }
  }
  latm = 1;
  SetDetectedFlag();
  return true;
}

}  // namespace SPL_AAC

namespace SPL_AC3 {

AC3StreamDescriptor& AC3StreamDescriptor::operator=(const AC3StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  header.Assign(other.header);
  resume = nullptr;
  return *this;
}

// `resume` keeps its default here and does not move to the header found. A sync that does not
// parse ends the probe, with or without `strict`.
bool AC3StreamDescriptor::Detect(const uint8_t* data, uint32_t size, bool strict) {
  resume = DefaultResume(data, size);
  if (!data || !size) return false;
  Scan<AC3Parser> scan(data, size);
  const uint8_t* p = scan.Find([&](const uint8_t* x, uint32_t n) { return header.Parse(x, n); });
  if (!p) return false;
  scan.Skip(header.GetFrameLength());
  const uint8_t* q = scan.Next();
  if (!q) return false;
  int count = 0;
  for (;;) {
    if (strict && uint32_t(q - p) != header.GetFrameLength()) return false;
    AC3Hdr next;
    if (!next.Parse(q, scan.From(q))) return false;
    if (!next.IsChanged(header)) {
      ++count;
      // With 768-byte frames and 1500 bytes remaining, 1500 < 1536 and the first match is enough.
      if (count > 5 || scan.Remaining() < 2u * header.GetFrameLength()) {
        SetDetectedFlag();
        return true;
      }
    } else if (strict) {
      return false;
    }
    header.Assign(next);
    p = q;
    scan.Skip(header.GetFrameLength());
    if (!(q = scan.Next())) return false;
  }
}

}  // namespace SPL_AC3

namespace SPL_AES3 {

AES3StreamDescriptor& AES3StreamDescriptor::operator=(const AES3StreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  header.Assign(other.header);
  count = 0;
  return *this;
}

void AES3StreamDescriptor::Reset() {
  count = 0;
  BaseStreamDetector::Reset();
}

// Counts consecutive frames with the same header. A bad frame resets the count, and a changed
// header starts it again with this frame as 1. The result is false on every path, so completion
// has to be asked for separately.
bool AES3StreamDescriptor::AddFrame(const uint8_t* data, uint32_t size, uint8_t) {
  AES3Hdr next;
  if (!next.Parse(data, size)) {
    Reset();
    return false;
  }
  if (next.IsChanged(header)) {
    header.Assign(next);
    count = 0;
  }
  ++count;
  return false;
}

}  // namespace SPL_AES3

namespace SPL_LPCM {

// A header that was already parsed is proof enough, so the descriptor is detected from the start.
LPCMStreamDescriptor::LPCMStreamDescriptor(const LPCMHdr& hdr) {
  header.Assign(hdr);
  SetDetectedFlag();
}

bool LPCMStreamDescriptor::Detect(const uint8_t* data, uint32_t size) {
  if (!header.ParseStreamHeader(data, size)) return false;
  SetDetectedFlag();
  return true;
}

LPCMStreamDescriptor& LPCMStreamDescriptor::operator=(const LPCMStreamDescriptor& other) {
  if (this == &other) return *this;
  BaseStreamDetector::operator=(other);
  header.Assign(other.header);
  return *this;
}

}  // namespace SPL_LPCM

namespace SPL_SUBP {

// A packet start sets up a new unit, and later blocks only add to its size. Blocks before the
// first accepted start are refused.
bool SUBPStreamDescriptor::AddData(const uint8_t* data, uint32_t size, uint8_t packetStart) {
  if (!data) return false;
  if (packetStart) {
    if (size < 5) return false;
    // Both fields are big-endian and follow the id byte: 0A 3C gives 2620.
    unitSize = uint16_t(data[1] << 8 | data[2]);
    controlOffset = uint16_t(data[3] << 8 | data[4]);
    received = 0;
  } else if (received == 0) {
    return false;
  }
  received += size;
  return true;
}

}  // namespace SPL_SUBP
