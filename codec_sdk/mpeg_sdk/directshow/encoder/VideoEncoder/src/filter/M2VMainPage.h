// The main settings page (dialog 129): the most used settings as drop-down lists, edits and
// spin boxes, the rate fields relabelled by the bit-rate mode, the controls locked while the
// encoder runs, and the running encoder's statistics. It reaches the filter only through
// IModuleConfig; every set it makes is pending until Apply.
#pragma once

#include <atomic>

#include "FrameReloadSink.h"
#include "ModuleConfig.h"
#include "ui/proppage.h"

enum M2VMainControl {
  IDC_M2V_VIDEO_TYPE = 1000,
  IDC_M2V_VIDEO_FORMAT = 1001,
  IDC_M2V_PROFILE = 1003,
  IDC_M2V_LEVEL = 1037,
  IDC_M2V_PICTURE_TYPE = 1038,
  IDC_M2V_FIELD_ORDER = 1039,
  IDC_M2V_PULLDOWN = 1040,
  IDC_M2V_ASPECT = 1046,
  IDC_M2V_RATE_MODE = 1009,
  IDC_M2V_PASS = 1041,
  IDC_M2V_RATE = 1006,       // "Bit-rate (Kb/s):" or "I-frames quant:"
  IDC_M2V_MAX_RATE = 1007,   // "Max. rate (Kb/s):" or "P-frames quant:"
  IDC_M2V_VBV = 1043,        // "VBV buf. size (16 kbit):" or "B-frames quant:"
  IDC_M2V_RATE_LABEL = 1031,
  IDC_M2V_MAX_RATE_LABEL = 1030,
  IDC_M2V_VBV_LABEL = 1049,
  IDC_M2V_GOP = 1016,
  IDC_M2V_GOP_SPIN = 1024,
  IDC_M2V_BFRAMES = 1017,
  IDC_M2V_BFRAMES_SPIN = 1025,
  IDC_M2V_SCENE_CHANGE = 1045,
  IDC_M2V_PSNR_CHECK = 1034,
  IDC_M2V_RESTORE = 1010,
  IDC_M2V_STAT_FRAMES = 1019,
  IDC_M2V_STAT_SPEED = 1018,
  IDC_M2V_STAT_BITRATE = 1048,
  IDC_M2V_STAT_PSNR = 1035,
  IDC_M2V_INFO_SIZE = 1026,
  IDC_M2V_INFO_RATE = 1027,
  IDC_M2V_INFO_COLOR = 1033,
  IDC_M2V_INFO_PICTURE = 1047,
};

class M2VMainPage : public CBasePropertyPage {
 public:
  M2VMainPage(IUnknown* outer, int dialog_id, int title_id);
  ~M2VMainPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // Whether the profile and level form a pair the page offers.
  static bool AllowedPair(int profile, int level);
  // The last level paired with `profile` (the page's fallback for a pair that is not allowed).
  static int FallbackLevel(int profile);

 private:

  void LoadControls();
  void StoreControls();
  void UpdateStatistics();
  bool Pending(const GUID& id, long* value) const;
  long Committed(const GUID& id) const;
  double CommittedDouble(const GUID& id) const;
  void SetPending(const GUID& id, long value);
  void FillList(int control, const GUID& id, bool only_allowed_levels);
  void StoreList(int control, const GUID& id);
  bool CqMode() const;
  void ControlChanged();
  bool SpinRefuses(int spin, int delta) const;

  IModuleConfig* config_ = nullptr;
  FrameReloadSink sink_{&reload_wanted_};
  bool active_ = false;
  bool loading_ = false;
  bool lists_filled_ = false;
  bool edit_changed_ = false;
  bool loaded_cq_ = false;  // the mode the rate edits were last loaded for
  // A notification only asks for a reload, which the page's own Apply or its next timer tick
  // does: the configuration calls its sinks under its own lock, and the page's thread may be
  // waiting for that lock inside a window procedure.
  std::atomic<bool> reload_wanted_{false};
  UINT_PTR timer_ = 0;
};
