// The video index builders: each collects one group of pictures at a time from its stream's
// headers, lays out the picture times and converts the closed group into entries in decoding
// order (frame type, display-order number, byte position, key distance).
#pragma once

#include <cstdint>
#include <memory>

#include "IDXStream.h"
#include "spl/descriptors.h"

namespace DMX {

// A builder's picture record: the index-side fields and a copy of the announcing header. The
// trace is the record's, then the header's own hook where the header has one.
template <class Header>
class PictureTemplate : public PictureBase, public Header {
 public:
  PictureTemplate(int32_t order, const Header& h) : PictureBase(order), Header(h) {}
  PictureBase* Clone() const override { return new PictureTemplate(*this); }
  void DBG_LOG() const override {
    PictureBase::DBG_LOG();
    if constexpr (requires(Header& h) { h.EmptyHook(); }) const_cast<PictureTemplate*>(this)->EmptyHook();
  }
};

// The group of a video builder and the steps its conversions share.
class IDXStreamVideo : public IDXStreamBase {
 public:
  using IDXStreamBase::IDXStreamBase;
  void Reset() override;

 protected:
  // Times laid out from the group's first reference at the running time, which then moves past
  // the last picture in display order.
  void LayOutTimes();
  void EndGroup() {
    m_ullRunningCount += static_cast<uint64_t>(m_Gop.GetCount());
    m_Gop.Reset();
  }
  void AddEntry(const PictureBase* p, int32_t type, int32_t keyDistance) {
    UnitEntry e(p->m_rtPictureTime, p->m_rtPTS,
                static_cast<uint32_t>(static_cast<uint64_t>(p->m_nDisplayIndex) + m_ullRunningCount),
                static_cast<uint64_t>(p->m_llPosition), type);
    e.m_nKeyDistance = keyDistance;
    m_Entries.push_back(e);
  }

  GOPBase m_Gop;
};

class IDXStreamVES : public IDXStreamVideo {
 public:
  IDXStreamVES(const SPL::StreamID& id, const SPL_VES::VESStreamDetector& desc);
  ~IDXStreamVES() override = default;

  void OnVESSeqHdr(int64_t, int64_t pkt, const SPL_VES::VESSeqHdr* h) override;
  void OnVESSeqExt(int64_t, int64_t, const SPL_VES::VESSeqExt* h) override;
  void OnVESGop(int64_t, int64_t pkt, const SPL_VES::VESGop*) override;
  void OnVESPictureHdr(int64_t, int64_t pkt, const SPL_VES::VESPictureHdr* h, int64_t pts) override;
  void OnVESPictureCodingExt(int64_t, int64_t, const SPL_VES::VESPictureCodingExt* h) override;
  void Reset() override;
  void Flush() override;

  // E_POINTER when a picture is missing from the group.
  HRESULT AppendGop();

 private:
  using Picture = PictureTemplate<SPL_VES::VESPictureHdr>;
  std::unique_ptr<Picture> m_pPicture;
  bool m_bProgressive = false;
  bool m_bHeaderSeen = false;
  int32_t m_nDefaultDuration;
  int32_t m_nCurDuration;
  int32_t m_nSavedI = 0;
  SPL_VES::VESStreamDetector m_Descriptor;
};

class IDXStreamH264 : public IDXStreamVideo {
 public:
  IDXStreamH264(const SPL::StreamID& id, const SPL_H264::H264StreamDescriptor& desc);

  void OnH264HdrSeqParSet(int64_t, int64_t pkt, const SPL_H264::H264HdrSeqParSet* h) override;
  void OnH264HdrPictParSet(int64_t, int64_t pkt, const SPL_H264::H264HdrPictParSet* h) override;
  void OnH264HdrSEI(int64_t, int64_t pkt, const SPL_H264::H264HdrSEI* h) override;
  void OnH264HdrAccessUD(int64_t, int64_t pkt, const SPL_H264::H264HdrAccessUD*) override { MarkStart(pkt); }
  void OnH264HdrSlice(int64_t, int64_t pkt, const SPL_H264::H264HdrSlice* h, int64_t pts) override;
  void Reset() override;
  void Flush() override;

 private:
  using Picture = PictureTemplate<SPL_H264::H264HdrSlice>;
  void CloseGroup();

  SPL_H264::H264StateSlices m_Slices;
  // Per picture of the group: whether decoding starts there (IDR, or its slices all intra, or
  // an intra first slice behind a recovery point SEI); a recovery point since the last picture.
  std::vector<uint8_t> m_Starts;
  bool m_bRecoveryPoint = false;
  SPL_H264::H264HdrSeqParSet m_SPS;
  SPL_H264::H264HdrPictParSet m_PPS;
  int32_t m_nDefaultDuration;
  int32_t m_nCurDuration;
  SPL_H264::H264StreamDescriptor m_Descriptor;
};

// MPEG-4 Part 2, VC-1 and H.263 entries get the I-frame rule's key distances at the flush, so a
// seek through the index starts at an I picture.
class IDXStreamMPEG4 : public IDXStreamVideo {
 public:
  IDXStreamMPEG4(const SPL::StreamID& id, const SPL_MPEG4::MPEG4StreamDescriptor& desc);

  void OnMPEG4HdrVidObjLayer(int64_t, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjLayer* h) override;
  void OnMPEG4HdrVidObjPlane(int64_t, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjPlane* h, int64_t pts) override;
  void Reset() override;
  void Flush() override;

 private:
  using Picture = PictureTemplate<SPL_MPEG4::MPEG4HdrVidObjPlane>;
  void Convert();

  SPL_MPEG4::MPEG4StreamDescriptor m_Descriptor;
  uint32_t m_nResolution;
  int64_t m_llSecondsBase = 0;
  int64_t m_llLastIncrement = kUndefined;
};

class IDXStreamVC1 : public IDXStreamVideo {
 public:
  IDXStreamVC1(const SPL::StreamID& id, uint32_t dwDefaultDuration);

  void OnVC1HdrSequenceLayer(int64_t, int64_t pkt, const SPL_VC1::VC1HdrSequenceLayer* h) override;
  void OnVC1HdrEntryPoint(int64_t, int64_t pkt, const SPL_VC1::VC1HdrEntryPoint*) override { MarkStart(pkt); }
  void OnVC1HdrPictureLayer(int64_t, int64_t pkt, const SPL_VC1::VC1HdrPictureLayer* h, int64_t pts) override;
  void Reset() override;
  void Flush() override;

 private:
  using Picture = PictureTemplate<SPL_VC1::VC1HdrPictureLayer>;
  int32_t m_nCounter = 0;
  int32_t m_nDefaultDuration;
};

class IDXStreamH263 : public IDXStreamVideo {
 public:
  IDXStreamH263(const SPL::StreamID& id, const SPL_H263::H263StreamDescriptor& desc);

  void OnH263HdrPicture(int64_t, int64_t pkt, const SPL_H263::H263HdrPicture* h, int64_t pts) override;
  void Reset() override;
  void Flush() override;

 private:
  using Picture = PictureTemplate<SPL_H263::H263HdrPicture>;
  void CloseGroup();

  SPL_H263::H263StreamDescriptor m_Descriptor;
  int32_t m_nCounter = 0;
};

}  // namespace DMX
