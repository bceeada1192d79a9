// The demultiplexer's settings record, its parameter table, the configuration with its lock
// and snapshot, and the settings keys.
#include "EConfig.h"


#include <cstring>
#include <new>

#include "Logging.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// The largest 64-bit value stands for "not set" in the external duration and the base time, which
// leaves zero usable as a real time.
constexpr long long kNone = 0x7FFFFFFFFFFFFFFFLL;

// The position is the _eStreamType value, so a new type needs its name at the same place: ST_AAC
// is 13 and "AAC" is entry 13. The two tables below follow their enums in the same way.
const char* const kStreamTypeNames[] = {
    "UNKNOWN", "SYSTEM", "PROGRAM", "TRANSPORT", "MPEG2 Video only", "PVA", "MPEG2 Audio", "AC3",
    "H264 Video only", "MPEG4 Video only", "VC1 Video only", "H263 Video only", "MP4 stream", "AAC",
    "MPEG1 Video only", "MPEG1 Audio", "DIV3 Video only", "DIV4 Video only", "DIV5 Video only", "DedarAdoz H264",
    "PCM audio", "DVD Subpictures"};
const char* const kInitModeNames[] = {"Normal", "Simple"};
const char* const kIndexingNames[] = {"Disabled", "Auto load", "Auto load, create if need",
                                      "Auto load, create if need, store"};

// The line is a fixed number chosen by the caller, not the real source line, so it stays the same
// in the log when code moves.
void LogFailed(int line, HRESULT hr) {
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, "EConfig", line, " FAILED hr = 0x%X", static_cast<unsigned>(hr));
}

// N comes from the array itself, so a name added to a table is offered without any change here;
// the value registered for it is its index.
template <size_t N>
void AddNames(KVBaseParam* p, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i) p->AddValidValue(new KVLimitImpl<unsigned long>(i, names[i]));
}

void AddOnOff(KVBaseParam* p) {
  p->AddValidValue(new KVLimitImpl<bool>(true, "On"));
  p->AddValidValue(new KVLimitImpl<bool>(false, "Off"));
}

const std::string kBaseKey = "Software\\Korvane (Zandu)\\Korvane (Zandu) MPEG Demultiplexer\\";

}  // namespace

// These defaults are repeated in the KVConfig table, for example 4194304 and 15000000. Change both
// together, or a fresh record and a reset to defaults will disagree. modeWord has no parameter in
// the table.
EConfig::EConfig()
    : streamType(ST_UNKNOWN),
      subpictureSupport(false),
      initMode(INIT_NORMAL),
      modeWord(2),
      initDataLength(4194304),
      disableNavigation(false),
      alwaysPtsNavigation(false),
      disableNavigationScan(false),
      disableNavigationInitScan(false),
      externalSpecifiedDuration(kNone),
      ptsJumpThreshold(15000000),
      baseTime(kNone),
      indexingMode(INDEX_DISABLED),
      indexToLoad{},
      indexToSave{} {}

// Stream type, base time, indexing mode and the two index names are left out, so records that
// differ only in those count as equal.
bool EConfig::Differs(const EConfig& o) const {
  return disableNavigation != o.disableNavigation || subpictureSupport != o.subpictureSupport ||
         initMode != o.initMode || modeWord != o.modeWord || initDataLength != o.initDataLength ||
         alwaysPtsNavigation != o.alwaysPtsNavigation || disableNavigationScan != o.disableNavigationScan ||
         disableNavigationInitScan != o.disableNavigationInitScan ||
         externalSpecifiedDuration != o.externalSpecifiedDuration || ptsJumpThreshold != o.ptsJumpThreshold;
}

// Stops at the first failure. ApplyPending is then not reached, and values already handed to the
// module are not taken back here.
HRESULT EConfig::WriteToModule(IModuleConfig* module) const {
  if (!module) return E_INVALIDARG;
  VARIANT v{};
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool is converted rather than assigned.
  v.boolVal = disableNavigation ? VARIANT_TRUE : VARIANT_FALSE;
  HRESULT hr = module->SetValue(&PARAM_DISABLE_NAV, &v);
  if (FAILED(hr)) {
    LogFailed(86, hr);
    return hr;
  }
  // The variant is cleared before each reuse so that no bytes of the previous value remain beside
  // the new one.
  v = VARIANT{};
  v.vt = VT_BOOL;
  v.boolVal = subpictureSupport ? VARIANT_TRUE : VARIANT_FALSE;
  hr = module->SetValue(&PARAM_SUBPICTURE, &v);
  if (FAILED(hr)) {
    LogFailed(96, hr);
    return hr;
  }
  v = VARIANT{};
  v.vt = VT_I4;
  v.lVal = initMode;
  hr = module->SetValue(&PARAM_INIT_MODE, &v);
  if (FAILED(hr)) {
    LogFailed(106, hr);
    return hr;
  }
  hr = module->ApplyPending(0);
  if (FAILED(hr)) {
    LogFailed(114, hr);
    return hr;
  }
  return S_OK;
}

// Fields are written as they are read, so a failure part way leaves the earlier ones changed and
// the rest as they were.
HRESULT EConfig::ReadFromModule(IModuleConfig* module) {
  if (!module) return E_INVALIDARG;
  VARIANT v{};
  module->GetValue(&PARAM_STREAM_TYPE, &v);
  // The stream type is optional: the call's result is ignored, and the field keeps its value
  // unless a VT_I4 came back.
  if (v.vt == VT_I4) streamType = static_cast<_eStreamType>(v.lVal);
  struct Flag {
    const GUID* id;
    bool* field;
    int line;
  };
  // The flag is tested on the variant's low 16 bits, where VARIANT_TRUE reads as 0xFFFF; any
  // nonzero value there counts as true.
  for (const Flag& f : {Flag{&PARAM_DISABLE_NAV, &disableNavigation, 142}, Flag{&PARAM_SUBPICTURE, &subpictureSupport, 152}}) {
    const HRESULT hr = module->GetValue(f.id, &v);
    if (FAILED(hr)) {
      LogFailed(f.line, hr);
      return hr;
    }
    *f.field = (v.uiVal & 0xFFFF) != 0;
  }
  const HRESULT hr = module->GetValue(&PARAM_INIT_MODE, &v);
  if (FAILED(hr)) {
    LogFailed(162, hr);
    return hr;
  }
  initMode = static_cast<EInitMode>(v.lVal);
  return S_OK;
}

// Each parameter holds a pointer to a field of the record, so the record must outlive the table.
// The version given here, 1, is the one CheckStoredVersion accepts; change them together.
KVConfig::KVConfig(EConfig* w) : KVModuleConfigImpl<EConfig>(&CLSID_ZanduMpegDemultiplexer, 1, w) {
  KVBaseParam* p = new KVParamImpl<_eStreamType>(this, &PARAM_STREAM_TYPE, true, ST_UNKNOWN, &w->streamType,
                                                  "Stream type", true, true);
  AddParam(p);
  AddNames(p, kStreamTypeNames);
  AddParam(p = new KVParamImpl<bool>(this, &PARAM_SUBPICTURE, false, false, &w->subpictureSupport,
                                     "Subpicture support", true, false));
  AddOnOff(p);
  AddParam(p = new KVParamImpl<EInitMode>(this, &PARAM_INIT_MODE, false, INIT_NORMAL, &w->initMode, "Init mode",
                                          true, false));
  AddNames(p, kInitModeNames);
  AddParam(new KVParamImpl<unsigned long>(this, &PARAM_INIT_DATA_LENGTH, false, 4194304, &w->initDataLength,
                                          "Init data length", true, false));
  AddParam(p = new KVParamImpl<bool>(this, &PARAM_DISABLE_NAV_SCAN, false, false, &w->disableNavigationScan,
                                     "Disable navigation scan", true, false));
  AddOnOff(p);
  AddParam(p = new KVParamImpl<bool>(this, &PARAM_DISABLE_NAV, false, false, &w->disableNavigation,
                                     "Disable navigation", true, false));
  AddOnOff(p);
  AddParam(p = new KVParamImpl<bool>(this, &PARAM_ALWAYS_PTS_NAV, false, false, &w->alwaysPtsNavigation,
                                     "Always PTS navigation", false, false));
  AddOnOff(p);
  AddParam(p = new KVParamImpl<bool>(this, &PARAM_DISABLE_NAV_INIT_SCAN, false, false,
                                     &w->disableNavigationInitScan, "Disable navigation init scan", true, false));
  AddOnOff(p);
  AddParam(new KVParamImpl<long long>(this, &PARAM_EXTERNAL_DURATION, false, kNone, &w->externalSpecifiedDuration,
                                      "External specified duration", false, true));
  AddParam(new KVParamImpl<long long>(this, &PARAM_PTS_JUMP_THRESHOLD, false, 15000000, &w->ptsJumpThreshold,
                                      "PTS jump threshold", false, false));
  AddParam(new KVParamImpl<long long>(this, &PARAM_BASE_TIME, true, kNone, &w->baseTime, "Base time", false, true));
  AddParam(p = new KVParamImpl<EModeIndexing>(this, &PARAM_INDEXING_MODE, false, INDEX_DISABLED, &w->indexingMode,
                                              "Indexing mode", false, false));
  AddNames(p, kIndexingNames);
  // The capacity passed for both names counts the terminator, so the longest name is 259
  // characters.
  AddParam(new KVParamStr(this, &PARAM_INDEX_TO_LOAD, false, w->indexToLoad, u"", "Index to load", false, true,
                          kIndexNameChars));
  AddParam(new KVParamStr(this, &PARAM_INDEX_TO_SAVE, false, w->indexToSave, u"", "Index to save", false, true,
                          kIndexNameChars));
}

// Taking the address of working_ is sound because DemuxerConfigRecords is the first base and is
// already constructed. With the bases swapped, the table would be built over a record that does
// not exist yet.
DemuxerConfig::DemuxerConfig() : KVConfig(&working_) {}

// Parameters are deleted in the destructor body, while the records they point into still exist.
DemuxerConfig::~DemuxerConfig() { DeleteParams(); }

// The lock covers only this call, not later reads through the pointer. A caller that needs fields
// which belong together takes them with CopySettings.
const EConfig* DemuxerConfig::GetSettings() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return &committed_;
}

EConfig* DemuxerConfig::CopySettings(EConfig* out) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *out = committed_;
  return out;
}

// Both records are set: if only the committed one were, the next PublishSettings would copy the
// old type back over it. SetBaseTime does the same for the same reason.
void DemuxerConfig::SetStreamType(_eStreamType type) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  working_.streamType = committed_.streamType = type;
}

void DemuxerConfig::SetBaseTime(long long time) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  working_.baseTime = committed_.baseTime = time;
}

// The length is checked before anything is written, so a refused path leaves all four fields
// alone: 259 characters fit, 260 do not. A null or empty path clears the names.
HRESULT DemuxerConfig::SetIndexFileNames(const WCHAR* path) {
  const size_t len = path ? platform_wcslen(path) : 0;
  if (len >= kIndexNameChars) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (WCHAR* field : {working_.indexToLoad, working_.indexToSave, committed_.indexToLoad, committed_.indexToSave}) {
    if (len) std::memcpy(field, path, len * sizeof(WCHAR));
    field[len] = 0;
  }
  return S_OK;
}

// Copies into the existing object, so pointers handed out by GetSettings see the new values
// without being fetched again.
void DemuxerConfig::PublishSettings() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  committed_ = working_;
}

HRESULT DemuxerConfig::CheckStoredVersion() { return StoredVersion() == 1 ? S_OK : E_FAIL; }

// Declares the guard in the method's own body, so the lock is held until the call has returned its
// result. The macro must be the whole body, since it ends in a return.
#define DMXCFG_LOCKED(call)                              \
  std::lock_guard<std::recursive_mutex> hold(lock_); \
  return call

// The KVConfig:: qualifier in this and the following wrappers is essential: an unqualified call
// would dispatch back to the override and recurse without end.
HRESULT DemuxerConfig::SetValue(const GUID* id, VARIANT* value) { DMXCFG_LOCKED(KVConfig::SetValue(id, value)); }
HRESULT DemuxerConfig::GetValue(const GUID* id, VARIANT* value) { DMXCFG_LOCKED(KVConfig::GetValue(id, value)); }
HRESULT DemuxerConfig::ApplyPending(DWORD reason) { DMXCFG_LOCKED(KVConfig::ApplyPending(reason)); }
HRESULT DemuxerConfig::DiscardPending() { DMXCFG_LOCKED(KVConfig::DiscardPending()); }
HRESULT DemuxerConfig::ResetToDefaults() { DMXCFG_LOCKED(KVConfig::ResetToDefaults()); }
HRESULT DemuxerConfig::Load(IStream* stream) { DMXCFG_LOCKED(KVConfig::Load(stream)); }
HRESULT DemuxerConfig::Save(IStream* stream, BOOL clear) { DMXCFG_LOCKED(KVConfig::Save(stream, clear)); }
HRESULT DemuxerConfig::SaveToRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  DMXCFG_LOCKED(KVConfig::SaveToRegistry(root, key, readable));
}
HRESULT DemuxerConfig::LoadFromRegistry(HKEY root, LPCWSTR key, BOOL readable) {
  DMXCFG_LOCKED(KVConfig::LoadFromRegistry(root, key, readable));
}
#undef DMXCFG_LOCKED

// ---- the settings keys ----

BSTR BuildSettingsKeyName() {
  // The caller owns the string and frees it with SysFreeString.
  const BSTR b = KVAnsiToBstr(kBaseKey.c_str());
  if (!b) throw std::bad_alloc();
  return b;
}

std::u16string DefaultSettingsKeyName() { return platform_utf8_to_utf16(kBaseKey + "\\Default"); }

// Null means this process's own path, while an empty string is taken as given and yields an empty
// name. "/usr/bin/player" gives "player", a path without a slash is used whole, and "/opt/" gives
// an empty result.
std::u16string HostSettingsKeyName(const char* host_path) {
  const std::string path = host_path ? std::string(host_path) : platform_program_path();
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return {};
  return platform_utf8_to_utf16(kBaseKey + "\\" + name);
}

std::u16string DemuxerConfig::LoadKeyName(const char* host_path) {
  const std::u16string host = HostSettingsKeyName(host_path);
  if (!host.empty()) {
    HKEY k = nullptr;
    // The key is opened only to learn whether it is there. Any failure to open it, not just
    // absence, leads to the default key.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, host.c_str(), 0, KEY_READ, &k) == 0) {
      RegCloseKey(k);
      return host;
    }
  }
  return DefaultSettingsKeyName();
}

// Reports the first failure in the order load, write back, apply. The lock is taken by each step
// separately, not across the whole sequence.
HRESULT DemuxerConfig::LoadSettings(const char* host_path) {
  const std::u16string host = HostSettingsKeyName(host_path);
  const std::u16string key = LoadKeyName(host_path);
  HRESULT hr = LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  // True when the default key was chosen, which includes the case of an empty host name. An
  // existing host key is only read here.
  if (key != host) {
    const HRESULT saved = SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
    if (SUCCEEDED(hr)) hr = saved;
  }
  // Runs even after a failed load, so whatever is pending still takes effect.
  const HRESULT applied = ApplyPending(0);
  return SUCCEEDED(hr) ? applied : hr;
}

// Writes to the host key even if the settings were loaded from the default one, so the next
// LoadSettings for this executable finds its own key. Without a host name nothing is saved, and
// S_FALSE still passes a SUCCEEDED test.
HRESULT DemuxerConfig::SaveSettings(const char* host_path) {
  const std::u16string host = HostSettingsKeyName(host_path);
  if (host.empty()) return S_FALSE;
  return SaveToRegistry(HKEY_CURRENT_USER, host.c_str(), TRUE);
}
