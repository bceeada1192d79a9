// Groups of pictures. Index-side records (`PictureBase` in a `GOPBase`) and navigation-side
// records (`NavPictureBase`, one class per codec that is also a copy of that codec's picture
// header, in a `NavGopBase` or a per-codec group). A group keeps its pictures in decoding order
// and a second view keyed by display order, and lays out picture and presentation times.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "NavSeekPosition.h"
#include "spl/h263.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace DMX {

constexpr int32_t kDefaultFrameDuration = 333333;

// Time arithmetic on stream values wraps instead of overflowing: damaged time stamps give odd
// times, never undefined behaviour.
inline int64_t AddTime(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t SubTime(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The fields every picture record carries.
struct PictureFields {
  int64_t m_rtPTS = kUndefined;          // as the stream states it, or extrapolated by AssignPTS
  int64_t m_rtPictureTime = kUndefined;  // place on the navigation time line
  int32_t m_rtTimeDuration = kDefaultFrameDuration;
  int64_t m_llPosition = kUndefined;     // where reading must start to decode the picture
};

// Index-side picture with a display-order key chosen by its builder.
class PictureBase : public PictureFields {
 public:
  explicit PictureBase(int32_t nOrder) : m_nOrder(nOrder) {}
  virtual ~PictureBase() = default;
  virtual int32_t GetOrder() const { return m_nOrder; }
  virtual PictureBase* Clone() const;
  virtual void DBG_LOG() const;

  int32_t m_nDisplayIndex = 0;
  int32_t m_nOrder;
};

// Navigation-side picture; each codec class answers its own display-order key.
class NavPictureBase : public PictureFields {
 public:
  virtual ~NavPictureBase() = default;
  virtual int32_t GetOrder() const = 0;
  virtual NavPictureBase* Clone() const = 0;
  virtual void DBG_LOG() const;
};

class NavPictureMpeg : public NavPictureBase, public SPL_VES::VESPictureHdr {
 public:
  explicit NavPictureMpeg(const SPL_VES::VESPictureHdr& hdr) : SPL_VES::VESPictureHdr(hdr) {}
  int32_t GetOrder() const override { return temporal_reference & 0x3FF; }
  NavPictureBase* Clone() const override;
  void DBG_LOG() const override;
  bool IsI() const { return pictureType == 1; }
  bool IsP() const { return pictureType == 2; }
  bool IsB() const { return pictureType == 3; }
};

class NavPictureH264 : public NavPictureBase, public SPL_H264::H264HdrSlice {
 public:
  NavPictureH264(const SPL_H264::H264HdrSlice& slice, int32_t order) : SPL_H264::H264HdrSlice(slice), m_nOrder(order) {}
  int32_t GetOrder() const override { return m_nOrder; }
  NavPictureBase* Clone() const override;
  void DBG_LOG() const override;

  int32_t m_nOrder;
};

class NavPictureMPEG4 : public NavPictureBase, public SPL_MPEG4::MPEG4HdrVidObjPlane {
 public:
  NavPictureMPEG4(const SPL_MPEG4::MPEG4HdrVidObjPlane& vop, int32_t order)
      : SPL_MPEG4::MPEG4HdrVidObjPlane(vop), m_nOrder(order) {}
  int32_t GetOrder() const override { return m_nOrder; }
  NavPictureBase* Clone() const override;

  int32_t m_nOrder;
};

class NavPictureVC1 : public NavPictureBase, public SPL_VC1::VC1HdrPictureLayer {
 public:
  NavPictureVC1(const SPL_VC1::VC1HdrPictureLayer& pic, int32_t order) : SPL_VC1::VC1HdrPictureLayer(pic), m_nOrder(order) {}
  int32_t GetOrder() const override { return m_nOrder; }
  NavPictureBase* Clone() const override;
  virtual void SetOrder(int32_t order) { m_nOrder = order; }

  int32_t m_nOrder;
};

class NavPictureH263 : public NavPictureBase, public SPL_H263::H263HdrPicture {
 public:
  explicit NavPictureH263(const SPL_H263::H263HdrPicture& pic) : SPL_H263::H263HdrPicture(pic) {}
  int32_t GetOrder() const override { return temporalReference; }
  NavPictureBase* Clone() const override;
};

// The shape both group families share: pictures in decoding order (owned), the same pictures
// keyed by display order, the key range, the byte range and the presentation-time range.
template <class Picture>
class GroupOfPictures {
 public:
  using Map = std::map<int32_t, Picture*>;

  GroupOfPictures() = default;
  GroupOfPictures(const GroupOfPictures& g) { Assign(g); }
  GroupOfPictures& operator=(const GroupOfPictures& g) {
    Assign(g);
    return *this;
  }
  virtual ~GroupOfPictures() { DestroyPictures(); }

  // Takes ownership; a picture whose key is present already is destroyed.
  virtual void AddPicture(Picture* p) {
    if (!p) return;
    const int32_t k = p->GetOrder();
    if (m_mapByOrder.count(k)) {
      delete p;
      return;
    }
    if (m_Pictures.empty()) {
      first_ref = last_ref = k;
    } else if (k < first_ref) {
      first_ref = k;
    } else if (k > last_ref) {
      last_ref = k;
    }
    m_Pictures.push_back(p);
    m_mapByOrder.emplace(k, p);
  }
  virtual bool CheckPicture(const Picture*) const { return true; }
  virtual bool HasRefToPrevGop(const Picture*) const { return false; }
  virtual void DBG_LOG() const;

  int GetCount() const { return static_cast<int>(m_Pictures.size()); }
  Picture* GetPicture(int index) const {
    return index >= 0 && index < GetCount() ? m_Pictures[static_cast<size_t>(index)] : nullptr;
  }
  int32_t GetFirstRef() const { return first_ref; }
  int32_t GetLastRef() const { return last_ref; }
  const Map& ByOrder() const { return m_mapByOrder; }

  Picture* FindByOrder(int32_t order) const {
    auto it = m_mapByOrder.find(order);
    return it == m_mapByOrder.end() ? nullptr : it->second;
  }
  Picture* FindByPTS(int64_t time) const {
    for (const auto& [k, p] : m_mapByOrder) {
      const __int128 end = static_cast<__int128>(p->m_rtPTS) + p->m_rtTimeDuration;
      if (p->m_rtPTS <= time && end > time) return p;
    }
    return nullptr;
  }

  // The picture with the first key (or the next key above it) starts at `start`; all others are
  // laid edge to edge before and after it in display order.
  void AssignPictureTimes(int32_t firstKey, int64_t start) {
    auto s = m_mapByOrder.lower_bound(firstKey);
    int64_t t = start;
    for (auto it = s; it != m_mapByOrder.end(); ++it) {
      it->second->m_rtPictureTime = t;
      t = AddTime(t, it->second->m_rtTimeDuration);
    }
    t = start;
    for (auto it = s; it != m_mapByOrder.begin();) {
      --it;
      t = SubTime(t, it->second->m_rtTimeDuration);
      it->second->m_rtPictureTime = t;
    }
  }

  // Extrapolates presentation times from `anchor` (the first picture in display order) or, when
  // it is undefined, from the first picture in display order that states one.
  void AssignPTS(int64_t anchor) {
    auto a = m_mapByOrder.begin();
    int64_t value = anchor;
    if (anchor == kUndefined) {
      while (a != m_mapByOrder.end() && a->second->m_rtPTS == kUndefined) ++a;
      if (a == m_mapByOrder.end()) return;
      value = a->second->m_rtPTS;
    }
    if (a == m_mapByOrder.end()) return;
    int64_t t = value;
    for (auto it = a; it != m_mapByOrder.end(); ++it) {
      it->second->m_rtPTS = t;
      t = AddTime(t, it->second->m_rtTimeDuration);
    }
    t = value;
    for (auto it = a; it != m_mapByOrder.begin();) {
      --it;
      t = SubTime(t, it->second->m_rtTimeDuration);
      it->second->m_rtPTS = t;
    }
    if (Picture* f = FindByOrder(first_ref)) m_rtPtsStart = f->m_rtPTS;
    if (Picture* l = FindByOrder(last_ref)) m_rtPtsEnd = AddTime(l->m_rtPTS, l->m_rtTimeDuration);
  }

  // Destroys every picture; the key range and the byte and time ranges stay.
  void ClearPictures() {
    DestroyPictures();
    m_Pictures.clear();
    m_mapByOrder.clear();
  }
  HRESULT Reset() {
    m_llPosGopStart = m_llPosGopEnd = kUndefined;
    m_rtPtsStart = m_rtPtsEnd = kUndefined;
    ClearPictures();
    first_ref = last_ref = 0;
    return S_OK;
  }

 protected:
  void Assign(const GroupOfPictures& g) {
    if (&g == this) return;
    ClearPictures();
    for (Picture* p : g.m_Pictures)
      if (Picture* c = static_cast<Picture*>(p->Clone())) AddPicture(c);
    m_llPosGopStart = g.m_llPosGopStart;
    m_llPosGopEnd = g.m_llPosGopEnd;
    m_rtPtsStart = g.m_rtPtsStart;
    m_rtPtsEnd = g.m_rtPtsEnd;
  }
  void DestroyPictures() {
    for (Picture* p : m_Pictures) delete p;
  }

  std::deque<Picture*> m_Pictures;

 public:
  int64_t m_llPosGopStart = kUndefined;
  int64_t m_llPosGopEnd = kUndefined;
  int64_t m_rtPtsStart = kUndefined;
  int64_t m_rtPtsEnd = kUndefined;
  int32_t first_ref = 0;
  int32_t last_ref = 0;

 protected:
  Map m_mapByOrder;
};

void LogGopLine(int32_t firstRef, int32_t lastRef, int64_t start, int64_t end);

template <class Picture>
void GroupOfPictures<Picture>::DBG_LOG() const {
  LogGopLine(first_ref, last_ref, m_llPosGopStart, m_llPosGopEnd);
  for (const Picture* p : m_Pictures) p->DBG_LOG();
}

// Decoding rank to display rank for a group whose stream states no display order (VC-1): a
// picture that is no reference shows before the reference that precedes it in decoding order.
// `setOrder(picture, key)` sets a picture's key; the group is rebuilt with the new keys.
template <class Gop, class IsReference, class SetOrder>
void OrderForDisplay(Gop& gop, IsReference isReference, SetOrder setOrder) {
  Gop copy(gop);
  int32_t n = 0;
  decltype(copy.GetPicture(0)) lastRef = nullptr;
  for (int i = 0; i < copy.GetCount(); ++i, ++n) {
    auto* p = copy.GetPicture(i);
    if (!lastRef || isReference(p)) {
      setOrder(p, n);
      lastRef = p;
    } else {
      setOrder(p, lastRef->GetOrder());
      setOrder(lastRef, n);
    }
  }
  gop = copy;
}

class GOPBase : public GroupOfPictures<PictureBase> {
 public:
  PictureBase* GetLastByOrder() const { return m_mapByOrder.empty() ? nullptr : m_mapByOrder.rbegin()->second; }
  void AssignDisplayIndex() {
    int32_t n = 0;
    for (auto& [k, p] : m_mapByOrder) p->m_nDisplayIndex = n++;
  }
};

class NavGopBase : public GroupOfPictures<NavPictureBase> {
 public:
  int64_t GetPosGopStart() const { return m_llPosGopStart; }
  int64_t GetPosGopEnd() const { return m_llPosGopEnd; }
  void SetPosGopStart(int64_t pos) { m_llPosGopStart = pos; }
  void SetPosGopEnd(int64_t pos) { m_llPosGopEnd = pos; }
  void GetPtsRange(int64_t* start, int64_t* end) const {
    if (start) *start = m_rtPtsStart;
    if (end) *end = m_rtPtsEnd;
  }
  // The picture of the smallest key up to 65535 (ties: the later in decoding order), or null.
  NavPictureBase* GetMinOrderPicture() const;
  // The picture of the largest non-negative key (ties: the later in decoding order), or null.
  NavPictureBase* GetMaxOrderPicture() const;
};

class NavGopMpeg : public NavGopBase {
 public:
  NavGopMpeg() = default;
  // The group times are written by the MPEG collector only; copies leave them undefined.
  NavGopMpeg(const NavGopMpeg& g) : NavGopBase(g) {}
  NavGopMpeg& operator=(const NavGopMpeg& g) {
    NavGopBase::operator=(g);
    return *this;
  }
  // An open-group B picture: fewer than two I or P pictures precede it in this group.
  bool HasRefToPrevGop(const NavPictureBase* p) const override;

  int64_t m_rtGopTime = kUndefined;
  int64_t m_rtRunningTime = kUndefined;
};

class NavGopH264 : public NavGopBase {
 public:
  bool HasRefToPrevGop(const NavPictureBase* p) const override;
};

class NavGopMPEG4 : public NavGopBase {};
class NavGopVC1 : public NavGopBase {};
class NavGopH263 : public NavGopBase {};

}  // namespace DMX
