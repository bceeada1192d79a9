// Access units of MPEG-2 video: coded pictures with the headers before them, in decode order,
// with presentation times from the temporal references.
#pragma once

#include <vector>

#include "spl/ves.h"
#include "units.h"

namespace mp4mux {

// The frame duration of an MPEG-2 frame_rate_code in 100 ns units; 0 for codes outside 1 to 8.
int64_t Mpeg2FrameDuration(uint32_t frameRateCode);

class CMP4StreamParserVMPEG2 : public CMP4StreamParserVideo {
 public:
  int Parse(bool flush) override;
  void Reset() override;

 private:
  struct HeaderRecord {
    const uint8_t* position;
    uint32_t kind;  // 1 sequence header, 2 sequence extension, 3 group of pictures, 4 picture, 5 user data
    uint32_t pictureType;
    uint32_t temporalReference;
  };
  int EmitUpTo(const uint8_t* p, bool includeEndCode);
  int EmitPicture(const uint8_t* data, uint32_t size, bool last);
  int OrderAndFlush();

  SPL_VES::VESSeqHdr seqHdr_;
  bool haveSequence_ = false;
  std::vector<HeaderRecord> records_;
  int64_t groupBase_ = 0;
  int64_t picturesEmitted_ = 0;
};

}  // namespace mp4mux
