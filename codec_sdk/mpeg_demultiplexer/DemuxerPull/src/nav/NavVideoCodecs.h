// The codec parts of the video seek calculator: where the group of pictures holding a picture
// begins and ends in the collection, when a PTS order is broken, and whether a group's first
// picture starts decoding. MPEG-1/2 groups start at a sequence header, else a GOP header, else
// an I picture; H.264 groups start at the units that introduce an IDR or an I picture (open groups).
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
  // The unit g must not be the collection's first, as std::prev(g) is read; ScanNeeded rules that
  // case out before it calls.
  void BackwardInterval(It g) {
    const It p = std::prev(g);
    const int64_t R = OneSecond();
    // With a bit rate of 8,000,000, R is 1,000,000. A gap from 4,000,000 to 10,000,000 is wider
    // than R, so the scan covers just its last second, from 9,000,000. A gap from 9,400,000 to
    // 10,000,000 is covered whole, from 100 bytes ahead of the unit before it. The stop lies 100
    // bytes past the start of g, so the scan overlaps a unit that is already known.
    this->m_llScanStart = SubTime(g->first, p->first) > R ? g->first - R : p->second->m_llStartPos - 100;
    this->m_llScanStop = g->second->m_llStartPos + 100;
  }
  // Mirrors BackwardInterval for a gap after the group: the scan begins at the near side and, if
  // the gap is wider than R, stops one second past the unit before it. With toUnitAfter set it
  // runs through to g however wide the gap is.
  void ForwardInterval(It g, bool toUnitAfter) {
    const It p = std::prev(g);
    const int64_t R = OneSecond();
    this->m_llScanStart = p->second->m_llStartPos - 100;
    this->m_llScanStop =
        !toUnitAfter && SubTime(g->first, p->first) > R ? p->first + R : g->second->m_llStartPos + 100;
  }
  // Steps 3 and 5 of every walk: a group that starts at the first unit or ends at the end
  // needs no scan there; otherwise the gap's interval (the forward one is set last). True when
  // a scan is needed.
  bool ScanNeeded(It start, It end, bool needBack, bool needFwd, It* pBefore, It* pAfter, bool mpegForward) {
    // There is one pair of scan bounds, so when both sides have a gap the forward interval
    // overwrites the backward one. The backward gap keeps its cleared m_bPrevValid, and a later
    // walk that meets it asks for it again.
    NavCollection& c = this->C();
    // Besides dropping the scan, this sets *pBefore to begin() and, below, *pAfter to end().
    // CompleteSeekGOP compares against exactly these values to tell that there is no neighbouring
    // group on that side.
    if (start == c.begin()) {
      needBack = false;
      *pBefore = start;
    } else if (needBack) {
      BackwardInterval(start);
    }
    if (end == c.end()) {
      *pAfter = end;
      // ForwardInterval would dereference end, so the past-the-end iterator must not reach it.
      needFwd = false;
    } else if (end == c.begin()) {
      // No unit lies before begin(), so there is nothing from which ForwardInterval could measure
      // a gap.
      needFwd = false;
    } else if (needFwd) {
      ForwardInterval(end, mpegForward);
    }
    return needBack || needFwd;
  }
  // The units [start, end) as a collection of their own (it owns nothing).
  void CopyRange(It start, It end, NavCollection& copy) {
    for (It it = start; it != end; ++it) copy.CopyEntry(*it);
  }
  // For a group that runs to the collection's end, the result is the start position of the last
  // unit, so the bytes of that unit lie beyond it. An empty collection gives kUndefined.
  int64_t EndPosition(It end) {
    NavCollection& c = this->C();
    if (end != c.end()) return end->second->m_llStartPos;
    return c.empty() ? kUndefined : std::prev(c.end())->second->m_llStartPos;
  }
  HRESULT Broken(It low, It hi) {
    DMX_TRACE(1, "GetNearestPictByPTS detected breaked sequence (low, hi)");
    low->second->DBG_LOG(low->first);
    hi->second->DBG_LOG(hi->first);
    // Method 0 makes ByPTS and ByGopTime false from now on, for every calculator that shares this
    // root. The S_FALSE below is a success code, so FAILED() does not catch it; callers have to
    // compare with S_OK.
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

  // Both variants navigate by the stream itself (by PTS, GOP time codes or byte position),
  // never by the host's GOP information.
  HRESULT GetScanInterval(int64_t* pStart, int64_t* pStop) override { return this->PlainScanInterval(pStart, pStop); }

  // Both units must be pictures. The order counts as broken when the picture earlier in the file
  // has a time more than 30000000 units later than the other. Smaller inversions are tolerated,
  // since pictures stored in decoding order need not have rising display times: 35,000,000 before
  // 10,000,000 passes, 45,000,000 before 10,000,000 does not.
  HRESULT IsSequenceBroken(It low, It hi) override {
    if (low->second->m_eType != E_TYPE_VESPICTURE || hi->second->m_eType != E_TYPE_VESPICTURE) {
      this->C().DBG_LOG();
      return VIDEO_FAIL(E_FAIL);
    }
    const NavCollectionUnit* l = low->second;
    const NavCollectionUnit* h = hi->second;
    // The 128-bit subtraction cannot overflow, whatever 64-bit values the two times hold.
    if (l->m_llStartPos < h->m_llStartPos && static_cast<__int128>(l->m_rtTime) - h->m_rtTime > 30000000)
      return this->Broken(low, hi);
    return S_OK;
  }

  bool IsGopStartDecodable(const NavGopMpeg& gop) override {
    const auto* p = dynamic_cast<const NavPictureMpeg*>(gop.GetPicture(0));
    if (!p) return false;
    return p->pictureType == 1 || (!m_pVES->m_bHasIPictures && p->pictureType == 2);
  }

  // Walks back from node to the group's first unit, then forward to the first unit of the next
  // group, and collects the units between. S_OK means gop is filled; S_FALSE means a gap was met,
  // gop is still empty and m_llScanStart and m_llScanStop hold the bytes to scan before trying
  // again.
  HRESULT GetGopByPicture(It node, NavGopMpeg& gop, It* pBefore, It* pAfter) override {
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture");
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    gop.Reset();
    NavCollection& c = this->C();
    const It none = c.end();
    bool noPictureYet = true, needBack = false, needFwd = false;

    It it = node, seq = none, gopHdr = none, iPic = none, start = none;
    for (;;) {
      // A cleared m_bPrevValid marks a gap ahead of the unit, so headers or pictures may be absent
      // there and the walk must not step across. The first unit is exempt, having nothing before
      // it.
      if (it != c.begin() && !it->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedBackwardScan");
        start = it;
        needBack = true;
        break;
      }
      const int32_t type = it->second->m_eType;
      if (type == E_TYPE_VESSEQHEADER) seq = it;
      if (type == E_TYPE_VESGOPHEADER) gopHdr = it;
      // A start candidate is not final until the previous picture is reached, because a sequence
      // header can still lie ahead of a GOP header. For P, SEQ, GOP, I, B with node at B, the walk
      // notes I, GOP and SEQ, and at P it picks SEQ.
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
          // Stays true when node is a header with no picture of its group behind it. The forward
          // walk then knows that the next picture still belongs to this group.
          noPictureYet = false;
        }
      }
      if (it == c.begin()) {
        start = it;
        break;
      }
      --it;
    }

    // The end is exclusive: it is the first unit of the next group. If the loop runs out of units
    // it keeps the value none, which equals c.end() and is treated as the end of the collection.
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
      // Headers met before the group's first picture are its own, not those of the next group, so
      // they must not become end candidates.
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
    if (this->ScanNeeded(start, end, needBack, needFwd, pBefore, pAfter, true)) return S_FALSE;

    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture copy collection");
    NavCollection copy;
    this->CopyRange(start, end, copy);
    copy.DBG_LOG();
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture collector.Collect");
    NavCollectorMpeg(&gop, static_cast<int32_t>(m_pVES->m_lFrameDuration)).Collect(copy);
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::GetGopByPicture 1");
    gop.m_llPosGopStart = start->second->m_llStartPos;
    It prevPicture;
    // S_FALSE here stands for no earlier picture. The start then moves to position 0, so that any
    // bytes ahead of the first collected unit are part of the first group.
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
  bool ByPTS() const override { return Method() == 1; }
  // Navigation method 2: by the time codes of the GOP headers (elementary streams whose
  // PTS cannot be used).
  bool ByGopTime() const { return Method() == 2; }
  // Seeks by byte position, and calculators without a root, yield 0 and so use neither PTS nor GOP
  // time codes.
  int32_t Method() const {
    if (!this->Root() || this->m_SeekPos.m_eFormat == NavSeekPosition::E_BYTE) return 0;
    return this->Root()->m_Nav.m_eNavigationMethod;
  }
  int64_t FirstGopTime() const { return m_pVES->m_rtFirstGopTime != kUndefined ? m_pVES->m_rtFirstGopTime : 0; }
  uint32_t FrameDuration() const { return static_cast<uint32_t>(m_pVES->m_lFrameDuration); }

  // The method is read afresh here and in CompleteSeek. Once Broken has set it to 0, a repeated
  // search takes the Walks path instead of the time codes.
  HRESULT FindNearest(It& nearest) override {
    return ByGopTime() ? GetNearestUnitByGOP(nearest) : Walks::FindNearest(nearest);
  }
  HRESULT CompleteSeek(It nearest) override { return ByGopTime() ? CompleteSeekGOP(nearest) : Walks::CompleteSeek(nearest); }

  // The GOP header units, compared by their time codes.
  struct GopKeys {
    // Adapter through which NearestByTime searches GOP headers instead of pictures. It borrows the
    // calculator and lives on the stack of GetNearestUnitByGOP, so it must not be kept beyond that
    // call.
    NavScanerCalculatorVideoMpeg* self;
    HRESULT Next(It from, It& out, bool skip) { return self->C().FindNextOfType(from, out, E_TYPE_VESGOPHEADER, skip); }
    HRESULT Prev(It from, It& out, bool step) { return self->C().FindPrevOfType(from, out, E_TYPE_VESGOPHEADER, step); }
    // Derives the key from the header's time code and the stream's frame duration. A header whose
    // time is undefined gives E_FAIL, so it cannot serve as a key.
    HRESULT Time(It u, int64_t* t) {
      const auto* g = dynamic_cast<const NavUnit<SPL_VES::VESGop>*>(u->second);
      if (!g) return VIDEO_FAIL(E_FAIL);
      *t = g->GetTime(self->FrameDuration());
      return *t == kUndefined ? E_FAIL : S_OK;
    }
    HRESULT Broken(It low, It hi) { return self->IsGopSequenceBroken(low, hi); }
  };

 public:
  // Must run before a search by GOP time. Time codes need not begin at zero, so the target is
  // shifted by the time of the first GOP: a target of 50,000,000 with a first GOP at 900,000,000
  // becomes 950,000,000. The shift is taken now; a first GOP time learned later has no effect
  // until the next call.
  void SetSeekData(const NavSeekPosition& pos) override {
    Walks::SetSeekData(pos);
    m_SeekPosGop = pos;
    m_SeekPosGop.m_rtTime = AddTime(pos.m_rtTime, FirstGopTime());
    DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::SetSeekData");
    m_SeekPosGop.DBG_LOG();
  }
  const NavSeekPosition& GetSeekPosGop() const { return m_SeekPosGop; }

  // Both the target and the origin passed on are on the time-code line; mixing in the unshifted
  // m_SeekPos would be off by FirstGopTime().
  HRESULT GetNearestUnitByGOP(It& nearest) {
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    DMX_TRACE(1, "GetNearestUnitByGOP");
    GopKeys keys{this};
    return this->NearestByTime(nearest, keys, m_SeekPosGop.m_rtTime, FirstGopTime());
  }

  HRESULT IsGopSequenceBroken(It low, It hi) {
    if (low->second->m_eType != E_TYPE_VESGOPHEADER || hi->second->m_eType != E_TYPE_VESGOPHEADER) {
      this->C().DBG_LOG();
      low->second->DBG_LOG(low->first);
      return VIDEO_FAIL(E_FAIL);
    }
    const NavCollectionUnit* l = low->second;
    const NavCollectionUnit* h = hi->second;
    // Units without a time say nothing about the order.
    if (l->m_rtTime == kUndefined || h->m_rtTime == kUndefined) return S_OK;
    if (l->m_llStartPos < h->m_llStartPos && static_cast<__int128>(l->m_rtTime) - h->m_rtTime > 30000000)
      return this->Broken(low, hi);
    return S_OK;
  }

  // A group's span on the time-code line: [its GOP header's time, that time advanced by every
  // picture since), its pictures timed from the header's time.
  static HRESULT GopTimeSpan(NavGopMpeg& g, int64_t* s, int64_t* e) {
    // Without a header time, or with a picture duration that left the running time undefined, the
    // group has no place on this line.
    if (g.m_rtGopTime == kUndefined || g.m_rtRunningTime == kUndefined) return E_FAIL;
    // Changes the group itself: its pictures carry time-code times afterwards. Every group
    // therefore has to pass through here before StoreAtTime gets it together with a target on the
    // same line.
    g.AssignPTS(g.m_rtGopTime);
    *s = g.m_rtGopTime;
    *e = g.m_rtRunningTime;
    return S_OK;
  }

  // The time completion on the time-code line. A group that cannot start decoding gives way to
  // the one before it (the one after it at the collection's first group); a group met again
  // ends the search with E_FAIL, since no decodable one lies within reach.
  HRESULT CompleteSeekGOP(It nearest) {
    DMX_TRACE(1, "CSeekScanerCalculatorVideo::CompleteSeekPTS");
    NavGopMpeg gop;
    It before, after;
    const int64_t T = m_SeekPosGop.m_rtTime;
    HRESULT hr = this->WalkGroups(nearest, T, gop, before, after, false, &GopTimeSpan);
    if (hr != S_OK) return hr;
    NavCollection& c = this->C();
    std::vector<int64_t> visited;
    for (int step = 0; !this->IsGopStartDecodable(gop); ++step) {
      // Groups are told apart by their start position. If the groups at 0 and 5000 both cannot
      // start decoding, the search goes from 0 forward to 5000 and from there back to 0, which is
      // found in the list and ends it.
      visited.push_back(gop.m_llPosGopStart);
      It at;
      // Relies on ScanNeeded having set before to begin() or after to end() when the group touches
      // that edge of the collection.
      if (before != c.begin())
        at = before;
      else if (after != c.end())
        at = after;
      else
        break;  // the only group: kept
      hr = this->GetGopByPicture(at, gop, &before, &after);
      // S_FALSE leaves here too, with the interval of the gap that GetGopByPicture ran into.
      if (hr != S_OK) return hr;
      int64_t s, e;
      // The replacement group was collected anew, so its pictures have to be put on the time-code
      // line again.
      if (GopTimeSpan(gop, &s, &e) != S_OK) return VIDEO_FAIL(E_FAIL);
      // The step limit bounds the search even when each group met is a new one.
      if (step >= Walks::kMaxGopWalk || std::find(visited.begin(), visited.end(), gop.m_llPosGopStart) != visited.end()) {
        DMX_TRACE(1, "NavScanerCalculatorVideoMpeg::CompleteSeekGOP no decodable group");
        return VIDEO_FAIL(E_FAIL);
      }
    }
    return this->StoreAtTime(gop, before, T);
  }

 protected:
  SRStreamVES* m_pVES;
  // The seek position with its time moved onto the time-code line; written by SetSeekData alone.
  NavSeekPosition m_SeekPosGop;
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

  // Any first picture will do in a stream without intra slices, as no group there could offer an
  // intra start. A group without pictures is never decodable.
  bool IsGopStartDecodable(const NavGopH264& gop) override {
    const auto* p = dynamic_cast<const NavPictureH264*>(gop.GetPicture(0));
    return p && (p->IsIntra() || !m_pH264->m_bHasIntraSlices);
  }

  // Whether decoding starts at the picture of the slice unit `slice`: an IDR picture, or an I
  // picture (its slices all intra, or its first slice intra behind a recovery point SEI of its
  // access unit), as decoders start at an open group's I picture. The walks stop at gaps.
  bool StartsGroup(It slice) {
    using Slice = NavUnit<SPL_H264::H264HdrSlice>;
    // Gives null for other unit types. The iterator first starts at a slice and moves only to
    // slices, so its uses of asSlice(first) below need no null test.
    const auto asSlice = [](It i) -> const Slice* {
      return i->second->m_eType == E_TYPE_H264SLICE ? dynamic_cast<const Slice*>(i->second) : nullptr;
    };
    const Slice* u = asSlice(slice);
    if (!u) return false;
    if (u->IsIDR()) return true;
    const SPL_H264::H264HdrSeqParSet& sps = m_pH264->m_Descriptor.seqParSet;
    NavCollection& c = this->C();
    // Back to the picture's first slice, then over the units before it to the previous picture.
    It first = slice;
    bool allIntra = u->IsIntra(), recovery = false;
    // The flag of i tells about the link to the unit before it, so it is tested before stepping
    // back.
    for (It i = slice; i != c.begin() && i->second->m_bPrevValid;) {
      --i;
      if (const Slice* s = asSlice(i)) {
        // The slice s belongs to the previous picture. Until this point the loop also passes the
        // units between the two pictures, which is how an SEI ahead of the first slice is seen.
        if (SPL_H264::H264StateSlices::IsFirstSliceOfNewPicture(*s, asSlice(first)->GetHeader(), sps)) break;
        allIntra = allIntra && s->IsIntra();
        first = i;
      } else if (i->second->m_eType == E_TYPE_H264SEI) {
        if (const auto* sei = dynamic_cast<const NavUnit<SPL_H264::H264HdrSEI>*>(i->second); sei && sei->HasPayloadType(6))
          recovery = true;
      }
    }
    if (!asSlice(first)->IsIntra()) return false;
    // A recovery point makes an intra first slice enough: a picture with slices I, P starts a
    // group behind such an SEI, but not without it.
    if (recovery) return true;
    // Forward over the picture's other slices.
    It last = slice;
    // Skipped once a non-intra slice is known. At a gap or the collection's end the verdict rests
    // on the slices seen so far.
    for (It i = std::next(slice); allIntra && i != c.end() && i->second->m_bPrevValid; ++i) {
      const Slice* s = asSlice(i);
      if (!s) continue;
      if (SPL_H264::H264StateSlices::IsFirstSliceOfNewPicture(asSlice(last)->GetHeader(), *s, sps)) break;
      allIntra = s->IsIntra();
      last = i;
    }
    return allIntra;
  }

  // Unlike the MPEG walk, the forward pass begins at the group's start rather than after node,
  // because the slice state has to see the slices in order to tell where pictures change. Results
  // and scan bounds are handed back in the same way.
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
        // At the first unit a cleared flag is no gap to fill, so it simply becomes the start.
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
        // The slice in idr may be any slice of its picture, so an earlier slice does not prove
        // that the previous picture was reached. The slices from here up to idr are replayed. With
        // P, AUD, SPS, a, b, where a and b are slices of one IDR picture and idr is b, the replay
        // from a finds no change; the one from P finds the boundary at a.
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
              // The first slice after Reset has no predecessor to differ from, so its answer is
              // ignored.
              if (!first && state.IsNewPicture()) {
                boundary = f;
                break;
              }
              first = false;
            }
            if (f == idr) break;
          }
          if (boundary != none) {
            // From the boundary slice back to the slice before it; the unit after that one is the
            // start. The parameter sets, SEI and delimiter ahead of the picture thereby join its
            // group: in the example above, start is the AUD.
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
        if (idr == none && StartsGroup(it)) {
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

    It sei = none, spsU = none, pps = none, aud = none, end = none;
    // Drops the units noted so far, as they belong to a picture inside the group and must not pull
    // the end back to it.
    auto forget = [&] { sei = spsU = pps = aud = none; };
    state.Reset();
    bool first = true;
    for (It f = start;; ++f) {
      if (f == c.end()) {
        end = c.end();
        break;
      }
      // A gap ahead of start is the backward walk's concern, hence the exemption.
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
        if (!noSliceYet && StartsGroup(f)) {
          end = f;
          // The end moves to the earliest unit noted ahead of the new picture, so its headers go
          // to the next group. With AUD at 900, SPS at 906, PPS at 930 and the slice at 960, end
          // becomes 900. The test against none comes first because c.end() cannot be dereferenced.
          for (It x : {sei, spsU, pps, aud})
            if (x != none && x->first < end->first) end = x;
          break;
        }
        forget();
        noSliceYet = false;
      }
    }
    if (this->ScanNeeded(start, end, needBack, needFwd, pBefore, pAfter, false)) return S_FALSE;

    DMX_TRACE(1, "NavScanerCalculatorVideoH264::GetGopByPicture collect");
    NavCollection copy;
    this->CopyRange(start, end, copy);
    NavCollectorH264(&gop, sps, m_pH264->m_Descriptor.pictParSet).Collect(copy);
    // The start is taken from the first collected picture, not from the unit at start as in the
    // other walks; a group without pictures skips this step.
    if (NavPictureBase* p0 = gop.GetPicture(0)) gop.m_llPosGopStart = p0->m_llPosition;
    gop.m_llPosGopEnd = this->EndPosition(end);
    gop.DBG_LOG();
    return S_OK;
  }

 protected:
  SRStreamH264* m_pH264;
};

// H.263 and MPEG-4 Part 2: groups run from the unit after the last picture before an I picture
// to the unit before the picture after the next I picture. `Traits` names the picture header,
// its unit type, the I test and the collector.
template <class TGop, class Traits>
class NavScanerCalculatorVideoIFrames : public NavVideoGopWalks<NavScanerCalculatorVideoBase<TGop>> {
  using Walks = NavVideoGopWalks<NavScanerCalculatorVideoBase<TGop>>;

 public:
  using It = typename Walks::It;
  using Walks::Walks;

  // No order check for these codecs: navigation by PTS is never switched off from here.
  HRESULT IsSequenceBroken(It, It) override { return S_OK; }

  HRESULT GetGopByPicture(It node, TGop& gop, It* pBefore, It* pAfter) override {
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    gop.Reset();
    NavCollection& c = this->C();
    const It none = c.end();
    bool needBack = false, needFwd = false;
    It it = node, iPic = none, start = none;
    for (;;) {
      if (!it->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedBackwardScan");
        // The unit after the gap also serves as *pBefore, whether or not it is a picture.
        start = *pBefore = it;
        needBack = it != c.begin();
        break;
      }
      if (it->second->m_eType == Traits::kType) {
        *pBefore = it;
        const auto* u = dynamic_cast<const NavUnit<typename Traits::Header>*>(it->second);
        if (!u) {
          DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS backward scan !pPicture");
          return E_FAIL;
        }
        if (iPic != none) {
          start = std::next(it);
          break;
        }
        if (Traits::IsI(*u)) iPic = it;
      }
      if (it == c.begin()) {
        *pBefore = start = it;
        break;
      }
      --it;
    }
    It iPic2 = none, end = none;
    for (It f = std::next(node);; ++f) {
      if (f == c.end()) {
        end = c.end();
        break;
      }
      if (!f->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedForwardScan");
        end = f;
        needFwd = true;
        break;
      }
      if (f->second->m_eType != Traits::kType) continue;
      *pAfter = f;
      const auto* u = dynamic_cast<const NavUnit<typename Traits::Header>*>(f->second);
      if (!u) {
        DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS forward scan !pPicture");
        return E_FAIL;
      }
      if (iPic2 != none) {
        // CopyRange treats the end as exclusive, so the unit directly ahead of f stays out of the
        // copy.
        end = std::prev(f);
        break;
      }
      if (Traits::IsI(*u)) iPic2 = f;
    }
    if (this->ScanNeeded(start, end, needBack, needFwd, pBefore, pAfter, false)) return S_FALSE;
    NavCollection copy;
    this->CopyRange(start, end, copy);
    Traits::Collect(gop, this->m_pStream, copy);
    gop.m_llPosGopStart = start->second->m_llStartPos;
    gop.m_llPosGopEnd = this->EndPosition(end);
    gop.DBG_LOG();
    return S_OK;
  }

  bool IsGopStartDecodable(const TGop& gop) override { return Traits::Decodable(gop); }
};

// Compile-time policy for NavScanerCalculatorVideoIFrames, which needs Header, kType, IsI, Collect
// and Decodable from it.
struct NavH263Traits {
  using Header = SPL_H263::H263HdrPicture;
  static constexpr int32_t kType = E_TYPE_H263PICTURE;
  static bool IsI(const Header& h) { return h.pictureType == 1; }
  static void Collect(NavGopH263& gop, SRStream*, NavCollection& copy) { NavCollectorH263(&gop).Collect(copy); }
  // Every group is accepted, even one without pictures, so a seek does not move to a neighbouring
  // group on this account.
  static bool Decodable(const NavGopH263&) { return true; }
};
struct NavMPEG4Traits {
  using Header = SPL_MPEG4::MPEG4HdrVidObjPlane;
  static constexpr int32_t kType = E_TYPE_MPEG4VIDOBJPLANE;
  // Coding type 0 is an I-VOP.
  static bool IsI(const Header& h) { return h.codingType == 0; }
  static void Collect(NavGopMPEG4& gop, SRStream* s, NavCollection& copy) {
    // The cast is unchecked: this calculator must be created with an SRStreamMPEG4. The collector
    // is given that stream's video object layer header.
    NavCollectorMPEG4(&gop, static_cast<SRStreamMPEG4*>(s)->m_Descriptor.vol).Collect(copy);
  }
  static bool Decodable(const NavGopMPEG4& gop) {
    const auto* p = dynamic_cast<const NavPictureMPEG4*>(gop.GetPicture(0));
    return p && p->codingType == 0;
  }
};
using NavScanerCalculatorVideoH263 = NavScanerCalculatorVideoIFrames<NavGopH263, NavH263Traits>;
using NavScanerCalculatorVideoMPEG4 = NavScanerCalculatorVideoIFrames<NavGopMPEG4, NavMPEG4Traits>;

// VC-1: a group starts at a sequence layer header, else at an entry point header.
template <class Base>
class NavScanerCalculatorVideoVC1 : public NavVideoGopWalks<Base> {
  using Walks = NavVideoGopWalks<Base>;

 public:
  using It = typename Base::It;
  NavScanerCalculatorVideoVC1(NavCollection* collection, SRStreamVC1* stream) : Walks(collection, stream), m_pVC1(stream) {}

  HRESULT IsSequenceBroken(It, It) override { return S_OK; }
  // The type of the first picture is not examined; it is enough that the group holds a VC-1
  // picture.
  bool IsGopStartDecodable(const NavGopVC1& gop) override {
    return dynamic_cast<const NavPictureVC1*>(gop.GetPicture(0)) != nullptr;
  }

  HRESULT GetGopByPicture(It node, NavGopVC1& gop, It* pBefore, It* pAfter) override {
    this->m_llScanStart = this->m_llScanStop = kUndefined;
    gop.Reset();
    NavCollection& c = this->C();
    const It none = c.end();
    bool noPictureYet = true, needBack = false, needFwd = false;
    It it = node, seq = none, entry = none, start = none;
    for (;;) {
      // Tested before the unit's type, so a header right after a gap is not used as a group start
      // until the gap has been scanned.
      if (!it->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedBackwardScan");
        start = *pBefore = it;
        needBack = it != c.begin();
        break;
      }
      const int32_t type = it->second->m_eType;
      if (type == E_TYPE_VC1HDRSEQUENCELAYER) seq = it;
      if (type == E_TYPE_VC1HDRENTRYPOINT) entry = it;
      // Pictures alone never start a VC-1 group here. Without a header the walk continues to a gap
      // or to the first unit; with both headers, the sequence header wins over the entry point
      // that follows it.
      if (type == E_TYPE_VC1HDRPICTURELAYER) {
        *pBefore = it;
        if (seq != none || entry != none) {
          start = seq != none ? seq : entry;
          break;
        }
      }
      if (it == c.begin()) {
        start = it;
        break;
      }
      --it;
    }
    It seq2 = none, entry2 = none, next = none, end = none;
    for (It f = std::next(node);; ++f) {
      if (f == c.end()) {
        end = c.end();
        break;
      }
      if (!f->second->m_bPrevValid) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetGopByPicture bNeedForwardScan");
        end = f;
        needFwd = true;
        break;
      }
      const int32_t type = f->second->m_eType;
      if (!noPictureYet) {
        if (type == E_TYPE_VC1HDRSEQUENCELAYER) seq2 = f;
        if (type == E_TYPE_VC1HDRENTRYPOINT) entry2 = f;
      }
      if (type != E_TYPE_VC1HDRPICTURELAYER) continue;
      *pAfter = f;
      if (!dynamic_cast<const NavUnit<SPL_VC1::VC1HdrPictureLayer>*>(f->second)) {
        DMX_ERROR(1, "CSeekScanerCalculatorVideo::GetNearestPictByPTS forward scan !pPicture");
        return E_FAIL;
      }
      if (next != none) {
        end = std::prev(f);
        break;
      }
      if (seq2 != none || entry2 != none) next = f;
      noPictureYet = false;
    }
    // Leaves before anything is collected, so gop is still in its reset state when a scan is
    // requested.
    if (this->ScanNeeded(start, end, needBack, needFwd, pBefore, pAfter, false)) return S_FALSE;
    NavCollection copy;
    this->CopyRange(start, end, copy);
    NavCollectorVC1(&gop, m_pVC1->m_SequenceLayer).Collect(copy);
    gop.m_llPosGopStart = start->second->m_llStartPos;
    gop.m_llPosGopEnd = this->EndPosition(end);
    gop.DBG_LOG();
    return S_OK;
  }

 protected:
  // The stream passed to the base, kept under its own type because the collector needs its
  // sequence layer header.
  SRStreamVC1* m_pVC1;
};

}  // namespace DMX
