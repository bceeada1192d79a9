#include "PreMakeChk.h"

#include <bit>
#include <filesystem>
#include <new>
#include <sstream>

#include "PathUtil.h"
#include "TLEngine.h"
#include "ZDDebugLog.h"
#include "ZDSource_Generic.h"

namespace {

// The error_code overload makes a file system error count as "does not exist" instead of throwing
// out of a check.
bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  std::error_code ignored;
  return std::filesystem::exists(zdpath::Narrow(path), ignored);
}

// Takes the length from the BSTR's own prefix, so embedded nulls survive; a null BSTR becomes an
// empty string.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The duration rule's text, composed the way the rule reads: a wide stream in its default
// number format.
std::u16string DurationText() {
  // The default format drops the trailing zeros: 5.0 prints as 5 and, in the classic locale,
  // 10800.0 as 10800.
  std::wostringstream out;
  out << L"Invalid duration : [" << 5.0 << L"<=lfDur<=" << 10800.0 << L"]";
  const std::wstring w = out.str();
  return std::u16string(w.begin(), w.end());  // ASCII
}

}  // namespace

PreMakeChk::PreMakeChk() { Reset(); }

PreMakeChk::~PreMakeChk() { SysFreeString(m_bsErrText); }

void PreMakeChk::Reset() {
  // Allocated before the old text is freed, so a throw leaves the previous text and code in place.
  BSTR text = SysAllocString(u"No errors");
  if (!text) throw std::bad_alloc();
  SysFreeString(m_bsErrText);
  m_bsErrText = text;
  m_dwErrCode = 0;
}

bool PreMakeChk::Fail(DWORD code, const std::u16string& text) {
  // Same order as in Reset: the old error survives a failed allocation. The constant false lets a
  // check report and leave in one return statement.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) throw std::bad_alloc();
  SysFreeString(m_bsErrText);
  m_bsErrText = copy;
  m_dwErrCode = code;
  return false;
}

bool PreMakeChk::IsFlagSet(DWORD bit, DWORD flags) {
  ZDASSERT_AS(std::popcount(bit) == 1, "1 == BitCount(dwFlag)");
  return (flags & bit) != 0;
}

bool PreMakeChk::CheckFlags(DWORD flags, const std::shared_ptr<TLEngine>& engine, const std::u16string& configPath) {
  Reset();
  const bool zandu = IsFlagSet(MAKE_ZANDU, flags);
  const bool fit2music = IsFlagSet(MAKE_FIT2MUSIC, flags), fit2video = IsFlagSet(MAKE_FIT2VIDEO, flags);
  // Tested before the rule on MAKE_ZANDU, so a request with both fit flags and no MAKE_ZANDU gets
  // the conjunction text.
  if (fit2music && fit2video)
    return Fail(405, u"Ambiguous flag. MAKE_FIT2MUSIC and MAKE_FIT2VIDEO cannot be used in conjunction with each other");
  if ((fit2music || fit2video) && !zandu)
    return Fail(405, u"Ambiguous flag. MAKE_FIT2MUSIC or MAKE_FIT2VIDEO used without MAKE_ZANDU");
  const DWORD zanduType = TL_TYPE_ZANDU;
  // A null engine counts as having no zandu yet.
  const bool made = engine && engine->HasTimeline(&zanduType);
  const struct {
    DWORD flag;
    const char16_t* text;
  } needProduction[] = {
      {MAKE_STITCH, u"MAKE_STITCH requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
      {MAKE_PARSECAPTIONS, u"MAKE_PARSECAPTIONS requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
      {MAKE_AUDIOMIX, u"MAKE_AUDIOMIX requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
  };
  // The table order picks the text: with no zandu made or requested, MAKE_STITCH together with
  // MAKE_AUDIOMIX reports MAKE_STITCH.
  for (const auto& rule : needProduction)
    if (IsFlagSet(rule.flag, flags) && !zandu && !made) return Fail(405, rule.text);
  if (IsFlagSet(MAKE_FORSAVING, flags)) {
    if (!zandu && !IsFlagSet(MAKE_TITLE, flags) && !IsFlagSet(MAKE_CREDITS, flags))
      return Fail(405, u"MAKE_FORSAVING has to be used in conjunction with at least MAKE_ZANDU, MAKE_TITLE or MAKE_CREDITS");
    if (!FileExists(configPath)) return Fail(404, u"ConfigRenderTL2File first");
  }
  return true;
}

bool PreMakeChk::CheckStyle(DWORD flag, DWORD flags, IZDStyleCollection* styles, const char16_t* text) {
  Reset();
  if (!IsFlagSet(flag, flags)) return true;
  BSTR name = nullptr;
  // A failed call, a null name and an empty name all count as no active style. The name is freed
  // only after its length has been read.
  const bool named = styles && SUCCEEDED(styles->GetActiveZDStyle(&name)) && name && SysStringLen(name) > 0;
  SysFreeString(name);
  return named ? true : Fail(104, text);
}

bool PreMakeChk::CheckZanduStyle(DWORD flags, IZDStyleCollection* styles) {
  return CheckStyle(MAKE_ZANDU, flags, styles, u"No active ZDStyle selected to make zandu");
}

bool PreMakeChk::CheckTitleStyle(DWORD flags, IZDStyleCollection* styles) {
  return CheckStyle(MAKE_TITLE, flags, styles, u"No active ZDStyle selected");
}

bool PreMakeChk::CheckCreditsStyle(DWORD flags, IZDStyleCollection* styles) {
  return CheckStyle(MAKE_CREDITS, flags, styles, u"No active ZDStyle selected");
}

bool PreMakeChk::CheckSource(DWORD flags, IZDSource* source) {
  BSTR bsPath = nullptr;
  // If the call leaves the path null, Text makes it empty, FileExists refuses it and the source
  // ends as 401.
  source->get_FullPathname(&bsPath);
  const std::u16string path = Text(bsPath);
  SysFreeString(bsPath);
  if (!FileExists(path)) return Fail(401, path + u" inaccessible");
  VARIANT_BOOL supported = VARIANT_FALSE, analysed = VARIANT_FALSE;
  if (FAILED(source->get_IsSupported(&supported)) || supported == VARIANT_FALSE) return Fail(302, path + u" unsupported");
  if (FAILED(source->get_IsAnalysed(&analysed)) || analysed == VARIANT_FALSE) return Fail(402, path + u" unanalysed");
  CZDSource_Generic* generic = ZDSourceGenericFrom(source);
  if (!generic) {
    ZDASSERT_AS(false, "pSrcGeneric");
    return Fail(302, u"Unexpected error");
  }
  // Reached only by a source that exists, is supported and is analysed. When a later source in the
  // collection fails, the earlier ones have already had this update.
  if (FAILED(generic->_FinalUpdateForMakeZdTL(flags))) {
    ZDASSERT_AS(false, "SUCCEEDED(pSrcGeneric->FinalUpdateForMake(dwMakeFlags))");
    return Fail(302, u"Unexpected error");
  }
  return true;
}

bool PreMakeChk::CheckSources(DWORD flags, IZDSourceCollection* sources) {
  ULONG size = 0;
  sources->get_Size(&size);
  for (ULONG i = 0; i < size; ++i) {
    IZDSource* source = nullptr;
    if (FAILED(sources->get_Source(i, &source)) || !source) {
      // The collection answered no source below its size.
      ZDASSERT_AS(false, "spSrc.p");
      if (source) source->Release();
      return Fail(302, u"Unexpected error");
    }
    const bool ok = CheckSource(flags, source);
    // Released before the result is looked at, so both the early return and the next round leave
    // the reference balanced.
    source->Release();
    if (!ok) return false;
  }
  return true;
}

bool PreMakeChk::CheckVisualSources(DWORD flags, IZDSourceCollection* sources) {
  Reset();
  if (!IsFlagSet(MAKE_ZANDU, flags)) return true;
  ULONG size = 0;
  if (!sources || FAILED(sources->get_Size(&size)) || size == 0) return Fail(406, u"No visual sources to make zandu");
  return CheckSources(flags, sources);
}

bool PreMakeChk::CheckMusicSources(DWORD flags, IZDSourceCollection* sources) {
  Reset();
  if (!IsFlagSet(MAKE_ZANDU, flags)) return true;
  ULONG size = 0;
  // Music is optional, unlike visual sources: an empty collection fails only when MAKE_FIT2MUSIC
  // needs something to fit to.
  if (!sources || FAILED(sources->get_Size(&size)) || size == 0) {
    if (IsFlagSet(MAKE_FIT2MUSIC, flags))
      return Fail(405, u"Ambiguous flag. MAKE_FIT2MUSIC flag used when there is no music source");
    return true;
  }
  return CheckSources(flags, sources);
}

bool PreMakeChk::CheckDuration(DWORD flags, double duration) {
  Reset();
  if (!IsFlagSet(MAKE_ZANDU, flags)) return true;
  // With a fit flag set the given duration is not examined at all.
  if (IsFlagSet(MAKE_FIT2MUSIC, flags) || IsFlagSet(MAKE_FIT2VIDEO, flags)) return true;
  // Both ends are allowed: 5.0 and 10800.0 pass, 4.9 gives 103, and so does a NaN because its
  // comparisons are false.
  if (5.0 <= duration && duration <= 10800.0) return true;
  return Fail(103, DurationText());
}
