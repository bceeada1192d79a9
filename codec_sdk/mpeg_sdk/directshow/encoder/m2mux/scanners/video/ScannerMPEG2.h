// MPEG-1 and MPEG-2 video: one unit per coded frame (a field pair is one frame), with the
// sequence and GOP headers in front of it; times from upstream or estimated from the
// temporal references (Capture Mode), or rebuilt per group (Reconstruction Mode).
#pragma once

#include <memory>

#include "ReorderingScanner.h"
#include "spl/ves.h"

namespace m2mux {

class CScannerMPEG2 : public SPL_VES::VESStream, public CReorderingScanner {
 public:
  explicit CScannerMPEG2(IScannerOwner& owner);
  ~CScannerMPEG2() override;

  bool OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnGop(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int SetUnitKind(PacketEntry& entry) override;
  int EstimateTime(int64_t& out) override;
  int Reset() override;

  // Rmax in Mbit/s of a profile_and_level_indication, times 150,000, is the leak value.
  static int32_t RmaxMbps(uint8_t profileAndLevel);

 private:
  static uint8_t* At(SPL::BaseEvent* e) { return const_cast<uint8_t*>(e->GetData()); }
  // Reconstruction Mode: the sequence or GOP header that first follows a picture is the cut.
  void MarkCut(uint8_t* pos);
  // The pending picture's unit ends at `cut`; its picture joins the group.
  void CutPicture(uint8_t* cut);
  void FinishStream(uint8_t** scanPos);
  void ReportLeak(double value);

  SPL_VES::VESParser parser;
  SPL_VES::VESParserConsumer consumer;
  std::unique_ptr<PictureMpeg> pendingPicture;
  SPL_VES::VESPictureHdr prevPicture;
  bool prevPictureParsed = false;
  SPL_VES::VESPictureCodingExt lastPce;
  bool pceSeen = false;
  uint8_t gopSincePicture = 0;
  uint8_t picturePending = 0;
  uint8_t groupBreak = 0;
};

}  // namespace m2mux
