/*
 * Drives a settings dialog whose controls mirror encoder parameters reached through IModuleConfig.
 * Tables tie control ids to parameter GUIDs, so loading, storing and enabling are mostly loops
 * over them. LoadControls copies pending values into the controls; a user's change travels through
 * OnReceiveMessage and ControlChanged to StoreControls, which writes the controls back as pending
 * values until ApplyPending commits them. Tick, run by a timer, refreshes the statistics and
 * decides what is enabled. loading_ mutes the notifications that loading itself causes, and
 * reload_wanted_ carries a reload request to the next tick. OnConnect has to succeed before
 * OnActivate.
 */
#include "H264MainPage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FramePageParams.h"
#include "H264Settings.h"
#include "ui/controls.h"
#include "ui/window.h"
#include "win32/text.h"

namespace id = h264_id;

namespace {

constexpr UINT_PTR kTimerId = 1;

// The drop-down lists that show a parameter's value texts.
struct ListRule {
  int control;
  const GUID* param;
};
// Both FillList and StoreList match entries by value text, so a row needs only the control and its
// parameter; the values come from the parameter itself.
const ListRule kLists[] = {
    {IDC_H264_PRESET, &id::preset},
    {IDC_H264_FORMAT, &id::format},
    {IDC_H264_PROFILE, &id::profile},
    {IDC_H264_LEVEL, &id::level},
    {IDC_H264_PICTURE_TYPE, &id::picture_coding_mode},
    {IDC_H264_FIELD_ORDER, &id::picture_field_order},
    {IDC_H264_PULLDOWN, &id::picture_pulldown_mode},
    {IDC_H264_RATE_MODE, &id::rc_bitrate_mode},
    {IDC_H264_PASS, &id::rc_pass_mode},
    {IDC_H264_SCENE_CHANGE, &id::gop_scene_change_detector},
};

// The decimal edits.
struct EditRule {
  int control;
  const GUID* param;
};
// These go through 32-bit integers in both directions: "%d" on loading and a range check against
// INT32_MIN and INT32_MAX on storing.
const EditRule kEdits[] = {
    {IDC_H264_SLICES, &id::picture_slice_count},
    {IDC_H264_BITRATE, &id::rc_average_bitrate},
    {IDC_H264_MAX_BITRATE, &id::rc_maximum_bitrate},
    {IDC_H264_CPB_SIZE, &id::rc_cpb_size_bits},
    {IDC_H264_INIT_DELAY, &id::rc_initial_cpb_buffer_fullness_90_khz},
    {IDC_H264_DEST_DELAY, &id::rc_final_cpb_buffer_fullness_90_khz},
};

// The aspect-ratio combos: entry 0 is "Auto", entry n stands for the pair.
struct Aspect {
  const char* text;
  int x, y;
};
// Decimal ratios are kept as whole numbers scaled by 100, so 1.85 : 1 is the pair 185, 100. The
// position in the table is also the combo index, so entries must be in the order they are shown.
const Aspect kPictureAspects[] = {{"Auto", 0, 0},        {"1 : 1", 1, 1},       {"1.25 : 1", 125, 100},
                                  {"4 : 3", 4, 3},       {"1.5 : 1", 150, 100}, {"16 : 9", 16, 9},
                                  {"1.85 : 1", 185, 100}, {"2.00 : 1", 2, 1},   {"2.21 : 1", 221, 100},
                                  {"2.35 : 1", 235, 100}, {"2.39 : 1", 239, 100}};
// Entry n is the sample aspect ratio of aspect_ratio_idc n.
const Aspect kSampleAspects[] = {{"Auto", 0, 0},     {"1 : 1", 1, 1},     {"12 : 11", 12, 11},  {"10 : 11", 10, 11},
                                 {"16 : 11", 16, 11}, {"40 : 33", 40, 33}, {"24 : 11", 24, 11},  {"20 : 11", 20, 11},
                                 {"32 : 11", 32, 11}, {"80 : 33", 80, 33}, {"18 : 11", 18, 11},  {"15 : 11", 15, 11},
                                 {"64 : 33", 64, 33}, {"160 : 99", 160, 99}};
// The counts include the "Auto" entry, so valid pairs have the indexes 1 to count - 1.
constexpr int kPictureAspectCount = sizeof kPictureAspects / sizeof kPictureAspects[0];
constexpr int kSampleAspectCount = sizeof kSampleAspects / sizeof kSampleAspects[0];

// The spin boxes: their buddy edit, range and parameter.
struct SpinRule {
  int spin, edit, low, high;
  const GUID* param;
};
// The ranges serve twice: LoadControls gives them to the spin, and StoreControls uses them to
// judge a typed number.
const SpinRule kSpins[] = {
    {IDC_H264_GOP_SPIN, IDC_H264_GOP, 1, 300, &id::gop_max_length},
    {IDC_H264_BFRAMES_SPIN, IDC_H264_BFRAMES, 0, 3, &id::gop_max_b_frames},
};

// What enables a control on each tick, with R the committed "[State] Is running".
enum class Lock {
  kRunning,     // disabled while R
  kVbrOnly,     // enabled only in Variable Bitrate and not R
  kNotCq,       // disabled in Constant Quantizer or R
  kFieldOrder,  // disabled for frame pictures or R
  kPulldown,    // disabled for field pictures or R
  kPicture,     // disabled while "Sample AR:" is chosen or R
  kSample,      // disabled while "Picture AR:" is chosen or R
};
struct EnableRule {
  int control;
  Lock lock;
};
// Each control has one row and one lock. Tick leaves controls without a row alone, so a new
// setting that must be frozen during encoding needs a row here.
const EnableRule kEnableRules[] = {
    {IDC_H264_PRESET, Lock::kRunning},          {IDC_H264_FORMAT, Lock::kRunning},
    {IDC_H264_PROFILE, Lock::kRunning},         {IDC_H264_LEVEL, Lock::kRunning},
    {IDC_H264_PICTURE_TYPE, Lock::kRunning},    {IDC_H264_SLICES, Lock::kRunning},
    {IDC_H264_RATE_MODE, Lock::kRunning},       {IDC_H264_GOP, Lock::kRunning},
    {IDC_H264_GOP_SPIN, Lock::kRunning},        {IDC_H264_BFRAMES, Lock::kRunning},
    {IDC_H264_BFRAMES_SPIN, Lock::kRunning},    {IDC_H264_SCENE_CHANGE, Lock::kRunning},
    {IDC_H264_PSNR_CHECK, Lock::kRunning},      {IDC_H264_USE_PAR, Lock::kRunning},
    {IDC_H264_USE_SAR, Lock::kRunning},         {IDC_H264_RESTORE, Lock::kRunning},
    {IDC_H264_MAX_BITRATE, Lock::kVbrOnly},     {IDC_H264_BITRATE, Lock::kNotCq},
    {IDC_H264_CPB_SIZE, Lock::kNotCq},          {IDC_H264_INIT_DELAY, Lock::kNotCq},
    {IDC_H264_DEST_DELAY, Lock::kNotCq},        {IDC_H264_PASS, Lock::kNotCq},
    {IDC_H264_FIELD_ORDER, Lock::kFieldOrder},  {IDC_H264_PULLDOWN, Lock::kPulldown},
    {IDC_H264_PAR, Lock::kPicture},             {IDC_H264_SAR, Lock::kSample},
};

// These are parameter values, not list positions; Tick compares them with what FrameTextToInt
// returns for the selected text.
constexpr int kModeConstantQuantizer = 1, kModeVariable = 2;
constexpr int kPictureFrame = 0, kPictureField = 1;

// "[State] Original color space" -1 to 4.
const char* const kColorTexts[] = {"na", "YUV 4:2:0", "YUV 4:2:2", "YUV 4:4:4", "RGB 24", "RGB 32"};

// The caller owns the returned reference and must release it. A null config or a failed lookup
// gives null, so callers need just one check.
IParamConfig* Param(IModuleConfig* config, const GUID& g) {
  IParamConfig* p = nullptr;
  if (!config || FAILED(config->GetParam(&g, &p))) return nullptr;
  return p;
}

// Reads the pending value, including changes not applied yet. A parameter that can't be found
// reads as 0, which callers can't tell from a real 0.
int PendingInt(IModuleConfig* config, const GUID& g) {
  IParamConfig* p = Param(config, g);
  if (!p) return 0;
  const int v = FrameParamInt(p, false);
  p->Release();
  return v;
}

// Sets only the pending value; nothing reaches the committed state before ApplyPending. A missing
// parameter is skipped silently.
void PendInt(IModuleConfig* config, const GUID& g, int value) {
  if (IParamConfig* p = Param(config, g)) {
    FramePendInt(p, value);
    p->Release();
  }
}

// The zeroed VARIANT is empty, so VariantClear is valid even when GetValue was not called or
// failed; the result is then 0.
double CommittedDouble(IModuleConfig* config, const GUID& g) {
  VARIANT v{};
  double d = 0;
  if (config && SUCCEEDED(config->GetValue(&g, &v))) VariantToValue(&v, &d);
  VariantClear(&v);
  return d;
}

}  // namespace

// The match is exact and does not reduce fractions: for pictures 16, 9 gives index 5, while 32, 18
// gives 0 and so shows as "Auto".
int H264MainPage::AspectIndex(bool sample, int x, int y) {
  const Aspect* table = sample ? kSampleAspects : kPictureAspects;
  const int n = sample ? kSampleAspectCount : kPictureAspectCount;
  for (int i = 1; i < n; ++i)
    if (table[i].x == x && table[i].y == y) return i;
  return 0;
}

// On false, x and y are left untouched. Index 0 is refused because "Auto" has no pair, and a combo
// without a selection (-1) is refused by the same test.
bool H264MainPage::AspectPair(bool sample, int index, int* x, int* y) {
  const int n = sample ? kSampleAspectCount : kPictureAspectCount;
  if (index < 1 || index >= n) return false;
  const Aspect& a = (sample ? kSampleAspects : kPictureAspects)[index];
  *x = a.x;
  *y = a.y;
  return true;
}

// The table starts at code -1, hence the shift by one: code 0 reads entry 1, "YUV 4:2:0". Codes
// outside -1 to 4 give "na".
const char* H264MainPage::ColorText(int code) { return code >= -1 && code <= 4 ? kColorTexts[code + 1] : "na"; }

H264MainPage::H264MainPage(IUnknown* outer, int dialog_id, int title_id)
    : CBasePropertyPage("main page", outer, dialog_id, title_id) {
}

// Covers a page destroyed while still connected. After OnDisconnect config_ is null, so nothing is
// released twice. The sink is a member of this object, so it must be unregistered before the
// object goes.
H264MainPage::~H264MainPage() {
  if (config_) {
    config_->RemoveNotifySink(&sink_);
    config_->Release();
  }
}

// A successful QueryInterface leaves a reference in config_, which OnDisconnect or the destructor
// releases.
HRESULT H264MainPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  const HRESULT hr = object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
  if (FAILED(hr)) {
    config_ = nullptr;
    return hr;
  }
  return S_OK;
}

HRESULT H264MainPage::OnDisconnect() {
  if (config_) {
    // The controls write into the pending values as the user works, so changes that were never
    // applied have to be dropped here.
    config_->DiscardPending();
    config_->RemoveNotifySink(&sink_);
    config_->Release();
    config_ = nullptr;
  }
  return S_OK;
}

// Order matters: the buddies and the aspect entries must exist before LoadControls sets positions
// and selections, because a selection can't be set in an empty combo.
HRESULT H264MainPage::OnActivate() {
  if (!config_) return E_UNEXPECTED;
  config_->AddNotifySink(&sink_);
  for (const SpinRule& s : kSpins)
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(m_Dlg, s.edit)), 0);
  for (int sample = 0; sample < 2; ++sample) {
    HWND combo = GetDlgItem(m_Dlg, sample ? IDC_H264_SAR : IDC_H264_PAR);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    const Aspect* table = sample ? kSampleAspects : kPictureAspects;
    for (int i = 0; i < (sample ? kSampleAspectCount : kPictureAspectCount); ++i)
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(table[i].text));
  }
  // Makes FillList build the list entries again for this activation instead of only moving the
  // selection.
  lists_filled_ = false;
  LoadControls();
  // Reports the page's status to its site again from m_bDirty, so a page activated with unapplied
  // changes still counts as dirty.
  SetDirty(m_bDirty, m_bDirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
  timer_ = SetTimer(m_Dlg, kTimerId, 100, nullptr);
  active_ = true;
  // Fills the statistics and the enabled states at once instead of waiting 100 ms for the first
  // timer message.
  Tick();
  return S_OK;
}

// Stops the ticks and the notifications but keeps config_ and the pending values, so the page can
// be activated again before it is disconnected.
HRESULT H264MainPage::OnDeactivate() {
  if (timer_) KillTimer(m_Dlg, timer_);
  timer_ = 0;
  if (config_) config_->RemoveNotifySink(&sink_);
  active_ = false;
  return S_OK;
}

HRESULT H264MainPage::OnApplyChanges() {
  if (!config_) return E_UNEXPECTED;
  const HRESULT hr = config_->ApplyPending(0);
  // The exchange takes the reload request and clears it in one step, so the next tick doesn't load
  // the same commit again. The result of ApplyPending is returned whether or not a reload follows.
  if (active_ && reload_wanted_.exchange(false)) LoadControls();
  return hr;
}

// ---- loading ----

// Fills the list with the parameter's value texts (once per activation) and selects the
// pending value's text.
void H264MainPage::FillList(int control, const GUID& g) {
  HWND combo = GetDlgItem(m_Dlg, control);
  IParamConfig* p = Param(config_, g);
  if (!combo || !p) {
    if (p) p->Release();
    return;
  }
  const auto values = FrameValueList(p);
  // Later reloads keep the entries and only set the selection.
  if (!lists_filled_) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const auto& v : values) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(v.second.c_str()));
  }
  const int pending = FrameParamInt(p, false);
  // Stays -1 when no value matches, which makes CB_SETCURSEL clear the selection rather than show
  // a wrong entry.
  int selected = -1;
  // The index into values serves as the combo index, which holds because the texts were added in
  // this order to a list without sorting.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].first == pending) selected = static_cast<int>(i);
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  p->Release();
}

void H264MainPage::LoadControls() {
  if (!config_ || !m_Dlg) return;
  // Setting texts and spin positions sends change notifications back to this page. While the flag
  // is set OnReceiveMessage ignores them; otherwise a half-loaded dialog would be stored over the
  // pending values.
  loading_ = true;
  for (const ListRule& l : kLists) FillList(l.control, *l.param);
  lists_filled_ = true;
  for (const EditRule& e : kEdits) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", PendingInt(config_, *e.param));
    SetDlgItemTextA(m_Dlg, e.control, text);
  }
  // One parameter drives both radio buttons, so exactly one of them is checked after loading.
  const bool use_sar = PendingInt(config_, id::ar_use_sar) != 0;
  CheckDlgButton(m_Dlg, IDC_H264_USE_PAR, use_sar ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(m_Dlg, IDC_H264_USE_SAR, use_sar ? BST_CHECKED : BST_UNCHECKED);
  // Automatic mode wins over whatever pair is stored. A pair without a table entry also selects
  // index 0.
  const int sar = PendingInt(config_, id::ar_sar_auto_mode)
                      ? 0
                      : AspectIndex(true, PendingInt(config_, id::ar_sar_x), PendingInt(config_, id::ar_sar_y));
  const int par = PendingInt(config_, id::ar_par_auto_mode)
                      ? 0
                      : AspectIndex(false, PendingInt(config_, id::ar_par_x), PendingInt(config_, id::ar_par_y));
  SendDlgItemMessageA(m_Dlg, IDC_H264_SAR, CB_SETCURSEL, static_cast<WPARAM>(sar), 0);
  SendDlgItemMessageA(m_Dlg, IDC_H264_PAR, CB_SETCURSEL, static_cast<WPARAM>(par), 0);
  for (const SpinRule& s : kSpins) {
    // The range must come first, because the spin clamps a position to the range it has at that
    // moment; a GOP length of 250 needs the upper limit of 300 in place.
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETRANGE32, static_cast<WPARAM>(s.low), s.high);
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETPOS32, 0, PendingInt(config_, *s.param));
  }
  CheckDlgButton(m_Dlg, IDC_H264_PSNR_CHECK, PendingInt(config_, id::misc_calculate_psnr) ? BST_CHECKED : BST_UNCHECKED);
  // The texts just written are not the user's edits, so leaving an edit afterwards must not store
  // anything.
  edit_changed_ = false;
  loading_ = false;
}

// ---- storing ----

void H264MainPage::StoreList(int control, const GUID& g) {
  HWND combo = GetDlgItem(m_Dlg, control);
  // CB_GETCURSEL gives -1 without a selection, and the parameter then keeps its value. Otherwise
  // the text, not the index, is turned into the value to pend.
  const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  IParamConfig* p = Param(config_, g);
  int value = 0;
  if (p && index >= 0 && FrameTextToInt(p, FrameComboText(combo, index), &value)) FramePendInt(p, value);
  if (p) p->Release();
}

// Stores the whole page whichever control changed, so it relies on LoadControls having filled all
// of them first.
void H264MainPage::StoreControls() {
  if (!config_ || !m_Dlg) return;
  for (const ListRule& l : kLists) StoreList(l.control, *l.param);
  for (const EditRule& e : kEdits) {
    char buf[64] = {};
    GetDlgItemTextA(m_Dlg, e.control, buf, sizeof buf);
    long long n = 0;
    // An unreadable edit leaves its parameter as it was.
    if (FrameParseNumber(buf, &n) && n >= INT32_MIN && n <= INT32_MAX) PendInt(config_, *e.param, static_cast<int>(n));
  }
  PendInt(config_, id::misc_calculate_psnr, IsDlgButtonChecked(m_Dlg, IDC_H264_PSNR_CHECK) == BST_CHECKED ? 1 : 0);
  PendInt(config_, id::ar_use_sar, IsDlgButtonChecked(m_Dlg, IDC_H264_USE_SAR) == BST_CHECKED ? 1 : 0);
  struct AspectGroup {
    int combo;
    bool sample;
    const GUID *automatic, *x, *y;
  };
  // Both groups are stored whichever radio button is checked; ar_use_sar alone records the choice
  // between them.
  for (const AspectGroup& a : {AspectGroup{IDC_H264_SAR, true, &id::ar_sar_auto_mode, &id::ar_sar_x, &id::ar_sar_y},
                               AspectGroup{IDC_H264_PAR, false, &id::ar_par_auto_mode, &id::ar_par_x, &id::ar_par_y}}) {
    const int index = static_cast<int>(SendDlgItemMessageA(m_Dlg, a.combo, CB_GETCURSEL, 0, 0));
    int x = 0, y = 0;
    // Picture entry 5, for instance, pends automatic 0, x 16 and y 9. With no selection (-1)
    // neither branch runs and the group keeps its values.
    if (index == 0) {
      PendInt(config_, *a.automatic, 1);  // the pair stays as it was
    } else if (AspectPair(a.sample, index, &x, &y)) {
      PendInt(config_, *a.automatic, 0);
      PendInt(config_, *a.x, x);
      PendInt(config_, *a.y, y);
    }
  }
  for (const SpinRule& s : kSpins) {
    // A number typed into the buddy moves the spin (within its range) first.
    char buf[32] = {};
    GetDlgItemTextA(m_Dlg, s.edit, buf, sizeof buf);
    long long typed = 0;
    // A number outside the range is not passed on: 500 typed as the GOP length exceeds 300, so the
    // position the spin reports below is what gets stored.
    if (FrameParseNumber(buf, &typed) && typed >= s.low && typed <= s.high)
      SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETPOS32, 0, static_cast<LPARAM>(typed));
    const int pos = static_cast<int>(SendDlgItemMessageA(m_Dlg, s.spin, UDM_GETPOS32, 0, 0));
    // Neither range contains -1, so such an answer is not taken as a position and the parameter is
    // left alone.
    if (pos != -1) PendInt(config_, *s.param, pos);
  }
}

// ---- ticks: statistics and enabling ----

void H264MainPage::Tick() {
  if (!config_ || !m_Dlg) return;
  const bool running = FrameConfigInt(config_, id::state_is_running, 0) != 0;
  // Reads the choice on screen rather than the committed value, so enabling follows a selection
  // before Apply. It returns -1 when nothing is selected or the parameter is missing.
  auto selected = [&](int control, const GUID& g) {
    HWND combo = GetDlgItem(m_Dlg, control);
    const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    IParamConfig* p = Param(config_, g);
    int value = -1;
    if (p && index >= 0) FrameTextToInt(p, FrameComboText(combo, index), &value);
    if (p) p->Release();
    return value;
  };
  const int mode = selected(IDC_H264_RATE_MODE, id::rc_bitrate_mode);
  const int picture = selected(IDC_H264_PICTURE_TYPE, id::picture_coding_mode);
  const bool sample = IsDlgButtonChecked(m_Dlg, IDC_H264_USE_SAR) == BST_CHECKED;
  for (const EnableRule& e : kEnableRules) {
    // Running disables everything in the table, and the locks can only narrow further. When
    // stopped in Constant Quantizer (1), both bitrate edits are off; in Variable Bitrate (2), both
    // are on.
    bool on = !running;
    switch (e.lock) {
      case Lock::kRunning: break;
      case Lock::kVbrOnly: on = on && mode == kModeVariable; break;
      case Lock::kNotCq: on = on && mode != kModeConstantQuantizer; break;
      // A picture type that is neither 0 nor 1 leaves both the field order and the pulldown
      // enabled.
      case Lock::kFieldOrder: on = on && picture != kPictureFrame; break;
      case Lock::kPulldown: on = on && picture != kPictureField; break;
      case Lock::kPicture: on = on && !sample; break;
      case Lock::kSample: on = on && sample; break;
    }
    EnableWindow(GetDlgItem(m_Dlg, e.control), on ? TRUE : FALSE);
  }

  char text[64];
  std::snprintf(text, sizeof text, "%d", FrameConfigInt(config_, id::state_encoded_frames, 0));
  SetDlgItemTextA(m_Dlg, IDC_H264_STAT_FRAMES, text);
  std::snprintf(text, sizeof text, "%.2f", CommittedDouble(config_, id::state_average_fps));
  SetDlgItemTextA(m_Dlg, IDC_H264_STAT_SPEED, text);
  std::snprintf(text, sizeof text, "%.2f", CommittedDouble(config_, id::state_real_bitrate));
  SetDlgItemTextA(m_Dlg, IDC_H264_STAT_BITRATE, text);
  // With the box cleared the PSNR text is not touched, so the last figure stays visible.
  if (IsDlgButtonChecked(m_Dlg, IDC_H264_PSNR_CHECK) == BST_CHECKED) {
    std::snprintf(text, sizeof text, "%.3f", CommittedDouble(config_, id::state_overall_psnr));
    SetDlgItemTextA(m_Dlg, IDC_H264_STAT_PSNR, text);
  }
  const int w = FrameConfigInt(config_, id::state_horizontal_size, 0);
  const int h = FrameConfigInt(config_, id::state_vertical_size, 0);
  // Both sizes must be known; 1920 and 0 show "na", not "1920 x 0".
  if (w >= 1 && h >= 1)
    std::snprintf(text, sizeof text, "%d x %d", w, h);
  else
    std::snprintf(text, sizeof text, "na");
  SetDlgItemTextA(m_Dlg, IDC_H264_INFO_SIZE, text);
  const double rate = CommittedDouble(config_, id::state_original_frame_rate);
  if (rate > 0)
    std::snprintf(text, sizeof text, "%.3f", rate);
  else
    std::snprintf(text, sizeof text, "na");
  SetDlgItemTextA(m_Dlg, IDC_H264_INFO_RATE, text);
  // The default of -1 separates an unknown type, shown as "na", from 0, which means frame
  // pictures.
  const int frame_type = FrameConfigInt(config_, id::state_original_frame_type, -1);
  SetDlgItemTextA(m_Dlg, IDC_H264_INFO_PICTURE, frame_type < 0 ? "na" : frame_type > 0 ? "Field" : "Frame");
  SetDlgItemTextA(m_Dlg, IDC_H264_INFO_COLOR, ColorText(FrameConfigInt(config_, id::state_original_color_space, -1)));
}

// ---- events ----

void H264MainPage::ControlChanged() {
  // Marks the page dirty even when inactive, but the controls are read only while the page is
  // active.
  SetDirty(true);
  if (active_) StoreControls();
}

// The GOP spin lowers the B-frames below the GOP length; the B-frames spin stays at most at
// min(GOP length - 1, 3).
void H264MainPage::CoupleSpins(int spin) {
  const int gop = static_cast<int>(SendDlgItemMessageA(m_Dlg, IDC_H264_GOP_SPIN, UDM_GETPOS32, 0, 0));
  const int b = static_cast<int>(SendDlgItemMessageA(m_Dlg, IDC_H264_BFRAMES_SPIN, UDM_GETPOS32, 0, 0));
  // Lowering the GOP length to 2 with 3 B-frames brings the B-frames to 1; a length of 1 brings
  // them to 0.
  if (spin == IDC_H264_GOP_SPIN && b >= gop)
    SendDlgItemMessageA(m_Dlg, IDC_H264_BFRAMES_SPIN, UDM_SETPOS32, 0, gop - 1);
  // With a GOP length of 3 the limit is min(2, 3) = 2; from a length of 4 upwards it is 3.
  if (spin == IDC_H264_BFRAMES_SPIN && b > std::min(gop - 1, 3))
    SendDlgItemMessageA(m_Dlg, IDC_H264_BFRAMES_SPIN, UDM_SETPOS32, 0, std::min(gop - 1, 3));
}

intptr_t H264MainPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerId && active_ && !loading_) {
        // The request is cleared before loading, so a commit that arrives during the load asks for
        // another reload instead of being lost.
        if (reload_wanted_.exchange(false)) LoadControls();
        Tick();
      }
      return 1;
    case WM_VSCROLL: {
      if (loading_) return 1;
      const HWND from = reinterpret_cast<HWND>(lp);
      // An up-down control names itself in lp. Coupling comes before ControlChanged so that an
      // adjusted B-frame count is stored along with the GOP length.
      for (const SpinRule& s : kSpins)
        if (from && from == GetDlgItem(m_Dlg, s.spin)) CoupleSpins(s.spin);
      if (LOWORD(wp) == SB_ENDSCROLL || LOWORD(wp) == SB_THUMBPOSITION) ControlChanged();
      return 1;
    }
    case WM_COMMAND: {
      if (loading_) return 1;
      const int control = LOWORD(wp);
      const WORD code = HIWORD(wp);
      if (control == IDC_H264_RESTORE && code == BN_CLICKED) {
        if (!config_) return 1;
        // Restoring commits at once, without waiting for Apply: the pending request for defaults
        // is applied here and the page becomes clean.
        PendInt(config_, id::misc_set_default_values, 1);
        config_->ApplyPending(0);
        SetDirty(false, PROPPAGESTATUS_VALIDATE);
        // The commit may have asked for a reload; as LoadControls follows directly, the request is
        // dropped to spare the next tick the same work.
        reload_wanted_ = false;
        if (active_) LoadControls();
      } else if ((control == IDC_H264_PSNR_CHECK || control == IDC_H264_USE_PAR || control == IDC_H264_USE_SAR) &&
                 code == BN_CLICKED) {
        ControlChanged();
      } else if (code == CBN_SELCHANGE) {
        ControlChanged();
      } else if (code == EN_CHANGE) {
        // Typing only marks the edit. Storing waits for the focus to leave, so a half-typed number
        // is not pended, and leaving an unchanged edit stores nothing.
        edit_changed_ = true;
        SetDirty(true);
      } else if (code == EN_KILLFOCUS && edit_changed_) {
        edit_changed_ = false;
        ControlChanged();
      }
      return 1;
    }
    default:
      break;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}
