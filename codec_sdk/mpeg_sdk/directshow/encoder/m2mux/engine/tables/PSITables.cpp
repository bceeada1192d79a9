/*
 * Builds PAT, PMT and SIT sections as byte images, cuts them into transport packets and picks the
 * numbers that keep programs and streams apart. Each Build checks the size first, writes header
 * and body, and ends in Close, which adds the CRC and sets the length. Images begin with the
 * pointer_field, so SendSection can copy them straight into payloads. A section that does not fit
 * leaves length 0, and sending it then produces no packets.
 */
#include "PSITables.h"

#include <algorithm>
#include <cstring>

namespace NS_TS {

// The argument is the offset just after the last body byte. The CRC skips the pointer_field at
// image[0], which is not part of the section. A PAT with one program arrives with 13: the CRC
// covers 12 bytes and the length becomes 17.
bool CSectionImage::Close(uint32_t at) {
  if (at + 4 > kBufferSize) {
    length = 0;
    return false;
  }
  const uint32_t crc = SPL_TS::TSTable::CRC32(image + 1, at - 1);
  image[at] = uint8_t(crc >> 24);
  image[at + 1] = uint8_t(crc >> 16);
  image[at + 2] = uint8_t(crc >> 8);
  image[at + 3] = uint8_t(crc);
  length = at + 4;
  return true;
}

namespace {

// pointer_field, table_id, the section_length word and the five bytes of the long header.
void PutLongHeader(uint8_t* b, uint8_t tableId, uint8_t flags, uint32_t sectionLength, uint16_t extension) {
  b[0] = 0;
  b[1] = tableId;
  b[2] = uint8_t(flags | ((sectionLength >> 8) & 0x0F));
  b[3] = uint8_t(sectionLength);
  b[4] = uint8_t(extension >> 8);
  b[5] = uint8_t(extension);
  b[6] = 0xC1;  // reserved, version 0, current_next 1
  b[7] = 0;
  b[8] = 0;
}

}  // namespace

bool CPAT::Build(uint16_t transportStreamId, const std::vector<SPL_TS::TSProgramEntry>& entries) {
  // section_length counts what follows it: 5 header bytes, 4 per program and 4 of CRC. The 4 added
  // in the test below are the pointer_field, table_id and the length word.
  const uint64_t len = 9 + 4 * uint64_t(entries.size());
  if (len + 4 > kBufferSize) {
    length = 0;
    return false;
  }
  tableId = 0;
  sectionSyntaxIndicator = 1;
  sectionLength = uint16_t(len);
  tableIdExtension = transportStreamId;
  versionNumber = sectionNumber = lastSectionNumber = 0;
  currentNextIndicator = 1;
  programs = entries;
  PutLongHeader(image, 0x00, 0xB0, uint32_t(len), transportStreamId);
  uint32_t at = 9;
  for (const auto& e : entries) {
    image[at++] = uint8_t(e.programNumber >> 8);
    image[at++] = uint8_t(e.programNumber);
    image[at++] = uint8_t(0xE0 | (e.pid >> 8 & 0x1F));
    image[at++] = uint8_t(e.pid);
  }
  return Close(at);
}

bool CPMT::Build(uint16_t program, uint16_t pcr, const uint8_t* info, uint16_t infoLength,
                 const std::vector<Entry>& entries) {
  // 13 is 5 header bytes, the PCR PID, program_info_length and the CRC. Two streams without
  // descriptors and no program info make 23, an image of 27 bytes.
  uint64_t sectionLength = 13 + uint64_t(infoLength);
  for (const Entry& e : entries) sectionLength += 5 + uint64_t(e.infoLength);
  if (sectionLength + 4 > kBufferSize || infoLength > 0x3FF) {
    length = 0;
    return false;
  }
  Reset();
  tableId = 2;
  sectionSyntaxIndicator = 1;
  this->sectionLength = uint16_t(sectionLength);
  programNumber = tableIdExtension = program;
  pcrPID = pcr & 0x1FFF;
  currentNextIndicator = 1;
  programInfoLength = infoLength;
  if (infoLength) std::memcpy(programInfo, info, infoLength);
  PutLongHeader(image, 0x02, 0xB0, uint32_t(sectionLength), program);
  uint32_t at = 9;
  image[at++] = uint8_t(0xE0 | (pcrPID >> 8));
  image[at++] = uint8_t(pcrPID);
  image[at++] = uint8_t(0xF0 | (infoLength >> 8));
  image[at++] = uint8_t(infoLength);
  if (infoLength) std::memcpy(image + at, info, infoLength);
  at += infoLength;
  for (const Entry& e : entries) {
    image[at++] = e.streamType;
    image[at++] = uint8_t(0xE0 | (e.pid >> 8 & 0x1F));
    image[at++] = uint8_t(e.pid);
    image[at++] = uint8_t(0xF0 | (e.infoLength >> 8 & 0x0F));
    image[at++] = uint8_t(e.infoLength);
    if (e.infoLength) std::memcpy(image + at, e.info, e.infoLength);
    at += e.infoLength;
    SPL_TS::TSTablePMTStream s;
    s.streamType = e.streamType;
    s.elementaryPID = e.pid;
    s.esInfoLength = e.infoLength;
    streams.push_back(std::move(s));
  }
  return Close(at);
}

bool CSIT::Build(uint16_t serviceId, const uint8_t* info, uint16_t infoLength) {
  // 15 is 5 header bytes, the 2-byte info length, 4 bytes for the one service and the CRC.
  const uint64_t sectionLength = 15 + uint64_t(infoLength);
  if (sectionLength + 4 > kBufferSize) {
    length = 0;
    return false;
  }
  tableId = 0x7F;
  sectionSyntaxIndicator = 1;
  this->sectionLength = uint16_t(sectionLength);
  tableIdExtension = 0xFFFF;
  currentNextIndicator = 1;
  PutLongHeader(image, 0x7F, 0xF0, uint32_t(sectionLength), 0xFFFF);
  uint32_t at = 9;
  image[at++] = uint8_t(0xF0 | (infoLength >> 8 & 0x0F));
  image[at++] = uint8_t(infoLength);
  if (infoLength) std::memcpy(image + at, info, infoLength);
  at += infoLength;
  image[at++] = uint8_t(serviceId >> 8);
  image[at++] = uint8_t(serviceId);
  image[at++] = 0x80;  // '1', running_status 0, service_loop_length 0
  image[at++] = 0x00;
  return Close(at);
}

int SendSection(CTSPacketHdr& writer, const CSectionImage& section, m2mux::IPacketSink& sink) {
  const uint8_t* p = section.Bytes();
  uint32_t left = section.Length();
  int packets = 0;
  bool first = true;
  while (left > 0) {
    // Marks the packet that begins with the pointer_field; later pieces must not carry the flag. A
    // 200-byte image takes two packets, of 184 and 16 bytes.
    if (first) writer.SetPayloadStart();
    const uint32_t n = std::min<uint32_t>(left, 184);
    writer.AddPayload(p, n);
    sink.SendPacket(writer.Finish(CTSPacketHdr::kTablePacket));
    p += n;
    left -= n;
    first = false;
    ++packets;
  }
  return packets;
}

}  // namespace NS_TS

namespace m2mux {

// Keeps the current number when it is free, taking 0 as 1; otherwise searches up from 1. Current 5
// with 1 and 5 taken gives 2. The search stops at 0xFFFF, whether or not that is taken.
uint16_t ChooseProgramNumber(uint32_t current, const std::vector<uint32_t>& others) {
  uint32_t n = current ? current : 1;
  auto taken = [&](uint32_t v) { return std::find(others.begin(), others.end(), v) != others.end(); };
  bool restarted = false;
  while (taken(n) && n < 0xFFFF) {
    if (!restarted) {
      restarted = true;
      n = 1;
      continue;
    }
    ++n;
  }
  return uint16_t(std::min<uint32_t>(n, 0xFFFF));
}

// 0 and values above 8190 are replaced by 1000, and a taken PID restarts the search there: 256
// with 256 and 1000 taken gives 1001. A result of 8191, the null-packet PID, means the search
// found none free.
uint16_t ChoosePID(uint32_t value, const std::vector<uint32_t>& taken) {
  uint32_t p = value > 8190 ? 0 : value & 0x1FFF;
  if (p == 0) p = 1000;
  auto used = [&](uint32_t v) { return std::find(taken.begin(), taken.end(), v) != taken.end(); };
  bool restarted = false;
  while (used(p)) {
    if (!restarted) {
      restarted = true;
      p = 1000;
      continue;
    }
    if (++p > 8190) return 8191;
  }
  return uint16_t(p);
}

namespace {

bool IsVideoType(int32_t t) { return t == 1 || t == 5 || t == 6 || t == 8 || t == 10 || t == 12 || t == 14; }
bool IsMpegAudioType(int32_t t) { return t == 2 || t == 7 || t == 11; }

// Numbers all streams of the type in program order, so one call settles them together: three from
// 0x80 get 0x80, 0x81 and 0x82.
void Renumber(std::vector<StreamIds>& program, int32_t type, uint8_t firstSub, bool setPesId) {
  uint8_t sub = firstSub;
  for (StreamIds& s : program) {
    if (s.streamType != type) continue;
    if (setPesId) s.pesId = 0xBD;
    s.subId = sub++;
  }
}

}  // namespace

void DefaultStreamIds(std::vector<StreamIds>& program, size_t index, int32_t outputType) {
  if (index >= program.size()) return;
  StreamIds& s = program[index];
  const int32_t t = s.streamType;
  if (IsVideoType(t) || IsMpegAudioType(t) || t == 17) {
    const uint8_t base = IsVideoType(t) ? 0xE0 : IsMpegAudioType(t) ? 0xC0 : 0xFD;
    const uint8_t top = IsVideoType(t) ? 0xEF : IsMpegAudioType(t) ? 0xDF : 0xFD;
    // The stream's own id is the first choice if it lies in the range for its kind. A clash
    // restarts from base, so a second video stream at 0xE0 moves to 0xE1.
    uint32_t candidate = s.pesId >= base && s.pesId <= top ? s.pesId : 0;
    if (candidate == 0) candidate = base;
    auto taken = [&](uint32_t v) {
      for (size_t i = 0; i < program.size(); ++i)
        if (i != index && program[i].pesId == v) return true;
      return false;
    };
    bool restarted = false;
    while (taken(candidate) && candidate < 0xFF) {
      if (!restarted) {
        restarted = true;
        candidate = base;
        continue;
      }
      ++candidate;
    }
    s.pesId = uint8_t(candidate);
    if (t == 17) s.idExtension = 0x55;
    return;
  }
  switch (t) {
    case 3:
      // Output type 1 tells these streams apart by sub id under the shared id 0xBD; other outputs
      // use 0xFD with an id extension.
      if (outputType == 1) {
        Renumber(program, 3, 0x80, true);
      } else {
        s.pesId = 0xFD;
        s.idExtension = 0x71;
      }
      break;
    case 13: Renumber(program, 13, 0xA0, true); break;
    case 15: Renumber(program, 15, 0x20, true); break;
    case 55: s.pesId = 0xBD; break;
    default: break;
  }
}

// Type 11 has no fixed byte and takes the caller's; a type without a case gives 0.
uint8_t StreamTypeByte(int32_t t, uint8_t aac) {
  switch (t) {
    case 1: return 0x02;
    case 2: return 0x04;
    case 3: return 0x81;
    case 5: case 6: case 14: return 0x10;
    case 7: case 13: case 15: case 20: return 0x03;
    case 8: return 0x01;
    case 10: case 12: return 0x1B;
    case 11: return aac;
    case 16: case 18: return 0x91;
    case 17: return 0xEA;
    case 55: return 0x06;
    default: return 0;
  }
}

}  // namespace m2mux
