/*
 * Assembles header, body and footer partitions, each led by a partition pack. CBasePartition
 * passes settings on to whichever of the pack, header metadata and index table exist, and creates
 * the index table on first need. The pack reads the sizes of metadata and index table while it is
 * being written, so updateSize() must have run over the partition before write().
 */
#include "mxf/partitions.h"

#include <new>

namespace QRT_MXF {

CPartitionPack::CPartitionPack(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {}

void CPartitionPack::updateSize(int) {
  updateValueLength();
  total_size_ = paddedTotal(headerSize() + value_length_, Padding::ToGrid, settings_.kag_size);
}

int CPartitionPack::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  // The fixed fields up to the operational pattern take 80 bytes, and the container batch follows.
  if ((r = s.writeUInt16(1)) < 0 || (r = s.writeUInt16(2)) < 0) return r;
  if ((r = s.writeUInt32(settings_.kag_size)) < 0) return r;
  if ((r = s.writeUInt64(this_partition_)) < 0 || (r = s.writeUInt64(previous_)) < 0 ||
      (r = s.writeUInt64(footer_)) < 0)
    return r;
  if (auto* partition = dynamic_cast<CBasePartition*>(parent_)) {
    if (partition->headerMetadata()) header_byte_count_ = partition->headerMetadata()->getTotalSize();
    // Taken only while the count is zero, so a value set earlier stands. Both sizes are stored
    // totals, not computed here.
    if (partition->indexTable() && index_byte_count_ == 0) index_byte_count_ = partition->indexTable()->getTotalSize();
  }
  if ((r = s.writeUInt64(header_byte_count_)) < 0 || (r = s.writeUInt64(index_byte_count_)) < 0) return r;
  if ((r = s.writeUInt32(index_sid_)) < 0 || (r = s.writeUInt64(body_offset_)) < 0 ||
      (r = s.writeUInt32(body_sid_)) < 0)
    return r;
  if ((r = s.writeBytes(settings_.operational_pattern.data(), 16)) < 0) return r;
  if ((r = containers_.write(s)) < 0) return r;
  return writeFill(s);
}

void CBasePartition::makePack(const char* key_name) {
  auto pack = std::make_unique<CPartitionPack>(labelForName(key_name), this);
  pack_ = pack.get();
  // Inserted at the front, because the pack has to be the first thing written in its partition.
  // pack_ is a borrowed pointer; the child list owns the object.
  addChild(std::move(pack), 1);
}

void CBasePartition::setPosition(uint64_t position) {
  position_ = position;
  pack_->setPosition(position);
}

void CBasePartition::addEssenceContainer(const UL& label) {
  pack_->addEssenceContainer(label);
  // The label is listed in both places, pack and preface, where the partition has metadata.
  if (metadata_) metadata_->preface()->addEssenceContainer(label);
}

int CBasePartition::createIndexTable() {
  // Makes repeated calls harmless, which lets the setters below call this every time.
  if (index_) return kMxfOk;
  try {
    index_ = make<CIndexTable>(labelForName("IndexTableSegment"), this);
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
  pack_->setIndexSID(1);
  // The stored rate is applied here, so setEditRate() works before or after the table exists.
  index_->setEditRate(rate_num_, rate_den_);
  return kMxfOk;
}

void CBasePartition::setEditRate(uint32_t num, uint32_t den) {
  rate_num_ = num;
  rate_den_ = den;
  if (metadata_) metadata_->setEditRate(num, den);
  if (index_) index_->setEditRate(num, den);
}

int CBasePartition::setPictureOffset(uint32_t offset) {
  int r = createIndexTable();
  if (r < 0) return r;
  // Creates the delta entry array if needed. The two sound setters below do not, and their value
  // is dropped when there is no array, so set the picture offset first.
  if (!index_->deltaEntries() && (r = index_->createDeltaEntryArray()) < 0) return r;
  index_->deltaEntries()->picture_offset = offset;
  return kMxfOk;
}

void CBasePartition::setSoundElementSize(uint32_t size) {
  if (createIndexTable() < 0) return;
  if (auto* d = index_->deltaEntries()) d->sound_element_size = size;
}

void CBasePartition::setSoundElementCount(uint8_t count) {
  if (createIndexTable() < 0) return;
  if (auto* d = index_->deltaEntries()) d->sound_element_count = count;
}

int CBasePartition::addDeltaEntry(const DeltaEntry& e) {
  int r = createIndexTable();
  return r < 0 ? r : index_->addDeltaEntry(e);
}

int CBasePartition::addIndexEntry(const IndexEntry& e) {
  int r = createIndexTable();
  // The first entry brings the index table into being, and with it index SID 1 in the pack.
  return r < 0 ? r : index_->addIndexEntry(e);
}

void CBasePartition::setDuration(uint64_t duration) {
  // Duration and picture properties live in the header metadata; a partition without it ignores
  // them.
  if (metadata_) metadata_->setDuration(duration);
}
void CBasePartition::setFrameLayout(uint32_t interlaced) {
  if (metadata_) metadata_->setFrameLayout(interlaced);
}
void CBasePartition::setBitRate(uint32_t rate, uint32_t cbr) {
  if (metadata_) metadata_->setBitRate(rate, cbr);
}
void CBasePartition::setPictureHeight(uint32_t h) {
  if (metadata_) metadata_->setPictureHeight(h);
}

CHeaderPartition::CHeaderPartition(CKLVObject* parent, const KLVSettings& settings, const UMID& material,
                                   const UMID& file)
    : CBasePartition(parent) {
  setName("HeaderPartition");
  // Must precede makePack(), since a child takes over its parent's settings when it is
  // constructed.
  CKLVObjectsContainer::setSettings(settings);
  makePack("HeaderPartitionPack");
  metadata_ = make<CHeaderMetadata>(this, material, file);
  metadata_->setSettings(settings);
}

CBodyPartition::CBodyPartition(CKLVObject* parent) : CBasePartition(parent) {
  setName("BodyPartition");
  makePack("BodyPartitionPack");
  pack_->setBodySID(2);
}

CFooterPartition::CFooterPartition(CKLVObject* parent) : CBasePartition(parent) {
  setName("FooterPartition");
  makePack("FooterPartitionPack");
  // The footer has its table from the start, while the other partitions get one on demand.
  createIndexTable();
}

}  // namespace QRT_MXF
