// The production settings: each property kept in the current CoreData record; the switches and
// levels the intelligence object needs are passed on to it at once.
#include <cmath>
#include <cstdlib>

#include "CZDCore.h"
#include "ZDDebugLog.h"

namespace {

VARIANT_BOOL AsVariantBool(BOOL stored) { return stored ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

// Every property reads and writes the record of the moment; Reset replaces it whole.
#define ZD_SETTINGS_RECORD()                   \
  ZDASSERT_AS(m_spData.get(), "m_spData.get()"); \
  if (!m_spData) return E_UNEXPECTED;          \
  CoreData& data = *m_spData

// A level kept in the record only, through its range-reporting setter.
#define ZD_SETTINGS_STORE(call) \
  ZD_SETTINGS_RECORD();         \
  data.call;                    \
  return S_OK

#define ZD_SETTINGS_GET(value, expr) \
  if (!(value)) return E_POINTER;    \
  ZD_SETTINGS_RECORD();              \
  *(value) = (expr);                 \
  return S_OK

// A boolean switch that is also an option of the ZDInfo interface: stored, then the option set.
HRESULT CZDCore::PutOptionSwitch(BOOL CoreData::*field, LONG option, VARIANT_BOOL value) {
  ZD_SETTINGS_RECORD();
  data.*field = value ? 1 : 0;
  IZDInfo* info = (AI(), m_spZdI);
  return info ? info->SetOption(option, data.*field) : E_NOINTERFACE;
}

HRESULT CZDCore::put_SmartJoin(VARIANT_BOOL value) { return PutOptionSwitch(&CoreData::smartJoin, ZD_OPT_SMARTJOIN, value); }
HRESULT CZDCore::get_SmartJoin(VARIANT_BOOL* value) { ZD_SETTINGS_GET(value, AsVariantBool(data.smartJoin)); }

HRESULT CZDCore::put_ScaleMusic(VARIANT_BOOL value) {
  return PutOptionSwitch(&CoreData::scaleMusic, ZD_OPT_SCALEMUSIC, value);
}
HRESULT CZDCore::get_ScaleMusic(VARIANT_BOOL* value) { ZD_SETTINGS_GET(value, AsVariantBool(data.scaleMusic)); }

HRESULT CZDCore::put_NormalizeMusic(VARIANT_BOOL value) {
  return PutOptionSwitch(&CoreData::normalizeMusic, ZD_OPT_NORMALIZE, value);
}
HRESULT CZDCore::get_NormalizeMusic(VARIANT_BOOL* value) { ZD_SETTINGS_GET(value, AsVariantBool(data.normalizeMusic)); }

HRESULT CZDCore::put_UseImagesOnce(VARIANT_BOOL value) {
  return PutOptionSwitch(&CoreData::useImagesOnce, ZD_OPT_IMAGES_ONCE, value);
}
HRESULT CZDCore::get_UseImagesOnce(VARIANT_BOOL* value) { ZD_SETTINGS_GET(value, AsVariantBool(data.useImagesOnce)); }

HRESULT CZDCore::put_InterleaveImages(VARIANT_BOOL value) {
  return PutOptionSwitch(&CoreData::interleaveImages, ZD_OPT_INTERLEAVE, value);
}
HRESULT CZDCore::get_InterleaveImages(VARIANT_BOOL* value) {
  ZD_SETTINGS_GET(value, AsVariantBool(data.interleaveImages));
}

// The two switches that ask the object for its ZDInfo interface for the one call.
namespace {

HRESULT SetOptionQueried(IZDAnalysisInfo* ai, LONG option, BOOL on) {
  IZDInfo* info = nullptr;
  if (ai) ai->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&info));
  ZDASSERT_AS(info, "qipZDInfo");
  if (!info) return E_NOINTERFACE;
  const HRESULT hr = info->SetOption(option, on);
  info->Release();
  return hr;
}

}  // namespace

HRESULT CZDCore::put_DisableImagePanZoom(VARIANT_BOOL value) {
  ZD_SETTINGS_RECORD();
  data.disableImagePanZoom = value ? 1 : 0;
  return SetOptionQueried(AI(), ZD_OPT_NO_PANZOOM, data.disableImagePanZoom);
}
HRESULT CZDCore::get_DisableImagePanZoom(VARIANT_BOOL* value) {
  ZD_SETTINGS_GET(value, AsVariantBool(data.disableImagePanZoom));
}

HRESULT CZDCore::put_DisableFastSlowMo(VARIANT_BOOL value) {
  ZD_SETTINGS_RECORD();
  data.disableFastSlowMo = value ? 1 : 0;
  return SetOptionQueried(AI(), ZD_OPT_NO_FASTSLOWMO, data.disableFastSlowMo);
}
HRESULT CZDCore::get_DisableFastSlowMo(VARIANT_BOOL* value) {
  ZD_SETTINGS_GET(value, AsVariantBool(data.disableFastSlowMo));
}

HRESULT CZDCore::put_DisableBiases(VARIANT_BOOL value) {
  ZD_SETTINGS_RECORD();
  data.disableBiases = value ? 1 : 0;
  return S_OK;
}
HRESULT CZDCore::get_DisableBiases(VARIANT_BOOL* value) { ZD_SETTINGS_GET(value, AsVariantBool(data.disableBiases)); }

// --- Seed and levels ---------------------------------------------------------------------------

HRESULT CZDCore::put_RandomSeed(LONG value) {
  ZD_SETTINGS_RECORD();
  std::srand(static_cast<unsigned>(value));
  data.randomSeed = value;
  IZDInfo* info = (AI(), m_spZdI);
  if (!info) return E_NOINTERFACE;
  const HRESULT hr = info->SetRandomSeed(value);
  return FAILED(hr) ? hr : S_OK;
}
HRESULT CZDCore::get_RandomSeed(LONG* value) { ZD_SETTINGS_GET(value, data.randomSeed); }

HRESULT CZDCore::put_MusicLevel(double value) { ZD_SETTINGS_STORE(SetMusicLevel(value)); }
HRESULT CZDCore::get_MusicLevel(double* value) { ZD_SETTINGS_GET(value, data.musicLevel); }

HRESULT CZDCore::put_SyncSoundLevel(double value) { ZD_SETTINGS_STORE(SetSyncSoundLevel(value)); }
HRESULT CZDCore::get_SyncSoundLevel(double* value) { ZD_SETTINGS_GET(value, data.syncSoundLevel); }

HRESULT CZDCore::put_SoundEffectLevel(double value) { ZD_SETTINGS_STORE(SetSoundEffectLevel(value)); }
HRESULT CZDCore::get_SoundEffectLevel(double* value) { ZD_SETTINGS_GET(value, data.soundEffectLevel); }

HRESULT CZDCore::put_AudioExtLevel(double value) { ZD_SETTINGS_STORE(SetAudioExtLevel(value)); }
HRESULT CZDCore::get_AudioExtLevel(double* value) { ZD_SETTINGS_GET(value, data.audioExtLevel); }

HRESULT CZDCore::put_Shuffle(double value) {
  ZD_SETTINGS_RECORD();
  data.SetShuffle(value);
  IZDInfo* info = (AI(), m_spZdI);
  if (!info) return E_NOINTERFACE;
  // A level that is not a number counts as off.
  const bool on = value >= 0.0;
  HRESULT hr = info->SetOption(ZD_OPT_SHUFFLE, on ? 1 : 0);
  if (FAILED(hr)) return hr;
  if (on) {
    hr = info->SetShuffleLevel(value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
HRESULT CZDCore::get_Shuffle(double* value) {
  if (!value) return E_POINTER;
  if (!m_spData) return E_UNEXPECTED;
  *value = m_spData->shuffle;
  return S_OK;
}

// --- Biases and the image duration ----------------------------------------------------------------

namespace {

// The bias call: (1, level) for a level of 0.0 or more or one that is not a number, (0, 0.0)
// for a negative one.
HRESULT CallBias(IZDBias* bias, HRESULT (IZDBias::*set)(LONG, float), double level) {
  const bool off = level < 0.0;
  return (bias->*set)(off ? 0 : 1, off ? 0.0f : static_cast<float>(level));
}

}  // namespace

HRESULT CZDCore::PutBias(double level, void (CoreData::*store)(double), HRESULT (IZDBias::*set)(LONG, float)) {
  ZD_SETTINGS_RECORD();
  (data.*store)(level);
  IZDAnalysisInfo* ai = AI();
  IZDBias* bias = nullptr;
  if (ai) ai->QueryInterface(IID_IZDBias, reinterpret_cast<void**>(&bias));
  if (!bias) return RecordError(102, u"No interface", E_NOINTERFACE);
  const HRESULT hr = CallBias(bias, set, level);
  bias->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::put_FaceBias(double value) {
  return PutBias(value, &CoreData::SetFaceBias, &IZDBias::SetFaceBias);
}
HRESULT CZDCore::get_FaceBias(double* value) { ZD_SETTINGS_GET(value, data.faceBias); }

HRESULT CZDCore::put_MotionBias(double value) {
  return PutBias(value, &CoreData::SetMotionBias, &IZDBias::SetMotionBias);
}
HRESULT CZDCore::get_MotionBias(double* value) { ZD_SETTINGS_GET(value, data.motionBias); }

HRESULT CZDCore::put_BrightnessBias(double value) {
  return PutBias(value, &CoreData::SetBrightnessBias, &IZDBias::SetBrightnessBias);
}
HRESULT CZDCore::get_BrightnessBias(double* value) { ZD_SETTINGS_GET(value, data.brightnessBias); }

HRESULT CZDCore::put_MinImgSegDuration(double value) {
  ZD_SETTINGS_RECORD();
  data.SetMinImgSegDuration(value);
  IZDAnalysisInfo* ai = AI();
  IZDImageDuration* duration = nullptr;
  if (ai) ai->QueryInterface(IID_IZDImageDuration, reinterpret_cast<void**>(&duration));
  if (!duration) return RecordError(102, u"No interface", E_NOINTERFACE);
  const HRESULT hr = duration->SetMinImageSegDuration(static_cast<float>(value));
  duration->Release();
  return FAILED(hr) ? hr : S_OK;
}
HRESULT CZDCore::get_MinImgSegDuration(double* value) { ZD_SETTINGS_GET(value, data.minImgSegDuration); }

// --- Aspect ratio and the caption text format -------------------------------------------------------

HRESULT CZDCore::put_AspectRatio(ULONG value) {
  ZD_SETTINGS_RECORD();
  data.aspectRatio = value;
  return S_OK;
}
HRESULT CZDCore::get_AspectRatio(ULONG* value) { ZD_SETTINGS_GET(value, data.aspectRatio); }

HRESULT CZDCore::get_DefaultTextFormat(IZDTextFormat** value) {
  ZD_SETTINGS_GET(value, data.GetDefaultTextFormat());
}

HRESULT CZDCore::put_DefaultTextFormat(IZDTextFormat* value) {
  ZD_SETTINGS_RECORD();
  if (!value) return E_INVALIDARG;
  data.SetDefaultTextFormat(value);
  return S_OK;
}
