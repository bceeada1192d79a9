// The container streams: MPEG-2 program stream, MPEG-1 system stream and PVA. Each takes
// the events of its processor, signals its state for each, keeps one carrier per
// elementary stream and routes every packet to it, creating a detecting stream the first
// time a stream id is seen; FinishDetection replaces detecting streams by typed ones.
#pragma once

#include <cstdint>
#include <map>

#include "spl/carriers.h"
#include "spl/payload_streams.h"
#include "spl/ps_parsers.h"
#include "spl/relations.h"

namespace SPL {

// What the three containers share: the stream map, the current stream and the routing of
// a packet to its carrier.
template <class Container, class Carrier, class E>
class BaseContainer : public BaseRelation,
                      public BaseEventConsumer,
                      public StreamState<E>,
                      public BaseDetect<CommonStreamDetector<Container, Carrier>, Carrier> {
 public:
  using Detector = CommonStreamDetector<Container, Carrier>;
  using Detection = BaseDetect<Detector, Carrier>;

  // Entries holding the child go (and the current stream when it is the child), then the
  // child leaves the graph.
  void RemoveChild(BaseRelation* child) override {
    for (auto it = streams.begin(); it != streams.end();) {
      if (static_cast<BaseRelation*>(it->second) == child) it = streams.erase(it);
      else ++it;
    }
    this->ForgetDetector(child);
    if (current && static_cast<BaseRelation*>(current) == child) current = nullptr;
    BaseRelation::RemoveChild(child);
  }
  // The end of the data, told to every typed stream.
  virtual void NotifyAllStreams() {
    for (auto& [id, s] : streams) s->EndOfData();
  }

  // Continuation bytes go to the current stream; without one they are taken and dropped.
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, ConsumeResult* r, uint8_t flag) override {
    return current ? current->AddData(position, data, size, r, flag) : true;
  }
  // Typed streams are reset and the current stream forgotten; the maps stay.
  int Reset() override {
    for (auto& [id, s] : streams) static_cast<BaseEventConsumer*>(s)->Reset();
    current = nullptr;
    return 0;
  }

  // The typed stream of exactly this identifier, else the detecting stream of its stream id.
  Carrier* FindStream(const StreamID& id) override {
    auto it = streams.find(id);
    if (it != streams.end()) return it->second;
    return Detection::FindStream(id);
  }
  // Attaches, files (replacing an equal identifier) and makes current; null is ignored.
  void AddStream(Carrier* s) override {
    if (!s) return;
    AddChild(s);
    streams[*s->BaseStream::GetStreamID()] = s;
    current = s;
    this->Signal(addedState, nullptr);
  }
  // Neither attached nor registered; null when no memory was to be had.
  virtual Detector* CreateStreamDetector(const StreamID& id, int32_t kind) {
    return new Detector(id, static_cast<Container*>(this), kind);
  }

  Carrier* GetCurrentStream() const { return current; }
  const std::map<StreamID, Carrier*>& GetStreams() const { return streams; }

 protected:
  BaseContainer(E added, E changed) : addedState(added), changedState(changed) {}
  ~BaseContainer() override = default;

  // Clears program, PID and transport flag; the sub-stream id goes when the first typed
  // stream of the stream id has none.
  virtual void ResolveStreamID(StreamID& id) {
    id.programNumber = 0;
    id.pid = 0;
    id.transport = 0;
    for (auto& [key, s] : streams) {
      if (key.streamId != id.streamId) continue;
      if (key.subStreamId == 0) id.subStreamId = 0;
      return;
    }
  }
  // A detecting stream of the kind the stream id suggests, attached; null for none.
  virtual Detector* CreateStream(const StreamID& id) = 0;

  // An element no stream takes is still consumed (as far as the block holds it), so a block
  // that ends behind it does not hand it over again when the next block starts there.
  static bool Take(BaseEvent* e, ConsumeResult* r, uint32_t length) {
    r->consumed = int32_t(length < e->GetSize() ? length : e->GetSize());
    r->remaining = 0;
    r->continuation = nullptr;
    return true;
  }

  Detector* Attach(Detector* d) {
    if (d) AddChild(d);
    return d;
  }

  // Signals the packet, finds (or creates and registers) its stream and hands it the event.
  bool Route(BaseEvent* e, ConsumeResult* r, StreamID id, uint32_t packetSize, E packetState, bool makeNewCurrent) {
    this->Signal(packetState, e);
    ResolveStreamID(id);
    Carrier* s = FindStream(id);
    if (s != current) {
      current = s;
      this->Signal(changedState, nullptr);
    }
    if (!s) {
      id.subStreamId = 0;
      Detector* d = CreateStream(id);
      if (!d) return Take(e, r, packetSize);
      this->RegisterDetector(d);
      if (makeNewCurrent) current = d;
      s = d;
    }
    return s->OnEvent(e, r);
  }

  std::map<StreamID, Carrier*> streams;
  Carrier* current = nullptr;
  E addedState;
  E changedState;
};

}  // namespace SPL

namespace SPL_PS {

enum E_ProgramStreamState {
  PS_PES_PACKET = 0,
  PS_PACK_HEADER = 1,
  PS_SYSTEM_HEADER = 2,
  PS_STREAM_ADDED = 3,
  PS_CURRENT_CHANGED = 4,
  PS_MAP = 5,
};

class PSProgramStream : public SPL::BaseContainer<PSProgramStream, PSPESStream, E_ProgramStreamState> {
 public:
  PSProgramStream() : BaseContainer(PS_STREAM_ADDED, PS_CURRENT_CHANGED) {}

  // Detected streams of this container, as fresh payload streams of their formats, into
  // another container.
  virtual void CopyStreamsTo(PSProgramStream* target);
  virtual void Notify(void*) {}
  virtual uint32_t GetPID() { return 0; }
  // Pack and system headers are taken whole (with the pack's stuffing).
  virtual bool OnPackHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(PS_PACK_HEADER, e);
    return Take(e, r, 14u + (e->GetData()[13] & 7));
  }
  virtual bool OnPESPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  virtual bool OnSystemHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(PS_SYSTEM_HEADER, e);
    return Take(e, r, static_cast<SPL::BaseEventParser<PSHdrSysPack>*>(e)->header->headerLength + 6u);
  }
  // Announces every listed stream not known yet, with a kind from its id and descriptors;
  // then state 5 with the map.
  virtual bool OnProgramStreamMap(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  // Private stream 2 keeps its sub-stream id (byte 6 of its packets).
  void ResolveStreamID(SPL::StreamID& id) override {
    if (SPL::StreamID::IsPrivateStream2(id)) {
      id.programNumber = 0;
      id.pid = 0;
      id.transport = 0;
      return;
    }
    BaseContainer::ResolveStreamID(id);
  }
  Detector* CreateStream(const SPL::StreamID& id) override;
  virtual bool IsSupportedStreamType(uint8_t streamType, const PSMapDescriptors& kinds) {
    return SupportsStreamType(streamType, kinds);
  }
  // The stream types with a stream of their own (program and transport streams alike).
  static bool SupportsStreamType(uint8_t streamType, const PSMapDescriptors& kinds);
  // `kind` overridden by what the descriptor kinds of a map entry say, each later rule
  // winning: subtitling, AES3, AC-3 registration, VC-1, AC-3 descriptor, MPEG-4 audio (LATM
  // with stream type 0x11, else ADTS).
  static int32_t DescriptorKind(int32_t kind, uint8_t streamType, const PSMapDescriptors& kinds);

  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

  // The kind a new stream of this id starts with.
  static int32_t KindOf(const SPL::StreamID& id);
};

}  // namespace SPL_PS

namespace SPL_SS {

enum E_SystemStreamState {
  SS_STATE_PACKET = 0,
  SS_STATE_PACK_HEADER = 1,
  SS_STATE_SYSTEM_HEADER = 2,
  SS_STATE_STREAM_ADDED = 3,
  SS_STATE_CURRENT_CHANGED = 4,
};

class SSSystemStream : public SPL::BaseContainer<SSSystemStream, SSESStream, E_SystemStreamState> {
 public:
  SSSystemStream() : BaseContainer(SS_STATE_STREAM_ADDED, SS_STATE_CURRENT_CHANGED) {}

  virtual bool OnPackHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(SS_STATE_PACK_HEADER, e);
    return Take(e, r, 12);
  }
  // A new stream's first packet does not make it current; its next packet does.
  virtual bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  virtual bool OnSystemHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(SS_STATE_SYSTEM_HEADER, e);
    return Take(e, r, static_cast<SPL::BaseEventParser<SPL_PS::PSHdrSysPack>*>(e)->header->headerLength + 6u);
  }
  // Detecting streams for MPEG video and audio ids only.
  Detector* CreateStream(const SPL::StreamID& id) override;
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
};

}  // namespace SPL_SS

namespace SPL_PVA {

enum E_PVAStreamState { PVA_STATE_PACKET = 0, PVA_STATE_STREAM_ADDED = 1, PVA_STATE_CURRENT_CHANGED = 2 };

class PVAStream : public SPL::BaseContainer<PVAStream, PVAEStream, E_PVAStreamState> {
 public:
  PVAStream() : BaseContainer(PVA_STATE_STREAM_ADDED, PVA_STATE_CURRENT_CHANGED) {}

  // MPEG video and audio streams only.
  virtual void CopyStreamsTo(PVAStream* target);
  virtual bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  // Kind 1 for stream id 1, 2 for stream id 2.
  Detector* CreateStream(const SPL::StreamID& id) override;
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

 protected:
  // PVA identifiers need no normalisation.
  void ResolveStreamID(SPL::StreamID&) override {}
};

}  // namespace SPL_PVA

namespace SPL_PS {
using PSProgramStreamProcessor = SPL::ParserProcessor<PSProgramStreamParser, PSProgramStreamParserConsumer, PSProgramStream>;
}
namespace SPL_SS {
using SSSystemStreamProcessor = SPL::ParserProcessor<SPL_PS::PSProgramStreamParser, SSParserConsumer, SSSystemStream>;
}
namespace SPL_PVA {
using PVAStreamProcessor = SPL::ParserProcessor<PVAParser, PVAParserConsumer, PVAStream>;
}
