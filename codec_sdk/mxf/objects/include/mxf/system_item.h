// The system item that opens every content package (system metadata pack and package
// metadata set, padded to the KAG) and the essence elements that follow it.
#pragma once

#include <memory>
#include <vector>

#include "mxf/klv.h"

namespace QRT_MXF {

// Counters of one output file, shared by all its system items.
struct SystemItemCounters {
  uint16_t continuity = 0;    // next continuity count
  uint8_t frame = 0;          // user time stamp, BCD, as SMPTE 12M timecode
  uint8_t seconds = 0;
  uint8_t minutes = 0;
  uint8_t hours = 0;
  uint8_t last_frame = 0xFF;  // BCD; set with the content package rate
  uint8_t umid_a = 0;         // 0 to 3
  uint8_t umid_b = 0;
};

// One BCD step: 09 becomes 10, 99 becomes 00.
uint8_t bcdIncrement(uint8_t v);

class CPackageMetadataSet : public CKLVObject {
 public:
  CPackageMetadataSet(const uint8_t* key, CKLVObject* parent, SystemItemCounters& counters);
  // 0 "_RecStart", 1 "_ShotMark1", 2 "_ShotMark2", 3 "_KeyFrame"; 7 none. -30 for others.
  int setMark(int type);
  const Identifier<64>& umid() const { return umid_; }
  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  Identifier<64> umid_;
  int mark_ = 7;
  const char* mark_name_ = nullptr;
};

class CSystemMetadataPack : public CKLVObjectsContainer {
 public:
  CSystemMetadataPack(const uint8_t* key, CKLVObject* parent, SystemItemCounters& counters);
  void setContentPackageRate(uint32_t numerator);
  int setMark(int type) { return metadata_->setMark(type); }
  uint16_t continuityCount() const { return continuity_; }
  const Identifier<17>& userTimeStamp() const { return user_stamp_; }
  uint8_t rate() const { return rate_; }
  CPackageMetadataSet* packageMetadata() const { return metadata_; }

  void updateValueLength() override { value_length_ = 57; }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  SystemItemCounters& counters_;
  uint8_t rate_ = 0;
  uint16_t continuity_ = 0;
  UL label_;
  Identifier<17> creation_stamp_;
  Identifier<17> user_stamp_;
  CPackageMetadataSet* metadata_ = nullptr;
};

// Gives an element's bytes back: through `release(context, bytes)` when that is set, else with
// delete[].
struct ElementBytesRelease {
  ElementBytesRelease() = default;
  ElementBytesRelease(void (*f)(void*, uint8_t*), void* c) : release(f), context(c) {}
  ElementBytesRelease(std::default_delete<uint8_t[]>) {}
  void operator()(uint8_t* bytes) const {
    if (release) release(context, bytes);
    else delete[] bytes;
  }
  void (*release)(void*, uint8_t*) = nullptr;
  void* context = nullptr;
};
using ElementBytes = std::unique_ptr<uint8_t[], ElementBytesRelease>;

// One essence element: key, length and data, padded to the picture or element grid.
class CDataItem : public CKLVObject {
 public:
  CDataItem(const uint8_t* key, CKLVObject* parent, const uint8_t* data, uint64_t size);
  CDataItem(const uint8_t* key, CKLVObject* parent, std::vector<uint8_t> data);
  // Takes the bytes over instead of copying them.
  CDataItem(const uint8_t* key, CKLVObject* parent, ElementBytes data, uint64_t size);
  void updateValueLength() override { value_length_ = size_; }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  std::vector<uint8_t> data_;
  ElementBytes owned_;
  const uint8_t* bytes_ = nullptr;  // into data_ or owned_
  uint64_t size_ = 0;
};

}  // namespace QRT_MXF
