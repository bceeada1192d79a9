/*
 * Parses the pack, system, map and packet headers of program streams, MPEG-1 system streams and
 * PVA from raw bytes into fields. The Parse methods check size and start bytes before reading
 * further and return false on input they refuse. The valid flag is set at the end of a full parse,
 * so it can differ from the return value, as it does for padding packets. PSMap::Parse keeps the
 * descriptor bytes of each entry, and PSMapDescriptors::Parse later turns them into a list of
 * kinds.
 */
#include "spl/ps_headers.h"

#include <algorithm>
#include <cstring>

#include "spl/bitstream.h"

namespace {
// Reads four bytes without a size, so callers must check the length first.
bool StartCode(const uint8_t* d, uint8_t code) { return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == code; }
}  // namespace

namespace SPL_PS {

// Needs five readable bytes. The top bits 01 of byte 4 tell this header from the MPEG-1 one, which
// starts with 0010: 0x7C passes here, 0x2F does not.
bool PSPackHeader::IsPackHeader(const uint8_t* data) { return StartCode(data, 0xBA) && (data[4] & 0xC0) == 0x40; }

bool PSPackHeader::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (size < 14 || !IsPackHeader(data)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  if (br.Read(2) != 1) return false;
  // The 33-bit clock comes in pieces of 3, 15 and 15 bits with a marker bit after each. Byte 4 =
  // 0x7C has all three top bits set, which gives 7 << 30 = 0x1C0000000.
  uint64_t scr = uint64_t(br.Read(3)) << 30;
  if (!br.Read(1)) return false;
  scr |= uint64_t(br.Read(15)) << 15;
  if (!br.Read(1)) return false;
  scr |= br.Read(15);
  br.Skip(1);  // not tested: some writers leave it clear
  const uint32_t ext = br.Read(9);
  if (!br.Read(1)) return false;
  const uint32_t rate = br.Read(22);
  if (br.Read(2) != 3) return false;
  // Fields are stored only once every tested marker has passed, so a refused header leaves no
  // partial clock behind.
  scrBase = scr;
  scrExtension = uint16_t(ext);
  programMuxRate = rate;
  valid = 1;
  return true;
}

bool PSHdrSysPack::IsSystemHeader(const uint8_t* data) { return StartCode(data, 0xBB); }

bool PSHdrSysPack::Parse(const uint8_t* data, uint32_t size) {
  if (size < 12 || !IsSystemHeader(data)) return false;
  streamCount = 0;
  Reset();
  SPL::BitstreamReader br;
  br.Init(data, size);
  br.Skip(32);
  headerLength = uint16_t(br.Read(16));
  if (size < uint32_t(headerLength) + 6) return false;
  if (!br.Read(1)) return false;
  rateBound = br.Read(22);
  // The bound is in units of 50 bytes per second, so 400 turns it into bits per second.
  rate = rateBound * 400;
  if (!br.Read(1)) return false;
  audioBound = uint8_t(br.Read(6));
  fixedFlag = uint8_t(br.Read(1));
  cspsFlag = uint8_t(br.Read(1));
  systemAudioLockFlag = uint8_t(br.Read(1));
  systemVideoLockFlag = uint8_t(br.Read(1));
  if (!br.Read(1)) return false;
  videoBound = uint8_t(br.Read(5));
  packetRateRestrictionFlag = uint8_t(br.Read(1));
  br.Skip(7);
  // Entries of 3 bytes after the 6 fixed bytes that follow the length field.
  uint32_t offset = 12, count = 0;
  // A leading 1 bit marks another entry, and the offset test keeps the entry inside the declared
  // header length.
  while (br.Peek(1) == 1 && offset + 3 <= uint32_t(headerLength) + 6) {
    const uint32_t id = br.Read(8);
    if (br.Read(2) != 3) return false;
    br.Skip(14);
    // Entries past kMaxStreams are still checked and stepped over, just not stored: a header with
    // 40 entries keeps 32.
    if (count < kMaxStreams) streamIds[count] = uint16_t(id);
    ++count;
    offset += 3;
  }
  streamCount = uint8_t(std::min<uint32_t>(count, kMaxStreams));
  valid = 1;
  return true;
}

PSMapEntry::PSMapEntry(uint8_t type, uint8_t id, const uint8_t* bytes, uint16_t length)
    : streamType(type), streamId(id) {
  SetInfo(bytes, length);
}

PSMapEntry& PSMapEntry::operator=(const PSMapEntry& other) {
  // SetInfo frees the old buffer before it copies, so self-assignment would read freed memory
  // without this test.
  if (this == &other) return *this;
  streamType = other.streamType;
  streamId = other.streamId;
  SetInfo(other.info, other.infoLength);
  return *this;
}

// Replaces the owned copy. The constructor calls this too, so info must already be null or owned,
// and bytes must not point into the current buffer.
void PSMapEntry::SetInfo(const uint8_t* bytes, uint16_t length) {
  delete[] info;
  info = nullptr;
  infoLength = length;
  if (!bytes || length == 0) return;
  info = new (std::nothrow) uint8_t[length];
  // If the allocation fails, info is null while infoLength keeps the length, so readers must test
  // the pointer, as PSMapDescriptors::Parse does.
  if (info) std::memcpy(info, bytes, length);
}

bool PSMap::IsProgramStreamMap(const uint8_t* data) { return StartCode(data, 0xBC); }

void PSMap::Reset() {
  entries.clear();
  infoLength = 0;
  valid = 0;
}

bool PSMap::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (size < 4 || !IsProgramStreamMap(data)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  mapLength = uint16_t(br.Read(16));
  if (mapLength > kMaxLength) return false;
  currentNext = uint8_t(br.Read(1));
  br.Skip(2);
  version = uint8_t(br.Read(5));
  br.Skip(7);
  if (!br.Read(1)) return false;
  infoLength = uint16_t(br.Read(16));
  // The 16 bytes are the 10 before the program descriptors, the 2 of the elementary map length and
  // the 4 of the CRC. The limit on infoLength also bounds the copy below.
  if (size < uint32_t(infoLength) + 16 || infoLength > kMaxLength) {
    infoLength = 0;
    return false;
  }
  std::memcpy(programDescriptors, data + 10, infoLength);
  const uint32_t base = 12 + infoLength;
  esMapLength = uint16_t((data[10 + infoLength] << 8) | data[11 + infoLength]);
  // Fewer than 4 bytes cannot hold an entry, so this is a valid map without entries.
  if (esMapLength < 4) {
    valid = 1;
    return true;
  }
  // Each pass starts with o + 4 <= esMapLength, so the subtraction below cannot wrap. With
  // esMapLength 14, an entry with 6 descriptor bytes moves o to 10 and an empty one to 14, which
  // ends the loop. Up to 3 leftover bytes are ignored.
  for (uint32_t o = 0;;) {
    // The entry's fixed bytes lie inside the 16 bytes the size check above counts.
    if (size < base + o + 4 + 4) return false;
    const uint8_t* e = data + base + o;
    const uint16_t length = uint16_t((e[2] << 8) | e[3]);
    if (length > esMapLength - (o + 4)) return false;
    if (size < uint32_t(infoLength) + length + o + 4 + 16) return false;
    entries.emplace_back(e[0], e[1], e + 4, length);
    o += 4 + length;
    if (o + 4 > esMapLength) {
      valid = 1;
      return true;
    }
  }
}

// Appends to kinds without clearing it, and kinds found before a malformed descriptor stay even
// though the result is false. Unknown tags are stepped over by their length.
bool PSMapDescriptors::Parse(const uint8_t* data, uint32_t length) {
  if (!data) return false;
  while (length > 0) {
    if (length < 2) return false;
    const uint8_t tag = data[0], n = data[1];
    if (length < uint32_t(n) + 2) return false;
    if (tag == 5) {
      if (n < 4) return false;
      const uint8_t* id = data + 2;
      if (!std::memcmp(id, "AC-3", 4)) kinds.push_back(PSMAP_REG_AC3);
      else if (!std::memcmp(id, "DTS1", 4) || !std::memcmp(id, "DTS2", 4) || !std::memcmp(id, "DTS3", 4))
        kinds.push_back(PSMAP_REG_DTS);
      else if (!std::memcmp(id, "BSSD", 4)) kinds.push_back(PSMAP_REG_BSSD);
      else if (!std::memcmp(id, "VC-1", 4)) kinds.push_back(PSMAP_REG_VC1);
    } else if (tag == 0x59) {
      kinds.push_back(PSMAP_DVB_SUBTITLING);
    } else if (tag == 0x6A) {
      kinds.push_back(PSMAP_DVB_AC3);
    } else if (tag == 0x1C) {
      kinds.push_back(PSMAP_MPEG4_AUDIO);
    }
    data += n + 2;
    length -= uint32_t(n) + 2;
  }
  return true;
}

bool PSMapDescriptors::Has(uint32_t kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

bool PSPesPacket::IsPESStartCode(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] >= 0xBC && d[3] <= 0xFE; }

void PSPesPacket::Reset() {
  flags1 = flags2 = headerDataLength = 0;
  std::memset(pts, 0, sizeof pts);
  std::memset(dts, 0, sizeof dts);
  packetLength = 0;
  valid = 0;
}

uint32_t PSPesPacket::GetHeaderSize() const {
  // Padding and private stream 2 packets have no flag bytes or header data after the length field.
  if (streamId == 0xBF || streamId == 0xBE) return 6;
  return 9u + headerDataLength;
}

bool PSPesPacket::Parse(const uint8_t* data, uint32_t size, uint8_t mpeg2Only) {
  Reset();
  if (size < 6 || !IsPESStartCode(data)) return false;
  streamId = data[3];
  subStreamId = 0;
  packetLength = uint16_t((data[4] << 8) | data[5]);
  if (size > 6) flags1 = data[6];
  if (size > 7) flags2 = data[7];
  if (size > 8) headerDataLength = data[8];
  if (streamId == 0xBF) {
    // This id is the first payload byte, as the header ends after 6 bytes.
    if (size > 6) subStreamId = data[6];
    valid = 1;
    return true;
  }
  // Padding is accepted but valid stays 0, so a caller can tell it from a packet with a full
  // header.
  if (streamId == 0xBE) return true;
  if (size < 9) return false;
  if (mpeg2Only && (flags1 & 0xC0) != 0x80) return false;
  const uint32_t ptsDts = flags2 >> 6;
  if (ptsDts == 2 && size < 14) return false;
  if (ptsDts == 3 && size < 19) return false;
  // The sub-stream id is the first byte after the header. If the data ends with the header, as
  // with 14 bytes and a headerDataLength of 5, it stays 0.
  if (streamId == 0xBD && size > GetHeaderSize()) subStreamId = data[GetHeaderSize()];
  if (ptsDts >= 2) std::memcpy(pts, data + 9, 5);
  if (ptsDts == 3) std::memcpy(dts, data + 14, 5);
  valid = 1;
  return true;
}

namespace {
bool Markers(const uint8_t* b) { return (b[0] & 1) && (b[2] & 1) && (b[4] & 1); }
}  // namespace

// With a PTS alone the prefix must be 0010, so a first byte of 0x31 gives false. With both stamps
// only the marker bits are tested.
bool PSPesPacket::HasPTS() const {
  const uint32_t f = flags2 >> 6;
  if (f == 2) return (pts[0] & 0xF0) == 0x20 && Markers(pts);
  if (f == 3) return Markers(pts) && Markers(dts);
  return false;
}

bool PSPesPacket::HasDTS() const { return (flags2 >> 6) == 3 && Markers(pts) && Markers(dts); }

// Joins 3, 15 and 15 bits and skips the marker bits without testing them. The bytes 2F FF FF FF FF
// give 0x1FFFFFFFF, the largest 33-bit value.
int64_t PSPesPacket::StampValue(const uint8_t* b) {
  return (int64_t((b[0] >> 1) & 7) << 30) |
         int64_t((((uint32_t(b[1]) * 128 + (b[2] >> 1)) * 256 + b[3]) * 128) + (b[4] >> 1));
}

}  // namespace SPL_PS

namespace SPL_SS {

bool SSHdrPack::IsPackHeader(const uint8_t* data) { return StartCode(data, 0xBA) && (data[4] & 0xF0) == 0x20; }

bool SSHdrPack::Parse(const uint8_t* d, uint32_t size) {
  Reset();
  if (size < 12 || !IsPackHeader(d)) return false;
  if (!(d[4] & 1) || !(d[6] & 1) || !(d[8] & 1)) return false;
  scr = (uint64_t((d[4] >> 1) & 7) << 30) | (uint64_t(d[5]) << 22) | (uint64_t(d[6] >> 1) << 15) |
        (uint64_t(d[7]) << 7) | (d[8] >> 1);
  muxRate = (uint32_t(d[9] & 0x7F) << 15) | (uint32_t(d[10]) << 7) | (d[11] >> 1);
  valid = 1;
  return true;
}

void SSHdrPacket::Reset() {
  timeStampCode = 0;
  pts = dts = 0;
  hasPTS = hasDTS = 0;
  payloadOffset = 0;
  valid = 0;
}

namespace {
// '.... xxx1 xxxxxxxx xxxxxxx1 xxxxxxxx xxxxxxx1' with the 4-bit prefix `code`.
bool ReadStamp(const uint8_t* b, uint32_t code, uint64_t* value) {
  // The value is written only after the prefix and all three markers pass.
  SPL::BitstreamReader br;
  br.Init(b, 5);
  if (br.Read(4) != code) return false;
  uint64_t v = uint64_t(br.Read(3)) << 30;
  if (!br.Read(1)) return false;
  v |= uint64_t(br.Read(15)) << 15;
  if (!br.Read(1)) return false;
  v |= br.Read(15);
  if (!br.Read(1)) return false;
  *value = v;
  return true;
}
}  // namespace

bool SSHdrPacket::Parse(const uint8_t* d, uint32_t size) {
  Reset();
  if (size < 7 || !IsPacketStartCode(d)) return false;
  streamId = d[3];
  packetLength = uint16_t((d[4] << 8) | d[5]);
  uint32_t o = 6;
  while (o < size && d[o] == 0xFF) ++o;
  if (o >= size) return false;
  // Top bits 01 announce a 2-byte buffer size field, which is stepped over. Two 0xFF stuffing
  // bytes, this field and two stamps put the payload at 6 + 2 + 2 + 10 = 20.
  if ((d[o] & 0xC0) == 0x40) o += 2;
  if (o >= size) return false;
  timeStampCode = d[o] >> 4;
  if (timeStampCode == 2) {
    if (o + 5 > size || !ReadStamp(d + o, 2, &pts)) return false;
    hasPTS = 1;
    payloadOffset = o + 5;
  } else if (timeStampCode == 3) {
    if (o + 10 > size || !ReadStamp(d + o, 3, &pts) || !ReadStamp(d + o + 5, 1, &dts)) return false;
    hasPTS = hasDTS = 1;
    payloadOffset = o + 10;
  } else if (d[o] == 0x0F) {
    payloadOffset = o + 1;
  } else if (packetLength == 0) {
    // A packet of length 0 may go without the 0x0F byte; its payload then starts right here.
    payloadOffset = o;
  } else {
    return false;
  }
  valid = 1;
  return true;
}

}  // namespace SPL_SS

namespace SPL_PVA {

bool PVAHdr::Parse(const uint8_t* d, uint32_t size) {
  Reset();
  if (size < 8 || !IsPVAHeader(d)) return false;
  streamId = d[2];
  counter = d[3];
  ptsFlag = (d[5] >> 4) & 1;
  preBytes = (d[5] >> 2) & 3;
  postBytes = d[5] & 3;
  length = uint16_t((d[6] << 8) | d[7]);
  const bool timed = streamId == 1 && ptsFlag;
  if (timed) {
    // The length counts the 4 time stamp bytes, so a smaller one would make payloadSize wrap.
    if (size < 12 || length < 4) return false;
    pts = (uint32_t(d[8]) << 24) | (uint32_t(d[9]) << 16) | (uint32_t(d[10]) << 8) | d[11];
  }
  // For a timed packet, length 0x1234 gives a payload of 0x1230 and a packet of 0x123C bytes. The
  // flag counts only on stream 1; elsewhere the header stays at 8 bytes.
  payloadSize = timed ? length - 4u : length;
  headerSize = timed ? 12 : 8;
  packetSize = headerSize + payloadSize;
  valid = 1;
  return true;
}

}  // namespace SPL_PVA
