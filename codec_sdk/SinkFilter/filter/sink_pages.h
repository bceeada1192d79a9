// The sink's two property pages, headless: the parameter page (the framework's list view
// with one row per shown parameter, in-place editors and a refresh thread) and the About page.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "PropPageView.h"
#include "sink_params.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace sink {

enum : int {
  IDD_SINK_PARAMS = 104,
  IDD_SINK_ABOUT = 105,
  IDS_SINK_PARAMS_TITLE = 101,
  IDS_SINK_ABOUT_TITLE = 102,
  IDB_SINK_LOGO = 4,
  IDC_SINK_VERSION = 1020,
  IDC_SINK_NAME = 1021,
  IDC_SINK_NOTICE = 1022,
  IDC_SINK_LIST = 2,
};
// Sent to the parameter page when an edit of a row ends: the page is dirty.
inline constexpr UINT WM_SINK_EDITED = 1125;
// Posted by the refresh thread: the rows' value texts are rewritten on the page's own thread,
// which owns the list view.
inline constexpr UINT WM_SINK_REFRESH = 1126;

// Makes the pages' dialogs, strings, bitmap and the module's version record known.
void RegisterSinkPageResources();

// The value text of a parameter row: the name of its pending value, or the value formatted
// by its type.
std::string SinkValueText(IParamConfig* param);

class CSinkPropPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CSinkPropPage(IUnknown* outer, HRESULT* phr);
  ~CSinkPropPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  PropPageView& View() { return view_; }
  bool Dirty() const { return dirty_; }

 private:
  class Notify;
  void StartRefresh();
  void StopRefresh();
  void RefreshMain();

  IModuleConfig* module_ = nullptr;
  Notify* notify_ = nullptr;
  bool dirty_ = false;
  PropPageView view_;
  std::thread refresh_;
  std::mutex m_;
  std::condition_variable cv_;
  bool refresh_wanted_ = false, quit_ = false;
};

class CSinkAboutPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CSinkAboutPage(IUnknown* outer, HRESULT* phr);
  ~CSinkAboutPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  IUnknown* filter_ = nullptr;
  HBITMAP logo_ = nullptr;
};

}  // namespace sink
