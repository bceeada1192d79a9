/*
 * Routes the parsed headers of program streams, MPEG-1 system streams and PVA streams to the
 * elementary stream a packet belongs to. OnEvent picks a handler by header type, and the packet
 * handlers build a StreamID and a packet size and pass both to Route. CreateStream supplies a
 * detector for an id, with the expected kind derived from that id. A program stream map can also
 * set kinds from its descriptors and register detectors before any packet of those streams
 * arrives. CopyStreamsTo rebuilds the already identified streams in another container.
 */
#include "spl/containers.h"

namespace SPL_PS {

// The tests run in order and a later match overrides an earlier one, so a transport id of 0xEA
// gives KIND_VC1 whatever IsVideo said. An id that matches nothing stays KIND_UNKNOWN.
int32_t PSProgramStream::KindOf(const SPL::StreamID& id) {
  int32_t kind = SPL::KIND_UNKNOWN;
  if (SPL::StreamID::IsVideo(id)) kind = SPL::KIND_VIDEO;
  if (SPL::StreamID::IsMpegAudio(id)) kind = SPL::KIND_MPEG_AUDIO;
  if (!id.transport) {
    if (SPL::StreamID::IsPrivateStream1(id)) kind = SPL::KIND_PRIVATE_STREAM_1;
    if (SPL::StreamID::IsPrivateStream2(id)) kind = SPL::KIND_PRIVATE_STREAM_2;
    if (SPL::StreamID::IsPadding(id)) kind = SPL::KIND_PADDING;
  } else if (id.streamId == 0xEA) {
    kind = SPL::KIND_VC1;
  }
  return kind;
}

bool PSProgramStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<PSPackHeader>(e)) return OnPackHeader(e, r);
  if (SPL::EventAs<PSPesPacket>(e)) return OnPESPacket(e, r);
  if (SPL::EventAs<PSHdrSysPack>(e)) return OnSystemHeader(e, r);
  if (SPL::EventAs<PSMap>(e)) return OnProgramStreamMap(e, r);
  return false;
}

bool PSProgramStream::OnPESPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const PSPesPacket* h = static_cast<SPL::BaseEventParser<PSPesPacket>*>(e)->header;
  SPL::StreamID id;
  id.Set(0, h->streamId, h->subStreamId, 0, 0);
  // A zero size means the header does not tell where the packet ends, so the size of the event
  // stands in. A length field of 16 gives 22, since the 6 bytes before the payload count are
  // included.
  const uint32_t size = h->GetPacketSize();
  return Route(e, r, id, size ? size : e->GetSize(), PS_PES_PACKET, true);
}

PSProgramStream::Detector* PSProgramStream::CreateStream(const SPL::StreamID& id) {
  return Attach(CreateStreamDetector(id, KindOf(id)));
}

bool PSProgramStream::OnProgramStreamMap(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  PSMap* map = static_cast<SPL::BaseEventParser<PSMap>*>(e)->header;
  for (const PSMapEntry& entry : map->entries) {
    SPL::StreamID id;
    id.Set(0, entry.streamId, 0, 0, 0);
    // A stream known before the map keeps its detector and kind; the map only adds ids not seen
    // yet.
    if (FindStream(id)) continue;
    PSMapDescriptors kinds;
    // The result is not tested: descriptors read before a malformed one still count towards the
    // kind.
    kinds.Parse(entry.info, entry.infoLength);
    const int32_t kind = DescriptorKind(KindOf(id), entry.streamType, kinds);
    Detector* d = CreateStreamDetector(id, kind);
    // Without a detector the remaining entries are dropped and PS_MAP is not signalled, but the
    // map is still consumed. The 6 added bytes are the start code and the length field, which
    // mapLength does not count.
    if (!d) return Take(e, r, map->mapLength + 6u);
    AddChild(d);
    RegisterDetector(d);
  }
  SPL::BaseEventParser<PSMap> signal;
  signal.Set(map, 0, nullptr, 0, 0);
  Signal(PS_MAP, &signal);
  event = nullptr;  // the signal event ends with this call
  return Take(e, r, map->mapLength + 6u);
}

// Later checks win, so an entry with both BSSD and AC-3 registrations becomes KIND_AC3. With none
// of these descriptors the kind from the stream id remains: id 0xE3 with only a DTS1 registration
// stays KIND_VIDEO.
int32_t PSProgramStream::DescriptorKind(int32_t kind, uint8_t streamType, const PSMapDescriptors& kinds) {
  if (kinds.Has(PSMAP_DVB_SUBTITLING)) kind = SPL::KIND_SUBPICTURE;
  if (kinds.Has(PSMAP_REG_BSSD)) kind = SPL::KIND_AES3;
  if (kinds.Has(PSMAP_REG_AC3)) kind = SPL::KIND_AC3;
  if (kinds.Has(PSMAP_REG_VC1)) kind = SPL::KIND_VC1;
  if (kinds.Has(PSMAP_DVB_AC3)) kind = SPL::KIND_AC3;
  if (kinds.Has(PSMAP_MPEG4_AUDIO)) kind = streamType == 0x11 ? SPL::KIND_AAC_LATM : SPL::KIND_AAC_ADTS;
  return kind;
}

bool PSProgramStream::SupportsStreamType(uint8_t type, const PSMapDescriptors& kinds) {
  switch (type) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x0F: case 0x10:
    case 0x11: case 0x12: case 0x13: case 0x1B: case 0x81:
      return true;
    case 0x06:
      // Type 0x06 says too little alone, so one of these descriptors must name the format; a DTS
      // registration is not enough.
      return kinds.Has(PSMAP_REG_BSSD) || kinds.Has(PSMAP_REG_AC3) || kinds.Has(PSMAP_DVB_AC3) ||
             kinds.Has(PSMAP_MPEG4_AUDIO);
    case 0xEA:
      return kinds.Has(PSMAP_REG_VC1);
    default:
      return false;
  }
}

namespace {
template <class T>
PSPESStream* Fresh(const SPL::StreamID& id) {
  return new T(id, nullptr, 0);
}
}  // namespace

// Copies ids and stream types, not buffered data or parser state: each copy starts fresh with a
// null second argument.
void PSProgramStream::CopyStreamsTo(PSProgramStream* target) {
  using S = SPL::PayloadStreams<PSPESStream>;
  for (auto& [key, s] : streams) {
    const SPL::BaseStreamDetector* d = s->GetDescriptor();
    // No descriptor means the stream has not been identified yet, so there is no type to copy.
    if (!d) continue;
    const SPL::StreamID& id = *s->GetStreamID();
    PSPESStream* copy = nullptr;
    if (dynamic_cast<const SPL_VES::VESStreamDetector*>(d)) copy = Fresh<S::Video>(id);
    else if (dynamic_cast<const SPL_AES::AESStreamDescriptor*>(d)) copy = Fresh<S::MpegAudio>(id);
    else if (dynamic_cast<const SPL_AAC::AACStreamDescriptor*>(d)) copy = Fresh<S::AAC>(id);
    else if (dynamic_cast<const SPL_AC3::AC3StreamDescriptor*>(d)) copy = Fresh<S::AC3>(id);
    else if (dynamic_cast<const SPL_H264::H264StreamDescriptor*>(d)) copy = Fresh<S::H264>(id);
    else if (dynamic_cast<const SPL_MPEG4::MPEG4StreamDescriptor*>(d)) copy = Fresh<S::MPEG4>(id);
    else if (dynamic_cast<const SPL_VC1::VC1StreamDescriptor*>(d)) copy = Fresh<S::VC1>(id);
    else if (dynamic_cast<const SPL_LPCM::LPCMStreamDescriptor*>(d) ||
             dynamic_cast<const SPL_SUBP::SUBPStreamDescriptor*>(d) ||
             dynamic_cast<const SPL_AES3::AES3StreamDescriptor*>(d))
      copy = new PSPESStream(id, nullptr);
    // The copy is still null when no cast matched; AddStream ignores null and signals nothing for
    // it.
    target->AddStream(copy);
  }
}

}  // namespace SPL_PS

namespace SPL_SS {

bool SSSystemStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<SSHdrPack>(e)) return OnPackHeader(e, r);
  if (SPL::EventAs<SSHdrPacket>(e)) return OnPacket(e, r);
  if (SPL::EventAs<SPL_PS::PSHdrSysPack>(e)) return OnSystemHeader(e, r);
  return false;
}

bool SSSystemStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const SSHdrPacket* h = static_cast<SPL::BaseEventParser<SSHdrPacket>*>(e)->header;
  SPL::StreamID id;
  id.Set(0, h->streamId, 0, 0, 0);
  const uint32_t size = h->GetPacketSize();
  // The last argument is false here and true in the other two containers. The container test
  // expects the first packet of a new stream to leave it not current, and the second to make it
  // current.
  return Route(e, r, id, size ? size : e->GetSize(), SS_STATE_PACKET, false);
}

// Ids that are neither video nor MPEG audio get no detector, unlike in the program stream, where
// they get one of KIND_UNKNOWN or a more specific kind.
SSSystemStream::Detector* SSSystemStream::CreateStream(const SPL::StreamID& id) {
  if (SPL::StreamID::IsVideo(id)) return Attach(CreateStreamDetector(id, SPL::KIND_VIDEO));
  if (SPL::StreamID::IsMpegAudio(id)) return Attach(CreateStreamDetector(id, SPL::KIND_MPEG_AUDIO));
  return nullptr;
}

}  // namespace SPL_SS

namespace SPL_PVA {

bool PVAStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<PVAHdr>(e)) return OnPacket(e, r);
  return false;
}

bool PVAStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const PVAHdr* h = static_cast<SPL::BaseEventParser<PVAHdr>*>(e)->header;
  SPL::StreamID id;
  id.Set(0, uint8_t(h->streamId), 0, 0, 0);
  // No fallback size is needed: a successful PVAHdr::Parse sets packetSize to at least the 8
  // header bytes.
  return Route(e, r, id, h->packetSize, PVA_STATE_PACKET, true);
}

PVAStream::Detector* PVAStream::CreateStream(const SPL::StreamID& id) {
  const int32_t kind = id.streamId == 2 ? SPL::KIND_MPEG_AUDIO : id.streamId == 1 ? SPL::KIND_VIDEO : SPL::KIND_UNKNOWN;
  return Attach(CreateStreamDetector(id, kind));
}

void PVAStream::CopyStreamsTo(PVAStream* target) {
  using S = SPL::PayloadStreams<PVAEStream>;
  for (auto& [key, s] : streams) {
    const SPL::BaseStreamDetector* d = s->GetDescriptor();
    if (!d) continue;
    PVAEStream* copy = nullptr;
    if (dynamic_cast<const SPL_VES::VESStreamDetector*>(d)) copy = new S::Video(*s->GetStreamID(), nullptr, 0);
    else if (dynamic_cast<const SPL_AES::AESStreamDescriptor*>(d)) copy = new S::MpegAudio(*s->GetStreamID(), nullptr, 0);
    target->AddStream(copy);
  }
}

}  // namespace SPL_PVA
