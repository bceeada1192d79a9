// The collection object, its records and maps, enumeration and the lookups of the make.
#include "ZDStyleCollection.h"

#include <filesystem>

#include "RTIniCrawl.h"
#include "ZDDebugLog.h"
#include "ZDStyleGroup.h"
#include "com/api.h"
#include "win32/text.h"

CZDStyleCollection::CZDStyleCollection() : m_spStyMap(std::make_shared<ZDStyMap>()) {}

CZDStyleCollection::~CZDStyleCollection() = default;

void CZDStyleCollection::FinalRelease() {
  for (TextSettings* s : {&m_title, &m_credits}) PutTextFormat(*s, nullptr);
  ClearAllStyleGroups();
  m_TxtMap.clear();
  // The map pointer is null from here on and the lookups dereference it, so no catalogue call may
  // follow.
  m_spStyMap.reset();
}

HRESULT CZDStyleCollection::InterfaceSupportsErrorInfo(REFIID riid) {
  return (riid == IID_IDualZDStyleCollection || riid == IID_IZDStyleCollection || riid == IID_IZDStyleEx ||
          riid == IID_IZDTitleCredits || riid == IID_IZDGlobalEnvironment)
             ? S_OK
             : S_FALSE;
}

// Keeps the code and text as the last error and also reports them as COM error information. The
// add methods pass S_OK and ignore the result, as they only want the error recorded.
HRESULT CZDStyleCollection::Fail(DWORD code, const std::u16string& text, HRESULT hr) {
  m_dwLastErr = code;
  m_bsLastErr = text;
  return ComReportError(CLSID_ZDStyleCollection, platform_utf16_to_utf8(text).c_str(), IID_NULL, hr);
}

HRESULT CZDStyleCollection::NotEnumerated(const std::u16string& name, HRESULT hr) {
  return Fail(104, name + u" not enumerated", hr);
}

// --- Records -------------------------------------------------------------------------------
bool CZDStyleCollection::AddStyleData(const _zdstydata& record) {
  // emplace leaves an existing entry alone, so of two records with equal names the first stays and
  // the second is refused with code 201. Names count as equal when VarBstrCmp orders neither
  // before the other, whatever their class ids or modules.
  if (!m_spStyMap->emplace(ZDBstr(record.name), record).second) {
    ZDASSERT_MSG("n/a", "Already enumerated! 2 distinct ZDStyle objects with identical internal names!");
    Fail(201, record.name + u" already enumerated", S_OK);
    return false;
  }
  return true;
}

bool CZDStyleCollection::AddTextData(const _zdtxtdata& record) {
  if (!m_TxtMap.emplace(ZDBstr(record.name), record).second) {
    ZDASSERT_MSG("n/a", "Already enumerated! 2 distinct ZDText objects with identical internal names!");
    Fail(201, record.name + u" already enumerated", S_OK);
    return false;
  }
  return true;
}

bool CZDStyleCollection::AddEngineText(const _zdtxtdata& record) {
  // The engine text this module gave before (styles enumerated again) is taken again.
  _zdtxtdata* held = FindTextData(record.name);
  // EnumAllZDStyles clears the styles but not the texts, so a second run meets its own engine
  // texts again. Kind and module path must both match; a text of the same name from elsewhere is
  // still refused as a duplicate.
  if (held && held->kind == ZDTXT_TYPE_ORB && held->modulePath == record.modulePath) {
    *held = record;
    return true;
  }
  return AddTextData(record);
}

_zdstydata* CZDStyleCollection::FindStyleData(const std::u16string& name) {
  const auto it = m_spStyMap->find(ZDBstr(name));
  // The pointer leads into the map. It survives later insertions but not a clear, so it must not
  // be kept across an enumeration of all styles.
  return it == m_spStyMap->end() ? nullptr : &it->second;
}

_zdtxtdata* CZDStyleCollection::FindTextData(const std::u16string& name) {
  const auto it = m_TxtMap.find(ZDBstr(name));
  return it == m_TxtMap.end() ? nullptr : &it->second;
}

std::u16string CZDStyleCollection::StyleToTextName(const std::u16string& styleName) {
  ZDASSERT_AS(!styleName.empty() && styleName[0] == u'S', "bsStyName[0] == L'S'");
  std::u16string text = styleName;
  // The style name with its first letter replaced and a suffix added: "SWave" gives "TWaveText".
  // This rule is the only link from a style to its text, so both names must follow it.
  if (!text.empty()) text[0] = u'T';
  return text + u"Text";
}

// --- Enumeration ---------------------------------------------------------------------------
HRESULT CZDStyleCollection::EnumAllZDStyles(ULONG* pulCount) {
  // The map is emptied and both walks are rewound together; with the old records left in place,
  // each style found again would be refused as a duplicate.
  m_spStyMap->clear();
  m_desStyEnum.Reset();
  // A repeated enumeration walks the engine folders again (the folder list is kept).
  m_orbEnum.Restart();
  // A null argument means no name is allocated. Duplicates also answer S_OK, so they do not stop
  // the loop, and the count below leaves them out because it is the map's size.
  while (EnumNextZDStyle(nullptr) == S_OK) {
  }
  if (pulCount) *pulCount = static_cast<ULONG>(m_spStyMap->size());
  ZDASSERT(!m_spStyMap->empty());
  return m_spStyMap->empty() ? S_FALSE : S_OK;
}

HRESULT CZDStyleCollection::EnumNextZDStyle(BSTR* pbsRetStyName) {
  Environment& env = *GetEnv();
  // The folder list is filled on the first call only. If the file gives no folders, the runtime's
  // own folder is the one searched; after that the list is not empty and the file is not read
  // again.
  if (!m_orbEnum.HasFolders()) {
    const std::u16string module = env.ModuleLocation();
    const std::u16string ini =
        platform_utf8_to_utf16((std::filesystem::path(platform_utf16_to_utf8(module)) / "ZDRT.ini").string());
    std::vector<std::u16string> folders;
    if (RTIniCrawl().Crawl(ini, folders) > 0) {
      for (const std::u16string& f : folders) m_orbEnum.AddFolder(f);
    } else {
      m_orbEnum.AddFolder(module);
    }
  }
  if (pbsRetStyName) *pbsRetStyName = nullptr;

  _zdstydata style;
  _zdtxtdata text;
  // Engine styles come first. Any failure here, whether no module was found or one could not be
  // read, leads on to the component styles, and the next call asks the engine walk again.
  if (SUCCEEDED(m_orbEnum.Next(env.Locale(), style, text))) {
    const bool styleAdded = AddStyleData(style);
    bool textAdded = false;
    // The text is added only along with a new style, so a refused style leaves the text map
    // unchanged.
    if (styleAdded) textAdded = AddEngineText(text);
    ZDASSERT(styleAdded && textAdded);
    if (styleAdded && textAdded && pbsRetStyName) return ZDCopyText(style.name, pbsRetStyName);
    // A duplicate ends here with S_OK and a null name, which tells the caller to go on, unlike the
    // S_FALSE at the end.
    return S_OK;
  }
  // Component styles take part only while this mode bit is set. TakeByGuid and EnumNextDESZDText
  // set it once they have obtained a component.
  if (env.Mode() & ZD_MODE_COMPONENTS) {
    _zdstydata component;
    if (SUCCEEDED(m_desStyEnum.Next(env.Locale(), component))) {
      const bool added = AddStyleData(component);
      if (added && pbsRetStyName) return ZDCopyText(component.name, pbsRetStyName);
      return S_OK;
    }
  }
  // The end is marked by S_FALSE with an allocated empty text; failing to allocate that text is
  // reported as E_OUTOFMEMORY.
  if (pbsRetStyName) return ZDCopyText(u"", pbsRetStyName) == S_OK ? S_FALSE : E_OUTOFMEMORY;
  return S_FALSE;
}

// The record a component enumerator built for one class id: added (the mode bit set, its name
// handed out), already enumerated (an empty name, E_FAIL), or the enumerator's failure (102).
template <class Record>
HRESULT CZDStyleCollection::TakeByGuid(HRESULT hr, const Record& record, bool (CZDStyleCollection::*add)(const Record&),
                                       const char16_t* failText, BSTR* out) {
  if (out) *out = nullptr;
  if (FAILED(hr)) {
    if (out) ZDCopyText(u"", out);
    return Fail(102, failText, hr);
  }
  // The add method has already recorded error 201, so only the result is returned here and the
  // last error keeps the duplicate's name.
  if (!(this->*add)(record)) {
    if (out) ZDCopyText(u"", out);
    return E_FAIL;
  }
  Environment& env = *GetEnv();
  // The bit is set only after the record is in its map, so a failed or duplicate request does not
  // switch component enumeration on.
  env.SetMode(env.Mode() | ZD_MODE_COMPONENTS);
  return out ? ZDCopyText(record.name, out) : S_OK;
}

HRESULT CZDStyleCollection::EnumZDStyleByGUID(GUID guid, BSTR* pbsRetStyName) {
  _zdstydata style;
  const HRESULT hr = m_desStyEnum.StyleFromCLSID(guid, GetEnv()->Locale(), style);
  return TakeByGuid(hr, style, &CZDStyleCollection::AddStyleData, u"Cannot enumerate ZDStyle", pbsRetStyName);
}

HRESULT CZDStyleCollection::EnumZDStyleByMod(BSTR bsMod, BSTR* pbsRetStyName) {
  Environment& env = *GetEnv();
  if (pbsRetStyName) *pbsRetStyName = nullptr;
  _zdstydata style;
  _zdtxtdata text;
  // Reads the given module directly, leaving the place of the folder walk untouched.
  const HRESULT hr = m_orbEnum.FromModule(ZDText(bsMod), env.Locale(), style, text);
  if (FAILED(hr)) {
    if (pbsRetStyName) ZDCopyText(u"", pbsRetStyName);
    return Fail(102, u"Cannot enumerate ZDStyle", hr);
  }
  if (!AddStyleData(style)) {
    if (pbsRetStyName) ZDCopyText(u"", pbsRetStyName);
    return E_FAIL;
  }
  // A refused text does not undo the style: it stays in the catalogue and its name is still
  // returned.
  if (!AddEngineText(text)) ZDASSERT_MSG("n/a", "ZDText not enumerated together with ZDStyle");
  return pbsRetStyName ? ZDCopyText(style.name, pbsRetStyName) : S_OK;
}

HRESULT CZDStyleCollection::EnumAllDESZDTexts(ULONG* pulCount) {
  // This empties the whole text map, engine texts included. The loop below brings back component
  // texts only; engine texts return when their styles are enumerated again.
  m_TxtMap.clear();
  m_desTxtEnum.Reset();
  while (EnumNextDESZDText(nullptr) == S_OK) {
  }
  if (pulCount) *pulCount = static_cast<ULONG>(m_TxtMap.size());
  ZDASSERT(!m_TxtMap.empty());
  return m_TxtMap.empty() ? S_FALSE : S_OK;
}

HRESULT CZDStyleCollection::EnumNextDESZDText(BSTR* pbsRetTxtName) {
  Environment& env = *GetEnv();
  if (pbsRetTxtName) *pbsRetTxtName = nullptr;
  _zdtxtdata text;
  // Any failure of the walk, even one that could not start, is reported as the end.
  if (FAILED(m_desTxtEnum.Next(env.Locale(), text))) {
    if (pbsRetTxtName) ZDCopyText(u"", pbsRetTxtName);
    return S_FALSE;
  }
  env.SetMode(env.Mode() | ZD_MODE_COMPONENTS);
  // As with styles, a duplicate gives S_OK with a null name, and the loop in EnumAllDESZDTexts
  // goes on.
  if (AddTextData(text) && pbsRetTxtName) return ZDCopyText(text.name, pbsRetTxtName);
  return S_OK;
}

HRESULT CZDStyleCollection::EnumZDTextByGUID(GUID guid, BSTR* pbsRetTxtName) {
  _zdtxtdata text;
  const HRESULT hr = m_desTxtEnum.TextFromCLSID(guid, GetEnv()->Locale(), text);
  return TakeByGuid(hr, text, &CZDStyleCollection::AddTextData, u"Cannot enumerate ZDText", pbsRetTxtName);
}

HRESULT CZDStyleCollection::get_Size(ULONG* pulSize) {
  if (!pulSize) return E_POINTER;
  *pulSize = static_cast<ULONG>(m_spStyMap->size());
  return S_OK;
}

HRESULT CZDStyleCollection::GetZDStyleInternalName(ULONG ulIdx, BSTR* pbsRetStyName) {
  // The index counts in the map's sorted order, not in order of discovery, so adding a style can
  // shift it: with only "SB" present it is at 0, and once "SA" is added it is at 1.
  if (ulIdx >= m_spStyMap->size()) return Fail(103, u"ulIdx out-of-range", E_INVALIDARG);
  auto it = m_spStyMap->begin();
  std::advance(it, ulIdx);
  return ZDCopyText(it->second.name, pbsRetStyName);
}

// --- Live objects for the make -----------------------------------------------------------------
HRESULT CZDStyleCollection::GetStyleByName(BSTR bsStyName, IZDStyle** ppStyle) {
  if (!ppStyle) return E_POINTER;
  *ppStyle = nullptr;
  // A null name becomes the empty text and goes through the ordinary lookup.
  const std::u16string name = ZDText(bsStyName);
  _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // The kind stored during enumeration picks the enumerator that can recreate the object; a record
  // without a known kind gives E_UNEXPECTED.
  switch (record->m_ZDSTYTYPE) {
    case ZDSTY_TYPE_DES:
    case ZDSTY_TYPE_DES_LUTE: *ppStyle = m_desStyEnum.CreateStyle(*record); break;
    case ZDSTY_TYPE_ORB: *ppStyle = m_orbEnum.CreateStyle(*record); break;
    default: return E_UNEXPECTED;
  }
  // The make relies on a live object whenever this succeeds.
  ZDASSERT_AS(*ppStyle != nullptr, "*ppStyle");
  // CreateStyle gives no error code, so every failure to create becomes E_FAIL.
  return *ppStyle ? S_OK : E_FAIL;
}

HRESULT CZDStyleCollection::TextObjects(BSTR bsStyName, bool credits, IZDTextModule** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::u16string styleName = ZDText(bsStyName);
  const std::u16string textName = StyleToTextName(styleName);
  _zdtxtdata* text = FindTextData(textName);
  if (!text) return NotEnumerated(textName);
  switch (text->kind) {
    case 1:
    case ZDTXT_TYPE_DES:
      *out = m_desTxtEnum.CreateText(*text);
      ZDASSERT_AS(*out != nullptr, "*ppTxt");
      return *out ? S_OK : E_FAIL;
    case ZDTXT_TYPE_ORB: {
      // An engine text cannot be created by itself: it is asked of its live style. The style
      // record is therefore needed too, and a text that outlived its cleared style ends in "not
      // enumerated".
      _zdstydata* style = FindStyleData(styleName);
      if (!style) return NotEnumerated(styleName);
      IZDStyle* engine = m_orbEnum.CreateStyle(*style);
      ZDASSERT_AS(engine != nullptr, "spSty.p");
      if (!engine) return E_FAIL;
      IZDStyle2* style2 = nullptr;
      HRESULT hr = engine->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&style2));
      // style2 holds its own reference if the query succeeded, so the first one is released before
      // the result is checked and no return path leaks it.
      engine->Release();
      if (FAILED(hr) || !style2) return FAILED(hr) ? hr : E_NOINTERFACE;
      hr = credits ? style2->GetCreditsObject(out) : style2->GetTitleObject(out);
      style2->Release();
      // The caller owns the returned text object. Success codes are evened out to S_OK.
      return FAILED(hr) ? hr : S_OK;
    }
    default: return E_UNEXPECTED;
  }
}

HRESULT CZDStyleCollection::GetTitleStyleObjects(BSTR bsStyName, IZDTextModule** ppTitle) {
  return TextObjects(bsStyName, false, ppTitle);
}

HRESULT CZDStyleCollection::GetCreditsStyleObjects(BSTR bsStyName, IZDTextModule** ppCredits) {
  return TextObjects(bsStyName, true, ppCredits);
}

HRESULT ZDCreateStyleCollection(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDStyleCollection>(outer, riid, ppv);
}
