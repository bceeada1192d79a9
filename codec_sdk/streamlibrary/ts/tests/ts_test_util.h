// Hand-made transport stream bytes for the tests: packets, sections with their CRC, the
// PAT and PMT, PES packets split over packets, and a recorder of transport states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spl/ts_streams.h"

namespace spl_ts_test {

using Bytes = std::vector<uint8_t>;

// One 188-byte packet: header, an adaptation field of `afLength` (-1 for none; with a
// `pcr` >= 0 it carries that PCR) and the payload, stuffed with 0xFF.
inline Bytes Packet(uint16_t pid, uint8_t cc, const Bytes& payload, bool unitStart, int afLength = -1,
                    int64_t pcr = -1, bool hasPayload = true) {
  Bytes p = {0x47, uint8_t((unitStart ? 0x40 : 0) | (pid >> 8)), uint8_t(pid),
             uint8_t((afLength >= 0 ? 0x20 : 0) | (hasPayload ? 0x10 : 0) | (cc & 0x0F))};
  if (afLength >= 0) {
    p.push_back(uint8_t(afLength));
    if (afLength > 0) {
      p.push_back(pcr >= 0 ? 0x10 : 0);
      int left = afLength - 1;
      if (pcr >= 0) {
        const uint64_t b = uint64_t(pcr);
        const uint8_t f[6] = {uint8_t(b >> 25), uint8_t(b >> 17), uint8_t(b >> 9), uint8_t(b >> 1),
                              uint8_t((b & 1) << 7 | 0x7E), 0};
        p.insert(p.end(), f, f + 6);
        left -= 6;
      }
      p.insert(p.end(), size_t(left > 0 ? left : 0), 0xFF);
    }
  }
  p.insert(p.end(), payload.begin(), payload.end());
  p.resize(188, 0xFF);
  return p;
}

// A long section: table id, extension, body; section_length and CRC filled in.
inline Bytes Section(uint8_t tableId, uint16_t extension, const Bytes& body) {
  const uint32_t length = uint32_t(body.size()) + 5 + 4;
  Bytes s = {tableId, uint8_t(0xB0 | (length >> 8)), uint8_t(length), uint8_t(extension >> 8), uint8_t(extension),
             0xC1, 0, 0};
  s.insert(s.end(), body.begin(), body.end());
  const uint32_t crc = SPL_TS::TSTable::CRC32(s.data(), uint32_t(s.size()));
  for (int i = 3; i >= 0; --i) s.push_back(uint8_t(crc >> (8 * i)));
  return s;
}

inline Bytes Pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs, uint16_t tsid = 1) {
  Bytes body;
  for (auto [number, pid] : programs)
    body.insert(body.end(), {uint8_t(number >> 8), uint8_t(number), uint8_t(0xE0 | pid >> 8), uint8_t(pid)});
  return Section(0, tsid, body);
}

struct Entry {
  uint8_t type;
  uint16_t pid;
  Bytes descriptors;
};
inline Bytes Pmt(uint16_t program, uint16_t pcrPid, const std::vector<Entry>& entries, const Bytes& info = {}) {
  Bytes body = {uint8_t(0xE0 | pcrPid >> 8), uint8_t(pcrPid), uint8_t(0xF0 | info.size() >> 8), uint8_t(info.size())};
  body.insert(body.end(), info.begin(), info.end());
  for (const Entry& e : entries) {
    body.insert(body.end(), {e.type, uint8_t(0xE0 | e.pid >> 8), uint8_t(e.pid), uint8_t(0xF0 | e.descriptors.size() >> 8),
                             uint8_t(e.descriptors.size())});
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return Section(2, program, body);
}

// Section bytes as the payload of a unit start: pointer field 0 first.
inline Bytes Pointed(const Bytes& section, uint8_t pointer = 0) {
  Bytes b = {pointer};
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

inline Bytes Registration(const char* id) { return {0x05, 4, uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3])}; }

// A PES packet (MPEG-2 header, optional PTS); `bounded` false leaves the length 0.
inline Bytes Pes(uint8_t sid, const Bytes& payload, int64_t pts = -1, bool bounded = true) {
  const uint32_t header = pts >= 0 ? 8 : 3;
  const uint32_t length = bounded ? header + uint32_t(payload.size()) : 0;
  Bytes b = {0, 0, 1, sid, uint8_t(length >> 8), uint8_t(length), 0x81, uint8_t(pts >= 0 ? 0x80 : 0),
             uint8_t(pts >= 0 ? 5 : 0)};
  if (pts >= 0) {
    const uint64_t t = uint64_t(pts);
    b.insert(b.end(), {uint8_t(0x21 | ((t >> 29) & 0x0E)), uint8_t(t >> 22), uint8_t(((t >> 14) & 0xFE) | 1),
                       uint8_t(t >> 7), uint8_t(((t << 1) & 0xFE) | 1)});
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Bytes cut into packets of one PID (184 payload bytes each, the last one stuffed through
// its adaptation field), continuity counters from `cc` on.
inline void Packetise(Bytes& out, uint16_t pid, uint8_t& cc, const Bytes& data) {
  for (size_t at = 0; at < data.size();) {
    const size_t n = std::min<size_t>(184, data.size() - at);
    const Bytes part(data.begin() + at, data.begin() + at + n);
    Bytes p = n == 184 ? Packet(pid, cc, part, at == 0) : Packet(pid, cc, part, at == 0, int(183 - n));
    out.insert(out.end(), p.begin(), p.end());
    cc = (cc + 1) & 0x0F;
    at += n;
  }
}

inline void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// Every state of the transport stream with its event's position.
struct TransportLog : SPL::BaseNotify {
  void Notify(SPL::StreamStateHelper* s) override {
    auto* t = static_cast<SPL_TS::TSTransportStream*>(static_cast<SPL::StreamState<SPL_TS::E_TransportStreamState>*>(s));
    const int state = int(t->GetState());
    states.push_back(state);
    if (state == SPL_TS::TS_PAT) ++pats;
    if (state == SPL_TS::TS_PMT) ++pmts;
  }
  std::vector<int> states;
  int pats = 0, pmts = 0;
};

}  // namespace spl_ts_test
