// MPEG-4 systems descriptors made for the tests: an SL configuration, ES descriptors of
// H.264 and AAC streams and of an object descriptor stream, and the bytes `Write` gives.
#pragma once

#include <cstdint>
#include <vector>

#include "spl/mpeg4_systems.h"

namespace spl_mp4sys_test {

using Bytes = std::vector<uint8_t>;

template <class D>
Bytes Written(const D& d, uint32_t capacity = 1024) {
  Bytes b(capacity, 0);
  SPL::BitstreamWriter w;
  w.Init(b.data(), capacity);
  if (!d.Write(w)) return {};
  b.resize(w.GetPosition());
  return b;
}

// Access-unit start and end flags and 33-bit time stamps at 90 kHz.
inline SPL_MPEG4::MPEG4DescriptorSLConfig TimedConfig() {
  SPL_MPEG4::MPEG4DescriptorSLConfig c;
  c.useAccessUnitStartFlag = 1;
  c.useAccessUnitEndFlag = 1;
  c.useTimeStampsFlag = 1;
  c.timeStampResolution = 90000;
  c.timeStampLength = 33;
  c.valid = 1;
  return c;
}

// An ES descriptor with a decoder configuration of the stream type and object type and
// the given decoder specific information bytes (none when empty).
inline SPL_MPEG4::MPEG4DescriptorES* MakeES(uint16_t esId, uint8_t streamType, uint8_t objectType, const Bytes& dsi,
                                            const SPL_MPEG4::MPEG4DescriptorSLConfig& sl) {
  auto* es = new SPL_MPEG4::MPEG4DescriptorES();
  es->ES_ID = esId;
  es->valid = 1;
  es->slConfig = sl;
  auto& dc = es->decoderConfig;
  dc.objectTypeIndication = objectType;
  dc.streamType = streamType;
  dc.bufferSizeDB = 0x1234;
  dc.maxBitrate = 1000000;
  dc.avgBitrate = 500000;
  dc.valid = 1;
  if (!dsi.empty()) {
    Bytes d = {5, uint8_t(dsi.size())};
    d.insert(d.end(), dsi.begin(), dsi.end());
    uint32_t used = 0;
    dc.decoderSpecificInfo.Parse(d.data(), uint32_t(d.size()), &used, objectType, streamType);
  }
  return es;
}

// An avcC record holding one sequence and one picture parameter set.
inline Bytes AvcConfig(const Bytes& sps, const Bytes& pps) {
  Bytes b = {1, sps.size() > 1 ? sps[1] : uint8_t(0x64), 0, sps.size() > 3 ? sps[3] : uint8_t(0x1E), 0xFF, 0xE1,
             uint8_t(sps.size() >> 8), uint8_t(sps.size())};
  b.insert(b.end(), sps.begin(), sps.end());
  b.insert(b.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
  b.insert(b.end(), pps.begin(), pps.end());
  return b;
}

// The SL header of a whole access unit under TimedConfig: start, end, no DTS, the CTS.
inline Bytes TimedHeader(uint64_t cts) {
  Bytes b(5, 0);
  SPL::BitstreamWriter w;
  w.Init(b.data(), 5);
  w.PutBits(1, 1);
  w.PutBits(1, 1);
  w.PutBits(0, 1);
  w.PutBits(1, 1);
  w.PutBits(cts, 33);
  return b;
}

}  // namespace spl_mp4sys_test
