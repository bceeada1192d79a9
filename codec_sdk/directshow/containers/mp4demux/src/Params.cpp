// The filter's parameter set: three settings and fourteen read-only values describing the
// connected file; the hook that puts committed values in force; the registry keys.
#include "FilterModule.h"
#include "MP4Splitter.h"

namespace MP4Demux {

using namespace ModuleConfig;

namespace {

// Ties the filter's settings block to the module's configuration interface. The constructor
// creates one parameter object per field of the block, with this helper limiting the three
// switches to 0 and 1. When values are applied, OnParamsChanged commits them to the block and then
// passes the two that affect a running filter on to it. The parameter objects live until the
// destructor.
void OnOff(CParamImpl<long>* p) {
  p->AddValidValue(new CLimitImpl<long>(0, "Off"));
  p->AddValidValue(new CLimitImpl<long>(1, "On"));
}

// Both key functions below start from this path, so changing it moves the place where settings are
// looked up.
const char16_t kBaseKey[] = u"Software\\Korvane (Zandu)\\Korvane (Zandu) MP4 Demultiplexer";

}  // namespace

std::u16string DefaultSettingsKey() { return FilterDefaultSettingsKey(kBaseKey); }

std::u16string SettingsKey(const char* host, bool* perHost) { return FilterSettingsKey(kBaseKey, host, perHost); }

// Every parameter receives the address of its field in b, so the block has to outlive this object.
// The filter is kept as a plain pointer for OnParamsChanged.
CMP4DemuxerParams::CMP4DemuxerParams(CMP4SplitterFilter* filter, IUnknown* owner, tagMP4DemuxerParams* b)
    : CModuleConfigImpl<tagMP4DemuxerParams>(owner, &CLSID_MP4SplitterFilter, b, 3), filter_(filter) {
  // The flag after the id is false for the three settings that can be written and true for the
  // fourteen values that only report on the file.
  auto* fieldRate = new CParamImpl<long>(this, &MP4DMX_FieldRate, false, 1, &b->fieldRate,
                                         "Use field rate instead frame rate", true);
  OnOff(fieldRate);
  // AddParam hands the object to the base class's list, so nothing here deletes it.
  AddParam(fieldRate);
  auto* annexB = new CParamImpl<long>(this, &MP4DMX_AnnexB, false, 0, &b->annexB, "Annex B output format for H.264/AVC", true);
  OnOff(annexB);
  AddParam(annexB);
  auto* adts = new CParamImpl<long>(this, &MP4DMX_Adts, false, 0, &b->adts, "Add ADTS headers for AAC", true);
  OnOff(adts);
  AddParam(adts);
  using Byte = CParamImpl<unsigned char>;
  using Long = CParamImpl<long>;
  // Byte or Long has to match the type of the field pointed to, since the parameter works on that
  // memory directly.
  AddParam(new Byte(this, &MP4DMX_VideoTrackId, true, 0, &b->videoTrackId, "Video track ID", true));
  AddParam(new Byte(this, &MP4DMX_AudioTrackId, true, 0, &b->audioTrackId, "Audio track ID", true));
  AddParam(new Byte(this, &MP4DMX_OdProfileLevel, true, 0, &b->odProfileLevel, "OD profile level", false));
  AddParam(new Byte(this, &MP4DMX_SceneProfileLevel, true, 0, &b->sceneProfileLevel, "Scene profile level", false));
  AddParam(new Byte(this, &MP4DMX_AudioProfileLevel, true, 0, &b->audioProfileLevel, "Audio profile level", false));
  AddParam(new Byte(this, &MP4DMX_VisualProfileLevel, true, 0, &b->visualProfileLevel, "Visual profile level", false));
  AddParam(new Long(this, &MP4DMX_VideoBufferSize, true, 0, &b->videoBufferSize, "Video buffer size DB", false));
  AddParam(new Long(this, &MP4DMX_VideoMaxBitrate, true, 0, &b->videoMaxBitrate, "Video max bitrate", false));
  AddParam(new Long(this, &MP4DMX_VideoAvgBitrate, true, 0, &b->videoAvgBitrate, "Video average bitrate", false));
  AddParam(new Long(this, &MP4DMX_AudioBufferSize, true, 0, &b->audioBufferSize, "Audio buffer size DB", false));
  AddParam(new Long(this, &MP4DMX_AudioMaxBitrate, true, 0, &b->audioMaxBitrate, "Audio max bitrate", false));
  AddParam(new Long(this, &MP4DMX_AudioAvgBitrate, true, 0, &b->audioAvgBitrate, "Audio average bitrate", false));
  AddParam(new Long(this, &MP4DMX_OdBufferSize, true, 0, &b->odBufferSize, "OD buffer size DB", false));
  AddParam(new Byte(this, &MP4DMX_BifsConfig, true, 0, &b->bifsConfig, "BIFS config", false));
}

// Frees the parameter objects that the constructor made with new, while the derived object still
// exists.
CMP4DemuxerParams::~CMP4DemuxerParams() { DeleteParams(); }

HRESULT CMP4DemuxerParams::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  // The pending values go into the block first; the hook then acts on what is in force.
  const HRESULT hr = CommitParams(count, ids);
  if (FAILED(hr)) return hr;
  try {
    // Ids other than these two need no action beyond the commit; the field rate setting, for one,
    // is simply left in the block.
    for (LONG i = 0; i < count; ++i) {
      if (ids[i] == MP4DMX_Adts) {
        filter_->adtsOut = Settings()->adts != 0;
      } else if (ids[i] == MP4DMX_AnnexB) {
        const bool on = Settings()->annexB != 0;
        // The exchange returns the old value, so the switch runs only on a real change. From off
        // to on it returns false, which differs from true, and SwitchAnnexB(true) is called;
        // applying "on" again returns true and skips it.
        if (filter_->annexBOut.exchange(on) != on && FAILED(filter_->SwitchAnnexB(on))) return E_FAIL;
      }
    }
  } catch (...) {
  }
  return S_OK;
}

}  // namespace MP4Demux
