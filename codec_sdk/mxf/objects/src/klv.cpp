/*
 * Supplies what a KLV (key, length, value) stream is built from: profile settings, label lookup,
 * length encoding, grid padding, the object tree and writers for single items. Sizing and writing
 * are two passes over the same tree. updateSize() runs first and stores total_size_, then write()
 * emits key, length and value, and writeFill() pads up to that stored total. Settings pass from
 * parent to child at construction, and setSettings() pushes later changes down. Stream errors are
 * negative results that end a write at once.
 */
#include "mxf/klv.h"

#include <cstring>
#include <map>
#include <mutex>

#include "tables.h"

namespace QRT_MXF {

// ---- Texts, settings, batches ------------------------------------------------------------

void UTFString::setText(const char* text, uint32_t declared_length) {
  // Each character becomes a two-byte unit with a zero high byte, so "1.00" fills 8 bytes. Longer
  // text is cut at a whole unit, null text leaves only zeros, and the declared length is stored as
  // given rather than taken from the text.
  std::memset(bytes_, 0, sizeof(bytes_));
  size_t n = text ? std::strlen(text) : 0;
  for (size_t i = 0; i < n && 2 * i + 1 < sizeof(bytes_); ++i) {
    bytes_[2 * i] = 0;
    bytes_[2 * i + 1] = static_cast<uint8_t>(text[i]);
  }
  declared_length_ = declared_length;
}

// Accepts profiles 0 and 3 only, and checks before touching s, so a refused call leaves the
// settings as they were. atom has an effect only with profile 3.
int applyProfile(uint32_t profile, KLVSettings* s, int atom) {
  static const uint8_t kOp1a[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
  static const uint8_t kOpAtom[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                                      0x0d, 0x01, 0x02, 0x01, 0x10, 0x02, 0x00, 0x00};
  static const uint8_t kSonyProduct[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03,
                                           0x0e, 0x06, 0x01, 0x20, 0x02, 0x7e, 0x02, 0x00};
  static const uint8_t kP2Product[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x09,
                                         0x0e, 0x0e, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01};
  if (!s) return kMxfBadArgument;
  if (profile != 0 && profile != 3) return kMxfUnsupportedProfile;
  s->profile = profile;
  // A 16-byte key and a 4-byte length put 20 bytes in front of a value. Three of the length bytes
  // hold the number, so the largest value is 16,777,215 bytes.
  s->item_header_size = 4;
  s->key_size = 16;
  s->length_size = 4;
  if (profile == 0) {
    s->kag_size = 512;
    s->operational_pattern.set(kOp1a);
    s->write_random_index_pack = 1;
    s->picture_grid = 2048;
    s->element_grid = 512;
    s->company_name.setText("SONY", 8);
    s->product_name.setText("Opt ", 8);
    s->version_string.setText("1.00", 8);
    s->product_uid.set(kSonyProduct);
  } else {
    // A grid of 1 switches padding off, since paddedTotal() returns the content size unchanged for
    // it.
    s->kag_size = 1;
    s->operational_pattern.set(kOpAtom);
    if (atom) s->operational_pattern.setByte(13, 0x03);
    s->write_random_index_pack = 0;
    s->picture_grid = 1;
    s->element_grid = 1;
    s->company_name.setText("Panasonic", 32);
    s->product_name.setText("P2       ", 32);
    s->version_string.setText("2.0 ", 8);
    s->product_uid.set(kP2Product);
  }
  return kMxfOk;
}

// Keeps the 8-byte header in step with the items: a big-endian count in bytes 0 to 3 and the item
// size, 16, in byte 7. For 258 items the count bytes are 00 00 01 02. Duplicates are not filtered
// out.
void ULBatch::add(const Identifier<16>& item, bool at_front) {
  if (items_.empty()) header_.setByte(7, 16);
  if (at_front) {
    items_.insert(items_.begin(), item);
  } else {
    items_.push_back(item);
  }
  // The whole count word carries the count.
  const auto n = static_cast<uint32_t>(items_.size());
  for (int i = 0; i < 4; ++i) header_.setByte(i, static_cast<uint8_t>(n >> (24 - 8 * i)));
}

bool ULBatch::contains(const Identifier<16>& item) const {
  for (const auto& i : items_) {
    if (i == item) return true;
  }
  return false;
}

int ULBatch::write(Stream& s) const {
  int r = s.writeBytes(header_.data(), 8);
  for (const auto& i : items_) {
    if (r < 0) return r;
    r = s.writeBytes(i.data(), 16);
  }
  return r;
}

// ---- Label names -----------------------------------------------------------------------

const char* labelName(const uint8_t* key) {
  // Only 15 bytes are compared, so keys that differ just in the last byte share a name, and the
  // first matching row wins.
  if (!key) return nullptr;
  for (const auto& row : kLabelNames) {
    if (equal_bytes(row.label, key, 15)) return row.name;
  }
  return nullptr;
}

// An unknown name gives null. An object constructed with that result has no key, and
// CKLVObject::write() refuses it.
const uint8_t* labelForName(const char* name) {
  if (!name) return nullptr;
  for (const auto& row : kLabelNames) {
    if (std::strcmp(row.name, name) == 0) return row.label;
  }
  return nullptr;
}

const UL& namedLabel(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, UL> cache;
  // The lock covers lookup and insertion. The returned reference outlives it because std::map does
  // not move its nodes and no entry is erased here.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, UL(labelForName(name))).first;
  return it->second;
}

// ---- Lengths and grids -------------------------------------------------------------------

void encodeLength(uint8_t* buffer, uint64_t value, uint8_t n) {
  if (n == 0) return;
  // n counts the whole field, this first byte included: with n = 4 a value of 57 becomes 83 00 00
  // 39. Bits that do not fit are dropped, which is why CKLVObject::write() checks lengthFits()
  // beforehand.
  buffer[0] = static_cast<uint8_t>(0x80 + (n - 1));
  for (int i = n - 1; i >= 1; --i) {
    buffer[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t maxLengthFor(uint8_t n) {
  if (n <= 1) return 0;
  // From nine bytes on the full 64-bit range fits; returning here also avoids a shift by 64, which
  // is undefined.
  if (n >= 9) return UINT64_MAX;
  return (n - 1) >= 8 ? UINT64_MAX : ((uint64_t{1} << (8 * (n - 1))) - 1);
}

// The mask needs a grid that is a power of two. 600 on a grid of 512 gives 1111 & ~511 = 1024.
uint64_t alignUp(uint64_t size, uint64_t grid) {
  if (grid <= 1) return size;
  return (size + grid - 1) & ~(grid - 1);
}

// ---- Objects -----------------------------------------------------------------------------

CKLVObject::CKLVObject(CKLVObject* parent) : parent_(parent) {
  if (parent) settings_ = parent->getSettings();
}

CKLVObject::CKLVObject(const uint8_t* key, CKLVObject* parent) : CKLVObject(parent) {
  if (key) {
    key_ = std::make_unique<UL>(key);
    const char* n = labelName(key);
    if (n) name_ = n;
  }
}

CKLVObject::~CKLVObject() = default;

void CKLVObject::setKey(const uint8_t* key) {
  if (key) {
    key_ = std::make_unique<UL>(key);
  } else {
    key_.reset();
  }
}

// Null does not remove the id: it installs a default-constructed one, so write() emits the id item
// after either call.
void CKLVObject::setInstanceUID(const UUID* uid) { uid_ = uid ? std::make_unique<UUID>(*uid) : std::make_unique<UUID>(); }

void CKLVObject::updateSize(int) { total_size_ = headerSize() + (uid_ ? 4 + 16 : 0); }

// A gap can only be closed by a fill item, which needs more than one header's worth of room; a
// smaller gap grows by another grid step. With a 20-byte header and a grid of 512, content of 1010
// leaves 14 bytes, so the total is 1536, not 1024. AlwaysFill also extends content that already
// ends on the grid.
uint64_t CKLVObject::paddedTotal(uint64_t content, Padding rule, uint64_t grid) const {
  if (rule == Padding::None || grid <= 1) return content;
  uint64_t total = alignUp(content, grid);
  uint64_t gap = total - content;
  uint64_t kl = headerSize();
  if (rule == Padding::ToGrid && gap >= 1 && gap <= kl) total += grid;
  if (rule == Padding::AlwaysFill && gap <= kl) total += grid;
  return total;
}

int CKLVObject::writeItemHeader(Stream& s, uint16_t tag, uint16_t length) {
  int r = s.writeUInt16(tag);
  if (r < 0) return r;
  return s.writeUInt16(length);
}

// Emits key, length and, if there is one, the instance UID item. Derived classes call this first
// and append their own items, so updateValueLength() must already count all of those, plus 20
// bytes for the UID item.
int CKLVObject::write(Stream& s) {
  updateValueLength();
  if (!key_) return kMxfBadArgument;
  // A value the length field cannot hold is refused rather than written truncated.
  if (!lengthFits()) return kMxfBadArgument;
  int r = s.writeBytes(key_->data(), settings_.key_size ? settings_.key_size : 16);
  if (r < 0) return r;
  uint8_t ber[9];
  encodeLength(ber, value_length_, settings_.length_size);
  r = s.writeBytes(ber, settings_.length_size);
  if (r < 0 || !uid_) return r;
  r = writeItemHeader(s, 0x3C0A, 16);
  if (r < 0) return r;
  return s.writeBytes(uid_->data(), 16);
}

// A leaf has nothing to search, so a findPath() that tries to step into one ends with null.
CKLVObject* CKLVObject::find(const uint8_t*, const char*, int) { return nullptr; }

int CKLVObject::writeFill(Stream& s) {
  uint64_t kl = headerSize();
  // One header belongs to the object and one to the fill item. For content of 1010 and a total of
  // 1536, used is 20 + 20 + 990 = 1030, and the fill value is 506 bytes. total_size_ and
  // value_length_ must both be current here.
  uint64_t used = 2 * kl + value_length_;
  if (total_size_ <= used) return kMxfOk;
  uint64_t fill = total_size_ - used;
  int r = s.writeBytes(labelForName("Filler"), 16);
  if (r < 0) return r;
  uint8_t ber[9];
  encodeLength(ber, fill, settings_.length_size);
  r = s.writeBytes(ber, settings_.length_size);
  if (r < 0) return r;
  return s.writeBytes(nullptr, fill);
}

// ---- Containers --------------------------------------------------------------------------

CKLVObject* CKLVObjectsContainer::addChild(std::unique_ptr<CKLVObject> child, int at_front) {
  // The container takes ownership; the raw pointer stays valid as long as the child is held, even
  // when the list grows.
  CKLVObject* raw = child.get();
  if (!raw) return nullptr;
  if (at_front) {
    children_.insert(children_.begin(), std::move(child));
  } else {
    children_.push_back(std::move(child));
  }
  return raw;
}

int CKLVObjectsContainer::writeChildren(Stream& s) {
  for (auto& c : children_) {
    int r = c->write(s);
    if (r < 0) return r;
  }
  return kMxfOk;
}

int CKLVObjectsContainer::write(Stream& s) { return writeChildren(s); }

uint64_t CKLVObjectsContainer::sizeChildren() {
  uint64_t sum = 0;
  for (auto& c : children_) {
    // Refreshes the stored size of the child as well, which its writeFill() later depends on.
    c->updateSize(1);
    sum += c->getTotalSize();
  }
  return sum;
}

void CKLVObjectsContainer::updateSize(int reset) {
  // With reset at zero the children are added on top of the previous total.
  if (reset) total_size_ = 0;
  total_size_ += sizeChildren();
}

void CKLVObjectsContainer::setSettings(const KLVSettings& s) {
  settings_ = s;
  for (auto& c : children_) c->setSettings(settings_);
}

// A recursive search looks inside containers but never returns a container itself. Names are
// compared only when the child has no key or none was asked for, so a key mismatch is final.
CKLVObject* CKLVObjectsContainer::find(const uint8_t* key, const char* name, int recursive) {
  for (auto& c : children_) {
    if (c->isContainer() && recursive) {
      // A container without a match does not end the search: the following children are
      // looked at too.
      if (CKLVObject* hit = c->find(key, name, recursive)) return hit;
      continue;
    }
    if (c->getKey() && key) {
      if (equal_bytes(c->getKey()->data(), key, 16)) return c.get();
    } else if (name && c->getName() == name) {
      return c.get();
    }
  }
  return nullptr;
}

CKLVObject* CKLVObjectsContainer::findByKey(const uint8_t* key) {
  if (!key) return nullptr;
  for (auto& c : children_) {
    if (c->getKey() && equal_bytes(c->getKey()->data(), key, 16)) return c.get();
  }
  return nullptr;
}

// Walks a dotted path such as "A.B" one level per segment, without recursion. Empty segments fail,
// and the <= in the loop lets a trailing dot reach that check as an empty name.
CKLVObject* CKLVObjectsContainer::findPath(const char* path) {
  if (!path) return nullptr;
  std::string p(path);
  if (p.size() > 259) return nullptr;
  CKLVObject* current = this;
  size_t start = 0;
  while (current && start <= p.size()) {
    size_t dot = p.find('.', start);
    std::string name = p.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (name.empty() || name.size() > 99) return nullptr;
    current = current->find(labelForName(name.c_str()), name.c_str(), 0);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return current;
}

CKLVObject* CKLVObjectsContainer::findRecursive(const char* name) { return find(labelForName(name), name, 1); }

// ---- Items -------------------------------------------------------------------------------

namespace {
// Local items start with a 2-byte tag and a 2-byte length, so each one costs 4 bytes more than its
// value; the value length sums elsewhere rely on this.
int header(Stream& s, uint16_t tag, uint16_t len) {
  int r = s.writeUInt16(tag);
  return r < 0 ? r : s.writeUInt16(len);
}
}  // namespace

int writeLabel(Stream& s, uint16_t tag, const uint8_t* bytes, size_t n) {
  int r = header(s, tag, static_cast<uint16_t>(n));
  return r < 0 ? r : s.writeBytes(bytes, n);
}
int writeU8Item(Stream& s, uint16_t tag, uint8_t v) {
  int r = header(s, tag, 1);
  return r < 0 ? r : s.writeUInt8(v);
}
int writeU16Item(Stream& s, uint16_t tag, uint16_t v) {
  int r = header(s, tag, 2);
  return r < 0 ? r : s.writeUInt16(v);
}
int writeU32Item(Stream& s, uint16_t tag, uint32_t v) {
  int r = header(s, tag, 4);
  return r < 0 ? r : s.writeUInt32(v);
}
int writeU64Item(Stream& s, uint16_t tag, uint64_t v) {
  int r = header(s, tag, 8);
  return r < 0 ? r : s.writeUInt64(v);
}
int writeRationalItem(Stream& s, uint16_t tag, uint32_t num, uint32_t den) {
  int r = header(s, tag, 8);
  if (r >= 0) r = s.writeUInt32(num);
  return r < 0 ? r : s.writeUInt32(den);
}
int writeBatchItem(Stream& s, uint16_t tag, const ULBatch& batch) {
  int r = header(s, tag, static_cast<uint16_t>(batch.length()));
  return r < 0 ? r : batch.write(s);
}

}  // namespace QRT_MXF
