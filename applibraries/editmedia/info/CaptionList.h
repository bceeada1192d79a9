// A copy of a video source's caption list that frees its texts with it.
#pragma once

#include <vector>

#include "CaptionRecord.h"
#include "EditMediaVideoSource.h"
#include "TimeRange.h"

class CaptionList {
 public:
  explicit CaptionList(const EditMediaVideoSource& source) { source.GetCaptions(m_records); }
  CaptionList(const CaptionList&) = delete;
  CaptionList& operator=(const CaptionList&) = delete;
  ~CaptionList() {
    for (CaptionRecord& r : m_records) FreeCaptionRecord(r);
  }

  size_t size() const { return m_records.size(); }
  const CaptionRecord& operator[](size_t i) const { return m_records[i]; }

  // The index of the first record with this text over this range (as the video source
  // matches a caption to remove); `fallback` when none.
  size_t FindRemoved(const BSTR text, const TimeRange& range, size_t fallback) const;

 private:
  std::vector<CaptionRecord> m_records;
};
