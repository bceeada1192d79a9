// The primer pack (the fixed map of every local tag to its label) and the random index pack
// (the offset of every partition with its BodySID) that ends a profile-0 file.
#pragma once

#include <vector>

#include "mxf/klv.h"

namespace QRT_MXF {

class CPrimerPack : public CKLVObject {
 public:
  explicit CPrimerPack(CKLVObject* parent);
  CPrimerPack(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {}
  static constexpr uint64_t kValueLength = 8 + 102 * 18;
  void updateValueLength() override { value_length_ = kValueLength; }
  void updateSize(int reset) override;
  int write(Stream& s) override;
  // The label of a local tag, or null when the primer does not map it.
  static const uint8_t* labelForTag(uint16_t tag);
};

class CRandomIndexPack : public CKLVObject {
 public:
  explicit CRandomIndexPack(CKLVObject* parent);
  CRandomIndexPack(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {}
  void addEntry(uint32_t body_sid, uint64_t offset) { entries_.push_back({body_sid, offset}); }
  size_t entryCount() const { return entries_.size(); }
  void updateValueLength() override { value_length_ = 12 * entries_.size() + 4; }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  struct Entry {
    uint32_t body_sid;
    uint64_t offset;
  };
  std::vector<Entry> entries_;
  uint32_t overall_length_ = 0;
};

}  // namespace QRT_MXF
