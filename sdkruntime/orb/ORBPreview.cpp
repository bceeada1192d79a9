/*
 * Plays one show through an engine renderer and holds references to the show's two objects, the
 * view and the renderer. Setup measures the pair, drops what was held, takes the new pair and has
 * the engine make a view, then a renderer over it. Transport calls act on that renderer and return
 * early without one. The stored length converts between fractions and engine seconds. Sound levels
 * live in the object, so they can be set before a show exists and are written to its tracks again
 * at Play.
 */
#include "ORBPreview.h"

#include <cmath>

#include "ZDDebugLog.h"

namespace {

// Keeps `value` in `slot`: the new object retained before the old one is released.
template <typename T>
void Hold(T*& slot, T* value) {
  // HoldsShow may pass the object already in `slot`; releasing it first could destroy it before it
  // is retained again.
  FRetain(value);
  FRelease(slot);
  slot = value;
}

template <typename T>
void Drop(T*& slot) {
  FRelease(slot);
  // A null slot lets the destructor run after Shutdown without releasing anything twice.
  slot = nullptr;
}

double IntervalLength(FObject* object, bool mustGrow) {
  const ORBInterval interval = static_cast<ORBShowObject*>(object)->GetInterval();
  // The check only reports: an interval of 3 to 3 still returns 0, and 10 to 4 returns 6.
  if (mustGrow) ZDASSERT(interval.stop > interval.start);
  return std::fabs(interval.stop - interval.start);
}

}  // namespace

double ORBShowInterval(const ZDShowTL& pair) {
  const double visual = pair.visual ? IntervalLength(pair.visual, true) : 0.0;
  const double timeline = pair.timeline ? IntervalLength(pair.timeline, false) : 0.0;
  return timeline > visual ? timeline : visual;
}

ORBPreview::~ORBPreview() {
  Shutdown();
  // Shutdown returns at once without a renderer, so a show or view kept by a Setup that got no
  // renderer is released here.
  if (m_orbShowVisual || m_orbShowTL || m_orbView) {
    FAutoReleasePool pool;
    Drop(m_orbShowVisual);
    Drop(m_orbShowTL);
    Drop(m_orbView);
  }
}

void ORBPreview::Setup(const ZDShowTL& pair, HWND owner, LONG x, LONG y, LONG width, LONG height) {
  FPushMark(kSetupMark);
  {
    FAutoReleasePool pool;
    ZDASSERT(pair.visual);
    ZDASSERT(owner);
    m_duration = ORBShowInterval(pair);

    // The old references go before the new ones are taken, so a pair naming the objects already
    // shown must be kept alive by the caller.
    Drop(m_orbShowVisual);
    Drop(m_orbShowTL);
    Drop(m_orbView);
    if (m_orbRenderer) {
      m_orbRenderer->Close();
      Drop(m_orbRenderer);
    }

    Hold(m_orbShowVisual, pair.visual);
    Hold(m_orbShowTL, pair.timeline);
    if (!m_orbShowVisual) ZDASSERT_MSG("n/a", "Error opening XTL");

    // The bounds are exclusive: 1366x768 (about 1.779) becomes exactly 16:9, while 1700x1000 gives
    // 1.7 and stays as it is.
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > 1.7f && aspect < 1.8f)
      aspect = 16.0f / 9.0f;
    else if (aspect > 1.3f && aspect < 1.4f)
      aspect = 4.0f / 3.0f;

    // Created objects come retained for the caller: they are kept as they come.
    if (m_orbEngine) {
      m_orbView = m_orbEngine->CreateView(ORBViewFormat{720, 480, aspect, 30.0, 1, 0}, 0, 1);
      // The result can be null, for instance without a visual, which is why the other methods test
      // the renderer first.
      m_orbRenderer = m_orbEngine->CreateRenderer(owner, m_orbView, m_orbShowTL, m_orbShowVisual, 0.0, m_duration, 0);
    } else {
      ZDASSERT(m_orbEngine);
    }
    Refresh(owner, x, y, width, height, nullptr);
  }
  FPopMark();
}

void ORBPreview::Refresh(HWND, LONG, LONG, LONG, LONG, HWND) {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  m_orbRenderer->SetWindowName(FString::Symbol("Whatever Window!"));
}

void ORBPreview::Play() {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  if (!m_orbShowVisual) ZDASSERT_MSG("n/a", "Show not loaded!");
  SetAudioParams(m_syncSoundLevel, m_musicLevel, m_voiceOverLevel, m_soundEffectsLevel);
  m_orbRenderer->Play();
}

void ORBPreview::Pause() {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  if (!m_orbShowVisual) ZDASSERT_MSG("n/a", "Show not loaded!");
  m_orbRenderer->Pause();
}

void ORBPreview::Stop() {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  if (!m_orbShowVisual) ZDASSERT_MSG("n/a", "Show not loaded!");
  m_orbRenderer->Stop();
}

void ORBPreview::GetPlayLocation(double* location) {
  if (!m_orbRenderer || !m_orbShowVisual || !location) return;
  FAutoReleasePool pool;
  const double seconds = m_orbRenderer->GetPosition();
  // A show without length has only the location 0 (never a division by zero).
  *location = m_duration > 0.0 ? seconds / m_duration : 0.0;
}

void ORBPreview::SeekToPlayLocation(double location) {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  // A location of 0.25 in a 20 second show seeks to 5 seconds.
  m_orbRenderer->Seek(location * m_duration);
}

int32_t ORBPreview::GetRenderStatus() {
  if (!m_orbRenderer) return 0;
  FAutoReleasePool pool;
  switch (m_orbRenderer->GetPlayState()) {
    case ORB_PLAYING: return 3;
    case ORB_PAUSED: return 2;
    default: return 0;
  }
}

void ORBPreview::SetVolume(double volume) {
  // Stored before the test, so Volume() reports the value even when there is no renderer to
  // receive it.
  m_volume = volume;
  if (!m_orbRenderer || !m_orbShowTL) return;
  FAutoReleasePool pool;
  m_orbRenderer->SetVolume(static_cast<float>(volume));
}

void ORBPreview::SetAudioParams(double syncSound, double music, double voiceOver, double soundEffects) {
  m_syncSoundLevel = syncSound;
  m_musicLevel = music;
  m_voiceOverLevel = voiceOver;
  m_soundEffectsLevel = soundEffects;
  WriteDebugLog(__FILE__, __LINE__, "", "Sync sound volume = %f", syncSound);
  WriteDebugLog(__FILE__, __LINE__, "", "Music volume = %f", music);
  WriteDebugLog(__FILE__, __LINE__, "", "Voice over volume = %f", voiceOver);
  WriteDebugLog(__FILE__, __LINE__, "", "Sound effects volume = %f", soundEffects);
  ApplyAudioLevels();
}

void ORBPreview::ApplyAudioLevels() {
  // Without a timeline the levels stay in the members until Play sends them. A voice-over level of
  // 0.5 is written as 4 x 0.25 = 1, the default 1.0 as 4.
  if (!m_orbShowTL) return;
  FAutoReleasePool pool;
  auto* timeline = static_cast<ORBShowObject*>(m_orbShowTL);
  timeline->SetTrackParam(ORB_TRACK_SYNC, ORB_PARAM_VOLUME, 0, static_cast<float>(m_syncSoundLevel));
  timeline->SetTrackParam(ORB_TRACK_MUSIC, ORB_PARAM_VOLUME, 0, static_cast<float>(m_musicLevel));
  // The voice-over track's level is four times the square of the given level.
  timeline->SetTrackParam(ORB_TRACK_VOICEOVER, ORB_PARAM_VOLUME, 0,
                          static_cast<float>(4.0 * m_voiceOverLevel * m_voiceOverLevel));
  timeline->SetTrackParam(ORB_TRACK_EFFECTS, ORB_PARAM_VOLUME, 0, static_cast<float>(m_soundEffectsLevel));
  WriteDebugLog(__FILE__, __LINE__, "", "Audio track parameters set");
}

void ORBPreview::SetFullScreen(BOOL on) {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  m_orbRenderer->SetFullScreen(on);
}

bool ORBPreview::HoldsShow(const ZDShowTL& pair) {
  // Objects are compared by identity. On a match the held timeline is replaced even by null, so
  // this is more than a query.
  if (pair.visual != m_orbShowVisual) return false;
  FAutoReleasePool pool;
  Hold(m_orbShowTL, pair.timeline);
  return m_orbShowTL != nullptr;
}

void ORBPreview::Shutdown() {
  if (!m_orbRenderer) return;
  FAutoReleasePool pool;
  FBox* box = FBox::EmptyBox();
  // The content is swapped while the renderer is still open, and the box is released only after
  // the renderer's reference is gone.
  m_orbRenderer->SetContent(box, 0);
  Drop(m_orbView);
  m_orbRenderer->Close();
  Drop(m_orbShowVisual);
  Drop(m_orbShowTL);
  Drop(m_orbRenderer);
  box->Finish();
  FRelease(box);
}
