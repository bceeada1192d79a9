// The About page of a filter module.
#include "FilterAboutPage.h"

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
