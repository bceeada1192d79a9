// Hand-made container bytes and recorders of container and carrier states for the
// container tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spl/containers.h"

namespace spl_ps_test {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// An MPEG-2 pack header with SCR 0.
inline void Pack(Bytes& out) { Append(out, {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8}); }

inline void Stamp(Bytes& out, uint8_t prefix, int64_t t) {
  Append(out, {uint8_t(prefix | ((t >> 29) & 0x0E) | 1), uint8_t(t >> 22), uint8_t(((t >> 14) & 0xFE) | 1),
               uint8_t(t >> 7), uint8_t(((t << 1) & 0xFE) | 1)});
}

// An MPEG-2 PES packet (private stream 2 and padding without header fields); `pts` < 0
// for none; `length0` leaves the length 0 (unbounded).
inline void Pes(Bytes& out, uint8_t sid, const Bytes& payload, int64_t pts = -1, bool length0 = false) {
  const bool bare = sid == 0xBF || sid == 0xBE;
  const uint32_t header = bare ? 0 : (pts >= 0 ? 8 : 3);
  const uint32_t length = length0 ? 0 : header + uint32_t(payload.size());
  Append(out, {0, 0, 1, sid, uint8_t(length >> 8), uint8_t(length)});
  if (!bare) {
    Append(out, {0x81, uint8_t(pts >= 0 ? 0x80 : 0), uint8_t(pts >= 0 ? 5 : 0)});
    if (pts >= 0) Stamp(out, 0x20, pts);
  }
  out.insert(out.end(), payload.begin(), payload.end());
}

// An MPEG-1 pack header with SCR 0 and an MPEG-1 packet with an optional PTS.
inline void Pack1(Bytes& out) { Append(out, {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83}); }
inline void Packet1(Bytes& out, uint8_t sid, const Bytes& payload, int64_t pts = -1) {
  const uint32_t length = (pts >= 0 ? 5 : 1) + uint32_t(payload.size());
  Append(out, {0, 0, 1, sid, uint8_t(length >> 8), uint8_t(length)});
  if (pts >= 0) Stamp(out, 0x20, pts);
  else out.push_back(0x0F);
  out.insert(out.end(), payload.begin(), payload.end());
}

// A PVA packet; a video packet with `pts` >= 0 carries it.
inline void Pva(Bytes& out, uint8_t sid, uint8_t counter, const Bytes& payload, int64_t pts = -1) {
  const bool timed = sid == 1 && pts >= 0;
  const uint32_t length = uint32_t(payload.size()) + (timed ? 4 : 0);
  Append(out, {0x41, 0x56, sid, counter, 0x55, uint8_t(timed ? 0x10 : 0), uint8_t(length >> 8), uint8_t(length)});
  if (timed) Append(out, {uint8_t(pts >> 24), uint8_t(pts >> 16), uint8_t(pts >> 8), uint8_t(pts)});
  out.insert(out.end(), payload.begin(), payload.end());
}

// Every state change of a stream: its value and its event's position (-1 without one).
template <class E>
struct StateLog : SPL::BaseNotify {
  struct Entry {
    int state;
    int64_t position;
    uint32_t size;
    bool operator==(const Entry&) const = default;
  };
  void Notify(SPL::StreamStateHelper* s) override {
    const SPL::BaseEvent* e = s->GetEvent();
    log.push_back({int(static_cast<SPL::StreamState<E>*>(s)->GetState()), e ? e->GetPosition() : -1,
                   e ? e->GetSize() : 0});
  }
  std::vector<int> States() const {
    std::vector<int> v;
    for (const Entry& e : log) v.push_back(e.state);
    return v;
  }
  std::vector<Entry> log;
};

}  // namespace spl_ps_test
