/*
 * Connects transport stream and PVA parsing to the detectors and carriers that build output pins.
 * For each elementary PID the transport stream creates an object with a small program stream of
 * its own: unit starts are parsed as PES packets, and the payload that follows continues them
 * through a shared ConsumeResult. Ordinary PIDs find their format by detection, while MPEG-4 SL
 * PIDs build pin and carrier from a descriptor when detection finishes. The transport stream also
 * notes the PCRs at the outermost file positions and can rebuild its PID tree from plain library
 * objects. A dispatcher has to be set first, since detectors and PID streams are refused without
 * one.
 */
#include "DTransportStream.h"

#include <new>

#include "DCodecSupport.h"
#include "DCommonStreamDetector.h"
#include "DFMediaTypes.h"
#include "DStreamPVA.h"
#include "DataDispatcher.h"
#include "SRRegistry.h"
#include "TimeSupervisor.h"

namespace DMX {

// ---- DTSProgramStream ----

DTSProgramStream::Detector* DTSProgramStream::CreateStreamDetector(const SPL::StreamID& id, int32_t kind) {
  // The last argument turns on the PES type copies, which the PVA counterpart below leaves off.
  if (!m_pDispatcher) return nullptr;
  return new DPSStreamDetector(id, kind, this, m_pDispatcher, true);
}

// ---- DTSStreamPID ----

DTSStreamPID::DTSStreamPID(DataDispatcher* dispatcher, uint16_t p, uint16_t program, uint8_t type)
    : m_pDispatcher(dispatcher) {
  // These members are inherited from the library base, so they are assigned here and not in the
  // initialiser list.
  pid = p;
  programNumber = program;
  streamType = type;
  // Without this the program stream would refuse to create detectors, and the PID would never get
  // a pin by detection.
  m_ProgramStream.SetDispatcher(dispatcher);
}

// Stream id and sub-stream id are 0, since one PID is identified by program and PID; the closing 1
// is the transport flag, which makes FormatPinName print the PID form.
SPL::StreamID DTSStreamPID::GetStreamID() const {
  SPL::StreamID id;
  id.Set(programNumber, 0, 0, pid, 1);
  return id;
}

// The base keeps the hint it was given, while the program stream gets the override when one is
// set. SetFormatOverride only stores its value, so it has to be called before this to have an
// effect.
void DTSStreamPID::SetIdentity(const SPL::StreamID& id, uint8_t type, uint32_t hint) {
  TSStreamPIDBase::SetIdentity(id, type, hint);
  m_ProgramStream.SetIdentity(id, type, m_dwFormatOverride ? m_dwFormatOverride : hint);
}

// Continues the PES packet that AddPayloadStart opened. The same m_Record goes in again, which is
// how the consumer picked for that packet is remembered from one transport packet to the next.
bool DTSStreamPID::AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) {
  return m_ProgramStream.AddData(position, data, size, &m_Record, discontinuity ? 1 : 0);
}

bool DTSStreamPID::AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) {
  // A unit start whose PES header does not parse is skipped.
  if (!m_Pes.Parse(data, size, 1)) return true;
  m_PesEvent.Set(&m_Pes, position, data, size, discontinuity ? 1 : 0);
  // A new PES packet must not inherit the continuation of the one before it, so the record is
  // cleared before the program stream sees the header.
  m_Record = SPL::ConsumeResult{};
  return m_ProgramStream.OnPESPacket(&m_PesEvent, &m_Record);
}

void DTSStreamPID::FinishDetection() {
  m_ProgramStream.FinishDetection();
  // Cleared so that the next payload does not resume a consumer that was chosen while detection
  // was still running.
  m_Record = SPL::ConsumeResult{};
}

void DTSStreamPID::ResetParser() {
  m_ProgramStream.Reset();
  m_Record = SPL::ConsumeResult{};
}

// ---- DTSStreamPIDSL ----

DTSStreamPIDSL::DTSStreamPIDSL(DataDispatcher* dispatcher, uint16_t p, uint16_t program, uint8_t recordedType,
                               const SPL_MPEG4::MPEG4DescriptorES& es)
    : DTSStreamPID(dispatcher, p, program, recordedType), m_ES(es) {}

// Runs once. The flag is set before the pin is attempted, so a descriptor that yields no pin is
// not tried again, and from then on the payload overrides let data through. Object stream type 4
// is visual and gets stream id 0xE0, type 5 is audio and gets 0xC0; other types settle without a
// pin.
void DTSStreamPIDSL::FinishDetection() {
  if (m_bSettled || !m_pDispatcher) return;
  m_bSettled = true;
  SPL::StreamID id;
  if (m_ES.decoderConfig.streamType == 4) {
    id.Set(programNumber, 0xE0, 0, pid, 1);
    CreateH264(id);
  } else if (m_ES.decoderConfig.streamType == 5) {
    id.Set(programNumber, 0xC0, 0, pid, 1);
    CreateAAC(id);
  }
  m_Record = SPL::ConsumeResult{};
}

void DTSStreamPIDSL::CreateH264(const SPL::StreamID& id) {
  const auto& avc = m_ES.decoderConfig.decoderSpecificInfo.avc;
  SPL_H264::H264StreamDescriptor descriptor;
  CMediaType mt;
  // The first sequence and the first picture parameter set are read by index below, so at least
  // one of each must be present.
  if (!avc.IsValid() || !avc.numOfSequenceParameterSets || !avc.numOfPictureParameterSets) return;
  if (FAILED(SPL_H264::MakeTypeAVC1(avc.lengthSizeMinusOne, avc.sequenceParameterSets[0].data,
                                    avc.sequenceParameterSets[0].length, avc.pictureParameterSets[0].data,
                                    avc.pictureParameterSets[0].length, &descriptor, &mt)))
    return;
  auto* record = new (std::nothrow) SRStreamH264(id, descriptor.seqParSet.GetBitrate(), descriptor);
  DemuxerPinOutput* pin = nullptr;
  // Anything but S_OK from CreateOutput ends the setup here, and the PID is left without a
  // carrier.
  if (CreateOutput(m_pDispatcher, record, mt, &pin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
        return new (std::nothrow) DemuxerPinOutputSimple(owner, hr, u"H264", id, 0, record);
      }) != S_OK)
    return;
  auto* copy = new (std::nothrow) SPL_H264::H264StreamDescriptor(descriptor);
  auto* carrier = new DPSPESStreamSL(id, copy, m_pDispatcher, pin, 0, m_ES.slConfig);
  if (!carrier) {
    delete copy;
    return;
  }
  // The carrier is filed directly as a typed stream, so PES packets with this id reach it without
  // passing through a detector.
  m_ProgramStream.AddTypedStream(carrier);
}

// The media type comes from the descriptor's audio configuration and not from the bitstream, so
// the pin can be made before any audio has been parsed. The recorded bit rate is a fixed 100000.
void DTSStreamPIDSL::CreateAAC(const SPL::StreamID& id) {
  const auto& audio = m_ES.decoderConfig.decoderSpecificInfo.audio;
  CMediaType mt;
  if (FAILED(SPL_AAC::MakeType(audio.samplingFrequency, audio.channelConfiguration, audio.config, audio.configLength,
                               false, &mt)))
    return;
  auto* record = new (std::nothrow) SRStreamPES(id, 100000);
  DemuxerPinOutput* pin = nullptr;
  // Raw access units carry no ADTS headers to align to: the pin's deliverer passes blocks as
  // they come.
  if (CreateOutput(m_pDispatcher, record, mt, &pin, [&](DemuxerPinOwner* owner, HRESULT* hr) -> DemuxerPinOutput* {
        return new (std::nothrow) DemuxerPinOutputAudio(owner, hr, u"AAC", id, 0, 0, record);
      }) != S_OK)
    return;
  auto* copy = new (std::nothrow) SPL_AAC::AACStreamDescriptor();
  auto* carrier = new DPSPESStreamSL(id, copy, m_pDispatcher, pin, 0, m_ES.slConfig);
  if (!carrier) {
    delete copy;
    return;
  }
  m_ProgramStream.AddTypedStream(carrier);
}

// ---- DTSTransportStream ----

bool DTSTransportStream::OnPacket(SPL::BaseEventParser<SPL_TS::TSPacketHdr>* e, SPL::ConsumeResult* r) {
  // A null event or header merely skips the PCR sample; the library handler is called in either
  // case.
  const SPL_TS::TSPacketHdr* h = e ? e->header : nullptr;
  if (h && h->HasPCR()) {
    const int64_t position = e->GetPosition();
    const int64_t time = PtsToRefTime(int64_t(h->GetAdaptationField()->PCR));
    // The first PCR seen fills both samples. Later ones widen the range by file position, not by
    // time or arrival, so reading out of order still works: PCRs at positions 1000, 5000 and 200
    // leave 200 as first and 5000 as last.
    if (!m_First.IsValid()) {
      m_First.position = position;
      m_First.time = time;
    }
    if (!m_Last.IsValid()) {
      m_Last.position = position;
      m_Last.time = time;
    }
    if (position < m_First.position) {
      m_First.position = position;
      m_First.time = time;
    }
    if (position > m_Last.position) {
      m_Last.position = position;
      m_Last.time = time;
    }
  }
  return TSTransportStream::OnPacket(e, r);
}

SPL_TS::TSStreamPIDBase* DTSTransportStream::CreatePIDStream(uint16_t pid, uint16_t program, uint8_t type,
                                                            uint32_t hint) {
  if (!m_pDispatcher) return nullptr;
  DTSStreamPID* s = nullptr;
  // Types 0x12 and 0x13 carry SL packets. Their format is looked up in three steps: the PMT entry
  // of the PID, the ES id in its SL descriptor, and the ES descriptor of that id in the object
  // descriptor section. If a step finds nothing the result is null and no PID stream is made.
  if (type != 0x12 && type != 0x13) {
    s = new DTSStreamPID(m_pDispatcher, pid, program, type);
  } else {
    const SPL_TS::TSTablePMTStream* entry = FindStreamByPID(pid);
    uint16_t esId = 0;
    if (!entry || !SPL_TS::GetSLDescriptorESID(*entry, &esId)) return nullptr;
    const SPL_MPEG4::MPEG4DescriptorES* es = GetODSection().FindESDescriptor(esId);
    if (!es) return nullptr;
    const uint8_t st = es->decoderConfig.streamType;
    s = new DTSStreamPIDSL(m_pDispatcher, pid, program, st == 4 ? 0x1B : st == 5 ? 0x0F : 0, *es);
  }
  if (!s) return nullptr;
  SPL::StreamID id;
  id.Set(program, 0, 0, pid, 1);
  // The identity also goes down into the PID's program stream, so it is set before the object
  // joins the tree.
  s->SetIdentity(id, type, hint);
  AddChild(s);
  return s;
}

void DTSTransportStream::CopyStreamsTo(SPL_TS::TSTransportStream* target, SPL::BaseNotify* notify) {
  if (!target) return;
  if (notify) target->Subscribe(notify);
  for (uint32_t p = 0; p < SPL_TS::TSTableSupervisor::kPIDs; ++p) {
    // The cast passes over table entries that are empty or hold some other kind of PID stream.
    auto* own = dynamic_cast<DTSStreamPID*>(FindPIDStream(uint16_t(p)));
    if (!own) continue;
    SPL_TS::TSStreamPID* copy = nullptr;
    // DTSStreamPIDSL derives from DTSStreamPID, so the more specific class has to be tested first;
    // otherwise an SL stream would be copied as an ordinary one.
    if (auto* sl = dynamic_cast<DTSStreamPIDSL*>(own)) {
      const uint8_t st = sl->GetESDescriptor().decoderConfig.streamType;
      copy = new SPL_TS::TSStreamPIDSL(own->pid, own->programNumber, st == 4 ? 0x1B : st == 5 ? 0x0F : 0,
                                       sl->GetESDescriptor());
    } else {
      copy = new SPL_TS::TSStreamPID(own->pid, own->programNumber, own->streamType, own->formatHint);
    }
    if (!copy) continue;
    SPL::StreamID id;
    id.Set(own->programNumber, 0, 0, own->pid, 1);
    copy->SetIdentity(id, own->streamType, own->formatHint);
    if (notify) copy->GetProgramStream().Subscribe(notify);
    own->GetProgramStream().CopyStreamsTo(&copy->GetProgramStream());
    if (dynamic_cast<SPL_TS::TSStreamPIDSL*>(copy)) copy->FinishDetection();
    // The copy was not made through the target's own CreatePIDStream, so it is entered here both
    // as a child and under its PID.
    target->AddChild(copy);
    target->AddPIDStream(copy);
  }
}

// ---- DStreamPVA ----

DStreamPVA::Detector* DStreamPVA::CreateStream(const SPL::StreamID& id) {
  if (!m_pDispatcher) return nullptr;
  // Id 1 starts as video and id 2 as MPEG audio; id 3, for example, maps to the unknown kind and
  // gets no detector.
  const int32_t kind = id.streamId == 1 ? SPL::KIND_VIDEO : id.streamId == 2 ? SPL::KIND_MPEG_AUDIO : SPL::KIND_UNKNOWN;
  if (kind == SPL::KIND_UNKNOWN) return nullptr;
  return Attach(CreateStreamDetector(id, kind));
}

DStreamPVA::Detector* DStreamPVA::CreateStreamDetector(const SPL::StreamID& id, int32_t kind) {
  if (!m_pDispatcher) return nullptr;
  // PVA streams offer no PES type copies, hence the false.
  return new DPVAStreamDetector(id, kind, this, m_pDispatcher, false);
}

}  // namespace DMX
