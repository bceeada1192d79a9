/*
 * Stores production settings behind range checks and owns one reference to a caption text format.
 * The numeric setters check and then assign regardless, so readers of the fields can meet values
 * outside the range. The format is created lazily by its getter, replaced by its setter and
 * released by the destructor.
 */
#include "CoreData.h"

#include "ZDDebugLog.h"
#include "com/api.h"

CoreData::~CoreData() {
  if (m_spCaptionTxtFmt) m_spCaptionTxtFmt->Release();
}

void CoreData::SetShuffle(double lfShuffle) {
  // Only the upper limit is checked, so the "off" value -1.0 passes; the bias setters do the same.
  ZDASSERT(1.0>=lfShuffle);
  shuffle = lfShuffle;
}
void CoreData::SetMusicLevel(double lfMusicLvl) {
  ZDASSERT(0<=lfMusicLvl && 1.0>=lfMusicLvl);
  musicLevel = lfMusicLvl;
}
void CoreData::SetSyncSoundLevel(double lfSyncLvl) {
  ZDASSERT(0<=lfSyncLvl && 1.0>=lfSyncLvl);
  syncSoundLevel = lfSyncLvl;
}
void CoreData::SetSoundEffectLevel(double lfSFXLvl) {
  ZDASSERT(0<=lfSFXLvl && 1.0>=lfSFXLvl);
  soundEffectLevel = lfSFXLvl;
}
void CoreData::SetAudioExtLevel(double lfAudioExtLvl) {
  ZDASSERT(0<=lfAudioExtLvl && 1.0>=lfAudioExtLvl);
  audioExtLevel = lfAudioExtLvl;
}
void CoreData::SetFaceBias(double lfBiasLvl) {
  ZDASSERT(1.0>=lfBiasLvl);
  faceBias = lfBiasLvl;
}
void CoreData::SetMotionBias(double lfBiasLvl) {
  ZDASSERT(1.0>=lfBiasLvl);
  motionBias = lfBiasLvl;
}
void CoreData::SetBrightnessBias(double lfBiasLvl) {
  ZDASSERT(1.0>=lfBiasLvl);
  brightnessBias = lfBiasLvl;
}
void CoreData::SetMinImgSegDuration(double lfDur) {
  ZDASSERT(0<=lfDur);
  minImgSegDuration = lfDur;
}

IZDTextFormat* CoreData::GetDefaultTextFormat() {
  if (!m_spCaptionTxtFmt) {
    CoCreateInstance(CLSID_ZDTextFormatClass, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                     reinterpret_cast<void**>(&m_spCaptionTxtFmt));
    ZDASSERT_AS(m_spCaptionTxtFmt != nullptr, "m_spCaptionTxtFmt.p");
  }
  // The member keeps its own reference; the caller must release this additional one.
  if (m_spCaptionTxtFmt) m_spCaptionTxtFmt->AddRef();
  return m_spCaptionTxtFmt;
}

void CoreData::SetDefaultTextFormat(IZDTextFormat* spTxtFmt) {
  ZDASSERT_AS(spTxtFmt != nullptr, "spTxtFmt.p");
  // Adding before releasing keeps the object alive when the same format is set again.
  if (spTxtFmt) spTxtFmt->AddRef();
  if (m_spCaptionTxtFmt) m_spCaptionTxtFmt->Release();
  m_spCaptionTxtFmt = spTxtFmt;
}
