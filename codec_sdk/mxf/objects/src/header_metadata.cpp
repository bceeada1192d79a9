/*
 * Builds the tree of header metadata sets and serializes it. CHeaderMetadata makes the sets as
 * children and links them through UIDs: the preface to identification and content storage, the
 * storage to both packages and the essence container data, and that data to the file package. Edit
 * rate and duration go to both packages, while picture and bit rate details go to the file package
 * alone. Settings have to be applied before sizing, because the profile decides whether the
 * preface gains a primary package item.
 */
#include "mxf/header_metadata.h"

namespace QRT_MXF {

namespace {
// For sets that carry no fill of their own: the total is just header plus value. Padding is left
// to CHeaderMetadata, which writes one fill after its children.
template <class T>
void sizeUnpadded(T* o) {
  o->updateValueLength();
  o->setTotalSize(o->headerSize() + o->getValueLength());
}
}  // namespace

// ---- Preface -----------------------------------------------------------------------------

CPrefaceSet::CPrefaceSet(CKLVObject* parent) : CKLVObject(labelForName("PrefaceSet"), parent) {
  setInstanceUID(nullptr);
  mxf_timestamp(modified_);
}

void CPrefaceSet::updateValueLength() {
  // The fixed parts add up to 90 bytes, or 110 with the primary package, plus the three batch
  // lengths. The test on primary_package_ has to match the one in write().
  uint64_t v = 20 + 12 + 6;
  if (primary_package_) v += 20;
  v += 4 + identifications_.length() + 20 + 20 + 4 + essence_containers_.length() + 4 + dm_schemes_.length();
  value_length_ = v;
}

void CPrefaceSet::updateSize(int) { sizeUnpadded(this); }

int CPrefaceSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x3B02, modified_, 8)) < 0) return r;
  if ((r = writeU16Item(s, 0x3B05, 0x0102)) < 0) return r;
  if (primary_package_ && (r = writeLabel(s, 0x3B08, primary_package_->data(), 16)) < 0) return r;
  if ((r = writeBatchItem(s, 0x3B06, identifications_)) < 0) return r;
  if ((r = writeLabel(s, 0x3B03, content_storage_.data(), 16)) < 0) return r;
  if ((r = writeLabel(s, 0x3B09, settings_.operational_pattern.data(), 16)) < 0) return r;
  if ((r = writeBatchItem(s, 0x3B0A, essence_containers_)) < 0) return r;
  return writeBatchItem(s, 0x3B0B, dm_schemes_);
}

// ---- Identification ----------------------------------------------------------------------

CIdentificationSet::CIdentificationSet(CKLVObject* parent) : CKLVObject(labelForName("IdentificationSet"), parent) {
  setInstanceUID(nullptr);
  mxf_timestamp(modified_);
}

void CIdentificationSet::updateValueLength() {
  // The fixed parts come to 84 bytes, counting a 4-byte item header for each text. Text sizes are
  // byte counts, the same ones write() passes along with the data.
  value_length_ = 20 + 20 + 4 + settings_.company_name.size() + 4 + settings_.product_name.size() + 4 +
                  settings_.version_string.size() + 20 + 12;
}

void CIdentificationSet::updateSize(int) { sizeUnpadded(this); }

int CIdentificationSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x3C09, generation_.data(), 16)) < 0) return r;
  const UTFString* texts[3] = {&settings_.company_name, &settings_.product_name, &settings_.version_string};
  // Tags and texts pair up by position, so both arrays must keep the same order.
  const uint16_t tags[3] = {0x3C01, 0x3C02, 0x3C04};
  for (int i = 0; i < 3; ++i) {
    if ((r = writeLabel(s, tags[i], texts[i]->data(), texts[i]->size())) < 0) return r;
  }
  if ((r = writeLabel(s, 0x3C05, settings_.product_uid.data(), 16)) < 0) return r;
  return writeLabel(s, 0x3C06, modified_, 8);
}

// ---- Content storage and essence container data ----------------------------------------

CContentStorageSet::CContentStorageSet(CKLVObject* parent) : CKLVObject(labelForName("ContentStorageSet"), parent) {
  setInstanceUID(nullptr);
}

void CContentStorageSet::updateSize(int) { sizeUnpadded(this); }

int CContentStorageSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeBatchItem(s, 0x1901, packages_)) < 0) return r;
  return writeBatchItem(s, 0x1902, data_);
}

CEssenceContainerSet::CEssenceContainerSet(CKLVObject* parent)
    : CKLVObject(labelForName("EssenceContainerDataSet"), parent) {
  setInstanceUID(nullptr);
}

void CEssenceContainerSet::updateSize(int) { sizeUnpadded(this); }

int CEssenceContainerSet::write(Stream& s) {
  // The linked package UID is a required item, so the write stops before any byte goes out if none
  // has been set.
  if (!linked_) return kMxfBadArgument;
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x2701, linked_->data(), 32)) < 0) return r;
  // CIndexTable::write sends index_sid_ and body_sid_ under these same tags, so the index stream
  // is 1 and the body stream 2, and the index table has to use matching values.
  if ((r = writeU32Item(s, 0x3F06, 1)) < 0) return r;
  return writeU32Item(s, 0x3F07, 2);
}

// ---- Header metadata ---------------------------------------------------------------------

CHeaderMetadata::CHeaderMetadata(CKLVObject* parent, const UMID& material, const UMID& file)
    : CKLVObjectsContainer(parent) {
  setName("HeaderMetadata");
  // The order of creation puts the primer pack ahead of the sets that follow. The links further
  // down need the instance UIDs of these objects, so the objects are made first.
  primer_ = make<CPrimerPack>(this);
  preface_ = make<CPrefaceSet>(this);
  identification_ = make<CIdentificationSet>(this);
  storage_ = make<CContentStorageSet>(this);
  data_ = make<CEssenceContainerSet>(this);
  material_ = make<CPackageSet>(labelForName("MaterialPackageSet"), this);
  file_ = make<CPackageSet>(labelForName("FilePackageSet"), this);
  material_->setPackageUID(material);
  file_->setPackageUID(file);
  preface_->addIdentification(*identification_->getInstanceUID());
  preface_->setContentStorage(*storage_->getInstanceUID());
  storage_->addPackage(*material_->getInstanceUID());
  storage_->addPackage(*file_->getInstanceUID());
  storage_->addEssenceContainerData(*data_->getInstanceUID());
  data_->setLinkedPackage(file_->packageUID());
}

int CHeaderMetadata::write(Stream& s) {
  int r = writeChildren(s);
  if (r < 0) return r;
  return writeFill(s);
}

void CHeaderMetadata::updateSize(int) {
  const uint64_t sum = sizeChildren();
  const uint64_t kl = headerSize();
  // The sum already covers the children's own headers, so one header size is taken off to keep
  // header plus value equal to the sum. The test stops the unsigned subtraction from wrapping when
  // the sum is the smaller one.
  value_length_ = sum >= kl ? sum - kl : 0;
  total_size_ = paddedTotal(sum, Padding::ToGrid, settings_.kag_size);
}

void CHeaderMetadata::setSettings(const KLVSettings& s) {
  CKLVObjectsContainer::setSettings(s);
  // This makes the preface 20 bytes longer, so it has to happen before updateSize.
  if (settings_.profile == 3) preface_->setPrimaryPackage(*file_->getInstanceUID());
}

void CHeaderMetadata::setEditRate(uint32_t num, uint32_t den) {
  material_->setEditRate(num, den);
  file_->setEditRate(num, den);
}

void CHeaderMetadata::setDuration(uint64_t duration) {
  material_->setDuration(duration, -1);
  file_->setDuration(duration, -1);
}

void CHeaderMetadata::setFrameLayout(uint32_t interlaced) { file_->setFrameLayout(interlaced); }
void CHeaderMetadata::setBitRate(uint32_t rate, uint32_t cbr) { file_->setBitRate(rate, cbr); }
void CHeaderMetadata::setPictureHeight(uint32_t h) { file_->setPictureHeight(h); }
void CHeaderMetadata::setMaxGOP(uint16_t v) { file_->setMaxGOP(v); }

}  // namespace QRT_MXF
