// Index table segments: where each edit unit of a body partition starts and where its
// elements lie inside it.
#pragma once

#include <memory>
#include <vector>

#include "mxf/klv.h"

namespace QRT_MXF {

struct DeltaEntry {
  int8_t pos_table_index = 0;
  uint8_t slice = 0;
  uint32_t element_delta = 0;
};

struct IndexEntry {
  int8_t temporal_offset = 0;
  int8_t key_frame_offset = 0;
  uint8_t flags = 0;
  uint64_t stream_offset = 0;
  uint32_t slice_offset = 0;
};

class CDeltaEntryArray {
 public:
  virtual ~CDeltaEntryArray() = default;
  // The entries follow from the layout: system item, picture, then two or four sound elements.
  void rebuild();
  uint32_t picture_offset = 512;
  uint32_t sound_element_size = 0;
  uint8_t sound_element_count = 0;
  std::vector<DeltaEntry> entries;
};

class CIndexEntryArray {
 public:
  virtual ~CIndexEntryArray() = default;
  std::vector<IndexEntry> entries;
};

// Item lengths are 16 bits: a segment holds at most this many index entries.
constexpr size_t kMaxIndexEntries = (65535 - 8) / 15;

class CIndexTable : public CKLVObject {
 public:
  explicit CIndexTable(CKLVObject* parent);
  CIndexTable(const uint8_t* key, CKLVObject* parent);

  virtual void setSegmentInstanceUID(const UUID& uid) { segment_uid_ = uid; }
  const UUID& segmentInstanceUID() const { return segment_uid_; }

  void setEditRate(uint32_t num, uint32_t den) {
    rate_num_ = num;
    rate_den_ = den;
  }
  void setIndexStartPosition(uint64_t v) { start_position_ = v; }
  void setIndexDuration(uint64_t v) { duration_ = v; }
  void setEditUnitByteCount(uint32_t v) { edit_unit_byte_count_ = v; }
  void setIndexSID(uint32_t v) { index_sid_ = v; }
  void setBodySID(uint32_t v) { body_sid_ = v; }
  uint64_t indexStartPosition() const { return start_position_; }
  uint64_t indexDuration() const { return duration_; }

  int createDeltaEntryArray();
  CDeltaEntryArray* deltaEntries() { return delta_.get(); }
  CIndexEntryArray* indexEntries() { return index_.get(); }
  int addDeltaEntry(const DeltaEntry& e);
  // -30 once the segment is full (kMaxIndexEntries): the writer starts a new segment.
  int addIndexEntry(const IndexEntry& e);

  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  UUID segment_uid_;
  uint32_t rate_num_ = 0, rate_den_ = 0;
  uint64_t start_position_ = 0, duration_ = 0;
  uint32_t edit_unit_byte_count_ = 0;
  uint32_t index_sid_ = 1, body_sid_ = 2;
  uint8_t slice_count_ = 1;
  std::unique_ptr<CDeltaEntryArray> delta_;
  std::unique_ptr<CIndexEntryArray> index_;
};

}  // namespace QRT_MXF
