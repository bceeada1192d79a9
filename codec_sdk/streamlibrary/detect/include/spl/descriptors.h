// Stream descriptors: what an elementary stream is, with the parsed headers of its first
// complete configuration and a copy of the configuration bytes where the format has them.
// Each descriptor carries the probe of its format, which scans one block, decides whether
// the format is there and, when it is, fills the descriptor and marks it detected.
//
// Positions (resume, first frame) point into the block last given to the probe and are only
// meaningful until that block changes; copies do not carry them.
#pragma once

#include <cstdint>

#include "spl/aac.h"
#include "spl/aac_latm.h"
#include "spl/ac3.h"
#include "spl/aes.h"
#include "spl/h263.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/pcm.h"
#include "spl/relations.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace SPL_VES {

class VESStreamDetector : public SPL::BaseStreamDetector {
 public:
  VESStreamDetector() = default;
  VESStreamDetector(const VESStreamDetector& other) : BaseStreamDetector() { *this = other; }
  VESStreamDetector& operator=(const VESStreamDetector& other);

  // A sequence header (with its extension) followed, past further sequence headers,
  // extensions, GOP and user data, by an I or P picture. Configuration: the sequence header
  // and its extension. `flag` is not used.
  bool Detect(const uint8_t* data, uint32_t size, uint8_t flag = 0);

  VESSeqHdr seqHdr;
  VESSeqExt seqExt;
  VESPictureHdr pictureHdr;
  VESPictureCodingExt pictureCodingExt;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_VES

namespace SPL_H264 {

class H264StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  H264StreamDescriptor() = default;
  H264StreamDescriptor(const H264StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  H264StreamDescriptor& operator=(const H264StreamDescriptor& other);

  // A sequence and a picture parameter set followed (past an SEI and other units) by a
  // slice they parse. Configuration: from the sequence set's start code to the start code
  // after the picture set.
  bool Detect(const uint8_t* data, uint32_t size);
  // For streams whose parameter sets come from outside the stream; the owner also sets the
  // NAL length size.
  void SetDetected() { SetDetectedFlag(); }

  H264HdrSeqParSet seqParSet;
  H264HdrPictParSet pictParSet;
  H264HdrSlice slice;
  uint32_t nalLengthSize = 0;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_H264

namespace SPL_MPEG4 {

class MPEG4StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  MPEG4StreamDescriptor() = default;
  MPEG4StreamDescriptor(const MPEG4StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  MPEG4StreamDescriptor& operator=(const MPEG4StreamDescriptor& other);

  // A video object layer followed (past user data and GOV headers) by an I-VOP.
  // Configuration: the layer up to the next start code.
  bool Detect(const uint8_t* data, uint32_t size);

  MPEG4HdrVidObjLayer vol;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_MPEG4

namespace SPL_VC1 {

class VC1StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  VC1StreamDescriptor() = default;
  VC1StreamDescriptor(const VC1StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  VC1StreamDescriptor& operator=(const VC1StreamDescriptor& other);

  // A sequence layer, an entry point and then a picture layer. Configuration: from the
  // sequence layer to the start code after the entry point.
  bool Detect(const uint8_t* data, uint32_t size);

  VC1HdrSequenceLayer sequenceLayer;
  VC1HdrEntryPoint entryPoint;
  VC1HdrPictureLayer pictureLayer;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_VC1

namespace SPL_H263 {

class H263StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  H263StreamDescriptor() = default;
  H263StreamDescriptor(const H263StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  H263StreamDescriptor& operator=(const H263StreamDescriptor& other);

  // A picture header, and the picture two syncs later with the same source format.
  // Configuration: the first picture up to the next sync.
  bool Detect(const uint8_t* data, uint32_t size);

  H263HdrPicture picture;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_H263

namespace SPL_AES {

class AESStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  AESStreamDescriptor() = default;
  AESStreamDescriptor(const AESStreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  AESStreamDescriptor& operator=(const AESStreamDescriptor& other);

  // Seven compatible frames, each where the last one's length says (exactly so when
  // `strict`; otherwise gaps and unparsable syncs are passed over). The header kept is the
  // first frame's.
  bool Detect(const uint8_t* data, uint32_t size, bool strict);

  AESHdr header;
  const uint8_t* firstFrame = nullptr;
};

}  // namespace SPL_AES

namespace SPL_AAC {

class AACStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  AACStreamDescriptor() = default;
  AACStreamDescriptor(const AACStreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  AACStreamDescriptor& operator=(const AACStreamDescriptor& other);

  // ADTS: compatible frames back to back (six after the first, or up to the end of the
  // block). Configuration: the frame where recognition ended.
  bool Detect(const uint8_t* data, uint32_t size, bool strict);
  // LOAS/LATM: a sync word and a StreamMuxConfig at the block start. Configuration: the
  // frame's first bytes, as far as the parse read; rate, channels and profile of the first
  // layer go into the header.
  bool DetectLATM(const uint8_t* data, uint32_t size);

  AACHdr header;
  uint8_t latm = 0;
  const uint8_t* firstFrame = nullptr;
};

}  // namespace SPL_AAC

namespace SPL_AC3 {

class AC3StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  AC3StreamDescriptor() = default;
  AC3StreamDescriptor(const AC3StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  AC3StreamDescriptor& operator=(const AC3StreamDescriptor& other);

  // Compatible sync frames (six after the first, or up to the end of the block).
  bool Detect(const uint8_t* data, uint32_t size, bool strict);

  AC3Hdr header;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_AC3

namespace SPL_AES3 {

class AES3StreamDescriptor : public SPL::BaseStreamDetector {
 public:
  AES3StreamDescriptor() = default;
  AES3StreamDescriptor(const AES3StreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  AES3StreamDescriptor& operator=(const AES3StreamDescriptor& other);

  // One PES payload: counts consecutive headers with the same channel and sample-size
  // codes; a payload without a header resets the descriptor. Always false: recognition is
  // read with IsComplete. `flag` is not used.
  bool AddFrame(const uint8_t* data, uint32_t size, uint8_t flag = 0);
  // Four consecutive compatible headers.
  bool IsComplete() const { return count > 3; }
  void Reset() override;

  AES3Hdr header;
  uint32_t reserved = 0;
  int32_t count = 0;
};

}  // namespace SPL_AES3

namespace SPL_LPCM {

class LPCMStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  LPCMStreamDescriptor() = default;
  // The header of a recognised stream: copied, and the descriptor is detected.
  explicit LPCMStreamDescriptor(const LPCMHdr& hdr);
  LPCMStreamDescriptor(const LPCMStreamDescriptor& other) : BaseStreamDetector() { *this = other; }
  LPCMStreamDescriptor& operator=(const LPCMStreamDescriptor& other);

  // An LPCM elementary stream: its 8-byte stream header at the block start
  // (LPCMHdr::ParseStreamHeader). True (and detected) when it parses.
  bool Detect(const uint8_t* data, uint32_t size);

  LPCMHdr header;
};

}  // namespace SPL_LPCM

namespace SPL_SUBP {

// DVD subpicture: known from construction (no probe).
class SUBPStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  SUBPStreamDescriptor() {
    SetDetectedFlag();
    received = 0;
  }
  SUBPStreamDescriptor(const SUBPStreamDescriptor& other) : BaseStreamDetector(other) {}
  SUBPStreamDescriptor& operator=(const SUBPStreamDescriptor& other) {
    BaseStreamDetector::operator=(other);
    return *this;
  }

  // A packet start (beginning with the sub-stream id) gives the unit size and the control
  // sequence offset and restarts the count; later blocks add to it. False for continuation
  // bytes before any packet start and for a packet start too short for the two fields.
  bool AddData(const uint8_t* data, uint32_t size, uint8_t packetStart);
  // Only the count: the descriptor stays detected.
  void Reset() override { received = 0; }

  uint16_t unitSize = 0;
  uint16_t controlOffset = 0;
  uint32_t received = 0;
};

}  // namespace SPL_SUBP
