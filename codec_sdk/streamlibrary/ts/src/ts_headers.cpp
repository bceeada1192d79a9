/*
 * Decodes packet headers with their adaptation field, and the section tables that describe
 * programs. A section is gathered first: AddData copies payload pieces into the table's own buffer
 * until the length from its header is reached, and the PAT or PMT parser then reads that buffer.
 * Both parsers start with ParseHeader, drop the valid mark it sets and set it again once the body
 * is accepted. Fields read before a failure can stay filled, so the result has to be tested.
 */
#include "spl/ts_headers.h"

#include <array>
#include <cstring>
#include <new>


namespace SPL_TS {

namespace {

// 33-bit clock base (low 32 bits kept) and 9-bit extension of a 6-byte clock field.
inline void ReadClock(const uint8_t* d, uint32_t& base, uint32_t& extension) {
  // The top bit of d[0] is bit 32 of the base and is masked off, so the value wraps at 2^32. Byte
  // d[4] is shared: 0x81 there with d[5] = 0x02 sets base bit 0 and gives extension 0x102 = 258.
  base = uint32_t(d[0] & 0x7F) << 25 | uint32_t(d[1]) << 17 | uint32_t(d[2]) << 9 | uint32_t(d[3]) << 1 | d[4] >> 7;
  extension = uint32_t(d[4] & 1) << 8 | d[5];
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// `size` counts the length byte too, so a field of length 7 needs 8 bytes. A PCR or OPCR that is
// flagged but does not fit has its flag bit cleared, and the parse still succeeds.
bool TSAdaptationField::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  length = 0;
  flags = 0;
  PCR = OPCR = 0;
  if (!data || size < 1) return false;
  length = data[0];
  // Length 0 is a single stuffing byte: no flags byte follows, and data[1] is already payload.
  if (length == 0) {
    valid = 1;
    return true;
  }
  if (length > 183 || uint32_t(length) + 1 > size) return false;
  flags = data[1];
  // Optional fields within the length: after the flags byte, 6 bytes each.
  uint32_t at = 2;
  const uint32_t end = uint32_t(length) + 1;
  uint32_t base, extension;
  if (flags & 0x10) {
    if (at + 6 <= end) {
      ReadClock(data + at, base, extension);
      // PCR keeps the 90 kHz base alone, while OPCR below is in 27 MHz units with the extension
      // added.
      PCR = base;
      at += 6;
    } else {
      flags &= uint8_t(~0x10);
    }
  }
  if (flags & 0x08) {
    if (at + 6 <= end) {
      ReadClock(data + at, base, extension);
      OPCR = uint64_t(base) * 300 + extension;
    } else {
      flags &= uint8_t(~0x08);
    }
  }
  valid = 1;
  return true;
}

TSPacketHdr::TSPacketHdr(const TSPacketHdr& other) : BaseHeaderSimple(other) { *this = other; }

// The copy gets its own adaptation field even when the source merely borrows one. If that
// allocation fails the pointer stays null, although byte3 may still announce a field.
TSPacketHdr& TSPacketHdr::operator=(const TSPacketHdr& other) {
  if (this == &other) return *this;
  ReleaseAdaptationField();
  BaseHeaderSimple::operator=(other);
  packetSize = other.packetSize;
  byte1 = other.byte1;
  byte2 = other.byte2;
  byte3 = other.byte3;
  if (other.adaptationField) {
    adaptationField = new (std::nothrow) TSAdaptationField(*other.adaptationField);
    ownsAdaptationField = adaptationField != nullptr;
  }
  return *this;
}

void TSPacketHdr::ReleaseAdaptationField() {
  if (ownsAdaptationField) delete adaptationField;
  adaptationField = nullptr;
  ownsAdaptationField = false;
}

bool TSPacketHdr::ParseBytes(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 4 || data[0] != kSyncByte) return false;
  byte1 = data[1];
  byte2 = data[2];
  byte3 = data[3];
  return true;
}

bool TSPacketHdr::Parse(const uint8_t* data, uint32_t size) {
  if (!ParseBytes(data, size)) return false;
  if (GetAdaptationFieldControl() & 2) {
    TSAdaptationField field;
    if (!field.Parse(data + 4, size - 4)) return false;
    adaptationField = new (std::nothrow) TSAdaptationField(field);
    if (!adaptationField) return false;
    ownsAdaptationField = true;
  }
  valid = 1;
  return true;
}

// Avoids the allocation made in Parse by pointing at the caller's field, which therefore has to
// outlive this header's use of it and is not deleted here.
bool TSPacketHdr::ParseWithAdaptationField(const uint8_t* data, uint32_t size, TSAdaptationField* field) {
  if (!ParseBytes(data, size)) return false;
  if (GetAdaptationFieldControl() & 2) {
    if (!field || !field->Parse(data + 4, size - 4)) return false;
    adaptationField = field;
    ownsAdaptationField = false;
  }
  valid = 1;
  return true;
}

TSTable& TSTable::operator=(const TSTable& other) {
  if (this == &other) return *this;
  BaseHeaderSimple::operator=(other);
  tableId = other.tableId;
  sectionSyntaxIndicator = other.sectionSyntaxIndicator;
  privateIndicator = other.privateIndicator;
  sectionLength = other.sectionLength;
  tableIdExtension = other.tableIdExtension;
  versionNumber = other.versionNumber;
  currentNextIndicator = other.currentNextIndicator;
  sectionNumber = other.sectionNumber;
  lastSectionNumber = other.lastSectionNumber;
  FreeBuffer();
  if (other.collected && ReserveBuffer(other.collected)) {
    std::memcpy(buffer, other.buffer, other.collected);
    collected = other.collected;
  }
  total = other.total;
  return *this;
}

bool TSTable::ParseHeader(const uint8_t* d, uint32_t size) {
  valid = 0;
  if (!d || size < kHeaderSize) return false;
  tableId = d[0];
  sectionSyntaxIndicator = d[1] >> 7;
  privateIndicator = (d[1] >> 6) & 1;
  sectionLength = uint16_t((d[1] & 0x0F) << 8 | d[2]);
  tableIdExtension = uint16_t(d[3] << 8 | d[4]);
  versionNumber = (d[5] >> 1) & 0x1F;
  currentNextIndicator = d[5] & 1;
  sectionNumber = d[6];
  lastSectionNumber = d[7];
  valid = 1;
  return true;
}

bool TSTable::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  return ParseHeader(data, size);
}

void TSTable::FreeBuffer() {
  delete[] buffer;
  buffer = nullptr;
  capacity = collected = total = 0;
}

// Growing discards the old bytes and zeroes collected. A buffer that is large enough is kept with
// collected untouched, so AddData sets the count itself.
bool TSTable::ReserveBuffer(uint32_t size) {
  if (buffer && capacity >= size) return true;
  delete[] buffer;
  buffer = new (std::nothrow) uint8_t[size];
  capacity = buffer ? size : 0;
  collected = 0;
  return buffer != nullptr;
}

// `size` goes in as the bytes offered and comes out as the bytes taken, 0 on refusal, so a caller
// can step to a following section. With a section length of 300 total is 303: a first piece of 183
// bytes is taken whole, and 120 of the next 184.
bool TSTable::AddData(const uint8_t* data, uint32_t& size, bool start) {
  if (start) {
    // The header is read from this payload: a start without its 8 bytes is refused.
    if (!TSTable::ParseHeader(data, size)) {
      collected = total = 0;
      size = 0;
      return false;
    }
    total = uint32_t(sectionLength) + 3;
    if (!ReserveBuffer(total + 4)) {
      total = 0;
      size = 0;
      return false;
    }
    const uint32_t n = total < size ? total : size;
    std::memcpy(buffer, data, n);
    collected = n;
    size = n;
    return true;
  }
  if (!buffer || collected == 0 || collected >= total) {
    size = 0;
    return false;
  }
  const uint32_t remaining = total - collected;
  const uint32_t n = remaining < size ? remaining : size;
  std::memcpy(buffer + collected, data, n);
  collected += n;
  size = n;
  return true;
}

uint32_t TSTable::CRC32(const uint8_t* data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ data[i]];
  return crc;
}

// Running the CRC over a section together with its own four CRC bytes leaves 0 when they match.
bool TSTable::CheckCRC(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return false;
  return CRC32(data, length) == 0;
}

bool TSTablePAT::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  programs.clear();
  if (!ParseHeader(data, size)) return false;
  valid = 0;
  if (tableId != 0) return false;
  // The section length counts 5 header bytes, 4 per entry and 4 CRC bytes. Subtracting 8 leaves
  // one byte over, which the division drops: length 17 gives 9 / 4 = 2 entries. A PAT without
  // entries is refused.
  const int32_t count = (int32_t(sectionLength) - 8) / 4;
  if (count <= 0) return false;
  // Every entry and the CRC lie inside the bytes given.
  const uint32_t end = uint32_t(sectionLength) + 3;
  if (end > size) return false;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 8 + 4 * i;
    programs.push_back({uint16_t(e[0] << 8 | e[1]), uint16_t((e[2] & 0x1F) << 8 | e[3])});
  }
  // The entries are already stored at this point, so after a CRC mismatch they remain, with valid
  // at 0.
  if (!CheckCRC(data, end)) return false;
  valid = 1;
  return true;
}

void TSTablePMT::CopyFields(const TSTablePMT& other) {
  pid = other.pid;
  programNumber = other.programNumber;
  pcrPID = other.pcrPID;
  programInfoLength = other.programInfoLength;
  std::memcpy(programInfo, other.programInfo, programInfoLength);
  streams = other.streams;
}

bool TSTablePMT::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!ParseHeader(data, size)) return false;
  valid = 0;
  if (tableId != 2 || size < 12) return false;
  programNumber = tableIdExtension;
  pcrPID = uint16_t((data[8] & 0x1F) << 8 | data[9]);
  const uint32_t infoLength = uint32_t(data[10] & 0x0F) << 8 | data[11];
  if (int64_t(size) - 12 - int64_t(infoLength) < 0) return false;
  programInfoLength = uint16_t(infoLength);
  std::memcpy(programInfo, data + 12, infoLength);
  const uint8_t* p = data + 12 + infoLength;
  int64_t bytes = int64_t(size) - 12 - infoLength;
  // One byte more than the stream loop, so the loop ends with 1 byte left before the CRC.
  int64_t left = int64_t(sectionLength) - infoLength - 12;
  // `bytes` guards the data given, `left` the section's stated length. Two streams without
  // descriptors and no program info make a section length of 23, so left runs 11, 6, 1 and stops.
  while (left >= 5) {
    if (bytes - 5 < 0) return false;
    TSTablePMTStream s;
    s.streamType = p[0];
    s.elementaryPID = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    s.esInfoLength = uint16_t((p[3] & 0x0F) << 8 | p[4]);
    if (bytes - 5 - s.esInfoLength < 0) return false;
    s.descriptors.assign(p + 5, p + 5 + s.esInfoLength);
    streams.push_back(std::move(s));
    const uint32_t step = 5u + streams.back().esInfoLength;
    p += step;
    bytes -= step;
    left -= step;
  }
  valid = 1;
  return true;
}

}  // namespace SPL_TS
