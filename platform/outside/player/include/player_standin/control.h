// A stand-in for the outside engine's preview player (the window renderer): not the real
// component, only an object that answers every slot the runtime calls on the player interface
// and its extended interface, logs each call (outside/recording.h, object "ZDPreviewPlayer",
// by slot; a test can make any call fail there) and plays on a virtual clock the test drives.
//
// The media is a grid of frames of one duration (100-ns units) the test sets. Once a file or a
// timeline is set the player is ready: Run plays, Pause holds, Stop stops (each keeps the
// position); the clock moves only by `Advance`, and reaching the end stops there with event 1
// queued. State queries: 11 succeeds while not playing; 12 answers S_FALSE while playing and
// S_OK once playback completed (else fails); 13 succeeds while ready and not completed. So
// 12 and 13 both succeed exactly while playing.
#pragma once

#include <string>

#include "PreviewPlayer.h"

inline constexpr CLSID CLSID_StandinPreviewPlayer = {0x5A7D0C20, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x80}};
inline constexpr CLSID CLSID_StandinPlayerControl = {0x5A7D0C21, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x81}};

enum class StandinPlayState { Stopped, Paused, Playing, Completed };

struct StandinPlayerState {
  StandinPlayState state = StandinPlayState::Stopped;
  bool ready = false;
  LONGLONG position = 0, end = 0, frameDuration = 0;
  LONG volume = 0, visible = -1;
  LONG x = 0, y = 0, width = 0, height = 0;
  DWORD_PTR owner = 0, drain = 0;
  std::u16string inputFile, videoFile, mediaFile;
  bool hasTimeline = false;
};

inline constexpr IID IID_IStandinPlayer = {0x5A7D0C22, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x82}};
struct IStandinPlayer : IUnknown {
  // The frame grid: `frames` frames of `frameDuration`; the end moves with it unless a stop
  // position was set. No frames make a player that reports an end of 0.
  virtual void SetGrid(LONGLONG frameDuration, LONGLONG frames) = 0;
  // Moves the clock while playing; at the end playback completes (event 1 queued).
  virtual void Advance(LONGLONG duration) = 0;
  virtual void QueueEvent(LONG code, LONG param1, LONG param2) = 0;
  virtual StandinPlayerState State() = 0;
};

inline constexpr IID IID_IStandinPlayerControl = {0x5A7D0C23, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x83}};
struct IStandinPlayerControl : IUnknown {
  // The grid of players made from now on (25 frames a second, 250 frames at first).
  virtual void SetDefaultGrid(LONGLONG frameDuration, LONGLONG frames) = 0;
  // The player made last (a reference added; null when none lives).
  virtual IStandinPlayer* LastPlayer() = 0;
  virtual int Live() = 0;
};
