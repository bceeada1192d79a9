// A copy of an ffmpeg-made MP4 file (movie box after the media data) whose chunk offsets are
// rewritten as co64 through our own box tree, for tests of 64-bit chunk offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4_containers.h"
#include "zandu_test/box_walk.h"

namespace mp4_test {

inline std::vector<uint8_t> WithCo64(const std::vector<uint8_t>& file) {
  CMP4BaseStream in;
  if (in.AttachMemory(file.data(), file.size())) return {};
  std::vector<std::unique_ptr<CMP4BaseAtom>> top;
  if (MP4ReadTopLevel(&in, &top) != 0) return {};
  CMP4MovieAtom* moov = nullptr;
  for (auto& b : top)
    if (auto* m = dynamic_cast<CMP4MovieAtom*>(b.get())) moov = m;
  if (!moov) return {};
  // The movie box follows the media data: growing it moves no sample.
  for (auto* t : moov->Tracks()) {
    auto* stbl = t->SampleTable();
    auto* stco = stbl->ChunkOffsets();
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < stco->EntryCount(); ++i) offsets.push_back(stco->Offset(i));
    stbl->CreateChild(MP4FourCC("co64"));
    auto* fresh = stbl->ChunkOffsets();
    for (uint64_t o : offsets) fresh->AddOffset(o);
    fresh->SetType(MP4FourCC("co64"));
  }
  std::vector<uint8_t> out;
  for (auto& b : zandu_test::walk_boxes(file).boxes) {
    if (b.depth) continue;
    if (b.type == "moov") {
      moov->CalculateSize();
      CMP4BaseStream s;
      s.InitWriteBuffer(moov->GetSize());
      if (moov->Write(&s)) return {};
      out.insert(out.end(), s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
    } else {
      out.insert(out.end(), file.begin() + long(b.offset), file.begin() + long(b.offset + b.size));
    }
  }
  return out;
}

}  // namespace mp4_test
