// The parameters in registration order: name, identifier, bound field, kind, default, range,
// value texts and whether the list page shows them.
#include <cstddef>

#include "FilterFrame.h"
#include "H264DecSettings.h"
#include "registry/registry.h"

namespace {

namespace id = h264dec_id;

// One choice of an enumeration: the stored value and its display text. The constructor adds these
// to their parameter as valid values, and Face() has any other value refused. A value need not
// match its position: kDeinterlacing lists 4, Auto, first.
struct ValueText {
  int32_t value;
  const char* text;
};

// Selects the C++ type through which the constructor binds the field at ParamDef::offset:
// H264DecEnum, double, int64_t or uint32_t. It must agree with the field's real type, because the
// address is cast and a mismatch still compiles.
enum Kind { kEnum, kF64, kI64, kU32 };

struct ParamDef {
  const char* name;
  const GUID* id;
  Kind kind;
  size_t offset;
  // Held as a double for all kinds. The enum case narrows it to int32_t, kF64 takes it as it is,
  // and the kI64 and kU32 cases do not read it.
  double def;
  const ValueText* texts;
  // Must equal the length of texts, which is a bare pointer; 0 goes with nullptr and skips the
  // constructor's loop.
  int text_count;
  bool shown;
};

const ValueText kQuality[] = {{0, "Obey quality messages"}, {1, "Skip none"}, {3, "Skip B"}, {4, "Skip PB"}};
const ValueText kResilience[] = {{0, "Skip till Intra"}, {1, "Skip till IDR"}, {2, "Decode anyway"}};
const ValueText kConcealment[] = {{0, "Off"}, {1, "Don't show frames with errors"}};
const ValueText kDeblocking[] = {{0, "Standard"}, {1, "Reference only"}, {2, "Off"}};
const ValueText kOffOn[] = {{0, "Off"}, {1, "On"}};
const ValueText kDeinterlacing[] = {{4, "Auto"}, {0, "Weave"}, {3, "VMR"}, {2, "Field interpolation"},
                                    {1, "Vertical smoothing"}};
const ValueText kReordering[] = {{0, "Off"}, {1, "Invert flags"}, {2, "Invert fields"}};
const ValueText kCondition[] = {{0, "Always"}, {1, "Top field is first"}, {2, "Bottom field is first"}};
const ValueText kSmp[] = {{1, "Auto"}, {2, "By pictures"}, {3, "By slices"}, {0, "Off"}};
const ValueText kSync[] = {{0, "PTS"}, {1, "PTS (reference only)"}, {2, "Off"}, {3, "Direct timestamps"}};
const ValueText kRate[] = {{0, "Field rate"}, {1, "Frame rate"}, {2, "Fixed rate"}};
const ValueText kFormat[] = {{0, "VideoInfo"}, {1, "VideoInfo2"}, {2, "Both"}};

const ParamDef kParams[] = {
    {"Quality", &id::quality, kEnum, offsetof(H264DecSettings, quality), 0, kQuality, 4, true},
    {"Error resilience", &id::error_resilience, kEnum, offsetof(H264DecSettings, error_resilience), 0, kResilience, 3, false},
    {"Error concealment", &id::error_concealment, kEnum, offsetof(H264DecSettings, error_concealment), 0, kConcealment, 2, true},
    {"Deblocking", &id::deblocking, kEnum, offsetof(H264DecSettings, deblocking), 0, kDeblocking, 3, true},
    {"Chroma upsampling", &id::chroma_upsampling, kEnum, offsetof(H264DecSettings, chroma_upsampling), 1, kOffOn, 2, true},
    {"Deinterlacing", &id::deinterlacing, kEnum, offsetof(H264DecSettings, deinterlacing), 4, kDeinterlacing, 5, true},
    {"Double rate", &id::double_rate, kEnum, offsetof(H264DecSettings, double_rate), 0, kOffOn, 2, true},
    {"Fields reordering", &id::fields_reordering, kEnum, offsetof(H264DecSettings, fields_reordering), 0, kReordering, 3, true},
    {"Condition of fields reordering", &id::reorder_condition, kEnum, offsetof(H264DecSettings, reorder_condition), 0, kCondition, 3, true},
    {"SMP", &id::smp, kEnum, offsetof(H264DecSettings, threading), 1, kSmp, 4, true},
    {"Synchronizing", &id::synchronizing, kEnum, offsetof(H264DecSettings, synchronizing), 0, kSync, 4, true},
    {"Rate interpretation", &id::rate, kEnum, offsetof(H264DecSettings, rate), 0, kRate, 3, true},
    {"Fixed frame rate", &id::fixed_rate, kF64, offsetof(H264DecSettings, fixed_rate), 25.0, nullptr, 0, true},
    {"OSD", &id::osd, kEnum, offsetof(H264DecSettings, osd), 0, kOffOn, 2, true},
    {"Format type", &id::format_type, kEnum, offsetof(H264DecSettings, format_type), 2, kFormat, 3, true},
    {"MediaTimeStart", &id::media_time_start, kI64, offsetof(H264DecSettings, media_time_start), 0, nullptr, 0, false},
    {"MediaTimeStop", &id::media_time_stop, kI64, offsetof(H264DecSettings, media_time_stop), 0, nullptr, 0, false},
    {"Number of decoded frames", &id::decoded_frames, kU32, offsetof(H264DecSettings, decoded_frames), 0, nullptr, 0, false},
    {"Number of skipped frames", &id::skipped_frames, kU32, offsetof(H264DecSettings, skipped_frames), 0, nullptr, 0, false},
};

}  // namespace

// Double rate overrides the chosen method and forces 2, field interpolation; otherwise Auto (4)
// becomes 2 and the rest pass through. With double_rate 1 and deinterlacing 0 the answer is 2, not
// weave.
int32_t H264DecEffectiveDeinterlacing(const H264DecSettings& s) {
  if (s.double_rate == 1) return 2;
  return s.deinterlacing == 4 ? 2 : static_cast<int32_t>(s.deinterlacing);
}

// Maps the SMP setting to another numbering, which must not be mixed with the stored one: 1 gives
// -1, 2 stays 2, 3 gives 1, and 0 or an unknown value gives 0.
int32_t H264DecThreadMode(const H264DecSettings& s) {
  switch (static_cast<int32_t>(s.threading)) {
    case 1: return -1;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

int32_t H264DecDeblockMode(const H264DecSettings& s) {
  switch (static_cast<int32_t>(s.deblocking)) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
  }
}

// Builds the flags from the settings. The defaults give 0x110: 0x10 from rate 0, plus 0x100
// because Auto deinterlacing resolves to 2. Rate 2 starts from 0x10 as well; only rate 1 adds
// 0x40.
uint32_t H264DecFlagWord(const H264DecSettings& s) {
  uint32_t w = s.rate == 1 ? 0x50u : 0x10u;
  const int32_t mode = H264DecEffectiveDeinterlacing(s);
  // At most one of these four bits is set, and the order is the priority. Chroma upsampling counts
  // only when the mode is neither 1 nor 2, and field reordering only when chroma upsampling is off
  // too and its condition is 0.
  if (mode == 2) {
    w |= 0x100;
  } else if (mode == 1) {
    w |= 0x200;
  } else if (s.chroma_upsampling == 1) {
    w |= 0x400;
  } else if (s.fields_reordering != 0 && s.reorder_condition == 0) {
    w |= 0x800;
  }
  if (s.osd == 1) w |= 0x4000;
  return w;
}

// Turns the quality setting into a starting skip level: 3 gives 1, 4 gives 2. Settings 0 and 1
// both give 0, so the level alone does not tell them apart.
int32_t H264DecQualitySkipLevel(int32_t quality) {
  if (quality == 3 || quality == 2) return 1;
  if (quality == 4) return 2;
  return 0;
}

H264DecConfig::H264DecConfig(H264DecHost* host, IUnknown* owner)
    : KVModuleConfigImpl<H264DecSettings>(&CLSID_H264VideoDecoder, kH264DecStoredVersion, &block_, Face()),
      host_(host),
      owner_(owner) {
  SetRegistryVersioned(true);
  auto* base = reinterpret_cast<uint8_t*>(&block_);
  for (const ParamDef& d : kParams) {
    uint8_t* field = base + d.offset;
    KVBaseParam* p = nullptr;
    switch (d.kind) {
      case kEnum:
        p = new KVParamImpl<H264DecEnum>(this, d.id, false, static_cast<H264DecEnum>(static_cast<int32_t>(d.def)),
                                         reinterpret_cast<H264DecEnum*>(field), d.name, d.shown, false);
        break;
      case kF64: {
        auto* f = new KVParamImpl<double>(this, d.id, false, d.def, reinterpret_cast<double*>(field), d.name, d.shown, false);
        // The lower bound keeps the rate above zero, as it divides 10,000,000 to give a picture's
        // duration: 0.01 gives 1,000,000,000 units of 100 ns, or 100 seconds.
        f->SetRange(0.01, 9999999.99);
        p = f;
        break;
      }
      // The status kinds also take the counter that Snapshot reads. It is chosen by comparing GUID
      // addresses, not contents, so the table must point at the same id objects.
      case kI64:
        p = new H264DecStatusParam<int64_t>(this, d.id, reinterpret_cast<int64_t*>(field), d.name,
                                            d.id == &id::media_time_start ? &media_start : &media_stop);
        break;
      case kU32:
        p = new H264DecStatusParam<uint32_t>(this, d.id, reinterpret_cast<uint32_t*>(field), d.name,
                                             d.id == &id::decoded_frames ? &decoded : &skipped);
        break;
    }
    for (int i = 0; i < d.text_count; ++i)
      p->AddValidValue(new KVLimitImpl<H264DecEnum>(static_cast<H264DecEnum>(d.texts[i].value), d.texts[i].text));
    AddParam(p);
  }
  // Starts the settings in force from the bound block, once all parameters are attached to it.
  installed_ = block_;
}

// The parameters hold pointers into block_ and to the counters, so they go while those still
// exist.
H264DecConfig::~H264DecConfig() { DeleteParams(); }

// Holds the hook lock across the base call, which runs OnParamsChanged on this thread; the mutex
// is recursive for that reason. refused_ carries a refusal out of the hook and is cleared on both
// sides, so it cannot leak into another call.
HRESULT H264DecConfig::ApplyPending(DWORD reason) {
  std::lock_guard<std::recursive_mutex> hook(hook_lock_);
  refused_ = false;
  HRESULT hr = KVModuleConfigImpl<H264DecSettings>::ApplyPending(reason);
  // A refused value was put back (and so is no longer pending): the refusal is still the result.
  if (SUCCEEDED(hr) && refused_) hr = E_FAIL;
  refused_ = false;
  return hr;
}

KVFace H264DecConfig::Face() {
  // A value that none of an enumeration's texts names is refused.
  KVFace f;
  f.values_from_list = true;
  return f;
}

void H264DecConfig::CommitQuietly(const GUID& g, int32_t value) {
  VARIANT v{};
  ValueToVariant(static_cast<H264DecEnum>(value), &v);
  IParamConfig* pc = nullptr;
  if (FAILED(GetParam(&g, &pc)) || !pc) return;
  // Setting the value can enter OnParamsChanged again; the flag makes that inner call return at
  // once.
  restoring_ = true;
  pc->SetValue(&v, TRUE);
  restoring_ = false;
  pc->Release();
}

// Takes only installed_lock_, so a reader does not wait for a running hook. The four counters are
// loaded separately afterwards and may belong to slightly different moments.
H264DecSettings H264DecConfig::Snapshot() {
  H264DecSettings s;
  {
    std::lock_guard<std::mutex> g(installed_lock_);
    s = installed_;
  }
  s.media_time_start = media_start.load();
  s.media_time_stop = media_stop.load();
  s.decoded_frames = decoded.load();
  s.skipped_frames = skipped.load();
  return s;
}

HRESULT H264DecConfig::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  std::lock_guard<std::recursive_mutex> hook(hook_lock_);
  // A value put back by the hook itself, or a report that names nothing: no work.
  if (restoring_ || count == 0) return S_OK;
  // Without a host the filter counts as stopped, so SMP can be changed then.
  const bool stopped = !host_ || host_->FilterStopped();
  H264DecSettings next;
  {
    std::lock_guard<std::mutex> g(installed_lock_);
    next = installed_;
  }
  const H264DecSettings before = next;
  HRESULT result = S_OK;
  bool apply = true, reconnect = false;
  for (LONG i = 0; i < count; ++i) {
    const GUID& g = ids[i];
    KVBaseParam* p = FindParam(&g);
    if (!p) {
      // An unknown parameter ends the walk; nothing is applied.
      result = E_FAIL;
      apply = false;
      break;
    }
    // The committed field (the framework writes it before the hook runs) goes into the
    // settings in force.
    if (g == id::smp && !stopped) {
      // Threading cannot change while the decoder runs: the committed value goes back.
      CommitQuietly(g, before.threading);
      refused_ = true;
      result = E_FAIL;
      apply = false;
      continue;
    }
    if (g == id::quality) next.quality = block_.quality;
    else if (g == id::error_resilience) {
      next.error_resilience = block_.error_resilience;
      // Resilience decides concealment: 2, Decode anyway, turns it off, and 0 or 1 turns it on.
      // The parameter is committed too, so that it shows the value in force.
      next.error_concealment = static_cast<H264DecEnum>(block_.error_resilience == 2 ? 0 : 1);
      CommitQuietly(id::error_concealment, next.error_concealment);
    } else if (g == id::error_concealment) next.error_concealment = block_.error_concealment;
    else if (g == id::deblocking) next.deblocking = block_.deblocking;
    else if (g == id::chroma_upsampling) next.chroma_upsampling = block_.chroma_upsampling;
    else if (g == id::deinterlacing) next.deinterlacing = block_.deinterlacing;
    else if (g == id::double_rate) next.double_rate = block_.double_rate;
    else if (g == id::fields_reordering) next.fields_reordering = block_.fields_reordering;
    else if (g == id::reorder_condition) next.reorder_condition = block_.reorder_condition;
    else if (g == id::smp) next.threading = block_.threading;
    else if (g == id::synchronizing) next.synchronizing = block_.synchronizing;
    else if (g == id::rate) {
      next.rate = block_.rate;
      reconnect = true;
    } else if (g == id::fixed_rate) {
      next.fixed_rate = block_.fixed_rate;
      reconnect = true;
    } else if (g == id::osd) next.osd = block_.osd;
    else if (g == id::format_type) next.format_type = block_.format_type;
  }
  {
    // The lock ends before the host is called. It is not recursive, so a host calling Snapshot
    // from its callback would otherwise lock it twice on one thread.
    std::lock_guard<std::mutex> g(installed_lock_);
    installed_ = next;
  }
  // Makes SaveSettings write the host program's own key instead of only filling in a missing
  // default one.
  changed_ = true;
  if (reconnect && stopped && host_) host_->ReconnectVideo();
  // Compared with the old value, so that setting the same quality again does not reset the skip
  // level.
  if (next.quality != before.quality && host_) host_->QualityChanged(H264DecQualitySkipLevel(next.quality));
  if (apply && !stopped && host_) host_->SettingsInstalled();
  return result;
}
