// Caption adds, removals, cuts, searches and list hand-overs from any bytes: the list stays
// sorted by start, a removal or cut takes exactly one record, every text handed out is the
// caller's (ASan sees a double free or a leak), a copy of the source stays independent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditMediaVideoSource.h"
#include "ZDDebugLog.h"

namespace {

void Quiet(const char*, int, const char*) {}

// A byte spans 0 to 31.875 in eighths, a little past the 30 given to the source, or 0 to 2.55 in
// hundredths, where range ends crowd together.
float Time(uint8_t v, bool fine) { return fine ? v / 100.0f : v / 8.0f; }

void CheckSorted(const EditMediaVideoSource& src) {
  std::vector<CaptionRecord> records;
  src.GetCaptions(records);
  // Starts are compared as floats, the precision the ranges come in; equal starts are accepted.
  for (size_t i = 1; i < records.size(); ++i)
    if (static_cast<float>(records[i].start) < static_cast<float>(records[i - 1].start)) abort();
  src.GetCaptions(records);  // frees what it held
  for (CaptionRecord& r : records) FreeCaptionRecord(r);
}

}  // namespace

// Each step takes four bytes: operation, two times and a text index. The high bit of the first
// picks the fine grid, its value modulo 8 the case. The two times are not put in order, so
// reversed ranges occur as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDSetAssertObserver(&Quiet);
  EditMediaVideoSource src(30);
  const char16_t* texts[] = {u"a", u"A", u"bb", u""};
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint8_t op = data[i];
    const bool fine = op & 0x80;
    const TimeRange range{Time(data[i + 1], fine), Time(data[i + 2], fine)};
    BSTR text = SysAllocString(texts[data[i + 3] % 4]);
    const size_t before = src.CaptionCount();
    switch (op % 8) {
      case 0:
      case 1: {
        LOGFONTW font{};
        // Fills the whole face name without a terminator, so code that reads it as a
        // null-terminated string would run past the array.
        for (int j = 0; j < LF_FACESIZE; ++j) font.lfFaceName[j] = static_cast<char16_t>(u'a' + (data[i + 3] + j) % 26);
        src.AddCaption(text, op, 0.1, 0.2, 0.3, 0.4, 1, 2, font, range);
        if (src.CaptionCount() != before + 1) abort();
        break;
      }
      case 2: {
        const bool removed = src.RemoveCaption(text, range);
        if (src.CaptionCount() != before - (removed ? 1 : 0)) abort();
        break;
      }
      case 3: {
        TimeRange found{};
        BSTR cut = nullptr;
        const bool any = src.CutCaption(range, found, &cut);
        if (src.CaptionCount() != before - (any ? 1 : 0) || any != (cut != nullptr)) abort();
        SysFreeString(cut);
        break;
      }
      case 4: {
        BSTR at = nullptr;
        src.GetCaptionAt(range.ctStart, &at);
        // A text is demanded even where no caption lies, so null is a failure here.
        if (!at) abort();
        SysFreeString(at);
        // Zeroed first, so there is no stray text pointer to free when nothing is found.
        CaptionRecord r{};
        src.GetCaptionRecordAt(range.ctStart, r);
        FreeCaptionRecord(r);
        TimeRange found{};
        src.GetCaptionRangeAt(range.ctStart, found);
        break;
      }
      case 5: {
        BSTR in = nullptr;
        src.GetCaptionTextIn(range, &in);
        SysFreeString(in);
        BSTR fmt = nullptr;
        double x, y, w, h;
        ULONG va, ha, color;
        LOGFONTW font;
        src.GetCaptionFormatIn(range, &fmt, &x, &y, &w, &h, &va, &ha, &color, &font);
        SysFreeString(fmt);
        break;
      }
      case 6: {
        // The copy is changed and then destroyed at the end of this case. The source is walked
        // again afterwards, so texts shared between the two would show.
        EditMediaVideoSource copy(src);
        TimeRange found{};
        copy.CutCaption(range, found, nullptr);
        copy.RemoveCaption(text, range);
        if (src.CaptionCount() != before) abort();
        break;
      }
      default: {
        std::vector<CaptionRecord> records;
        src.GetCaptions(records);
        // The local records are freed right after, so the source has to keep texts of its own.
        src.SetCaptions(records);
        for (CaptionRecord& r : records) FreeCaptionRecord(r);
        break;
      }
    }
    SysFreeString(text);
    CheckSorted(src);
  }
  ZDSetAssertObserver(nullptr);
  return 0;
}
