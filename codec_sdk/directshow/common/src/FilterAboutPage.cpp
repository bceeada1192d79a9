// The About page of a filter module.
#include "FilterAboutPage.h"

#include "FilterLogo.h"
#include "ui/window.h"

FilterAboutPage::FilterAboutPage(const char* page_name, IUnknown* outer, int dialog_id, int title_id,
                                 Controls controls, const char* product)
    : CBasePropertyPage(page_name, outer, dialog_id, title_id), controls_(controls), product_(product) {}

HRESULT FilterAboutPage::OnActivate() {
  SetDlgItemTextA(m_Dlg, controls_.version, VersionText(m_hInstance).c_str());
  SetDlgItemTextA(m_Dlg, controls_.name, product_.c_str());
  SetDlgItemTextA(m_Dlg, controls_.notice, "Free software of the zandu media toolkit; no warranty.");
  return S_OK;
}

FilterAboutPage::~FilterAboutPage() { FilterAboutPage::OnDisconnect(); }

HRESULT FilterAboutPage::OnConnect(IUnknown*) {
  // As a DIB section of its own depth: a monochrome load would drop the alpha the blend uses.
  if (logo_id_) logo_.Load(m_hInstance, logo_id_);
  return S_OK;
}

HRESULT FilterAboutPage::OnDisconnect() {
  logo_.Free();
  return S_OK;
}

intptr_t FilterAboutPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const intptr_t handled = CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  if (msg == WM_PAINT) logo_.Paint(hwnd, logo_x_, logo_y_);
  return handled;
}
