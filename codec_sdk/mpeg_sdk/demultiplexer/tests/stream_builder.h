// Hand-built container bytes for the tests: PES packets, program stream packs and maps,
// transport packets and PSI sections, PVA packets.
#pragma once

#include <cstdint>
#include <vector>

namespace dmx_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
inline void put32(Bytes& b, uint32_t v) { put16(b, v >> 16); put16(b, v & 0xFFFF); }
inline void append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

inline void put_pts(Bytes& b, uint32_t prefix, int64_t pts) {
  b.push_back(uint8_t(prefix << 4 | ((pts >> 29) & 0x0E) | 1));
  put16(b, uint32_t(((pts >> 14) & 0xFFFE) | 1));
  put16(b, uint32_t(((pts << 1) & 0xFFFE) | 1));
}

// MPEG-2 PES; pts < 0 for none; length 0 when `unbounded`.
inline Bytes pes(uint8_t id, const Bytes& payload, int64_t pts = -1, bool unbounded = false, uint8_t scrambling = 0) {
  Bytes b = {0, 0, 1, id};
  uint32_t hdr = pts >= 0 ? 5 : 0;
  put16(b, unbounded ? 0 : uint32_t(3 + hdr + payload.size()));
  b.push_back(uint8_t(0x80 | scrambling << 4));
  b.push_back(pts >= 0 ? 0x80 : 0);
  b.push_back(uint8_t(hdr));
  if (pts >= 0) put_pts(b, 2, pts);
  append(b, payload);
  return b;
}

// MPEG-2 pack header (SCR 0, no stuffing).
inline Bytes pack_header() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8}; }

inline uint32_t crc32_mpeg(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// A long-form PSI section with its CRC.
inline Bytes section(uint8_t table_id, uint16_t extension, const Bytes& body, uint8_t number = 0, uint8_t last = 0) {
  Bytes s = {table_id};
  put16(s, 0xB000 | uint32_t(5 + body.size() + 4));
  put16(s, extension);
  s.push_back(0xC1);
  s.push_back(number);
  s.push_back(last);
  append(s, body);
  put32(s, crc32_mpeg(s.data(), s.size()));
  return s;
}

inline Bytes pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
  Bytes body;
  for (auto [number, pid] : programs) {
    put16(body, number);
    put16(body, 0xE000 | pid);
  }
  return section(0, 1, body);
}

struct PmtStream {
  uint8_t type;
  uint16_t pid;
  Bytes descriptors;
};

inline Bytes pmt(uint16_t program, uint16_t pcr_pid, const std::vector<PmtStream>& streams, const Bytes& info = {}) {
  Bytes body;
  put16(body, 0xE000 | pcr_pid);
  put16(body, 0xF000 | uint32_t(info.size()));
  append(body, info);
  for (auto& s : streams) {
    body.push_back(s.type);
    put16(body, 0xE000 | s.pid);
    put16(body, 0xF000 | uint32_t(s.descriptors.size()));
    append(body, s.descriptors);
  }
  return section(2, program, body);
}

// Splits `data` into transport packets of `pid` (adaptation stuffing in the last one). A
// section payload gets its pointer_field (`pointer` bytes of stuffing-free filler before it).
struct TsWriter {
  Bytes out;
  uint8_t cc[8192] = {};
  uint32_t prefix = 0;  // 4 for 192-byte packets
  void packets(uint16_t pid, Bytes data, bool start, uint8_t scrambling = 0) {
    size_t at = 0;
    bool first = true;
    while (at < data.size() || first) {
      Bytes p;
      if (prefix) put32(p, uint32_t(out.size()));
      size_t n = data.size() - at;
      size_t room = 184;
      bool adapt = n < room;
      p.push_back(0x47);
      p.push_back(uint8_t((start && first ? 0x40 : 0) | pid >> 8));
      p.push_back(uint8_t(pid));
      p.push_back(uint8_t(scrambling << 6 | (adapt ? 0x30 : 0x10) | (cc[pid]++ & 15)));
      if (adapt) {
        size_t stuff = room - n;  // adaptation field bytes including its length byte
        p.push_back(uint8_t(stuff - 1));
        if (stuff > 1) {
          p.push_back(0);
          for (size_t i = 2; i < stuff; ++i) p.push_back(0xFF);
        }
        room = n;
      }
      p.insert(p.end(), data.begin() + long(at), data.begin() + long(at + room));
      at += room;
      first = false;
      append(out, p);
    }
  }
  void psi(uint16_t pid, const Bytes& sec, uint8_t pointer = 0) {
    Bytes d = {pointer};
    for (uint8_t i = 0; i < pointer; ++i) d.push_back(0xAA);  // tail of an earlier section
    append(d, sec);
    packets(pid, d, true);
  }
};

}  // namespace dmx_test
