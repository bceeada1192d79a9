/*
 * Routes each transport packet to the stream object of its PID and creates those objects from the
 * program maps. OnPacket checks the continuity counter, gives table PIDs to the supervisor base
 * class and passes ordinary payloads to a TSStreamPID, which parses PES headers and feeds its own
 * program stream. Entries of type 0x12 or 0x13 use TSStreamPIDSL, which needs an object descriptor
 * received earlier. pidStreams, indexed by PID, and the sorted pidOrder have to change together,
 * as AddPIDStream and RemoveChild do.
 */
#include "spl/ts_streams.h"

#include <algorithm>
#include <new>

namespace SPL_TS {

// Later sources override earlier ones: stream id, then program map type, then a non-zero hint. A
// private stream 1 id with type 0x0F gives AAC ADTS, while type 0x06 has no case and leaves AC-3
// standing unless a hint replaces it.
int32_t TSProgramStream::KindFor(const SPL::StreamID& id) const {
  int32_t kind = SPL::KIND_UNKNOWN;
  if (SPL::StreamID::IsVideo(id)) kind = SPL::KIND_VIDEO;
  if (SPL::StreamID::IsMpegAudio(id)) kind = SPL::KIND_MPEG_AUDIO;
  if (SPL::StreamID::IsPrivateStream1(id)) kind = SPL::KIND_AC3;
  switch (streamType) {
    case 0x01: case 0x02: kind = SPL::KIND_VIDEO; break;
    case 0x03: case 0x04: kind = SPL::KIND_MPEG_AUDIO; break;
    case 0x0F: kind = SPL::KIND_AAC_ADTS; break;
    case 0x10: kind = SPL::KIND_MPEG4_VISUAL; break;
    case 0x11: kind = SPL::KIND_AAC_LATM; break;
    case 0x1B: kind = SPL::KIND_H264; break;
    case 0x81: kind = SPL::KIND_AC3; break;
    case 0xEA: kind = SPL::KIND_VC1; break;
    default: break;
  }
  if (formatHint) kind = int32_t(formatHint);
  return kind;
}

TSStreamPID::TSStreamPID(uint16_t p, uint16_t program, uint8_t type, uint32_t hint) {
  pid = p;
  programNumber = program;
  streamType = type;
  formatHint = hint;
}

bool TSStreamPID::AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) {
  return programStream.AddData(position, data, size, &record, discontinuity ? 1 : 0);
}

// Bytes without a PES header that parses are dropped and still reported as handled. The record
// starts afresh with each accepted PES packet and is carried through the AddPayload calls that
// continue it.
bool TSStreamPID::AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) {
  if (!pes.Parse(data, size, 1)) return true;
  pesEvent.Set(&pes, position, data, size, discontinuity ? 1 : 0);
  record = SPL::ConsumeResult{};
  return programStream.OnPESPacket(&pesEvent, &record);
}

// Keeps its own copy of the descriptor, so the stream does not depend on the object descriptor
// section's lifetime. If the copy cannot be allocated, FinishDetection does nothing.
TSStreamPIDSL::TSStreamPIDSL(uint16_t p, uint16_t program, uint8_t type, const SPL_MPEG4::MPEG4DescriptorES& es)
    : TSStreamPID(p, program, type, 0), esDescriptor(new (std::nothrow) SPL_MPEG4::MPEG4DescriptorES(es)) {}

// Takes effect once, guarded by settled. Decoder stream type 4 gives an H.264 stream and 5 an AAC
// one; another value adds none, and later calls do not try again.
void TSStreamPIDSL::FinishDetection() {
  if (settled || !esDescriptor) return;
  settled = true;
  const SPL_MPEG4::MPEG4DescriptorES& es = *esDescriptor;
  SPL::StreamID id;
  id.Set(programNumber, 0xE0, 0, pid, 1);
  SPL_PS::PSPESStreamSL* s = nullptr;
  if (es.decoderConfig.streamType == 4) {
    auto* h = new SPL_PS::PSPESStreamSLH264(id, nullptr, 0);
    if (h) {
      h->SetSLConfig(es.slConfig);
      // The parameter sets come from the decoder configuration.
      const auto& avc = es.decoderConfig.decoderSpecificInfo.avc;
      auto& consumer = h->GetProcessor().GetConsumer();
      if (avc.IsValid()) {
        if (avc.numOfSequenceParameterSets)
          consumer.seqParSet.ParsePayload(avc.sequenceParameterSets[0].data, avc.sequenceParameterSets[0].length);
        if (avc.numOfPictureParameterSets)
          consumer.pictParSet.ParsePayload(avc.pictureParameterSets[0].data, avc.pictureParameterSets[0].length);
      }
    }
    s = h;
  } else if (es.decoderConfig.streamType == 5) {
    auto* a = new SPL_PS::PSPESStreamSLAAC(id, nullptr, 0);
    if (a) a->SetSLConfig(es.slConfig);
    s = a;
  }
  if (s) programStream.AddTypedStream(s);
  record = SPL::ConsumeResult{};
}

TSTransportStream::TSTransportStream() { counters.fill(-1); }

bool TSTransportStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (auto* p = SPL::EventAs<TSPacketHdr>(e)) return OnPacket(p, r);
  return false;
}

// Returns 0 for in order, 1 for a gap, 2 for a repeat. After 15 the expected value is (15 + 1) &
// 0x0F = 0; 5 then 7 is a gap, 5 then 5 a repeat. The new counter is stored even after a gap, so
// one loss is reported once. A stored -1 means no payload seen yet, and the first one is accepted.
int TSTransportStream::CheckContinuity(const TSPacketHdr& h) {
  const uint16_t pid = h.GetPID();
  // A packet without payload does not advance its counter: never a repeat.
  if (pid == 0x1FFF || !h.HasPayload()) return 0;
  const int8_t previous = counters[pid];
  const int8_t cc = int8_t(h.GetContinuityCounter());
  counters[pid] = cc;
  if (previous < 0) return 0;
  if (cc == previous) return 2;
  return cc == ((previous + 1) & 0x0F) ? 0 : 1;
}

bool TSTransportStream::OnPacket(SPL::BaseEventParser<TSPacketHdr>* e, SPL::ConsumeResult* r) {
  Signal(TS_PACKET, e);
  const TSPacketHdr& h = *e->header;
  r->consumed = int32_t(h.packetSize);
  const int c = CheckContinuity(h);
  // A repeated packet has been signalled and counted as consumed, but its PCR and payload must not
  // be used twice.
  if (c == 2) return true;
  if (h.HasPCR()) OnPCR(h.GetAdaptationField()->PCR);
  const uint16_t pid = h.GetPID();
  TSStreamPIDBase* s = pidStreams[pid];
  const int64_t position = e->GetPosition();
  const uint8_t* data = e->GetData();
  const uint8_t offset = h.GetPayloadOffset();
  const uint32_t size = h.HasPayload() ? h.GetPayloadSize() : 0;
  const bool unitStart = h.IsUnitStart(), discontinuity = c == 1;
  if (s) {
    s->OnPacket(position, data, h.packetSize, unitStart);
    if (h.HasPayload()) s->OnPayload(position + offset, data + offset, size, discontinuity, unitStart);
  }
  if (IsTablePID(e)) {
    const uint8_t* section = nullptr;
    uint32_t sectionSize = 0;
    ProcessTablePacket(e, &section, &sectionSize);
    if (s) {
      if (unitStart) s->AddPayloadStart(position + offset, section, sectionSize, discontinuity);
      else s->AddPayload(position + offset, section, sectionSize, discontinuity);
    }
    return true;
  }
  if (h.GetPIDClass() == PID_CLASS_ORDINARY && h.HasPayload()) {
    // Creation is tried again for each ordinary payload while the PID has no stream, so an SL
    // stream whose object descriptor arrives late is still made.
    if (!s) {
      s = CreateStreamForPID(pid);
      if (!s) return false;
    }
    if (unitStart) s->AddPayloadStart(position + offset, data + offset, size, discontinuity);
    else s->AddPayload(position + offset, data + offset, size, discontinuity);
  }
  return true;
}

uint32_t TSTransportStream::HintFor(uint8_t type, const TSTablePMTDescriptors& kinds) {
  return uint32_t(SPL_PS::PSProgramStream::DescriptorKind(0, type, kinds));
}

TSStreamPIDBase* TSTransportStream::CreateStreamForPID(uint16_t pid) {
  const TSTablePMTStream* e = FindStreamByPID(pid);
  if (!e) return nullptr;
  TSTablePMTDescriptors kinds;
  kinds.Parse(e->GetDescriptors(), e->esInfoLength);
  if (!IsSupportedStreamType(e->streamType, kinds)) return nullptr;
  TSStreamPIDBase* s = CreatePIDStream(pid, FindProgramByPID(pid), e->streamType, HintFor(e->streamType, kinds));
  if (s) AddPIDStream(s);
  return s;
}

// Types 0x12 and 0x13 need the ES id from the program map entry and its descriptor from the object
// descriptor section; the result is null until both are there. Decoder stream type 4 is then
// presented as 0x1B and 5 as 0x0F, which KindFor maps to H.264 and AAC ADTS.
TSStreamPIDBase* TSTransportStream::CreatePIDStream(uint16_t pid, uint16_t program, uint8_t type, uint32_t hint) {
  TSStreamPID* s = nullptr;
  if (type != 0x12 && type != 0x13) {
    s = new TSStreamPID(pid, program, type, hint);
  } else {
    const TSTablePMTStream* e = FindStreamByPID(pid);
    uint16_t esId;
    if (!e || !GetSLDescriptorESID(*e, &esId)) return nullptr;
    const SPL_MPEG4::MPEG4DescriptorES* d = GetODSection().FindESDescriptor(esId);
    if (!d) return nullptr;
    const uint8_t st = d->decoderConfig.streamType;
    s = new TSStreamPIDSL(pid, program, st == 4 ? 0x1B : st == 5 ? 0x0F : 0, *d);
  }
  if (!s) return nullptr;
  SPL::StreamID id;
  id.Set(program, 0, 0, pid, 1);
  s->SetIdentity(id, type, hint);
  AddChild(s);
  return s;
}

void TSTransportStream::AddPIDStream(TSStreamPIDBase* s) {
  const uint16_t pid = s->pid & 0x1FFF;
  // A PID is inserted when its slot is empty, so replacing a stream leaves no duplicate in
  // pidOrder.
  if (!pidStreams[pid]) pidOrder.insert(std::lower_bound(pidOrder.begin(), pidOrder.end(), pid), pid);
  pidStreams[pid] = s;
  lastAdded = s;
  Signal(TS_PID_STREAM_ADDED, nullptr);
}

bool TSTransportStream::IsSupportedStreamType(uint8_t type, const TSTablePMTDescriptors& kinds) {
  return SPL_PS::PSProgramStream::SupportsStreamType(type, kinds);
}

// Unforced, the PAT's programs need their maps, supported entries outside the table PIDs need
// their streams, and all streams must be detected. Forced, one detected stream is enough.
bool TSTransportStream::IsReady(bool force) {
  if (pidOrder.empty()) return false;
  if (!force) {
    const uint32_t m = GetMaxTableCount();
    for (const TSProgramEntry& p : GetPAT().programs) {
      if (p.programNumber == 0) continue;
      auto it = GetPrograms().find(p.programNumber);
      if (it == GetPrograms().end()) {
        // A missing map holds readiness back until some PID has delivered more than 10 maps; at a
        // count of 11 the program is passed over.
        if (m <= 10) return false;
        continue;
      }
      for (const TSTablePMTStream& s : it->second->streams) {
        TSTablePMTDescriptors kinds;
        kinds.Parse(s.GetDescriptors(), s.esInfoLength);
        if (IsSupportedStreamType(s.streamType, kinds) && GetTablePIDKind(s.elementaryPID) == TABLE_PID_NONE &&
            !pidStreams[s.elementaryPID])
          return false;
      }
    }
  }
  bool any = false, all = true;
  ForEachPIDStream([&](TSStreamPIDBase& s) {
    const bool d = s.IsDetected(force);
    any = any || d;
    all = all && d;
  });
  return force ? any : all;
}

void TSTransportStream::FinishDetection() {
  ForEachPIDStream([](TSStreamPIDBase& s) { s.FinishDetection(); });
}

void TSTransportStream::EndOfData() {
  ForEachPIDStream([](TSStreamPIDBase& s) { s.EndOfStream(); });
}

// The stream objects stay registered. Counters return to -1 so that the first payload after a jump
// in the data is not taken for a gap or a repeat.
int TSTransportStream::Reset() {
  ForEachPIDStream([](TSStreamPIDBase& s) { s.ResetParser(); });
  counters.fill(-1);
  return 0;
}

void TSTransportStream::RemoveChild(SPL::BaseRelation* child) {
  if (auto* s = dynamic_cast<TSStreamPIDBase*>(child)) {
    const uint16_t pid = s->pid & 0x1FFF;
    // The slot may already hold a replacement for the same PID, which has to stay.
    if (pidStreams[pid] == s) {
      pidStreams[pid] = nullptr;
      pidOrder.erase(std::remove(pidOrder.begin(), pidOrder.end(), pid), pidOrder.end());
    }
    if (lastAdded == s) lastAdded = nullptr;
  }
  BaseStream::RemoveChild(child);
}

void TSTransportStream::OnPAT(const TSTablePAT& pat) {
  TSTableSupervisor::OnPAT(pat);
  SPL::BaseEventParser<TSTablePAT> e;
  e.Set(const_cast<TSTablePAT*>(&pat), 0, nullptr, 0, 0);
  Signal(TS_PAT, &e);
  event = nullptr;  // the signal event ends with this call
}

void TSTransportStream::OnPMT(const TSTablePMT& pmt) {
  // The base class has to store the map first, because CreateStreamForPID looks the PID up there.
  // Streams that can be made now exist before TS_PMT is signalled.
  TSTableSupervisor::OnPMT(pmt);
  for (const TSTablePMTStream& s : pmt.streams)
    if (!pidStreams[s.elementaryPID]) CreateStreamForPID(s.elementaryPID);
  SPL::BaseEventParser<TSTablePMT> e;
  e.Set(const_cast<TSTablePMT*>(&pmt), 0, nullptr, 0, 0);
  Signal(TS_PMT, &e);
  event = nullptr;
}

}  // namespace SPL_TS
