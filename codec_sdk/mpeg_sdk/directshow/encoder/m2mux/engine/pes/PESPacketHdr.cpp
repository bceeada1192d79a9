/*
 * Collects the settings of one PES packet and writes its header. The caller sets time stamps and
 * payload size first, because both enter HeaderDataLength, on which HeaderSize, SetPayload and
 * Build rest. Build then clears the per-packet state, while the P-STD settings stay for later
 * packets.
 */
#include "PESPacketHdr.h"

namespace NS_PES {

void PutTimeStamp(SPL::BitstreamWriter& w, uint8_t prefix, int64_t time100ns) {
  // One second is 10000000 units and becomes 90000; the mask wraps the result at 33 bits.
  const uint64_t v = uint64_t(time100ns * 9 / 1000) & 0x1FFFFFFFFull;
  w.PutBits(prefix, 4);
  w.PutBits(v >> 30, 3);
  w.PutBits(1, 1);
  w.PutBits(v >> 15, 15);
  w.PutBits(1, 1);
  w.PutBits(v, 15);
  w.PutBits(1, 1);
}

bool HasShortHeader(uint8_t s) {
  return s == 0xBC || s == 0xBE || s == 0xBF || s == 0xF0 || s == 0xF1 || s == 0xF2 || s == 0xF8 || s == 0xFF;
}

CPESPacketHdr::CPESPacketHdr(uint8_t streamId, uint16_t fixed, uint8_t sub)
    : id(streamId), fixedSize(fixed), fixedSwitch(fixed != 0), subId(sub),
      subHeaderSize(streamId == 0xBD && sub != 0 ? 1 : 0) {
  this->streamId = streamId;
  this->subStreamId = sub;
  if (id == 0xFD) extensionFlag = 1;
}

void CPESPacketHdr::Reset() {
  PSPesPacket::Reset();
  ptsDtsFlags = 0;
  dataAlignment = 0;
  payloadLength = 0;
}

void CPESPacketHdr::SetPTS(int64_t pts) {
  ptsDtsFlags = 2;
  ptsValue = pts;
}

void CPESPacketHdr::SetPTSDTS(int64_t pts, int64_t dts) {
  ptsDtsFlags = 3;
  ptsValue = pts;
  dtsValue = dts;
}

void CPESPacketHdr::SetPSTD(uint16_t size) {
  extensionFlag = 1;
  pstdFlag = 1;
  // The size field has 13 bits. Stream ids outside the ranges below keep the scale they had.
  pstdSize = size & 0x1FFF;
  if (id >= 0xC0 && id <= 0xDF)
    pstdScale = 0;
  else if ((id >= 0xE0 && id <= 0xEF) || id == 0xBD)
    pstdScale = 1;
}

void CPESPacketHdr::ClearPSTD() {
  extensionFlag = 0;
  pstdFlag = 0;
}

uint8_t CPESPacketHdr::HeaderDataLength() const {
  int32_t v = ptsDtsFlags == 2 ? 5 : ptsDtsFlags == 3 ? 10 : 0;
  if (extensionFlag) v += pstdFlag ? 3 : 1;
  if (fixedSwitch) {
    // k is the stuffing that brings the packet to fixedSize, counted after the length field. With
    // fixedSize 2000, a PTS (v = 5) and 1990 payload bytes, k is 2 and the result 7. A gap above 5
    // is not stuffed.
    const int32_t k = int32_t(fixedSize) - int32_t(payloadLength) - subHeaderSize - v - 3;
    if (k >= 0 && k <= 5) v += k;
  }
  return uint8_t(v);
}

uint32_t CPESPacketHdr::HeaderSize() const {
  if (HasShortHeader(id)) return 6;
  return subHeaderSize + HeaderDataLength() + 9u;
}

uint32_t CPESPacketHdr::SetPayload(uint32_t n) {
  if (fixedSwitch) {
    // With fixedSize 2000 and only a PTS the header is 14 bytes, leaving room for 1992. A larger n
    // returns that room and is not stored, so payloadLength changes only when n fits.
    const int64_t room = int64_t(fixedSize) - HeaderSize() + 6;
    if (room < int64_t(n)) return uint32_t(room < 0 ? 0 : room);
  }
  payloadLength = n;
  return n;
}

uint16_t CPESPacketHdr::Build(uint8_t* out) {
  SPL::BitstreamWriter w;
  w.Init(out, kBufferSize);
  // Both sizes are taken before Reset clears the values they depend on.
  const uint32_t headerSize = HeaderSize();
  const uint8_t dataLength = HeaderDataLength();
  const uint64_t length = payloadLength >= 1 ? uint64_t(headerSize) + payloadLength - 6 : 0;
  const uint16_t packetLengthField = uint16_t(length > 0xFFFF ? 0xFFFF : length);
  w.PutByte(0), w.PutByte(0), w.PutByte(1), w.PutByte(id);
  w.PutWord16(packetLengthField);
  if (!HasShortHeader(id)) {
    w.PutByte(uint8_t(0x80 | (dataAlignment << 2)));
    w.PutByte(uint8_t(ptsDtsFlags << 6 | extensionFlag));
    w.PutByte(dataLength);
    const uint32_t start = w.GetPosition();
    if (ptsDtsFlags & 2) PutTimeStamp(w, ptsDtsFlags == 3 ? 3 : 2, ptsValue);
    if (ptsDtsFlags == 3) PutTimeStamp(w, 1, dtsValue);
    if (extensionFlag) {
      w.PutByte(uint8_t(pstdFlag << 4 | 0x0E));
      // Scale 1 and size 400 give 0x6190.
      if (pstdFlag) w.PutWord16(uint16_t(0x4000 | pstdScale << 13 | pstdSize));
    }
    const uint32_t written = w.GetPosition() - start;
    if (written < dataLength && dataLength - written <= 5) w.Fill(0xFF, dataLength - written);
    // The sub id follows the stuffing and is not counted in the header data length, only in
    // HeaderSize.
    if (subHeaderSize) w.PutByte(subId);
  }
  Reset();
  return packetLengthField;
}

}  // namespace NS_PES
