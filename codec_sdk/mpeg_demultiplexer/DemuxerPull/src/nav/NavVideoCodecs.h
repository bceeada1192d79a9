// The codec parts of the video seek calculator: where the group of pictures holding a picture
// begins and ends in the collection, when a PTS order is broken, and whether a group's first
// picture starts decoding. MPEG-1/2 groups start at a sequence header, else a GOP header, else
// an I picture; H.264 groups start at the units that introduce an IDR picture.
#pragma once

#include "NavVideoCalculator.h"

namespace DMX {

// The scan intervals at a gap of the group walks. R is one second of data (bit rate / 8).
template <class Base>
class NavVideoGopWalks : public Base {
 public:
  using It = typename Base::It;
  using Base::Base;

 protected:
  int64_t OneSecond() const { return this->Bitrate() / 8; }
  void BackwardInterval(It g) {
    const It p = std::prev(g);
    const int64_t R = OneSecond();
    this->m_llScanStart = SubTime(g->first, p->first) > R ? g->first - R : p->second->m_llStartPos - 100;
    this->m_llScanStop = g->second->m_llStartPos + 100;
  }
  void ForwardInterval(It g, bool toUnitAfter) {
    const It p = std::prev(g);
    const int64_t R = OneSecond();
    this->m_llScanStart = p->second->m_llStartPos - 100;
    this->m_llScanStop =
        !toUnitAfter && SubTime(g->first, p->first) > R ? p->first + R : g->second->m_llStartPos + 100;
  }
  // The units [start, end) as a collection of their own (it owns nothing).
  void CopyRange(It start, It end, NavCollection& copy) {
    for (It it = start; it != end; ++it) copy.CopyEntry(*it);
  }
  int64_t EndPosition(It end) {
    NavCollection& c = this->C();
    if (end != c.end()) return end->second->m_llStartPos;
    return c.empty() ? kUndefined : std::prev(c.end())->second->m_llStartPos;
  }
  HRESULT Broken(It low, It hi) {
    DMX_TRACE(1, "GetNearestPictByPTS detected breaked sequence (low, hi)");
    low->second->DBG_LOG(low->first);
    hi->second->DBG_LOG(hi->first);
    if (this->Root()) this->Root()->m_Nav.m_eNavigationMethod = 0;
    return S_FALSE;
  }
};

template <class Base>
class NavScanerCalculatorVideoMpeg : public NavVideoGopWalks<Base> {
  using Walks = NavVideoGopWalks<Base>;

 public:
  using It = typename Base::It;
  NavScanerCalculatorVideoMpeg(NavCollection* collection, SRStreamVES* stream) : Walks(collection, stream), m_pVES(stream) {}

  // Both variants navigate by the stream itself, never by the host's GOP information.
  HRESULT GetScanInterval(int64_t* pStart, int64_t* pStop) override { return this->PlainScanInterval(pStart, pStop); }

  HRESULT IsSequenceBroken(It low, It hi) override {
    if (low->second->m_eType != E_TYPE_VESPICTURE || hi->second->m_eType != E_TYPE_VESPICTURE) {
      this->C().DBG_LOG();
      return VIDEO_FAIL(E_FAIL);
    }
    const NavCollectionUnit* l = low->second;
    const NavCollectionUnit* h = hi->second;
    if (l->m_llStartPos < h->m_llStartPos && static_cast<__int128>(l->m_rtTime) - h->m_rtTime > 30000000)
      return this->Broken(low, hi);
    return S_OK;
  }

  bool IsGopStartDecodable(const NavGopMpeg& gop) override {
    const auto* p = dynamic_cast<const NavPictureMpeg*>(gop.GetPicture(0));
    if (!p) return false;
    return p->pictureType == 1 || (!m_pVES->m_bHasIPictures && p->pictureType == 2);
  }

  HRESULT GetGopByPicture(It node, NavGopMpeg& gop, It* pBefore, It* pAfter) override {
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture");
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    gop.Reset();
    NavCollection& c = this->C();
    const It none = c.end();
    bool noPictureYet = true, needBack = false, needFwd = false;

    It it = node, seq = none, gopHdr = none, iPic = none, start = none;
    for (;;) {
      if (it != c.begin() && !it->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedBackwardScan");
        start = it;
        needBack = true;
        break;
      }
      const int32_t type = it->second->m_eType;
      if (type == E_TYPE_VESSEQHEADER) seq = it;
      if (type == E_TYPE_VESGOPHEADER) gopHdr = it;
      if (type == E_TYPE_VESPICTURE || it == c.begin()) {
        *pBefore = it;
        if (seq != none || gopHdr != none || iPic != none) {
          start = seq != none ? seq : gopHdr != none ? gopHdr : iPic;
          break;
        }
        if (type == E_TYPE_VESPICTURE) {
          const auto* u = dynamic_cast<const NavUnit<SPL_VES::VESPictureHdr>*>(it->second);
          if (!u) {
            DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS backward scan !pPicture");
            return E_FAIL;
          }
          if (u->pictureType == 1) iPic = it;
          noPictureYet = false;
        }
      }
      if (it == c.begin()) {
        start = it;
        break;
      }
      --it;
    }
    if (start == c.begin()) {
      needBack = false;
      *pBefore = start;
    } else if (needBack) {
      this->BackwardInterval(start);
    }

    It seq2 = none, gop2 = none, iPic2 = none, end = none;
    It f = std::next(node);
    while (f != c.end()) {
      if (!f->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedForwardScan");
        end = f;
        needFwd = true;
        break;
      }
      const bool wasNoPicture = noPictureYet;
      const int32_t type = f->second->m_eType;
      if (!noPictureYet) {
        if (type == E_TYPE_VESSEQHEADER) seq2 = f;
        if (type == E_TYPE_VESGOPHEADER) gop2 = f;
      }
      if (type == E_TYPE_VESPICTURE) {
        *pAfter = f;
        if (seq2 != none || gop2 != none || iPic2 != none) {
          end = seq2 != none ? seq2 : gop2 != none ? gop2 : iPic2;
          break;
        }
        const auto* u = dynamic_cast<const NavUnit<SPL_VES::VESPictureHdr>*>(f->second);
        if (!u) {
          DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS forward scan !pPicture");
          return E_FAIL;
        }
        if (!wasNoPicture && u->pictureType == 1) iPic2 = f;
        noPictureYet = false;
      }
      ++f;
    }
    if (end == c.end()) {
      *pAfter = end;
      needFwd = false;
    } else if (end == c.begin()) {
      needFwd = false;
    } else if (needFwd) {
      this->ForwardInterval(end, true);
    }
    if (needBack || needFwd) return S_FALSE;

    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture copy collection");
    NavCollection copy;
    this->CopyRange(start, end, copy);
    copy.DBG_LOG();
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture collector.Collect");
    NavCollectorMpeg(&gop, static_cast<int32_t>(m_pVES->m_lFrameDuration)).Collect(copy);
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture 1");
    gop.m_llPosGopStart = start->second->m_llStartPos;
    It prevPicture;
    const HRESULT hr = c.FindPrevOfType(start, prevPicture, E_TYPE_PICTURE, true);
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture 2");
    if (hr == S_FALSE) gop.m_llPosGopStart = 0;  // the input's first group is read from its start
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture 3");
    gop.m_llPosGopEnd = this->EndPosition(end);
    gop.DBG_LOG();
    return S_OK;
  }

 protected:
  // Navigation by GOP time codes (method 2) is answered by byte position.
  bool ByPTS() const override {
    return this->Root() && this->Root()->m_Nav.m_eNavigationMethod == 1 &&
           this->m_SeekPos.m_eFormat != NavSeekPosition::E_BYTE;
  }

  SRStreamVES* m_pVES;
};

template <class Base>
class NavScanerCalculatorVideoH264 : public NavVideoGopWalks<Base> {
  using Walks = NavVideoGopWalks<Base>;

 public:
  using It = typename Base::It;
  NavScanerCalculatorVideoH264(NavCollection* collection, SRStreamH264* stream) : Walks(collection, stream), m_pH264(stream) {}

  HRESULT IsSequenceBroken(It low, It hi) override {
    const auto* l = dynamic_cast<const NavUnit<SPL_H264::H264HdrSlice>*>(low->second);
    const auto* h = dynamic_cast<const NavUnit<SPL_H264::H264HdrSlice>*>(hi->second);
    if (!l || !h || l->m_eType != E_TYPE_H264SLICE || h->m_eType != E_TYPE_H264SLICE) return E_FAIL;
    if (l->m_llStartPos < h->m_llStartPos && l->m_rtTime > h->m_rtTime &&
        (l->pic_order_cnt_lsb > h->pic_order_cnt_lsb || static_cast<__int128>(l->m_rtTime) - h->m_rtTime > 30000000))
      return this->Broken(low, hi);
    return S_OK;
  }

  bool IsGopStartDecodable(const NavGopH264& gop) override {
    const auto* p = dynamic_cast<const NavPictureH264*>(gop.GetPicture(0));
    return p && (p->IsIntra() || !m_pH264->m_bHasIntraSlices);
  }

  HRESULT GetGopByPicture(It node, NavGopH264& gop, It* pBefore, It* pAfter) override {
    DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture");
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    gop.Reset();
    NavCollection& c = this->C();
    const It none = c.end();
    const SPL_H264::H264HdrSeqParSet& sps = m_pH264->m_Descriptor.seqParSet;
    SPL_H264::H264StateSlices state;
    bool noSliceYet = true, needBack = false, needFwd = false;
    DMX_TRACE(1, "NavScanerCalculatorVideoH264::GetGopByPicture it_nearest:");
    node->second->DBG_LOG(node->first);

    It it = node, start = node, idr = none;
    bool startFound = false;
    for (;;) {
      if (!it->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedBackwardScan");
        start = it;
        needBack = it != c.begin();
        break;
      }
      if (it->second->m_eType == E_TYPE_H264SLICE) {
        *pBefore = it;
        const auto* u = dynamic_cast<const NavUnit<SPL_H264::H264HdrSlice>*>(it->second);
        if (!u) {
          DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS backward scan !pPicture");
          return E_FAIL;
        }
        if (idr != none) {
          // Where does the picture after this slice's picture begin?
          state.Reset();
          bool first = true;
          It boundary = none;
          for (It f = it;; ++f) {
            if (f == c.end()) return VIDEO_FAIL(E_FAIL);
            if (const auto* s = dynamic_cast<const NavUnit<SPL_H264::H264HdrSlice>*>(f->second);
                s && f->second->m_eType == E_TYPE_H264SLICE) {
              state.ProcessSlice(s->GetHeader(), sps);
              if (!first && state.IsNewPicture()) {
                boundary = f;
                break;
              }
              first = false;
            }
            if (f == idr) break;
          }
          if (boundary != none) {
            It b = boundary;
            It lastSlice = none;
            while (b != c.begin()) {
              --b;
              if (b->second->m_eType == E_TYPE_H264SLICE) {
                lastSlice = b;
                break;
              }
            }
            start = lastSlice == none ? c.begin() : std::next(lastSlice);
            DMX_TRACE(1, "NavScanerCalculatorVideoH264::GetGopByPicture found low");
            start->second->DBG_LOG(start->first);
            startFound = true;
            break;
          }
        }
        if (u->IsIDR() && idr == none) {
          DMX_TRACE(1, "NavScanerCalculatorVideoH264::GetGopByPicture backward it_frame_prev:");
          idr = it;
        }
        noSliceYet = false;
      }
      if (it == c.begin()) {
        start = it;
        break;
      }
      --it;
    }
    (void)startFound;
    if (start == c.begin()) {
      needBack = false;
      *pBefore = start;
    } else if (needBack) {
      this->BackwardInterval(start);
    }

    It sei = none, spsU = none, pps = none, aud = none, end = none;
    auto forget = [&] { sei = spsU = pps = aud = none; };
    state.Reset();
    bool first = true;
    for (It f = start;; ++f) {
      if (f == c.end()) {
        end = c.end();
        break;
      }
      if (f != start && !f->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedForwardScan");
        end = f;
        needFwd = true;
        break;
      }
      const int32_t type = f->second->m_eType;
      if (!noSliceYet) {
        if (type == E_TYPE_H264SEI) sei = f;
        if (type == E_TYPE_H264SEQPARSET) spsU = f;
        if (type == E_TYPE_H264PICTPARSET) pps = f;
        if (type == E_TYPE_H264AUD) aud = f;
      }
      if (type != E_TYPE_H264SLICE) continue;
      *pAfter = f;
      const auto* s = dynamic_cast<const NavUnit<SPL_H264::H264HdrSlice>*>(f->second);
      if (!s) {
        DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS forward scan !pPicture");
        return E_FAIL;
      }
      state.ProcessSlice(s->GetHeader(), sps);
      if (first) {
        forget();
        first = false;
      } else if (state.IsNewPicture()) {
        if (!noSliceYet && s->IsIDR()) {
          end = f;
          for (It x : {sei, spsU, pps, aud})
            if (x != none && x->first < end->first) end = x;
          break;
        }
        forget();
        noSliceYet = false;
      }
    }
    if (end == c.end()) {
      *pAfter = end;
      needFwd = false;
    } else if (end == c.begin()) {
      needFwd = false;
    } else if (needFwd) {
      this->ForwardInterval(end, false);
    }
    if (needBack || needFwd) return S_FALSE;

    DMX_TRACE(1, "NavScanerCalculatorVideoH264::GetGopByPicture collect");
    NavCollection copy;
    this->CopyRange(start, end, copy);
    NavCollectorH264(&gop, sps, m_pH264->m_Descriptor.pictParSet).Collect(copy);
    if (NavPictureBase* p0 = gop.GetPicture(0)) gop.m_llPosGopStart = p0->m_llPosition;
    gop.m_llPosGopEnd = this->EndPosition(end);
    gop.DBG_LOG();
    return S_OK;
  }

 protected:
  SRStreamH264* m_pH264;
};

}  // namespace DMX
