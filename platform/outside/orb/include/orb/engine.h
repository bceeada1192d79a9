// STAND-IN for the outside rendering engine "ORBCore": its three C entry points and the
// engine objects the runtime drives (engine, view, renderer, show timeline and visual), each
// an FObject of the foundation stand-in with its call slots in the engine's numbering (the
// foundation's slots 0 to 4 first). Every call is logged (outside/recording.h, objects
// "ORBEngine", "ORBRenderer", "ORBShow"); renderers run on a clock only the test moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orbfoundation/foundation.h"

#define ORB_RESERVED(n) \
  virtual void Reserved##n() {}

// The view format record of CreateView.
struct ORBViewFormat {
  int32_t width, height;
  double aspect, frameRate;
  int32_t one, zero;
};

// The output-format records of CreateOutputFormat, handed by pointer: exact layouts.
struct ORBVideoFormat {
  int32_t width, height;
  double aspectRatio;  // 16/9 or 4/3, single-precision values widened
  double frameRate;
  int32_t fieldMode;   // 1 progressive, 2 interlaced
  int32_t firstField;  // when interlaced, else 0
};
static_assert(sizeof(ORBVideoFormat) == 32 && offsetof(ORBVideoFormat, aspectRatio) == 8 &&
              offsetof(ORBVideoFormat, frameRate) == 16 && offsetof(ORBVideoFormat, fieldMode) == 24 &&
              offsetof(ORBVideoFormat, firstField) == 28);
struct ORBAudioFormat {
  int32_t sampleSize, channels, sampleRate;
};
static_assert(sizeof(ORBAudioFormat) == 12 && offsetof(ORBAudioFormat, sampleRate) == 8);

struct ORBInterval {
  double start, stop;  // seconds
};

// Track and parameter codes of SetTrackParam.
constexpr int32_t ORB_TRACK_SYNC = 0x7373796E, ORB_TRACK_MUSIC = 0x736D7573, ORB_TRACK_VOICEOVER = 0x73766F63,
                  ORB_TRACK_EFFECTS = 0x73736678, ORB_PARAM_VOLUME = 0x61766F6C;
// Play states of GetPlayState.
constexpr int32_t ORB_PLAYING = 1, ORB_PAUSED = 2, ORB_STOPPED = 0;

class ORBView : public FObject {
 public:
  using FObject::FObject;
};

// A show's timeline object or visual object.
class ORBShowObject : public FObject {
 public:
  using FObject::FObject;
  ORB_RESERVED(5) ORB_RESERVED(6)
  virtual ORBInterval GetInterval() = 0;  // 7
  ORB_RESERVED(8)
  virtual void SetTrackParam(int32_t track, int32_t param, int32_t reserved, float value) = 0;  // 9 (timeline)
};

class ORBRenderer : public FObject {
 public:
  using FObject::FObject;
  virtual void SetContent(FBox* box, int32_t reserved) = 0;  // 5
  ORB_RESERVED(6)
  virtual void SetWindowName(FString* symbol) = 0;  // 7
  virtual void Play() = 0;                          // 8
  virtual void Stop() = 0;                          // 9
  virtual void Close() = 0;                         // 10
  virtual double GetPosition() = 0;                 // 11: seconds
  virtual void Pause() = 0;                         // 12
  virtual void Seek(double seconds) = 0;            // 13
  virtual int32_t GetPlayState() = 0;               // 14
  ORB_RESERVED(15)
  virtual void SetFullScreen(int32_t on) = 0;  // 16
  virtual void SetVolume(float volume) = 0;    // 17
};

// What CreateOutputFormat makes: the format an output renderer renders to.
class ORBOutputFormat : public FObject {
 public:
  using FObject::FObject;
};

// The output an output renderer renders a show into, consumed by a writer.
class ORBOutput : public FObject {
 public:
  using FObject::FObject;
  virtual void GetOutputInfo(int32_t info[4]) = 0;  // 5
};

class ORBEngine : public FObject {
 public:
  using FObject::FObject;
  ORB_RESERVED(5) ORB_RESERVED(6) ORB_RESERVED(7) ORB_RESERVED(8) ORB_RESERVED(9) ORB_RESERVED(10)
  ORB_RESERVED(11) ORB_RESERVED(12) ORB_RESERVED(13) ORB_RESERVED(14) ORB_RESERVED(15) ORB_RESERVED(16)
  ORB_RESERVED(17) ORB_RESERVED(18) ORB_RESERVED(19) ORB_RESERVED(20) ORB_RESERVED(21) ORB_RESERVED(22)
  ORB_RESERVED(23) ORB_RESERVED(24) ORB_RESERVED(25) ORB_RESERVED(26) ORB_RESERVED(27) ORB_RESERVED(28)
  ORB_RESERVED(29) ORB_RESERVED(30) ORB_RESERVED(31) ORB_RESERVED(32) ORB_RESERVED(33) ORB_RESERVED(34)
  ORB_RESERVED(35) ORB_RESERVED(36) ORB_RESERVED(37) ORB_RESERVED(38) ORB_RESERVED(39) ORB_RESERVED(40)
  ORB_RESERVED(41) ORB_RESERVED(42) ORB_RESERVED(43)
  // 44: a view (retained for the caller) of the format.
  virtual ORBView* CreateView(ORBViewFormat format, int32_t reserved, int32_t mode) = 0;
  // 45: a renderer (retained for the caller) of the show from start to end, seconds.
  virtual ORBRenderer* CreateRenderer(void* owner, ORBView* view, FObject* showTimeline, FObject* showVisual,
                                      double start, double end, int32_t reserved) = 0;
  // 46: an output format (retained for the caller) of the two records.
  virtual ORBOutputFormat* CreateOutputFormat(const ORBVideoFormat* video, const ORBAudioFormat* audio,
                                              int32_t reserved) = 0;
  // 47 (the engine's second CreateRenderer): a renderer of the show into a new output in that format (both retained for the caller).
  virtual ORBRenderer* CreateOutputRenderer(ORBOutputFormat* format, FObject* showTimeline, FObject* showVisual,
                                      int32_t reserved, ORBOutput** output) = 0;
  ORB_RESERVED(48) ORB_RESERVED(49) ORB_RESERVED(50) ORB_RESERVED(51)
  ORB_RESERVED(52) ORB_RESERVED(53)
  // 54: registers the effects of a library file; answers how many.
  virtual int32_t RegisterEffects(FString* library) = 0;
};

#undef ORB_RESERVED

// The entry points, found by name in "ORBCore.so".
using ORBInitProc = int32_t (*)();            // "ORBInit": 0 when the engine is up
using ORBInterfaceProc = ORBEngine* (*)();    // "ORBInterface": the engine (not retained); null before ORBInit
using ORBShutdownProc = void (*)();           // "ORBShutdown"

// The stand-in's own entry points for tests: a show pair over an interval (both retained for
// the caller), the renderers' clock, and the count RegisterEffects answers (3 until set).
using ORBStandinMakeShowProc = void (*)(double start, double stop, FObject** timeline, FObject** visual);
using ORBStandinAdvanceProc = void (*)(double seconds);
using ORBStandinSetEffectCountProc = void (*)(int32_t count);
