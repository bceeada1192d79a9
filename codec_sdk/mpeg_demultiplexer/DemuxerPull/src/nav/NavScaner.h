// The stream scanners: subscribed to the navigation parser during a scan, each turns the
// headers of its stream that matter for navigation into units of the stream's collection.
// NavScanerBase keeps the scan bookkeeping every codec shares: boundary markers at the start
// and end of scanned intervals, the continuity flags over them, and the first and last header
// positions since the last repositioning.
#pragma once

#include <cstdint>

#include "NavCollection.h"
#include "NavParser.h"

namespace DMX {

class NavScanerBase : public NavParserNotify {
 public:
  NavScanerBase(const SPL::StreamID& id, NavCollection* collection) : NavParserNotify(id), m_pCollection(collection) {}

  // The parser was repositioned.
  void Reset() override;
  // Marks the start of an interval about to be parsed.
  virtual HRESULT StoreScanStart(int64_t llScanStart);
  // Marks every unit after the start up to and including the stop as continuous, with a marker
  // at the stop; S_FALSE for an empty interval.
  virtual HRESULT ScanIntervalDone(int64_t llScanStart, int64_t llScanStop);

  void NotePosition(int64_t pos);
  void GetPositions(int64_t* first, int64_t* last) const {
    *first = m_llPosFirst;
    *last = m_llPosLast;
  }
  bool IsScanActive() const { return m_bScanActive; }
  NavCollection* GetCollection() const { return m_pCollection; }

 protected:
  // Stores a header copy at its position; a unit that cannot be made is dropped.
  template <class Header>
  void Store(int64_t pos, int64_t pkt, int32_t type, const Header* header, int64_t time) {
    if (!header) return;
    auto* unit = new (std::nothrow) NavCollectionUnitTemplate<Header>(pkt, type, *header, time);
    if (!unit) return;
    m_pCollection->Add(pos, unit, m_bScanActive);
    NotePosition(pos);
  }

  NavCollection* m_pCollection;
  bool m_bScanActive = false;
  int64_t m_llPosFirst = kUndefined;
  int64_t m_llPosLast = kUndefined;
};

class NavScanerPES : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnPacket(int64_t pkt, int64_t pts) override;
};

class NavScanerVES : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnVESSeqHdr(int64_t pos, int64_t pkt, const SPL_VES::VESSeqHdr* h) override {
    Store(pos, pkt, E_TYPE_VESSEQHEADER, h, kUndefined);
  }
  void OnVESSeqExt(int64_t pos, int64_t pkt, const SPL_VES::VESSeqExt* h) override {
    Store(pos, pkt, E_TYPE_VESSEQHEADER_EXT, h, kUndefined);
  }
  void OnVESGop(int64_t pos, int64_t pkt, const SPL_VES::VESGop* h) override {
    Store(pos, pkt, E_TYPE_VESGOPHEADER, h, kUndefined);
  }
  void OnVESPictureHdr(int64_t pos, int64_t pkt, const SPL_VES::VESPictureHdr* h, int64_t pts) override {
    Store(pos, pkt, E_TYPE_VESPICTURE, h, pts);
  }
  void OnVESPictureCodingExt(int64_t pos, int64_t pkt, const SPL_VES::VESPictureCodingExt* h) override {
    Store(pos, pkt, E_TYPE_VESPICTURE_EXT, h, kUndefined);
  }
};

class NavScanerH264 : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnH264HdrSeqParSet(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSeqParSet* h) override {
    Store(pos, pkt, E_TYPE_H264SEQPARSET, h, kUndefined);
  }
  void OnH264HdrPictParSet(int64_t pos, int64_t pkt, const SPL_H264::H264HdrPictParSet* h) override {
    Store(pos, pkt, E_TYPE_H264PICTPARSET, h, kUndefined);
  }
  void OnH264HdrSEI(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSEI* h) override {
    Store(pos, pkt, E_TYPE_H264SEI, h, kUndefined);
  }
  void OnH264HdrAccessUD(int64_t pos, int64_t pkt, const SPL_H264::H264HdrAccessUD* h) override {
    Store(pos, pkt, E_TYPE_H264AUD, h, kUndefined);
  }
  void OnH264HdrSlice(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSlice* h, int64_t pts) override {
    Store(pos, pkt, E_TYPE_H264SLICE, h, pts);
  }
};

class NavScanerMPEG4 : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnMPEG4HdrVisObjSeqStart(int64_t pos, int64_t pkt, const SPL_MPEG4::MPEG4HdrVisObjSeqStart* h) override {
    Store(pos, pkt, E_TYPE_MPEG4VISOBJSEQSTART, h, kUndefined);
  }
  void OnMPEG4HdrVidObj(int64_t pos, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObj* h) override {
    Store(pos, pkt, E_TYPE_MPEG4VIDOBJ, h, kUndefined);
  }
  void OnMPEG4HdrVidObjLayer(int64_t pos, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjLayer* h) override {
    Store(pos, pkt, E_TYPE_MPEG4VIDOBJLAYER, h, kUndefined);
  }
  void OnMPEG4HdrVidObjPlane(int64_t pos, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjPlane* h, int64_t pts) override {
    Store(pos, pkt, E_TYPE_MPEG4VIDOBJPLANE, h, pts);
  }
};

class NavScanerH263 : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnH263HdrPicture(int64_t pos, int64_t pkt, const SPL_H263::H263HdrPicture* h, int64_t pts) override {
    Store(pos, pkt, E_TYPE_H263PICTURE, h, pts);
  }
};

class NavScanerVC1 : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnVC1HdrEntryPoint(int64_t pos, int64_t pkt, const SPL_VC1::VC1HdrEntryPoint* h) override {
    Store(pos, pkt, E_TYPE_VC1HDRENTRYPOINT, h, kUndefined);
  }
  void OnVC1HdrPictureLayer(int64_t pos, int64_t pkt, const SPL_VC1::VC1HdrPictureLayer* h, int64_t pts) override {
    Store(pos, pkt, E_TYPE_VC1HDRPICTURELAYER, h, pts);
  }
  void OnVC1HdrSequenceLayer(int64_t pos, int64_t pkt, const SPL_VC1::VC1HdrSequenceLayer* h) override {
    Store(pos, pkt, E_TYPE_VC1HDRSEQUENCELAYER, h, kUndefined);
  }
};

// Audio frames are stored without their time (the PES carries it).
class NavScanerAudio : public NavScanerBase {
 public:
  using NavScanerBase::NavScanerBase;
  void OnAESHdr(int64_t pos, int64_t pkt, const SPL_AES::AESHdr* h, int64_t) override {
    Store(pos, pkt, E_TYPE_AESHDR, h, kUndefined);
  }
  void OnAC3Hdr(int64_t pos, int64_t pkt, const SPL_AC3::AC3Hdr* h, int64_t) override {
    Store(pos, pkt, E_TYPE_AC3HDR, h, kUndefined);
  }
  void OnAACHdr(int64_t pos, int64_t pkt, const SPL_AAC::AACHdr* h, int64_t) override {
    Store(pos, pkt, E_TYPE_AACHDR, h, kUndefined);
  }
};

}  // namespace DMX
