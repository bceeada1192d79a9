// VC-1 Advanced-profile elementary streams (start-code delimited): one unit per picture, the
// sequence layer and entry point headers in front of it; every unit stamped with dts = pts.
// The first sequence layer header gives the stream its registration descriptor, its leak
// value, buffer size and (with HRD parameters) announced bit rate.
#pragma once

#include "ScannerBase.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace m2mux {

class CScannerVC1 : public SPL_VC1::VC1Stream, public CScannerBase {
 public:
  explicit CScannerVC1(IScannerOwner& owner);

  bool OnEntryPoint(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSequenceLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int SetUnitKind(PacketEntry& entry) override;
  int EstimateTime(int64_t& out) override;
  int Reset() override;

  // The Advanced profile's limits of a level (0 to 4): maximum rate in Mbit/s and the buffer
  // in units of 102,400 bytes; false for other levels.
  static bool LevelLimits(uint8_t level, uint32_t& maxMbps, uint32_t& bufferUnits);

 private:
  static uint8_t* At(SPL::BaseEvent* e) { return const_cast<uint8_t*>(e->GetData()); }
  // A sequence layer or entry point header: the pending picture's unit ends here.
  void HeaderBeforePicture(uint8_t* pos);
  void DescribeStream(const SPL_VC1::VC1HdrSequenceLayer& seq);

  SPL_VES::VESParser parser;
  SPL_VC1::VC1ParserConsumer consumer;
  uint8_t picturePending = 0;     // a picture since the last sequence layer or entry point
  uint8_t headerSincePicture = 0; // such a header since the last picture
};

}  // namespace m2mux
