/*
 * Times video streams and, for raw elementary streams, delivers them to a pin. DStreamVES and
 * DStreamH264 wrap a container's carrier: they run the payload through an embedded parser whose
 * helper reports headers back, and use these to advance the carrier's m_rtCalculated. The
 * remaining classes own their pin and send header events and raw data to the dispatcher, with
 * times counted up from frame durations. For those, the ConsumeResult tells the parser how many
 * bytes were taken and who receives the following ones. A pending time goes out with one delivery
 * and is then set to kNoTime, so the rest of a picture travels untimed.
 */
#include "DVideoStreams.h"

#include <new>

#include "DCodecSupport.h"
#include "DFMediaTypes.h"
#include "DataDispatcher.h"
#include "SRRegistry.h"

namespace DMX {

namespace {

// Used as the remaining count when the end of the data is not known: what follows goes on to the
// continuation.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The duration of a picture whose coding extension says repeat_first_field: three or two
// frame durations in a progressive sequence (by top_field_first), one and a half in an
// interlaced one; the frame duration otherwise.
int64_t PictureDuration(int64_t frame, uint8_t progressiveSequence, const SPL_VES::VESPictureCodingExt& x) {
  // With a frame duration of 333667, a repeated field gives 1001001 or 667334 in a progressive
  // sequence and 500500 in an interlaced one. Multiplying before halving keeps the rounding loss
  // below one unit.
  if (!x.repeat_first_field || !x.progressive_frame) return frame;
  if (progressiveSequence) return x.top_field_first ? 3 * frame : 2 * frame;
  return frame * 3 / 2;
}

// Null both when the event is of another type and when it carries no header, so one test in the
// caller covers the two cases.
template <class H>
const H* HeaderOf(SPL::BaseEvent* e) {
  auto* p = SPL::EventAs<H>(e);
  return p ? p->header : nullptr;
}

// The start codes an MPEG-1/2 video delivery ends before: those whose headers the adapter
// times (picture, sequence header, sequence and picture coding extensions).
bool IsVESStop(const uint8_t* p, uint32_t n) {
  // Group, user data and display extension start codes are not in the list; inside a raw block
  // they stay with the bytes before them.
  return SPL_VES::VESPictureHdr::IsStartCode(p, n) || SPL_VES::VESSeqHdr::IsStartCode(p, n) ||
         SPL_VES::VESSeqExt::IsStartCode(p, n) || SPL_VES::VESPictureCodingExt::IsStartCode(p, n);
}

bool IsVC1Stop(const uint8_t* p, uint32_t n) {
  // These IsStartCode functions are given no length, so the size test has to come first to keep
  // them from reading past the end.
  return n >= 4 && (SPL_VC1::VC1HdrSequenceLayer::IsStartCode(p) || SPL_VC1::VC1HdrEntryPoint::IsStartCode(p) ||
                    SPL_VC1::VC1HdrPictureLayer::IsStartCode(p));
}

// The part of a raw video block that one delivery takes: from `from` to the next stop code
// (the record then wants nothing more, so the parser reports the header there), or to the end
// less a tail that may begin one (the record then wants everything to come, so the next block
// comes here first). Returns the bytes taken.
template <class IsStop>
uint32_t TakeToNextHeader(const uint8_t* data, uint32_t size, uint32_t from, IsStop&& isStop, SPL::ConsumeResult* r,
                          SPL::BaseEventConsumer* self) {
  uint32_t keep = 0;
  const int64_t next = FindHeaderStart(data, size, from, isStop, &keep);
  // For a 1000-byte block with a stop code at 600, 600 bytes are taken and the parser resumes at
  // the header. With no stop code and a possible beginning in the last 3 bytes, 997 are taken and
  // those 3 come back in front of the next data. When from is 0 the result can be 0, which is why
  // callers test it before delivering.
  if (next >= 0) {
    r->consumed = int32_t(next);
    r->remaining = 0;
    r->continuation = nullptr;
    return uint32_t(next);
  }
  r->consumed = int32_t(size - keep);
  r->remaining = kAllOnes;
  r->continuation = self;
  return size - keep;
}

}  // namespace

// ---- DStreamVESHelper ----

bool DStreamVESHelper::OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // The library handler runs first, so its state is up to date when the listener is told. The
  // other handlers of this helper and those of DStreamH264Helper follow the same order.
  VESStream::OnSeqHdr(e, r);
  if (m_pNotify) m_pNotify->OnSequenceHeader(e);
  return true;
}
bool DStreamVESHelper::OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnSeqExt(e, r);
  if (m_pNotify) m_pNotify->OnSequenceExtension(e);
  return true;
}
bool DStreamVESHelper::OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnPictureHdr(e, r);
  if (m_pNotify) m_pNotify->OnPictureHeader(e);
  return true;
}
bool DStreamVESHelper::OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnPictureCodingExt(e, r);
  if (m_pNotify) m_pNotify->OnPictureCodingExtension(e);
  return true;
}

// ---- DStreamVES ----

template <class C>
DStreamVES<C>::DStreamVES(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
                          DemuxerPinOutput* pin, uint32_t payloadSkip)
    : C(id, descriptor, dispatcher, pin, payloadSkip) {
  // From here on the embedded parser's stream reports each sequence and picture header back to the
  // On... methods of this object.
  this->stream.SetNotify(this);
  this->stream.SetStreamID(id);
}

template <class C>
void DStreamVES<C>::ParsePayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start) {
  DStreamVESProcessor::Process(position, data, size, start, start);
}

// The frame duration falls back to the default and stays there until a sequence header with a
// nonzero duration is parsed.
template <class C>
void DStreamVES<C>::ResetTiming() {
  m_bProgressiveSequence = 0;
  m_llFrameDuration = kDefaultFrameDuration;
  m_dwNewPacket = 0;
  m_lUnused = -1;
  m_lTemporalReference = 0;
  m_lFirstTemporalReference = 0;
  m_llAccumulated = 0;
}

// Closes the account of the pictures counted so far: two plain pictures of 333667 move the
// calculated time on by 667334. The flag makes the next picture header the reference for the
// following packet.
template <class C>
void DStreamVES<C>::AdvanceTime() {
  this->m_rtCalculated += m_llAccumulated;
  m_dwNewPacket = 1;
  m_llAccumulated = 0;
}

template <class C>
int DStreamVES<C>::Reset() {
  ResetTiming();
  C::Reset();
  return DStreamVESProcessor::Reset();
}

template <class C>
void DStreamVES<C>::OnSequenceHeader(SPL::BaseEvent* e) {
  // A header with a zero frame duration is ignored, so the last usable value stays in force.
  if (const auto* h = HeaderOf<SPL_VES::VESSeqHdr>(e); h && h->frameDuration) m_llFrameDuration = h->frameDuration;
}

template <class C>
void DStreamVES<C>::OnSequenceExtension(SPL::BaseEvent* e) {
  if (const auto* h = HeaderOf<SPL_VES::VESSeqExt>(e)) m_bProgressiveSequence = h->progressive_sequence;
}

template <class C>
void DStreamVES<C>::OnPictureHeader(SPL::BaseEvent* e) {
  const auto* h = HeaderOf<SPL_VES::VESPictureHdr>(e);
  if (!h) return;
  // The first picture after AdvanceTime sets the reference. With a temporal reference of 1 or 2 it
  // is shown that many frames after the start of its group, although it comes earlier in the
  // stream, so the calculated time is moved on by as many frames.
  if (m_dwNewPacket) {
    m_lFirstTemporalReference = h->temporal_reference;
    m_dwNewPacket = 0;
    if (m_lFirstTemporalReference == 1 || m_lFirstTemporalReference == 2)
      this->m_rtCalculated += m_lFirstTemporalReference * m_llFrameDuration;
  }
  m_lTemporalReference = h->temporal_reference;
  // Pictures shown before the packet's first one add nothing. With references 2, 0, 1, 5, only 2
  // and 5 are counted, giving two frame durations.
  if (m_lTemporalReference < m_lFirstTemporalReference) return;
  m_llAccumulated += m_llFrameDuration;
}

template <class C>
void DStreamVES<C>::OnPictureCodingExtension(SPL::BaseEvent* e) {
  const auto* h = HeaderOf<SPL_VES::VESPictureCodingExt>(e);
  if (!h || m_lTemporalReference < m_lFirstTemporalReference) return;
  // OnPictureHeader has already counted one frame for this picture, so only the difference is
  // added: 500500 - 333667 = 166833 for a repeated field in an interlaced sequence. Pictures
  // skipped there are skipped here by the same test.
  m_llAccumulated += PictureDuration(m_llFrameDuration, m_bProgressiveSequence, *h) - m_llFrameDuration;
}

template class DStreamVES<DPSPESStream>;
template class DStreamVES<DSSESStream>;
template class DStreamVES<DStreamEPVA>;

// ---- DStreamH264Helper ----

bool DStreamH264Helper::OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  H264Stream::OnSeqParSet(e, r);
  if (m_pNotify) m_pNotify->OnSeqParSet(e);
  return true;
}
bool DStreamH264Helper::OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  H264Stream::OnPictParSet(e, r);
  if (m_pNotify) m_pNotify->OnPictParSet(e);
  return true;
}
bool DStreamH264Helper::OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  H264Stream::OnSEI(e, r);
  if (m_pNotify) m_pNotify->OnSEI(e);
  return true;
}
bool DStreamH264Helper::OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  H264Stream::OnSlice(e, r);
  if (m_pNotify) m_pNotify->OnSlice(e);
  return true;
}

// ---- DStreamH264 ----

template <class C>
DStreamH264<C>::DStreamH264(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
                            DemuxerPinOutput* pin, uint32_t payloadSkip)
    : C(id, descriptor, dispatcher, pin, payloadSkip) {
  // With a null descriptor or one of another format the cast gives null, and the default timing
  // stays.
  if (const auto* d = dynamic_cast<const SPL_H264::H264StreamDescriptor*>(descriptor)) {
    m_Descriptor = *d;
    // The embedded parser starts from the detected parameter sets, so slices of a stream
    // entered in the middle are reported from the first one on.
    this->consumer.SetParameterSets(*d);
    if (d->seqParSet.IsValid() && d->seqParSet.GetFrameDuration())
      m_llFrameDuration = m_llNextIncrement = d->seqParSet.GetFrameDuration();
  }
  this->stream.SetNotify(this);
  this->stream.SetStreamID(id);
}

template <class C>
void DStreamH264<C>::ParsePayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start) {
  DStreamH264Processor::Process(position, data, size, start, start);
}

// The duration comes from the last sequence parameter set that was stored, which OnSeqParSet keeps
// current, and not necessarily from the one found at detection.
template <class C>
void DStreamH264<C>::ResetTiming() {
  m_llFrameDuration = m_llNextIncrement = kDefaultFrameDuration;
  if (m_Descriptor.seqParSet.IsValid() && m_Descriptor.seqParSet.GetFrameDuration())
    m_llFrameDuration = m_llNextIncrement = m_Descriptor.seqParSet.GetFrameDuration();
  m_rtRunning = 0;
}

template <class C>
int DStreamH264<C>::Reset() {
  ResetTiming();
  m_Slices.Reset();
  C::Reset();
  const int r = DStreamH264Processor::Reset();
  // Has to follow the parser's reset: the parameter sets are given back to it so that slices can
  // be read again without waiting for new sets in the stream.
  this->consumer.SetParameterSets(m_Descriptor);
  return r;
}

template <class C>
void DStreamH264<C>::OnSeqParSet(SPL::BaseEvent* e) {
  const auto* h = HeaderOf<SPL_H264::H264HdrSeqParSet>(e);
  if (!h) return;
  m_Descriptor.seqParSet.Assign(*h);
  // m_llNextIncrement is left as it is, so the next picture still advances by the earlier amount
  // unless an SEI message replaces it.
  if (h->GetFrameDuration()) m_llFrameDuration = h->GetFrameDuration();
}

template <class C>
void DStreamH264<C>::OnSEI(SPL::BaseEvent* e) {
  const auto* h = HeaderOf<SPL_H264::H264HdrSEI>(e);
  // Payload type 1 is the picture timing message. Without clock timestamps it gives no factor, and
  // the increment stays at the frame duration.
  if (!h || !h->HasPayloadType(1) || h->pictureTiming.NumClockTS == 0) return;
  // Holds for one picture, as OnSlice puts the plain duration back: a factor of 1.5 on 400000
  // makes a single step of 600000.
  m_llNextIncrement = int64_t(double(m_llFrameDuration) * h->pictureTiming.frameFactor);
}

template <class C>
void DStreamH264<C>::OnSlice(SPL::BaseEvent* e) {
  const auto* h = HeaderOf<SPL_H264::H264HdrSlice>(e);
  if (!h || !m_Descriptor.seqParSet.IsValid()) return;
  m_Slices.ProcessSlice(*h, m_Descriptor.seqParSet);
  // A picture may consist of several slices, and only the one that opens a new picture moves the
  // clock. m_rtCalculated is overwritten with the running time, not added to. The first picture
  // after a reset stands at one increment: with 400000 the times are 400000, 800000 and so on.
  if (!m_Slices.IsNewPicture()) return;
  m_rtRunning += m_llNextIncrement;
  this->m_rtCalculated = m_rtRunning;
  m_llNextIncrement = m_llFrameDuration;
}

template class DStreamH264<DPSPESStream>;
template class DStreamH264<DSSESStream>;
template class DStreamH264<DStreamEPVA>;

// ---- DVESStream ----

HRESULT DVESStream::Attach(DataDispatcher* dispatcher, const SPL_VES::VESStreamDetector& descriptor) {
  m_pDispatcher = dispatcher;
  // Set before the registry record is made, since the record takes its frame duration from this
  // member.
  if (descriptor.seqHdr.frameDuration) m_dwFrameDuration = descriptor.seqHdr.frameDuration;
  CMediaType mt;
  SPL_VES::MakeType(descriptor, &mt);
  const SPL::StreamID& id = *GetStreamID();
  auto* record = new (std::nothrow) SRStreamVES(id, descriptor.seqHdr.bitRate, m_dwFrameDuration, descriptor);
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputVideo<PinDelivererVideoMPEG>(owner, hr, u"VES", id, 0, record);
  });
}

bool DVESStream::Deliver(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // The search begins after the block's own 4-byte start code. From 0 it would stop at that very
  // code, take nothing and get the same header again.
  const uint32_t n = TakeToNextHeader(e->GetData(), e->GetSize(), 4, IsVESStop, r, this);
  if (m_pPin && n && m_pDispatcher) {
    m_pDispatcher->OnData(m_pPin, e->GetPosition(), e->GetData(), n, m_bStart, m_rtPending, kNoTime);
    // Later pieces of the same picture go out without start flag or time until a picture header
    // sets them again.
    m_bStart = 0;
    m_rtPending = kNoTime;
  }
  return true;
}

bool DVESStream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t) {
  // Raw data has no start code of its own to step over, so the search begins at 0 and may find a
  // header right there, in which case nothing is sent.
  const uint32_t n = TakeToNextHeader(data, size, 0, IsVESStop, r, this);
  if (m_pPin && n && m_pDispatcher) {
    m_pDispatcher->OnData(m_pPin, position, data, n, m_bStart, m_rtPending, kNoTime);
    m_bStart = 0;
    m_rtPending = kNoTime;
  }
  return true;
}

bool DVESStream::OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnSeqHdr(e, r);
  if (const auto* h = HeaderOf<SPL_VES::VESSeqHdr>(e); h && h->frameDuration) m_dwFrameDuration = h->frameDuration;
  return Deliver(e, r);
}

bool DVESStream::OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnSeqExt(e, r);
  if (const auto* h = HeaderOf<SPL_VES::VESSeqExt>(e)) m_bProgressiveSequence = h->progressive_sequence;
  return Deliver(e, r);
}

bool DVESStream::OnGop(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnGop(e, r);
  return Deliver(e, r);
}

bool DVESStream::OnSeqDisplayExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnSeqDisplayExt(e, r);
  return Deliver(e, r);
}

bool DVESStream::OnUserData(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnUserData(e, r);
  return Deliver(e, r);
}

bool DVESStream::OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnPictureHdr(e, r);
  const auto* h = HeaderOf<SPL_VES::VESPictureHdr>(e);
  if (h) {
    // This adds the length of the previous picture. The current one's is not known yet, because
    // its coding extension comes after the header.
    m_llAccumulated += m_dwCurrentDuration;
    m_rtPending = m_rtRunning + m_llAccumulated;
    m_bStart = 0;
    if (h->pictureType == 1) {
      const int64_t t = h->temporal_reference;
      const bool early = t == 1 || t == 2;
      if (early) m_llAccumulated += t * int64_t(m_dwFrameDuration);
      m_rtRunning += m_llAccumulated;
      m_llAccumulated = early ? -(t * int64_t(m_dwFrameDuration)) : 0;
      m_rtPending = m_rtRunning;
      m_bStart = 1;
    }
    // The nominal length, which OnPictureCodingExt replaces if the picture has that extension;
    // either way it is counted at the next picture header.
    m_dwCurrentDuration = m_dwFrameDuration;
  }
  return Deliver(e, r);
}

bool DVESStream::OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VESStream::OnPictureCodingExt(e, r);
  if (const auto* h = HeaderOf<SPL_VES::VESPictureCodingExt>(e))
    m_dwCurrentDuration = uint32_t(PictureDuration(m_dwFrameDuration, m_bProgressiveSequence, *h));
  return Deliver(e, r);
}

int DVESStream::Reset() {
  // Zero and not kNoTime, together with the start flag: the first block delivered after a reset
  // carries time 0, whatever header it begins with. The frame duration is kept.
  m_rtPending = 0;
  m_rtRunning = 0;
  m_bStart = 1;
  m_llAccumulated = 0;
  m_dwCurrentDuration = m_dwFrameDuration;
  m_bProgressiveSequence = 0;
  return VESStream::Reset();
}

// ---- DVC1Stream ----

HRESULT DVC1Stream::Attach(DataDispatcher* dispatcher, const SPL_VC1::VC1StreamDescriptor& descriptor) {
  m_pDispatcher = dispatcher;
  CMediaType mt;
  SPL_VC1::MakeType(descriptor, &mt);
  const SPL::StreamID& id = *GetStreamID();
  auto* record = new (std::nothrow) SRStreamVC1(id, 1000, uint32_t(kDefaultFrameDuration));
  if (record) {
    record->m_SequenceLayer = descriptor.sequenceLayer;
    record->m_EntryPoint = descriptor.entryPoint;
  }
  m_SequenceLayer = descriptor.sequenceLayer;
  // The default stays in use when the sequence layer gives no frame duration; otherwise the clock
  // would stand still.
  if (m_SequenceLayer.GetFrameDuration()) m_dwFrameDuration = m_SequenceLayer.GetFrameDuration();
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputVideo<PinDelivererVideoVC1>(owner, hr, u"VC1", id, 0, record);
  });
}

bool DVC1Stream::Deliver(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const uint32_t n = TakeToNextHeader(e->GetData(), e->GetSize(), 4, IsVC1Stop, r, this);
  if (m_pPin && n && m_pDispatcher) {
    // Each block that begins at a header is marked as a start, even if it has no time to carry.
    // Raw data in AddData is marked only while a pending time is still unspent.
    m_pDispatcher->OnData(m_pPin, e->GetPosition(), e->GetData(), n, 1, m_rtPending, kNoTime);
    m_rtPending = kNoTime;
  }
  return true;
}

bool DVC1Stream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t) {
  const uint32_t n = TakeToNextHeader(data, size, 0, IsVC1Stop, r, this);
  if (m_pPin && n && m_pDispatcher) {
    m_pDispatcher->OnData(m_pPin, position, data, n, m_rtPending != kNoTime ? 1 : 0, m_rtPending, kNoTime);
    m_rtPending = kNoTime;
  }
  return true;
}

bool DVC1Stream::OnSequenceLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VC1Stream::OnSequenceLayer(e, r);
  return Deliver(e, r);
}

bool DVC1Stream::OnEntryPoint(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VC1Stream::OnEntryPoint(e, r);
  return Deliver(e, r);
}

bool DVC1Stream::OnPictureLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  VC1Stream::OnPictureLayer(e, r);
  // One frame duration per picture layer, in stream order. The first picture after a reset is
  // therefore at one duration, while headers sent ahead of it take the pending 0.
  m_rtRunning += m_dwFrameDuration;
  m_rtPending = m_rtRunning;
  return Deliver(e, r);
}

int DVC1Stream::Reset() {
  m_rtRunning = 0;
  m_rtPending = 0;
  return VC1Stream::Reset();
}

// ---- DH264Stream ----

HRESULT DH264Stream::CreatePin(DataDispatcher* dispatcher, const SPL_H264::H264StreamDescriptor& descriptor) {
  m_pDispatcher = dispatcher;
  // The detected parameter sets are kept so that OnSlice can tell pictures apart before the stream
  // repeats its own sets.
  m_SeqParSet.Assign(descriptor.seqParSet);
  m_PictParSet.Assign(descriptor.pictParSet);
  if (m_SeqParSet.GetFrameDuration()) m_llFrameDuration = m_SeqParSet.GetFrameDuration();
  CMediaType mt;
  SPL_H264::MakeType(descriptor, &mt);
  const SPL::StreamID& id = *GetStreamID();
  auto* record = new (std::nothrow) SRStreamH264(id, descriptor.seqParSet.GetBitrate(), descriptor);
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputVideo<PinDelivererVideoH264>(owner, hr, u"AVC", id, 0, record);
  });
}

bool DH264Stream::OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (const auto* h = HeaderOf<SPL_H264::H264HdrSeqParSet>(e)) {
    m_SeqParSet.Assign(*h);
    if (h->GetFrameDuration()) m_llFrameDuration = h->GetFrameDuration();
  }
  return Take(e, r);
}

bool DH264Stream::OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (const auto* h = HeaderOf<SPL_H264::H264HdrPictParSet>(e)) m_PictParSet.Assign(*h);
  return Take(e, r);
}

bool DH264Stream::OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Take(e, r); }
bool DH264Stream::OnAccessUD(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Take(e, r); }
bool DH264Stream::OnFiller(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Take(e, r); }

bool DH264Stream::OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (const auto* h = HeaderOf<SPL_H264::H264HdrSlice>(e)) {
    m_Slices.ProcessSlice(*h, m_SeqParSet);
    if (m_Slices.IsNewPicture()) {
      if (h->IsBidirectional()) m_bSeenB = 1;
      m_llOffset += m_llFrameDuration;
      m_rtPTS = m_rtBase + m_llOffset;
      m_bStart = 0;
      if (h->IsIntra() || !m_bSeenB) {
        m_rtBase += m_llOffset;
        m_llOffset = 0;
        m_rtPTS = m_rtBase;
        m_bStart = 1;
      }
    }
  }
  return Take(e, r);
}

bool DH264Stream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t) {
  // The block is taken whole, without a search for the next header as in the MPEG video and VC-1
  // streams.
  r->consumed = int32_t(size);
  r->remaining = kAllOnes;
  r->continuation = this;
  if (!m_pPin || size == 0) return true;
  // A time goes out together with a start flag or not at all, so pictures that are no starts are
  // delivered untimed even though OnSlice computed a time for them.
  if (!m_bStart) m_rtPTS = kNoTime;
  if (m_pDispatcher) m_pDispatcher->OnData(m_pPin, position, data, size, m_bStart, m_rtPTS, kNoTime);
  m_rtPTS = kNoTime;
  m_bStart = 0;
  return true;
}

int DH264Stream::Reset() {
  // Start flag and time 0 are ready for the first block, which may be a parameter set that
  // precedes any slice. The stored parameter sets are kept.
  m_bStart = 1;
  m_rtBase = 0;
  m_rtPTS = 0;
  m_llOffset = 0;
  m_bSeenB = 0;
  m_Slices.Reset();
  return H264Stream::Reset();
}

// ---- DMPEG4Stream ----

HRESULT DMPEG4Stream::CreatePin(DataDispatcher* dispatcher, const SPL_MPEG4::MPEG4StreamDescriptor& descriptor) {
  m_pDispatcher = dispatcher;
  CMediaType mt;
  SPL_MPEG4::MakeType(descriptor, &mt);
  const SPL::StreamID& id = *GetStreamID();
  auto* record = new (std::nothrow) SRStreamMPEG4(id, 1000, descriptor);
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputVideo<PinDelivererVideoMPEG4>(owner, hr, u"MPEG4", id, 0, record);
  });
}

bool DMPEG4Stream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // A parsed header is treated like raw data, so both are cut by the same rule.
  return AddData(e->GetPosition(), e->GetData(), e->GetSize(), r, e->GetFlag());
}

bool DMPEG4Stream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t) {
  // The block ends before the next video object layer start code (searched from its second
  // byte, so a block that begins with one is not cut at 0); without one, all but a tail that
  // may begin a start code the next block completes.
  uint32_t keep = 0;
  const int64_t next = size > 1 ? FindHeaderStart(data, size, 1, SPL_MPEG4::MPEG4HdrVidObjLayer::IsStartCode, &keep) : -1;
  uint32_t taken;
  if (next >= 0) {
    taken = uint32_t(next);
    r->remaining = 0;
    r->continuation = nullptr;
  } else {
    // One byte is too short for a search that begins at the second, so it is held back for the
    // next block and nothing is sent.
    if (size <= 1) keep = size;
    taken = size - keep;
    r->remaining = kAllOnes;
    r->continuation = this;
  }
  r->consumed = int32_t(taken);
  if (m_pPin && taken && m_pDispatcher) {
    // The start flag stays 0 here, even for the block that carries the pending time.
    m_pDispatcher->OnData(m_pPin, position, data, taken, 0, m_rtPTS, kNoTime);
    m_rtPTS = kNoTime;
  }
  return true;
}

int DMPEG4Stream::Reset() {
  m_rtPTS = 0;
  return MPEG4Stream::Reset();
}

// ---- DStreamH263 ----

HRESULT DStreamH263::CreatePin(DataDispatcher* dispatcher, const SPL_H263::H263StreamDescriptor& descriptor) {
  m_pDispatcher = dispatcher;
  CMediaType mt;
  SPL_H263::MakeType(descriptor, &mt);
  const SPL::StreamID& id = *GetStreamID();
  auto* record = new (std::nothrow) SRStreamH263(id, 1000, descriptor);
  return CreateOutput(dispatcher, record, mt, &m_pPin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
    return new (std::nothrow) DemuxerPinOutputSimple(owner, hr, u"H263", id, 0, record);
  });
}

bool DStreamH263::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  return AddData(e->GetPosition(), e->GetData(), e->GetSize(), r, e->GetFlag());
}

bool DStreamH263::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t) {
  // Blocks are passed on whole as they arrive, without a search for picture boundaries.
  r->consumed = int32_t(size);
  r->remaining = kAllOnes;
  r->continuation = this;
  if (!m_pPin || size == 0) return true;
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, position, data, size, m_rtPTS != kNoTime ? 1 : 0, m_rtPTS, kNoTime);
  m_rtPTS = kNoTime;
  return true;
}

int DStreamH263::Reset() {
  // Makes the first block after a reset go out with time 0 and the start flag, because AddData
  // derives the flag from a time being set.
  m_rtPTS = 0;
  return H263Stream::Reset();
}

}  // namespace DMX
