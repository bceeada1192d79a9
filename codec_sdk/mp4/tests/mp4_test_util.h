// Helpers of the box library tests: writing and reading one box, and hand-made video
// configuration headers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "mp4_containers.h"
#include "spl_test/bits.h"

namespace mp4_test {

using Bytes = std::vector<uint8_t>;
using spl_video_test::Bits;

inline Bytes WriteBox(CMP4BaseAtom& box) {
  box.CalculateSize();
  CMP4BaseStream s;
  EXPECT_EQ(s.InitWriteBuffer(box.GetSize()), 0);
  EXPECT_EQ(box.Write(&s), 0);
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

template <class T>
std::unique_ptr<T> ReadBox(const Bytes& b, int* result, MP4ProfileRef profile = nullptr) {
  CMP4BaseStream s;
  s.AttachMemory(b.data(), b.size());
  CMP4BaseAtom header(0, profile);
  *result = header.Read(&s);
  if (*result) return nullptr;
  auto box = std::make_unique<T>(header, 0);
  *result = box->Read(&s);
  return box;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A baseline sequence parameter set of 1920x1088 (9 bytes with its NAL header), optionally
// cropped to 1080 lines, optionally with 25 frames per second timing.
inline Bytes Sps(bool crop, bool timing = false) {
  Bits b;
  b.bytes({0x67, 66, 0xC0, 30}).ue(0).ue(0).ue(0).ue(0).ue(0).u(1, 0).ue(119).ue(67).u(1, 1).u(1, 1);
  b.u(1, crop);
  if (crop) b.ue(0).ue(0).ue(0).ue(4);
  b.u(1, timing);
  if (timing) b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(32, 1).u(32, 50).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
  b.trailing();
  return b.nal(1);
}
inline const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};

inline Bytes AvcForm(const Bytes& sps, const Bytes& pps) {
  return Cat({{uint8_t(sps.size() >> 8), uint8_t(sps.size())}, sps, {uint8_t(pps.size() >> 8), uint8_t(pps.size())}, pps});
}
inline Bytes AnnexB(const Bytes& sps, const Bytes& pps) { return Cat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}); }

// A rectangular video object layer of 352x288.
inline Bytes Vol(uint32_t resolution, bool fixedRate, uint32_t increment, uint32_t aspect) {
  uint32_t bits = 1;
  while ((1u << bits) < resolution) ++bits;
  Bits b;
  b.bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 1).u(1, 0).u(4, aspect);
  if (aspect == 15) b.u(8, 4).u(8, 3);
  b.u(1, 0).u(2, 0).u(1, 1).u(16, resolution).u(1, 1).u(1, fixedRate);
  if (fixedRate) b.u(bits, increment);
  b.u(1, 1).u(13, 352).u(1, 1).u(13, 288).u(1, 1).u(1, 0).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(1, 1).u(1, 0);
  b.u(1, 0).trailing();
  return b.get();
}

}  // namespace mp4_test
