// What the reordering video scanners (MPEG-1/2 and H.264) share in Reconstruction Mode: the
// group of pictures being collected, its pending units in decoding order, and the group flush
// that gives every unit its display time and its decoding time (the anchor rule, or the decode
// clock once the stream has reference B pictures).
#pragma once

#include "GOP.h"
#include "ScannerBase.h"

namespace m2mux {

class CReorderingScanner : public CScannerBase {
 public:
  explicit CReorderingScanner(IScannerOwner& owner) : CScannerBase(owner) {}
  int Reset() override;

 protected:
  // The first picture of the mode: the time offset, and a stream without upstream times
  // starting at it.
  void SetUpGroups() {
    SetUp();
    nextGroupTime = timeOffset;
  }
  // [unitStart, cut) becomes the next pending unit; unitStart moves to the cut.
  void CutPending(uint8_t* cut, int32_t kind);
  // Stamps and hands on every pending unit, then empties the group. With `needPictures` a
  // group without pictures keeps its units for the next one.
  void FlushGroup(bool needPictures);
  void MovePointers(int64_t delta) override;
  // A picture other pictures may predict from although it is a B picture (H.264).
  virtual bool ReferenceB(const PictureBase*) const { return false; }
  // The unit's decoding time from the decode clock once the stream needs it (`referenceB`: the
  // unit is a reference B picture); else the anchor rule's time stands and is reported to it.
  void TimeDecoding(PacketEntry& unit, bool referenceB);

  GOPBase group;
  DecodeClock decode;
  PendingUnits pending;
  int64_t nextGroupTime = 0;
};

}  // namespace m2mux
