// Any bytes read as a file's top-level boxes, and as the body of a movie box; what reads is
// sized and written back.
#include <cstddef>
#include <cstdint>

#include "mp4_containers.h"

namespace {
void WriteBack(CMP4BaseAtom& box) {
  if (box.CalculateSize() < 0 || box.GetSize() > (1u << 20)) return;
  CMP4BaseStream out;
  if (out.InitWriteBuffer(box.GetSize()) == 0) box.Write(&out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CMP4BaseStream s;
    if (size) s.AttachMemory(data, size);
    std::vector<std::unique_ptr<CMP4BaseAtom>> boxes;
    if (MP4ReadTopLevel(&s, &boxes) == 0)
      for (auto& b : boxes)
        if (dynamic_cast<CMP4MovieAtom*>(b.get())) WriteBack(*b);
  }
  {
    // The bytes as the body of a movie box.
    uint8_t head[8] = {0, 0, 0, 0, 'm', 'o', 'o', 'v'};
    const uint64_t total = uint64_t(size) + 8;
    if (total > 0xFFFFFFFFull) return 0;
    head[0] = uint8_t(total >> 24);
    head[1] = uint8_t(total >> 16);
    head[2] = uint8_t(total >> 8);
    head[3] = uint8_t(total);
    std::vector<uint8_t> bytes(head, head + 8);
    bytes.insert(bytes.end(), data, data + size);
    CMP4BaseStream s;
    s.AttachMemory(bytes.data(), bytes.size());
    CMP4BaseAtom header;
    if (header.Read(&s) == 0) {
      CMP4MovieAtom moov(header, 0);
      if (moov.Read(&s) == 0) WriteBack(moov);
    }
  }
  return 0;
}
