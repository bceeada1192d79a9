// The engine preview: an engine show (timeline object and visual) played in a host window
// through a renderer of the outside engine. Locations cross this interface as fractions of
// the show (0 to 1); the engine works in seconds. Runs on the host's thread, takes no lock;
// every operation that calls the engine does so inside an engine autorelease scope.
#pragma once

#include "HTLObj.h"
#include "orb/engine.h"
#include "ui/types.h"
#include "win32/types.h"

// The length of a show in seconds: the larger of the visual's and the timeline's interval
// lengths (the visual's when equal; a timeline that is not set counts 0). The visual must have
// stop > start (a breach is reported); a pair without a visual has only its timeline's length.
double ORBShowInterval(const ZDShowTL& pair);

class ORBPreview {
 public:
  // Mark pushed around a set-up.
  static constexpr int32_t kSetupMark = 0x53745076;

  // `engine` is not owned and must outlive the preview.
  explicit ORBPreview(ORBEngine* engine) : m_orbEngine(engine) {}
  ORBPreview(const ORBPreview&) = delete;
  ORBPreview& operator=(const ORBPreview&) = delete;
  // Shuts the renderer down and releases what is still held.
  ~ORBPreview();

  // Drops the old renderer and show (closing the renderer), then loads the pair into a new
  // renderer drawing into a view of the window's aspect ratio.
  void Setup(const ZDShowTL& pair, HWND owner, LONG x, LONG y, LONG width, LONG height);
  // Names the renderer's window again; the arguments are not used.
  void Refresh(HWND owner, LONG x, LONG y, LONG width, LONG height, HWND drain);
  // Play applies the stored audio levels first. Each does nothing without a renderer.
  void Play();
  void Pause();
  void Stop();
  // The renderer's position as a fraction of the show; unchanged without a renderer or show,
  // 0 for a show without length.
  void GetPlayLocation(double* location);
  void SeekToPlayLocation(double location);
  // 0 without a renderer; 3 while the renderer plays, 2 while paused, otherwise 0.
  int32_t GetRenderStatus();
  void SetVolume(double volume);
  void SetAudioParams(double syncSound, double music, double voiceOver, double soundEffects);
  void SetFullScreen(BOOL on);
  // Whether the pair's visual is the one shown; when it is, the pair's timeline is kept.
  bool HoldsShow(const ZDShowTL& pair);
  // Empties the renderer's content, closes it and drops the renderer, the view and the show.
  void Shutdown();

  double Duration() const { return m_duration; }
  double Volume() const { return m_volume; }

 private:
  void ApplyAudioLevels();

  ORBEngine* m_orbEngine;
  FObject* m_orbShowVisual = nullptr;
  FObject* m_orbShowTL = nullptr;
  ORBRenderer* m_orbRenderer = nullptr;
  ORBView* m_orbView = nullptr;
  double m_duration = 0.0;
  double m_volume = 1.0;
  double m_syncSoundLevel = 1.0, m_musicLevel = 1.0, m_voiceOverLevel = 1.0, m_soundEffectsLevel = 1.0;
};
