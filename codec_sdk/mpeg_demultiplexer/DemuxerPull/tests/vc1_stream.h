// A hand-built advanced-profile VC-1 elementary stream for the tests: a sequence layer
// (1920x1080, 25 frames a second), an entry point and frames of pseudo-random payload without
// start-code emulation, of the types I, P and B in turn (coded order), each a frame start code
// and its picture header byte. ffmpeg's VC-1 parser finds one packet a frame.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "spl_test/bits.h"
#include "ts_test_util.h"

namespace vc1_test {

struct Vc1Stream {
  std::vector<uint8_t> bytes;     // the whole stream
  std::vector<uint8_t> sequence;  // its sequence layer (the first bytes)
  std::vector<size_t> pictures;   // each frame start code's offset
};

// `frames` frames of `min_payload` to `min_payload + spread - 1` bytes each after the picture
// header byte, from the generator seeded with `seed`.
inline Vc1Stream MakeVc1Stream(int frames, unsigned seed, size_t min_payload, size_t spread) {
  spl_video_test::Bits seq;
  seq.bytes({0, 0, 1, 0x0F}).u(2, 3).u(3, 3).u(2, 1).u(3, 0).u(5, 0).u(1, 0).u(12, 959).u(12, 539);
  seq.u(6, 0b000010).u(1, 1).u(14, 1919).u(14, 1079).u(1, 0).u(1, 1).u(1, 0).u(8, 2).u(4, 1).u(2, 0).trailing();
  Vc1Stream s;
  s.sequence = seq.get();
  s.bytes = s.sequence;
  s.bytes.insert(s.bytes.end(), {0x00, 0x00, 0x01, 0x0E, 0x48, 0x80, 0x00, 0x80});  // the entry point
  std::mt19937 rng(seed);
  static const uint8_t kType[3] = {0xC0, 0x00, 0x80};  // I (110), P (0), B (10)
  for (int i = 0; i < frames; ++i) {
    s.pictures.push_back(s.bytes.size());
    s.bytes.insert(s.bytes.end(), {0x00, 0x00, 0x01, 0x0D, uint8_t(kType[i % 3] | 0x15)});
    const size_t n = min_payload + rng() % spread;
    for (size_t k = 0; k < n; ++k) s.bytes.push_back(uint8_t(0x40 + rng() % 0xC0));
  }
  return s;
}

// The display slot of coded frame `i` (I, P, B in turn: each B is shown before the P coded
// just before it).
inline int DisplaySlot(int i) { return i % 3 == 1 ? i + 1 : i % 3 == 2 ? i - 1 : i; }

// The stream in a transport stream: PID 0x1011 of program 1 (PMT on PID 0x100) with stream type
// 0xEA and the registration "VC-1", PAT and PMT before every tenth frame, one PES packet a frame (the first one with the
// sequence layer and entry point) stamped with its display time from 1.4 s on at 25 frames a
// second, and a PCR 100 ms before each frame's decoding time in its first packet.
inline std::vector<uint8_t> Vc1Transport(const Vc1Stream& s) {
  namespace tst = spl_ts_test;
  tst::Bytes ts;
  uint8_t cc[3] = {};
  for (size_t i = 0; i < s.pictures.size(); ++i) {
    if (i % 10 == 0) {
      tst::Append(ts, tst::Packet(0, cc[0]++ & 15, tst::Pointed(tst::Pat({{1, 0x100}})), true));
      tst::Append(ts, tst::Packet(0x100, cc[1]++ & 15, tst::Pointed(tst::Pmt(1, 0x1011, {{0xEA, 0x1011, tst::Registration("VC-1")}})), true));
    }
    const size_t from = i == 0 ? 0 : s.pictures[i];
    const size_t to = i + 1 < s.pictures.size() ? s.pictures[i + 1] : s.bytes.size();
    const tst::Bytes frame(s.bytes.begin() + long(from), s.bytes.begin() + long(to));
    const tst::Bytes pes = tst::Pes(0xE0, frame, 126000 + int64_t(DisplaySlot(int(i))) * 3600, false);
    const size_t head = std::min<size_t>(176, pes.size());
    tst::Append(ts, tst::Packet(0x1011, cc[2]++ & 15, tst::Bytes(pes.begin(), pes.begin() + long(head)), true,
                                int(183 - head), 126000 + int64_t(i) * 3600 - 9000));
    for (size_t at = head; at < pes.size();) {
      const size_t n = std::min<size_t>(184, pes.size() - at);
      tst::Append(ts, tst::Packet(0x1011, cc[2]++ & 15, tst::Bytes(pes.begin() + long(at), pes.begin() + long(at + n)),
                                  false, n == 184 ? -1 : int(183 - n)));
      at += n;
    }
  }
  return ts;
}

}  // namespace vc1_test
