// The navigation parser: reads stretches of the input on its own (a reader copy and a 1 MiB
// buffer), drives the container parser processor over them and tells its subscribers, per
// elementary stream, where each container packet, PES packet and header lies, with the
// position of the packet that carries a header and, for headers that start an access unit,
// that packet's PTS (only the first such header of a packet takes it).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "InputStreamReader.h"
#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"
#include "spl/buffers.h"
#include "spl/h263.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/processors.h"
#include "spl/ps_headers.h"
#include "spl/relations.h"
#include "spl/stream_id.h"
#include "spl/ts_headers.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace DMX {

constexpr int64_t kNavUndefined = 0x7FFFFFFFFFFFFFFFLL;

// A client of the parser for one stream. pos: the header's (or packet's) position; pkt: the
// position of the packet that carries it; pts: a 100 ns time or undefined. Headers are valid
// only during the call. Every notification does nothing here.
class NavParserNotify {
 public:
  explicit NavParserNotify(const SPL::StreamID& id) : m_StreamID(id) {}
  virtual ~NavParserNotify() = default;

  virtual void OnTSPacketHdr(int64_t, const SPL_TS::TSPacketHdr*) {}
  virtual void OnPacket(int64_t, int64_t) {}
  virtual void OnPSPackHeader(int64_t, const SPL_PS::PSPackHeader*) {}
  virtual void OnVESSeqHdr(int64_t, int64_t, const SPL_VES::VESSeqHdr*) {}
  virtual void OnVESSeqExt(int64_t, int64_t, const SPL_VES::VESSeqExt*) {}
  virtual void OnVESGop(int64_t, int64_t, const SPL_VES::VESGop*) {}
  virtual void OnVESPictureHdr(int64_t, int64_t, const SPL_VES::VESPictureHdr*, int64_t) {}
  virtual void OnVESPictureCodingExt(int64_t, int64_t, const SPL_VES::VESPictureCodingExt*) {}
  virtual void OnH264HdrSeqParSet(int64_t, int64_t, const SPL_H264::H264HdrSeqParSet*) {}
  virtual void OnH264HdrPictParSet(int64_t, int64_t, const SPL_H264::H264HdrPictParSet*) {}
  virtual void OnH264HdrSEI(int64_t, int64_t, const SPL_H264::H264HdrSEI*) {}
  virtual void OnH264HdrAccessUD(int64_t, int64_t, const SPL_H264::H264HdrAccessUD*) {}
  virtual void OnH264HdrSlice(int64_t, int64_t, const SPL_H264::H264HdrSlice*, int64_t) {}
  virtual void OnMPEG4HdrVisObjSeqStart(int64_t, int64_t, const SPL_MPEG4::MPEG4HdrVisObjSeqStart*) {}
  virtual void OnMPEG4HdrVidObj(int64_t, int64_t, const SPL_MPEG4::MPEG4HdrVidObj*) {}  // no sender
  virtual void OnMPEG4HdrVidObjLayer(int64_t, int64_t, const SPL_MPEG4::MPEG4HdrVidObjLayer*) {}
  virtual void OnMPEG4HdrVidObjPlane(int64_t, int64_t, const SPL_MPEG4::MPEG4HdrVidObjPlane*, int64_t) {}
  virtual void OnH263HdrPicture(int64_t, int64_t, const SPL_H263::H263HdrPicture*, int64_t) {}
  virtual void OnVC1HdrEntryPoint(int64_t, int64_t, const SPL_VC1::VC1HdrEntryPoint*) {}
  virtual void OnVC1HdrPictureLayer(int64_t, int64_t, const SPL_VC1::VC1HdrPictureLayer*, int64_t) {}
  virtual void OnVC1HdrSequenceLayer(int64_t, int64_t, const SPL_VC1::VC1HdrSequenceLayer*) {}
  virtual void OnAESHdr(int64_t, int64_t, const SPL_AES::AESHdr*, int64_t) {}
  virtual void OnAC3Hdr(int64_t, int64_t, const SPL_AC3::AC3Hdr*, int64_t) {}
  virtual void OnAACHdr(int64_t, int64_t, const SPL_AAC::AACHdr*, int64_t) {}
  // The parser was repositioned: nothing before this point continues what follows.
  virtual void Reset() {}

  const SPL::StreamID& GetStreamID() const { return m_StreamID; }

 protected:
  SPL::StreamID m_StreamID;
};

// Bounded histories of one stream: container packet positions and (packet, PTS) pairs. An
// append past 200 entries trims a history to its newest 100.
class NavParserPacketState {
 public:
  static constexpr size_t kHistoryLimit = 200;
  static constexpr size_t kHistoryKeep = 100;

  virtual ~NavParserPacketState() = default;
  virtual void AddContainerPacket(int64_t pos);
  virtual void AddPacket(int64_t pkt, int64_t pts);
  virtual void Clear();

  // The newest entry at or before pos: S_OK with its position (and PTS), else S_FALSE with pos
  // itself and an undefined PTS. TakePacketPTS also consumes the PTS it returns.
  HRESULT FindContainerPacket(int64_t pos, int64_t* pkt) const;
  HRESULT FindPacket(int64_t pos, int64_t* pkt) const;
  HRESULT TakePacketPTS(int64_t pos, int64_t* pkt, int64_t* pts);

  size_t ContainerHistorySize() const { return m_Containers.size(); }
  size_t PacketHistorySize() const { return m_Packets.size(); }

 protected:
  struct Packet {
    int64_t pos;
    int64_t pts;
  };
  std::deque<int64_t> m_Containers;
  std::deque<Packet> m_Packets;
};

class NavParserSubscriber;

// The state of one stream identity; forwards to the subscribers of that identity.
class NavParserNotifyState : public NavParserPacketState {
 public:
  NavParserNotifyState(const SPL::StreamID& id, NavParserSubscriber* owner) : m_StreamID(id), m_pOwner(owner) {}
  void AddPacket(int64_t pkt, int64_t pts) override;
  const SPL::StreamID& GetStreamID() const { return m_StreamID; }

  // Calls `f` on every subscriber of this identity, in subscription order.
  template <class F>
  void Forward(F&& f);

 private:
  SPL::StreamID m_StreamID;
  NavParserSubscriber* m_pOwner;
};

class NavParserSubscriber {
 public:
  virtual ~NavParserSubscriber() = default;
  // Histories cleared, the current state forgotten, then Reset to every subscriber.
  virtual void ResetStates();
  virtual void ClearStates();

  const std::vector<NavParserNotify*>& GetSubscribers() const { return m_Subscribers; }
  // The state of an identity, created when absent; null when no memory was to be had.
  NavParserNotifyState* SelectState(const SPL::StreamID& id);
  size_t GetStateCount() const { return m_States.size(); }

 protected:
  // Header notifications of one stream: the carrying packet (and PTS) looked up, then forwarded.
  template <class Header, class Call>
  void ForwardHeader(const SPL::StreamID& id, const SPL::BaseEvent* e, bool withPts, Call call);

  std::vector<NavParserNotify*> m_Subscribers;
  std::map<SPL::StreamID, std::unique_ptr<NavParserNotifyState>> m_States;
  NavParserNotifyState* m_pCurrent = nullptr;
};

template <class F>
void NavParserNotifyState::Forward(F&& f) {
  for (NavParserNotify* n : m_pOwner->GetSubscribers())
    if (n->GetStreamID() == m_StreamID) f(n);
}

class NavParser : public SPL::BaseNotify, public NavParserSubscriber {
 public:
  static constexpr uint32_t kBufferSize = 1 << 20;
  static constexpr uint32_t kReadSize = 1 << 16;
  static constexpr uint32_t kLowWater = 1 << 17;

  NavParser() = default;
  ~NavParser() override;
  NavParser(const NavParser&) = delete;
  NavParser& operator=(const NavParser&) = delete;

  // Takes the processor (the caller subscribes this parser to its container stream) and makes
  // a reader copy of its own over the same upstream reader.
  virtual HRESULT Init(const InputStreamReader& reader, SPL::ParserProcessorBase* processor);
  // Drops processor, reader copy and states (the manager's reset).
  void Release();
  void SetActive(bool active);
  HRESULT SetPosition(int64_t pos);
  // S_OK while data was parsed, S_FALSE when nothing could be read, a read failure, or E_FAIL
  // without processor or reader.
  HRESULT ParseNext();
  int64_t GetPosition() const;
  void Subscribe(NavParserNotify* n);
  void Unsubscribe(NavParserNotify* n);

  void Notify(SPL::StreamStateHelper* state) override;

  SPL::ParserProcessorBase* GetProcessor() const { return m_pProcessor.get(); }
  uint32_t GetPending() const { return m_nPending; }
  // The buffer size the reading rules work with (its memory grows up to it), 0 while no
  // buffer is taken.
  uint32_t GetBufferCapacity() const { return m_Buffer.GetCapacity() ? kBufferSize : 0; }

 private:
  // The free bytes behind the write position in a buffer of kBufferSize.
  uint32_t FreeSize() const { return m_Buffer.GetWriteSizeWithin(kBufferSize); }
  void SubscribeNewStream(SPL::BaseStream* stream);
  void OnPackHeader(uint32_t program, const SPL::BaseEvent* e);
  void OnPacketOf(const SPL::StreamID& id, int64_t pos, int64_t pts, bool lookupContainer);

  // What Notify does with a stream follows from its class alone: the first of its casts that
  // succeeds. Found once per class (a failing cast walks the class's bases, name by name) and
  // kept by the class's type information, which lives as long as the program.
  enum class StreamKind : uint8_t { None, PS, SS, PVA, PES, SSES, PVAE, TS, VES, H264, MPEG4, VC1, H263, AES, AC3, AAC };
  StreamKind KindOf(SPL::StreamStateHelper* s);

  std::unique_ptr<SPL::ParserProcessorBase> m_pProcessor;
  std::unique_ptr<InputStreamReader> m_pReader;
  SPL::BufferSequential m_Buffer;
  uint32_t m_nPending = 0;
  std::vector<std::pair<const std::type_info*, StreamKind>> m_Kinds;
};

}  // namespace DMX
