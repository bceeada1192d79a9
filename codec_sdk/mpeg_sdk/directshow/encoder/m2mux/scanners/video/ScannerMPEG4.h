// MPEG-4 Part 2 visual streams: one unit per video object plane with the layer headers in
// front of it; times from upstream or one VOP distance after the previous unit.
#pragma once

#include "ScannerBase.h"
#include "spl/mpeg4.h"

namespace m2mux {

class CScannerMPEG4 : public SPL_MPEG4::MPEG4Stream, public CScannerBase {
 public:
  explicit CScannerMPEG4(IScannerOwner& owner);

  bool OnUserData(SPL::BaseEvent*, SPL::ConsumeResult* r) override { return Taken(r); }
  // The headers that open a repeated configuration: the next unit begins at the first of them.
  bool OnVidObj(SPL::BaseEvent* e, SPL::ConsumeResult* r) override { return Opening(e, r); }
  bool OnVisObjStart(SPL::BaseEvent* e, SPL::ConsumeResult* r) override { return Opening(e, r); }
  bool OnVisObjSeqStart(SPL::BaseEvent* e, SPL::ConsumeResult* r) override { return Opening(e, r); }
  bool OnVidObjLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnVidObjPlane(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int SetUnitKind(PacketEntry& entry) override;
  int EstimateTime(int64_t& out) override;
  int Reset() override;
  void MovePointers(int64_t delta) override {
    CScannerBase::MovePointers(delta);
    Move(configStart, delta);
  }

  // Display distance in 100 ns from the previous increment to the new one, across the
  // increment's wrap; `frame` when the resolution is 0.
  static double VopDelta(uint32_t previous, uint32_t current, uint32_t resolution, double frame);

 private:
  bool Opening(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    if (vopSinceVol && !configStart) configStart = const_cast<uint8_t*>(e->GetData());
    return Taken(r);
  }
  static bool Taken(SPL::ConsumeResult* r) {
    r->consumed = 1;
    return true;
  }

  SPL_MPEG4::MPEG4Parser parser;
  SPL_MPEG4::MPEG4ParserConsumer consumer;
  SPL_MPEG4::MPEG4HdrVidObjPlane prevVop;
  bool havePrevVop = false;
  uint8_t volSincePicture = 0;
  uint8_t vopSinceVol = 0;
  float vopDelta = 0;
  uint8_t* configStart = nullptr;  // first configuration header since the last plane
};

}  // namespace m2mux
