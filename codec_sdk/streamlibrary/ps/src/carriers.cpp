/*
 * Cuts packets that may span several blocks into consumed bytes and payload events for three
 * container formats. OnEvent lets through headers of the carrier's own type; the packet step then
 * calls CarrierCursor::Begin, which works out this block's share, fills the ConsumeResult and
 * names the carrier as continuation. Later blocks enter through AddData and Continue, which
 * depends on the remaining count and next position left by Begin, so Begin must come first. Each
 * payload piece is signalled as its own event.
 */
#include "spl/carriers.h"

#include "spl/parser_base.h"

namespace SPL {

// P is the whole packet size with its header, 0 when the length is not known. With P 106 and a
// block of 60, 60 bytes are consumed and 46 remain for Continue.
uint32_t CarrierCursor::Begin(const BaseEvent& e, uint32_t P, bool transport, FindStart find, ConsumeResult* r,
                              BaseEventConsumer* self) {
  const uint32_t S = e.GetSize();
  uint32_t C;
  if (transport) {
    C = (P >= 1 && S >= P) ? P : S;
  } else {
    C = S < P ? S : P;
    if (P == 0) {
      // The search starts at byte 1, otherwise the packet's own start code would be found as its
      // end.
      const int32_t k = S > 1 ? find(e.GetData() + 1, S - 1) : -1;
      C = k >= 0 ? uint32_t(k) + 1 : (S > 3 ? S - 3 : 0);
    }
  }
  r->consumed = int32_t(C);
  r->continuation = self;
  remaining = P == 0 ? kUnknown : (P > C ? P - C : 0);
  r->remaining = remaining;
  nextPosition = uint64_t(e.GetPosition()) + C;
  return C;
}

// Trims p, d and n in place to the part that belongs to the packet, so the caller builds its
// payload from them. False means the whole block lies before the next expected position.
bool CarrierCursor::Continue(int64_t& p, const uint8_t*& d, uint32_t& n, FindStart find, ConsumeResult* r) {
  // The difference is taken modulo 2^32 and read as signed: positive counts bytes already taken,
  // while a block starting later is used from its first byte.
  const int32_t k = int32_t(uint32_t(nextPosition) - uint32_t(uint64_t(p)));
  if (k >= 0 && uint32_t(k) >= n) return false;
  if (k > 0) {
    d += k;
    n -= uint32_t(k);
    p += k;
  }
  uint32_t C;
  if (remaining == kUnknown && find) {
    const int32_t j = find(d, n);
    if (j >= 0) {
      C = uint32_t(j);
      // Zero closes the packet: further calls consume nothing until Begin starts another.
      remaining = 0;
    } else {
      // The last 3 bytes may begin the next start code: they stay for the next block, so a
      // start code cut by the block end is still found.
      C = n > 3 ? n - 3 : 0;
    }
  } else {
    C = remaining < n ? remaining : n;
    remaining -= C;
  }
  nextPosition += C;
  r->consumed = int32_t(C);
  r->remaining = remaining;
  n = C;
  return true;
}

}  // namespace SPL

namespace SPL_PS {

int32_t PSPESStream::FindNextStart(const uint8_t* d, uint32_t size) {
  if (size < 4) return -1;
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    // Leaving out the last 3 bytes keeps the read of d[i + 3] inside the block.
    const uint8_t* prefix = SPL::FindStartCodePrefix(d + i, size - 3 - i);
    if (!prefix) break;
    i = uint32_t(prefix - d);
    if (PSPesPacket::IsPESStartCode(d + i)) return int32_t(i);
    // The pack marker sits in the fifth byte, hence the extra length test.
    if (d[i + 3] == 0xBA && i + 5 <= size && PSPackHeader::IsPackHeader(d + i)) return int32_t(i);
  }
  return -1;
}

bool PSPESStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // Other header types are accepted with r untouched; the casts further on rely on this check.
  if (!SPL::EventAs<PSPesPacket>(e)) return true;
  return OnPacket(e, r);
}

bool PSPESStream::OnPacketHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const PSPesPacket* h = static_cast<SPL::BaseEventParser<PSPesPacket>*>(e)->header;
  cursor.Begin(*e, h->GetPacketSize(), GetStreamID()->transport != 0, &FindNextStart, r, this);
  return true;
}

bool PSPESStream::OnPacketPayload(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  Signal(PES_PACKET, e);
  const PSPesPacket* h = static_cast<SPL::BaseEventParser<PSPesPacket>*>(e)->header;
  const uint32_t H = h->GetHeaderSize();
  const uint32_t C = r->consumed > 0 ? uint32_t(r->consumed) : 0;
  // r->consumed, set by OnPacketHeader, bounds the payload: 106 consumed with a 14-byte header
  // gives 92, and a block ending within the header gives 0.
  payload.Set(e->GetPosition() + H, e->GetData() + H, C > H ? C - H : 0, e->GetFlag());
  Signal(PES_PAYLOAD, &payload);
  return true;
}

bool PSPESStream::AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) {
  const bool transport = GetStreamID()->transport != 0;
  // On false the typed and detecting streams built on this carrier pass nothing on either.
  if (!cursor.Continue(p, d, n, transport ? nullptr : &FindNextStart, r)) return false;
  payload.Set(p, d, n, flag);
  Signal(PES_PAYLOAD, &payload);
  return true;
}

}  // namespace SPL_PS

namespace SPL_SS {

int32_t SSESStream::FindNextStart(const uint8_t* d, uint32_t size) {
  if (size < 4) return -1;
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    const uint8_t* prefix = SPL::FindStartCodePrefix(d + i, size - 3 - i);
    if (!prefix) break;
    i = uint32_t(prefix - d);
    if (d[i + 3] == 0xBA && i + 5 <= size && SSHdrPack::IsPackHeader(d + i)) return int32_t(i);
    if (SSHdrPacket::IsPacketStartCode(d + i)) return int32_t(i);
  }
  return -1;
}

bool SSESStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!SPL::EventAs<SSHdrPacket>(e)) return true;
  return OnPacket(e, r);
}

bool SSESStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const SSHdrPacket* h = static_cast<SPL::BaseEventParser<SSHdrPacket>*>(e)->header;
  const uint32_t C = cursor.Begin(*e, h->GetPacketSize(), GetStreamID()->transport != 0, &FindNextStart, r, this);
  Signal(SS_PACKET, e);
  const uint32_t H = h->payloadOffset;
  payload.Set(e->GetPosition(), e->GetData() + H, C > H ? C - H : 0, e->GetFlag());
  Signal(SS_PAYLOAD, &payload);
  return true;
}

bool SSESStream::AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) {
  if (!cursor.Continue(p, d, n, &FindNextStart, r)) return false;
  payload.Set(p, d, n, flag);
  Signal(SS_PAYLOAD, &payload);
  return true;
}

}  // namespace SPL_SS

namespace SPL_PVA {

bool PVAEStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (!SPL::EventAs<PVAHdr>(e)) return true;
  return OnPacket(e, r);
}

bool PVAEStream::OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  const PVAHdr* h = static_cast<SPL::BaseEventParser<PVAHdr>*>(e)->header;
  // With transport true Begin does not search, so the null find is never called.
  const uint32_t C = cursor.Begin(*e, h->packetSize, true, nullptr, r, this);
  uint32_t H = h->headerSize;
  uint32_t L = C > H ? C - H : 0;
  if (h->streamId == 2) {
    // Cleared first, so a packet without a time stamp does not keep the previous one's.
    audioPTS = kNoTime;
    SPL_PS::PSPesPacket pes;
    // A PES header is stripped only when it lies wholly in this block, which also keeps L from
    // wrapping; otherwise the bytes stay in the payload.
    if (pes.Parse(e->GetData() + H, L, 1) && L >= pes.GetHeaderSize()) {
      H += pes.GetHeaderSize();
      L -= pes.GetHeaderSize();
      if (pes.HasPTS()) audioPTS = pes.GetPTS();
    }
  }
  // Signalled after the PES step, so audioPTS already belongs to this packet.
  Signal(PVA_PACKET, e);
  payload.Set(e->GetPosition(), e->GetData() + H, L, e->GetFlag());
  Signal(PVA_PAYLOAD, &payload);
  return true;
}

bool PVAEStream::AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) {
  // Without a find function the packet ends by the remaining count alone.
  if (!cursor.Continue(p, d, n, nullptr, r)) return false;
  payload.Set(p, d, n, flag);
  Signal(PVA_PAYLOAD, &payload);
  return true;
}

}  // namespace SPL_PVA
