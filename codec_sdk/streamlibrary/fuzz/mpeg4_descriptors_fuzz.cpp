// Fuzz target over the MPEG-4 systems descriptors and the SL packet header: the first byte
// picks the descriptor class; what parses is written with Write, parsed back and must give
// the same fields. The SL header is parsed under an SL configuration read from the input
// (or made of its first bytes when none parses).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "spl/mpeg4_systems.h"

namespace {

template <class D>
std::vector<uint8_t> Write(const D& d) {
  std::vector<uint8_t> b(1024);
  SPL::BitstreamWriter w;
  w.Init(b.data(), uint32_t(b.size()));
  if (!d.Write(w)) return {};
  b.resize(w.GetPosition());
  return b;
}

// Parses, writes, parses the written bytes again and checks `same` on the two.
template <class D, class F>
void RoundTrip(const uint8_t* data, uint32_t size, F same) {
  auto a = std::make_unique<D>();
  uint32_t taken = 0;
  if (!a->Parse(data, size, &taken)) return;
  const std::vector<uint8_t> bytes = Write(*a);
  if (bytes.empty()) return;
  auto b = std::make_unique<D>();
  if (!b->Parse(bytes.data(), uint32_t(bytes.size()), &taken) || taken != bytes.size() || !same(*a, *b)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2048) return 0;
  const uint8_t pick = data[0];
  const uint8_t* d = data + 1;
  const uint32_t n = uint32_t(size - 1);
  using namespace SPL_MPEG4;
  switch (pick % 6) {
    case 0:
      RoundTrip<MPEG4DescriptorSLConfig>(d, n, [](const auto& a, const auto& b) { return a == b; });
      break;
    case 1:
      RoundTrip<MPEG4DescriptorES>(d, n, [](const auto& a, const auto& b) {
        return a.ES_ID == b.ES_ID && a.OCR_ES_Id == b.OCR_ES_Id && a.streamPriority == b.streamPriority &&
               a.slConfig == b.slConfig && a.decoderConfig.streamType == b.decoderConfig.streamType;
      });
      break;
    case 2:
      RoundTrip<MPEG4DescriptorOD>(d, n, [](const auto& a, const auto& b) {
        return a.id == b.id && a.esDescriptors.size() == b.esDescriptors.size();
      });
      break;
    case 3:
      RoundTrip<MPEG4DescriptorIOD>(d, n, [](const auto& a, const auto& b) {
        return a.IOD_label == b.IOD_label && a.id == b.id && a.esDescriptors.size() == b.esDescriptors.size();
      });
      break;
    case 4:
      RoundTrip<MPEG4DescriptorDecoderConfig>(d, n, [](const auto& a, const auto& b) {
        return a.objectTypeIndication == b.objectTypeIndication && a.bufferSizeDB == b.bufferSizeDB &&
               a.avgBitrate == b.avgBitrate;
      });
      break;
    default: {
      MPEG4DescriptorSLConfig config;
      uint32_t taken = 0;
      if (!config.Parse(d, n, &taken) || taken > n) {
        taken = n < 8 ? n : 8;
        const uint8_t* c = d;
        auto at = [&](uint32_t i) { return i < taken ? c[i] : uint8_t(0); };
        config.useAccessUnitStartFlag = at(0) & 1;
        config.useAccessUnitEndFlag = (at(0) >> 1) & 1;
        config.useRandomAccessPointFlag = (at(0) >> 2) & 1;
        config.usePaddingFlag = (at(0) >> 3) & 1;
        config.useTimeStampsFlag = (at(0) >> 4) & 1;
        config.useIdleFlag = (at(0) >> 5) & 1;
        config.timeStampLength = at(1);
        config.OCRLength = at(2);
        config.AU_Length = at(3);
        config.instantBitrateLength = at(4);
        config.degradationPriorityLength = at(5) & 15;
        config.AU_seqNumLength = at(6) & 31;
        config.packetSeqNumLength = at(7) & 31;
      }
      MPEG4HdrSyncLayer h;
      if (h.ParseWithConfig(d + taken, n - taken, config) && h.headerSize > n - taken) abort();
      MPEG4DescriptorParser walker;
      walker.ParseDescriptors(d, n);
      break;
    }
  }
  return 0;
}
