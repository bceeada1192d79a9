// KLV objects: key, BER length and value (SMPTE 336M), padded to the KLV alignment grid with
// a fill item; containers that group them into the tree a file is written from; the coding
// settings of the two profiles; the label-name table; label batches and identification texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base_stream.h"
#include "mxf/identifiers.h"

namespace QRT_MXF {

using Stream = QRT_COMMON::STREAMS::CBaseStream;

// Results beyond the stream's own codes.
constexpr int kMxfOk = 0;
constexpr int kMxfNoMemory = -29;
constexpr int kMxfBadArgument = -30;
constexpr int kMxfUnsupportedProfile = -120;

// UTF-16 text of the identification set: up to 16 characters in 32 bytes; its size is the
// declared length, so the item written is exactly that many bytes.
class UTFString : public Identifier<32> {
 public:
  UTFString() = default;
  UTFString(const char* text, uint32_t declared_length) { setText(text, declared_length); }
  void setText(const char* text, uint32_t declared_length);
  size_t size() const override { return declared_length_ < 32 ? declared_length_ : 32; }
  uint32_t declaredLength() const { return declared_length_; }

 private:
  uint32_t declared_length_ = 0;
};

struct KLVSettings {
  uint32_t profile = 0;  // 0 default (XDCAM), 3 P2
  uint32_t kag_size = 0;
  uint8_t item_header_size = 0;
  uint8_t key_size = 0;
  uint8_t length_size = 0;
  Identifier<16> operational_pattern;
  uint32_t write_random_index_pack = 0;
  uint32_t picture_grid = 0;
  uint32_t element_grid = 0;
  UTFString company_name;
  UTFString product_name;
  UTFString version_string;
  Identifier<16> product_uid;
};

// Fills a record for profile 0 or 3; -120 (record unchanged) for any other profile.
int applyProfile(uint32_t profile, KLVSettings* settings, int atom);

// Batch of labels or UIDs: count and item size (uint32 each), then the items.
class ULBatch {
 public:
  void add(const Identifier<16>& item, bool at_front = false);
  bool contains(const Identifier<16>& item) const;
  size_t count() const { return items_.size(); }
  uint64_t length() const { return 8 + 16ull * items_.size(); }
  const std::vector<Identifier<16>>& items() const { return items_; }
  std::vector<Identifier<16>>& items() { return items_; }
  // Header and items.
  int write(Stream& s) const;

 private:
  Identifier<8> header_;
  std::vector<Identifier<16>> items_;
};

// The label-name table.
const char* labelName(const uint8_t* key);
const uint8_t* labelForName(const char* name);
// Named labels used across the objects.
const UL& namedLabel(const char* name);

// n-byte BER length field (long form always): 0x80 + (n - 1), then the value in n - 1 bytes.
void encodeLength(uint8_t* buffer, uint64_t value, uint8_t n);
// size rounded up to a multiple of the grid (a power of two), with all 64 bits.
uint64_t alignUp(uint64_t size, uint64_t grid);
// Largest value a BER field of n bytes holds.
uint64_t maxLengthFor(uint8_t n);

enum class Padding { None, ToGrid, AlwaysFill };

class CKLVObject {
 public:
  explicit CKLVObject(CKLVObject* parent);
  CKLVObject(const uint8_t* key, CKLVObject* parent);
  virtual ~CKLVObject();
  CKLVObject(const CKLVObject&) = delete;
  CKLVObject& operator=(const CKLVObject&) = delete;

  virtual void setPosition(uint64_t position) { position_ = position; }
  virtual uint64_t getPosition() const { return position_; }
  virtual const UL* getKey() const { return key_.get(); }
  virtual void setKey(const uint8_t* key);
  virtual const std::string& getName() const { return name_; }
  virtual void setName(const std::string& name) { name_ = name; }
  virtual void setInstanceUID(const UUID* uid);
  virtual const UUID* getInstanceUID() const { return uid_.get(); }
  virtual int write(Stream& s);
  virtual uint64_t getValueLength() const { return value_length_; }
  virtual void setValueLength(uint64_t v) { value_length_ = v; }
  virtual void updateSize(int reset);
  virtual void setTotalSize(uint64_t t) { total_size_ = t; }
  virtual uint64_t getTotalSize() const { return total_size_; }
  virtual void setSettings(const KLVSettings& s) { settings_ = s; }
  virtual const KLVSettings& getSettings() const { return settings_; }
  virtual void setLengthSize(uint8_t n) { settings_.length_size = n; }
  virtual CKLVObject* find(const uint8_t* key, const char* name, int recursive);
  virtual void updateValueLength() {}
  virtual int writeFill(Stream& s);
  virtual bool isContainer() const { return false; }

  CKLVObject* parent() const { return parent_; }
  // Key and length field bytes of this object.
  uint64_t headerSize() const { return uint64_t{settings_.key_size} + settings_.length_size; }
  // Total for K + L + value length under a padding rule and grid (the rules of the KAG).
  uint64_t paddedTotal(uint64_t content, Padding rule, uint64_t grid) const;
  // False when the value length does not fit the length field (it would be truncated).
  bool lengthFits() const { return value_length_ <= maxLengthFor(settings_.length_size); }

 protected:
  // Writes a local item header: two tag bytes and the uint16 length.
  static int writeItemHeader(Stream& s, uint16_t tag, uint16_t length);
  uint64_t itemSize(uint64_t value_bytes) const { return settings_.item_header_size + value_bytes; }

  CKLVObject* parent_;
  KLVSettings settings_;
  uint64_t position_ = 0;
  std::unique_ptr<UL> key_;
  std::string name_;
  std::unique_ptr<UUID> uid_;
  uint64_t value_length_ = 0;
  uint64_t total_size_ = 0;
};

class CKLVObjectsContainer : public CKLVObject {
 public:
  explicit CKLVObjectsContainer(CKLVObject* parent) : CKLVObject(parent) {}
  CKLVObjectsContainer(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {}

  int write(Stream& s) override;
  void updateSize(int reset) override;
  void setSettings(const KLVSettings& s) override;
  CKLVObject* find(const uint8_t* key, const char* name, int recursive) override;
  bool isContainer() const override { return true; }
  virtual CKLVObject* findByKey(const uint8_t* key);
  virtual CKLVObject* findPath(const char* path);
  virtual CKLVObject* findRecursive(const char* name);

  // Ownership passes to the container.
  CKLVObject* addChild(std::unique_ptr<CKLVObject> child, int at_front = 0);
  template <class T, class... A>
  T* make(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    addChild(std::move(p));
    return raw;
  }
  const std::vector<std::unique_ptr<CKLVObject>>& children() const { return children_; }

 protected:
  int writeChildren(Stream& s);
  uint64_t sizeChildren();  // sizes every child with reset and returns the sum of totals

  std::vector<std::unique_ptr<CKLVObject>> children_;
};

// Writers of local item values.
int writeLabel(Stream& s, uint16_t tag, const uint8_t* bytes, size_t n);
int writeU8Item(Stream& s, uint16_t tag, uint8_t v);
int writeU16Item(Stream& s, uint16_t tag, uint16_t v);
int writeU32Item(Stream& s, uint16_t tag, uint32_t v);
int writeU64Item(Stream& s, uint16_t tag, uint64_t v);
int writeRationalItem(Stream& s, uint16_t tag, uint32_t num, uint32_t den);
int writeBatchItem(Stream& s, uint16_t tag, const ULBatch& batch);

}  // namespace QRT_MXF
