// H.264 byte streams: one unit per coded picture (a frame or a complementary field pair),
// closed by the first non-VCL NAL unit that may begin the next access unit; times from
// upstream or estimated from the picture order (Capture Mode), or rebuilt per group of
// pictures (Reconstruction Mode); the stream's frame duration, bit rate, buffer size and
// leak value from its sequence parameter set, and its media type.
#pragma once

#include <vector>

#include "ReorderingScanner.h"
#include "spl/h264.h"

namespace m2mux {

class CScannerH264 : public SPL_H264::H264Stream, public CReorderingScanner {
 public:
  enum NalKind { kSlice = 10, kSeiTiming = 20, kPps = 30, kSeiBuffering = 35, kSps = 40, kDelimiter = 50 };

  explicit CScannerH264(IScannerOwner& owner);

  bool OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnAccessUD(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

  uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) override;
  int SetUnitKind(PacketEntry& entry) override;
  int EstimateTime(int64_t& out) override;
  int Reset() override;
  // A B picture whose nal_ref_idc is not 0.
  static bool IsReferenceB(const SPL_H264::H264HdrSlice& slice) { return KindOfSlice(slice.slice_type) == 2 && slice.nal_ref_idc != 0; }

  // ISO/IEC 14496-10 Table A-1 (MaxBR in 1000 bit/s, MaxCPB in 1000 bits; 0 for unlisted
  // levels) and the Table A-2 factor of a profile (0 for other profiles).
  static void LevelLimits(uint8_t levelIdc, bool constraintSet3, uint32_t& maxBR, uint32_t& maxCPB);
  static uint32_t ProfileFactor(uint8_t profileIdc);
  // Unit kind of a picture by its first slice's type: P 1, B 2, I 0, SP and SI 5.
  static int32_t KindOfSlice(uint8_t sliceType);
  // The media type of the stream (MPEG-2 video info over the sequence parameter set `sps`
  // given with its start code): one malloc block, the record followed by its format; null
  // when out of memory.
  static void* BuildMediaType(const SPL_H264::H264HdrSeqParSet& sps, const uint8_t* spsBytes, uint32_t spsSize,
                              bool fieldPicture, int64_t frameDuration);

 private:
  static uint8_t* At(SPL::BaseEvent* e) { return const_cast<uint8_t*>(e->GetData()); }
  // The picture collected so far may be closed by a non-VCL unit.
  bool Complete() const;
  // Closes the pending unit at `pos` when nalState is below `kind` (and, when asked, the
  // picture is complete, or with `orNoPicture` no slice came yet); then nalState = kind.
  void Close(int kind, uint8_t* pos, bool checkComplete, bool orNoPicture = false);
  void LearnParity(const SPL_H264::H264HdrSlice& s);
  void StreamValues(const SPL_H264::H264HdrSeqParSet& sps);
  // Reconstruction Mode: a new picture begins at `pos`.
  void NewGroupPicture(uint8_t* pos, const SPL_H264::H264HdrSlice& slice);
  void FinishStream(uint8_t** scanPos);
  void DecodingTime(PacketEntry& entry) override;
  bool ReferenceB(const PictureBase* picture) const override;

  SPL_H264::H264Parser parser;
  SPL_H264::H264ParserConsumer consumer;
  SPL_H264::H264StateSlices tracker;
  SPL_H264::H264HdrSlice prevPicture;   // first slice of the picture being collected
  SPL_H264::H264HdrSlice lastSlice;     // its latest slice
  bool havePicture = false;
  bool frameDurationKnown = false;
  bool pictureTimingSeen = false;
  double lastFactor = 1.0;
  int32_t firstFieldIsTop = -1;         // unknown until the first field or picture timing
  int32_t maxPocLsbHalf = 128;
  // The latest sequence parameter set NAL unit (start code included), copied while held.
  std::vector<uint8_t> spsCopy;
};

}  // namespace m2mux
