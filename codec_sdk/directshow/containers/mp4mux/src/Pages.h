// The module's two property pages, headless over platform/ui: the settings page (output format,
// the three compatibility modes, live mode, through IModuleConfig) and the About page (name and
// version, and the logo).
#pragma once

#include <string>

#include "FilterAboutPage.h"
#include "ModuleConfig.h"
#include "dshow/interfaces.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace mp4muxf {

constexpr int IDD_MP4MUX_SETTINGS = 104;
constexpr int IDD_MP4MUX_ABOUT = 113;
constexpr int IDB_MP4MUX_LOGO = 133;
constexpr int IDS_MP4MUX_SETTINGS = 1;
constexpr int IDS_MP4MUX_ABOUT = 2;
constexpr int IDC_ISMA = 1003;
constexpr int IDC_PSP = 1004;
constexpr int IDC_FORMAT = 1006;
constexpr int IDC_IPOD = 1007;
constexpr int IDC_LIVE = 1008;
constexpr int IDC_ABOUT_VERSION = 1002;
constexpr int IDC_ABOUT_NAME = 1011;
constexpr int IDC_ABOUT_NOTICE = 1012;

// Registers the module's dialogs, strings, logo and version record (null: none) under the
// module's instance.
void MP4MuxRegisterResources(const VS_FIXEDFILEINFO* version);
VS_FIXEDFILEINFO MP4MuxVersionRecord();

// The page's drop-down list.
class HComboBox {
 public:
  virtual ~HComboBox() = default;
  virtual void Attach(HWND window) {
    window_ = window;
    attached_ = window != nullptr;
  }
  virtual void Disable(bool flag) {
    if (window_) EnableWindow(window_, !flag);
  }
  void AddString(const char* text);
  void SetCurSel(int index);
  int GetText(char* buffer, int size);

 private:
  HWND window_ = nullptr;
  bool attached_ = false;
};

class CMP4MuxerPropPage final : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CMP4MuxerPropPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // The page's values (tests read them).
  int format = 0, isma = 0, psp = 0, ipod = 0, live = 0;

 private:
  explicit CMP4MuxerPropPage(IUnknown* outer);
  void LoadValues();
  void ShowValues();
  void ReadControls();
  HRESULT SaveValues();
  void Check(int id, int value);
  bool Checked(int id) const;
  void Control(int id, int code);
  IModuleConfig* config_ = nullptr;
  HComboBox combo_;
  bool listFilled_ = false;
  FILTER_STATE state_ = State_Stopped;
};

// The About page's texts, and the logo (bitmap 133, 197 x 96) blended at (110, 10) after each
// paint.
class CMP4MuxerAboutPage final : public FilterAboutPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

 private:
  explicit CMP4MuxerAboutPage(IUnknown* outer);
};

}  // namespace mp4muxf
