// Any bytes read as a file's top-level boxes, as the body of a movie box, and as the body of
// a sample description parsed for each media type, and as an object descriptor update; what
// reads is sized and written back.
#include <cstddef>
#include <algorithm>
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
  {
    mp4::descriptor::ObjectDescriptorUpdate update;
    uint32_t consumed = 0;
    if (update.Parse(data, uint32_t(std::min<size_t>(size, 0xFFFFFFFFu)), &consumed)) {
      uint8_t out[512];
      SPL::BitstreamWriter w;
      w.Init(out, sizeof out);
      update.Write(w);
    }
  }
  {
    // The bytes as a sample description's body (after version and flags), whose entries and
    // codec boxes are parsed as each kind of media.
    static const uint32_t kMedia[] = {MP4FourCC("vide"), MP4FourCC("soun"), MP4FourCC("odsm")};
    const uint64_t total = uint64_t(size) + 12;
    if (total > 0xFFFFFFFFull) return 0;
    std::vector<uint8_t> bytes = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total),
                                  's', 't', 's', 'd', 0, 0, 0, 0};
    bytes.insert(bytes.end(), data, data + size);
    for (uint32_t media : kMedia) {
      CMP4BaseStream s;
      s.AttachMemory(bytes.data(), bytes.size());
      CMP4BaseAtom header;
      if (header.Read(&s) != 0) continue;
      CMP4SampleDescriptionAtom stsd(header, 0);
      if (stsd.Read(&s) == 0 && stsd.ParseEntries(media) == 0) {
        const uint8_t* config = nullptr;
        stsd.GetDecoderConfig(&config);
        stsd.GetTimeScale();
        WriteBack(stsd);
      }
    }
  }
  return 0;
}
