// Caption helpers of the edit data's tests: texts as BSTRs freed by scope, a caption added
// with a recognisable format, the caption list as (start, end, text) rows.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "EditMediaVideoSource.h"

struct ScopedBstr {
  explicit ScopedBstr(const char16_t* s = nullptr) : b(s ? SysAllocString(s) : nullptr) {}
  ~ScopedBstr() { SysFreeString(b); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  std::u16string Text() const { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
  BSTR b;
};

using CaptionRow = std::tuple<double, double, std::u16string>;

inline std::vector<CaptionRow> CaptionRows(const EditMediaVideoSource& src) {
  std::vector<CaptionRecord> records;
  src.GetCaptions(records);
  std::vector<CaptionRow> out;
  for (CaptionRecord& r : records) {
    out.emplace_back(r.start, r.end, r.text ? std::u16string(r.text, SysStringLen(r.text)) : u"");
    FreeCaptionRecord(r);
  }
  return out;
}

// A font whose face name is `face`, the colour and rectangle derived from `seed`.
inline void AddTestCaption(EditMediaVideoSource& src, const char16_t* text, float s, float e, ULONG seed = 1) {
  ScopedBstr t(text);
  LOGFONTW font{};
  font.lfHeight = -static_cast<int32_t>(seed);
  std::u16string face = u"Face" + std::u16string(1, static_cast<char16_t>(u'A' + seed % 26));
  for (size_t i = 0; i < face.size(); ++i) font.lfFaceName[i] = face[i];
  src.AddCaption(t.b, 0x10000 * seed, 0.1 * seed, 0.2, 0.5, 0.25, seed % 3, seed % 2, font, TimeRange{s, e});
}
