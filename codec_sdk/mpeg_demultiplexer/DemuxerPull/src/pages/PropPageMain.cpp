// The Settings page.
#include "PropPageMain.h"

#include <new>

#include "Logging.h"
#include "PageResources.h"
#include "ui/window.h"

namespace {
void LogFailed(int line, HRESULT hr) {
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, "PropPageMain", line, " FAILED hr = 0x%X", static_cast<unsigned>(hr));
}
}  // namespace

PropPageMain::PropPageMain(IUnknown* outer, HRESULT* hr) : CBasePropertyPage(nullptr, outer, IDD_SETTINGS, IDS_SETTINGS_TITLE) {
  DMX_TRACE(1, "PropPageMain::PropPageMain");
  if (hr) *hr = S_OK;
}

PropPageMain::~PropPageMain() {
  view_.Destroy();
  if (module_) module_->Release();
}

CUnknown* PropPageMain::CreateInstance(IUnknown* outer, HRESULT* hr) {
  CUnknown* page = new (std::nothrow) PropPageMain(outer, hr);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

HRESULT PropPageMain::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  HRESULT hr = object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&module_));
  if (FAILED(hr)) {
    module_ = nullptr;
    LogFailed(46, hr);
    return hr;
  }
  hr = baseline_.ReadFromModule(module_);
  if (FAILED(hr)) {
    LogFailed(50, hr);
    return hr;
  }
  edit_ = baseline_;
  active_ = false;
  return S_OK;
}

HRESULT PropPageMain::OnDisconnect() {
  if (timer_) {
    KillTimer(m_Dlg, timer_);
    timer_ = 0;
  }
  if (module_) module_->Release();
  module_ = nullptr;
  return S_OK;
}

template <class T>
void PropPageMain::AddParamRow(const GUID& id, T* field) {
  IParamConfig* p = nullptr;
  if (!module_ || FAILED(module_->GetParam(&id, &p)) || !p) return;
  view_.AddRow(new PropPageDataEnum<T>(p, field));
}

HRESULT PropPageMain::OnActivate() {
  if (view_.Window()) {
    SetWindowPos(view_.Window(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  } else {
    RECT r{};
    GetClientRect(m_Dlg, &r);
    if (!view_.Create(m_Dlg, r, 2)) return E_FAIL;
    view_.AddColumn("Value");
    view_.AddColumn("Parameter");
    AddParamRow(PARAM_STREAM_TYPE, &edit_.streamType);
    AddParamRow(PARAM_INIT_MODE, &edit_.initMode);
    AddParamRow(PARAM_SUBPICTURE, &edit_.subpictureSupport);
  }
  timer_ = SetTimer(m_Dlg, 1, 100, nullptr);
  active_ = true;
  return S_OK;
}

HRESULT PropPageMain::OnDeactivate() {
  active_ = false;
  if (timer_) KillTimer(m_Dlg, timer_);
  timer_ = 0;
  view_.Destroy();
  return S_OK;
}

HRESULT PropPageMain::OnApplyChanges() {
  if (!module_) return E_UNEXPECTED;
  const HRESULT hr = edit_.WriteToModule(module_);
  if (FAILED(hr)) {
    LogFailed(262, hr);
    return hr;
  }
  baseline_ = edit_;
  // Saved under the key the filter loads its settings from.
  const std::u16string key = DemuxerConfig::LoadKeyName();
  module_->SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  view_.RefreshRows();
  return S_OK;
}

void PropPageMain::CheckDirty() {
  if (baseline_.Differs(edit_)) {
    view_.RefreshRows();
    SetDirty(true);
  } else {
    SetDirty(false);
  }
}

void PropPageMain::PollFilter() {
  if (!module_) return;
  EConfig now;
  const HRESULT hr = now.ReadFromModule(module_);
  if (FAILED(hr)) {
    LogFailed(280, hr);
    return;
  }
  if (now.streamType != edit_.streamType) {
    edit_.streamType = now.streamType;
    view_.RefreshRow(PARAM_STREAM_TYPE);
  }
  CheckDirty();
}

intptr_t PropPageMain::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return 1;
    case WM_COMMAND:
    case WM_HSCROLL:
      if (active_) {
        CheckDirty();
        view_.RefreshRows();
      }
      return 1;
    case WM_TIMER:
      PollFilter();
      return 0;
    default:
      return 0;
  }
}
