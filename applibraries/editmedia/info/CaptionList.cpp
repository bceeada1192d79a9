/*
 * Finds the place of a removed caption in a copied list by comparing both range ends within the
 * float tolerance, then the text.
 */
#include "CaptionList.h"

#include "zdfunctors.h"

size_t CaptionList::FindRemoved(const BSTR text, const TimeRange& range, size_t fallback) const {
  const zdfunctors::float_equal equal;
  for (size_t i = 0; i < m_records.size(); ++i) {
    const CaptionRecord& r = m_records[i];
    if (equal(static_cast<float>(r.start), range.ctStart) && equal(static_cast<float>(r.end), range.ctEnd) &&
        VarBstrCmp(text, r.text, 0x400, 0) == VARCMP_EQ)
      return i;
  }
  return fallback;
}
