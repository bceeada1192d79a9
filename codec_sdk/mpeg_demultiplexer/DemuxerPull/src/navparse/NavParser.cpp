/*
 * Reads the input block by block and reports where packets and headers lie. ParseNext fills the
 * buffer and hands it to the processor, whose streams call back into Notify. Notify picks a branch
 * by the stream's class: container streams lead to further subscriptions, packets go into the
 * history of their stream identity, and headers are matched against that history before
 * subscribers hear of them. Init must come before ParseNext, and SetPosition drops the histories,
 * since they describe only the stretch read since the last jump.
 */
#include "NavParser.h"

#include <algorithm>
#include <new>

#include "Logging.h"
#include "TimeSupervisor.h"
#include "spl/containers.h"
#include "spl/sl_streams.h"
#include "spl/ts_streams.h"

namespace DMX {

// ---- histories ---------------------------------------------------------------------------

namespace {
// Trims in bulk instead of once per append: the 201st entry makes it erase the oldest 101 and keep
// 100, so the next trim comes 101 appends later.
template <class Deque>
void Bound(Deque& d) {
  if (d.size() > NavParserPacketState::kHistoryLimit)
    d.erase(d.begin(), d.begin() + static_cast<long>(d.size() - NavParserPacketState::kHistoryKeep));
}

// The newest entry at or before pos whose next newer entry lies after pos.
template <class Deque, class PosOf>
long FindEntry(const Deque& d, int64_t pos, PosOf posOf) {
  // Scanning from the newest end lets the latest of several equal positions win. With entries at
  // 0, 2048 and 4096 and pos 3000, the result is the index of 2048. The index is signed, so an
  // empty deque starts it at -1 and skips the loop.
  for (long i = static_cast<long>(d.size()) - 1; i >= 0; --i) {
    const bool nextAfter = i + 1 == static_cast<long>(d.size()) || posOf(d[static_cast<size_t>(i + 1)]) > pos;
    if (posOf(d[static_cast<size_t>(i)]) <= pos && nextAfter) return i;
  }
  // Either the history is empty or pos lies before the kept entries, which can also happen once
  // the matching one was trimmed.
  return -1;
}
}  // namespace

void NavParserPacketState::AddContainerPacket(int64_t pos) {
  m_Containers.push_back(pos);
  Bound(m_Containers);
}

void NavParserPacketState::AddPacket(int64_t pkt, int64_t pts) {
  m_Packets.push_back({pkt, pts});
  Bound(m_Packets);
}

void NavParserPacketState::Clear() {
  m_Containers.clear();
  m_Packets.clear();
}

HRESULT NavParserPacketState::FindContainerPacket(int64_t pos, int64_t* pkt) const {
  const long i = FindEntry(m_Containers, pos, [](int64_t p) { return p; });
  *pkt = i < 0 ? pos : m_Containers[static_cast<size_t>(i)];
  return i < 0 ? S_FALSE : S_OK;
}

HRESULT NavParserPacketState::FindPacket(int64_t pos, int64_t* pkt) const {
  const long i = FindEntry(m_Packets, pos, [](const Packet& p) { return p.pos; });
  *pkt = i < 0 ? pos : m_Packets[static_cast<size_t>(i)].pos;
  return i < 0 ? S_FALSE : S_OK;
}

HRESULT NavParserPacketState::TakePacketPTS(int64_t pos, int64_t* pkt, int64_t* pts) {
  const long i = FindEntry(m_Packets, pos, [](const Packet& p) { return p.pos; });
  if (i < 0) {
    *pkt = pos;
    *pts = kNavUndefined;
    return S_FALSE;
  }
  Packet& p = m_Packets[static_cast<size_t>(i)];
  *pkt = p.pos;
  *pts = p.pts;
  // The entry stays and only its PTS is used up. For a packet at 2048 followed by picture headers
  // at 2100 and 3000, both find 2048 as their packet, but the second gets kNavUndefined and so
  // can't be mistaken for a picture with the same time.
  p.pts = kNavUndefined;
  return S_OK;
}

void NavParserNotifyState::AddPacket(int64_t pkt, int64_t pts) {
  NavParserPacketState::AddPacket(pkt, pts);
  Forward([&](NavParserNotify* n) { n->OnPacket(pkt, pts); });
}

// ---- subscriber --------------------------------------------------------------------------

void NavParserSubscriber::ResetStates() {
  // The emptied states stay in the map and are reused when their stream goes on; ClearStates is
  // the one that destroys them.
  for (auto& [id, state] : m_States) state->Clear();
  m_pCurrent = nullptr;
  for (NavParserNotify* n : m_Subscribers) n->Reset();
}

void NavParserSubscriber::ClearStates() {
  // m_pCurrent points at a state owned by the map, so it must not outlive the entries.
  m_pCurrent = nullptr;
  m_States.clear();
}

NavParserNotifyState* NavParserSubscriber::SelectState(const SPL::StreamID& id) {
  // Consecutive events often belong to one stream, and this shortcut saves them the map lookup.
  if (m_pCurrent && m_pCurrent->GetStreamID() == id) return m_pCurrent;
  auto it = m_States.find(id);
  if (it == m_States.end()) {
    std::unique_ptr<NavParserNotifyState> state(new (std::nothrow) NavParserNotifyState(id, this));
    if (!state) return nullptr;
    it = m_States.emplace(id, std::move(state)).first;
  }
  m_pCurrent = it->second.get();
  return m_pCurrent;
}

// Common path of the header events. The packet is looked up by the header's own position, not by
// the packet reported last, so a header that began in an earlier packet is still assigned to that
// one. Without withPts the packet's PTS is left in place: a sequence header ahead of a picture in
// the same packet doesn't use up the time the picture needs.
template <class Header, class Call>
void NavParserSubscriber::ForwardHeader(const SPL::StreamID& id, const SPL::BaseEvent* e, bool withPts, Call call) {
  const auto* ev = SPL::EventAs<Header>(e);
  if (!ev || !ev->header) return;
  NavParserNotifyState* state = SelectState(id);
  if (!state) return;
  const int64_t pos = ev->GetPosition();
  int64_t pkt = pos, pts = kNavUndefined;
  if (withPts)
    state->TakePacketPTS(pos, &pkt, &pts);
  else
    state->FindPacket(pos, &pkt);
  const Header* h = ev->header;
  // The PTS was taken once, before this loop over the subscribers, so they all receive the same
  // value.
  state->Forward([&](NavParserNotify* n) { call(n, pos, pkt, h, pts); });
}

// ---- parser ------------------------------------------------------------------------------

NavParser::~NavParser() { Release(); }

// Subscribers stay registered. Freeing the buffer brings its capacity to 0, which ParseNext takes
// as the sign to allocate again.
void NavParser::Release() {
  ClearStates();
  m_pProcessor.reset();
  m_pReader.reset();
  m_Buffer.Free();
  m_nPending = 0;
}

// Ownership of the processor passes at once, even when the call ends in E_OUTOFMEMORY, so the
// caller must not delete it. It must also not be the processor already held, because that one is
// destroyed first.
HRESULT NavParser::Init(const InputStreamReader& reader, SPL::ParserProcessorBase* processor) {
  m_pProcessor.reset();
  m_pReader.reset();
  ClearStates();
  m_pProcessor.reset(processor);
  m_nPending = 0;
  m_pReader.reset(new (std::nothrow) InputStreamReader(reader));
  if (!m_pReader) {
    DMX_LOG_FAILED(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void NavParser::SetActive(bool active) {
  if (active) {
    // The result needs no check here, since ParseNext repeats the allocation when the capacity is
    // still 0 and reports a failure.
    if (m_Buffer.GetCapacity() == 0) m_Buffer.Allocate(kReadSize);
    return;
  }
  m_Buffer.Free();
  m_nPending = 0;
  if (m_pProcessor) m_pProcessor->End();
}

HRESULT NavParser::SetPosition(int64_t pos) {
  if (m_pProcessor) m_pProcessor->Reset();
  m_nPending = 0;
  // kNavUndefined keeps the reader where it is, while the parsing state is still dropped.
  if (m_pReader && pos != kNavUndefined) m_pReader->SetPosition(pos);
  m_Buffer.Clear();
  // Entries from before a jump would match wrongly: with an old packet at 4096 as the newest one,
  // a header at 5000000 would be assigned to it.
  ResetStates();
  return S_OK;
}

int64_t NavParser::GetPosition() const { return m_pReader ? m_pReader->GetPosition() : kNavUndefined; }

// Null and repeated subscribers are ignored, so a client isn't called twice for one event. The
// pointers aren't owned: a client has to unsubscribe before it is destroyed, and not from inside a
// notification, because Forward is then iterating over this vector.
void NavParser::Subscribe(NavParserNotify* n) {
  if (n && std::find(m_Subscribers.begin(), m_Subscribers.end(), n) == m_Subscribers.end()) m_Subscribers.push_back(n);
}

void NavParser::Unsubscribe(NavParserNotify* n) {
  auto it = std::find(m_Subscribers.begin(), m_Subscribers.end(), n);
  if (it != m_Subscribers.end()) m_Subscribers.erase(it);
}

// One call does one read of at most 64 KiB and one parse of the unconsumed rest plus the new
// bytes. The parser's findings arrive through Notify; the return value is the read's own result.
HRESULT NavParser::ParseNext() {
  if (!m_pProcessor || !m_pReader) return E_FAIL;
  if (m_Buffer.GetCapacity() == 0) {
    if (!m_Buffer.Allocate(kReadSize)) return E_OUTOFMEMORY;
    m_nPending = 0;
  }
  const int64_t available = m_pReader->GetAvailableLength();
  const int64_t position = m_pReader->GetPosition();
  // The minimum is taken in 64 bits before the cast, so a large remainder isn't cut off wrongly.
  // At position 150000 of 200000 available bytes the size is 50000; at or past the end it is 0,
  // which leads to S_FALSE.
  uint32_t size = position >= available ? 0 : static_cast<uint32_t>(std::min<int64_t>(available - position, kReadSize));
  // The block holds the bytes where a block of the whole buffer size would hold them; its
  // memory doubles as the reads need it, so a short input takes little.
  size = std::min(size, FreeSize());
  if (size && !m_Buffer.ReserveWithin(size, kBufferSize, kReadSize))
    return E_OUTOFMEMORY;
  uint32_t read = 0;
  const HRESULT hr = size ? m_pReader->SyncRead(&m_Buffer, size, &read) : S_FALSE;
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN("NavParser", hr);
    return hr;
  }
  if (read == 0) return hr;

  // Input position of the first byte in the buffer, which begins with the rest of the previous
  // call. With 100 bytes pending and 65536 read from 200000, the reader stands at 265536 and base
  // is 199900. Each reported position depends on this value.
  const int64_t base = m_pReader->GetPosition() - read - m_nPending;
  // The input's last bytes also go through the parsers' end-of-data test and the payload
  // parsers are told the data ended, so headers in the tail shorter than a parser's minimum
  // (the last slices of a stream) are found.
  const bool last = m_pReader->GetPosition() >= m_pReader->GetAvailableLength();
  if (last) {
    m_pProcessor->ProcessLast(base, m_Buffer.GetReadPtr(), m_Buffer.GetReadSize(), 0, 0);
    m_pProcessor->End();  // the payload parsers' tails (they start in step on the next feed)
  } else
    m_pProcessor->Process(base, m_Buffer.GetReadPtr(), m_Buffer.GetReadSize(), 0, 0);

  // A nonzero leftover is a distance to skip beyond the buffered data, so the buffer is emptied
  // and the reader moves on without reading those bytes.
  if (const uint32_t skip = m_pProcessor->GetLeftover()) {
    m_Buffer.Clear();
    m_pReader->SetPosition(m_pReader->GetPosition() + skip);
  } else {
    // The limit keeps the skip within the data held; what wasn't consumed stays for the next call.
    m_Buffer.Skip(static_cast<int32_t>(std::min(m_pProcessor->GetConsumed(), m_Buffer.GetReadSize())));
  }
  // Data is moved to the front only when less than 128 KiB is free behind it, which spares most
  // calls the copy. If that doesn't help, more than 917504 bytes are still unconsumed; the oldest
  // 64 KiB are then given up, so that the next full read fits and parsing can't stall on a full
  // buffer.
  if (FreeSize() < kLowWater) {
    m_Buffer.Compact();
    if (FreeSize() < kLowWater) {
      m_Buffer.Skip(static_cast<int32_t>(kReadSize));
      m_Buffer.Compact();
    }
  }
  // Taken after the skipping above, because the next call subtracts it to find its base.
  m_nPending = m_Buffer.GetReadSize();
  return hr;
}

// Subscribes to the stream, which reports packets, and to its payload stream, which reports
// headers. The comparison with helper prevents a double subscription when both are one object. A
// null stream or one without state notifications is ignored.
void NavParser::SubscribeNewStream(SPL::BaseStream* stream) {
  auto* helper = dynamic_cast<SPL::StreamStateHelper*>(stream);
  if (!helper) return;
  helper->Subscribe(this);
  if (SPL::BaseStream* payload = stream->GetPayloadStream())
    if (auto* p = dynamic_cast<SPL::StreamStateHelper*>(payload); p && p != helper) p->Subscribe(this);
}

// A pack header belongs to a program and not to one elementary stream, so it goes to each known
// state with that program number. A stream whose state hasn't been created yet doesn't get it.
void NavParser::OnPackHeader(uint32_t program, const SPL::BaseEvent* e) {
  const auto* ev = SPL::EventAs<SPL_PS::PSPackHeader>(e);
  if (!ev) return;
  for (auto& [id, state] : m_States)
    if (id.programNumber == program)
      state->Forward([&](NavParserNotify* n) { n->OnPSPackHeader(ev->GetPosition(), ev->header); });
}

// With lookupContainer the packet is recorded at the container packet that holds its start: a PES
// packet at 1884 inside a transport packet at 1880 is stored as 1880, provided that container
// packet was recorded under the same identity. Otherwise its own position is kept.
void NavParser::OnPacketOf(const SPL::StreamID& id, int64_t pos, int64_t pts, bool lookupContainer) {
  NavParserNotifyState* state = SelectState(id);
  if (!state) return;
  int64_t pkt = pos;
  if (lookupContainer) state->FindContainerPacket(pos, &pkt);
  state->AddPacket(pkt, pts);
}

namespace {
int64_t RefTimeOf(uint64_t pts90k) { return PtsToRefTime(static_cast<int64_t>(pts90k)); }

}  // namespace

// The order of the casts decides, as the first match wins, and a derived class gets the kind of
// its listed base. A class that matches nothing is remembered as None, so the whole chain isn't
// tried again at its next event. The argument must not be null, because typeid dereferences it.
NavParser::StreamKind NavParser::KindOf(SPL::StreamStateHelper* s) {
  const std::type_info* type = &typeid(*s);
  for (const auto& [t, kind] : m_Kinds)
    if (t == type) return kind;
  using namespace SPL_VES;
  using namespace SPL_H264;
  using namespace SPL_MPEG4;
  using namespace SPL_VC1;
  StreamKind kind = StreamKind::None;
  if (dynamic_cast<SPL_PS::PSProgramStream*>(s)) kind = StreamKind::PS;
  else if (dynamic_cast<SPL_SS::SSSystemStream*>(s)) kind = StreamKind::SS;
  else if (dynamic_cast<SPL_PVA::PVAStream*>(s)) kind = StreamKind::PVA;
  else if (dynamic_cast<SPL_PS::PSPESStream*>(s)) kind = StreamKind::PES;
  else if (dynamic_cast<SPL_SS::SSESStream*>(s)) kind = StreamKind::SSES;
  else if (dynamic_cast<SPL_PVA::PVAEStream*>(s)) kind = StreamKind::PVAE;
  else if (dynamic_cast<SPL_TS::TSTransportStream*>(s)) kind = StreamKind::TS;
  else if (dynamic_cast<VESStream*>(s)) kind = StreamKind::VES;
  else if (dynamic_cast<H264Stream*>(s)) kind = StreamKind::H264;
  else if (dynamic_cast<MPEG4Stream*>(s)) kind = StreamKind::MPEG4;
  else if (dynamic_cast<VC1Stream*>(s)) kind = StreamKind::VC1;
  else if (dynamic_cast<SPL_H263::H263Stream*>(s)) kind = StreamKind::H263;
  else if (dynamic_cast<SPL_AES::AESStream*>(s)) kind = StreamKind::AES;
  else if (dynamic_cast<SPL_AC3::AC3Stream*>(s)) kind = StreamKind::AC3;
  else if (dynamic_cast<SPL_AAC::AACStream*>(s)) kind = StreamKind::AAC;
  m_Kinds.emplace_back(type, kind);
  return kind;
}

void NavParser::Notify(SPL::StreamStateHelper* s) {
  const SPL::BaseEvent* e = s->GetEvent();
  // The kind was found by a dynamic cast of this dynamic type (KindOf), so each kind's own cast
  // below is a static one.
  const StreamKind kind = KindOf(s);
  if (kind == StreamKind::None) return;
  if (kind == StreamKind::PS) {
    auto* ps = static_cast<SPL_PS::PSProgramStream*>(s);
    if (ps->GetState() == SPL_PS::PS_STREAM_ADDED) {
      // Subscribing as streams appear means that outside code has to connect this parser only to
      // the container stream.
      SubscribeNewStream(ps->GetCurrentStream());
    } else if (ps->GetState() == SPL_PS::PS_PACK_HEADER) {
      // A program within a transport stream brings its own program number; a plain program stream
      // is matched as program 0.
      const auto* ts = dynamic_cast<SPL_TS::TSProgramStream*>(ps);
      OnPackHeader(ts ? ts->streamID.programNumber : 0, e);
    }
    return;
  }
  if (kind == StreamKind::SS) {
    auto* ss = static_cast<SPL_SS::SSSystemStream*>(s);
    if (ss->GetState() == SPL_SS::SS_STATE_STREAM_ADDED) SubscribeNewStream(ss->GetCurrentStream());
    return;
  }
  if (kind == StreamKind::PVA) {
    auto* pva = static_cast<SPL_PVA::PVAStream*>(s);
    if (pva->GetState() == SPL_PVA::PVA_STATE_STREAM_ADDED) SubscribeNewStream(pva->GetCurrentStream());
    return;
  }
  if (kind == StreamKind::PES) {
    auto* pes = static_cast<SPL_PS::PSPESStream*>(s);
    if (pes->GetState() != SPL_PS::PES_PACKET || !e) return;
    int64_t pts = kNavUndefined;
    // The composition time is used as it comes, while a PTS from a PES header first goes through
    // RefTimeOf.
    if (auto* sl = dynamic_cast<SPL_PS::PSPESStreamSL*>(pes)) {
      pts = sl->GetCompositionTime();
    } else if (const auto* ev = SPL::EventAs<SPL_PS::PSPesPacket>(e); ev && ev->header) {
      if (ev->header->HasPTS()) pts = RefTimeOf(ev->header->GetPTS());
    }
    OnPacketOf(*pes->GetStreamID(), e->GetPosition(), pts, true);
    return;
  }
  if (kind == StreamKind::SSES) {
    auto* es = static_cast<SPL_SS::SSESStream*>(s);
    if (es->GetState() != SPL_SS::SS_PACKET || !e) return;
    const auto* ev = SPL::EventAs<SPL_SS::SSHdrPacket>(e);
    const int64_t pts = ev && ev->header && ev->header->hasPTS ? RefTimeOf(ev->header->pts) : kNavUndefined;
    // The packet is recorded even without a PTS, because its headers still need its position. No
    // container lookup is made, as this branch has no container packets on record.
    OnPacketOf(*es->GetStreamID(), e->GetPosition(), pts, false);
    return;
  }
  if (kind == StreamKind::PVAE) {
    auto* pe = static_cast<SPL_PVA::PVAEStream*>(s);
    if (pe->GetState() != SPL_PVA::PVA_PACKET || !e) return;
    const auto* ev = SPL::EventAs<SPL_PVA::PVAHdr>(e);
    int64_t pts = kNavUndefined;
    // The PTS in the packet header takes precedence; the stream's audio PTS is used only when the
    // header has none.
    if (ev && ev->header && ev->header->ptsFlag)
      pts = RefTimeOf(ev->header->pts);
    else if (pe->GetAudioPTS() != SPL_PVA::PVAEStream::kNoTime)
      pts = RefTimeOf(static_cast<uint64_t>(pe->GetAudioPTS()));
    OnPacketOf(*pe->GetStreamID(), e->GetPosition(), pts, false);
    return;
  }
  if (kind == StreamKind::TS) {
    auto* ts = static_cast<SPL_TS::TSTransportStream*>(s);
    if (ts->GetState() != SPL_TS::TS_PACKET || !e) return;
    const auto* ev = SPL::EventAs<SPL_TS::TSPacketHdr>(e);
    if (!ev || !ev->header) return;
    SPL::StreamID id;
    // The mask keeps the 13 bits of a PID, so the values run from 0 to 8191.
    id.Set(0, 0, 0, ev->header->GetPID() & 0x1FFFu, 1);
    NavParserNotifyState* state = SelectState(id);
    if (!state) return;
    // This history is the one OnPacketOf searches. A state is created for each PID that occurs,
    // whether or not someone subscribed to it.
    state->AddContainerPacket(e->GetPosition());
    state->Forward([&](NavParserNotify* n) { n->OnTSPacketHdr(e->GetPosition(), ev->header); });
    return;
  }

  // Elementary streams: each takes its identity from its own base, reached by its kind's cast.
  using namespace SPL_VES;
  using namespace SPL_H264;
  using namespace SPL_MPEG4;
  using namespace SPL_VC1;
  if (kind == StreamKind::VES) {
    auto* stream = static_cast<VESStream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    switch (stream->GetState()) {
      case VES_SEQ_HDR:
        return ForwardHeader<VESSeqHdr>(id, e, false, [](NavParserNotify* n, int64_t p, int64_t k, const VESSeqHdr* h,
                                                        int64_t) { n->OnVESSeqHdr(p, k, h); });
      case VES_SEQ_EXT:
        return ForwardHeader<VESSeqExt>(id, e, false, [](NavParserNotify* n, int64_t p, int64_t k, const VESSeqExt* h,
                                                        int64_t) { n->OnVESSeqExt(p, k, h); });
      case VES_GOP:
        return ForwardHeader<VESGop>(
            id, e, false, [](NavParserNotify* n, int64_t p, int64_t k, const VESGop* h, int64_t) { n->OnVESGop(p, k, h); });
      case VES_PICTURE_HDR:
        return ForwardHeader<VESPictureHdr>(id, e, true,
                                            [](NavParserNotify* n, int64_t p, int64_t k, const VESPictureHdr* h,
                                               int64_t t) { n->OnVESPictureHdr(p, k, h, t); });
      case VES_PICTURE_CODING_EXT:
        // This extension follows its picture header, which has already claimed the packet's PTS,
        // so only the position is looked up.
        return ForwardHeader<VESPictureCodingExt>(id, e, false,
                                                  [](NavParserNotify* n, int64_t p, int64_t k, const VESPictureCodingExt* h,
                                                     int64_t) { n->OnVESPictureCodingExt(p, k, h); });
      default:
        return;
    }
  }
  if (kind == StreamKind::H264) {
    auto* stream = static_cast<H264Stream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    switch (stream->GetState()) {
      case H264_SEQ_PAR_SET:
        return ForwardHeader<H264HdrSeqParSet>(id, e, false,
                                               [](NavParserNotify* n, int64_t p, int64_t k, const H264HdrSeqParSet* h,
                                                  int64_t) { n->OnH264HdrSeqParSet(p, k, h); });
      case H264_PICT_PAR_SET:
        return ForwardHeader<H264HdrPictParSet>(id, e, false,
                                                [](NavParserNotify* n, int64_t p, int64_t k, const H264HdrPictParSet* h,
                                                   int64_t) { n->OnH264HdrPictParSet(p, k, h); });
      case H264_SEI:
        return ForwardHeader<H264HdrSEI>(id, e, false, [](NavParserNotify* n, int64_t p, int64_t k, const H264HdrSEI* h,
                                                         int64_t) { n->OnH264HdrSEI(p, k, h); });
      case H264_SLICE:
        // A picture can consist of several slices, and each is forwarded. An undefined PTS may
        // therefore just mean a later slice of the same packet, not a picture without a time.
        return ForwardHeader<H264HdrSlice>(id, e, true,
                                           [](NavParserNotify* n, int64_t p, int64_t k, const H264HdrSlice* h, int64_t t) {
                                             n->OnH264HdrSlice(p, k, h, t);
                                           });
      case H264_ACCESS_UD:
        return ForwardHeader<H264HdrAccessUD>(id, e, false,
                                              [](NavParserNotify* n, int64_t p, int64_t k, const H264HdrAccessUD* h,
                                                 int64_t) { n->OnH264HdrAccessUD(p, k, h); });
      default:
        return;
    }
  }
  if (kind == StreamKind::MPEG4) {
    auto* stream = static_cast<MPEG4Stream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    switch (stream->GetState()) {
      case MPEG4_VID_OBJ_LAYER:
        return ForwardHeader<MPEG4HdrVidObjLayer>(id, e, false,
                                                  [](NavParserNotify* n, int64_t p, int64_t k, const MPEG4HdrVidObjLayer* h,
                                                     int64_t) { n->OnMPEG4HdrVidObjLayer(p, k, h); });
      case MPEG4_VID_OBJ_PLANE:
        // Only the plane starts a picture, so it alone among the MPEG-4 headers claims the PTS.
        return ForwardHeader<MPEG4HdrVidObjPlane>(id, e, true,
                                                  [](NavParserNotify* n, int64_t p, int64_t k, const MPEG4HdrVidObjPlane* h,
                                                     int64_t t) { n->OnMPEG4HdrVidObjPlane(p, k, h, t); });
      case MPEG4_VIS_OBJ_SEQ_START:
        return ForwardHeader<MPEG4HdrVisObjSeqStart>(
            id, e, false, [](NavParserNotify* n, int64_t p, int64_t k, const MPEG4HdrVisObjSeqStart* h, int64_t) {
              n->OnMPEG4HdrVisObjSeqStart(p, k, h);
            });
      default:
        return;
    }
  }
  if (kind == StreamKind::VC1) {
    auto* stream = static_cast<VC1Stream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    switch (stream->GetState()) {
      case VC1_SEQUENCE_LAYER:
        return ForwardHeader<VC1HdrSequenceLayer>(id, e, false,
                                                  [](NavParserNotify* n, int64_t p, int64_t k, const VC1HdrSequenceLayer* h,
                                                     int64_t) { n->OnVC1HdrSequenceLayer(p, k, h); });
      case VC1_PICTURE_LAYER:
        return ForwardHeader<VC1HdrPictureLayer>(id, e, true,
                                                 [](NavParserNotify* n, int64_t p, int64_t k, const VC1HdrPictureLayer* h,
                                                    int64_t t) { n->OnVC1HdrPictureLayer(p, k, h, t); });
      case VC1_ENTRY_POINT:
        // An entry point can precede a picture in the same packet and leaves the PTS to it.
        return ForwardHeader<VC1HdrEntryPoint>(id, e, false,
                                               [](NavParserNotify* n, int64_t p, int64_t k, const VC1HdrEntryPoint* h,
                                                  int64_t) { n->OnVC1HdrEntryPoint(p, k, h); });
      default:
        return;
    }
  }
  if (kind == StreamKind::H263) {
    auto* stream = static_cast<SPL_H263::H263Stream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    if (stream->GetState() == SPL_H263::H263_PICTURE)
      ForwardHeader<SPL_H263::H263HdrPicture>(id, e, true,
                                              [](NavParserNotify* n, int64_t p, int64_t k,
                                                 const SPL_H263::H263HdrPicture* h, int64_t t) { n->OnH263HdrPicture(p, k, h, t); });
    return;
  }
  if (kind == StreamKind::AES) {
    auto* stream = static_cast<SPL_AES::AESStream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    if (stream->GetState() == SPL_AES::AES_FRAME_HEADER)
      ForwardHeader<SPL_AES::AESHdr>(id, e, true, [](NavParserNotify* n, int64_t p, int64_t k, const SPL_AES::AESHdr* h,
                                                      int64_t t) { n->OnAESHdr(p, k, h, t); });
    return;
  }
  if (kind == StreamKind::AC3) {
    auto* stream = static_cast<SPL_AC3::AC3Stream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    // One packet can hold several audio frames. The first header found in it gets the PTS and the
    // later ones get kNavUndefined, so a subscriber has to work out their times from the frame
    // durations.
    if (stream->GetState() == SPL_AC3::AC3_FRAME_HEADER)
      ForwardHeader<SPL_AC3::AC3Hdr>(id, e, true, [](NavParserNotify* n, int64_t p, int64_t k, const SPL_AC3::AC3Hdr* h,
                                                      int64_t t) { n->OnAC3Hdr(p, k, h, t); });
    return;
  }
  if (kind == StreamKind::AAC) {
    auto* stream = static_cast<SPL_AAC::AACStream*>(s);
    const SPL::StreamID& id = *stream->GetStreamID();
    if (stream->GetState() == SPL_AAC::AAC_FRAME_HEADER)
      ForwardHeader<SPL_AAC::AACHdr>(id, e, true, [](NavParserNotify* n, int64_t p, int64_t k, const SPL_AAC::AACHdr* h,
                                                      int64_t t) { n->OnAACHdr(p, k, h, t); });
  }
}

}  // namespace DMX
