/*
 * Turns the picture headers of five video codecs into index entries. Each builder gathers pictures
 * in m_Gop as header callbacks arrive; when a group closes, it settles times and display numbers,
 * walks the group adding entries, and calls EndGroup, which adds the group's size to the running
 * count and empties it. LayOutTimes carries the running time from one group to the next, except
 * for MPEG-4, whose planes are timed on arrival. Entries for the pictures still in the group
 * appear when Flush is called, so it has to follow the last header.
 */
#include "IDXVideo.h"

#include <new>

namespace DMX {

namespace {

// The 64-bit parameter lets a 32-bit unsigned duration arrive unchanged: 0xFFFFFFFF is seen as too
// large and gives the default, not as -1.
int32_t DurationOr(int64_t d) { return d > 0 && d <= INT32_MAX ? static_cast<int32_t>(d) : kDefaultFrameDuration; }

}  // namespace

void IDXStreamVideo::Reset() {
  m_Gop.Reset();
  IDXStreamBase::Reset();
}

void IDXStreamVideo::LayOutTimes() {
  // The running time then moves to the end of the picture that is last in display order, which
  // need not be the last one decoded. With no such picture it stays as it was.
  m_Gop.AssignPictureTimes(m_Gop.GetFirstRef(), m_rtRunningTime);
  if (const PictureBase* last = m_Gop.GetLastByOrder()) m_rtRunningTime = AddTime(last->m_rtPictureTime, last->m_rtTimeDuration);
}

// MPEG-1/2 video -----------------------------------------------------------------------------

IDXStreamVES::IDXStreamVES(const SPL::StreamID& id, const SPL_VES::VESStreamDetector& desc)
    : IDXStreamVideo(id), m_nDefaultDuration(DurationOr(desc.seqHdr.frameDuration)), m_Descriptor(desc) {
  m_nCurDuration = m_nDefaultDuration;
}

void IDXStreamVES::OnVESSeqHdr(int64_t, int64_t pkt, const SPL_VES::VESSeqHdr* h) {
  MarkStart(pkt);
  // The flag does two jobs in OnVESPictureHdr: it closes the group before the next picture, and it
  // stops that picture from passing as a second field when its temporal reference happens to
  // match.
  m_bHeaderSeen = true;
  m_nDefaultDuration = DurationOr(h->frameDuration);
}

void IDXStreamVES::OnVESSeqExt(int64_t, int64_t, const SPL_VES::VESSeqExt* h) { m_bProgressive = h->progressive_sequence != 0; }

void IDXStreamVES::OnVESGop(int64_t, int64_t pkt, const SPL_VES::VESGop*) {
  m_bHeaderSeen = true;
  MarkStart(pkt);
}

void IDXStreamVES::OnVESPictureCodingExt(int64_t, int64_t, const SPL_VES::VESPictureCodingExt* h) {
  // This extension follows its picture header, so the value is meant for the picture held in
  // m_pPicture, which receives it when the next header arrives. In a progressive sequence a repeat
  // shows the frame two or three times; otherwise it adds one field, so 400000 becomes 600000.
  m_nCurDuration = m_nDefaultDuration;
  if (!h->progressive_frame || !h->repeat_first_field) return;
  if (m_bProgressive)
    m_nCurDuration = m_nDefaultDuration * (h->top_field_first ? 3 : 2);
  else
    m_nCurDuration = static_cast<int32_t>(static_cast<double>(m_nDefaultDuration) * 1.5);
}

// Works one picture behind: a header completes the picture held before it and is then held itself.
// An absent or invalid header completes the held picture and closes the group without starting a
// new one.
void IDXStreamVES::OnVESPictureHdr(int64_t, int64_t pkt, const SPL_VES::VESPictureHdr* h, int64_t pts) {
  const bool valid = h && h->IsValid();
  if (m_pPicture) {
    if (valid && h->temporal_reference == m_pPicture->temporal_reference && !m_bHeaderSeen) return;  // second field
    m_pPicture->m_rtTimeDuration = m_nCurDuration;
    // The held picture has to join the group before the group is closed, because it still belongs
    // to the old one; the new picture opens the next.
    m_Gop.AddPicture(m_pPicture.release());
    if (m_bHeaderSeen || !valid || h->pictureType == 1) {
      LayOutTimes();
      AppendGop();
      EndGroup();
    }
  }
  if (!valid) return;
  m_pPicture.reset(new (std::nothrow) Picture(h->temporal_reference, *h));
  if (m_pPicture) {
    m_pPicture->m_rtPTS = pts;
    // The first picture after a sequence or GOP header takes the marked start, if there is one, so
    // that reading from its position includes those headers.
    m_pPicture->m_llPosition = m_bHeaderSeen && m_llStartPos != kUndefined ? m_llStartPos : pkt;
  }
  m_bHeaderSeen = false;
  m_llStartPos = kUndefined;
  m_nCurDuration = m_nDefaultDuration;
}

HRESULT IDXStreamVES::AppendGop() {
  m_Gop.AssignDisplayIndex();
  int32_t refs = 0;
  int32_t lastI = 0;
  for (int i = 0; i < m_Gop.GetCount(); ++i) {
    const auto* p = static_cast<const Picture*>(m_Gop.GetPicture(i));
    if (!p) return E_POINTER;
    const int32_t entries = static_cast<int32_t>(m_Entries.size());
    int32_t type = IDX_FRAME_NONE, distance = i;
    switch (p->pictureType) {
      // The continue belongs to the for loop and so passes over AddEntry. EndGroup still counts
      // the picture, so display numbers keep its place.
      case 4: continue;  // D pictures get no entry
      case 1:
        ++refs;
        lastI = entries;
        type = IDX_FRAME_I;
        break;
      case 2:
        ++refs;
        type = IDX_FRAME_P;
        break;
      case 3:
        type = IDX_FRAME_B;
        if (refs < 2) distance = entries - m_nSavedI;  // may refer to the previous group
        break;
      default: break;
    }
    AddEntry(p, type, distance);
  }
  m_nSavedI = lastI;
  return S_OK;
}

void IDXStreamVES::Flush() { OnVESPictureHdr(0, 0, nullptr, kUndefined); }

void IDXStreamVES::Reset() {
  m_pPicture.reset();
  m_bHeaderSeen = false;
  m_nSavedI = 0;
  IDXStreamVideo::Reset();
}

// H.264 --------------------------------------------------------------------------------------

IDXStreamH264::IDXStreamH264(const SPL::StreamID& id, const SPL_H264::H264StreamDescriptor& desc)
    : IDXStreamVideo(id), m_nDefaultDuration(DurationOr(desc.seqParSet.GetFrameDuration())), m_Descriptor(desc) {
  m_nCurDuration = m_nDefaultDuration;
}

void IDXStreamH264::OnH264HdrSeqParSet(int64_t, int64_t pkt, const SPL_H264::H264HdrSeqParSet* h) {
  MarkStart(pkt);
  m_nDefaultDuration = DurationOr(h->GetFrameDuration());
  // One sequence set and one picture set are kept, each the latest received; slices are ignored
  // until both are valid.
  m_SPS = *h;
}

void IDXStreamH264::OnH264HdrPictParSet(int64_t, int64_t pkt, const SPL_H264::H264HdrPictParSet* h) {
  MarkStart(pkt);
  m_PPS = *h;
}

void IDXStreamH264::OnH264HdrSEI(int64_t, int64_t pkt, const SPL_H264::H264HdrSEI* h) {
  // Payload type 6 is the recovery point and type 1 the picture timing. The flag and the scaled
  // duration both apply to the next new picture, which puts them back.
  if (h->HasPayloadType(6)) m_bRecoveryPoint = true;
  if (!h->HasPayloadType(1)) return;
  if (h->pictureTiming.NumClockTS != 0)
    m_nCurDuration = static_cast<int32_t>(static_cast<double>(m_nDefaultDuration) * h->pictureTiming.frameFactor);
  MarkStart(pkt);
}

void IDXStreamH264::OnH264HdrSlice(int64_t, int64_t pkt, const SPL_H264::H264HdrSlice* h, int64_t pts) {
  if (!h->IsValid() || !m_SPS.IsValid() || !m_PPS.IsValid()) return;
  // The slice state must take in this slice before it is asked whether a new picture began and
  // what its order is.
  m_Slices.ProcessSlice(*h, m_SPS);
  if (!m_Slices.IsNewPicture()) {
    // A slice that is not intra takes the start from a picture that only its intra slices made one.
    if (!h->IsIntra() && !m_Starts.empty() && m_Starts.back() == 1) m_Starts.back() = 0;
    // A start marked between slices of one picture is dropped, or the next picture would be given
    // a position inside this one.
    m_llStartPos = kUndefined;
    return;
  }
  const auto order = static_cast<int32_t>(m_Slices.GetPictureOrder());
  // The IDR picture must not be in the group yet: the old group closes first and the IDR opens the
  // next. Other intra pictures do not close a group.
  if (h->IsIDR() && m_Gop.GetCount() > 0) CloseGroup();
  if (auto* p = new (std::nothrow) Picture(order, *h)) {
    p->m_rtPTS = pts;
    p->m_llPosition = TakeStart(pkt);
    p->m_rtTimeDuration = m_nCurDuration;
    m_Gop.AddPicture(p);
    // 2 is a firm start, 1 a start that a later non-intra slice of the picture can withdraw, 0
    // none. Pushing beside AddPicture keeps index i the same picture in both lists, even after a
    // failed allocation.
    m_Starts.push_back(h->IsIDR() ? 2 : !h->IsIntra() ? 0 : m_bRecoveryPoint ? 2 : 1);
  }
  m_bRecoveryPoint = false;
  m_nCurDuration = m_nDefaultDuration;
}

void IDXStreamH264::CloseGroup() {
  LayOutTimes();
  m_Gop.AssignDisplayIndex();
  // Remembers where this group's entries begin, so that the key distances are worked out from
  // there on and entries of closed groups are left alone.
  const size_t first = m_Entries.size();
  for (int i = 0; i < m_Gop.GetCount(); ++i) {
    const auto* p = static_cast<const Picture*>(m_Gop.GetPicture(i));
    const bool start = size_t(i) < m_Starts.size() && m_Starts[size_t(i)] != 0;
    int32_t type;
    if (p->IsIDR())
      type = IDX_FRAME_IDR;
    else if (p->IsBidirectional())
      type = IDX_FRAME_B;
    else if (p->IsPredicted() || (p->IsIntra() && !start))  // an intra first slice before others
      type = IDX_FRAME_P;
    else if (p->IsIntra())
      type = IDX_FRAME_I;
    else
      break;
    AddEntry(p, type, 0);
  }
  // The group starts at its IDR picture; its I pictures start decoding too.
  AssignKeyDistances(m_Entries, true, first);
  // Must be emptied together with the group, since the two are matched by index.
  m_Starts.clear();
  EndGroup();
}

void IDXStreamH264::Flush() {
  if (m_Gop.GetCount() > 0) CloseGroup();
}

// The parameter sets survive a reset, so later slices pass the validity check without waiting for
// new ones.
void IDXStreamH264::Reset() {
  m_Slices.Reset();
  m_Starts.clear();
  m_bRecoveryPoint = false;
  IDXStreamVideo::Reset();
}

// MPEG-4 Part 2 ------------------------------------------------------------------------------

IDXStreamMPEG4::IDXStreamMPEG4(const SPL::StreamID& id, const SPL_MPEG4::MPEG4StreamDescriptor& desc)
    : IDXStreamVideo(id), m_Descriptor(desc), m_nResolution(desc.vol.vop_time_increment_resolution) {}

void IDXStreamMPEG4::OnMPEG4HdrVidObjLayer(int64_t, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjLayer* h) {
  MarkStart(pkt);
  m_nResolution = h->vop_time_increment_resolution;
}

// Does not call LayOutTimes, because each plane got its time from its own increment on arrival.
void IDXStreamMPEG4::Convert() {
  m_Gop.AssignDisplayIndex();
  for (int i = 0; i < m_Gop.GetCount(); ++i) {
    const auto* p = static_cast<const Picture*>(m_Gop.GetPicture(i));
    // Coding types 0, 1 and 2 are I, P and B, one below the index's own numbers. A higher type
    // ends the loop, so the planes after it get no entries either.
    if (p->codingType > 2) break;  // sprite planes
    AddEntry(p, static_cast<int32_t>(p->codingType) + 1, 0);
  }
  EndGroup();
}

void IDXStreamMPEG4::OnMPEG4HdrVidObjPlane(int64_t, int64_t pkt, const SPL_MPEG4::MPEG4HdrVidObjPlane* h, int64_t pts) {
  const bool valid = h && h->IsValid();
  if (!valid || h->codingType == 0) Convert();
  if (!valid) return;
  const int64_t t = h->vop_time_increment;
  const int64_t r = m_nResolution;
  if (m_llLastIncrement == kUndefined) m_llLastIncrement = t;
  // The increment restarts every second, so a jump of more than half the resolution is read as
  // crossing a second, forwards or backwards. With resolution 25, going from 24 to 0 adds 25 and
  // gives tick 25; a B plane at 23 after a plane at 1 takes 25 off again and gives tick 23. This
  // relies on neighbouring planes lying within half a second of each other.
  if ((t > m_llLastIncrement ? t - m_llLastIncrement : m_llLastIncrement - t) > r / 2)
    m_llSecondsBase += t < m_llLastIncrement ? r : -r;
  m_llLastIncrement = t;
  const int64_t ticks = m_llSecondsBase + t;
  // A resolution of 0 is forbidden; such planes are timed one default frame a tick.
  const int64_t time = r > 0 ? ticks * 10000000 / r : ticks * kDefaultFrameDuration;
  if (auto* p = new (std::nothrow) Picture(static_cast<int32_t>(static_cast<uint32_t>(ticks)), *h)) {
    p->m_llPosition = TakeStart(pkt);
    p->m_rtPictureTime = time;
    p->m_rtPTS = pts;
    m_Gop.AddPicture(p);
  }
}

void IDXStreamMPEG4::Flush() {
  OnMPEG4HdrVidObjPlane(0, 0, nullptr, kUndefined);
  // Runs after the last group has been converted, because it works on the whole entry list.
  AssignKeyDistances(m_Entries, false);
}

void IDXStreamMPEG4::Reset() {
  m_llSecondsBase = 0;
  m_llLastIncrement = kUndefined;
  IDXStreamVideo::Reset();
}

// VC-1 ---------------------------------------------------------------------------------------

IDXStreamVC1::IDXStreamVC1(const SPL::StreamID& id, uint32_t dwDefaultDuration)
    : IDXStreamVideo(id), m_nDefaultDuration(DurationOr(dwDefaultDuration)) {}

void IDXStreamVC1::OnVC1HdrSequenceLayer(int64_t, int64_t pkt, const SPL_VC1::VC1HdrSequenceLayer* h) {
  MarkStart(pkt);
  m_nDefaultDuration = DurationOr(h->GetFrameDuration());
}

void IDXStreamVC1::OnVC1HdrPictureLayer(int64_t, int64_t pkt, const SPL_VC1::VC1HdrPictureLayer* h, int64_t pts) {
  // The counter gives a provisional number in decoding order, which Flush replaces with the
  // display order. No header closes a group here, so all pictures up to the flush form one.
  auto* p = new (std::nothrow) Picture(m_nCounter++, *h);
  if (!p) return;
  p->m_llPosition = TakeStart(pkt);
  p->m_rtTimeDuration = m_nDefaultDuration;
  p->m_rtPTS = pts;
  m_Gop.AddPicture(p);
}

void IDXStreamVC1::Flush() {
  if (m_Gop.GetCount() > 0) {
    // Pictures arrive in decoding order: numbered and timed in display order (a B picture
    // before the reference that precedes it), as the navigation's VC-1 groups are.
    OrderForDisplay(
        m_Gop, [](PictureBase* p) { return static_cast<Picture*>(p)->IsReference(); },
        [](PictureBase* p, int32_t order) { p->m_nOrder = order; });
    // Needs the display order set just before: the running time advances from the picture with the
    // highest order.
    LayOutTimes();
    m_Gop.AssignDisplayIndex();
    for (int i = 0; i < m_Gop.GetCount(); ++i) {
      const auto* p = static_cast<const Picture*>(m_Gop.GetPicture(i));
      static const int32_t kTypes[] = {IDX_FRAME_NONE, IDX_FRAME_I, IDX_FRAME_P, IDX_FRAME_B, IDX_FRAME_B};
      // The range check has to come before the table is indexed; picture types 3 and 4 are both
      // entered as B.
      if (p->pictureType < 1 || p->pictureType > 4) break;
      AddEntry(p, kTypes[p->pictureType], 0);
    }
    EndGroup();
  }
  AssignKeyDistances(m_Entries, false);
}

void IDXStreamVC1::Reset() {
  m_nCounter = 0;
  IDXStreamVideo::Reset();
}

// H.263 --------------------------------------------------------------------------------------

IDXStreamH263::IDXStreamH263(const SPL::StreamID& id, const SPL_H263::H263StreamDescriptor& desc)
    : IDXStreamVideo(id), m_Descriptor(desc) {}

void IDXStreamH263::CloseGroup() {
  LayOutTimes();
  m_Gop.AssignDisplayIndex();
  for (int i = 0; i < m_Gop.GetCount(); ++i) {
    const auto* p = static_cast<const Picture*>(m_Gop.GetPicture(i));
    // Intra opens a group; inter and improved PB pictures predict forward; B pictures are B;
    // the enhancement-layer pictures (EI, EP) have no type of their own here.
    int32_t type = IDX_FRAME_NONE;
    if (p->pictureType == 1) type = IDX_FRAME_I;
    if (p->pictureType == 2 || p->pictureType == 3) type = IDX_FRAME_P;
    if (p->pictureType == 4) type = IDX_FRAME_B;
    // Every picture gets an entry, also one whose type stays IDX_FRAME_NONE.
    AddEntry(p, type, 0);
  }
  EndGroup();
}

void IDXStreamH263::OnH263HdrPicture(int64_t, int64_t pkt, const SPL_H263::H263HdrPicture* h, int64_t) {
  const bool valid = h && h->IsValid();
  // An intra picture closes the group before it and restarts the counter, so the counter is the
  // picture's place within its group.
  if (!valid || h->pictureType == 1) {
    CloseGroup();
    m_nCounter = 0;
  }
  if (!valid) return;
  ++m_nCounter;
  // Adding the counter keeps neighbouring pictures with the same temporal reference apart:
  // references 5, 6, 6 become orders 6, 8, 9.
  if (auto* p = new (std::nothrow) Picture(h->temporalReference + m_nCounter, *h)) {
    p->m_rtTimeDuration = DurationOr(h->GetFrameDuration());
    p->m_llPosition = pkt;
    m_Gop.AddPicture(p);
  }
}

void IDXStreamH263::Flush() {
  if (m_Gop.GetCount() > 0) CloseGroup();
  AssignKeyDistances(m_Entries, false);
}

void IDXStreamH263::Reset() {
  m_nCounter = 0;
  IDXStreamVideo::Reset();
}

}  // namespace DMX
