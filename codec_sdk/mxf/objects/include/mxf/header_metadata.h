// The header metadata: primer pack, preface, identification, content storage, essence
// container data and the two packages, linked by their UIDs and written as one padded block.
#pragma once

#include "mxf/klv.h"
#include "mxf/packages.h"
#include "mxf/primer_rip.h"

namespace QRT_MXF {

// Root of the UID links: it holds the UIDs of the identification sets, of the content storage and,
// when given, of the primary package. The setters store copies, so a link must be set from the
// target's final instance UID; changing that UID later does not update the link.
class CPrefaceSet : public CKLVObject {
 public:
  explicit CPrefaceSet(CKLVObject* parent);
  void addIdentification(const UUID& uid) { identifications_.add(uid); }
  void setContentStorage(const UUID& uid) { content_storage_ = uid; }
  void setPrimaryPackage(const UUID& uid) { primary_package_ = std::make_unique<UUID>(uid); }
  // A label already in the batch is skipped. A new one lengthens the batch by 16 bytes, so a value
  // length computed before the call is stale until updateValueLength runs again.
  void addEssenceContainer(const UL& label) {
    if (!essence_containers_.contains(label)) essence_containers_.add(label);
  }
  const ULBatch& essenceContainers() const { return essence_containers_; }
  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  uint8_t modified_[8] = {};
  // Null until a primary package is set. A default UUID could not express that, because its
  // constructor draws a new UID.
  std::unique_ptr<UUID> primary_package_;
  ULBatch identifications_;
  // Starts as a new UID that matches no set, until setContentStorage replaces it.
  UUID content_storage_;
  ULBatch essence_containers_;
  ULBatch dm_schemes_;
};

class CIdentificationSet : public CKLVObject {
 public:
  explicit CIdentificationSet(CKLVObject* parent);
  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  UUID generation_;
  uint8_t modified_[8] = {};
};

class CContentStorageSet : public CKLVObject {
 public:
  explicit CContentStorageSet(CKLVObject* parent);
  void addPackage(const UUID& uid) { packages_.add(uid); }
  void addEssenceContainerData(const UUID& uid) {
    if (!data_.contains(uid)) data_.add(uid);
  }
  // The instance UID item takes 4 + 16 bytes and each batch item 4 + 8 + 16n. Two packages and one
  // data set give 20 + 4 + 40 + 4 + 24 = 92.
  void updateValueLength() override { value_length_ = 20 + 4 + packages_.length() + 4 + data_.length(); }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  ULBatch packages_;
  ULBatch data_;
};

class CEssenceContainerSet : public CKLVObject {
 public:
  explicit CEssenceContainerSet(CKLVObject* parent);
  // Keeps the address, not a copy: the UMID must outlive its last use here, and the link must be
  // set again if the package replaces its UMID object.
  void setLinkedPackage(const UMID* umid) { linked_ = umid; }
  // Fixed at 72 bytes: instance UID 4 + 16, the linked UMID 4 + 32, and two 4-byte values with
  // their 4-byte item headers.
  void updateValueLength() override { value_length_ = 20 + 36 + 8 + 8; }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  const UMID* linked_ = nullptr;  // the file package's own UMID, not owned
};

class CHeaderMetadata : public CKLVObjectsContainer {
 public:
  CHeaderMetadata(CKLVObject* parent, const UMID& material, const UMID& file);

  int write(Stream& s) override;
  void updateSize(int reset) override;
  void setSettings(const KLVSettings& s) override;
  void setEditRate(uint32_t num, uint32_t den);
  void setDuration(uint64_t duration);
  void setFrameLayout(uint32_t interlaced);
  void setBitRate(uint32_t rate, uint32_t cbr);
  void setPictureHeight(uint32_t h);
  void setMaxGOP(uint16_t v);

  CPrimerPack* primer() const { return primer_; }
  CPrefaceSet* preface() const { return preface_; }
  CIdentificationSet* identification() const { return identification_; }
  CContentStorageSet* contentStorage() const { return storage_; }
  CEssenceContainerSet* essenceContainerData() const { return data_; }
  CPackageSet* materialPackage() const { return material_; }
  CPackageSet* filePackage() const { return file_; }

 private:
  // These seven pointers have no initializers, so the constructor must set each one; the accessors
  // return them unchecked.
  CPrimerPack* primer_;
  CPrefaceSet* preface_;
  CIdentificationSet* identification_;
  CContentStorageSet* storage_;
  CEssenceContainerSet* data_;
  CPackageSet* material_;
  CPackageSet* file_;
};

}  // namespace QRT_MXF
