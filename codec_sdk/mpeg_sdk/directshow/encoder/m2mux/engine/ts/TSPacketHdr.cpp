/*
 * Builds one 188-byte transport packet at a time for a PID. The PCR and priority go in before the
 * payload, because the adaptation field they open takes its bytes from the 184 that AddPayload may
 * fill. Finish then chooses the padding, writes header and counter, and clears the gathered state,
 * so the next packet starts empty.
 */
#include "TSPacketHdr.h"

#include <cstring>

namespace NS_TS {

void CTSAdaptation::Reset() {
  SPL_TS::TSAdaptationField::Reset();
  size = 1;
  stuffing = 0;
  discontinuity = randomAccess = esPriority = pcrFlag = 0;
  opcrFlag = splicingPoint = privateData = extension = 0;
}

void CTSAdaptation::SetPCR(uint64_t value) {
  pcrFlag = 1;
  pcr = value;
  // Length byte, flags byte and six PCR bytes make 8; a field that priority already opened at size
  // 2 also becomes 8.
  size = size == 1 ? 8 : uint8_t(size + 6);
}

void CTSAdaptation::SetPriority() {
  esPriority = 1;
  if (size < 2) size = 2;
}

void CTSAdaptation::AddStuffing(uint8_t n) {
  if (size == 1) {
    // With no field yet, n counts the whole field: n = 5 gives length byte, flags byte and 3
    // stuffing bytes, while n = 1 is a lone length byte of 0.
    size = n;
    stuffing = n < 3 ? 0 : uint8_t(n - 2);
  } else {
    stuffing = uint8_t(stuffing + n);
    size = uint8_t(size + n);
  }
}

uint8_t CTSAdaptation::Serialise(uint8_t* out) const {
  out[0] = uint8_t(size - 1);
  if (size <= 1) return 1;
  uint8_t* p = out + 1;
  *p++ = uint8_t(discontinuity << 7 | randomAccess << 6 | esPriority << 5 | pcrFlag << 4 | opcrFlag << 3 |
                 splicingPoint << 2 | privateData << 1 | extension);
  if (pcrFlag) {
    // The PCR is split into a 33-bit base and a 9-bit extension: 27,000,000 gives base 90,000 and
    // extension 0. 0x7E sets the six reserved bits between them.
    const uint64_t base = (pcr / 300) & 0x1FFFFFFFFull, ext = pcr % 300;
    *p++ = uint8_t(base >> 25);
    *p++ = uint8_t(base >> 17);
    *p++ = uint8_t(base >> 9);
    *p++ = uint8_t(base >> 1);
    *p++ = uint8_t((base & 1) << 7 | 0x7E | (ext >> 8));
    *p++ = uint8_t(ext);
  }
  std::memset(p, 0xFF, stuffing);
  return size;
}

CTSPacketHdr::CTSPacketHdr(uint16_t pid) : pidValue(pid & 0x1FFF) { Reset(); }

void CTSPacketHdr::Reset() {
  gathered = 0;
  adaptation.Reset();
  unitStart = 0;
}

uint8_t CTSPacketHdr::FreePayload() const {
  const int free = 184 - gathered - (adaptation.Size() > 1 ? adaptation.Size() : 0);
  return uint8_t(free < 0 ? 0 : free);
}

int CTSPacketHdr::AddPayload(const uint8_t* bytes, uint32_t n) {
  n &= 0xFF;
  if (n > FreePayload()) return -1;
  if (n) std::memcpy(payload + gathered, bytes, n);
  gathered = uint8_t(gathered + n);
  return FreePayload();
}

const uint8_t* CTSPacketHdr::Finish(int kind) {
  uint8_t afc;
  uint8_t* p = packet + 4;
  // A null packet ignores gathered payload and kind, and neither uses nor advances the counter.
  if (pidValue == kNullPID) {
    afc = 1;
    std::memset(p, 0xFF, 184);
    packet[0] = 0x47;
    packet[1] = uint8_t(pidValue >> 8);
    packet[2] = uint8_t(pidValue);
    packet[3] = uint8_t(afc << 4);
    Reset();
    return packet;
  }
  if (kind == kStreamPacket) {
    const uint8_t free = uint8_t(184 - (adaptation.Size() > 1 ? adaptation.Size() : 0));
    const bool hadField = adaptation.Size() > 1;
    if (gathered < free) {
      // Stream packets are padded in front of the payload, inside the adaptation field: 183
      // gathered bytes and no field give one field byte, then the payload.
      adaptation.AddStuffing(uint8_t(free - gathered));
      afc = gathered ? 3 : 2;
      p += adaptation.Serialise(p);
    } else {
      afc = hadField ? 3 : 1;
      if (hadField) p += adaptation.Serialise(p);
      if (!gathered && !hadField) afc = 2;
    }
    std::memcpy(p, payload, gathered);
  } else {
    const bool hasField = adaptation.Size() > 1;
    afc = hasField ? 3 : 1;
    if (hasField) p += adaptation.Serialise(p);
    std::memcpy(p, payload, gathered);
    p += gathered;
    // Table packets are padded behind the section bytes instead.
    std::memset(p, 0xFF, size_t(packet + 188 - p));
  }
  // A packet without payload repeats the counter of its PID's previous packet.
  const uint8_t cc = afc == 2 ? uint8_t((continuity + 15) & 15) : continuity;
  if (afc != 2) continuity = uint8_t((continuity + 1) & 15);
  packet[0] = 0x47;
  packet[1] = uint8_t(unitStart << 6 | pidValue >> 8);
  packet[2] = uint8_t(pidValue);
  packet[3] = uint8_t(afc << 4 | cc);
  Reset();
  return packet;
}

}  // namespace NS_TS
