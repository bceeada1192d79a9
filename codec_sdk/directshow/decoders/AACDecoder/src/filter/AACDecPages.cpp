// The Settings page: "Deliver channels" and "Bit depth" (shown disabled) as drop-down lists of
// the two parameters' value texts; choices are pending until Apply.
#include <new>
#include <string>
#include <vector>

#include "AACDecFilter.h"
#include "AACDecModule.h"
#include "com/api.h"
#include "com/bstr.h"
#include "ui/proppage.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/text.h"

namespace {

// Index 0 means channels and index 1 bit depth in ids, params_, texts_ and combos alike, so these
// arrays must keep the same order. A row number in a combo box is also an index into texts_[i];
// the dialog template does not ask for CBS_SORT, so rows stay in the order they were added.
class AACDecSettingsPage : public CBasePropertyPage {
 public:
  explicit AACDecSettingsPage(IUnknown* outer)
      : CBasePropertyPage("AAC decoder settings page", outer, IDD_AACDEC_SETTINGS, IDS_AACDEC_SETTINGS) {}
  ~AACDecSettingsPage() override { ReleaseAll(); }

  // Takes the configuration interface and both parameters, then caches their value texts for Fill
  // and the selection handler. If either parameter is unavailable, all that was taken so far is
  // released and the connection fails.
  HRESULT OnConnect(IUnknown* object) override {
    if (!object) return E_POINTER;
    if (FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_))) || !config_)
      return E_NOINTERFACE;
    const GUID* ids[2] = {&kAACDecDeliveryId, &kAACDecBitDepthId};
    for (int i = 0; i < 2; ++i) {
      if (FAILED(config_->GetParam(ids[i], &params_[i])) || !params_[i]) {
        ReleaseAll();
        return E_NOINTERFACE;
      }
      LONG n = 0;
      // The first call passes no arrays and obtains just the count; the second fills arrays of
      // that size.
      params_[i]->ListValidValues(&n, nullptr, nullptr);
      std::vector<VARIANT> values(static_cast<size_t>(n));
      std::vector<BSTR> names(static_cast<size_t>(n));
      if (n > 0) params_[i]->ListValidValues(&n, values.data(), names.data());
      texts_[i].clear();
      for (LONG k = 0; k < n; ++k) {
        // A null name still takes a row, as an empty string, so later rows keep their index.
        texts_[i].push_back(names[k] ? platform_utf16_to_utf8(names[k]) : std::string());
        // The strings and variants filled in by ListValidValues belong to this caller and are
        // freed once the text is copied.
        SysFreeString(names[k]);
        VariantClear(&values[k]);
      }
    }
    return S_OK;
  }

  HRESULT OnDisconnect() override {
    // What was chosen and not applied goes back.
    for (IParamConfig* p : params_) {
      if (!p) continue;
      VARIANT v{};
      // TRUE reads the committed value and FALSE writes the pending one. This has to happen before
      // ReleaseAll drops the parameters.
      if (SUCCEEDED(p->GetValue(&v, TRUE))) p->SetValue(&v, FALSE);
      VariantClear(&v);
    }
    ReleaseAll();
    return S_OK;
  }

  HRESULT OnActivate() override {
    Fill();
    timer_ = SetTimer(m_Dlg, 1, 1000, nullptr);
    return S_OK;
  }

  HRESULT OnDeactivate() override {
    if (timer_) KillTimer(m_Dlg, timer_);
    timer_ = 0;
    return S_OK;
  }

  HRESULT OnApplyChanges() override {
    if (!config_) return E_UNEXPECTED;
    const HRESULT hr = config_->ApplyPending(0);
    if (FAILED(hr)) MessageBoxA(m_Dlg, "The settings could not be applied.", "Error", MB_OK | MB_ICONERROR);
    // Rereads the committed values, so after a failed apply the lists show what is still in force.
    Fill();
    return S_OK;
  }

  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE &&
        (LOWORD(wp) == IDC_AACDEC_CHANNELS || LOWORD(wp) == IDC_AACDEC_DEPTH)) {
      // Both lists are examined whichever one changed, because the page is dirty if either
      // differs. Choosing the committed value again therefore makes the page clean.
      bool differs = false;
      const int combos[2] = {IDC_AACDEC_CHANNELS, IDC_AACDEC_DEPTH};
      for (int i = 0; i < 2; ++i) {
        const LRESULT sel = SendDlgItemMessageA(m_Dlg, combos[i], CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative result when nothing is selected; such a list is left out.
        if (sel < 0 || static_cast<size_t>(sel) >= texts_[i].size()) continue;
        VARIANT v{};
        const std::u16string text = platform_utf8_to_utf16(texts_[i][static_cast<size_t>(sel)]);
        if (FAILED(params_[i]->TextToValue(reinterpret_cast<LPCOLESTR>(text.c_str()), &v))) continue;
        params_[i]->SetValue(&v, FALSE);
        VARIANT committed{};
        params_[i]->GetValue(&committed, TRUE);
        differs = differs || committed.lVal != v.lVal;
      }
      SetDirty(differs, differs ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_VALIDATE);
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

 private:
  // Both lists from the value texts, at the committed values.
  void Fill() {
    // The committed value is turned into text and matched against the cached texts to find its
    // row. CB_SETCURSEL sends no CBN_SELCHANGE, so filling does not run the selection handler.
    const int combos[2] = {IDC_AACDEC_CHANNELS, IDC_AACDEC_DEPTH};
    for (int i = 0; i < 2; ++i) {
      SendDlgItemMessageA(m_Dlg, combos[i], CB_RESETCONTENT, 0, 0);
      for (const std::string& t : texts_[i])
        SendDlgItemMessageA(m_Dlg, combos[i], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      if (!params_[i]) continue;
      VARIANT v{};
      BSTR text = nullptr;
      if (SUCCEEDED(params_[i]->GetValue(&v, TRUE)) && SUCCEEDED(params_[i]->ValueToText(&v, &text)) && text) {
        const std::string t = platform_utf16_to_utf8(text);
        for (size_t k = 0; k < texts_[i].size(); ++k)
          if (texts_[i][k] == t) SendDlgItemMessageA(m_Dlg, combos[i], CB_SETCURSEL, k, 0);
        SysFreeString(text);
      }
    }
  }

  // Clears each pointer after releasing it, so the destructor may call this again after
  // OnDisconnect or a failed OnConnect.
  void ReleaseAll() {
    for (IParamConfig*& p : params_) {
      if (p) p->Release();
      p = nullptr;
    }
    if (config_) config_->Release();
    config_ = nullptr;
  }

  IModuleConfig* config_ = nullptr;
  IParamConfig* params_[2] = {nullptr, nullptr};
  std::vector<std::string> texts_[2];
  UINT_PTR timer_ = 0;
};

}  // namespace

CUnknown* AACDecCreateSettingsPage(IUnknown* outer, HRESULT* phr) {
  // The page is constructed with dialog and title ids, so the resources behind them are registered
  // first.
  AACDecRegisterResources();
  CUnknown* page = new (std::nothrow) AACDecSettingsPage(outer);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}
