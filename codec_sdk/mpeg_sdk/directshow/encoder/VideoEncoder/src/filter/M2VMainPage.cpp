/*
 * Shows the encoder's settings on a property page and writes edits back to its IModuleConfig as
 * pending values. LoadControls fills the dialog from those values and StoreControls reads it back;
 * a changed control runs store and then load, so dependent lists and labels follow, and
 * OnApplyChanges commits. A 100 ms timer refreshes the statistics, or reloads everything once
 * reload_wanted_ is set. While loading_ is true, messages caused by filling the controls are not
 * taken for user edits. loaded_cq_ remembers whether the rate edits hold quantisers or bit rates.
 */
#include "M2VMainPage.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FramePageParams.h"
#include "M2VSettings.h"
#include "ui/controls.h"
#include "ui/window.h"
#include "win32/text.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

// The drop-down lists that show a parameter's valid values as they stand, filled once per
// activation.
struct ListRule {
  int control;
  const GUID* param;
};
// Level and aspect are not listed here, because their entries depend on the profile and the video
// type; LoadControls handles them on their own.
const ListRule kLists[] = {
    {IDC_M2V_VIDEO_TYPE, &m2v_id::mpeg_type},        {IDC_M2V_VIDEO_FORMAT, &m2v_id::video_format},
    {IDC_M2V_RATE_MODE, &m2v_id::bitrate_mode},      {IDC_M2V_PASS, &m2v_id::two_pass_mode},
    {IDC_M2V_PICTURE_TYPE, &m2v_id::progressive_frame}, {IDC_M2V_FIELD_ORDER, &m2v_id::topfirst},
    {IDC_M2V_PULLDOWN, &m2v_id::pulldown_flag},      {IDC_M2V_SCENE_CHANGE, &m2v_id::scene_change},
    {IDC_M2V_PROFILE, &m2v_id::profile},
};

// The three rate edits: a bit rate (shown in its unit) in the rate modes, a quantiser in the
// constant-quality modes.
struct RateField {
  int edit, label;
  const GUID* rate;
  // Factor between the number shown and the stored value: with 1000, a stored 6000000 is shown as
  // 6000.
  long unit;
  const char* rate_label;
  const GUID* quant;
  const char* quant_label;
};
const RateField kRateFields[] = {
    {IDC_M2V_RATE, IDC_M2V_RATE_LABEL, &m2v_id::bitrate, 1000, "Bit-rate (Kb/s):", &m2v_id::quant_i,
     "I-frames quant:"},
    {IDC_M2V_MAX_RATE, IDC_M2V_MAX_RATE_LABEL, &m2v_id::max_bitrate, 1000, "Max. rate (Kb/s):", &m2v_id::quant_p,
     "P-frames quant:"},
    {IDC_M2V_VBV, IDC_M2V_VBV_LABEL, &m2v_id::vbv_buffer_size, 1, "VBV buf. size (16 kbit):", &m2v_id::quant_b,
     "B-frames quant:"},
};

// Profile and level pairs the level list offers, in order; the last pair of a profile is its
// fallback level.
struct Pair {
  int profile, level;
};
const Pair kAllowedPairs[] = {{1, 4}, {1, 6}, {1, 8}, {4, 4}, {4, 6}, {4, 8}, {4, 10}, {5, 8}, {7, 4}, {7, 8}, {7, 15}};

// Aspect texts by list index: the MPEG-1 pel aspect codes, or the MPEG-2 display aspects.
const char* const kMpeg1Aspects[] = {"Auto",   "1:1 - Square Pels", "3:4",    "9:16 625 lines",
                                     "1:2.21", "0.8055",            "9:16 525 lines", "0.8935",
                                     "0.9157 - CCIR601 625 lines (PAL)", "0.9815", "1.0695",
                                     "1.0950 - CCIR601 525 lines (NTSC)", "1.1575", "1.2015"};
// The list index itself is stored as the aspect parameter, so the order of these texts must not
// change.
const char* const kMpeg2Aspects[] = {"Auto", "square pels", "4:3", "16:9", "2.21:1"};
// Type 15 appears only in the first set: it takes the MPEG-1 aspect list but keeps the MPEG-2
// controls enabled.
const int kMpeg1AspectTypes[] = {0, 1, 13, 15};
const int kMpeg1StyleTypes[] = {0, 1, 13};

// What enables a control on each tick, with r the committed "Is running".
enum class Lock {
  kRunning,     // disabled while r
  kRate,        // the bit rate / I quantiser: disabled while r only in the CQ modes
  kMaxRate,     // the maximum / P quantiser: never in Constant, always in Variable, else !r
  kMpeg2,       // also disabled for the MPEG-1 style types
  kFieldOrder,  // also while the picture type is progressive
  kPulldown,    // also while the picture type is interlaced
};
struct EnableRule {
  int control;
  Lock lock;
};
const EnableRule kEnableRules[] = {
    {IDC_M2V_VIDEO_TYPE, Lock::kRunning},  {IDC_M2V_VIDEO_FORMAT, Lock::kRunning},
    {IDC_M2V_PROFILE, Lock::kMpeg2},       {IDC_M2V_LEVEL, Lock::kMpeg2},
    {IDC_M2V_PICTURE_TYPE, Lock::kMpeg2},  {IDC_M2V_FIELD_ORDER, Lock::kFieldOrder},
    {IDC_M2V_PULLDOWN, Lock::kPulldown},   {IDC_M2V_ASPECT, Lock::kRunning},
    {IDC_M2V_RATE_MODE, Lock::kRunning},   {IDC_M2V_PASS, Lock::kRunning},
    {IDC_M2V_RATE, Lock::kRate},           {IDC_M2V_MAX_RATE, Lock::kMaxRate},
    {IDC_M2V_VBV, Lock::kRunning},         {IDC_M2V_GOP, Lock::kRunning},
    {IDC_M2V_GOP_SPIN, Lock::kRunning},    {IDC_M2V_BFRAMES, Lock::kRunning},
    {IDC_M2V_BFRAMES_SPIN, Lock::kRunning}, {IDC_M2V_SCENE_CHANGE, Lock::kRunning},
    {IDC_M2V_PSNR_CHECK, Lock::kRunning},  {IDC_M2V_RESTORE, Lock::kRunning},
};

// The spin boxes: their buddy edit, range and parameter.
struct SpinRule {
  int spin, edit, low, high;
  const GUID* param;
};
const SpinRule kSpins[] = {
    {IDC_M2V_GOP_SPIN, IDC_M2V_GOP, 1, 100, &m2v_id::i_frame_distance},
    {IDC_M2V_BFRAMES_SPIN, IDC_M2V_BFRAMES, 0, 7, &m2v_id::b_frames},
};

// "Original color space" -1 to 4.
const char* const kColorFormats[] = {"na", "YUV 4:2:0", "YUV 4:2:2", "YUV 4:4:4", "RGB 24", "RGB 32"};

// Bit-rate mode values: 2 "CQ adaptive" and 3 "CQ_strict" are the constant-quality modes.
constexpr long kModeVariable = 0, kModeConstant = 1;

template <size_t N>
bool Contains(const int (&set)[N], long v) {
  for (int x : set)
    if (x == v) return true;
  return false;
}

// A 32-bit field's value, signed: the unsigned parameters answer -1 ("Info is NA") as
// 4294967295.
bool IntOf(VARIANT* v, long* out) {
  long n = 0;
  unsigned long u = 0;
  if (SUCCEEDED(VariantToValue(v, &n))) {
    *out = static_cast<int32_t>(n);
    return true;
  }
  if (SUCCEEDED(VariantToValue(v, &u))) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(u));
    return true;
  }
  return false;
}

std::string BstrText(BSTR b) { return b ? platform_utf16_to_utf8(std::u16string_view(b, SysStringLen(b))) : ""; }

}  // namespace

M2VMainPage::M2VMainPage(IUnknown* outer, int dialog_id, int title_id)
    : CBasePropertyPage("main page", outer, dialog_id, title_id) {
}

// Covers a page destroyed while still connected. OnDisconnect nulls config_, so the reference is
// released once.
M2VMainPage::~M2VMainPage() {
  if (config_) {
    config_->RemoveNotifySink(&sink_);
    config_->Release();
  }
}

bool M2VMainPage::AllowedPair(int profile, int level) {
  for (const Pair& p : kAllowedPairs)
    if (p.profile == profile && p.level == level) return true;
  return false;
}

// Later pairs overwrite earlier ones, so profile 4 gives 10 and profile 7 gives 15. A profile
// missing from the table gives 8.
int M2VMainPage::FallbackLevel(int profile) {
  int level = 8;
  for (const Pair& p : kAllowedPairs)
    if (p.profile == profile) level = p.level;
  return level;
}

HRESULT M2VMainPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  const HRESULT hr = object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
  if (FAILED(hr)) {
    config_ = nullptr;
    return hr;
  }
  // The configuration now holds a pointer to a member of this page, so both ways of letting go of
  // config_ remove the sink before releasing it.
  config_->AddNotifySink(&sink_);
  return S_OK;
}

HRESULT M2VMainPage::OnDisconnect() {
  if (config_) {
    // Edits that were never applied are dropped when the page lets go of the filter.
    config_->DiscardPending();
    config_->RemoveNotifySink(&sink_);
    config_->Release();
    config_ = nullptr;
  }
  return S_OK;
}

HRESULT M2VMainPage::OnActivate() {
  if (!config_) return E_UNEXPECTED;
  for (const SpinRule& s : kSpins)
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(m_Dlg, s.edit)), 0);
  // A new activation brings a new dialog window, so its lists have to be filled again.
  lists_filled_ = false;
  active_ = true;
  // Showing the page is not an edit: the dirty state from before loading is put back.
  const bool dirty = m_bDirty;
  LoadControls();
  m_bDirty = dirty;
  timer_ = SetTimer(m_Dlg, kTimerId, 100, nullptr);
  return S_OK;
}

HRESULT M2VMainPage::OnDeactivate() {
  // The timer stops first. The controls are then stored as pending values, so unapplied edits
  // survive a switch to another page.
  if (timer_) KillTimer(m_Dlg, timer_);
  timer_ = 0;
  if (active_) StoreControls();
  active_ = false;
  return S_OK;
}

HRESULT M2VMainPage::OnApplyChanges() {
  if (!config_) return E_UNEXPECTED;
  if (active_) StoreControls();
  const HRESULT hr = config_->ApplyPending(0);
  // The exchange clears the request as it reads it, so it leads to one reload, here or on a timer
  // tick.
  if (active_ && !loading_ && reload_wanted_.exchange(false)) LoadControls();
  return hr;
}

// ---- parameter access ----

bool M2VMainPage::Pending(const GUID& id, long* value) const {
  IParamConfig* p = nullptr;
  if (!config_ || FAILED(config_->GetParam(&id, &p)) || !p) return false;
  VARIANT v{};
  // On failure *value is left as it was, since IntOf writes only on success. Callers rely on this
  // and preset a default.
  const bool ok = SUCCEEDED(p->GetValue(&v, FALSE)) && IntOf(&v, value);
  VariantClear(&v);
  p->Release();
  return ok;
}

// Reads the value in effect, not the pending one. 0 is returned when it cannot be read.
long M2VMainPage::Committed(const GUID& id) const {
  VARIANT v{};
  long n = 0;
  if (config_ && SUCCEEDED(config_->GetValue(&id, &v))) IntOf(&v, &n);
  VariantClear(&v);
  return n;
}

double M2VMainPage::CommittedDouble(const GUID& id) const {
  VARIANT v{};
  double d = 0;
  if (config_ && SUCCEEDED(config_->GetValue(&id, &v))) VariantToValue(&v, &d);
  VariantClear(&v);
  return d;
}

// config_ must not be null here; the callers check it.
void M2VMainPage::SetPending(const GUID& id, long value) {
  VARIANT v{};
  v.vt = VT_INT;
  v.intVal = static_cast<INT>(value);
  config_->SetValue(&id, &v);
}

// An unreadable mode counts as Constant, so the page then shows bit rates.
bool M2VMainPage::CqMode() const {
  long mode = kModeConstant;
  Pending(m2v_id::bitrate_mode, &mode);
  return mode != kModeVariable && mode != kModeConstant;
}

// ---- loading ----

// Fills the list with the parameter's valid-value texts (the level list: only the levels that
// pair with the pending profile) and selects the pending value's entry.
void M2VMainPage::FillList(int control, const GUID& id, bool only_allowed_levels) {
  HWND combo = GetDlgItem(m_Dlg, control);
  IParamConfig* p = nullptr;
  if (!combo || FAILED(config_->GetParam(&id, &p)) || !p) return;
  long pending = 0;
  const bool have = Pending(id, &pending);
  long profile = 0;
  if (only_allowed_levels) Pending(m2v_id::profile, &profile);
  LONG count = 0;
  // Asked twice: first for the number of values, then for the values and their names in arrays of
  // that size.
  if (SUCCEEDED(p->ListValidValues(&count, nullptr, nullptr)) && count > 0) {
    std::vector<VARIANT> values(static_cast<size_t>(count));
    std::vector<BSTR> names(static_cast<size_t>(count), nullptr);
    if (SUCCEEDED(p->ListValidValues(&count, values.data(), names.data()))) {
      // The level list is rebuilt on each load because it follows the profile. The others are
      // refilled only on the first load of an activation or when empty.
      const bool refill = only_allowed_levels || SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0 || !lists_filled_;
      if (refill) SendMessageA(combo, CB_RESETCONTENT, 0, 0);
      int at = 0, selected = -1;
      for (LONG i = 0; i < count; ++i) {
        long value = 0;
        if (!IntOf(&values[static_cast<size_t>(i)], &value)) continue;
        if (only_allowed_levels && !AllowedPair(static_cast<int>(profile), static_cast<int>(value))) continue;
        if (refill) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BstrText(names[static_cast<size_t>(i)]).c_str()));
        if (have && value == pending) selected = at;
        // Counts the entries listed, not the values walked over, so skipped ones do not shift the
        // selection. With profile 5 only level 8 is listed, at index 0, wherever it stands among
        // the valid values.
        ++at;
      }
      // -1, when no entry matches the pending value, leaves the list without a selection, and
      // StoreList then leaves the parameter alone.
      SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    // Done even if the second query failed: untouched entries are empty variants and null strings,
    // which both calls accept.
    for (VARIANT& v : values) VariantClear(&v);
    for (BSTR b : names) SysFreeString(b);
  }
  p->Release();
}

void M2VMainPage::LoadControls() {
  if (!config_ || !m_Dlg) return;
  loading_ = true;
  UpdateStatistics();
  for (const ListRule& l : kLists) FillList(l.control, *l.param, false);
  lists_filled_ = true;

  // The rate fields by the mode.
  loaded_cq_ = CqMode();
  for (const RateField& f : kRateFields) {
    long v = 0;
    char text[32] = "";
    if (Pending(loaded_cq_ ? *f.quant : *f.rate, &v))
      std::snprintf(text, sizeof text, "%d", static_cast<int>(loaded_cq_ ? v : static_cast<long>(static_cast<uint32_t>(v)) / f.unit));
    SetDlgItemTextA(m_Dlg, f.edit, text);
    SetDlgItemTextA(m_Dlg, f.label, loaded_cq_ ? f.quant_label : f.rate_label);
  }

  FillList(IDC_M2V_LEVEL, m2v_id::level, true);

  // The aspect list by the video type; the entry at the parameter's value is selected.
  long type = 2, aspect = 0;
  Pending(m2v_id::mpeg_type, &type);
  Pending(m2v_id::aspect_ratio, &aspect);
  HWND combo = GetDlgItem(m_Dlg, IDC_M2V_ASPECT);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  if (Contains(kMpeg1AspectTypes, type)) {
    for (const char* t : kMpeg1Aspects) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  } else {
    for (const char* t : kMpeg2Aspects) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  // The value may lie beyond the list: 8 is valid among the MPEG-1 texts, but MPEG-2 has five
  // entries. The selection is then cleared and StoreControls skips the aspect.
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(aspect), 0);

  for (const SpinRule& s : kSpins) {
    long v = s.low;
    Pending(*s.param, &v);
    // The range goes in before the position, because the spin box limits a new position to its
    // current range.
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETRANGE32, static_cast<WPARAM>(s.low), s.high);
    SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETPOS32, 0, v);
  }
  long psnr = 0;
  Pending(m2v_id::calc_psnr, &psnr);
  CheckDlgButton(m_Dlg, IDC_M2V_PSNR_CHECK, psnr ? BST_CHECKED : BST_UNCHECKED);
  // The edits now show loaded values, so no user change is waiting to be stored.
  edit_changed_ = false;
  loading_ = false;
}

// ---- storing ----

void M2VMainPage::StoreList(int control, const GUID& id) {
  HWND combo = GetDlgItem(m_Dlg, control);
  const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  IParamConfig* p = nullptr;
  if (index < 0 || FAILED(config_->GetParam(&id, &p)) || !p) return;
  // The entry's text is turned back into a value by the parameter itself, so the list index need
  // not match the value, as it does not in the filtered level list.
  const std::u16string text = platform_utf8_to_utf16(FrameComboText(combo, index));
  VARIANT v{};
  if (SUCCEEDED(p->TextToValue(reinterpret_cast<LPCOLESTR>(text.c_str()), &v))) config_->SetValue(&id, &v);
  VariantClear(&v);
  p->Release();
}

void M2VMainPage::StoreControls() {
  if (!config_ || !m_Dlg) return;
  // The edits hold what they were loaded for: quantisers or rates.
  for (const RateField& f : kRateFields) {
    char buf[64] = {};
    GetDlgItemTextA(m_Dlg, f.edit, buf, sizeof buf);
    long long n = 0;
    // Text that is not a number, or a negative one, leaves its parameter unchanged.
    if (!FrameParseNumber(buf, &n) || n < 0) continue;
    // Tests the mode the edits were loaded for, not the one now selected. Just after a switch from
    // Variable to a constant-quality mode the edits still hold bit rates, which must not be stored
    // as quantisers.
    if (loaded_cq_) {
      if (n <= 0x7FFFFFFF) SetPending(*f.quant, static_cast<long>(n));
    } else if (n * f.unit <= 0xFFFFFFFFLL) {
      VARIANT v{};
      // Unsigned, as a rate may use all 32 bits. With a unit of 1000, 4294967 is still stored and
      // 4294968 is ignored.
      v.vt = VT_UI4;
      v.ulVal = static_cast<ULONG>(n * f.unit);
      config_->SetValue(f.rate, &v);
    }
  }
  for (const ListRule& l : kLists) StoreList(l.control, *l.param);
  StoreList(IDC_M2V_LEVEL, m2v_id::level);
  // Checked after both lists are stored, since a new profile can invalidate the level. Moving from
  // profile 4 to 5 at level 4 gives a pair that is not allowed, and the level becomes 8.
  long profile = 0, level = 0;
  if (Pending(m2v_id::profile, &profile) && Pending(m2v_id::level, &level) &&
      !AllowedPair(static_cast<int>(profile), static_cast<int>(level)))
    SetPending(m2v_id::level, FallbackLevel(static_cast<int>(profile)));
  SetPending(m2v_id::calc_psnr, IsDlgButtonChecked(m_Dlg, IDC_M2V_PSNR_CHECK) == BST_CHECKED ? 1 : 0);
  const int aspect = static_cast<int>(SendDlgItemMessageA(m_Dlg, IDC_M2V_ASPECT, CB_GETCURSEL, 0, 0));
  if (aspect >= 0) SetPending(m2v_id::aspect_ratio, aspect);
  for (const SpinRule& s : kSpins) {
    // A number typed into the buddy moves the spin (within its range) first.
    char buf[32] = {};
    GetDlgItemTextA(m_Dlg, s.edit, buf, sizeof buf);
    long long typed = 0;
    if (FrameParseNumber(buf, &typed) && typed >= s.low && typed <= s.high)
      SendDlgItemMessageA(m_Dlg, s.spin, UDM_SETPOS32, 0, static_cast<LPARAM>(typed));
    SetPending(*s.param, static_cast<long>(SendDlgItemMessageA(m_Dlg, s.spin, UDM_GETPOS32, 0, 0)));
  }
}

// ---- ticks: statistics and enabling ----

void M2VMainPage::UpdateStatistics() {
  if (!config_ || !m_Dlg) return;
  // The running state is the committed one, while mode, type and picture type are the pending
  // ones, so enabling follows choices not yet applied.
  const bool running = Committed(m2v_id::is_running) != 0;
  long mode = kModeConstant, type = 2, frame = 0;
  Pending(m2v_id::bitrate_mode, &mode);
  Pending(m2v_id::mpeg_type, &type);
  Pending(m2v_id::progressive_frame, &frame);
  const bool cq = mode != kModeVariable && mode != kModeConstant;
  const bool mpeg1 = Contains(kMpeg1StyleTypes, type);
  for (const EnableRule& e : kEnableRules) {
    bool on = !running;
    switch (e.lock) {
      case Lock::kRunning: break;
      case Lock::kRate: on = !(cq && running); break;
      // Variable mode keeps both rate edits usable during a run. In the constant-quality modes
      // both are locked while it lasts.
      case Lock::kMaxRate: on = mode == kModeConstant ? false : mode == kModeVariable ? true : !running; break;
      case Lock::kMpeg2: on = on && !mpeg1; break;
      case Lock::kFieldOrder: on = on && !mpeg1 && frame == 0; break;
      case Lock::kPulldown: on = on && !mpeg1 && frame != 0; break;
    }
    EnableWindow(GetDlgItem(m_Dlg, e.control), on ? TRUE : FALSE);
  }

  char text[64];
  const long frames = Committed(m2v_id::encoded_frames);
  // Shows one less than the count, while 0 stays 0: 250 encoded frames appear as 249.
  std::snprintf(text, sizeof text, "%ld", frames > 0 ? frames - 1 : frames);
  SetDlgItemTextA(m_Dlg, IDC_M2V_STAT_FRAMES, text);
  std::snprintf(text, sizeof text, "%.2f", CommittedDouble(m2v_id::speed));
  SetDlgItemTextA(m_Dlg, IDC_M2V_STAT_SPEED, text);
  std::snprintf(text, sizeof text, "%.2f", CommittedDouble(m2v_id::real_bitrate) * 0.001);
  SetDlgItemTextA(m_Dlg, IDC_M2V_STAT_BITRATE, text);
  const long color = Committed(m2v_id::original_color_space);
  // The table starts at -1, hence the shift by one: 0 picks "YUV 4:2:0". Values outside the table
  // show "na".
  SetDlgItemTextA(m_Dlg, IDC_M2V_INFO_COLOR, color >= -1 && color <= 4 ? kColorFormats[color + 1] : "na");
  const long w = Committed(m2v_id::display_horizontal_size), h = Committed(m2v_id::display_vertical_size);
  if (w && h)
    std::snprintf(text, sizeof text, "%ld x %ld", w, h);
  else
    std::snprintf(text, sizeof text, "na");
  SetDlgItemTextA(m_Dlg, IDC_M2V_INFO_SIZE, text);
  const double rate = CommittedDouble(m2v_id::input_framerate);
  if (rate > 0 && rate <= 65)
    std::snprintf(text, sizeof text, "%.3f fps", rate);
  else
    std::snprintf(text, sizeof text, "na");
  SetDlgItemTextA(m_Dlg, IDC_M2V_INFO_RATE, text);
  const long picture = Committed(m2v_id::original_frame_type);
  SetDlgItemTextA(m_Dlg, IDC_M2V_INFO_PICTURE, picture < 0 ? "na" : picture > 0 ? "Field" : "Frame");
  // With the box unchecked, the last PSNR text stays as it is.
  if (IsDlgButtonChecked(m_Dlg, IDC_M2V_PSNR_CHECK) == BST_CHECKED) {
    std::snprintf(text, sizeof text, "%.3f", CommittedDouble(m2v_id::overall_psnr));
    SetDlgItemTextA(m_Dlg, IDC_M2V_STAT_PSNR, text);
  }
}

// ---- events ----

void M2VMainPage::ControlChanged() {
  SetDirty(true);
  if (!active_) return;
  // Storing comes first, while the edits still match loaded_cq_; loading then refreshes lists,
  // labels and numbers for the new choice.
  StoreControls();
  LoadControls();
}

// The GOP spin keeps "GOP length" at least "B-frames count" + 2 when B-frames are used (else
// at least 1); the B-frames spin keeps "B-frames count" at most "GOP length" - 2.
bool M2VMainPage::SpinRefuses(int spin, int delta) const {
  const int gop = static_cast<int>(SendDlgItemMessageA(m_Dlg, IDC_M2V_GOP_SPIN, UDM_GETPOS32, 0, 0));
  const int b = static_cast<int>(SendDlgItemMessageA(m_Dlg, IDC_M2V_BFRAMES_SPIN, UDM_GETPOS32, 0, 0));
  // With 2 B-frames the GOP may not go below 4, so a step from 4 to 3 is refused; without B-frames
  // the limit is 1.
  if (spin == IDC_M2V_GOP_SPIN) return gop + delta < (b > 0 ? b + 2 : 1);
  // Only upward steps are refused: with a GOP of 5, going from 3 to 4 B-frames fails because 4 >
  // 3. Lowering the count is allowed here.
  if (spin == IDC_M2V_BFRAMES_SPIN) return delta > 0 && b + delta > gop - 2;
  return false;
}

intptr_t M2VMainPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerId && active_ && !loading_) {
        if (reload_wanted_.exchange(false))
          LoadControls();  // statistics included
        else
          UpdateStatistics();
      }
      return 1;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr && hdr->code == UDN_DELTAPOS) {
        const auto* ud = reinterpret_cast<const NMUPDOWN*>(lp);
        // A non-zero result cancels the step. A dialog procedure returns it through DWLP_MSGRESULT
        // and reports the message as handled.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, SpinRefuses(static_cast<int>(hdr->idFrom), ud->iDelta) ? 1 : 0);
        return 1;
      }
      break;
    }
    case WM_VSCROLL:
      // Acts when the scrolling ends, so holding an arrow down does not store and reload at each
      // step.
      if (LOWORD(wp) == SB_ENDSCROLL && !loading_) ControlChanged();
      return 1;
    case WM_COMMAND: {
      if (loading_) return 1;
      const int id = LOWORD(wp);
      const WORD code = HIWORD(wp);
      if (id == IDC_M2V_RESTORE && code == BN_CLICKED) {
        // Restoring defaults is itself a pending parameter; the reload shows the result, and
        // ApplyPending commits it.
        if (config_) SetPending(m2v_id::set_defaults, 1);
        SetDirty(true);
        if (active_) LoadControls();
      } else if (id == IDC_M2V_PSNR_CHECK && code == BN_CLICKED) {
        ControlChanged();
      } else if (code == CBN_SELCHANGE) {
        ControlChanged();
      } else if (code == EN_CHANGE) {
        // Typing only marks the edit as changed. The value is stored when the edit loses focus, so
        // half-typed numbers are not stored and the text is not replaced at each key.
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
