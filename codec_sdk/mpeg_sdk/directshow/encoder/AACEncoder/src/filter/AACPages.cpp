#include "AACPages.h"

void AACRegisterResources() {}
CUnknown* AACCreateSettingsPage(IUnknown*, HRESULT* phr) {
  if (phr) *phr = E_NOTIMPL;
  return nullptr;
}
CUnknown* AACCreateAboutPage(IUnknown*, HRESULT* phr) {
  if (phr) *phr = E_NOTIMPL;
  return nullptr;
}
