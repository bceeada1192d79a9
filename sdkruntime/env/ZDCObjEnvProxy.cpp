/*
 * Passes the environment calls made on a runtime object through to one Environment, translating
 * between COM types and C++ types on the way. The calls reach it through GetEnv, so an object can
 * answer before SetEnv has run, but values put then stay in its private Environment and are
 * dropped if SetEnv later replaces it. Out pointers are checked for null, and strings leave as
 * fresh BSTRs the caller frees.
 */
#include "ZDCObjEnvProxy.h"

#include "ZDDebugLog.h"

namespace {

HRESULT copy_out(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // An empty text still allocates a zero-length BSTR, so null here means only that memory ran out.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Null and empty BSTRs both give an empty string; the stored length is used, so embedded nulls
// survive.
std::u16string text_of(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

}  // namespace

void ZDCObjEnvProxy::SetEnv(const std::shared_ptr<Environment>& spEnv) {
  ZDASSERT(spEnv.get());
  m_spEnv = spEnv;
}

std::shared_ptr<Environment>& ZDCObjEnvProxy::GetEnv() {
  if (!m_spEnv) {
    ZDASSERT(!"Environment is expected to be set from ZDCore");
    m_spEnv = std::make_shared<Environment>();
  }
  return m_spEnv;
}

HRESULT ZDCObjEnvProxy::GetRenderGUID(DWORD renderType, GUID* guid) {
  if (!guid) return E_POINTER;
  return GetEnv()->GetRenderGUID(renderType, guid) ? S_OK : E_FAIL;
}

HRESULT ZDCObjEnvProxy::SetRenderGUID(DWORD renderType, GUID guid) {
  GetEnv()->SetRenderGUID(renderType, guid);
  return S_OK;
}

HRESULT ZDCObjEnvProxy::ResetUniqueIDGen(LONG seed) {
  GetEnv()->ResetUniqueIDGen(seed);
  return S_OK;
}

HRESULT ZDCObjEnvProxy::get_Locale(ULONG* locale) {
  if (!locale) return E_POINTER;
  *locale = GetEnv()->Locale();
  return S_OK;
}

HRESULT ZDCObjEnvProxy::put_Locale(ULONG locale) {
  GetEnv()->SetLocale(locale);
  return S_OK;
}

HRESULT ZDCObjEnvProxy::get_DescriptorFolder(BSTR* folder) { return copy_out(GetEnv()->DescriptorFolder(), folder); }
HRESULT ZDCObjEnvProxy::put_DescriptorFolder(BSTR folder) {
  GetEnv()->SetDescriptorFolder(text_of(folder));
  return S_OK;
}
HRESULT ZDCObjEnvProxy::get_UserFolder(BSTR* folder) { return copy_out(GetEnv()->UserFolder(), folder); }
HRESULT ZDCObjEnvProxy::put_UserFolder(BSTR folder) {
  GetEnv()->SetUserFolder(text_of(folder));
  return S_OK;
}
HRESULT ZDCObjEnvProxy::get_ScratchFolder(BSTR* folder) { return copy_out(GetEnv()->ScratchFolder(), folder); }
HRESULT ZDCObjEnvProxy::put_ScratchFolder(BSTR folder) {
  GetEnv()->SetScratchFolder(text_of(folder));
  return S_OK;
}

HRESULT ZDCObjEnvProxy::get_GlobalTextFormat(IZDTextFormat** format) {
  if (!format) return E_POINTER;
  *format = GetEnv()->GetGlobalTextFormatObj();
  // The caller owns this reference. With no format set the result is still S_OK, with a null
  // pointer.
  if (*format) (*format)->AddRef();
  return S_OK;
}

HRESULT ZDCObjEnvProxy::put_GlobalTextFormat(IZDTextFormat* format) {
  if (format) format->AddRef();  // held for the call
  // A null format is refused before the environment is asked, so it cannot clear the current one.
  const bool ok = format && GetEnv()->SetGlobalTextFormatObj(format);
  if (format) format->Release();
  return ok ? S_OK : E_UNEXPECTED;
}

HRESULT ZDCObjEnvProxy::get_ModuleLocation(BSTR* folder) { return copy_out(GetEnv()->ModuleLocation(), folder); }

HRESULT ZDCObjEnvProxy::get_AnalysisThumbnailWidth(ULONG* width) {
  if (!width) return E_POINTER;
  *width = GetEnv()->AnalysisThumbnailWidth();
  return S_OK;
}

HRESULT ZDCObjEnvProxy::put_AnalysisThumbnailWidth(ULONG width) {
  GetEnv()->SetAnalysisThumbnailWidth(width);
  return S_OK;
}

HRESULT ZDCObjEnvProxy::get_SupportedFullScreenRes(ULONG* width, ULONG* height) {
  if (!width || !height) return E_POINTER;
  // Locals keep the caller's values untouched when the lookup fails.
  DWORD w = 0, h = 0;
  if (!GetEnv()->GetSupportedFullScreenRes(&w, &h)) return E_FAIL;
  *width = w;
  *height = h;
  return S_OK;
}
