// The video source's edit ranges: highlights, captioned and sync-sound highlights kept by the
// engine media source, exclusions kept here, and their sections of the user file.
#include <string>
#include <vector>

#include "LogFontText.h"
#include "UserDescriptorFile.h"
#include "VideoUserFile.h"
#include "ZDDebugLog.h"
#include "ZDSource_Video.h"
#include "com/api.h"
#include "win32/text.h"

namespace {

// Moves four kinds of time ranges between the callers, the place each kind lives while the source
// is open, and the sections of a user file. Each load reads its section into a local list first
// and clears the present ranges only after a good read, then adds the new ones through the same
// setter that callers use. The saves of highlights and captions go the other way, through the same
// getters that callers use. With mode 1, the saves of highlights, exclusions and captions first
// merge with what the file holds outside the source's start-stop window; in other modes they write
// the current ranges alone.
HRESULT NewTextFormat(IZDTextFormat** format) {
  *format = nullptr;
  return CoCreateInstance(CLSID_ZDTextFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IZDTextFormat,
                          reinterpret_cast<void**>(format));
}

// The item gets its own copies, so the record still owns its text and the caller still has to free
// it.
videofile::CaptionItem ItemFromRecord(const CaptionRecord& r) {
  videofile::CaptionItem c;
  // The length comes from the BSTR and not from a terminator, so a null character inside the
  // caption does not cut it short. A null text leaves the item's text empty.
  if (r.text) c.text.assign(r.text, SysStringLen(r.text));
  c.start = r.start;
  c.end = r.end;
  c.logfont = LogFontToString(r.font);
  // The colour is kept as a signed number: 0xFF000000 becomes -16777216, and the cast back in
  // RecordFromItem gives the same bits again.
  c.color = static_cast<int>(r.color);
  c.x = r.rectX;
  c.y = r.rectY;
  c.width = r.rectWidth;
  c.height = r.rectHeight;
  c.vertAlign = static_cast<int>(r.vertAlign);
  c.horzAlign = static_cast<int>(r.horAlign);
  return c;
}

// A caption of the file as a record, through a text format given its values in the file's
// order; false when no text format can be made (the caption is then skipped).
bool RecordFromItem(const videofile::CaptionItem& c, CaptionRecord& record) {
  // A false return comes before the record is touched, so callers can pass it to FreeCaptionRecord
  // either way. After true the record owns a text that the caller must free.
  IZDTextFormat* format = nullptr;
  if (FAILED(NewTextFormat(&format)) || !format) return false;
  BSTR logfont = SysAllocStringLen(c.logfont.data(), static_cast<UINT>(c.logfont.size()));
  BSTR text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
  format->put_Color(static_cast<ULONG>(c.color));
  format->put_LogFontStr(logfont);
  format->put_TextRectXCoord(c.x);
  format->put_TextRectYCoord(c.y);
  format->put_TextRectWidth(c.width);
  format->put_TextRectHeight(c.height);
  format->put_VertAlign(static_cast<ULONG>(c.vertAlign));
  format->put_HorAlign(static_cast<ULONG>(c.horzAlign));
  // The record takes its own copy of the text, which is why both strings and the format can be let
  // go straight afterwards.
  TextFormatToRecord(record, format, text, c.start, c.end);
  SysFreeString(logfont);
  SysFreeString(text);
  format->Release();
  return true;
}

}  // namespace

// --- Highlights ----------------------------------------------------------------------------

HRESULT CZDSource_Video::get_HighlightCount(ULONG* pulCount) {
  // Writes the count only on success; on a failure the caller's variable keeps its value, which is
  // why the callers here start theirs at 0.
  if (!pulCount) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // Starting at -1 lets the assertion below notice an engine that reports success without writing
  // a count.
  LONG count = -1;
  hr = m_spZDMS->GetHighlightCount(&count);
  if (FAILED(hr)) return hr;
  // A negative count becomes 0 in the next line. A plain cast would turn -1 into 4294967295, and
  // GetHighlight's range check would then let nearly every index through.
  ZDASSERT(count >= 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

// The empty list is tested before the index, so index 0 with no highlights gives error 104 and not
// 103. Either output pointer may be null, and neither output is written on failure.
HRESULT CZDSource_Video::GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) {
  ULONG count = 0;
  HRESULT hr = get_HighlightCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return SetError(104, "No highlights", E_ACCESSDENIED);
  if (ulIdx >= count) return SetError(103, "ulIdx out-of-range", E_INVALIDARG);
  // The engine takes a signed index, so the value has to fit in a LONG before the cast below.
  ZDASSERT(ulIdx < 0x7FFFFFFF);
  float start = 0, end = 0;
  hr = m_spZDMS->GetHighlight(static_cast<LONG>(ulIdx), &start, &end);
  if (FAILED(hr)) return hr;
  if (plfStart) *plfStart = start;
  if (plfEnd) *plfEnd = end;
  return S_OK;
}

HRESULT CZDSource_Video::SetHighlight(double lfStart, double lfEnd) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // The comparison is negated so that a NaN at either end is refused too, as well as equal or
  // reversed ends.
  if (!(lfStart < lfEnd)) return SetError(103, "lfStart must be smaller than lfEnd", E_INVALIDARG);
  // The engine keeps floats, so a time can come back slightly changed: 0.1 set here is read by
  // GetHighlight as about 0.1000000015.
  return m_spZDMS->AddHighlight(static_cast<float>(lfStart), static_cast<float>(lfEnd));
}

// With no engine object there is nothing to clear, and S_FALSE still counts as success for a
// caller that tests with FAILED.
HRESULT CZDSource_Video::ClearAllHighlights() {
  if (!m_spZDMS) return S_FALSE;
  ULONG count = 0;
  HRESULT hr = get_HighlightCount(&count);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count; ++i) {
    // The loop index is not passed: the same call is made once for each highlight counted
    // beforehand, and relies on the engine taking away one at a time. A failure stops the loop and
    // leaves the rest in place.
    hr = m_spZDMS->RemoveHighlight(0, 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Replaces the highlights with those of the named file, or of the source's own user file as chosen
// by FileOr. The second argument is ignored.
HRESULT CZDSource_Video::LoadHighlightsFromFile(BSTR bsFilename, ULONG) {
  // Without a loaded file nothing is read or cleared (the ranges would be lost).
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  ZDKeeper ranges;
  hr = videofile::ReadRanges(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), u"highlights", false, ranges);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  // Any code but S_OK leaves here before the clearing, even a successful one such as S_FALSE, so
  // the present highlights stay when the read gave nothing to load.
  if (hr != S_OK) return hr;
  hr = ClearAllHighlights();
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < ranges.Size(); ++i) {
    const ZDFreeSeg seg = ranges.GetFreeSeg(i);
    // Going through SetHighlight applies its start-before-end check to the file's ranges too. A
    // refused range is reported and the others still go in, so the load returns S_OK even if some
    // were lost.
    if (FAILED(SetHighlight(seg.start, seg.end)))
      ZDASSERT_MSG("n/a", "Lost highlight [%f, %f]", static_cast<double>(seg.start), static_cast<double>(seg.end));
  }
  return S_OK;
}

// Needs a loaded file in both modes, since the highlights are read back from the engine through
// get_HighlightCount and GetHighlight.
HRESULT CZDSource_Video::SaveHighlightsToFile(BSTR bsFilename, ULONG dwMode) {
  ULONG n = 0;
  HRESULT hr = get_HighlightCount(&n);
  if (FAILED(hr)) return hr;
  ZDKeeper current;
  for (ULONG i = 0; i < n; ++i) {
    double s = 0.0, e = 0.0;
    // A highlight that cannot be read is left out, and the save goes on with the others.
    if (SUCCEEDED(GetHighlight(i, &s, &e))) current.AddFreeSeg(static_cast<float>(s), static_cast<float>(e));
  }
  const std::u16string file = userfile::FileOr(bsFilename, m_cbsUserFile.Str());
  if (dwMode == 1) {
    ZDKeeper fromFile;
    // The result is not looked at, so a file that cannot be read does not stop the save; the merge
    // then works with whatever reached fromFile.
    videofile::ReadRanges(file, u"highlights", false, fromFile);
    // fromFile is both input and output: it goes in with the file's ranges and comes out as the
    // merged list to write. A failure here returns before the file is written.
    hr = MergeRangesOutsideWindow(current, fromFile);
    if (FAILED(hr)) return hr;
    return videofile::WriteRanges(file, u"highlights", u"highlight", fromFile);
  }
  return videofile::WriteRanges(file, u"highlights", u"highlight", current);
}

// Supplies the window for the videofile function of the same name, which does the merging. The
// current ranges are only read; the result replaces the contents of fromFile.
HRESULT CZDSource_Video::MergeRangesOutsideWindow(const ZDKeeper& current, ZDKeeper& fromFile) {
  double start = 0.0, stop = 0.0, duration = 0.0;
  HRESULT hr = get_Start(&start);
  if (FAILED(hr)) return hr;
  hr = get_Stop(&stop);
  if (FAILED(hr)) return hr;
  // Unlike start and stop, a missing duration does not stop the merge: the value stays 0.0 unless
  // get_Duration writes it.
  get_Duration(&duration);
  videofile::MergeRangesOutsideWindow(current, fromFile, start, stop, duration);
  return S_OK;
}

// --- Exclusions ----------------------------------------------------------------------------

HRESULT CZDSource_Video::get_ExclusionCount(ULONG* pulCount) {
  // No loaded file is needed, as the list belongs to this object and not to the engine.
  if (!pulCount) return E_POINTER;
  *pulCount = static_cast<ULONG>(m_Exclusions.Size());
  return S_OK;
}

// Tests in the same order as GetHighlight, so an empty list gives 104 for every index. It asks for
// no loaded file.
HRESULT CZDSource_Video::GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) {
  const ULONG count = static_cast<ULONG>(m_Exclusions.Size());
  if (count == 0) return SetError(104, "No exclusions", E_ACCESSDENIED);
  if (ulIdx >= count) return SetError(103, "ulIdx out-of-range", E_INVALIDARG);
  const ZDFreeSeg seg = m_Exclusions.GetFreeSeg(static_cast<LONG>(ulIdx));
  if (plfStart) *plfStart = seg.start;
  if (plfEnd) *plfEnd = seg.end;
  return S_OK;
}

// Adding does need a loaded file, although counting, reading and clearing exclusions do not.
HRESULT CZDSource_Video::SetExclusion(double lfStart, double lfEnd) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  if (!(lfStart < lfEnd)) return SetError(103, "lfStart must be smaller than lfEnd", E_INVALIDARG);
  m_Exclusions.AddFreeSeg(static_cast<float>(lfStart), static_cast<float>(lfEnd));
  return S_OK;
}

// Cannot fail, so LoadExclusionsFromFile does not look at its result.
HRESULT CZDSource_Video::ClearAllExclusions() {
  m_Exclusions.Clear();
  return S_OK;
}

HRESULT CZDSource_Video::LoadExclusionsFromFile(BSTR bsFilename, ULONG) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  ZDKeeper ranges;
  hr = videofile::ReadRanges(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), u"exclusions", true, ranges);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  // As with highlights, the present exclusions are cleared only after a read that returned exactly
  // S_OK.
  if (hr != S_OK) return hr;
  ClearAllExclusions();
  for (LONG i = 0; i < ranges.Size(); ++i) {
    const ZDFreeSeg seg = ranges.GetFreeSeg(i);
    if (FAILED(SetExclusion(seg.start, seg.end)))
      ZDASSERT_MSG("n/a", "Lost exclusion [%f, %f]", static_cast<double>(seg.start), static_cast<double>(seg.end));
  }
  return S_OK;
}

// Outside mode 1 this works without a loaded file, because m_Exclusions is written directly.
HRESULT CZDSource_Video::SaveExclusionsToFile(BSTR bsFilename, ULONG dwMode) {
  const std::u16string file = userfile::FileOr(bsFilename, m_cbsUserFile.Str());
  if (dwMode == 1) {
    ZDKeeper fromFile;
    videofile::ReadRanges(file, u"exclusions", true, fromFile);
    // m_Exclusions is passed as const, so merging for the file leaves the exclusions in memory as
    // they were.
    const HRESULT hr = MergeRangesOutsideWindow(m_Exclusions, fromFile);
    if (FAILED(hr)) return hr;
    return videofile::WriteRanges(file, u"exclusions", u"exclusion", fromFile);
  }
  return videofile::WriteRanges(file, u"exclusions", u"exclusion", m_Exclusions);
}

// --- Captioned highlights ------------------------------------------------------------------

IZDTextFormat* CZDSource_Video::DefaultCaptionFormat() {
  // The clone is made on first use and kept for later calls. If there is no global format or
  // cloning fails, the result is null and the next call tries again. No reference is added for the
  // caller, so the caller must not release the pointer without adding one.
  if (!m_spDefCaptionFmt) {
    IZDTextFormat* global = GetEnv()->GetGlobalTextFormatObj();
    ZDASSERT(global);
    if (global && FAILED(global->Clone(&m_spDefCaptionFmt))) m_spDefCaptionFmt = nullptr;
  }
  return m_spDefCaptionFmt;
}

HRESULT CZDSource_Video::get_CaptionHighlightCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // The engine's result is not tested here, unlike in get_HighlightCount; if the call fails
  // without writing, the count stays 0 and the method returns S_OK.
  LONG count = 0;
  m_spZDMS->GetCaptionHighlightCount(&count);
  ZDASSERT(count >= 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

HRESULT CZDSource_Video::SetCaptionHighlight(BSTR bsCaption, double lfStart, double lfEnd, IZDTextFormat* pTxtFmt) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // An empty caption is accepted and dropped: S_OK comes back and nothing is added.
  if (!bsCaption || SysStringLen(bsCaption) == 0) return S_OK;
  IZDTextFormat* format = pTxtFmt ? pTxtFmt : DefaultCaptionFormat();
  // The format is borrowed from the caller or from DefaultCaptionFormat, so a reference is held
  // while the record is filled from it. It may be null when no default could be made.
  if (format) format->AddRef();
  CaptionRecord record;
  TextFormatToRecord(record, format, bsCaption, lfStart, lfEnd);
  if (format) format->Release();
  hr = m_spZDMS->AddCaptionHighlight(record);
  // The record and its copy of the text belong to this method and are freed whether or not the
  // engine accepted the caption.
  FreeCaptionRecord(record);
  return hr;
}

// All four outputs are optional. The caller owns the string and the format it gets back and must
// free the one and release the other. The index is not compared with the count here; refusing a
// bad one is left to the engine.
HRESULT CZDSource_Video::GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                                             IZDTextFormat** ppTxtFmt) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  ZDASSERT(ulIdx < 0x7FFFFFFF);
  CaptionRecord record;
  hr = m_spZDMS->GetCaptionHighlight(static_cast<LONG>(ulIdx), &record);
  if (FAILED(hr)) {
    FreeCaptionRecord(record);
    return hr;
  }
  IZDTextFormat* format = nullptr;
  if (ppTxtFmt) {
    // A format that cannot be made fails the call: nothing is handed out.
    hr = NewTextFormat(&format);
    // A success code without an object is also turned into a failure, so that after S_OK the
    // caller can use the format it asked for.
    if (FAILED(hr) || !format) {
      FreeCaptionRecord(record);
      return FAILED(hr) ? hr : E_FAIL;
    }
    const std::u16string font = LogFontToString(record.font);
    BSTR bsFont = SysAllocStringLen(font.data(), static_cast<UINT>(font.size()));
    format->put_Color(record.color);
    format->put_LogFontStr(bsFont);
    format->put_TextRectXCoord(record.rectX);
    format->put_TextRectYCoord(record.rectY);
    format->put_TextRectWidth(record.rectWidth);
    format->put_TextRectHeight(record.rectHeight);
    format->put_Color(record.color);
    format->put_VertAlign(record.vertAlign);
    format->put_HorAlign(record.horAlign);
    SysFreeString(bsFont);
  }
  if (pbsCaption) {
    *pbsCaption = record.text ? SysAllocStringLen(record.text, SysStringLen(record.text)) : SysAllocString(u"");
    // Both branches above allocate, so null can only mean that memory ran out. The format has not
    // been handed out yet and has to be released here.
    if (!*pbsCaption) {
      if (format) format->Release();
      FreeCaptionRecord(record);
      return E_OUTOFMEMORY;
    }
  }
  if (plfStart) *plfStart = record.start;
  if (plfEnd) *plfEnd = record.end;
  // The reference from NewTextFormat passes to the caller, so it is not released on this path.
  if (ppTxtFmt) *ppTxtFmt = format;
  FreeCaptionRecord(record);
  return S_OK;
}

HRESULT CZDSource_Video::ClearAllCaptionHighlights() {
  if (!m_spZDMS) return S_FALSE;
  return m_spZDMS->ClearCaptionHighlights();
}

// Adds one record for each caption that can be read; each owns its text, and the caller must pass
// it to FreeCaptionRecord. If the count cannot be had, n stays 0 and no record is added, still
// with S_OK.
HRESULT CZDSource_Video::CollectCaptions(std::vector<CaptionRecord>& records) {
  ULONG n = 0;
  get_CaptionHighlightCount(&n);
  for (ULONG i = 0; i < n; ++i) {
    BSTR text = nullptr;
    double s = 0, e = 0;
    IZDTextFormat* format = nullptr;
    if (SUCCEEDED(GetCaptionHighlight(i, &text, &s, &e, &format))) {
      records.emplace_back();
      TextFormatToRecord(records.back(), format, text, s, e);
    }
    // After a failed read both pointers may still be null: the format is tested, and SysFreeString
    // accepts null.
    if (format) format->Release();
    SysFreeString(text);
  }
  return S_OK;
}

// Each caption goes from item to record, from there to a fresh text format, and then through
// SetCaptionHighlight, which builds its own record for the engine. The record and format made here
// are therefore temporary.
HRESULT CZDSource_Video::LoadCaptionsFromFile(BSTR bsFilename, ULONG) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  std::vector<videofile::CaptionItem> items;
  hr = videofile::ReadCaptionItems(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), items);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  if (hr != S_OK) return hr;
  hr = ClearAllCaptionHighlights();
  if (FAILED(hr)) return hr;
  for (const videofile::CaptionItem& item : items) {
    CaptionRecord record;
    IZDTextFormat* format = nullptr;
    // A caption whose text format cannot be made is skipped.
    if (RecordFromItem(item, record) && SUCCEEDED(NewTextFormat(&format)) && format) {
      RecordToTextFormat(record, format);
      if (FAILED(SetCaptionHighlight(record.text, record.start, record.end, format)))
        ZDASSERT_MSG("n/a", "Lost caption \"%s\"", platform_utf16_to_utf8(item.text).c_str());
    } else {
      ZDASSERT_MSG("n/a", "Lost caption \"%s\"", platform_utf16_to_utf8(item.text).c_str());
    }
    // Runs after both branches, so each round frees what it made, even when only the record or
    // neither could be made.
    if (format) format->Release();
    FreeCaptionRecord(record);
  }
  return S_OK;
}

HRESULT CZDSource_Video::SaveCaptionsToFile(BSTR bsFilename, ULONG dwMode) {
  std::vector<CaptionRecord> records;
  CollectCaptions(records);
  std::vector<videofile::CaptionItem> current;
  for (CaptionRecord& r : records) {
    current.push_back(ItemFromRecord(r));
    // The item just added has its own text, so the record can be freed at once.
    FreeCaptionRecord(r);
  }
  const std::u16string file = userfile::FileOr(bsFilename, m_cbsUserFile.Str());
  if (dwMode == 1) {
    std::vector<videofile::CaptionItem> fromFile, normalised;
    videofile::ReadCaptionItems(file, fromFile);
    // The file's captions pass through records as they do when read, so both halves are
    // written alike.
    for (const videofile::CaptionItem& item : fromFile) {
      CaptionRecord record;
      if (RecordFromItem(item, record)) normalised.push_back(ItemFromRecord(record));
      FreeCaptionRecord(record);
    }
    // Reads the window directly from the members, where the merge of highlights and exclusions
    // asks get_Start and get_Stop and can fail.
    return videofile::WriteCaptionItems(
        file, videofile::MergeCaptionsOutsideWindow(current, normalised, m_lfStart, m_lfStop));
  }
  return videofile::WriteCaptionItems(file, current);
}

// --- Sync-sound highlights -----------------------------------------------------------------

HRESULT CZDSource_Video::get_SyncSoundHighlightCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // As with captions, the engine's result is not tested and a count it does not write stays 0.
  m_spZDMS->GetSyncSoundHighlightCount(&count);
  ZDASSERT(count >= 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

// The order of start and end is not checked here, unlike in SetHighlight. The times narrow to
// float while the level stays a double.
HRESULT CZDSource_Video::SetSyncSoundHighlight(double lfStart, double lfEnd, double lfVolLevel) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  hr = m_spZDMS->AddSyncSoundHighlight(static_cast<float>(lfStart), static_cast<float>(lfEnd), lfVolLevel);
  // Any success code of the engine is reported as plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Video::GetSyncSoundHighlight(ULONG ulIdx, double* plfStart, double* plfEnd, double* plfVolLevel) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  ZDASSERT(ulIdx < 0x7FFFFFFF);
  float start = 0, end = 0;
  double level = 0;
  // The engine decides whether the index exists; the outputs are written only after it succeeds.
  hr = m_spZDMS->GetSyncSoundHighlight(static_cast<LONG>(ulIdx), &start, &end, &level);
  if (FAILED(hr)) return hr;
  if (plfStart) *plfStart = start;
  if (plfEnd) *plfEnd = end;
  if (plfVolLevel) *plfVolLevel = level;
  return S_OK;
}

HRESULT CZDSource_Video::ClearAllSyncSoundHighlights() {
  if (!m_spZDMS) return S_FALSE;
  return m_spZDMS->ClearSyncSoundHighlights();
}

HRESULT CZDSource_Video::LoadSyncSoundFromFile(BSTR bsFilename, ULONG) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  std::vector<videofile::SyncRange> ranges;
  hr = videofile::ReadSyncRanges(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), ranges);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  if (hr != S_OK) return hr;
  hr = ClearAllSyncSoundHighlights();
  if (FAILED(hr)) return hr;
  // The results are not looked at, so a range the engine refuses is passed over and the rest still
  // go in.
  for (const videofile::SyncRange& r : ranges) SetSyncSoundHighlight(r.start, r.end, r.level);
  return S_OK;
}

// The mode is ignored: the section is written from the current ranges, with no merge by window as
// in the other saves.
HRESULT CZDSource_Video::SaveSyncSoundToFile(BSTR bsFilename, ULONG) {
  ULONG n = 0;
  HRESULT hr = get_SyncSoundHighlightCount(&n);
  if (FAILED(hr)) return hr;
  std::vector<videofile::SyncRange> ranges;
  for (ULONG i = 0; i < n; ++i) {
    double s = 0.0, e = 0.0, level = 0.0;
    if (SUCCEEDED(GetSyncSoundHighlight(i, &s, &e, &level))) ranges.push_back({s, e, level});
  }
  return videofile::WriteSyncRanges(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), ranges);
}
