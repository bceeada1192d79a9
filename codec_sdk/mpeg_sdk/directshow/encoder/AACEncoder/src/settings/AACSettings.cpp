// The AAC encoder filter's parameters (one table in registration order) and its module
// configuration: the change hook that stores the values, checks them with the engine and
// re-types or reconnects the output.
#include "AACSettings.h"

#include <cstring>
#include <vector>

namespace {

struct ValueText {
  int value;
  const char* text;
};

// One row per parameter. The member pointer lets the constructor, Hook and CopyWritable reach the
// matching field of any AACEncSettings without a switch for each id.
struct ParamDef {
  const char* name;
  const GUID* id;
  int32_t AACEncSettings::*field;
  int def;
  bool has_range;
  int low, high;
  const ValueText* texts;
  int text_count;
  bool read_only;
};

// The value is the stored index and the text is the rate in kbit/s, so the default index 19 reads
// "160". The engine's word for it is one higher, 20.
const ValueText kBitrates[] = {{0, "6"},    {1, "7"},    {2, "8"},    {3, "10"},   {4, "12"},  {5, "14"},  {6, "16"},
                               {7, "20"},   {8, "24"},   {9, "28"},   {10, "32"},  {11, "40"}, {12, "48"}, {13, "56"},
                               {14, "64"},  {15, "80"},  {16, "96"},  {17, "112"}, {18, "128"}, {19, "160"},
                               {20, "192"}, {21, "224"}, {22, "256"}, {23, "320"}, {24, "384"}, {25, "448"},
                               {26, "512"}, {27, "1024"}};
const ValueText kVersions[] = {{0, "MPEG-4"}, {1, "MPEG-2"}};
const ValueText kObjectTypes[] = {{1, "low complexity"}};
const ValueText kFormats[] = {{0, "raw"}, {1, "ADTS"}};
const ValueText kSwitch[] = {{1, "on"}, {0, "off"}};

#define AAC_TEXTS(t) t, static_cast<int>(sizeof t / sizeof t[0])
const ParamDef kParams[] = {
    {"bit rate", &aac_id::bitrate, &AACEncSettings::bitrate_index, 19, true, 0, 27, AAC_TEXTS(kBitrates), false},
    {"version", &aac_id::version, &AACEncSettings::version, 0, true, 0, 1, AAC_TEXTS(kVersions), false},
    {"object type", &aac_id::object_type, &AACEncSettings::object_type, 1, true, 1, 1, AAC_TEXTS(kObjectTypes), false},
    {"output format", &aac_id::output_format, &AACEncSettings::output_format, 1, true, 0, 1, AAC_TEXTS(kFormats), false},
    {"output sample size", &aac_id::output_sample_size, &AACEncSettings::output_sample_size, -1, false, 0, 0, nullptr, 0, false},
    {"preset", &aac_id::preset, &AACEncSettings::preset, -1, false, 0, 0, nullptr, 0, false},
    {"high frequency cut-off", &aac_id::cutoff, &AACEncSettings::cutoff, 1, true, 0, 1, AAC_TEXTS(kSwitch), false},
    {"constant / variable bit rate switch", &aac_id::vbr, &AACEncSettings::vbr, 0, true, 0, 1, AAC_TEXTS(kSwitch), false},
    {"variable bit rate mode", &aac_id::vbr_mode, &AACEncSettings::vbr_mode, 6, true, 1, 9, nullptr, 0, false},
    {"spectral band replication", &aac_id::sbr, &AACEncSettings::sbr, 0, true, 0, 1, AAC_TEXTS(kSwitch), false},
    {"parametric stereo", &aac_id::ps, &AACEncSettings::ps, 0, true, 0, 1, AAC_TEXTS(kSwitch), false},
    {"number of encoded frames", &aac_id::frames_encoded, &AACEncSettings::frames_encoded, 0, false, 0, 0, nullptr, 0, true},
    {"number of output bytes", &aac_id::output_bytes, &AACEncSettings::output_bytes, 0, false, 0, 0, nullptr, 0, true},
    {"sample rate", &aac_id::sample_rate, &AACEncSettings::sample_rate, 0, false, 0, 0, nullptr, 0, true},
    {"SBR core sample rate", &aac_id::sbr_core_rate, &AACEncSettings::sbr_core_rate, 0, false, 0, 0, nullptr, 0, true},
    {"channel config", &aac_id::channel_config, &AACEncSettings::channel_config, 0, false, 0, 0, nullptr, 0, true},
    {"PS core channel config", &aac_id::ps_core_channels, &AACEncSettings::ps_core_channels, 0, false, 0, 0, nullptr, 0, true},
    {"SBR (HEAAC v1) is available", &aac_id::sbr_available, &AACEncSettings::sbr_available, 0, false, 0, 0, nullptr, 0, true},
    {"PS (HEAAC v2) is available", &aac_id::ps_available, &AACEncSettings::ps_available, 0, false, 0, 0, nullptr, 0, true},
};
#undef AAC_TEXTS

// The fields a commit stores; the rest are the filter's figures.
bool Writable(const GUID& g) {
  // An id that is not in the table counts as not writable, so Hook skips it.
  for (const ParamDef& d : kParams)
    if (*d.id == g) return !d.read_only;
  return false;
}

void CopyWritable(const AACEncSettings& from, AACEncSettings* to) {
  for (const ParamDef& d : kParams)
    if (!d.read_only) to->*d.field = from.*d.field;
}

}  // namespace

AACEncConfig::AACEncConfig(AACEncHost* host, IUnknown* owner)
    : FilterSerialConfig<AACEncSettings>(&CLSID_AACEncoder, kAACStoredVersion, owner), host_(host) {
  SetRegistryVersioned(true);
  for (const ParamDef& d : kParams) {
    // The parameter is bound to the field inside block_, so block_ must stay at its address as
    // long as the parameters exist.
    auto* p = new KVParamImpl<int>(this, d.id, d.read_only, d.def, &(block_.*d.field), d.name, true, false);
    if (d.has_range) p->SetRange(d.low, d.high);
    for (int i = 0; i < d.text_count; ++i) p->AddValidValue(new KVLimitImpl<int>(d.texts[i].value, d.texts[i].text));
    AddParam(p);
  }
  // Taken after the loop, so the first Hook compares with the values the block holds once its
  // parameters are built.
  installed_ = block_;
}

AACEncConfig::~AACEncConfig() { DeleteParams(); }

// Lets the engine correct the settings: they go out as words, the engine may rewrite those, and
// the words are read back into *s. On E_FAIL neither *s nor *sbr_ps_changed is touched, so the
// caller must set the flag beforehand. Without a host the check runs with 0 channels and rate 0.
HRESULT AACEncConfig::CheckWithEngine(AACEncSettings* s, bool* sbr_ps_changed) {
  int channels = 0, rate = 0;
  if (host_) host_->InputFormat(&channels, &rate);
  int32_t w[AACAENC_SETTINGS_WORDS];
  AACEngineWords(AACSnapshotOf(*s, channels, rate), w);
  if (aacOutAudioChkSettings(AACEngineLookup, w, 0, rate, 0x1003, 0) != 0) return E_FAIL;
  // The requested switches are kept before the read-back overwrites them; the difference tells
  // whether the engine took SBR or PS back.
  const int32_t sbr = s->sbr, ps = s->ps;
  s->version = w[AACAENC_MPEG_ID] == 7 ? 0 : 1;
  s->bitrate_index = w[AACAENC_BITRATE] - 1;
  s->output_format = w[AACAENC_FORMAT];
  s->sbr = w[AACAENC_SBR_PS] == 1 || w[AACAENC_SBR_PS] == 2;
  s->ps = w[AACAENC_SBR_PS] == 2;
  s->cutoff = w[AACAENC_NO_CUTOFF] != 1;
  s->vbr = w[AACAENC_VBR_MODE] != 0;
  // The mode stays as it was while constant bit rate is in force.
  if (w[AACAENC_VBR_MODE] != 0) s->vbr_mode = w[AACAENC_VBR_MODE];
  if (sbr_ps_changed) *sbr_ps_changed = s->sbr != sbr || s->ps != ps;
  return S_OK;
}

void AACEncConfig::FollowUp() {
  if (host_) host_->OutputTypeChanged();
}

// Works on a copy, c, and publishes it at the end. config_lock_ is held throughout so that commits
// do not interleave; live_lock_ is taken inside it, and just for the short copies, so that users
// of the block are not held up during the engine check. Keep that order of the two locks.
HRESULT AACEncConfig::Hook(LONG count, const GUID* ids, DWORD, bool* output_changed_out) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  AACEncSettings c{}, old{};
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
    old = installed_;
  }
  bool writes = false;
  for (LONG i = 0; i < count; ++i) writes = writes || Writable(ids[i]);
  // A call with no ids gets past this test even while the filter runs.
  if (count > 0 && host_ && !host_->Stopped()) {
    last_error_ = kAACNotStopped;
    // The committed fields stay what is in force; the values stay pending.
    if (writes) {
      // The block goes back to the last installed values, while the read-only figures keep their
      // current counts.
      std::lock_guard<std::mutex> g(live_lock_);
      CopyWritable(installed_, &block_);
    }
    return E_FAIL;
  }
  bool output_changed = false;
  for (LONG i = 0; i < count; ++i) {
    const GUID& g = ids[i];
    if (!Writable(g)) continue;
    KVBaseParam* p = FindParam(&g);
    if (!p) continue;
    VARIANT v{};
    int x = 0;
    // The pending value is read here, not the one in force. A value that cannot be read or
    // converted is skipped and the field keeps its old value.
    if (FAILED(p->GetValue(&v, FALSE)) || FAILED(VariantToValue(&v, &x))) {
      VariantClear(&v);
      continue;
    }
    VariantClear(&v);
    for (const ParamDef& d : kParams)
      if (*d.id == g) c.*d.field = x;
    // Bit rate, object type, SBR and PS raise the flag when they differ from the installed values;
    // other parameters are stored without raising it.
    if (g == aac_id::bitrate || g == aac_id::object_type) {
      output_changed = output_changed || x != old.*(g == aac_id::bitrate ? &AACEncSettings::bitrate_index
                                                                        : &AACEncSettings::object_type);
    } else if (g == aac_id::sbr) {
      output_changed = output_changed || x != old.sbr;
      // With SBR the core coder runs at half the input rate, for example 22050 for 44100.
      c.sbr_core_rate = x ? c.sample_rate / 2 : c.sample_rate;
    } else if (g == aac_id::ps) {
      output_changed = output_changed || x != old.ps;
      // With parametric stereo the core codes one channel, whatever the input has.
      c.ps_core_channels = x ? 1 : c.channel_config;
    }
  }
  bool sbr_ps_changed = false;
  // A failed check does not refuse the commit: c keeps the values as committed and the flag stays
  // false.
  if (SUCCEEDED(CheckWithEngine(&c, &sbr_ps_changed)) && sbr_ps_changed) {
    output_changed = true;
    // The core figures describe what is in force, also when the check took SBR or PS back.
    c.sbr_core_rate = c.sbr ? c.sample_rate / 2 : c.sample_rate;
    c.ps_core_channels = c.ps ? 1 : c.channel_config;
  }
  {
    // The lock was released during the check, so the counters in c may be old; they are read again
    // before c replaces the whole block.
    std::lock_guard<std::mutex> g(live_lock_);
    // Figures the streaming thread counted meanwhile are kept.
    c.frames_encoded = block_.frames_encoded;
    c.output_bytes = block_.output_bytes;
    block_ = c;
    installed_ = c;
  }
  // Values the check adjusted become the pending values too, for the parameters committed
  // now and those without a pending change of their own.
  for (const ParamDef& d : kParams) {
    KVBaseParam* p = d.read_only ? nullptr : FindParam(d.id);
    if (!p) continue;
    bool named = false;
    for (LONG i = 0; i < count; ++i) named = named || ids[i] == *d.id;
    // A parameter with a pending change that is not part of this commit keeps it, even where it
    // differs from c.
    if (p->IsChanged() && !named) continue;
    VARIANT v{};
    int pending = 0;
    const bool read = SUCCEEDED(p->GetValue(&v, FALSE)) && SUCCEEDED(VariantToValue(&v, &pending));
    VariantClear(&v);
    if (!read || pending == c.*d.field) continue;
    VARIANT now{};
    ValueToVariant(static_cast<int>(c.*d.field), &now);
    // SetValue marks the parameter as changed. For one that was not committed the mark is removed
    // again, or an adjustment by the engine would look like a pending edit by the user.
    if (SUCCEEDED(p->SetValue(&now, FALSE)) && !named) p->ClearChanged();
  }
  *output_changed_out = output_changed;
  return S_OK;
}

// Brings the settings in line with a new input format and returns whether the core rate or core
// channel count moved.
bool AACEncConfig::InputChanged(int channels, int rate) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  AACEncSettings c{};
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c = block_;
  }
  const int32_t old_core_rate = c.sbr_core_rate, old_core_channels = c.ps_core_channels;
  c.sample_rate = rate;
  c.channel_config = channels;
  // The check asks host_ for the format and does not use the arguments, so the host must already
  // report the new input. If it fails, the settings stay as they were and the core figures are
  // still worked out below.
  CheckWithEngine(&c, nullptr);
  c.sbr_core_rate = c.sbr ? rate / 2 : rate;
  c.ps_core_channels = c.ps ? 1 : c.channel_config;
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c.frames_encoded = block_.frames_encoded;
    c.output_bytes = block_.output_bytes;
    block_ = c;
    installed_ = c;
  }
  return c.sbr_core_rate != old_core_rate || c.ps_core_channels != old_core_channels;
}

void AACEncConfig::NotifyAll() {
  LONG n = 0;
  // The first call yields the count and the second fills the array sized from it.
  ListParams(&n, nullptr);
  std::vector<GUID> ids(static_cast<size_t>(n));
  ListParams(&n, ids.data());
  // The sinks hear it as a bulk report: a hook run over no writable value.
  NotifySinks(n, ids.data());
}
