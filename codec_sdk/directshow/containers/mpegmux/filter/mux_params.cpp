/*
 * Binds the multiplexer's named parameters to the fields of one mux_params block and tells which
 * part of that block a parameter belongs to. The mux_config constructor registers each parameter
 * with its default and the address of its field, so the block must outlive the configuration.
 * Changes reported by the base class go through OnParamsChanged to the callback given at
 * construction, while keep_in_force stores a single value without calling that callback itself.
 * The table of mux types serves both as the list of valid values here and as the content of the
 * property page's combo box.
 */
#include "mux_params.h"

#include "mpegmux_filter.h"

#include <algorithm>

namespace muxmpeg {

using namespace ModuleConfig;

const char16_t kParamsKey[] = u"Software\\Korvane (Zandu)\\DirectShow\\MPEGMultiplexer\\Default";

// The order is the order of display, not of the numbers: 13 stands between 4 and 5. The values
// have to stay unique, as the page finds the current type by comparing them.
const mux_type_name kMuxTypeNames[15] = {
    {0, "MPEG 1"},   {1, "VCD"},     {2, "MPEG 2"},  {3, "SVCD"},     {4, "DVD MPEG2"},
    {13, "DVD MPEG1"}, {5, "MPEG TS"}, {8, "DVB"},   {9, "MMV"},      {10, "DVHS"},
    {11, "ATSC"},    {12, "ATSC-HI"}, {18, "HDV HD1"}, {19, "HDV HD2"}, {38, "AVC-HD"},
};

namespace {

// These two lists mirror the constructor below: the first names the parameters bound to fields of
// b.settings, the second those bound to b.options. A parameter added to either structure must be
// entered here too, or home_of will report it as the filter's own.
const GUID* const kSettingsParams[] = {&PARAM_SectorsDelay, &PARAM_VideoDelayMs, &PARAM_Audio1DelayMs, &PARAM_SectorSize, &PARAM_PacketsPerPack, &PARAM_Audio1BufferSize, &PARAM_VideoBufferSize, &PARAM_ExtraPaddingPacks, &PARAM_UserMuxRateBps, &PARAM_MplexType, &PARAM_MplexPulldownFlag, &PARAM_VcdAudioPad, &PARAM_AlignSequenceHeaders, &PARAM_UserMuxRate, &PARAM_PutPrivate2, &PARAM_FrameTimestamps, &PARAM_VBRMultiplex, &PARAM_WriteProgramEndCode, &PARAM_MuxSvcdScanOffsets, &PARAM_MaxFileSize, &PARAM_MuxFeatureFlags, &PARAM_ResetClocks, &PARAM_WriteEndCodes, &PARAM_SetBrokenLink};
const GUID* const kOptionsParams[] = {&PARAM_MuxExtFeatureFlags, &PARAM_PidNit, &PARAM_PidSdt, &PARAM_PidEit, &PARAM_PidTdt, &PARAM_PidPmt, &PARAM_PidPcr, &PARAM_PatLimit, &PARAM_PcrLimit, &PARAM_TSProgramNumber, &PARAM_TSNetworkId, &PARAM_TSId};

}  // namespace

// Looks the identifier up by value in both lists. PARAM_MaxFileSize gives settings, PARAM_PidPmt
// gives options and PARAM_MPEGType gives own. An unknown identifier also ends as own, so that
// answer does not prove that the parameter exists.
param_home home_of(const GUID& id) {
  for (const GUID* g : kSettingsParams)
    if (*g == id) return param_home::settings;
  for (const GUID* g : kOptionsParams)
    if (*g == id) return param_home::options;
  return param_home::own;
}

mux_config::mux_config(IUnknown* owner, mux_params* block, apply_fn apply, void* context)
    : CModuleConfigImpl<mux_params>(owner, &CLSID_MpegMuxFilter, block, 5), apply_(apply), context_(context) {
  mux_params& b = *block;
  {
    // Default 2 is "MPEG 2" in kMuxTypeNames. The limits are built from that same table, so a type
    // added there reaches both this parameter and the page.
    auto* p = new CParamImpl<unsigned long>(this, &PARAM_MPEGType, false, 2, &b.MPEGType, "MPEGType", true);
    for (const auto& v : kMuxTypeNames) p->AddValidValue(new CLimitImpl<unsigned long>(v.value, v.text));
    AddParam(p);
  }
  // The last argument is true for just four parameters: MPEGType, WriterMode, SyncOnInput and
  // MaxFileSize, the same four that the property page edits.
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_WriterMode, false, 0, &b.WriterMode, "WriterMode", true));
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_SyncOnInput, false, 0, &b.SyncOnInput, "SyncOnInput", true));
  AddParam(new CParamImpl<int>(this, &PARAM_SectorsDelay, false, 0, &b.settings.sectorDelay, "SectorsDelay", false));
  AddParam(new CParamImpl<int>(this, &PARAM_VideoDelayMs, false, 0, &b.settings.videoDelay, "VideoDelayMs", false));
  AddParam(new CParamImpl<int>(this, &PARAM_Audio1DelayMs, false, 0, &b.settings.audioDelay, "Audio1DelayMs", false));
  AddParam(new CParamImpl<int>(this, &PARAM_SectorSize, false, 2048, &b.settings.sectorSize, "SectorSize", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PacketsPerPack, false, 1, &b.settings.packetsPerPack, "PacketsPerPack", false));
  AddParam(new CParamImpl<int>(this, &PARAM_Audio1BufferSize, false, 0, &b.settings.audioBufferSize, "Audio1BufferSize", false));
  AddParam(new CParamImpl<int>(this, &PARAM_VideoBufferSize, false, 0, &b.settings.videoBufferSize, "VideoBufferSize", false));
  AddParam(new CParamImpl<int>(this, &PARAM_ExtraPaddingPacks, false, 0, &b.settings.extraPadding, "ExtraPaddingPacks", false));
  AddParam(new CParamImpl<int>(this, &PARAM_UserMuxRateBps, false, 0, &b.settings.userMuxRateBPS, "UserMuxRateBps", false));
  // This is a separate field from MPEGType above, although both default to 2. Nothing in this
  // class copies one to the other, so code that changes the mux type has to keep the two in step.
  AddParam(new CParamImpl<int>(this, &PARAM_MplexType, false, 2, &b.settings.programStreamType, "MplexType", false));
  AddParam(new CParamImpl<int>(this, &PARAM_MplexPulldownFlag, false, 3, &b.settings.muxPulldownFlag, "MplexPulldownFlag", false));
  AddParam(new CParamImpl<int>(this, &PARAM_VcdAudioPad, false, 0, &b.settings.padVCDAudio, "VcdAudioPad", false));
  AddParam(new CParamImpl<int>(this, &PARAM_AlignSequenceHeaders, false, 0, &b.settings.alignSequenceHeaders, "AlignSequenceHeaders", false));
  AddParam(new CParamImpl<int>(this, &PARAM_UserMuxRate, false, 0, &b.settings.userMuxRate, "UserMuxRate", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PutPrivate2, false, 0, &b.settings.usePrivateStream2, "PutPrivate2", false));
  AddParam(new CParamImpl<int>(this, &PARAM_FrameTimestamps, false, 0, &b.settings.frameTimestamps, "FrameTimestamps", false));
  AddParam(new CParamImpl<int>(this, &PARAM_VBRMultiplex, false, 1, &b.settings.vbrMultiplex, "VBRMultiplex", false));
  AddParam(new CParamImpl<int>(this, &PARAM_WriteProgramEndCode, false, 1, &b.settings.writeProgramEndCode, "WriteProgramEndCode", false));
  AddParam(new CParamImpl<int>(this, &PARAM_MuxSvcdScanOffsets, false, 0, &b.settings.muxSVCDScanOffsets, "MuxSvcdScanOffsets", false));
  AddParam(new CParamImpl<int>(this, &PARAM_MaxFileSize, false, 0, &b.settings.maxFileSize, "MaxFileSize", true));
  // The cast lets an unsigned int parameter write straight into a field declared with another
  // type, so that field must keep the size of an unsigned int. MuxExtFeatureFlags below depends on
  // the same.
  AddParam(new CParamImpl<unsigned int>(this, &PARAM_MuxFeatureFlags, false, 0, reinterpret_cast<unsigned int*>(&b.settings.MuxFeatureFlags), "MuxFeatureFlags", false));
  AddParam(new CParamImpl<int>(this, &PARAM_ResetClocks, false, 1, &b.settings.resetClocks, "ResetClocks", false));
  AddParam(new CParamImpl<int>(this, &PARAM_WriteEndCodes, false, 1, &b.settings.writeEndCodes, "WriteEndCodes", false));
  AddParam(new CParamImpl<int>(this, &PARAM_SetBrokenLink, false, 1, &b.settings.setBrokenLink, "SetBrokenLink", false));
  AddParam(new CParamImpl<unsigned int>(this, &PARAM_MuxExtFeatureFlags, false, 0, reinterpret_cast<unsigned int*>(&b.options.MuxExtFeatureFlags), "MuxExtFeatureFlags", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidNit, false, 0, &b.options.PidNit, "PidNit", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidSdt, false, 0, &b.options.PidSdt, "PidSdt", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidEit, false, 0, &b.options.PidEit, "PidEit", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidTdt, false, 0, &b.options.PidTdt, "PidTdt", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidPmt, false, 0, &b.options.PidPmt, "PidPmt", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PidPcr, false, 0, &b.options.PidPcr, "PidPcr", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PatLimit, false, 0, &b.options.PatLimit, "PatLimit", false));
  AddParam(new CParamImpl<int>(this, &PARAM_PcrLimit, false, 0, &b.options.PcrLimit, "PcrLimit", false));
  AddParam(new CParamImpl<int>(this, &PARAM_TSProgramNumber, false, 0, &b.options.TSProgramNumber, "TSProgramNumber", false));
  AddParam(new CParamImpl<int>(this, &PARAM_TSNetworkId, false, 0, &b.options.TSNetworkId, "TSNetworkId", false));
  AddParam(new CParamImpl<int>(this, &PARAM_TSId, false, 0, &b.options.TSId, "TSId", false));
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_DisplayMode, false, 0, &b.DisplayMode, "DisplayMode", false));
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_ShowSplitOptions, false, 1, &b.ShowSplitOptions, "ShowSplitOptions", false));
  AddParam(new CParamImpl<int>(this, &PARAM_SplitOutput, false, 0, &b.SplitOutput, "SplitOutput", false));
  AddParam(new CParamImpl<int>(this, &PARAM_CreateListFile, false, 0, &b.CreateListFile, "CreateListFile", false));
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_TimeLimit, false, 0, &b.TimeLimit, "TimeLimit", false));
  AddParam(new CParamImpl<int>(this, &PARAM_WriteIndexFiles, false, 0, &b.WriteIndexFiles, "WriteIndexFiles", false));
  // The defaults 4096 and 2048 equal the initial values of video_fifo_kb_ and audio_fifo_kb_ in
  // CMpegMuxFilter; change them together.
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_VideoInputBufsize, false, 4096, &b.VideoInputBufsize, "VideoInputBufsize", false));
  AddParam(new CParamImpl<unsigned long>(this, &PARAM_AudioInputBufsize, false, 2048, &b.AudioInputBufsize, "AudioInputBufsize", false));
}

// The parameters hold addresses inside the block, which therefore has to exist still.
// CMpegMuxFilter ensures this by declaring params_ before config_, since members are destroyed in
// reverse order.
mux_config::~mux_config() { DeleteParams(); }

HRESULT mux_config::value_in_force(const GUID& id, VARIANT* value) const {
  KVBaseParam* p = FindParam(&id);
  // An unknown identifier yields E_INVALIDARG and leaves the caller's variant untouched.
  return p ? p->GetValue(value, TRUE) : E_INVALIDARG;
}

// Records a value as already valid, for a caller that needs the configuration to agree with it:
// the value is set, committed on this one parameter, and its changed mark cleared last so that it
// does not remain as an outstanding change. An unknown identifier, an empty variant or a refused
// value ends the call silently, with nothing committed.
void mux_config::keep_in_force(const GUID& id, VARIANT* value) {
  KVBaseParam* p = FindParam(&id);
  if (!p || value->vt == VT_EMPTY) return;
  if (FAILED(p->SetValue(value, FALSE))) return;
  p->CommitPending();
  p->ClearChanged();
}

// An empty change list succeeds without troubling the callback. Otherwise the callback's result
// goes back to the base class unchanged, so a failure there becomes the result of this
// notification.
HRESULT mux_config::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  if (count == 0) return S_OK;
  return apply_(context_, count, ids);
}

}  // namespace muxmpeg
