/*
 * Assembles one edit unit from a system item, a picture element and numbered sound elements, and
 * measures them for the layout. The constructor creates the system item first, and add_element
 * appends the rest as children. Adding a picture restarts the sound numbering, so the picture goes
 * in before its sounds.
 */
#include "mxf/edit_unit.h"

#include <cstring>

namespace QRT_MXF {

namespace {
// Sound element key; byte 13 carries the element count, byte 15 the element number.
const uint8_t kSound[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                            0x0D, 0x01, 0x03, 0x01, 0x16, 0x02, 0x03, 0x00};
bool countFits(int count) { return count >= 1 && count <= 127; }
}  // namespace

CEditUnit::CEditUnit(CKLVObject* parent, SystemItemCounters& counters) : CKLVObjectsContainer(parent) {
  setName("EditUnit");
  system_ = make<CSystemMetadataPack>(labelForName("SystemMetadataPack"), this, counters);
}

void CEditUnit::set_edit_rate(uint32_t num, uint32_t) {
  if (system_) system_->setContentPackageRate(num);
}

// The caller keeps its buffer: this overload copies the bytes and hands the copy to the one below,
// which takes ownership.
int CEditUnit::add_element(const uint8_t* d, const uint8_t* data, uint64_t size, int count) {
  std::unique_ptr<uint8_t[]> copy;
  if (data && size) {
    copy.reset(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
  }
  return add_element(d, std::move(copy), size, count);
}

int CEditUnit::add_element(const uint8_t* d, ElementBytes data, uint64_t size, int count) {
  if (!d) return kMxfBadArgument;
  if (equal_bytes(d, labelForName("PictureData"), 16)) {
    picture_ = make<CDataItem>(labelForName("PictureElement"), this, std::move(data), size);
    sound_count_ = 0;
    return kMxfOk;
  }
  if (equal_bytes(d, labelForName("SoundData"), 16)) {
    if (!countFits(count)) return kMxfBadArgument;
    uint8_t key[16];
    std::memcpy(key, kSound, 16);
    key[13] = static_cast<uint8_t>(count);
    // Four calls with a count of 4 give keys with 04 in byte 13 and 00 to 03 in byte 15.
    key[15] = static_cast<uint8_t>(sound_count_);
    make<CDataItem>(key, this, std::move(data), size);
    ++sound_count_;
  }
  // A label of neither kind adds nothing and still reports success.
  return kMxfOk;
}

uint64_t CEditUnit::system_item_size() {
  if (!system_) return 0;
  system_->updateSize(1);
  return system_->getTotalSize();
}

uint64_t CEditUnit::sound_element_size(int count) {
  if (!countFits(count)) return 0;
  uint8_t key[16];
  std::memcpy(key, kSound, 16);
  key[13] = static_cast<uint8_t>(count);
  for (auto& c : children_) {
    // Comparing 15 bytes leaves out the element number, so the first sound element with this count
    // answers for its siblings.
    if (c->getKey() && equal_bytes(c->getKey()->data(), key, 15)) {
      c->updateSize(1);
      return c->getTotalSize();
    }
  }
  return 0;
}

// Mode 0 gives the size of system item plus picture, which is where the sound begins; mode 1 gives
// the size of the remaining children. updateSize runs before each read so that the totals are
// current.
uint64_t CEditUnit::layout_offset(int mode) {
  if (mode == 0) {
    uint64_t v = system_item_size();
    if (picture_) {
      picture_->updateSize(1);
      v += picture_->getTotalSize();
    }
    return v;
  }
  if (mode == 1) {
    uint64_t v = 0;
    for (auto& c : children_) {
      if (c.get() == system_ || c.get() == picture_) continue;
      c->updateSize(1);
      v += c->getTotalSize();
    }
    return v;
  }
  return 0;
}

}  // namespace QRT_MXF
