// The filter's parameter set: ten parameters over the settings block, the hook that puts
// committed values in force and keeps the three compatibility modes exclusive, the registry
// keys.
#include "FilterModule.h"
#include "MP4Muxer.h"

namespace mp4muxf {

using namespace ModuleConfig;

namespace {

// Ties each configurable parameter to one field of a shared tagMP4MuxerParams block and gives
// those with fixed choices a list of numbers and texts. The constructor builds the set, and
// OnParamsChanged later commits new values into the block, normalises the flags and tells the
// filter which mode or format changed. The registry key helpers both start from the base path
// below.
const char16_t kBaseKey[] = u"Software\\Korvane (Zandu)\\Korvane (Zandu) MP4 Multiplexer";

// T follows the parameter's own type, so the limits match it; for the flags here that is long.
template <class T>
void OnOff(CParamImpl<T>* p) {
  p->AddValidValue(new CLimitImpl<T>(0, "Off"));
  p->AddValidValue(new CLimitImpl<T>(1, "On"));
}

}  // namespace

std::u16string DefaultSettingsKey() { return FilterDefaultSettingsKey(kBaseKey); }

std::u16string SettingsKey(const char* host, bool* perHost) { return FilterSettingsKey(kBaseKey, host, perHost); }

// Parameters keep working on the fields of b by address, so b must outlive them.
CMP4MuxerParams::CMP4MuxerParams(CMP4MuxerFilter* filter, IUnknown* owner, tagMP4MuxerParams* b)
    : CModuleConfigImpl<tagMP4MuxerParams>(owner, &CLSID_MP4MuxerFilter, b, 3), filter_(filter) {
  auto* format = new CParamImpl<int>(this, &MP4MUX_OutputFormat, false, 0, &b->nOutputFormat, "Output file format", true);
  // These texts are what the settings page lists and turns back into numbers; it also uses the
  // number as list index, so keep the order 0, 1, 2.
  format->AddValidValue(new CLimitImpl<int>(0, "MP4 file"));
  format->AddValidValue(new CLimitImpl<int>(1, "JPEG2000 file"));
  format->AddValidValue(new CLimitImpl<int>(2, "3GPP file"));
  AddParam(format);
  auto* isma = new CParamImpl<long>(this, &MP4MUX_IsmaCompatible, false, 0, &b->bIsmaCompatible, "ISMA compatibility", true);
  OnOff(isma);
  AddParam(isma);
  auto* psp = new CParamImpl<long>(this, &MP4MUX_PspCompatible, false, 1, &b->bPspCompatible, "SonyPSP compatibility", true);
  OnOff(psp);
  AddParam(psp);
  auto* ipod = new CParamImpl<long>(this, &MP4MUX_IpodCompatible, false, 0, &b->bIpodCompatible, "iPod compatibility", true);
  OnOff(ipod);
  AddParam(ipod);
  auto* time = new CParamImpl<LONGLONG>(this, &MP4MUX_CurrentTime, true, 0, &b->llMuxerCurrentTime, "Muxer current time", true);
  time->SetInStream(false);
  AddParam(time);
  AddParam(new CParamStr(this, &MP4MUX_OutputFileName, false, &b->bstrOutputFileName, u"", "Output file name", true, false));
  auto* times = new CParamImpl<long>(this, &MP4MUX_TimesFromSamples, false, 0, &b->bTimesFromSamples,
                                     "Get times from media samples", true);
  OnOff(times);
  AddParam(times);
  auto* drop = new CParamImpl<int>(this, &MP4MUX_AvcDropMode, false, 0, &b->nAvcDropMode, "AVC Drop Mode", true);
  drop->AddValidValue(new CLimitImpl<int>(0, "no drop"));
  drop->AddValidValue(new CLimitImpl<int>(1, "first SEI"));
  drop->AddValidValue(new CLimitImpl<int>(2, "all SEI"));
  AddParam(drop);
  AddParam(new CParamImpl<WORD>(this, &MP4MUX_PspFormatVersion, false, 0, &b->wPspFormatVersion,
                                "Format version (for Sony PSP)", false));
  AddParam(new CParamImpl<WORD>(this, &MP4MUX_PspOwnerCode, false, 0, &b->wPspOwnerCode, "Owner code (for Sony PSP)", false));
}

CMP4MuxerParams::~CMP4MuxerParams() { DeleteParams(); }

HRESULT CMP4MuxerParams::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  // Commit comes first, since the steps below work on the committed block; on failure the filter
  // is not told of any change.
  const HRESULT hr = CommitParams(count, ids);
  if (FAILED(hr)) return hr;
  tagMP4MuxerParams* s = Settings();
  // Flags are 0 or 1 in force.
  s->bIsmaCompatible = s->bIsmaCompatible != 0;
  // The settings page sends VARIANT_TRUE, which is -1; comparing with 0 turns any such non-zero
  // value into 1.
  s->bPspCompatible = s->bPspCompatible != 0;
  s->bIpodCompatible = s->bIpodCompatible != 0;
  s->bTimesFromSamples = s->bTimesFromSamples != 0;
  // Runs after the flags are normalised and calls the filter once per matching id, in the order
  // given: a change of format and PSP together makes two calls, a change of live mode alone none.
  for (LONG i = 0; i < count; ++i)
    if (ids[i] == MP4MUX_IsmaCompatible || ids[i] == MP4MUX_PspCompatible || ids[i] == MP4MUX_IpodCompatible ||
        ids[i] == MP4MUX_OutputFormat)
      filter_->UpdateCompatibilityFlags(ids[i]);
  return S_OK;
}

}  // namespace mp4muxf
