// The Layer II encoder filter's parameters (one table in registration order) and its change
// hook: the working copy, the library's check, installation and the output's reconnection.
#include "L2Settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Both tables are in kbps and are indexed by the bit rate parameter's value, so that parameter
// holds an index and not a rate.
const int kL2LayerIRates[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kL2LayerIIRates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// Gives bits per second for the layer in the record. Index 8 yields 128000 in layer 2 and 256000
// in layer 1. An index outside 0 to 14 yields 0, as does index 0 itself.
int L2BitRate(const L2EncSettings& s) {
  const int layer2 = s.rec.audioLayer == 2;
  const int i = layer2 ? s.l2_bitrate : s.l1_bitrate;
  if (i < 0 || i > 14) return 0;
  return 1000 * (layer2 ? kL2LayerIIRates[i] : kL2LayerIRates[i]);
}

namespace {

struct ValueText {
  int value;
  const char* text;
};

// One row describes one parameter. The offset is counted in bytes from the start of L2EncSettings
// and must lead to a 32-bit integer, because Field reads and writes it as one. The low and high
// limits count only when has_range is set.
struct ParamDef {
  const char* name;
  const GUID* id;
  size_t offset;
  int def;
  bool has_range;
  int low, high;
  const ValueText* texts;
  int count;
  bool read_only;
};

const ValueText kModes[] = {{0, "standard stereo"}, {1, "joint stereo"}, {2, "dual channel"}, {3, "mono"}};
const ValueText kL1[] = {{3, "96"},   {4, "128"}, {5, "160"}, {6, "192"},  {7, "224"},  {8, "256"},
                         {9, "288"},  {10, "320"}, {11, "352"}, {12, "384"}, {13, "416"}, {14, "448"}};
const ValueText kL2[] = {{1, "32 "},  {2, "48"},   {3, "56"},   {4, "64"},   {5, "80"},   {6, "96"},  {7, "112"},
                         {8, "128"},  {9, "160"},  {10, "192"}, {11, "224"}, {12, "256"}, {13, "320"}, {14, "384"}};
const ValueText kOnOff[] = {{0, "off"}, {1, "on"}};
const ValueText kLayers[] = {{1, "layer 1"}, {2, "layer 2"}};
const ValueText kModels[] = {{1, "psychoacoustic model 1"}, {2, "psychoacoustic model 2"}};
const ValueText kEmphasis[] = {{0, "no emphasis"}, {1, "50/15 microsec emphasis"}, {3, "CCITT J.17"}};
const ValueText kPrivate[] = {{0, "private bit not set "}, {1, "private bit set"}};

#define L2_REC(f) offsetof(L2EncSettings, rec) + offsetof(mpeg_a_settings, f)
#define L2_OWN(f) offsetof(L2EncSettings, f)
#define L2_TEXTS(t) t, static_cast<int>(sizeof t / sizeof t[0])
// The bit rate defaults are indexes: 8 stands for 256 kbps in layer 1 and 128 kbps in layer 2.
// Emphasis has the range 0 to 3, but its named values leave out 2. The read-only rows are figures
// that the filter sets and the hook skips.
const ParamDef kParams[] = {
    {"Audio mode", &l2_id::audio_mode, L2_REC(audioMode), 0, true, 0, 3, L2_TEXTS(kModes), false},
    {"bit rate (layer-1)", &l2_id::l1_bitrate, L2_OWN(l1_bitrate), 8, true, 3, 14, L2_TEXTS(kL1), false},
    {"bit rate (layer-2)", &l2_id::l2_bitrate, L2_OWN(l2_bitrate), 8, true, 1, 14, L2_TEXTS(kL2), false},
    {"copyright", &l2_id::copyright, L2_REC(copyrightBit), 0, true, 0, 1, L2_TEXTS(kOnOff), false},
    {"original", &l2_id::original, L2_REC(originalBit), 0, true, 0, 1, L2_TEXTS(kOnOff), false},
    {"CRC protection", &l2_id::crc, L2_REC(errorProtection), 0, true, 0, 1, L2_TEXTS(kOnOff), false},
    {"Audio layer", &l2_id::layer, L2_REC(audioLayer), 2, true, 1, 2, L2_TEXTS(kLayers), false},
    {"Psychoacoustic model", &l2_id::psych_model, L2_REC(psychModel), 2, true, 1, 2, L2_TEXTS(kModels), false},
    {"Emphasis", &l2_id::emphasis, L2_REC(deEmphasis), 0, true, 0, 3, L2_TEXTS(kEmphasis), false},
    {"Extension bit", &l2_id::private_bit, L2_REC(privateBit), 0, true, 0, 1, L2_TEXTS(kPrivate), false},
    {"Out sample size", &l2_id::out_sample_size, L2_OWN(out_sample_size), 40960, true, 1024, 16777215, nullptr, 0, false},
    {"input sample rate", &l2_id::input_rate, L2_OWN(input_rate), 0, false, 0, 0, nullptr, 0, true},
    {"number of input channels", &l2_id::input_channels, L2_OWN(input_channels), 0, false, 0, 0, nullptr, 0, true},
    {"number of output channels", &l2_id::output_channels, L2_OWN(output_channels), 0, false, 0, 0, nullptr, 0, true},
};
#undef L2_REC
#undef L2_OWN
#undef L2_TEXTS

int32_t& Field(L2EncSettings& s, const ParamDef& d) {
  return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(&s) + d.offset);
}

const ParamDef* Def(const GUID& g) {
  for (const ParamDef& d : kParams)
    if (*d.id == g) return &d;
  return nullptr;
}

// ErrPrintf receives no context argument, so this pointer tells it where to collect text. Being
// per thread, it keeps checks running on different threads from mixing their messages.
thread_local std::string* t_message = nullptr;

}  // namespace

L2EncConfig::L2EncConfig(L2EncHost* host, IUnknown* owner)
    : FilterSerialConfig<L2EncSettings>(&CLSID_L2AudioEncoder, kL2StoredVersion, owner), host_(host) {
  SetRegistryVersioned(true);
  for (const ParamDef& d : kParams) {
    // Each parameter is tied to its own field inside block_, so a row in the table is enough to
    // add one.
    auto* p = new KVParamImpl<int>(this, d.id, d.read_only, d.def, &Field(block_, d), d.name, true, false);
    if (d.has_range) p->SetRange(d.low, d.high);
    for (int i = 0; i < d.count; ++i) p->AddValidValue(new KVLimitImpl<int>(d.texts[i].value, d.texts[i].text));
    AddParam(p);
  }
  // The record's own bit rate index has no row in the table, so it is set here to match the
  // defaults, layer 2 with index 8. The copy into installed_ follows, so that both blocks start
  // out equal.
  block_.rec.audioBitrate = 8;
  installed_ = block_;
}

L2EncConfig::~L2EncConfig() { DeleteParams(); }

// The library asks for services by name. Only err_printf is offered, and another name or a null
// one gets null.
void* L2EncConfig::Lookup(const char* name) {
  return name && std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&ErrPrintf) : nullptr;
}

int L2EncConfig::ErrPrintf(const char* format, ...) {
  // Text that arrives while no check is collecting is dropped. A message longer than 511
  // characters is cut to fit the buffer, though the value returned is the full length.
  if (!t_message) return 0;
  char buf[512];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  *t_message = buf;
  *t_message += '\n';
  return n;
}

void L2EncConfig::SetInput(int channels, int rate) {
  // The streaming thread calls this holding the filter's receive lock: only the live lock is
  // taken here, and the hook keeps these figures when it installs a block.
  std::lock_guard<std::mutex> g(live_lock_);
  // Both blocks are updated, so neither a refusal, which copies installed_ back to block_, nor a
  // later installation brings back old input figures. Two input channels with mode 3 give one
  // output channel, and with another mode two.
  for (L2EncSettings* s : {&block_, &installed_}) {
    s->input_channels = channels;
    s->input_rate = rate;
    // A mono input is coded as mono whatever mode was asked (a stereo mode would read it as
    // interleaved pairs).
    if (channels == 1) s->rec.audioMode = 3;
    s->output_channels = channels == 1 || s->rec.audioMode == 3 ? 1 : 2;
  }
}

void L2EncConfig::FollowUp() {
  if (host_) host_->ReconnectOutput();
}

// Commits a batch of changed parameters as a whole or not at all. The pending values are laid over
// a copy of the installed block, the library checks that copy, and only then does it replace both
// blocks. config_lock_ is held throughout, but live_lock_ only around the copying, so the
// streaming thread does not wait for the library's check.
HRESULT L2EncConfig::Hook(LONG count, const GUID* ids, DWORD, bool* output_changed_out) {
  std::lock_guard<std::recursive_mutex> lock(config_lock_);
  L2EncSettings c{};
  {
    std::lock_guard<std::mutex> g(live_lock_);
    c = installed_;
  }
  // Kept apart from c, which the loop below alters, so that a refusal can tell which pending
  // values differ from what is in force.
  L2EncSettings in_force = c;
  auto refuse = [&] {
    // The framework wrote committed fields before the hook: what is in force stays, and the
    // values asked stay pending and marked changed (a registry load before the input is
    // connected is committed at the connection).
    {
      std::lock_guard<std::mutex> g(live_lock_);
      for (const ParamDef& d : kParams)
        if (!d.read_only) Field(block_, d) = Field(installed_, d);
    }
    for (LONG i = 0; i < count; ++i) {
      const ParamDef* d = Def(ids[i]);
      KVBaseParam* p = d && !d->read_only ? FindParam(d->id) : nullptr;
      VARIANT v{};
      int x = 0;
      // Only values that differ from those in force are set again, so parameters that already
      // agree are not marked as changed.
      if (p && SUCCEEDED(p->GetValue(&v, FALSE)) && SUCCEEDED(VariantToValue(&v, &x)) && x != Field(in_force, *d)) {
        VARIANT again{};
        ValueToVariant(x, &again);
        p->SetValue(&again, FALSE);
      }
      VariantClear(&v);
    }
    return E_FAIL;
  };
  // Settings are accepted only while the host is stopped. The error text is emptied so that an
  // older message is not shown for this refusal.
  if (host_ && !host_->Stopped()) {
    last_error_.clear();
    return refuse();
  }
  bool output_changed = false;
  for (LONG i = 0; i < count; ++i) {
    const ParamDef* d = Def(ids[i]);
    if (!d || d->read_only) continue;
    KVBaseParam* p = FindParam(d->id);
    VARIANT v{};
    int x = 0;
    const bool read = p && SUCCEEDED(p->GetValue(&v, FALSE)) && SUCCEEDED(VariantToValue(&v, &x));
    VariantClear(&v);
    if (!read) {
      last_error_ = "A parameter could not be read";
      return refuse();
    }
    if (ids[i] == l2_id::audio_mode) {
      // A mono input forces mode 3 whatever was asked. While the input's channel count is still 0,
      // the output count is left alone and no output change is reported.
      c.rec.audioMode = c.input_channels == 1 ? 3 : x;
      if (c.input_channels > 0) {
        const int out = c.rec.audioMode == 3 ? 1 : 2;
        output_changed = output_changed || out != c.output_channels;
        c.output_channels = out;
      }
    } else if (ids[i] == l2_id::l1_bitrate || ids[i] == l2_id::l2_bitrate) {
      const bool l1 = ids[i] == l2_id::l1_bitrate;
      (l1 ? c.l1_bitrate : c.l2_bitrate) = x;
      // The record carries only the rate of the layer in use; a rate for the other layer is stored
      // until that layer is chosen. If a batch names both layer 1 and a new layer 1 rate, either
      // order ends with the new rate in the record.
      if (c.rec.audioLayer == (l1 ? 1 : 2)) {
        output_changed = output_changed || x != c.rec.audioBitrate;
        c.rec.audioBitrate = x;
      }
    } else if (ids[i] == l2_id::layer) {
      output_changed = output_changed || x != c.rec.audioLayer;
      c.rec.audioLayer = x;
      c.rec.audioBitrate = x == 1 ? c.l1_bitrate : c.l2_bitrate;
    } else {
      Field(c, *d) = x;
    }
  }
  std::string message;
  t_message = &message;
  const int32_t r = mpegOutAudioChkSettings(Lookup, &c.rec, 0, c.input_rate, 0, 0);
  // The pointer must be cleared before message goes out of scope, or later library text would be
  // written to a dead string.
  t_message = nullptr;
  if (r != 0) {
    last_error_ = message;
    return refuse();
  }
  {
    std::lock_guard<std::mutex> g(live_lock_);
    // The check ran without live_lock_, so SetInput may have stored a new format since the copy
    // was taken. The current figures are taken again here, and the mode and output count are
    // worked out from them.
    c.input_rate = installed_.input_rate;
    c.input_channels = installed_.input_channels;
    if (c.input_channels == 1) c.rec.audioMode = 3;
    if (c.input_channels > 0) c.output_channels = c.input_channels == 1 || c.rec.audioMode == 3 ? 1 : 2;
    block_ = c;
    installed_ = c;
  }
  // What the hook changed (a mono input's mode) becomes the pending value too.
  bool mode_named = false;
  for (LONG i = 0; i < count; ++i) mode_named = mode_named || ids[i] == l2_id::audio_mode;
  KVBaseParam* mode = FindParam(&l2_id::audio_mode);
  // A pending mode that was changed but is not part of this batch is left alone. Otherwise it
  // follows the installed one: with a mono input, a request for mode 1 is installed as 3 and the
  // pending value becomes 3. When the batch did not name the mode, the changed mark is cleared,
  // since nobody asked for this value.
  if (mode && (mode_named || !mode->IsChanged())) {
    KVBaseParam* p = mode;
    VARIANT v{};
    int pending = 0;
    if (SUCCEEDED(p->GetValue(&v, FALSE)) && SUCCEEDED(VariantToValue(&v, &pending)) && pending != c.rec.audioMode) {
      VARIANT now{};
      ValueToVariant(static_cast<int>(c.rec.audioMode), &now);
      p->SetValue(&now, FALSE);
      if (!mode_named) p->ClearChanged();
    }
    VariantClear(&v);
  }
  // The host is told after live_lock_ has been released but with config_lock_ still held. The
  // caller's output flag is written only on this successful path, not on a refusal.
  if (host_) host_->SettingsInstalled();
  *output_changed_out = output_changed;
  return S_OK;
}
