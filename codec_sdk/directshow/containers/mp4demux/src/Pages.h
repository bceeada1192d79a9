// The module's two property pages, headless over platform/ui: the settings page (three check
// boxes through IModuleConfig, polled every 100 ms) and the About page (name and version).
#pragma once

#include <string>

#include "FilterAboutPage.h"
#include "FilterLogo.h"
#include "ModuleConfig.h"
#include "dshow/interfaces.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace MP4Demux {

constexpr int IDD_MP4DEMUX_SETTINGS = 104;
constexpr int IDD_MP4DEMUX_ABOUT = 131;
constexpr int IDB_MP4DEMUX_LOGO = 133;
constexpr int IDS_MP4DEMUX_SETTINGS = 1;
constexpr int IDS_MP4DEMUX_ABOUT = 2;
constexpr int IDC_FIELD_RATE = 1002;
constexpr int IDC_ANNEX_B = 1003;
constexpr int IDC_ADTS = 1004;
constexpr int IDC_ABOUT_VERSION = 1000;
constexpr int IDC_ABOUT_NAME = 1007;
constexpr int IDC_ABOUT_NOTICE = 1006;

// Registers the module's dialogs, strings, logo and version record (null: none) under the
// module's instance.
void MP4DemuxRegisterResources(const VS_FIXEDFILEINFO* version);
VS_FIXEDFILEINFO MP4DemuxVersionRecord();

class CMP4DemuxPropPage final : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CMP4DemuxPropPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  explicit CMP4DemuxPropPage(IUnknown* outer);
  void ReadValues();
  void UpdateBoxes();
  void EnableBoxes();
  IModuleConfig* config_ = nullptr;
  IBaseFilter* filter_ = nullptr;
  int values_[3] = {};
  UINT_PTR timer_ = 0;
  FILTER_STATE state_ = State_Stopped;
};

// The About page's texts, and the logo (bitmap 133) blended at (120, 30) after each paint.
class CMP4DemuxAboutPage final : public FilterAboutPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

 private:
  explicit CMP4DemuxAboutPage(IUnknown* outer);
};

}  // namespace MP4Demux
