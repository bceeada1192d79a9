// The Main settings page (dialog 129): the most used settings as drop-down lists, edits, spin
// boxes and the aspect-ratio group, the enabling rules and the statistics by a 100-ms timer.
// Its rules are tables (H264MainPage.cpp); it reaches the filter only through IModuleConfig,
// and every set it makes is pending until Apply.
#pragma once

#include <atomic>

#include "FrameReloadSink.h"
#include "ModuleConfig.h"
#include "ui/proppage.h"

enum H264MainControl {
  IDC_H264_PRESET = 1000,
  IDC_H264_FORMAT = 1001,
  IDC_H264_PROFILE = 1014,
  IDC_H264_LEVEL = 1015,
  IDC_H264_PICTURE_TYPE = 1037,
  IDC_H264_FIELD_ORDER = 1038,
  IDC_H264_PULLDOWN = 1039,
  IDC_H264_SLICES = 1040,
  IDC_H264_RATE_MODE = 1009,
  IDC_H264_PASS = 1011,
  IDC_H264_BITRATE = 1006,
  IDC_H264_MAX_BITRATE = 1007,
  IDC_H264_CPB_SIZE = 1008,
  IDC_H264_INIT_DELAY = 1022,
  IDC_H264_DEST_DELAY = 1023,
  IDC_H264_USE_PAR = 1034,
  IDC_H264_USE_SAR = 1035,
  IDC_H264_PAR = 1012,
  IDC_H264_SAR = 1013,
  IDC_H264_GOP = 1016,
  IDC_H264_GOP_SPIN = 1024,
  IDC_H264_BFRAMES = 1017,
  IDC_H264_BFRAMES_SPIN = 1025,
  IDC_H264_SCENE_CHANGE = 1027,
  IDC_H264_PSNR_CHECK = 1031,
  IDC_H264_RESTORE = 1010,
  IDC_H264_STAT_FRAMES = 1019,
  IDC_H264_STAT_SPEED = 1018,
  IDC_H264_STAT_BITRATE = 1021,
  IDC_H264_STAT_PSNR = 1020,
  IDC_H264_INFO_SIZE = 1026,
  IDC_H264_INFO_RATE = 1029,
  IDC_H264_INFO_PICTURE = 1032,
  IDC_H264_INFO_COLOR = 1033,
};

class H264MainPage : public CBasePropertyPage {
 public:
  H264MainPage(IUnknown* outer, int dialog_id, int title_id);
  ~H264MainPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // The aspect combo entries: the index of an X : Y pair (0 "Auto" when none matches), and the
  // pair of an index (false for 0 and out of range).
  static int AspectIndex(bool sample, int x, int y);
  static bool AspectPair(bool sample, int index, int* x, int* y);
  // The text of "[State] Original color space".
  static const char* ColorText(int code);

 private:

  void LoadControls();
  void StoreControls();
  void Tick();
  void FillList(int control, const GUID& id);
  void StoreList(int control, const GUID& id);
  void ControlChanged();
  void CoupleSpins(int spin);

  IModuleConfig* config_ = nullptr;
  FrameReloadSink sink_{&reload_wanted_};
  bool active_ = false;
  bool loading_ = false;
  bool lists_filled_ = false;
  bool edit_changed_ = false;
  // A commit only asks for a reload, which the page does after its own commits and at its next
  // tick after anybody else's.
  std::atomic<bool> reload_wanted_{false};
  UINT_PTR timer_ = 0;
};
