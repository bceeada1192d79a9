// The production settings record of one core: levels, biases and switches the make reads.
// Replaced, never edited, when the core resets; holders of the old record keep its values.
#pragma once

#include "ZDInterfaces.h"

class CoreData {
 public:
  CoreData() = default;
  CoreData(const CoreData&) = delete;
  CoreData& operator=(const CoreData&) = delete;
  virtual ~CoreData();

  // Each setter stores the value; a value out of its range is reported, never refused.
  void SetShuffle(double lfShuffle);
  void SetMusicLevel(double lfMusicLvl);
  void SetSyncSoundLevel(double lfSyncLvl);
  void SetSoundEffectLevel(double lfSFXLvl);
  void SetAudioExtLevel(double lfAudioExtLvl);
  void SetFaceBias(double lfBiasLvl);
  void SetMotionBias(double lfBiasLvl);
  void SetBrightnessBias(double lfBiasLvl);
  void SetMinImgSegDuration(double lfDur);
  // The caption text format, a new ZDTextFormat made on first read (null when it cannot be
  // made); returned with a reference added.
  IZDTextFormat* GetDefaultTextFormat();
  void SetDefaultTextFormat(IZDTextFormat* spTxtFmt);

  DWORD spare = 0;
  LONG randomSeed = 0;
  double shuffle = -1.0;  // negative levels and biases are "off"
  double musicLevel = 1.0;
  double syncSoundLevel = 1.0;
  double soundEffectLevel = 1.0;
  double audioExtLevel = 1.0;
  BOOL smartJoin = 0;
  BOOL scaleMusic = 0;
  BOOL normalizeMusic = 0;
  double faceBias = -1.0;
  double motionBias = -1.0;
  double brightnessBias = -1.0;
  BOOL disableBiases = 0;
  double minImgSegDuration = 0.0;
  BOOL useImagesOnce = 0;
  BOOL interleaveImages = 0;
  DWORD aspectRatio = 0;
  BOOL disableFastSlowMo = 0;
  BOOL disableImagePanZoom = 0;

 private:
  IZDTextFormat* m_spCaptionTxtFmt = nullptr;
};
