// The demultiplexer's Settings page: stream type, init mode and subpicture support in a
// list with in-place drop-down editors, talking to the filter only through IModuleConfig.
#pragma once

#include "EConfig.h"
#include "PropPageView.h"
#include "ui/proppage.h"

inline constexpr CLSID CLSID_ZanduMpgDmxSettingsPage = {0xFF50BD50, 0xA7EA, 0x4E1B, {0x94, 0xAC, 0xB6, 0x54, 0xFF, 0x97, 0xD1, 0xC9}};

class PropPageMain : public CBasePropertyPage {
 public:
  PropPageMain(IUnknown* outer, HRESULT* hr);
  ~PropPageMain() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  const EConfig& EditRecord() const { return edit_; }
  PropPageView& View() { return view_; }

 private:
  void CheckDirty();
  void PollFilter();
  template <class T>
  void AddParamRow(const GUID& id, T* field);

  IModuleConfig* module_ = nullptr;
  PropPageView view_;
  EConfig baseline_;
  EConfig edit_;
  bool active_ = false;
  UINT_PTR timer_ = 0;
};
