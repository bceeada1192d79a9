// The AVC video encoder filter's module configuration: the library's defaults, the aspect
// fields, the block application (check, geometry, installation, write-back), the change hook
// and the key-frame list.
#include "H264Settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "win32/system.h"

namespace id = h264_id;

namespace {

// One buffer per thread, shared by the error, warning and information printers, so a later message
// replaces an earlier one. ApplyBlock empties it before the check and copies it to last_error_
// when the check fails.
thread_local char t_message[512];

// Keeps the bare text for H264LastMessage and sends text plus line ending to the debug output.
// Text is cut at 511 characters; the 520 bytes of out leave room for the longest tail. A
// formatting failure keeps the previous message.
void Format(const char* format, va_list ap, const char* tail) {
  char line[512];
  const int n = std::vsnprintf(line, sizeof line, format, ap);
  if (n < 0) return;
  std::snprintf(t_message, sizeof t_message, "%s", line);
  char out[520];
  std::snprintf(out, sizeof out, "%s%s", line, tail);
  OutputDebugStringA(out);
}

void ErrPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Format(format, ap, "\n");
  va_end(ap);
}

void InfoPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Format(format, ap, "\r\n");
  va_end(ap);
}

// The progress printer: its text, then " %d\n" with the number that follows it.
void ProgressPrintf(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  // Exactly one int is read, so callers must pass one. The text is printed as is and not as a
  // format, so a percent sign in it has no effect.
  const int number = va_arg(ap, int);
  va_end(ap);
  char out[520];
  std::snprintf(out, sizeof out, "%s %d\n", text ? text : "", number);
  OutputDebugStringA(out);
}

void* Malloc(size_t n) { return std::malloc(n); }
void Free(void* p) { std::free(p); }

// No check is made: T must match the row's kind, as told by H264ParamField, and the offset must
// come from the same table.
template <class T>
T& At(H264EncSettings& s, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&s) + offset);
}

bool IsAspect(const GUID& g) {
  return g == id::ar_use_sar || g == id::ar_par_auto_mode || g == id::ar_par_x || g == id::ar_par_y ||
         g == id::ar_sar_auto_mode || g == id::ar_sar_x || g == id::ar_sar_y;
}

bool AsksReconnect(const GUID& g) {
  return g == id::preset || IsAspect(g) || g == id::rate_fixed_input_frame_rate || g == id::rate_input_frame_rate ||
         g == id::rate_fixed_output_frame_rate || g == id::rate_output_frame_rate;
}

}  // namespace

// Converts a percentage into 90 kHz ticks: the remaining share of the buffer divided by the
// maximum bit rate. With 1200000 bits, 1200000 bits per second and 25 percent, it is 0.75 seconds,
// or 67500 ticks. A rate of zero or less gives 0.
int32_t H264FullnessTicks(int32_t buffer_bits, int32_t max_bit_rate, int32_t percent) {
  if (max_bit_rate <= 0) return 0;
  // The product exceeds 32 bits even for ordinary buffers, hence the 64-bit arithmetic.
  // Multiplying before dividing keeps the fraction of a second.
  const int64_t v = static_cast<int64_t>(buffer_bits) * (100 - percent) * 90000 / (static_cast<int64_t>(max_bit_rate) * 100);
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Resolves the callbacks the encoder library asks for by name, and returns null for an unknown
// name. The library calls the results through its own pointer types, so the signatures must stay
// as they are.
void* H264Lookup(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&Malloc);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&Free);
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&ErrPrintf);
  if (std::strcmp(name, "wrn_printf") == 0 || std::strcmp(name, "inf_printf") == 0)
    return reinterpret_cast<void*>(&InfoPrintf);
  if (std::strcmp(name, "prg_printf") == 0) return reinterpret_cast<void*>(&ProgressPrintf);
  return nullptr;
}

const char* H264LastMessage() { return t_message; }

namespace {

// ApplyPending hands the hook every changed value at once (a bit rate and its maximum are
// checked together); the hook puts them in force.
KVFace OneHookFace() {
  KVFace f;
  f.apply_commits = false;
  return f;
}

}  // namespace

H264EncConfig::H264EncConfig(H264EncHost* host, IUnknown* owner)
    : FilterSerialConfig<H264EncSettings>(&CLSID_H264VideoEncoder, kH264StoredVersion, owner, OneHookFace()), host_(host) {
  SetRegistryVersioned(true);
  H264RegisterParams(this, &block_);
  // Taken after registration, so the copy that Hook falls back to includes whatever creating the
  // parameters wrote into the block.
  installed_ = block_;
}

H264EncConfig::~H264EncConfig() {
  DeleteParams();
  std::free(key_frames_);
}

HRESULT H264EncConfig::Pend(const GUID& pid, double value) {
  VARIANT v{};
  size_t offset = 0;
  bool is_double = false;
  if (H264ParamField(pid, &offset, &is_double) && is_double) {
    v.vt = VT_R8;
    v.dblVal = value;
  } else {
    v.vt = VT_INT;
    v.intVal = static_cast<int>(value);
  }
  return SetValue(&pid, &v);
}

// Fills either the picture aspect or the sample aspect, with -1 marking the one not given. Manual
// PAR 4:3 yields pic_ar 4 and 3 with sar -1. In SAR mode, automatic uses the upstream picture
// aspect instead of sar_x and sar_y.
void H264EncConfig::FillAspect(H264EncSettings* s) {
  int32_t ux = -1, uy = -1;
  if (host_) host_->UpstreamAspect(&ux, &uy);
  if (s->use_sar) {
    s->rec.pic_ar_x = s->sar_auto ? ux : -1;
    s->rec.pic_ar_y = s->sar_auto ? uy : -1;
    s->rec.sar_width = s->sar_auto ? -1 : s->sar_x;
    s->rec.sar_height = s->sar_auto ? -1 : s->sar_y;
  } else {
    s->rec.pic_ar_x = s->par_auto ? ux : s->par_x;
    s->rec.pic_ar_y = s->par_auto ? uy : s->par_y;
    s->rec.sar_width = s->rec.sar_height = -1;
  }
}

void H264EncConfig::WriteBack(const H264EncSettings& s, LONG count, const GUID* ids) {
  H264EncSettings copy = s;
  for (KVBaseParam* p : Params()) {
    const GUID& g = p->Id();
    size_t offset = 0;
    bool is_double = false;
    if (!H264WrittenBack(g) || !H264ParamField(g, &offset, &is_double)) continue;
    bool named = false;
    for (LONG i = 0; i < count; ++i) named = named || ids[i] == g;
    // A value set on a page and not yet committed stays pending.
    if (p->IsChanged() && !named) continue;
    VARIANT now{};
    if (is_double) {
      now.vt = VT_R8;
      now.dblVal = At<double>(copy, offset);
    } else {
      now.vt = VT_INT;
      now.intVal = At<int32_t>(copy, offset);
    }
    // Clearing the flag keeps a refreshed value from counting as a user's change. Parameters named
    // by the caller keep theirs, since they belong to the change still being processed.
    if (SUCCEEDED(p->SetValue(&now, FALSE)) && !named) p->ClearChanged();
  }
}

// Works on its own copy, so a failed check or size test leaves the block in force untouched. The
// recursive lock lets Hook and SetDefaults call it while holding config_lock_.
HRESULT H264EncConfig::ApplyBlock(H264EncSettings c) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  c.rec.reordering_delay = c.max_b_frames + 1;
  if (c.rec.def_horizontal_size >= 1 && c.rec.def_vertical_size >= 1) {
    t_message[0] = 0;
    // Runs only with a known picture size. It may alter c.rec, and a repaired result counts as
    // success, which is why the values are written back to the parameters afterwards.
    const int32_t r = h264OutVideoChkSettings(&H264Lookup, &c.rec, AVC_V_CHECK_REPAIR | AVC_V_CHECK_DERIVE_LEVEL, nullptr);
    if (r != AVC_V_CHECK_OK && r != AVC_V_CHECK_REPAIRED) {
      last_error_ = t_message;
      return E_FAIL;
    }
  }
  // Undoes the +1 above after a possible repair: a delay of 4 means 3 B-frames, and anything below
  // 2 means none.
  c.max_b_frames = c.rec.reordering_delay >= 2 ? c.rec.reordering_delay - 1 : 0;
  int32_t w = 0, h = 0;
  if (host_ && host_->InputConnected()) {
    host_->InputSize(&w, &h);
    if (c.rec.def_horizontal_size != w || c.rec.def_vertical_size != h) {
      last_error_ = "The picture size differs from the connected input's";
      return E_FAIL;
    }
  } else {
    c.rec.def_horizontal_size = c.rec.def_vertical_size = 0;
  }
  {
    // Taken inside config_lock_, and held only for the copies; code needing both locks must keep
    // that order.
    std::lock_guard<std::mutex> g(live_lock_);
    // What the streaming thread reports meanwhile is kept.
    c.stats = block_.stats;
    c.is_running = block_.is_running;
    block_ = c;
    installed_ = c;
  }
  WriteBack(c, 0, nullptr);
  return S_OK;
}

HRESULT H264EncConfig::ApplyWithReconnect(H264EncSettings c, bool reconnect) {
  FillAspect(&c);
  const HRESULT hr = ApplyBlock(c);
  if (SUCCEEDED(hr) && reconnect && host_) host_->ReconnectOutput();
  return hr;
}

HRESULT H264EncConfig::SetDefaults(int preset, int video_format) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  H264EncSettings c{};
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
  }
  // The library's second argument chooses 25 frames per second (any format but NTSC).
  h264OutVideoDefaults(&c.rec, preset, video_format == 2 ? 0 : 1);
  c.rec.level_id = AVC_V_LEVEL_AUTO;
  int32_t w = 0, h = 0;
  if (host_ && host_->InputConnected()) host_->InputSize(&w, &h);
  c.rec.def_horizontal_size = w;
  c.rec.def_vertical_size = h;
  // Must precede the two conversions below, which expect bits: 150000 becomes 1200000. Each
  // conversion also reads its field as a percentage before overwriting it with ticks, so it must
  // run only once.
  c.rec.bit_rate_buffer_size *= 8;
  c.rec.vbv_buffer_units = AVC_V_UNITS_BITS_90KHZ;
  c.rec.vbv_buffer_fullness = H264FullnessTicks(c.rec.bit_rate_buffer_size, c.rec.max_bit_rate, c.rec.vbv_buffer_fullness);
  c.rec.vbv_buffer_fullness_trg =
      H264FullnessTicks(c.rec.bit_rate_buffer_size, c.rec.max_bit_rate, c.rec.vbv_buffer_fullness_trg);
  c.rec.video_pulldown_flag = 6;
  c.rec.live_mode = 0;
  c.rec.buffering = 1;
  c.set_defaults = 0;
  c.video_format = 0;
  c.use_sar = 0;
  c.pass_mode = 0;
  c.rec.calc_quality = 0;
  c.max_b_frames = c.rec.reordering_delay >= 2 ? c.rec.reordering_delay - 1 : 0;
  c.par_auto = c.par_x = c.par_y = c.sar_auto = c.sar_x = c.sar_y = 1;
  return ApplyBlock(c);
}

// Collects the changed values into a copy, applies them as one block and reports through follow_up
// whether the output must reconnect. Any refusal puts the installed settings back but keeps the
// live statistics and running state.
HRESULT H264EncConfig::Hook(LONG count, const GUID* ids, DWORD, bool* follow_up) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  H264EncSettings c{}, old{};
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
    old = installed_;
  }
  auto refuse = [&] {
    // The fields the framework committed go back to what is in force.
    std::lock_guard<std::mutex> g(live_lock_);
    H264EncSettings keep = installed_;
    keep.stats = block_.stats;
    keep.is_running = block_.is_running;
    block_ = keep;
    return E_FAIL;
  };
  bool reconnect = false;
  for (LONG i = 0; i < count; ++i) {
    KVBaseParam* p = FindParam(&ids[i]);
    if (!p) break;
    if (p->IsReadOnly()) continue;
    VARIANT v{};
    if (FAILED(p->GetValue(&v, FALSE))) continue;
    size_t offset = 0;
    bool is_double = false;
    if (ids[i] == id::rc_statistics) {
      if (v.vt == VT_BSTR) {
        // Leaves one place for the terminator, so an overlong name is cut; a null or empty string
        // clears it.
        const size_t n = v.bstrVal ? std::min<size_t>(SysStringLen(v.bstrVal), kH264StatsNameChars - 1) : 0;
        if (n) std::memcpy(c.stats_name, v.bstrVal, n * sizeof(WCHAR));
        c.stats_name[n] = 0;
      }
    } else if (H264ParamField(ids[i], &offset, &is_double)) {
      if (is_double) {
        double x = 0;
        if (SUCCEEDED(VariantToValue(&v, &x))) At<double>(c, offset) = x;
        reconnect = reconnect || (AsksReconnect(ids[i]) && At<double>(old, offset) != x);
      } else {
        int x = 0;
        if (SUCCEEDED(VariantToValue(&v, &x))) At<int32_t>(c, offset) = x;
        reconnect = reconnect || (AsksReconnect(ids[i]) && At<int32_t>(old, offset) != x);
      }
    }
    VariantClear(&v);
  }
  const int64_t nominal = host_ ? host_->NominalDuration() : 0;
  // The duration is in units of 100 ns, so 400000 gives 25 frames per second. Without one, the
  // configured input rate stands in.
  const double nominal_rate = nominal > 0 ? 1e7 / static_cast<double>(nominal) : c.input_rate;
  if (c.set_defaults != 0) {
    reconnect = true;
    {
      std::lock_guard<std::mutex> g(live_lock_);
      // SetDefaults starts from block_ and takes no block as an argument, so values gathered above
      // would be lost without this store.
      block_ = c;
    }
    if (FAILED(SetDefaults(c.rec.video_type, c.video_format))) return refuse();
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
  } else {
    if (!old.fixed_input_rate) c.input_rate = nominal_rate;
    // An output rate that is not below the input rate falls back to it: 30 against an input of 25
    // becomes 25.
    if (!(old.fixed_output_rate && c.output_rate < c.input_rate)) c.output_rate = c.input_rate;
    avc_v_set_frame_rate(&c.rec, c.output_rate);
    FillAspect(&c);
    if (FAILED(ApplyBlock(c))) return refuse();
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
  }
  // The block in force never runs faster than its input.
  const double output = c.fixed_output_rate && c.output_rate < c.input_rate ? c.output_rate : c.input_rate;
  Edit([&](H264EncSettings& s) {
    s.rec.video_format = s.video_format == 0 ? -1 : s.video_format;
    if (!s.fixed_input_rate) s.input_rate = nominal_rate;
    s.output_rate = output;
    avc_v_set_frame_rate(&s.rec, output);
  });
  WriteBack(Snapshot(), count, ids);
  *follow_up = reconnect;
  return S_OK;
}

void H264EncConfig::FollowUp() {
  if (host_) host_->ReconnectOutput();
}

HRESULT H264EncConfig::SetValue(const GUID* pid, VARIANT* value) {
  if (pid && *pid == id::key_frames) {
    std::lock_guard<std::recursive_mutex> lock(config_lock_);
    return SetKeyFrames(value);
  }
  return FilterSerialConfig<H264EncSettings>::SetValue(pid, value);
}

// Takes a pointer to 32-bit frame numbers packed in a VT_INT_PTR variant and copies them, so the
// caller's array is not kept. A null value empties the list.
HRESULT H264EncConfig::SetKeyFrames(VARIANT* value) {
  if (value && value->vt != VT_INT_PTR) return E_FAIL;
  if (!key_frames_) {
    key_frames_ = static_cast<avc_v_chapter*>(std::calloc(kH264KeyFrameEntries, sizeof(avc_v_chapter)));
    if (!key_frames_) return S_OK;
    key_frames_[0].frame = -1;
  }
  const auto* numbers = value ? reinterpret_cast<const int32_t*>(value->intptrVal) : nullptr;
  int n = 0;
  // The caller's array ends at its first negative number.
  while (numbers && n < kH264KeyFrameEntries - 1 && numbers[n] >= 0) {
    key_frames_[n].frame = numbers[n];
    key_frames_[n].reserved = 0;
    ++n;
  }
  // The loop stops one entry early, so this end mark always fits, even when the caller's list is
  // too long and gets cut.
  key_frames_[n].frame = -1;
  key_frames_[n].reserved = 0;
  return S_OK;
}
