// Fuzz target over the three container processors: the first byte picks the container and
// the read size of the data-parser feed, the rest is the stream. Each input runs detection,
// makes the typed streams, and runs again through them; every header class also parses at
// every start position.
#include <cstddef>
#include <cstdint>

#include "spl/containers.h"
#include "spl_test/feed.h"

namespace {

template <class Processor>
void Run(const uint8_t* data, size_t size, uint32_t read) {
  Processor proc;
  spl_test::FeedLikeDataParser(proc, data, size, 4 * 1024, read, 1024);
  proc.GetStream().IsDetectionDone(1);
  proc.GetStream().FinishDetection();
  proc.Reset();
  spl_test::FeedLikeDataParser(proc, data, size, 4 * 1024, read, 1024);
}

void Headers(const uint8_t* data, size_t size) {
  SPL_PS::PSPackHeader pack;
  SPL_PS::PSHdrSysPack sys;
  SPL_PS::PSMap map;
  SPL_PS::PSPesPacket pes;
  SPL_SS::SSHdrPack pack1;
  SPL_SS::SSHdrPacket packet1;
  SPL_PVA::PVAHdr pva;
  for (size_t i = 0; i + 4 <= size; ++i) {
    const uint8_t* p = data + i;
    const uint32_t n = uint32_t(size - i);
    if (p[0] == 0x41 && p[1] == 0x56) pva.Parse(p, n);
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) continue;
    if (n >= 5) {
      pack.Parse(p, n);
      pack1.Parse(p, n);
    }
    sys.Parse(p, n);
    pes.Parse(p, n, p[3] & 1);
    packet1.Parse(p, n);
    if (map.Parse(p, n)) {
      for (const SPL_PS::PSMapEntry& e : map.entries) SPL_PS::PSMapDescriptors().Parse(e.info, e.infoLength);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t pick = data[0];
  const uint32_t read = 1 + (pick >> 2) % 512;
  data += 1;
  size -= 1;
  switch (pick & 3) {
    case 0: Run<SPL_SS::SSSystemStreamProcessor>(data, size, read); break;
    case 1: Run<SPL_PVA::PVAStreamProcessor>(data, size, read); break;
    case 2: Headers(data, size); break;
    default: Run<SPL_PS::PSProgramStreamProcessor>(data, size, read); break;
  }
  return 0;
}
