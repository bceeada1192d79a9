// The H.264 access-unit parser.
#pragma once

#include <vector>

#include "spl/h264.h"
#include "units.h"

namespace mp4mux {

class CMP4StreamParserVH264 : public CMP4StreamParserVideo {
 public:
  struct NalUnitRecord {
    const uint8_t* position = nullptr;  // its start code in the input
    uint32_t kind = 0;                  // 0 slice, 1 SEI, 2 access unit delimiter
    uint32_t startCode = 0;             // 3 or 4
    SPL_H264::H264HdrSlice slice;
    SPL_H264::H264HdrSEI sei;
  };

  void Reset() override;
  int Parse(bool flush) override;
  // Builds one sample from the records and adds it to the frame sequence; 0 or -29.
  int EmitAccessUnit(const uint8_t* data, uint32_t size, const std::vector<NalUnitRecord>& records, bool last);

 private:
  bool ParseSlice(const uint8_t* p, uint32_t left, bool flush, NalUnitRecord* rec);
  // The index of the first record of the next access unit among the pending records.
  bool FindBoundary(size_t* boundary);

  SPL_H264::H264HdrSeqParSet sps;
  SPL_H264::H264HdrPictParSet pps;
  SPL_H264::H264StateSlices pictureOrder;
  std::vector<NalUnitRecord> pending;
  int64_t baseTime = 0;
  int64_t lastStart = kNoTime;
  int64_t lastEnd = kNoTime;
  int64_t largestEnd = 0;
};

}  // namespace mp4mux
