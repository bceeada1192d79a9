// Carrier streams: the stream of one elementary stream inside a container. Each packet the
// container routes here gives a packet event (state 0) and a payload event (state 1) for
// the payload bytes of the block; bytes of the packet that arrive in later blocks come
// through AddData, each as a further payload event.
#pragma once

#include <cstdint>

#include "spl/events.h"
#include "spl/ps_headers.h"
#include "spl/relations.h"

namespace SPL {

// The packet bookkeeping the three carriers share.
struct CarrierCursor {
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  // Start-code search of a carrier: the offset of the next packet or pack start, or -1.
  using FindStart = int32_t (*)(const uint8_t* data, uint32_t size);

  // Bytes of a new packet of `packetSize` (0: unbounded) taken from the `size` bytes of its
  // event: the whole packet when it fits; an unbounded packet up to the next start (searched
  // with `find` when given) or to all but the last 3 bytes, which may begin the next start.
  uint32_t Begin(const BaseEvent& e, uint32_t packetSize, bool transport, FindStart find, ConsumeResult* r,
                 BaseEventConsumer* self);
  // Continuation bytes: false when all of them lie before the next position. Sets the
  // chunk (position, data, size) that is new for the packet.
  bool Continue(int64_t& p, const uint8_t*& d, uint32_t& n, FindStart find, ConsumeResult* r);
  void Reset() {
    remaining = 0;
    nextPosition = 0;
  }

  uint32_t remaining = 0;
  uint64_t nextPosition = 0;
};

}  // namespace SPL

namespace SPL_PS {

enum E_PESStreamState { PES_PACKET = 0, PES_PAYLOAD = 1 };

class PSPESStream : public SPL::BaseStream,
                    public SPL::BaseEventConsumer,
                    public SPL::StreamState<E_PESStreamState> {
 public:
  PSPESStream(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor) : BaseStream(id, descriptor) {}

  void EndOfData() override {}
  // The header step, then the payload step.
  virtual bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    OnPacketHeader(e, r);
    return OnPacketPayload(e, r);
  }
  virtual bool OnPacketHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  virtual bool OnPacketPayload(SPL::BaseEvent* e, SPL::ConsumeResult* r);

  // PES packet events run OnPacket; any other event is another stream's and is ignored.
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override {
    cursor.Reset();
    return 0;
  }

  // The first offset of a PES start code or an MPEG-2 pack header, -1 when none.
  static int32_t FindNextStart(const uint8_t* data, uint32_t size);

  const SPL::BaseEvent& GetPayloadEvent() const { return payload; }
  uint32_t GetRemaining() const { return cursor.remaining; }
  uint64_t GetNextPosition() const { return cursor.nextPosition; }

 protected:
  SPL::CarrierCursor cursor;
  SPL::BaseEvent payload;
};

}  // namespace SPL_PS

namespace SPL_SS {

enum E_ESStreamState { SS_PACKET = 0, SS_PAYLOAD = 1 };

class SSESStream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_ESStreamState> {
 public:
  SSESStream(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor) : BaseStream(id, descriptor) {}

  // Header and payload in one step; the first payload chunk carries the packet's position.
  virtual bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override {
    cursor.Reset();
    return 0;
  }

  // The first offset of an MPEG-1 pack header or a packet start code, -1 when none.
  static int32_t FindNextStart(const uint8_t* data, uint32_t size);
  const SPL::BaseEvent& GetPayloadEvent() const { return payload; }

 protected:
  SPL::CarrierCursor cursor;
  SPL::BaseEvent payload;
};

}  // namespace SPL_SS

namespace SPL_PVA {

enum E_PVAEStreamState { PVA_PACKET = 0, PVA_PAYLOAD = 1 };

class PVAEStream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_PVAEStreamState> {
 public:
  static constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFF;
  PVAEStream(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor) : BaseStream(id, descriptor) {}

  // Audio packets lose the PES header at their start (its PTS is kept as the audio PTS).
  virtual bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r);
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override {
    cursor.Reset();
    audioPTS = kNoTime;
    return 0;
  }

  const SPL::BaseEvent& GetPayloadEvent() const { return payload; }
  int64_t GetAudioPTS() const { return audioPTS; }

 protected:
  int64_t audioPTS = kNoTime;
  SPL::CarrierCursor cursor;
  SPL::BaseEvent payload;
};

}  // namespace SPL_PVA
