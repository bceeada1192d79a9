/*
 * Builds an index table segment from fixed items, an optional delta entry array for the elements
 * of an edit unit and an optional array of index entries. Both arrays are created on demand.
 * updateSize must run before write, since it also rebuilds the delta entries from the current
 * offsets and counts; write sends the lists as it finds them and ends with the fill.
 */
#include "mxf/index_table.h"

#include <new>

namespace QRT_MXF {

// Starts from an empty list, so repeated calls give the same result. With a sound size of 6000 and
// a count of 4 the sound deltas are 0, 6000, 12000 and 18000; any other count yields just the
// first two.
void CDeltaEntryArray::rebuild() {
  entries.clear();
  entries.push_back({0, 0, 0});
  entries.push_back({-1, 0, picture_offset});
  entries.push_back({0, 1, 0});
  entries.push_back({0, 1, sound_element_size});
  if (sound_element_count == 4) {
    entries.push_back({0, 1, 2 * sound_element_size});
    entries.push_back({0, 1, 3 * sound_element_size});
  }
}

CIndexTable::CIndexTable(CKLVObject* parent) : CKLVObject(parent) {}

CIndexTable::CIndexTable(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {}

int CIndexTable::createDeltaEntryArray() {
  delta_.reset();
  try {
    delta_ = std::make_unique<CDeltaEntryArray>();
    delta_->rebuild();
  } catch (const std::bad_alloc&) {
    delta_.reset();
    return kMxfNoMemory;
  }
  return kMxfOk;
}

int CIndexTable::addDeltaEntry(const DeltaEntry& e) {
  if (!delta_) {
    int r = createDeltaEntryArray();
    if (r < 0) return r;
  }
  delta_->entries.push_back(e);
  return kMxfOk;
}

int CIndexTable::addIndexEntry(const IndexEntry& e) {
  if (!index_) index_ = std::make_unique<CIndexEntryArray>();
  // The item length is a 16-bit field holding 8 + 15 * m, so it can describe 4368 entries at most.
  // A full table refuses the entry and stays unchanged.
  if (index_->entries.size() >= kMaxIndexEntries) return kMxfBadArgument;
  index_->entries.push_back(e);
  return kMxfOk;
}

void CIndexTable::updateValueLength() {
  // 80 is the sum of seven items: the 20-byte UID, three of 12 and three of 8. An array adds 12
  // for its item header, count and element size, so four delta entries take 12 + 24 = 36.
  uint64_t v = 80;
  if (settings_.profile == 0) v += 5;
  if (delta_) {
    delta_->rebuild();
    v += 12 + 6 * delta_->entries.size();
  }
  if (index_) v += 12 + 15 * index_->entries.size();
  value_length_ = v;
}

void CIndexTable::updateSize(int) {
  updateValueLength();
  const uint64_t content = headerSize() + value_length_;
  total_size_ = settings_.profile == 0 ? paddedTotal(content, Padding::AlwaysFill, settings_.kag_size)
                                       : alignUp(content, settings_.kag_size);
}

int CIndexTable::write(Stream& s) {
  int r = CKLVObject::write(s);  // key and length; the segment writes its own UID item
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x3C0A, segment_uid_.data(), 16)) < 0) return r;
  if ((r = writeRationalItem(s, 0x3F0B, rate_num_, rate_den_)) < 0) return r;
  if ((r = writeU64Item(s, 0x3F0C, start_position_)) < 0) return r;
  if ((r = writeU64Item(s, 0x3F0D, duration_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3F05, edit_unit_byte_count_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3F06, index_sid_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3F07, body_sid_)) < 0) return r;
  if (settings_.profile == 0 && (r = writeU8Item(s, 0x3F08, slice_count_)) < 0) return r;
  if (delta_) {
    const auto n = static_cast<uint32_t>(delta_->entries.size());
    if ((r = writeItemHeader(s, 0x3F09, static_cast<uint16_t>(8 + 6 * n))) < 0) return r;
    if ((r = s.writeUInt32(n)) < 0 || (r = s.writeUInt32(6)) < 0) return r;
    for (const auto& e : delta_->entries) {
      // The cast keeps the bit pattern, so the -1 that rebuild() stores goes out as 0xFF.
      if ((r = s.writeUInt8(static_cast<uint8_t>(e.pos_table_index))) < 0) return r;
      if ((r = s.writeUInt8(e.slice)) < 0) return r;
      if ((r = s.writeUInt32(e.element_delta)) < 0) return r;
    }
  }
  if (index_) {
    const auto m = static_cast<uint32_t>(index_->entries.size());
    if ((r = writeItemHeader(s, 0x3F0A, static_cast<uint16_t>(8 + 15 * m))) < 0) return r;
    if ((r = s.writeUInt32(m)) < 0 || (r = s.writeUInt32(15)) < 0) return r;
    for (const auto& e : index_->entries) {
      if ((r = s.writeUInt8(static_cast<uint8_t>(e.temporal_offset))) < 0) return r;
      if ((r = s.writeUInt8(static_cast<uint8_t>(e.key_frame_offset))) < 0) return r;
      if ((r = s.writeUInt8(e.flags)) < 0) return r;
      if ((r = s.writeUInt64(e.stream_offset)) < 0) return r;
      if ((r = s.writeUInt32(e.slice_offset)) < 0) return r;
    }
  }
  return writeFill(s);
}

}  // namespace QRT_MXF
