// MPEG-4 systems content of the movie: the initial object descriptor box, the object
// descriptor update command with its file-format object descriptors (ES_ID_Ref in place of
// the streams' ES descriptors), and the metadata container with its XML box.
#pragma once

#include <memory>
#include <vector>

#include "mp4_boxes.h"
#include "spl/mpeg4_systems.h"

class CMP4ObjectDescriptorAtom : public CMP4FullAtom {
 public:
  // The ES_ID_Inc list of the object descriptor is bounded so its length stays in one byte.
  static constexpr size_t kMaxTracks = 20;

  explicit CMP4ObjectDescriptorAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("iods"), std::move(profile)) {}
  CMP4ObjectDescriptorAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // False once the list holds kMaxTracks IDs.
  bool AddTrackId(uint32_t id);

  // Object descriptor, scene, audio, visual and graphics profile levels.
  uint8_t profileLevels[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint32_t> trackIds;
};

namespace mp4 {
namespace descriptor {

// An ES_ID_Ref: the 1-based position of a track ID in the object descriptor track's mpod box.
struct ESIDRef {
  uint16_t referenceIndex = 0;
};

class FileFormatOD : public SPL_MPEG4::MPEG4DescriptorOD {
 public:
  bool AddESIDRef(std::unique_ptr<ESIDRef> ref);
  // Tag 0x11, the descriptor ID, the URL flag, five 1-bits and the ES_ID_Ref descriptors.
  bool Write(SPL::BitstreamWriter& writer) const;
  uint16_t objectDescriptorId = 0;  // 10 bits
  uint8_t urlFlag = 0;
  std::vector<std::unique_ptr<ESIDRef>> refs;
};

class ObjectDescriptorUpdate {
 public:
  virtual ~ObjectDescriptorUpdate() = default;
  // False unless the bytes start with tag 1 and hold at least 4 bytes.
  virtual bool Parse(const uint8_t* data, uint32_t size, uint32_t* consumed);
  virtual bool Write(SPL::BitstreamWriter& writer) const;
  bool AddDescriptor(std::unique_ptr<SPL_MPEG4::MPEG4DescriptorOD> d);
  SPL_MPEG4::MPEG4DescriptorOD* GetDescriptor(size_t index) const {
    return index < descriptors.size() ? descriptors[index].get() : nullptr;
  }
  uint8_t GetCount() const { return uint8_t(descriptors.size()); }

  uint8_t tag = 1;
  bool parsed = false;
  std::vector<std::unique_ptr<SPL_MPEG4::MPEG4DescriptorOD>> descriptors;
};

// Writes a tag, the length of `body` (one byte below 128, else the expandable form) and body.
bool WriteSized(SPL::BitstreamWriter& writer, uint8_t tag, const std::vector<uint8_t>& body);

}  // namespace descriptor
}  // namespace mp4

// The metadata XML box: its text is kept and stepped over by the box size.
class CMP4XMLAtom : public CMP4FullAtom {
 public:
  explicit CMP4XMLAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("xml "), std::move(profile)) {}
  CMP4XMLAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  std::vector<uint8_t> text;
};
