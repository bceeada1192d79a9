// A caption record that owns its text: copies copy the text (std::bad_alloc when it cannot be
// copied), the text is freed with the record. The edit data's caption lists hold these.
#pragma once

#include <utility>

#include "CaptionRecord.h"

class OwnedCaption {
 public:
  OwnedCaption() = default;
  explicit OwnedCaption(const CaptionRecord& record) { CopyCaptionRecord(m_record, record); }
  OwnedCaption(const OwnedCaption& other) { CopyCaptionRecord(m_record, other.m_record); }
  OwnedCaption(OwnedCaption&& other) noexcept : m_record(other.m_record) { other.m_record.text = nullptr; }
  OwnedCaption& operator=(OwnedCaption other) noexcept {
    std::swap(m_record, other.m_record);
    return *this;
  }
  ~OwnedCaption() { FreeCaptionRecord(m_record); }

  CaptionRecord& Record() { return m_record; }
  const CaptionRecord& Record() const { return m_record; }

 private:
  CaptionRecord m_record;
};
