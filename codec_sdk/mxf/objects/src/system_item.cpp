/*
 * Writes the per-frame system item, a metadata pack with a package metadata set inside, and the
 * essence elements. Constructing a pack draws the continuity number, timecode and UMID bytes from
 * the caller's SystemItemCounters and advances them, so packs must be constructed in stream order,
 * once per frame. Packs and elements then pad themselves to the grid through writeFill().
 */
#include "mxf/system_item.h"

#include <cstring>

namespace QRT_MXF {

// Adds one to a two-digit BCD byte: 0x09 becomes 0x10, 0x59 becomes 0x60, and 0x99 wraps to 0.
uint8_t bcdIncrement(uint8_t v) {
  if (v >= 0x99) return 0;
  if ((v & 0x0F) >= 9) return static_cast<uint8_t>((v & 0xF0) + 0x10);
  return static_cast<uint8_t>(v + 1);
}

namespace {
// Seconds carry into minutes and minutes into hours, as SMPTE 12M timecode.
void advanceSecond(SystemItemCounters& c) {
  c.seconds = bcdIncrement(c.seconds);
  if (c.seconds < 0x60) return;
  c.seconds = 0;
  c.minutes = bcdIncrement(c.minutes);
  if (c.minutes < 0x60) return;
  c.minutes = 0;
  c.hours = bcdIncrement(c.hours);
  if (c.hours >= 0x24) c.hours = 0;
}

const uint8_t kUmidTemplate[64] = {
    0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x43, 0x33, 0x00, 0x00, 0x00,
    0x78, 0xe9, 0x21, 0x00, 0x77, 0x31, 0x05, 0x80, 0x08, 0x00, 0x46, 0x02, 0x01, 0x18, 0xf0, 0x01,
    0x07, 0x5e, 0x7a, 0x08, 0x77, 0x31, 0x05, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

const char* const kMarkNames[4] = {"_RecStart", "_ShotMark1", "_ShotMark2", "_KeyFrame"};
}  // namespace

// ---- Package metadata set ----------------------------------------------------------------

CPackageMetadataSet::CPackageMetadataSet(const uint8_t* key, CKLVObject* parent, SystemItemCounters& c)
    : CKLVObject(key, parent) {
  umid_.set(kUmidTemplate);
  // umid_a runs from 0 to 3, giving 0x07, 0x47, 0x87 and 0xC7 in byte 32. A fifth step would
  // overflow the byte, so it restarts at 0 and byte 33 goes up by one, from 0x5E to 0x5F the first
  // time.
  if (c.umid_a + 1 > 4) {
    c.umid_b = static_cast<uint8_t>(c.umid_b + 1);
    c.umid_a = 0;
  }
  umid_.setByte(32, static_cast<uint8_t>(0x40 * c.umid_a + 7));
  umid_.setByte(33, static_cast<uint8_t>(0x5E + c.umid_b));
  ++c.umid_a;
}

// Types 0 to 3 index kMarkNames, and 7 means no mark. The choice changes the value length, so make
// it before updateSize().
int CPackageMetadataSet::setMark(int type) {
  if (type == 7) {
    mark_ = 7;
    mark_name_ = nullptr;
    return kMxfOk;
  }
  if (type < 0 || type > 3) return kMxfBadArgument;
  mark_ = type;
  mark_name_ = kMarkNames[type];
  if (key_) key_->setByte(15, 0x02);
  return kMxfOk;
}

void CPackageMetadataSet::updateValueLength() {
  // Items here have a 3-byte header, a 1-byte tag and a 2-byte length. "_RecStart" adds 3 + 16 + 1
  // + 9 = 29 to the basic 67, giving 96.
  value_length_ = 3 + 64;
  if (mark_name_) value_length_ += 3 + 16 + 1 + std::strlen(mark_name_);
}

void CPackageMetadataSet::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CPackageMetadataSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = s.writeUInt8(0x83)) < 0 || (r = s.writeUInt16(64)) < 0) return r;
  if ((r = s.writeBytes(umid_.data(), 64)) < 0) return r;
  if (!mark_name_) return r;
  const auto n = static_cast<uint8_t>(std::strlen(mark_name_));
  if ((r = s.writeUInt8(0x88)) < 0 || (r = s.writeUInt16(static_cast<uint16_t>(16 + 1 + n))) < 0) return r;
  if ((r = s.writeBytes(labelForName("EssenceMark"), 16)) < 0) return r;
  if ((r = s.writeUInt8(n)) < 0) return r;
  return s.writeBytes(mark_name_, n);
}

// ---- System metadata pack ----------------------------------------------------------------

CSystemMetadataPack::CSystemMetadataPack(const uint8_t* key, CKLVObject* parent, SystemItemCounters& c)
    : CKLVObjectsContainer(key, parent), counters_(c) {
  label_.set(labelForName("MultipleEC"));
  continuity_ = c.continuity++;
  user_stamp_.setByte(0, 0x81);
  // The frame is checked before it is stamped and advanced afterwards. With last_frame at 0x24,
  // frame 0x24 is still stamped; the next pack finds 0x25, starts again at 0 and carries into the
  // seconds.
  if (c.frame > c.last_frame) {
    c.frame = 0;
    advanceSecond(c);
  }
  user_stamp_.setByte(1, c.frame);
  user_stamp_.setByte(2, c.seconds);
  user_stamp_.setByte(3, c.minutes);
  user_stamp_.setByte(4, c.hours);
  c.frame = bcdIncrement(c.frame);
  metadata_ = make<CPackageMetadataSet>(labelForName("PackageMetadataSet"), this, c);
  setName("SystemMetadataPack");
}

void CSystemMetadataPack::setContentPackageRate(uint32_t numerator) {
  switch (numerator) {
    // last_frame is the BCD number of the final frame in a second, one below the rounded rate.
    // Other numerators leave both values alone.
    case 30000: rate_ = 7, counters_.last_frame = 0x29; break;
    case 25: rate_ = 4, counters_.last_frame = 0x24; break;
    case 24000: rate_ = 3, counters_.last_frame = 0x23; break;
    default: break;
  }
}

void CSystemMetadataPack::updateSize(int) {
  const uint64_t kl = headerSize();
  // The pack's own fields add up to 3 + 4 + 16 + 17 + 17 = 57 bytes.
  const uint64_t content = kl + 57 + sizeChildren();
  value_length_ = content - kl;
  total_size_ = paddedTotal(content, Padding::ToGrid, settings_.kag_size);
}

int CSystemMetadataPack::write(Stream& s) {
  int r = CKLVObject::write(s);  // the length field carries the pack's own 57 bytes
  if (r < 0) return r;
  if ((r = s.writeUInt8(0x5C)) < 0 || (r = s.writeUInt8(rate_)) < 0 || (r = s.writeUInt8(0)) < 0) return r;
  if ((r = s.writeUInt16(0)) < 0 || (r = s.writeUInt16(continuity_)) < 0) return r;
  if ((r = s.writeBytes(label_.data(), 16)) < 0) return r;
  if ((r = s.writeBytes(creation_stamp_.data(), 17)) < 0) return r;
  if ((r = s.writeBytes(user_stamp_.data(), 17)) < 0) return r;
  if ((r = writeChildren(s)) < 0) return r;
  // CKLVObject::write() left value_length_ at 57, but writeFill() must also subtract the children.
  // With an 87-byte child and a grid of 512, the fill is 512 - 40 - 144 = 328; without this call
  // it would be 87 bytes too long.
  updateSize(1);
  return writeFill(s);
}

// ---- Essence elements ------------------------------------------------------------------

CDataItem::CDataItem(const uint8_t* key, CKLVObject* parent, const uint8_t* data, uint64_t size)
    : CDataItem(key, parent, std::vector<uint8_t>(data ? data : nullptr, data ? data + size : nullptr)) {}

CDataItem::CDataItem(const uint8_t* key, CKLVObject* parent, std::vector<uint8_t> data)
    : CKLVObject(key, parent), data_(std::move(data)), bytes_(data_.data()), size_(data_.size()) {}

CDataItem::CDataItem(const uint8_t* key, CKLVObject* parent, ElementBytes data, uint64_t size)
    : CKLVObject(key, parent), owned_(std::move(data)), bytes_(owned_.get()), size_(owned_ ? size : 0) {}

void CDataItem::updateSize(int) {
  updateValueLength();
  const bool picture = key_ && equal_bytes(key_->data(), labelForName("PictureElement"), 16);
  // AlwaysFill puts a fill item after every element when a grid is in force. A 2028-byte picture
  // with a 20-byte header ends exactly on 2048 and still grows to 4096.
  total_size_ = paddedTotal(headerSize() + value_length_, Padding::AlwaysFill,
                            picture ? settings_.picture_grid : settings_.element_grid);
}

int CDataItem::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if (size_ && (r = s.writeBytes(bytes_, size_)) < 0) return r;
  return writeFill(s);
}

}  // namespace QRT_MXF
