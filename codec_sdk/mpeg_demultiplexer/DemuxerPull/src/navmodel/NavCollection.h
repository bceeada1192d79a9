// Navigation collections: a stream's headers found by scanning, keyed by their byte position,
// each unit marked whether it was found in one continuous run with the unit before it; and the
// per-codec collectors that walk a collection and build a group of pictures from it.
#pragma once

#include <cstdint>
#include <map>

#include "NavGop.h"
#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace DMX {

enum NavUnitType : int32_t {
  E_TYPE_UNKNOWN = 0,
  E_TYPE_SCAN_POS = 1,
  E_TYPE_PICTURE = 2,  // search value: any of the five picture types
  E_TYPE_PES = 3,
  E_TYPE_PACKHEADER = 4,
  E_TYPE_VESPICTURE = 5,
  E_TYPE_VESPICTURE_EXT = 6,
  E_TYPE_VESSEQHEADER = 7,
  E_TYPE_VESSEQHEADER_EXT = 8,
  E_TYPE_VESGOPHEADER = 9,
  E_TYPE_H264SEQPARSET = 10,
  E_TYPE_H264PICTPARSET = 11,
  E_TYPE_H264SEI = 12,
  E_TYPE_H264SLICE = 13,
  E_TYPE_H264AUD = 14,
  E_TYPE_MPEG4VIDOBJ = 15,
  E_TYPE_MPEG4VIDOBJLAYER = 16,
  E_TYPE_MPEG4VIDOBJPLANE = 17,
  E_TYPE_MPEG4VISOBJSEQSTART = 18,
  E_TYPE_H263PICTURE = 19,
  E_TYPE_VC1HDRENTRYPOINT = 20,
  E_TYPE_VC1HDRPICTURELAYER = 21,
  E_TYPE_VC1HDRSEQUENCELAYER = 22,
  E_TYPE_AESHDR = 23,
  E_TYPE_AC3HDR = 24,
  E_TYPE_AACHDR = 25,
  E_TYPE_PADDING = 26,
};

const char* NavUnitTypeName(int32_t type);
bool IsPictureType(int32_t type);

class NavCollectionVisitor;

class NavCollectionUnit {
 public:
  NavCollectionUnit(int64_t llStartPos, int32_t eType, int64_t rtTime)
      : m_eType(eType), m_llStartPos(llStartPos), m_rtTime(rtTime) {}
  virtual ~NavCollectionUnit() = default;
  virtual void Accept(int64_t key, NavCollectionVisitor* visitor);
  void DBG_LOG() const;
  void DBG_LOG(int64_t key) const;

  int32_t m_eType;
  bool m_bPrevValid = false;
  int64_t m_llStartPos;
  int64_t m_rtTime;
};

// A unit with a copy of the header it records.
template <class Header>
class NavCollectionUnitTemplate : public NavCollectionUnit, public Header {
 public:
  NavCollectionUnitTemplate(int64_t llStartPos, int32_t eType, const Header& header, int64_t rtTime)
      : NavCollectionUnit(llStartPos, eType, rtTime), Header(header) {}
  const Header& GetHeader() const { return *this; }
  void Accept(int64_t key, NavCollectionVisitor* visitor) override;
};

template <class H>
using NavUnit = NavCollectionUnitTemplate<H>;

// Every visit does nothing here; the collectors override those of their codec.
class NavCollectionVisitor {
 public:
  virtual void VisitVC1SequenceLayer(int64_t, NavUnit<SPL_VC1::VC1HdrSequenceLayer>*) {}
  virtual void VisitVC1PictureLayer(int64_t, NavUnit<SPL_VC1::VC1HdrPictureLayer>*) {}
  virtual void VisitVC1EntryPoint(int64_t, NavUnit<SPL_VC1::VC1HdrEntryPoint>*) {}
  virtual void VisitH263Picture(int64_t, NavUnit<SPL_H263::H263HdrPicture>*) {}
  virtual void VisitMPEG4VidObjPlane(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjPlane>*) {}
  virtual void VisitMPEG4VidObjLayer(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjLayer>*) {}
  virtual void VisitH264Slice(int64_t, NavUnit<SPL_H264::H264HdrSlice>*) {}
  virtual void VisitH264AccessUD(int64_t, NavUnit<SPL_H264::H264HdrAccessUD>*) {}
  virtual void VisitH264SEI(int64_t, NavUnit<SPL_H264::H264HdrSEI>*) {}
  virtual void VisitH264PictParSet(int64_t, NavUnit<SPL_H264::H264HdrPictParSet>*) {}
  virtual void VisitH264SeqParSet(int64_t, NavUnit<SPL_H264::H264HdrSeqParSet>*) {}
  virtual void VisitVESSeqExt(int64_t, NavUnit<SPL_VES::VESSeqExt>*) {}
  virtual void VisitVESSeqHdr(int64_t, NavUnit<SPL_VES::VESSeqHdr>*) {}
  virtual void VisitVESGop(int64_t, NavUnit<SPL_VES::VESGop>*) {}
  virtual void VisitVESPictureCodingExt(int64_t, NavUnit<SPL_VES::VESPictureCodingExt>*) {}
  virtual void VisitVESPictureHdr(int64_t, NavUnit<SPL_VES::VESPictureHdr>*) {}
  virtual void VisitOther(int64_t, NavCollectionUnit*) {}

  // The visit for a unit's header class (overloads chosen at compile time).
  void Dispatch(int64_t k, NavUnit<SPL_VC1::VC1HdrSequenceLayer>* u) { VisitVC1SequenceLayer(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VC1::VC1HdrPictureLayer>* u) { VisitVC1PictureLayer(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VC1::VC1HdrEntryPoint>* u) { VisitVC1EntryPoint(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H263::H263HdrPicture>* u) { VisitH263Picture(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_MPEG4::MPEG4HdrVidObjPlane>* u) { VisitMPEG4VidObjPlane(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_MPEG4::MPEG4HdrVidObjLayer>* u) { VisitMPEG4VidObjLayer(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H264::H264HdrSlice>* u) { VisitH264Slice(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H264::H264HdrAccessUD>* u) { VisitH264AccessUD(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H264::H264HdrSEI>* u) { VisitH264SEI(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H264::H264HdrPictParSet>* u) { VisitH264PictParSet(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_H264::H264HdrSeqParSet>* u) { VisitH264SeqParSet(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VES::VESSeqExt>* u) { VisitVESSeqExt(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VES::VESSeqHdr>* u) { VisitVESSeqHdr(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VES::VESGop>* u) { VisitVESGop(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VES::VESPictureCodingExt>* u) { VisitVESPictureCodingExt(k, u); }
  void Dispatch(int64_t k, NavUnit<SPL_VES::VESPictureHdr>* u) { VisitVESPictureHdr(k, u); }
  void Dispatch(int64_t k, NavCollectionUnit* u) { VisitOther(k, u); }

 protected:
  ~NavCollectionVisitor() = default;
};

template <class Header>
void NavCollectionUnitTemplate<Header>::Accept(int64_t key, NavCollectionVisitor* visitor) {
  if (visitor) visitor->Dispatch(key, this);
}

// Units by the position of their header, ascending. A scanner's collection owns its units
// (`Clear` destroys them); a collection of entries copied from another one owns nothing. The
// destructor never destroys units.
class NavCollection : public std::map<int64_t, NavCollectionUnit*> {
 public:
  using Map = std::map<int64_t, NavCollectionUnit*>;
  using It = Map::iterator;

  virtual ~NavCollection() = default;

  // Takes ownership. A unit already under the key is destroyed; its set m_bPrevValid carries over.
  void Add(int64_t key, NavCollectionUnit* unit, bool contiguous);
  void Clear();
  void DBG_LOG() const;
  // Copies an entry of another collection (same key, same unit); a present key is kept.
  void CopyEntry(const value_type& entry) { insert(entry); }

  // S_OK with `out` on the unit found; S_FALSE at an end, at the first unit or at a gap.
  virtual HRESULT FindNextOfType(It from, It& out, int32_t type, bool skipFirst);
  virtual HRESULT FindNextUnit(It from, It& out, bool skipFirst);
  virtual HRESULT FindPrevOfType(It from, It& out, int32_t type, bool stepFirst);
  virtual HRESULT FindPrevUnit(It from, It& out, bool stepFirst);
  virtual HRESULT FindNextTimed(It from, It& out, bool skipFirst);
  virtual HRESULT FindPrevTimed(It from, It& out, bool stepFirst);
  virtual bool IsIntervalValid(It from, It to);
  // The first unit whose key is above `key` and that unit's m_bPrevValid (false at the end).
  virtual It FindAfter(int64_t key, bool& contiguous);

 private:
  template <class Match>
  HRESULT FindNext(It from, It& out, bool skipFirst, Match match);
};

// Walkers of one collection into one group of pictures. The caller sets the group's byte range.
class NavCollector : public NavCollectionVisitor {
 public:
  virtual ~NavCollector() = default;

 protected:
  void SetPending(const NavCollectionUnit* unit) {
    if (m_llPending == kUndefined) m_llPending = unit->m_llStartPos;
  }
  // Position and presentation time of a new picture.
  void Place(NavPictureBase* pic, const NavCollectionUnit* unit) {
    pic->m_rtPTS = unit->m_rtTime;
    if (m_llPending != kUndefined) {
      pic->m_llPosition = m_llPending;
      m_llPending = kUndefined;
    } else {
      pic->m_llPosition = unit->m_llStartPos;
    }
  }
  static void Walk(NavCollection& collection, NavCollectionVisitor* visitor) {
    for (auto& [key, unit] : collection) unit->Accept(key, visitor);
  }

  int64_t m_llPending = kUndefined;
};

class NavCollectorMpeg : public NavCollector {
 public:
  NavCollectorMpeg(NavGopMpeg* gop, int32_t defaultDuration) : m_pGop(gop), m_nDefaultDuration(defaultDuration) {}
  ~NavCollectorMpeg() override { delete m_pPicture; }
  void Collect(NavCollection& collection);

  void VisitVESSeqHdr(int64_t, NavUnit<SPL_VES::VESSeqHdr>* u) override;
  void VisitVESSeqExt(int64_t, NavUnit<SPL_VES::VESSeqExt>* u) override;
  void VisitVESGop(int64_t, NavUnit<SPL_VES::VESGop>* u) override;
  void VisitVESPictureHdr(int64_t, NavUnit<SPL_VES::VESPictureHdr>* u) override;
  void VisitVESPictureCodingExt(int64_t, NavUnit<SPL_VES::VESPictureCodingExt>* u) override;

 private:
  void FinishPicture();

  NavGopMpeg* m_pGop;
  int32_t m_nDefaultDuration;
  NavPictureMpeg* m_pPicture = nullptr;
  int32_t m_nCurDuration = 0;
  bool m_bProgressiveSequence = false;
};

class NavCollectorH264 : public NavCollector {
 public:
  NavCollectorH264(NavGopH264* gop, const SPL_H264::H264HdrSeqParSet& sps, const SPL_H264::H264HdrPictParSet& pps);
  void Collect(NavCollection& collection);

  void VisitH264SeqParSet(int64_t, NavUnit<SPL_H264::H264HdrSeqParSet>* u) override;
  void VisitH264PictParSet(int64_t, NavUnit<SPL_H264::H264HdrPictParSet>* u) override { SetPending(u); }
  void VisitH264AccessUD(int64_t, NavUnit<SPL_H264::H264HdrAccessUD>* u) override { SetPending(u); }
  void VisitH264SEI(int64_t, NavUnit<SPL_H264::H264HdrSEI>* u) override;
  void VisitH264Slice(int64_t, NavUnit<SPL_H264::H264HdrSlice>* u) override;

 private:
  SPL_H264::H264HdrSeqParSet m_SPS;
  SPL_H264::H264HdrPictParSet m_PPS;
  NavGopH264* m_pGop;
  int32_t m_nDefaultDuration;
  int32_t m_nCurDuration;
  SPL_H264::H264StateSlices m_Slices;
};

class NavCollectorMPEG4 : public NavCollector {
 public:
  NavCollectorMPEG4(NavGopMPEG4* gop, const SPL_MPEG4::MPEG4HdrVidObjLayer& vol) : m_VOL(vol), m_pGop(gop) {}
  void Collect(NavCollection& collection);

  void VisitMPEG4VidObjLayer(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjLayer>* u) override;
  void VisitMPEG4VidObjPlane(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjPlane>* u) override;

 private:
  SPL_MPEG4::MPEG4HdrVidObjLayer m_VOL;
  NavGopMPEG4* m_pGop;
  int64_t m_llPrevIncrement = kUndefined;
  int64_t m_llTimeBase = 0;
};

class NavCollectorVC1 : public NavCollector {
 public:
  NavCollectorVC1(NavGopVC1* gop, const SPL_VC1::VC1HdrSequenceLayer& seq) : m_Seq(seq), m_pGop(gop) {}
  void Collect(NavCollection& collection);

  void VisitVC1SequenceLayer(int64_t, NavUnit<SPL_VC1::VC1HdrSequenceLayer>* u) override;
  void VisitVC1EntryPoint(int64_t, NavUnit<SPL_VC1::VC1HdrEntryPoint>* u) override { SetPending(u); }
  void VisitVC1PictureLayer(int64_t, NavUnit<SPL_VC1::VC1HdrPictureLayer>* u) override;

 private:
  SPL_VC1::VC1HdrSequenceLayer m_Seq;
  NavGopVC1* m_pGop;
  uint32_t m_nCounter = 0;
};

class NavCollectorH263 : public NavCollector {
 public:
  explicit NavCollectorH263(NavGopH263* gop) : m_pGop(gop) {}
  void Collect(NavCollection& collection);

  void VisitH263Picture(int64_t, NavUnit<SPL_H263::H263HdrPicture>* u) override;

 private:
  NavGopH263* m_pGop;
};

}  // namespace DMX
