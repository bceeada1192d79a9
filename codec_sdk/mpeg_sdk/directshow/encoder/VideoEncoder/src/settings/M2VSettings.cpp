// The module configuration of the MPEG-2 video encoder filter: "Set default values" and the
// settings builder that turns committed parameters into the library's record.
#include "M2VSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "M2VParams.h"
#include "TwoPassStore.h"
#include "win32/text.h"

namespace {

namespace id = m2v_id;

// The configuration whose check is running on this thread: the library's printer has no
// context argument, so the message goes to the buffer of the object that asked.
thread_local M2VEncConfig* t_checking = nullptr;
// Null except while OnParamsChanged is inside the library's check. ErrPrintf tests it first, so a
// message printed at any other time is dropped.
thread_local char* t_message = nullptr;
thread_local size_t t_message_size = 0;

bool Is(const GUID& a, const GUID& b) { return a == b; }

// Copies four raw bytes to a byte offset in the record, so the same bits serve signed and unsigned
// fields. The offset must be that of a 32-bit field, because a narrower one would have its
// neighbour overwritten.
void SetRec32(M2VEncSettings& s, size_t offset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&s.rec) + offset, &v, 4); }

// Parameters that write their record field and nothing else.
struct RecordField {
  const GUID* id;
  size_t offset;
};
#define M2V_FIELD(name, field) {&id::name, offsetof(mpeg_v_settings, field)}
// OnParamsChanged stops handling a parameter once it has matched here, so an id in this table
// never reaches the branches for derived values. A parameter that needs more than a plain store
// belongs in a branch instead. The whole-record rules still run afterwards and may change what was
// stored.
const RecordField kRecordFields[] = {
    M2V_FIELD(calc_psnr, calc_psnr), M2V_FIELD(i_frame_distance, i_frame_distance),
    M2V_FIELD(closed_gops, closed_gops), M2V_FIELD(write_sequence_every_gop, write_sequence_every_gop),
    M2V_FIELD(write_sequence_end_code, write_sequence_end_code),
    M2V_FIELD(write_sequence_display_ext, write_sequence_display_ext),
    M2V_FIELD(write_picture_display_ext, write_picture_display_ext), M2V_FIELD(intra_dc_precision, intra_dc_precision),
    M2V_FIELD(progressive_sequence, progressive_sequence), M2V_FIELD(progressive_frame, progressive_frame),
    M2V_FIELD(topfirst, topfirst), M2V_FIELD(repeatfirst, repeatfirst), M2V_FIELD(pulldown_flag, pulldown_flag),
    M2V_FIELD(deinterlacing_mode, deinterlacing_mode), M2V_FIELD(constrained_parameters_flag, constrained_parameters_flag),
    M2V_FIELD(drop_frame_timecode, drop_frame_timecode), M2V_FIELD(timecode0, timecode0),
    M2V_FIELD(ignore_frame_interval, ignore_frame_interval), M2V_FIELD(vbv_buffer_size, vbv_buffer_size),
    M2V_FIELD(mquant_value, mquant_value), M2V_FIELD(color_primaries, color_primaries),
    M2V_FIELD(transfer_characteristics, transfer_characteristics), M2V_FIELD(matrix_coefficients, matrix_coefficients),
    M2V_FIELD(feature_flags, feature_flags), M2V_FIELD(user_iquant, user_iquant), M2V_FIELD(user_niquant, user_niquant),
    M2V_FIELD(embed_svcd_user_blocks, embed_svcd_user_blocks), M2V_FIELD(initial_vbv_fullness, initial_vbv_fullness),
    M2V_FIELD(pad_frame_percentage, pad_frame_percentage), M2V_FIELD(profile, profile), M2V_FIELD(level, level),
};
#undef M2V_FIELD

// Own fields that the builder copies and nothing more.
struct OwnField {
  const GUID* id;
  uint32_t M2VEncSettings::*field;
};
// Like kRecordFields, a match here ends the handling of the parameter. The record gets
// qscale_type, intra_vlc and scan_type later, when OnParamsChanged spreads each over a three-entry
// table.
const OwnField kOwnFields[] = {
    {&id::qscale_type, &M2VEncSettings::qscale_type}, {&id::intra_vlc, &M2VEncSettings::intra_vlc},
    {&id::scan_type, &M2VEncSettings::scan_type},     {&id::pad_skipped, &M2VEncSettings::pad_skipped},
    {&id::preview, &M2VEncSettings::preview},
};

// Takes the larger of width times height and four average frames' worth of the bit rate. For
// 720x576 at 8000000 and 25 frames per second that is max(414720, 1280000) = 1280000. An unset
// rate counts as 25, which avoids a division by zero, and the upper clamp keeps the cast to 32
// bits defined.
uint32_t AutoSampleSize(const M2VEncSettings& s) {
  const double rate = s.rec.frame_rate > 0 ? s.rec.frame_rate : 25.0;
  const double by_rate = 4.0 * s.bitrate / rate;
  const double by_size = static_cast<double>(s.rec.horizontal_size) * s.rec.vertical_size;
  return static_cast<uint32_t>(std::min(std::max(by_size, by_rate), 4294967295.0));
}

// In these modes the handlers for bitrate and min_bitrate store 0 in the record's average and
// minimum, and the rule that orders minimum, target and maximum is skipped.
bool CqMode(uint32_t mode) { return mode == 2 || mode == 3; }

}  // namespace

M2VEncConfig::M2VEncConfig(M2VEncHost* host, IUnknown* owner)
    : FilterOwnedConfig<M2VEncSettings>(&CLSID_Mpeg2VideoEncoder, kM2VStoredVersion, &block_, owner),
      host_(host) {
  SetRegistryVersioned(true);
  M2VRegisterParams(this, &block_);
}

// The parameters were registered against block_, so they are deleted here while the block still
// exists.
M2VEncConfig::~M2VEncConfig() { DeleteParams(); }

// Returns the settings that last passed OnParamsChanged. LiveCopy returns block_ instead, which
// SetDefaultValues can change before any commit has been checked.
M2VEncSettings M2VEncConfig::Snapshot() {
  std::lock_guard<std::mutex> g(live_lock_);
  return installed_;
}

M2VEncSettings M2VEncConfig::LiveCopy() {
  std::lock_guard<std::mutex> g(live_lock_);
  return block_;
}

// The mutex has to be recursive because locked methods call one another on the same thread:
// SetValue holds it when it calls SetDefaultValues, which locks it again.
#define M2V_LOCKED(call)                                 \
  std::lock_guard<std::recursive_mutex> g(config_lock_); \
  return call
HRESULT M2VEncConfig::ApplyPending(DWORD reason) { M2V_LOCKED(KVModuleConfigImpl::ApplyPending(reason)); }
HRESULT M2VEncConfig::DiscardPending() { M2V_LOCKED(KVModuleConfigImpl::DiscardPending()); }
HRESULT M2VEncConfig::ResetToDefaults() { M2V_LOCKED(KVModuleConfigImpl::ResetToDefaults()); }
HRESULT M2VEncConfig::GetValue(const GUID* id, VARIANT* value) { M2V_LOCKED(KVModuleConfigImpl::GetValue(id, value)); }
HRESULT M2VEncConfig::Load(IStream* stream) { M2V_LOCKED(KVModuleConfigImpl::Load(stream)); }
HRESULT M2VEncConfig::Save(IStream* stream, BOOL clear) { M2V_LOCKED(KVModuleConfigImpl::Save(stream, clear)); }
HRESULT M2VEncConfig::SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  M2V_LOCKED(KVModuleConfigImpl::SaveToRegistry(root, key, readable));
}
HRESULT M2VEncConfig::LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  M2V_LOCKED(KVModuleConfigImpl::LoadFromRegistry(root, key, readable));
}
#undef M2V_LOCKED

// The library asks for its callbacks by name. Errors go to ErrPrintf, the four other printers are
// silenced, and an unknown or null name yields null.
void* M2VEncConfig::Lookup(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&ErrPrintf);
  for (const char* quiet : {"prg_printf", "wrn_printf", "inf_printf", "dbg_printf"})
    if (std::strcmp(name, quiet) == 0) return reinterpret_cast<void*>(&NoPrintf);
  return nullptr;
}

// Each call writes from the start of the buffer, so the last message is the one that remains.
void M2VEncConfig::ErrPrintf(const char* format, ...) {
  if (!t_message || !t_message_size) return;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(t_message, t_message_size - 1, format, ap);
  va_end(ap);
  // vsnprintf returns the untruncated length, hence the clamp. With a 10-byte buffer at most 8
  // characters are kept, the newline goes to index 8 at the latest and the terminator to index 9.
  const size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), t_message_size - 2);
  t_message[len] = '\n';
  t_message[len + 1] = 0;
}

// Stages a value on the parameter object itself, bypassing this class's SetValue with its check
// against the value list and its handling of set_defaults. The current value is read just to learn
// which variant type the parameter uses.
HRESULT M2VEncConfig::Pend(const GUID& pid, double value) {
  KVBaseParam* p = FindParam(&pid);
  if (!p) return E_FAIL;
  VARIANT v{};
  if (FAILED(p->GetValue(&v, TRUE))) return E_FAIL;
  switch (v.vt) {
    case VT_R8: v.dblVal = value; break;
    // The step through int64_t keeps negative input defined: -1 becomes 4294967295, whereas
    // casting a negative double straight to an unsigned type is undefined.
    case VT_UINT: v.vt = VT_UI4; v.ulVal = static_cast<uint32_t>(static_cast<int64_t>(value)); break;
    // VariantClear releases whatever the value read above may own before the variant is reused as
    // a plain integer.
    default: VariantClear(&v); v.vt = VT_I4; v.lVal = static_cast<int32_t>(static_cast<int64_t>(value)); break;
  }
  const HRESULT hr = p->SetValue(&v, FALSE);
  return FAILED(hr) ? hr : S_OK;
}

// The string is allocated here and freed by VariantClear whether or not the parameter accepted it.
HRESULT M2VEncConfig::PendText(const GUID& pid, const std::string& text) {
  KVBaseParam* p = FindParam(&pid);
  if (!p) return E_FAIL;
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = KVAnsiToBstr(text.c_str());
  const HRESULT hr = p->SetValue(&v, FALSE);
  VariantClear(&v);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT M2VEncConfig::SetValue(const GUID* pid, VARIANT* value) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  KVBaseParam* p = FindParam(pid);
  if (!p) return E_FAIL;
  if (!value) return E_POINTER;
  LONG count = 0;
  // A parameter with a list of values accepts just those values. ValueToText serves as the
  // membership test: it gets a copy of the caller's variant, its text is thrown away, and anything
  // but S_OK refuses the value.
  if (SUCCEEDED(p->ListValidValues(&count, nullptr, nullptr)) && count > 0) {
    VARIANT copy{};
    VariantCopy(&copy, value);
    BSTR text = nullptr;
    const HRESULT known = p->ValueToText(&copy, &text);
    SysFreeString(text);
    VariantClear(&copy);
    if (known != S_OK) return E_FAIL;
  }
  // This parameter acts as a command and its value is not stored. The defaults are built for the
  // type and format now set on their parameters, or for type 2 and format 1 where those cannot be
  // read.
  if (Is(*pid, id::set_defaults)) {
    VARIANT t{}, f{};
    double type = 2, format = 1;
    if (SUCCEEDED(FindParam(&id::mpeg_type)->GetValue(&t, FALSE))) VariantToValue(&t, &type);
    if (SUCCEEDED(FindParam(&id::video_format)->GetValue(&f, FALSE))) VariantToValue(&f, &format);
    SetDefaultValues(static_cast<int>(type), static_cast<int>(format));
    return S_OK;
  }
  return KVModuleConfigImpl<M2VEncSettings>::SetValue(pid, value);
}

// Works on a copy of the live block: the library fills the record, the rules below adjust it, and
// the results are staged with Pend. With on_live set, the copy also replaces the live block on
// exit, without passing the checks in OnParamsChanged.
void M2VEncConfig::SetDefaultValues(int t, int f, bool on_live) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  M2VEncSettings s = LiveCopy();
  s.rec.video_format = f;
  mpegOutVideoDefaults(&s.rec, t, f == 1);
  struct Install {
    M2VEncConfig* self;
    M2VEncSettings* s;
    bool on;
    // Runs at every return, including the early ones for type 25, and so installs whatever s holds
    // by then. It is declared after s and the lock, so it is destroyed while both are still there.
    ~Install() {
      if (on) self->EditLive([&](M2VEncSettings& live) { live = *s; });
    }
  } install{this, &s, on_live};
  Pend(id::b_frames, s.rec.p_frame_distance - 1);
  Pend(id::bitrate, 8000000);
  Pend(id::max_bitrate, 8000000);
  Pend(id::min_bitrate, 200000);
  s.rec.bit_rate_mode = 1;
  PendText(id::stats_file, two_pass_default_name("m2ve_stat_"));
  Pend(id::chroma_format, s.rec.chroma_format);
  const bool connected = host_ && host_->InputConnected();
  if (!connected) {
    s.rec.display_horizontal_size = s.rec.display_vertical_size = 0;
    s.rec.horizontal_size = s.rec.vertical_size = 0;
  } else {
    // The install has not run yet, so this still reads the sizes from before the defaults and puts
    // them back over whatever the library wrote.
    const M2VEncSettings live = LiveCopy();
    s.rec.display_horizontal_size = live.rec.display_horizontal_size;
    s.rec.display_vertical_size = live.rec.display_vertical_size;
    s.rec.horizontal_size = live.rec.horizontal_size;
    s.rec.vertical_size = live.rec.vertical_size;
  }
  VARIANT fr{};
  double pending_rate = 0;
  if (SUCCEEDED(FindParam(&id::frame_rate)->GetValue(&fr, FALSE))) VariantToValue(&fr, &pending_rate);
  int c;
  // A rate of 0 means "follow the input" and is kept at 0, with the live code used for the rules
  // below. Any other rate is replaced by the default's code.
  if (pending_rate != 0) {
    Pend(id::frame_rate, s.rec.frame_rate_code);
    c = s.rec.frame_rate_code;
  } else {
    Pend(id::frame_rate, 0);
    c = LiveCopy().rec.frame_rate_code;
  }
  if (t == 25) {
    // An unsupported code or fieldpic value ends the method here. The values staged so far stay
    // staged, and the ones further down are not set.
    if (c != 3 && c != 4 && c != 6 && c != 7) return;
    if (c == 3 || c == 4) {
      if (s.rec.fieldpic != 0 && s.rec.fieldpic != 1) return;
      s.rec.i_frame_distance = s.rec.fieldpic == 1 ? 36 : 30;
    } else {
      if (s.rec.fieldpic != 0) return;
      s.rec.i_frame_distance = 30;
    }
    s.rec.p_frame_distance = 3;
    Pend(id::b_frames, 2);
    s.rec.write_picture_display_ext = 0;
    s.rec.write_sequence_display_ext = 1;
    double max;
    // The maximum sets the other rates: the minimum is half of it and the target three quarters. A
    // 720-wide picture with code 3 gets 15000000, 7500000 and 11250000; a 1920-wide one gets
    // 29400000, 14700000 and 22050000. Without a connected input the width is 0, so the code alone
    // decides.
    if (s.rec.horizontal_size > 720 || c > 4) {
      max = 29400000;
      s.rec.color_primaries = s.rec.transfer_characteristics = s.rec.matrix_coefficients = 1;
    } else {
      max = 15000000;
      s.rec.color_primaries = s.rec.transfer_characteristics = c == 4 ? 4 : 5;
      s.rec.matrix_coefficients = 5;
    }
    s.rec.max_bit_rate = max;
    s.rec.min_bit_rate = max / 2;
    s.rec.bit_rate_mode = 0;
    const double bitrate = std::trunc(max * 0.75);
    Pend(id::bitrate, bitrate);
    s.rec.vbv_buffer_size = 0;
    s.rec.bit_rate = s.rec.avg_bit_rate = bitrate;
    s.max_bitrate = static_cast<uint32_t>(max);
    s.min_bitrate = static_cast<uint32_t>(max / 2);
  }
  if (t == 2) {
    VARIANT pv{};
    double progressive = 0;
    if (SUCCEEDED(FindParam(&id::progressive_sequence)->GetValue(&pv, FALSE))) VariantToValue(&pv, &progressive);
    int p = s.rec.profile, l = s.rec.level;
    // Profile and level go in by pointer and come back adjusted to the picture size, the rate of
    // code c and the progressive setting read from its parameter.
    M2VFitProfileLevel(&p, &l, s.rec.horizontal_size, s.rec.vertical_size, M2VRateOfCode(c), progressive != 0);
    s.rec.profile = p;
    s.rec.level = l;
    s.motion_range = 31;
  }
  // Both fields are set together because OnParamsChanged clears pulldown_flag when
  // progressive_frame is 0.
  if ((t == 4 || t == 13 || t == 14 || t == 15) && c == 1) {
    s.rec.pulldown_flag = 2;
    s.rec.progressive_frame = 1;
  }
  // Staged as 0, so the next commit picks the format through M2VAutoVideoFormat, although the
  // copy's record holds f.
  Pend(id::video_format, 0);
  Pend(id::i_frame_distance, s.rec.i_frame_distance);
  if (t != 25) Pend(id::b_frames, s.rec.p_frame_distance - 1);
  Pend(id::closed_gops, s.rec.closed_gops);
  Pend(id::pulldown_flag, s.rec.pulldown_flag);
  // Other types keep the 8000000 and 200000 staged near the top.
  if (t == 25) {
    Pend(id::max_bitrate, s.max_bitrate);
    Pend(id::min_bitrate, s.min_bitrate);
  }
  Pend(id::bitrate_mode, s.rec.bit_rate_mode);
  Pend(id::write_sequence_every_gop, s.rec.write_sequence_every_gop);
  Pend(id::write_sequence_end_code, s.rec.write_sequence_end_code);
  Pend(id::write_sequence_display_ext, s.rec.write_sequence_display_ext);
  Pend(id::write_picture_display_ext, s.rec.write_picture_display_ext);
  Pend(id::profile, s.rec.profile);
  Pend(id::level, s.rec.level);
  Pend(id::intra_dc_precision, s.rec.intra_dc_precision);
  Pend(id::progressive_sequence, s.rec.progressive_sequence);
  Pend(id::progressive_frame, s.rec.progressive_frame);
  Pend(id::topfirst, s.rec.topfirst);
  Pend(id::repeatfirst, s.rec.repeatfirst);
  Pend(id::deinterlacing_mode, s.rec.deinterlacing_mode);
  Pend(id::constrained_parameters_flag, s.rec.constrained_parameters_flag);
  Pend(id::drop_frame_timecode, s.rec.drop_frame_timecode);
  Pend(id::timecode0, s.rec.timecode0);
  Pend(id::ignore_frame_interval, s.rec.ignore_frame_interval);
  Pend(id::vbv_buffer_size, s.rec.vbv_buffer_size);
  Pend(id::color_primaries, s.rec.color_primaries);
  Pend(id::transfer_characteristics, s.rec.transfer_characteristics);
  Pend(id::feature_flags, s.rec.feature_flags);
  Pend(id::matrix_coefficients, s.rec.matrix_coefficients);
  Pend(id::user_iquant, s.rec.user_iquant);
  Pend(id::user_niquant, s.rec.user_niquant);
  Pend(id::embed_svcd_user_blocks, s.rec.embed_svcd_user_blocks);
  Pend(id::initial_vbv_fullness, s.rec.initial_vbv_fullness);
  Pend(id::pad_frame_percentage, s.rec.pad_frame_percentage);
  // An automatic aspect ratio stays automatic: if the live value is 0, 0 is staged again and
  // OnParamsChanged works out the ratio from the picture.
  Pend(id::aspect_ratio, LiveCopy().aspect_ratio != 0 ? s.rec.aspect_ratio : 0);
  Pend(id::quant_i, 2);
  Pend(id::quant_p, 4);
  Pend(id::quant_b, 6);
  // The lowest bit of motion_search_type is the half-pel flag and the bits above it are the
  // quality. OnParamsChanged joins the two again.
  Pend(id::halfpel, s.rec.motion_search_type & 1);
  Pend(id::motion_quality, 17);
  Pend(id::motion_range, s.motion_range);
  Pend(id::scan_type, s.rec.altscan_tab[0]);
  Pend(id::intra_vlc, s.rec.intravlc_tab[0]);
  Pend(id::qscale_type, s.rec.qscale_tab[0]);
  Pend(id::preview, 0);
  Pend(id::closed_caption, 0);
  Pend(id::scene_change, 0);
  Pend(id::two_pass_mode, 0);
  Pend(id::calc_psnr, 0);
  if (connected) {
    const M2VEncSettings live = LiveCopy();
    const double rate = live.rec.frame_rate > 0 ? live.rec.frame_rate : 25.0;
    Pend(id::out_sample_size, std::max(static_cast<double>(live.rec.horizontal_size) * live.rec.vertical_size,
                                       std::trunc(4.0 * 8000000 / rate)));
  }
  Pend(id::pad_skipped, 0);
}

// Applies the listed parameters to a copy, runs the rules that span several fields, then has the
// library check the record. Block and snapshot are replaced together at the end, so a return
// through fail leaves both as they were.
HRESULT M2VEncConfig::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  M2VEncSettings c = LiveCopy();
  // Automatic out_sample_size is computed from this earlier state, so it does not depend on where
  // bitrate stands in the list of ids.
  const M2VEncSettings start = c;
  bool re_input = false, re_cc = false, re_output = false;
  HRESULT result = S_OK;
  bool stats_listed = false;
  std::u16string stats_text;
  auto fail = [&](const char* text) {
    last_error_ = text;
    return E_FAIL;
  };
  uint32_t px = 1, py = 1;
  if (host_) host_->PictureAspect(&px, &py);

  for (LONG i = 0; i < count; ++i) {
    const GUID& g = ids[i];
    KVBaseParam* p = FindParam(&g);
    if (!p) {
      result = E_FAIL;
      break;
    }
    // Status values change nothing (and the streaming thread may be writing them).
    if (p->IsReadOnly()) continue;
    VARIANT v{};
    HRESULT hr = p->GetValue(&v, FALSE);
    if (FAILED(hr)) {
      result = hr;
      continue;
    }
    // Text has no numeric value, so it is handled before VariantToValue. It is held aside until
    // the check has passed; an empty or null string then clears the stored name.
    if (Is(g, id::stats_file)) {
      stats_listed = true;
      if (v.vt == VT_BSTR && v.bstrVal) stats_text.assign(v.bstrVal, SysStringLen(v.bstrVal));
      VariantClear(&v);
      result = S_OK;
      continue;
    }
    double x = 0;
    hr = VariantToValue(&v, &x);
    VariantClear(&v);
    if (FAILED(hr)) {
      result = hr;
      continue;
    }
    result = S_OK;
    // Going through int64_t keeps the bits of negative values: -1 becomes 4294967295 and reads as
    // -1 again in a signed field.
    const uint32_t u = static_cast<uint32_t>(static_cast<int64_t>(x));
    bool done = false;
    for (const RecordField& f : kRecordFields)
      if (Is(g, *f.id)) {
        SetRec32(c, f.offset, u);
        done = true;
      }
    for (const OwnField& f : kOwnFields)
      if (Is(g, *f.id)) {
        c.*f.field = u;
        done = true;
      }
    if (done) continue;
    if (Is(g, id::mpeg_type)) {
      c.rec.mpeg_type = static_cast<int32_t>(u);
      re_output = true;
    } else if (Is(g, id::b_frames)) {
      c.b_frames = u;
      // The distance counts the P picture itself, so 2 B-frames give 3. The library's motion setup
      // is then run again with the range in force.
      c.rec.p_frame_distance = static_cast<int32_t>(u) + 1;
      mpegOutVideoPerformance(&c.rec, 2, static_cast<int32_t>(c.motion_range));
    } else if (Is(g, id::aspect_ratio)) {
      c.aspect_ratio = u;
      c.rec.aspect_ratio = u ? static_cast<int32_t>(u)
                             : M2VAutoAspect(c, c.rec.horizontal_size, c.rec.vertical_size, px, py);
    } else if (Is(g, id::frame_rate)) {
      // The record is not touched yet, since 0 has to be resolved against the detected rate after
      // the loop.
      c.frame_rate = u;
    } else if (Is(g, id::bitrate)) {
      c.bitrate = u;
      c.rec.bit_rate = u;
      c.rec.avg_bit_rate = CqMode(c.bitrate_mode) ? 0 : u;
    } else if (Is(g, id::max_bitrate)) {
      c.max_bitrate = u;
      c.rec.max_bit_rate = u;
    } else if (Is(g, id::min_bitrate)) {
      c.min_bitrate = u;
      c.rec.min_bit_rate = CqMode(c.bitrate_mode) ? 0 : u;
    } else if (Is(g, id::quant_i) || Is(g, id::quant_p) || Is(g, id::quant_b)) {
      (Is(g, id::quant_i) ? c.quant_i : Is(g, id::quant_p) ? c.quant_p : c.quant_b) = u;
      // Packs the three values into bytes 1 to 3 and leaves the low byte 0. Values 2, 4 and 6 for
      // I, P and B give 0x06040200.
      c.rec.mquant_value = static_cast<int32_t>((c.quant_i + c.quant_p * 256 + c.quant_b * 65536) * 256);
    } else if (Is(g, id::bitrate_mode)) {
      c.bitrate_mode = u;
      c.rec.bit_rate_mode = static_cast<int32_t>(u);
      // Mode 2 zeroes the record's rates, while c.bitrate and c.min_bitrate keep the user's
      // numbers. That is how the other branch can restore them when the mode changes back.
      if (u == 2) {
        c.rec.bit_rate = c.rec.avg_bit_rate = c.rec.min_bit_rate = 0;
        c.rec.fixed_vbv_delay = 1;
      } else {
        c.rec.bit_rate = c.rec.avg_bit_rate = c.bitrate;
        c.rec.min_bit_rate = c.min_bitrate;
        c.rec.fixed_vbv_delay = u == 1 ? 0 : 1;
      }
    } else if (Is(g, id::chroma_format)) {
      c.rec.chroma_format = static_cast<int32_t>(u);
      if (c.rec.chroma_format != installed_chroma_) re_input = true;
    } else if (Is(g, id::scene_change)) {
      c.scene_change = u;
      // The three bits exclude one another, so all are cleared before one is set. A value of 0
      // leaves them all off.
      c.rec.feature_flags &= ~(0x10u | 0x20u | 0x800u);
      if (u == 1) c.rec.feature_flags |= 0x10;
      if (u == 2) c.rec.feature_flags |= 0x20;
      if (u == 3) c.rec.feature_flags |= 0x800;
    } else if (Is(g, id::video_format)) {
      c.video_format = u;
      c.rec.video_format = u ? static_cast<int32_t>(u)
                             : M2VAutoVideoFormat(c.rec.frame_rate_code, c.rec.horizontal_size, c.rec.vertical_size);
    } else if (Is(g, id::motion_quality)) {
      const int32_t q = static_cast<int32_t>(u);
      // Values above 15 also pass if they are odd or have bit 16 set. So 17, which
      // SetDefaultValues stages, is accepted, while 32 and negative values are refused.
      if (q < 0 || (q > 15 && !(q & 1) && !(q & 16))) return fail("Motion search level is in the range (0..15)");
      c.motion_quality = u;
      // Quality 17 with half-pel on gives 17 * 2 + 1 = 35.
      c.rec.motion_search_type = static_cast<uint8_t>(u * 2 + (c.halfpel ? 1 : 0));
    } else if (Is(g, id::motion_range)) {
      if (u > 31) return fail("Motion search range 0..31");
      c.motion_range = u;
      mpegOutVideoPerformance(&c.rec, 2, static_cast<int32_t>(u));
    } else if (Is(g, id::online_mode)) {
      c.online_mode = u;
      mpegOutVideoPerformance(&c.rec, 1, static_cast<int32_t>(u));
    } else if (Is(g, id::offline_mode)) {
      c.offline_mode = u;
      mpegOutVideoPerformance(&c.rec, 0, static_cast<int32_t>(u));
    } else if (Is(g, id::halfpel)) {
      c.halfpel = u;
      c.rec.motion_search_type = static_cast<uint8_t>(c.motion_quality * 2 + (u != 0 ? 1 : 0));
    } else if (Is(g, id::two_pass_mode)) {
      c.two_pass_mode = static_cast<M2VEnum>(u);
    } else if (Is(g, id::closed_caption)) {
      c.closed_caption = static_cast<M2VEnum>(u);
      re_cc = true;
    } else if (Is(g, id::out_sample_size)) {
      // The sign test refuses anything from 2147483648 up, as well as negative input. Zero passes
      // and asks for the automatic size.
      if (static_cast<int32_t>(u) < 0) return fail("Out sample size must be > 0.");
      c.out_sample_size = u ? u : AutoSampleSize(start);
      if (c.out_sample_size != installed_out_size_) re_output = true;
      // Stages the computed size so that the parameter shows the real number instead of 0.
      if (!u) Pend(id::out_sample_size, c.out_sample_size);
    }
  }

  // Whole-record rules.
  const bool mpeg1 = c.rec.mpeg_type == 0 || c.rec.mpeg_type == 1 || c.rec.mpeg_type == 13;
  {
    int p = c.rec.profile, l = c.rec.level;
    M2VFitProfileLevel(&p, &l, c.rec.horizontal_size, c.rec.vertical_size, c.rec.frame_rate,
                       c.rec.progressive_sequence != 0);
    c.rec.profile = p;
    c.rec.level = l;
    // The rules from here on stage most of what they change in the record, so that the parameters
    // show the corrected values.
    Pend(id::profile, p);
    Pend(id::level, l);
  }
  // The order of these rules sets the priority. An interlaced frame rules out both progressive
  // sequence and pulldown, and pulldown in turn rules out a progressive sequence: frame 1,
  // pulldown 2 and sequence 1 end with sequence 0.
  if (c.rec.progressive_frame == 0) {
    c.rec.progressive_sequence = 0;
    c.rec.pulldown_flag = 0;
    Pend(id::progressive_sequence, 0);
    Pend(id::pulldown_flag, 0);
  }
  if (c.rec.pulldown_flag != 0) {
    c.rec.progressive_sequence = 0;
    Pend(id::progressive_sequence, 0);
  }
  if (c.rec.progressive_sequence == 1) {
    c.rec.progressive_frame = 1;
    Pend(id::progressive_frame, 1);
  }
  {
    const int detected = host_ ? host_->DetectedFrameRateCode() : 0;
    // An explicit code wins over the detected one. If both are 0, the record keeps its previous
    // rate.
    const int code = c.frame_rate ? static_cast<int>(c.frame_rate) : detected;
    if (code) {
      c.rec.frame_rate_code = code;
      c.rec.frame_rate = M2VRateOfCode(code);
    }
  }
  // These types override the results of the rules above. This has to come before the per-picture
  // tables are filled below, so that they pick up the zeroed qscale_type, intra_vlc and scan_type.
  if (mpeg1) {
    c.rec.progressive_sequence = c.rec.progressive_frame = 1;
    c.rec.intra_dc_precision = 0;
    c.rec.pulldown_flag = 0;
    c.qscale_type = c.intra_vlc = c.scan_type = 0;
    c.rec.chroma_format = 1;
    Pend(id::progressive_sequence, 1);
    Pend(id::progressive_frame, 1);
    Pend(id::intra_dc_precision, 0);
    Pend(id::pulldown_flag, 0);
    Pend(id::qscale_type, 0);
    Pend(id::intra_vlc, 0);
    Pend(id::scan_type, 0);
    Pend(id::chroma_format, 1);
  }
  for (int k = 0; k < 3; ++k) c.rec.frame_pred_dct_tab[k] = c.rec.progressive_frame;
  if (c.rec.progressive_frame == 1) {
    c.rec.topfirst = c.rec.repeatfirst = 0;
    Pend(id::topfirst, 0);
    Pend(id::repeatfirst, 0);
  }
  for (int k = 0; k < 3; ++k) {
    c.rec.qscale_tab[k] = static_cast<int32_t>(c.qscale_type);
    c.rec.intravlc_tab[k] = static_cast<int32_t>(c.intra_vlc);
    c.rec.altscan_tab[k] = static_cast<int32_t>(c.scan_type);
  }
  // The target rate wins over its limits. With a target of 10000000, a maximum of 8000000 rises to
  // 10000000 and a minimum of 12000000 drops to half the target, 5000000.
  if (!CqMode(c.bitrate_mode)) {
    if (c.max_bitrate < c.bitrate) {
      c.max_bitrate = c.bitrate;
      c.rec.max_bit_rate = c.bitrate;
      Pend(id::max_bitrate, c.bitrate);
    }
    if (c.min_bitrate > c.bitrate) {
      c.min_bitrate = c.bitrate / 2;
      c.rec.min_bit_rate = c.min_bitrate;
      Pend(id::min_bitrate, c.min_bitrate);
    }
  }
  // Profile 5 is encoded without B-frames, so the distance drops to 1 to keep it one above
  // b_frames.
  if (c.rec.profile == 5) {
    c.b_frames = 0;
    c.rec.p_frame_distance = 1;
    Pend(id::b_frames, 0);
  }

  // The library's check, then the picture size.
  message_[0] = 0;
  t_checking = this;
  // Opens the buffer to ErrPrintf for the length of the call. message_ was emptied first, so a
  // refusal without any message falls back to the V165 text.
  t_message = message_;
  t_message_size = sizeof message_;
  const int32_t checked = mpegOutVideoChkSettings(&Lookup, &c.rec, 0, 0);
  t_checking = nullptr;
  t_message = nullptr;
  t_message_size = 0;
  if (checked != 0) return fail(message_[0] ? message_ : "V165:Invalid mpeg_v_settings parameter");
  // Zero is a multiple of 4096 too, so a record without a picture size is refused here along with
  // 4096 and 8192.
  if (c.rec.horizontal_size % 4096 == 0 || c.rec.vertical_size % 4096 == 0)
    return fail("V073: Horizontal or vertical size shall not be multiple of 4096.");

  if (stats_listed) {
    const size_t cap = sizeof c.stats_file / sizeof(WCHAR);
    // A longer name is cut so that the terminator still fits.
    const size_t n = std::min(stats_text.size(), cap - 1);
    std::memcpy(c.stats_file, stats_text.data(), n * sizeof(WCHAR));
    c.stats_file[n] = 0;
  }
  {
    std::lock_guard<std::mutex> g(live_lock_);
    // What the streaming thread counts meanwhile stays.
    c.encoded_frames = block_.encoded_frames;
    c.speed = block_.speed;
    c.real_bitrate = block_.real_bitrate;
    c.overall_psnr = block_.overall_psnr;
    // Both copies change under one lock, so Snapshot and LiveCopy cannot see a half-written block.
    block_ = c;
    installed_ = c;
  }
  // Kept as the baseline for the next commit, which asks for a reconnect over chroma format or
  // sample size if the value differs from this one.
  installed_chroma_ = c.rec.chroma_format;
  installed_out_size_ = c.out_sample_size;
  if (host_) {
    host_->SetPreview(c.preview != 0, c.rec.p_frame_distance + 6);
    // Comes after the install, so a reconnect works with the new settings. live_lock_ has been
    // released by now, which lets the host call Snapshot from here without a deadlock.
    if (re_input || re_cc || re_output) host_->Reconnect(re_input, re_cc, re_output);
  }
  last_error_.clear();
  return result;
}
