#include "CaptionList.h"

#include "zdfunctors.h"

const CaptionRecord& CaptionList::FindRemoved(const BSTR text, const TimeRange& range,
                                              const CaptionRecord& fallback) const {
  const zdfunctors::float_equal equal;
  for (const CaptionRecord& r : m_records) {
    if (equal(static_cast<float>(r.start), range.ctStart) && equal(static_cast<float>(r.end), range.ctEnd) &&
        VarBstrCmp(text, r.text, 0x400, 0) == VARCMP_EQ)
      return r;
  }
  return fallback;
}
