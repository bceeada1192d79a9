#include "DCarriers.h"

#include "DCommonStreamDetector.h"
#include "DataDispatcher.h"
#include "DemuxerPinOutput.h"
#include "Logging.h"
#include "TimeSupervisor.h"

namespace DMX {

namespace {

// The payload event's part behind the first `skip` bytes; false when nothing is left.
bool BehindSkip(const SPL::BaseEvent& payload, uint32_t skip, int64_t* position, const uint8_t** data,
                uint32_t* size) {
  if (payload.GetSize() <= skip) return false;
  *position = payload.GetPosition() + skip;
  *data = payload.GetData() + skip;
  *size = payload.GetSize() - skip;
  return true;
}

}  // namespace

// --- PES carrier ---

bool DPSPESStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  DMX_TRACE(9, "DPSPESStream::OnPacket 1");
  if (!SPL_PS::PSPESStream::OnPacket(e, r)) return false;
  const SPL_PS::PSPesPacket* h = static_cast<SPL::BaseEventParser<SPL_PS::PSPesPacket>*>(e)->header;
  if (h->HasPTS()) m_rtPTS = PtsToRefTime(h->GetPTS());

  int64_t position = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (m_pPin && m_pPin->IsPESConnection()) {
    // The whole packet as the base took it from this block, header included.
    position = e->GetPosition();
    data = e->GetData();
    size = r->consumed > 0 ? uint32_t(r->consumed) : 0;
  } else if (!BehindSkip(payload, m_dwSkip, &position, &data, &size)) {
    size = 0;
  }
  // A packet without payload in this block keeps its PTS for the continuation.
  if (size < 1) return true;

  DMX_TRACE(9, "DPSPESStream::OnPacket 2");
  if (m_rtPTS != kNoTime) OnPTS();
  OnPayload(position, data, size, 1);
  const int64_t calculated = m_rtPTS != kNoTime ? m_rtCalculated : kNoTime;
  DMX_TRACE(9, "DPSPESStream::OnPacket 3");
  if (m_pDispatcher) m_pDispatcher->OnData(m_pPin, position, data, size, 1, m_rtPTS, calculated);
  DMX_TRACE(9, "DPSPESStream::OnPacket 4");
  m_rtPTS = kNoTime;
  return true;
}

bool DPSPESStream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r,
                           uint8_t flag) {
  DMX_TRACE(9, "DPSPESStream::AddData 1");
  if (!SPL_PS::PSPESStream::AddData(position, data, size, r, flag)) return false;
  // The payload's own position: the base steps over bytes the packet already took.
  const int64_t p = payload.GetPosition();
  DMX_TRACE(9, "DPSPESStream::AddData 2");
  OnPayload(p, payload.GetData(), payload.GetSize(), 0);
  DMX_TRACE(9, "DPSPESStream::AddData 3");
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, p, payload.GetData(), payload.GetSize(), m_rtPTS != kNoTime ? 1 : 0, m_rtPTS,
                          kNoTime);
  DMX_TRACE(9, "DPSPESStream::AddData 4");
  m_rtPTS = kNoTime;
  return true;
}

int DPSPESStream::Reset() {
  m_rtPTS = kNoTime;
  m_rtCalculated = 0;
  return SPL_PS::PSPESStream::Reset();
}

// --- PES carrier of sync-layer packets ---

bool DPSPESStreamSL::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!SPL_PS::PSPESStream::OnPacket(e, r)) return false;
  int64_t position = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!BehindSkip(payload, m_dwSkip, &position, &data, &size)) return true;
  SPL_MPEG4::MPEG4HdrSyncLayer sl;
  if (!sl.ParseWithConfig(data, size, m_SLConfig) || sl.headerSize > size) return true;
  const int64_t pts = sl.compositionTimeStampFlag ? PtsToRefTime(int64_t(sl.compositionTimeStamp)) : kNoTime;
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, e->GetPosition(), data + sl.headerSize, size - sl.headerSize, 1, pts, kNoTime);
  return true;
}

// --- MPEG-1 system-stream carrier ---

bool DSSESStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!SPL_SS::SSESStream::OnPacket(e, r)) return false;
  const SPL_SS::SSHdrPacket* h = static_cast<SPL::BaseEventParser<SPL_SS::SSHdrPacket>*>(e)->header;
  const int64_t pts = h->hasPTS ? PtsToRefTime(int64_t(h->pts)) : kNoTime;
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, e->GetPosition(), payload.GetData(), payload.GetSize(), 1, pts, kNoTime);
  return true;
}

bool DSSESStream::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r,
                          uint8_t flag) {
  if (!SPL_SS::SSESStream::AddData(position, data, size, r, flag)) return false;
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, payload.GetPosition(), payload.GetData(), payload.GetSize(), 0, kNoTime, kNoTime);
  return true;
}

// --- PVA carrier ---

bool DStreamEPVA::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!SPL_PVA::PVAEStream::OnPacket(e, r)) return false;
  const SPL_PVA::PVAHdr* h = static_cast<SPL::BaseEventParser<SPL_PVA::PVAHdr>*>(e)->header;
  int64_t pts = kNoTime;
  if (audioPTS != kNoTime)
    pts = PtsToRefTime(audioPTS);
  else if (h->ptsFlag)
    pts = PtsToRefTime(int64_t(h->pts));
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, e->GetPosition(), payload.GetData(), payload.GetSize(), 1, pts, kNoTime);
  return true;
}

bool DStreamEPVA::AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r,
                          uint8_t flag) {
  if (!SPL_PVA::PVAEStream::AddData(position, data, size, r, flag)) return false;
  if (m_pDispatcher)
    m_pDispatcher->OnData(m_pPin, payload.GetPosition(), payload.GetData(), payload.GetSize(), 0, kNoTime, kNoTime);
  return true;
}

// --- Containers ---

bool DPSProgramStream::OnPackHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const SPL_PS::PSPackHeader* h = static_cast<SPL::BaseEventParser<SPL_PS::PSPackHeader>*>(e)->header;
  const int64_t position = e->GetPosition();
  const int64_t time = PtsToRefTime(int64_t(h->scrBase));
  if (!m_First.IsValid()) m_First.position = position, m_First.time = time;
  if (!m_Last.IsValid()) m_Last.position = position, m_Last.time = time;
  if (position < m_First.position) m_First.position = position, m_First.time = time;
  if (position > m_Last.position) m_Last.position = position, m_Last.time = time;
  return SPL_PS::PSProgramStream::OnPackHeader(e, r);
}

DPSProgramStream::Detector* DPSProgramStream::CreateStreamDetector(const SPL::StreamID& id, int32_t kind) {
  if (!m_pDispatcher) return nullptr;
  return new DPSStreamDetector(id, kind, this, m_pDispatcher, true);
}

DSSSystemStream::Detector* DSSSystemStream::CreateStreamDetector(const SPL::StreamID& id, int32_t kind) {
  if (!m_pDispatcher) return nullptr;
  return new DSSStreamDetector(id, kind, this, m_pDispatcher, false);
}

void DSSSystemStream::CopyStreamsTo(SPL_SS::SSSystemStream* target) {
  using S = SPL::PayloadStreams<SPL_SS::SSESStream>;
  for (auto& [key, s] : streams) {
    const SPL::BaseStreamDetector* d = s->GetDescriptor();
    if (!d) continue;
    const SPL::StreamID& id = *s->GetStreamID();
    SPL_SS::SSESStream* copy = nullptr;
    if (dynamic_cast<const SPL_VES::VESStreamDetector*>(d))
      copy = new S::Video(id, nullptr, 0);
    else if (dynamic_cast<const SPL_AES::AESStreamDescriptor*>(d))
      copy = new S::MpegAudio(id, nullptr, 0);
    target->AddStream(copy);  // null (another kind, or no memory) is ignored
  }
}

}  // namespace DMX
