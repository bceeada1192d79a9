// Partitions: the header partition (pack and header metadata), body partitions (pack and
// edit units) and the footer partition (pack and index table segment), each a container
// whose first child is its partition pack.
#pragma once

#include "mxf/header_metadata.h"
#include "mxf/index_table.h"
#include "mxf/klv.h"

namespace QRT_MXF {

// The offsets, byte counts and SIDs here describe other parts of the file, so many are known only
// after those parts are sized. Apart from the label batch all fields have a fixed width, so they
// can be filled in late without changing the pack's length.
class CPartitionPack : public CKLVObject {
 public:
  CPartitionPack(const uint8_t* key, CKLVObject* parent);

  // A partition pack states its own file offset, so placing the object also updates that field.
  // Writing the pack before it is placed would record offset 0.
  void setPosition(uint64_t position) override {
    position_ = position;
    this_partition_ = position;
  }
  virtual void setPreviousPartition(uint64_t v) { previous_ = v; }
  virtual void setFooterPartition(uint64_t v) { footer_ = v; }
  virtual void setHeaderByteCount(uint64_t v) { header_byte_count_ = v; }
  virtual void setIndexByteCount(uint64_t v) { index_byte_count_ = v; }
  virtual void setIndexSID(uint32_t v) { index_sid_ = v; }
  virtual void setBodyOffset(uint64_t v) { body_offset_ = v; }
  virtual void setBodySID(uint32_t v) { body_sid_ = v; }
  virtual uint32_t getBodySID() const { return body_sid_; }
  virtual void addEssenceContainer(const UL& label) {
    if (!containers_.contains(label)) containers_.add(label);
  }
  // Overwrites matching labels in place. Order and count stay the same, so the value length does
  // not change; if old_label is absent, nothing happens.
  virtual void replaceEssenceContainer(const UL& old_label, const UL& new_label) {
    for (auto& i : containers_.items()) {
      if (i == old_label) i = new_label;
    }
  }
  uint32_t indexSID() const { return index_sid_; }
  uint64_t headerByteCount() const { return header_byte_count_; }
  uint64_t indexByteCount() const { return index_byte_count_; }
  const ULBatch& essenceContainers() const { return containers_; }

  // 64 bytes of versions, grid, offsets, counts and SIDs, 16 for the operational pattern, then the
  // batch. One label gives 80 + 24 = 104 bytes, two give 120.
  void updateValueLength() override { value_length_ = 64 + 16 + containers_.length(); }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  uint64_t this_partition_ = 0, previous_ = 0, footer_ = 0;
  uint64_t header_byte_count_ = 0, index_byte_count_ = 0;
  uint32_t index_sid_ = 0;
  uint64_t body_offset_ = 0;
  uint32_t body_sid_ = 0;
  ULBatch containers_;
};

// Forwards most settings to the pack, the header metadata or the index table. The pack setters
// dereference pack_ without a check, so a derived constructor has to create the pack before any of
// them is called.
class CBasePartition : public CKLVObjectsContainer {
 public:
  void setPosition(uint64_t position) override;
  virtual void setPreviousPartition(uint64_t v) { pack_->setPreviousPartition(v); }
  virtual void setFooterPartition(uint64_t v) { pack_->setFooterPartition(v); }
  virtual void setHeaderByteCount(uint64_t v) { pack_->setHeaderByteCount(v); }
  virtual void setIndexByteCount(uint64_t v) { pack_->setIndexByteCount(v); }
  virtual void setIndexSID(uint32_t v) { pack_->setIndexSID(v); }
  virtual void setBodySID(uint32_t v) { pack_->setBodySID(v); }
  virtual uint32_t getBodySID() const { return pack_->getBodySID(); }
  // Without an index table the value is dropped, not remembered: call createIndexTable first. The
  // same holds for setIndexDuration.
  virtual void setIndexStartPosition(uint64_t v) {
    if (index_) index_->setIndexStartPosition(v);
  }
  virtual void setIndexDuration(uint64_t v) {
    if (index_) index_->setIndexDuration(v);
  }
  virtual void setBodyOffset(uint64_t v) { pack_->setBodyOffset(v); }
  virtual void addEssenceContainer(const UL& label);
  virtual void replaceEssenceContainer(const UL& old_label, const UL& new_label) {
    pack_->replaceEssenceContainer(old_label, new_label);
  }

  // In MXF the pack key carries the partition kind and its open or closed, complete or incomplete
  // status, so a new key restates these while the pack object and its other fields stay.
  void setPackKey(const uint8_t* key) { pack_->setKey(key); }
  int createIndexTable();
  void setEditRate(uint32_t num, uint32_t den);
  int setPictureOffset(uint32_t offset);
  void setSoundElementSize(uint32_t size);
  void setSoundElementCount(uint8_t count);
  int addDeltaEntry(const DeltaEntry& e);
  // Check the result: an index table segment takes (65535 - 8) / 15 = 4368 entries and answers -30
  // to the next one, which then needs a new segment.
  int addIndexEntry(const IndexEntry& e);
  void setDuration(uint64_t duration);
  void setFrameLayout(uint32_t interlaced);
  void setBitRate(uint32_t rate, uint32_t cbr);
  void setPictureHeight(uint32_t h);

  CPartitionPack* pack() const { return pack_; }
  CHeaderMetadata* headerMetadata() const { return metadata_; }
  CIndexTable* indexTable() const { return index_; }

 protected:
  explicit CBasePartition(CKLVObject* parent) : CKLVObjectsContainer(parent) {}
  void makePack(const char* key_name);

  // Shortcuts to particular children, null until those are created. They do not own the objects;
  // the container's child list does.
  CPartitionPack* pack_ = nullptr;
  CHeaderMetadata* metadata_ = nullptr;
  CIndexTable* index_ = nullptr;
  uint32_t rate_num_ = 0, rate_den_ = 0;
};

// Takes both package UMIDs because CHeaderMetadata needs them at construction; the body and footer
// partitions need only a parent.
class CHeaderPartition : public CBasePartition {
 public:
  CHeaderPartition(CKLVObject* parent, const KLVSettings& settings, const UMID& material, const UMID& file);
};

class CBodyPartition : public CBasePartition {
 public:
  explicit CBodyPartition(CKLVObject* parent);
};

class CFooterPartition : public CBasePartition {
 public:
  explicit CFooterPartition(CKLVObject* parent);
};

}  // namespace QRT_MXF
