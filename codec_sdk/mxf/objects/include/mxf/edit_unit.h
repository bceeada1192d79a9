// One content package of the body: system item, the picture element of one frame and the
// sound elements that belong to it.
#pragma once

#include "mxf/system_item.h"

namespace QRT_MXF {

class CEditUnit : public CKLVObjectsContainer {
 public:
  CEditUnit(CKLVObject* parent, SystemItemCounters& counters);

  void set_edit_rate(uint32_t num, uint32_t den);
  // Picture or sound element by its data definition; other labels add nothing. The sound key
  // carries the element count (1 to 127) in byte 13; 0, or -30 for a count outside that.
  int add_element(const uint8_t* data_definition, const uint8_t* data, uint64_t size, int element_count);
  // The same, the element taking the bytes over (allocated with new[]) instead of a copy.
  int add_element(const uint8_t* data_definition, ElementBytes data, uint64_t size, int element_count);
  uint64_t system_item_size();
  uint64_t sound_element_size(int element_count);
  // Mode 0: offset of the first sound element; mode 1: all sound elements; else 0.
  uint64_t layout_offset(int mode);

  CSystemMetadataPack* systemItem() const { return system_; }
  CDataItem* picture() const { return picture_; }
  int soundCount() const { return sound_count_; }
  uint32_t gop_start = 0;

 private:
  CSystemMetadataPack* system_ = nullptr;
  CDataItem* picture_ = nullptr;
  int sound_count_ = 0;
};

}  // namespace QRT_MXF
