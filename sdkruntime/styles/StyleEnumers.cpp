/*
 * Finds style and text modules in registered COM categories and in folders on disk, and turns each
 * into a catalogue record by loading it, setting the locale and asking for its texts. The category
 * walks skip a class that gives no record, while the folder walk returns a module's failure to its
 * caller. Records keep a class id or a module path, not a live object, and the create methods make
 * the object from that later. The folder side uses one configuration object both for reading
 * modules and for handing out styles, so it tracks which module the object holds and whether a
 * caller has it.
 */
#include "StyleEnumers.h"

#include <algorithm>
#include <climits>

#include "ZDDebugLog.h"
#include "com/api.h"
#include "win32/text.h"

namespace {

// The pointer must end up null: StartWalk and EnsureConfig take a non-null pointer as an object
// still in use.
template <class T>
void ReleaseAndNull(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Takes an out BSTR into a text and frees it.
std::u16string Take(BSTR& b) {
  // The length comes from the BSTR itself, so embedded zero characters survive. A null gives the
  // empty text, and SysFreeString accepts null.
  std::u16string text = ZDText(b);
  SysFreeString(b);
  b = nullptr;
  return text;
}

// The folder of a file path joined with `leaf` (the leaf alone for a path without a folder).
std::u16string BesideFile(const std::u16string& file, const char16_t* leaf) {
  const size_t cut = file.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return leaf;
  // The separator is kept by cut + 1: "styles/SA/icon.png" with "data.scm" gives
  // "styles/SA/data.scm".
  return file.substr(0, cut + 1) + leaf;
}

// The six values of GetStyleInfo into the record.
HRESULT ReadStyleInfo(IZDStyle* style, _zdstydata& out) {
  LONG id = 0;
  BSTR name = nullptr, display = nullptr, description = nullptr, icon = nullptr, sample = nullptr;
  const HRESULT hr = style->GetStyleInfo(&id, &name, &display, &description, &icon, &sample);
  out.id = static_cast<ULONG>(id);
  // The strings are taken before the result is looked at, so those a failing call did allocate are
  // freed too. The record may therefore be partly filled on failure, and callers must go by the
  // returned code.
  out.name = Take(name);
  out.displayName = Take(display);
  out.description = Take(description);
  out.iconPath = Take(icon);
  out.samplePath = Take(sample);
  return hr;
}

// Locale (through the newer interface when offered), name and the two texts, the FX flag.
HRESULT ReadTextInfo(IZDTextModule* text, LCID locale, _zdtxtdata& out) {
  IZDTextModule2* text2 = nullptr;
  // The locale has to be set before GetTextInfo is called below. A module without the newer
  // interface is still read, just without a locale.
  if (SUCCEEDED(text->QueryInterface(IID_IZDTextModule2, reinterpret_cast<void**>(&text2))) && text2) {
    const HRESULT hr = text2->SetLocale(locale);
    text2->Release();
    if (FAILED(hr)) return hr;
  } else {
    ZDASSERT_MSG("n/a", "Old text module registered");
  }
  BSTR name = nullptr, info1 = nullptr, info2 = nullptr;
  const HRESULT hr = text->GetTextInfo(&name, &info1, &info2);
  out.name = Take(name);
  out.info1 = Take(info1);
  out.info2 = Take(info2);
  if (FAILED(hr)) return hr;
  // A module that refuses the flag is still usable: only fxSupport becomes 0, and the result
  // remains that of GetTextInfo.
  out.fxSupport = SUCCEEDED(text->SetTextFlags(ZD_FX_MULTIPLE)) ? 1 : 0;
  return hr;
}

// The category's class enumerator, made on the first request.
HRESULT StartWalk(IEnumCLSID*& walk, const CATID& category) {
  // An existing enumerator keeps its position, which lets each Next call continue where the last
  // one stopped. Only a Reset, which nulls the pointer, starts the category over.
  if (walk) return S_OK;
  ICatInformation* cats = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                                reinterpret_cast<void**>(&cats));
  if (FAILED(hr)) return hr;
  hr = cats->EnumClassesOfCategories(1, &category, 0, nullptr, &walk);
  cats->Release();
  return hr;
}

// A successful query adds a reference, which is given back at once because only the answer is
// wanted.
bool HasInterface(IUnknown* object, REFIID iid) {
  IUnknown* itf = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))) || !itf) return false;
  itf->Release();
  return true;
}

}  // namespace

// --- Component styles -------------------------------------------------------------------
DESStyEnumer::~DESStyEnumer() { ReleaseAndNull(m_spEnum); }

void DESStyEnumer::Reset() { ReleaseAndNull(m_spEnum); }

HRESULT DESStyEnumer::Next(LCID locale, _zdstydata& out) {
  const HRESULT hr = StartWalk(m_spEnum, CATID_ZDComponentStyles);
  if (FAILED(hr)) return hr;
  CLSID clsid;
  ULONG fetched = 0;
  // Classes that fail to load or to describe themselves are passed over, so one broken
  // registration does not end the walk. At the end the enumerator is kept, and further calls go on
  // returning E_FAIL until Reset.
  while (m_spEnum->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
    // Each class gets a fresh record, so nothing from a failed attempt leaks into the next, and
    // `out` changes only on success.
    _zdstydata record;
    if (SUCCEEDED(StyleFromCLSID(clsid, locale, record))) {
      out = std::move(record);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DESStyEnumer::StyleFromCLSID(REFCLSID clsid, LCID locale, _zdstydata& out) {
  IZDStyle* style = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, kZDStyleClassContext, IID_IZDStyle, reinterpret_cast<void**>(&style));
  if (FAILED(hr)) return hr;
  if (!style) return E_NOINTERFACE;
  // The locale comes first, ahead of the calls that fetch the names and texts. Each later step
  // runs only if the one before succeeded, and all paths meet at the Release below.
  hr = style->SetLocale(locale);
  if (SUCCEEDED(hr)) {
    out.clsid = clsid;
    hr = ReadStyleInfo(style, out);
  }
  if (SUCCEEDED(hr)) {
    BSTR title = nullptr, credits = nullptr;
    hr = style->GetDefaultTexts(&title, &credits);
    out.defaultTitle = Take(title);
    out.defaultCredits = Take(credits);
  }
  if (SUCCEEDED(hr)) {
    // Offering IZDParameters is what separates the two component kinds. The two file paths are
    // built beside the icon without checking that the files exist.
    if (HasInterface(style, IID_IZDParameters)) {
      out.scmFile = BesideFile(out.iconPath, u"data.scm");
      out.scmLocFile = BesideFile(out.iconPath, u"strings.txt");
      out.m_ZDSTYTYPE = ZDSTY_TYPE_DES_LUTE;
    } else {
      out.scmFile.clear();
      out.scmLocFile.clear();
      out.m_ZDSTYTYPE = ZDSTY_TYPE_DES;
    }
    // Other success codes, such as S_FALSE, are evened out to S_OK.
    hr = S_OK;
  }
  style->Release();
  return hr;
}

// The reference from CoCreateInstance passes to the caller, who must release it. This is a new
// object, so the locale set while the record was read does not carry over.
IZDStyle* DESStyEnumer::CreateStyle(const _zdstydata& record) {
  IZDStyle* style = nullptr;
  if (FAILED(CoCreateInstance(record.clsid, nullptr, kZDStyleClassContext, IID_IZDStyle,
                              reinterpret_cast<void**>(&style))))
    return nullptr;
  return style;
}

// --- Component text modules -----------------------------------------------------------
DESTxtEnumer::~DESTxtEnumer() { ReleaseAndNull(m_spEnum); }

void DESTxtEnumer::Reset() { ReleaseAndNull(m_spEnum); }

HRESULT DESTxtEnumer::Next(LCID locale, _zdtxtdata& out) {
  const HRESULT hr = StartWalk(m_spEnum, CATID_ZDComponentTexts);
  if (FAILED(hr)) return hr;
  CLSID clsid;
  ULONG fetched = 0;
  while (m_spEnum->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
    _zdtxtdata record;
    if (SUCCEEDED(TextFromCLSID(clsid, locale, record))) {
      out = std::move(record);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DESTxtEnumer::TextFromCLSID(REFCLSID clsid, LCID locale, _zdtxtdata& out) {
  IZDTextModule* text = nullptr;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, kZDStyleClassContext, IID_IZDTextModule, reinterpret_cast<void**>(&text));
  if (FAILED(hr)) return hr;
  if (!text) return E_NOINTERFACE;
  out.kind = ZDTXT_TYPE_DES;
  hr = ReadTextInfo(text, locale, out);
  // The class id is stored even when reading failed; DESTxtEnumer::Next drops such a record.
  out.clsid = clsid;
  text->Release();
  return hr;
}

IZDTextModule* DESTxtEnumer::CreateText(const _zdtxtdata& record) {
  IZDTextModule* text = nullptr;
  if (FAILED(CoCreateInstance(record.clsid, nullptr, kZDStyleClassContext, IID_IZDTextModule,
                              reinterpret_cast<void**>(&text))))
    return nullptr;
  return text;
}

// --- Engine style modules --------------------------------------------------------------
ORBStyEnumer::~ORBStyEnumer() {
  m_search.reset();
  ReleaseAndNull(m_spStyCfg);
}

void ORBStyEnumer::Restart() {
  m_search.reset();
  // NextModulePath turns -1 into index 0, and with the search gone it lists that folder anew.
  m_idx = -1;
}

// Gives one module path per call. The place is kept between calls in m_idx (the folder) and
// m_search (its listing and the next entry), so the folder list should only grow at its end during
// a walk.
bool ORBStyEnumer::NextModulePath(std::u16string& path) {
  namespace fs = std::filesystem;
  if (m_idx < 0) m_idx = 0;
  ZDASSERT(m_wszPathVec.size() <= static_cast<size_t>(INT_MAX));
  const LONG count = static_cast<LONG>(m_wszPathVec.size());
  while (m_idx < count) {
    const fs::path folder(platform_utf16_to_utf8(m_wszPathVec[m_idx]));
    if (!m_search) {
      // A new search of the folder for "S*": listed whole, in name order.
      Search search;
      std::error_code ec;
      fs::directory_iterator it(folder, ec), end;
      // Stepping with an error_code ends the loop on a listing error instead of throwing. The test
      // for 'S' is case-sensitive.
      for (; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == 'S') search.entries.push_back(it->path().filename());
      }
      std::sort(search.entries.begin(), search.entries.end());
      search.failed = static_cast<bool>(ec) || search.entries.empty();
      // A partial listing is thrown away. The failed search is kept with no entries, so the next
      // call finds it used up and goes on to the following folder: with an empty folder 0 and "S1"
      // in folder 1, the first call returns false and the second tries "S1".
      if (ec) search.entries.clear();
      m_search = std::move(search);
      // A search that cannot start ends this request; the next one moves on.
      if (m_search->failed) return false;
    }
    if (m_search->next >= m_search->entries.size()) {
      m_search.reset();
      ++m_idx;
      continue;
    }
    // The position moves on before the entry is tested, so a rejected entry is not seen again.
    const fs::path candidate = folder / m_search->entries[m_search->next++];
    std::error_code ec;
    if (fs::is_directory(candidate, ec) && fs::exists(candidate / "data.scm", ec)) {
      path = platform_utf8_to_utf16(candidate.string());
      return true;
    }
  }
  return false;
}

HRESULT ORBStyEnumer::Next(LCID locale, _zdstydata& style, _zdtxtdata& text) {
  ZDASSERT(!m_wszPathVec.empty());
  std::u16string path;
  if (!NextModulePath(path)) return E_FAIL;
  std::error_code ec;
  ZDASSERT(std::filesystem::exists(platform_utf16_to_utf8(path), ec));
  // The walk has already moved past this module, so after a failure here the next call tries the
  // following one.
  return FromModule(path, locale, style, text);
}

bool ORBStyEnumer::EnsureConfig() {
  if (m_spStyCfg) return true;
  CoCreateInstance(CLSID_ZDStyleConfig, nullptr, kZDStyleClassContext, IID_IZDStyleConfig,
                   reinterpret_cast<void**>(&m_spStyCfg));
  // The pointer, not the result of the creation, decides success.
  ZDASSERT_AS(m_spStyCfg != nullptr, "m_spStyCfg.p");
  return m_spStyCfg != nullptr;
}

HRESULT ORBStyEnumer::FromModule(const std::u16string& path, LCID locale, _zdstydata& style, _zdtxtdata& text) {
  // A configuration object handed out as a style stays on its module: reading another module
  // takes a new one.
  if (m_bHandedOut) ReleaseAndNull(m_spStyCfg);
  m_bHandedOut = false;
  if (!EnsureConfig()) return E_FAIL;
  style.modulePath = path;
  style.m_ZDSTYTYPE = ZDSTY_TYPE_ORB;
  ZDBstr module(path);
  HRESULT hr = m_spStyCfg->LoadModule(module.Get());
  m_bsHeldModule = module;
  if (FAILED(hr)) return hr;

  IZDStyle2* style2 = nullptr;
  hr = m_spStyCfg->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&style2));
  if (FAILED(hr) || !style2) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = style2->SetLocale(locale);
  if (SUCCEEDED(hr)) hr = ReadStyleInfo(style2, style);
  // An engine style must offer parameters, whereas a component style without them is merely given
  // another kind.
  if (SUCCEEDED(hr) && !HasInterface(style2, IID_IZDParameters)) {
    ZDASSERT_MSG("n/a", "No IZDParameters interface");
    hr = E_NOINTERFACE;
  }
  if (SUCCEEDED(hr)) {
    style.scmFile = BesideFile(style.iconPath, u"data.scm");
    style.scmLocFile = BesideFile(style.iconPath, u"strings.txt");
    text.modulePath = path;
    text.kind = ZDTXT_TYPE_ORB;
    IZDTextModule* title = nullptr;
    hr = style2->GetTitleObject(&title);
    ZDASSERT_AS(title != nullptr, "spTxt.p");
    // Success with a null title is turned into a failure, because ReadTextInfo uses the pointer
    // unchecked.
    if (SUCCEEDED(hr) && !title) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = ReadTextInfo(title, locale, text);
    // Both defaults are the name of the title's text module; the credits object is not asked.
    if (SUCCEEDED(hr)) style.defaultTitle = style.defaultCredits = text.name;
    if (title) title->Release();
  }
  style2->Release();
  return hr;
}

IZDStyle* ORBStyEnumer::CreateStyle(const _zdstydata& record) {
  ZDBstr module(record.modulePath);
  // 1024 is 0x400, the locale the maps use, so module paths are compared by the same rule as the
  // keys. When the module matches, the object is used again, and two requests for one module share
  // a single configuration object.
  if (m_spStyCfg && VarBstrCmp(module.Get(), m_bsHeldModule.Get(), 1024, 0) != VARCMP_EQ) ReleaseAndNull(m_spStyCfg);
  if (!m_spStyCfg) {
    if (!EnsureConfig()) return nullptr;
    if (FAILED(m_spStyCfg->LoadModule(module.Get()))) {
      // An object whose load failed is not kept, so the next request starts with a new one.
      ReleaseAndNull(m_spStyCfg);
      return nullptr;
    }
  }
  m_bsHeldModule = module;
  IZDStyle* style = nullptr;
  if (FAILED(m_spStyCfg->QueryInterface(IID_IZDStyle, reinterpret_cast<void**>(&style)))) return nullptr;
  // Makes the next FromModule call take a new object rather than load another module into the one
  // the caller now holds.
  m_bHandedOut = true;
  return style;
}
