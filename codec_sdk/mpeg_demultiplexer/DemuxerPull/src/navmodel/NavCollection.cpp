/*
 * Keeps the units found in a stream in key order and turns them into the pictures of a group. Each
 * unit carries m_bPrevValid, which tells whether it joins its predecessor without a gap, and the
 * forward and backward searches use it to avoid running over unscanned stretches. The collectors
 * are visitors, one per video format: Collect resets the walk state and walks the units in order,
 * and the header visits leave durations and pending values behind for the picture visits that
 * follow. The result of a walk therefore depends on the order of the units.
 */
#include "NavCollection.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Logging.h"

namespace DMX {

namespace {
// Indexed directly by the type value, so the entries must stay in the order of the enum, with
// E_TYPE_PADDING last as the bound NavUnitTypeName checks.
const char* const kTypeNames[] = {
    "E_TYPE_UNKNOWN",          "E_TYPE_SCAN_POS",          "E_TYPE_PICTURE",           "E_TYPE_PES",
    "E_TYPE_PACKHEADER",       "E_TYPE_VESPICTURE",        "E_TYPE_VESPICTURE_EXT",    "E_TYPE_VESSEQHEADER",
    "E_TYPE_VESSEQHEADER_EXT", "E_TYPE_VESGOPHEADER",      "E_TYPE_H264SEQPARSET",     "E_TYPE_H264PICTPARSET",
    "E_TYPE_H264SEI",          "E_TYPE_H264SLICE",         "E_TYPE_H264AUD",           "E_TYPE_MPEG4VIDOBJ",
    "E_TYPE_MPEG4VIDOBJLAYER", "E_TYPE_MPEG4VIDOBJPLANE",  "E_TYPE_MPEG4VISOBJSEQSTART", "E_TYPE_H263PICTURE",
    "E_TYPE_VC1HDRENTRYPOINT", "E_TYPE_VC1HDRPICTURELAYER", "E_TYPE_VC1HDRSEQUENCELAYER", "E_TYPE_AESHDR",
    "E_TYPE_AC3HDR",           "E_TYPE_AACHDR",            "E_TYPE_PADDING",
};

// Asked before any dump, so that the time texts are not built and the collection is not walked
// when nothing would be logged.
bool TraceOn() { return Logging::Instance().Select(LOGCAT_TRACE, 1) >= 0; }

// "<number>, <time text>" of a defined time, else empty.
struct TimeField {
  explicit TimeField(int64_t t) {
    if (t == kUndefined) return;
    snprintf(text, sizeof text, "%" PRId64 ", %s", t, RefTimeText(t).c_str());
  }
  char text[96] = {};
};

// E_TYPE_PICTURE works as a wildcard here: a search for it also stops at the picture type of any
// format IsPictureType lists.
bool Matches(const NavCollectionUnit* u, int32_t type) {
  return u->m_eType == type || (type == E_TYPE_PICTURE && IsPictureType(u->m_eType));
}
}  // namespace

const char* NavUnitTypeName(int32_t type) {
  return type >= 0 && type <= E_TYPE_PADDING ? kTypeNames[type] : "!!! UNK !!!";
}

bool IsPictureType(int32_t type) {
  return type == E_TYPE_VESPICTURE || type == E_TYPE_H264SLICE || type == E_TYPE_MPEG4VIDOBJPLANE ||
         type == E_TYPE_H263PICTURE || type == E_TYPE_VC1HDRPICTURELAYER;
}

void NavCollectionUnit::Accept(int64_t key, NavCollectionVisitor* visitor) {
  if (visitor) visitor->VisitOther(key, this);
}

void NavCollectionUnit::DBG_LOG() const {
  if (!TraceOn()) return;
  DMX_TRACE(1, "NavCollectionUnit 0x%" PRIX64 ", m_bPrevValid = %d, %s %s", static_cast<uint64_t>(m_llStartPos),
            m_bPrevValid ? 1 : 0, NavUnitTypeName(m_eType), TimeField(m_rtTime).text);
}

void NavCollectionUnit::DBG_LOG(int64_t key) const {
  if (!TraceOn()) return;
  DMX_TRACE(1, "NavCollectionUnit 0x%" PRIX64 ", 0x%" PRIX64 ", m_bPrevValid = %d, %s %s", static_cast<uint64_t>(key),
            static_cast<uint64_t>(m_llStartPos), m_bPrevValid ? 1 : 0, NavUnitTypeName(m_eType),
            TimeField(m_rtTime).text);
}

void NavCollection::Add(int64_t key, NavCollectionUnit* unit, bool contiguous) {
  if (!unit) return;
  // The collection takes over the unit and later deletes it. Null is ignored.
  unit->m_bPrevValid = contiguous;
  // A key already held (a scan over bytes an earlier scan stored) takes no map node.
  auto [it, inserted] = try_emplace(key, unit);
  if (inserted) return;
  if (it->second == unit) return;
  // A proven link to the predecessor survives replacement: if an earlier scan ran into this unit
  // without a gap and a new scan merely starts at it, the flag stays true. The map node is kept,
  // so iterators stay valid, but pointers to the old unit do not.
  if (it->second->m_bPrevValid) unit->m_bPrevValid = true;
  delete it->second;
  it->second = unit;
}

void NavCollection::Clear() {
  // The map holds raw pointers, so the units have to be deleted before the nodes go.
  for (auto& [key, unit] : *this) delete unit;
  clear();
}

void NavCollection::DBG_LOG() const {
  if (!TraceOn()) return;
  DMX_TRACE(1, "NavCollection::DBG_LOG()");
  for (const auto& [key, unit] : *this) unit->DBG_LOG(key);
}

template <class Match>
HRESULT NavCollection::FindNext(It from, It& out, bool skipFirst, Match match) {
  out = from;
  if (from == end()) return S_FALSE;
  // The flag of a unit describes the link to the one before it. It therefore doesn't matter for
  // the starting unit itself, and is checked only once the search has stepped.
  bool check = skipFirst;
  if (skipFirst && ++out == end()) return S_FALSE;
  for (;;) {
    // At a gap the result is the last unit before it, so the caller learns how far the joined
    // stretch reaches. With A, B and C, where C has no link to B, a failed search from A ends with
    // S_FALSE at B. Stepping back can't pass the start, as at least one step was made. Running out
    // of units gives S_FALSE with end() instead.
    if (check && !out->second->m_bPrevValid) {
      --out;
      return S_FALSE;
    }
    if (match(out->second)) return S_OK;
    check = true;
    if (++out == end()) return S_FALSE;
  }
}

HRESULT NavCollection::FindNextOfType(It from, It& out, int32_t type, bool skipFirst) {
  return FindNext(from, out, skipFirst, [type](const NavCollectionUnit* u) { return Matches(u, type); });
}

HRESULT NavCollection::FindNextUnit(It from, It& out, bool skipFirst) {
  // Scan position marks are passed over as results, but a gap in front of one still ends the
  // search.
  return FindNext(from, out, skipFirst, [](const NavCollectionUnit* u) { return u->m_eType != E_TYPE_SCAN_POS; });
}

HRESULT NavCollection::FindPrevOfType(It from, It& out, int32_t type, bool stepFirst) {
  out = from;
  if (from == begin() && stepFirst) return S_FALSE;
  if (from == end() && !stepFirst) return S_FALSE;
  bool step = stepFirst;
  for (;;) {
    if (step) --out;
    if (Matches(out->second, type)) return S_OK;
    if (!out->second->m_bPrevValid) return S_FALSE;
    if (out == begin()) return S_FALSE;
    step = true;
  }
}

HRESULT NavCollection::FindPrevUnit(It from, It& out, bool stepFirst) {
  out = from;
  if (from == begin() && stepFirst) return S_FALSE;
  if (from == end() && !stepFirst) return S_FALSE;
  bool step = stepFirst;
  for (;;) {
    if (step) {
      // The flag belongs to the unit being left, so it is read before the step back. end() has no
      // unit and no flag, and stepping from it to the last unit is allowed.
      if (out != end() && !out->second->m_bPrevValid) return S_FALSE;
      if (out == begin()) return S_FALSE;
      --out;
    }
    if (out->second->m_eType != E_TYPE_SCAN_POS) return S_OK;
    step = true;
  }
}

HRESULT NavCollection::FindNextTimed(It from, It& out, bool skipFirst) {
  // Each further search starts from the last hit and skips it, or the same untimed unit would be
  // found again without end. Passing out for both arguments works because the start is taken by
  // value.
  HRESULT hr = FindNextUnit(from, out, skipFirst);
  while (hr == S_OK && out->second->m_rtTime == kUndefined) hr = FindNextUnit(out, out, true);
  return hr;
}

HRESULT NavCollection::FindPrevTimed(It from, It& out, bool stepFirst) {
  HRESULT hr = FindPrevUnit(from, out, stepFirst);
  while (hr == S_OK && out->second->m_rtTime == kUndefined) hr = FindPrevUnit(out, out, true);
  return hr;
}

bool NavCollection::IsIntervalValid(It from, It to) {
  DMX_TRACE(1, "IsIntervalValid");
  if (from == to) return true;
  for (It it = from; it != end(); ) {
    if (!it->second->m_bPrevValid) return false;
    if (++it == to) return true;
  }
  return false;
}

NavCollection::It NavCollection::FindAfter(int64_t key, bool& contiguous) {
  contiguous = false;
  // Finds the first unit strictly after the key. With units at 100 and 200, keys 100 and 150 both
  // give the unit at 200, and key 200 gives end() with contiguous false.
  It it = lower_bound(key);
  if (it == end()) return it;
  if (it->first == key && ++it == end()) return it;
  contiguous = it->second->m_bPrevValid;
  return it;
}

// MPEG-1/2 ------------------------------------------------------------------------------------

void NavCollectorMpeg::Collect(NavCollection& collection) {
  // A collector can be run again, so whatever the last walk left is dropped first, including a
  // picture that never reached the group.
  m_llPending = kUndefined;
  m_nCurDuration = m_nDefaultDuration;
  m_bProgressiveSequence = false;
  m_pGop->Reset();
  delete m_pPicture;
  m_pPicture = nullptr;
  Walk(collection, this);
  // A picture is handed over only when the next picture header arrives, and the last one has no
  // successor, so it is closed here.
  FinishPicture();
}

void NavCollectorMpeg::FinishPicture() {
  if (!m_pPicture) return;
  // The duration is written at the end, not at the picture header, because the coding extension
  // that may change it follows that header. The pointer is cleared after the handover so that
  // Collect won't delete a picture the group holds. The running time advances only if a group
  // header has set it.
  m_pPicture->m_rtTimeDuration = m_nCurDuration;
  m_pGop->AddPicture(m_pPicture);
  m_pPicture = nullptr;
  if (m_pGop->m_rtRunningTime != kUndefined) m_pGop->m_rtRunningTime = AddTime(m_pGop->m_rtRunningTime, m_nCurDuration);
}

void NavCollectorMpeg::VisitVESSeqHdr(int64_t, NavUnit<SPL_VES::VESSeqHdr>* u) {
  SetPending(u);
  m_nCurDuration = static_cast<int32_t>(u->frameDuration);
}

void NavCollectorMpeg::VisitVESSeqExt(int64_t, NavUnit<SPL_VES::VESSeqExt>* u) {
  m_bProgressiveSequence = u->progressive_sequence != 0;
}

void NavCollectorMpeg::VisitVESGop(int64_t, NavUnit<SPL_VES::VESGop>* u) {
  m_pGop->m_rtGopTime = u->GetTime(static_cast<uint32_t>(m_nDefaultDuration));
  m_pGop->m_rtRunningTime = m_pGop->m_rtGopTime;
  SetPending(u);
}

void NavCollectorMpeg::VisitVESPictureHdr(int64_t, NavUnit<SPL_VES::VESPictureHdr>* u) {
  // Closes the previous picture first, while m_nCurDuration still holds its value.
  FinishPicture();
  auto* pic = new (std::nothrow) NavPictureMpeg(u->GetHeader());
  if (!pic) return;
  pic->m_rtTimeDuration = m_nCurDuration;
  Place(pic, u);
  m_pPicture = pic;
}

void NavCollectorMpeg::VisitVESPictureCodingExt(int64_t, NavUnit<SPL_VES::VESPictureCodingExt>* u) {
  const int64_t d = m_nDefaultDuration;
  int64_t duration = d;
  // Repeated fields lengthen the picture. In a progressive sequence whole frames repeat: with a
  // default of 333667 the duration is 1,001,001 when top_field_first is set and 667,334 otherwise.
  // Outside one, a single extra field makes it 1.5 times, cut to 500,500. In all other cases it
  // goes back to the default, which also clears an earlier picture's longer value.
  if (u->progressive_frame && u->repeat_first_field) {
    if (m_bProgressiveSequence)
      duration = u->top_field_first ? 3 * d : 2 * d;
    else
      duration = static_cast<int64_t>(static_cast<double>(d) * 1.5);
  }
  m_nCurDuration = static_cast<int32_t>(duration);
}

// H.264 ---------------------------------------------------------------------------------------

NavCollectorH264::NavCollectorH264(NavGopH264* gop, const SPL_H264::H264HdrSeqParSet& sps,
                                   const SPL_H264::H264HdrPictParSet& pps)
    : m_SPS(sps), m_PPS(pps), m_pGop(gop) {
  // The parameter sets passed in serve until the collection brings its own, so slices ahead of the
  // first sequence parameter set can still be placed.
  m_nDefaultDuration = static_cast<int32_t>(m_SPS.GetFrameDuration());
  m_nCurDuration = m_nDefaultDuration;
}

void NavCollectorH264::Collect(NavCollection& collection) {
  m_llPending = kUndefined;
  // Only the walk state is reset; the pictures are added to whatever the group already holds.
  m_Slices.Reset();
  m_nCurDuration = m_nDefaultDuration;
  collection.DBG_LOG();
  Walk(collection, this);
}

void NavCollectorH264::VisitH264SeqParSet(int64_t, NavUnit<SPL_H264::H264HdrSeqParSet>* u) {
  SetPending(u);
  m_SPS.Assign(u->GetHeader());
  m_nDefaultDuration = static_cast<int32_t>(m_SPS.GetFrameDuration());
}

void NavCollectorH264::VisitH264SEI(int64_t, NavUnit<SPL_H264::H264HdrSEI>* u) {
  SetPending(u);
  // Payload type 1 is the picture timing message. Its factor stretches the next new picture only:
  // with a default of 400,000 and a factor of 1.5 that picture lasts 600,000, and VisitH264Slice
  // then restores the default.
  if (u->HasPayloadType(1) && u->pictureTiming.NumClockTS != 0)
    m_nCurDuration = static_cast<int32_t>(static_cast<double>(m_nDefaultDuration) * u->pictureTiming.frameFactor);
}

void NavCollectorH264::VisitH264Slice(int64_t, NavUnit<SPL_H264::H264HdrSlice>* u) {
  // Without a valid sequence parameter set the slice can't be interpreted and is dropped.
  // ProcessSlice has to run before IsNewPicture and GetPictureOrder, which report on the slice
  // just processed.
  if (!m_SPS.IsValid()) return;
  m_Slices.ProcessSlice(u->GetHeader(), m_SPS);
  if (!m_Slices.IsNewPicture()) {
    // A further slice of the same picture adds nothing, and the pending value is cleared so that
    // it doesn't carry over to the next picture.
    m_llPending = kUndefined;
    return;
  }
  auto* pic = new (std::nothrow) NavPictureH264(u->GetHeader(), static_cast<int32_t>(m_Slices.GetPictureOrder()));
  if (pic) {
    pic->m_rtTimeDuration = m_nCurDuration;
    Place(pic, u);
    m_pGop->AddPicture(pic);
  }
  // Done even when the allocation failed, or the factor meant for the lost picture would stretch
  // the next one.
  m_nCurDuration = m_nDefaultDuration;
}

// MPEG-4 Part 2 -------------------------------------------------------------------------------

void NavCollectorMPEG4::Collect(NavCollection& collection) {
  m_llPending = kUndefined;
  m_llPrevIncrement = kUndefined;
  m_llTimeBase = 0;
  collection.DBG_LOG();
  Walk(collection, this);
}

void NavCollectorMPEG4::VisitMPEG4VidObjLayer(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjLayer>* u) {
  SetPending(u);
  m_VOL.Assign(u->GetHeader());
}

void NavCollectorMPEG4::VisitMPEG4VidObjPlane(int64_t, NavUnit<SPL_MPEG4::MPEG4HdrVidObjPlane>* u) {
  const int32_t t = static_cast<int32_t>(u->vop_time_increment);
  // The first plane is compared with itself, so it can't be taken for a wrap.
  if (m_llPrevIncrement == kUndefined) m_llPrevIncrement = t;
  const int64_t d = std::llabs(static_cast<int64_t>(t) - m_llPrevIncrement);
  const int64_t r = m_VOL.vop_time_increment_resolution;
  // The increment restarts each second, so a jump of more than half the resolution counts as a
  // change of second. With a resolution of 30, going from 29 to 1 adds 30 and gives order 31; a
  // following 29, shown earlier, takes the 30 off again and gives order 29.
  if (d > r / 2) m_llTimeBase += t < m_llPrevIncrement ? r : -r;
  m_llPrevIncrement = t;
  // A plane that is not coded is placed one step later, which keeps it apart from a coded plane
  // with the same time.
  const int64_t order = m_llTimeBase + t + (u->vop_coded == 0 ? 1 : 0);
  auto* pic = new (std::nothrow) NavPictureMPEG4(u->GetHeader(), static_cast<int32_t>(static_cast<uint32_t>(order)));
  if (!pic) return;
  pic->m_rtTimeDuration = kDefaultFrameDuration;
  Place(pic, u);
  m_pGop->AddPicture(pic);
}

// VC-1 ----------------------------------------------------------------------------------------

void NavCollectorVC1::Collect(NavCollection& collection) {
  m_nCounter = 0;
  m_llPending = kUndefined;
  collection.DBG_LOG();
  Walk(collection, this);

  // The visits number the pictures in stream order. Display order also depends on which pictures
  // are references, so it is set only after the walk, when all of them are in the group. The casts
  // require that the group holds VC-1 pictures only.
  OrderForDisplay(
      *m_pGop, [](NavPictureBase* p) { return static_cast<NavPictureVC1*>(p)->IsReference(); },
      [](NavPictureBase* p, int32_t order) { static_cast<NavPictureVC1*>(p)->SetOrder(order); });
}

void NavCollectorVC1::VisitVC1SequenceLayer(int64_t, NavUnit<SPL_VC1::VC1HdrSequenceLayer>* u) {
  SetPending(u);
  m_Seq.Assign(u->GetHeader());
}

void NavCollectorVC1::VisitVC1PictureLayer(int64_t, NavUnit<SPL_VC1::VC1HdrPictureLayer>* u) {
  auto* pic = new (std::nothrow) NavPictureVC1(u->GetHeader(), static_cast<int32_t>(m_nCounter));
  // Counted before the null check, so a failed allocation leaves a hole in the numbering and the
  // later pictures keep their numbers.
  ++m_nCounter;
  if (!pic) return;
  pic->m_rtTimeDuration = static_cast<int32_t>(m_Seq.GetFrameDuration());
  Place(pic, u);
  m_pGop->AddPicture(pic);
}

// H.263 ---------------------------------------------------------------------------------------

void NavCollectorH263::Collect(NavCollection& collection) {
  collection.DBG_LOG();
  Walk(collection, this);
}

void NavCollectorH263::VisitH263Picture(int64_t, NavUnit<SPL_H263::H263HdrPicture>* u) {
  auto* pic = new (std::nothrow) NavPictureH263(u->GetHeader());
  if (!pic) return;
  pic->m_rtTimeDuration = static_cast<int32_t>(u->GetFrameDuration());
  // Time and position come straight from the picture's own unit, as this collector visits no
  // headers ahead of it that could leave a pending value.
  pic->m_rtPTS = u->m_rtTime;
  pic->m_llPosition = u->m_llStartPos;
  m_pGop->AddPicture(pic);
}

}  // namespace DMX
