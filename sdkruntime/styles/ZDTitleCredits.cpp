// The collection's title and credits settings: texts, text formats, backgrounds and effects.
#include "ZDDebugLog.h"
#include "ZDStyleCollection.h"
#include "ZDStyleGroup.h"
#include "ZDTextFormat.h"

// Keeps the settings for the title and the credits in two separate blocks, m_title and m_credits,
// which share the same helpers and macros. Texts, images, colours and effect bits are plain stored
// values, while the text format is a reference-counted object made on first request. Effect
// support is not stored in these blocks; it is looked up from the text record that belongs to the
// active style.
HRESULT CZDStyleCollection::GetTextFormat(TextSettings& s, IZDTextFormat** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!s.format) {
    // The reference that creation hands over stays with the settings block, so later calls return
    // this same object.
    ZDCreateTextFormat(nullptr, IID_IZDTextFormat, reinterpret_cast<void**>(&s.format));
    ZDASSERT_AS(s.format != nullptr, "spTxtFmt.p");
    // Callers expect an object: a text format that cannot be made is reported as that failure.
    if (!s.format) return E_FAIL;
  }
  // This second reference is for the caller, who must release it; the block keeps its own.
  s.format->AddRef();
  *out = s.format;
  return S_OK;
}

void CZDStyleCollection::PutTextFormat(TextSettings& s, IZDTextFormat* format) {
  // The new object is referenced before the old one is released. If both are the same object with
  // a count of 1, it goes 1, 2, 1; the other order would reach 0 and destroy it.
  if (format) format->AddRef();
  if (s.format) s.format->Release();
  s.format = format;
}

// The returned pointer carries a reference that the caller releases. The HRESULT is dropped, so a
// failure shows only as null.
IZDTextFormat* CZDStyleCollection::GetTitleTxtFmt() {
  IZDTextFormat* f = nullptr;
  GetTextFormat(m_title, &f);
  return f;
}

IZDTextFormat* CZDStyleCollection::GetCreditsTxtFmt() {
  IZDTextFormat* f = nullptr;
  GetTextFormat(m_credits, &f);
  return f;
}

HRESULT CZDStyleCollection::HasFXSupport(VARIANT_BOOL* pbSupport) {
  if (!pbSupport) return E_POINTER;
  // The text name is derived from the active style's name: SAlpha leads to TAlphaText. The result
  // therefore changes with SetActiveZDStyle.
  const std::u16string textName = StyleToTextName(m_bsActive);
  const _zdtxtdata* text = FindTextData(textName);
  if (!text) return NotEnumerated(textName, E_ACCESSDENIED);
  *pbSupport = text->fxSupport ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Defines the get and put pair of one text property. The put stores its own copy, so the caller
// keeps ownership of the BSTR.
#define ZD_TEXT_SETTING(Prop, block, member)                                                           \
  HRESULT CZDStyleCollection::get_##Prop(BSTR* out) { return ZDCopyText(block.member, out); }         \
  HRESULT CZDStyleCollection::put_##Prop(BSTR value) {                                                 \
    block.member = ZDText(value);                                                                      \
    return S_OK;                                                                                       \
  }
// Same pair for a ULONG property; values are stored as given, without a range check.
#define ZD_WORD_SETTING(Prop, block, member)           \
  HRESULT CZDStyleCollection::get_##Prop(ULONG* out) { \
    if (!out) return E_POINTER;                        \
    *out = block.member;                               \
    return S_OK;                                       \
  }                                                    \
  HRESULT CZDStyleCollection::put_##Prop(ULONG value) { \
    block.member = value;                              \
    return S_OK;                                       \
  }

ZD_TEXT_SETTING(TitleString, m_title, text)
ZD_TEXT_SETTING(TitleBackgroundImage, m_title, image)
ZD_WORD_SETTING(TitleBackgroundColor, m_title, background)
ZD_WORD_SETTING(TitleFX, m_title, fxBits)
ZD_TEXT_SETTING(CreditsString, m_credits, text)
ZD_TEXT_SETTING(CreditsBackgroundImage, m_credits, image)
ZD_WORD_SETTING(CreditsBackgroundColor, m_credits, background)
ZD_WORD_SETTING(CreditsFX, m_credits, fxBits)

HRESULT CZDStyleCollection::get_TitleTextFormat(IZDTextFormat** ppTxtFmt) { return GetTextFormat(m_title, ppTxtFmt); }
HRESULT CZDStyleCollection::get_CreditsTextFormat(IZDTextFormat** ppTxtFmt) {
  return GetTextFormat(m_credits, ppTxtFmt);
}
HRESULT CZDStyleCollection::put_TitleTextFormat(IZDTextFormat* pTxtFmt) {
  // A null format is reported but still passed on: the held object is released, and the next get
  // makes a new one.
  ZDASSERT(pTxtFmt != nullptr);
  PutTextFormat(m_title, pTxtFmt);
  return S_OK;
}
HRESULT CZDStyleCollection::put_CreditsTextFormat(IZDTextFormat* pTxtFmt) {
  ZDASSERT(pTxtFmt != nullptr);
  PutTextFormat(m_credits, pTxtFmt);
  return S_OK;
}
// Title and credits give the same answer, since both ask about the active style's text.
HRESULT CZDStyleCollection::get_TitleHasFXSupport(VARIANT_BOOL* pbSupport) { return HasFXSupport(pbSupport); }
HRESULT CZDStyleCollection::get_CreditsHasFXSupport(VARIANT_BOOL* pbSupport) { return HasFXSupport(pbSupport); }
