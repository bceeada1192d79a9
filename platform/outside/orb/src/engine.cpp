// The stand-in engine behind ORBCore.so's entry points.
#include "orb/engine.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "outside/recording.h"
#include "win32/text.h"

namespace {

// Guards g_clock alone; the engine pointer has a lock of its own, g_engine_lock.
std::mutex g_clock_lock;
double g_clock = 0;  // seconds; only the test moves it

// Renderers read the clock through here, so a playing position stands still between two
// ORBStandinAdvance calls, however much real time passes.
double Now() {
  std::lock_guard lock(g_clock_lock);
  return g_clock;
}

std::atomic<int32_t> g_effect_count{3};  // what RegisterEffects answers for a library

std::string NameOf(FObject* o) { return o ? o->Name() : "(null)"; }

// Serves as both the timeline and the visual of a show; ORBStandinMakeShow gives the two the same
// interval and different names for the log.
class StandinShowObject final : public ORBShowObject {
 public:
  StandinShowObject(const char* name, double start, double stop) : ORBShowObject(name), interval_{start, stop} {}
  ORBInterval GetInterval() override {
    outside_call("ORBShow", 7, NameOf(this));
    return interval_;
  }
  void SetTrackParam(int32_t track, int32_t param, int32_t reserved, float value) override {
    outside_call("ORBShow", 9, outside_args(static_cast<LONG>(track), static_cast<LONG>(param),
                                            static_cast<LONG>(reserved), static_cast<double>(value)));
  }

 private:
  ORBInterval interval_;
};

// Plays from start to end on the test's clock: a playing renderer's position moves with it
// and stops at the end.
class StandinRenderer final : public ORBRenderer {
 public:
  // Retains timeline and visual so that both last as long as the renderer, whatever the caller
  // releases; the destructor gives the two references back. A new renderer is stopped at start.
  StandinRenderer(FObject* timeline, FObject* visual, double start, double end)
      : ORBRenderer("renderer"), timeline_(timeline), visual_(visual), start_(start), end_(end), at_(start) {
    FRetain(timeline_);
    FRetain(visual_);
  }
  ~StandinRenderer() override {
    FRelease(timeline_);
    FRelease(visual_);
  }
  void SetContent(FBox* box, int32_t reserved) override {
    outside_call(kName, 5, NameOf(box) + ", " + outside_arg(static_cast<LONG>(reserved)));
  }
  void SetWindowName(FString* symbol) override {
    outside_call(kName, 7, symbol ? platform_utf16_to_utf8(symbol->Text()) : "(null)");
  }
  void Play() override {
    outside_call(kName, 8, "");
    // The position is taken before since_ and state_ change, because Position() reads both. With
    // start 0 and end 10, a second Play 3 seconds into playback sets at_ to 3 and counts on from
    // there; with since_ renewed first it would fall back to 0.
    at_ = Position();
    since_ = Now();
    state_ = ORB_PLAYING;
  }
  void Stop() override {
    outside_call(kName, 9, "");
    state_ = ORB_STOPPED;
    at_ = start_;
  }
  void Close() override {
    outside_call(kName, 10, "");
    state_ = ORB_STOPPED;
  }
  double GetPosition() override {
    outside_call(kName, 11, "");
    return Position();
  }
  void Pause() override {
    outside_call(kName, 12, "");
    // at_ takes the running position while state_ is still ORB_PLAYING; once paused, Position()
    // returns at_ alone and the seconds played since since_ would be lost.
    at_ = Position();
    state_ = ORB_PAUSED;
  }
  void Seek(double seconds) override {
    outside_call(kName, 13, outside_arg(seconds));
    // Times outside the show are pulled to its nearer end. Renewing since_ drops the seconds
    // already played, so playback goes on from the new place; state_ is kept, so a paused renderer
    // stays paused.
    at_ = std::clamp(seconds, start_, end_);
    since_ = Now();
  }
  int32_t GetPlayState() override {
    outside_call(kName, 14, "");
    // Nothing runs in the background, so reaching the end is noticed only when the state is asked
    // for. Position() is capped at end_, so the test is met by equality.
    if (state_ == ORB_PLAYING && Position() >= end_) state_ = ORB_STOPPED;
    return state_;
  }
  void SetFullScreen(int32_t on) override { outside_call(kName, 16, outside_arg(static_cast<LONG>(on))); }
  void SetVolume(float volume) override { outside_call(kName, 17, outside_arg(static_cast<double>(volume))); }

 private:
  static constexpr const char* kName = "ORBRenderer";
  // Playing from 2 to 10 with Play at clock 100, clock 105 gives 2 + 5 = 7, and clock 120 gives
  // 22, capped to 10.
  double Position() const { return state_ == ORB_PLAYING ? std::min(end_, at_ + (Now() - since_)) : at_; }
  FObject* timeline_;
  FObject* visual_;
  double start_, end_, at_;
  // Clock reading at the last Play or Seek; it counts only while playing.
  double since_ = 0;
  int32_t state_ = ORB_STOPPED;
};

class StandinOutputFormat final : public ORBOutputFormat {
 public:
  StandinOutputFormat(const ORBVideoFormat& video, const ORBAudioFormat& audio)
      : ORBOutputFormat("output format"), video_(video), audio_(audio) {}
  ORBVideoFormat video_;
  ORBAudioFormat audio_;
};

class StandinOutput final : public ORBOutput {
 public:
  // Copies both records instead of retaining the format, so the output does not depend on how long
  // the format lives.
  explicit StandinOutput(const StandinOutputFormat& format)
      : ORBOutput("output"), video_(format.video_), audio_(format.audio_) {}
  // The frame size and the audio record's channels and sample size.
  void GetOutputInfo(int32_t info[4]) override {
    // Logged ahead of the null check, so a call with a null array is on record too.
    outside_call("ORBOutput", 5, "");
    if (!info) return;
    info[0] = video_.width;
    info[1] = video_.height;
    info[2] = audio_.channels;
    info[3] = audio_.sampleSize;
  }

 private:
  ORBVideoFormat video_;
  ORBAudioFormat audio_;
};

// The Create methods log refused calls as well, and hand out objects with the count of 1 they are
// made with, which is the caller's reference.
class StandinEngine final : public ORBEngine {
 public:
  StandinEngine() : ORBEngine("engine") {}
  ORBView* CreateView(ORBViewFormat f, int32_t reserved, int32_t mode) override {
    outside_call(kName, 44,
                 outside_args(static_cast<LONG>(f.width), static_cast<LONG>(f.height), f.aspect, f.frameRate,
                              static_cast<LONG>(f.one), static_cast<LONG>(f.zero), static_cast<LONG>(reserved),
                              static_cast<LONG>(mode)));
    return new ORBView("view");
  }
  ORBRenderer* CreateRenderer(void* owner, ORBView* view, FObject* timeline, FObject* visual, double start, double end,
                              int32_t reserved) override {
    // The owner is logged as 1 or 0, since its address could differ from run to run.
    outside_call(kName, 45, outside_args(static_cast<LONG>(owner != nullptr)) + ", " + NameOf(view) + ", " +
                                NameOf(timeline) + ", " + NameOf(visual) + ", " +
                                outside_args(start, end, static_cast<LONG>(reserved)));
    // Written as !(start <= end) so that a NaN time is refused along with a reversed interval;
    // std::clamp in Seek needs start not to lie after end.
    if (!view || !timeline || !visual || !(start <= end)) return nullptr;
    return new StandinRenderer(timeline, visual, start, end);
  }
  ORBOutputFormat* CreateOutputFormat(const ORBVideoFormat* video, const ORBAudioFormat* audio,
                                      int32_t reserved) override {
    if (!video || !audio) {
      outside_call(kName, 46, "(null)");
      return nullptr;
    }
    outside_call(kName, 46,
                 outside_args(static_cast<LONG>(video->width), static_cast<LONG>(video->height), video->aspectRatio,
                              video->frameRate, static_cast<LONG>(video->fieldMode),
                              static_cast<LONG>(video->firstField), static_cast<LONG>(audio->sampleSize),
                              static_cast<LONG>(audio->channels), static_cast<LONG>(audio->sampleRate),
                              static_cast<LONG>(reserved)));
    return new StandinOutputFormat(*video, *audio);
  }
  ORBRenderer* CreateOutputRenderer(ORBOutputFormat* format, FObject* timeline, FObject* visual, int32_t reserved,
                              ORBOutput** output) override {
    outside_call(kName, 47, NameOf(format) + ", " + NameOf(timeline) + ", " + NameOf(visual) + ", " +
                                outside_arg(static_cast<LONG>(reserved)));
    // The casts give null for a null pointer or an object of another kind, so only formats made by
    // this engine and visuals that have an interval get through. A refused call leaves *output
    // untouched.
    auto* f = dynamic_cast<StandinOutputFormat*>(format);
    auto* shown = dynamic_cast<ORBShowObject*>(visual);
    if (!f || !shown || !output) return nullptr;
    // Goes through the logged slot, so this call adds an "ORBShow" entry 7 after the engine's own
    // 47.
    const ORBInterval interval = shown->GetInterval();
    *output = new StandinOutput(*f);
    return new StandinRenderer(timeline, visual, interval.start, interval.stop);
  }
  int32_t RegisterEffects(FString* library) override {
    outside_call(kName, 54, library ? platform_utf16_to_utf8(library->Text()) : "(null)");
    // The library file is not opened: any name gets the set count, null gets 0.
    return library ? g_effect_count.load() : 0;
  }

 private:
  static constexpr const char* kName = "ORBEngine";
};

std::mutex g_engine_lock;
StandinEngine* g_engine = nullptr;

}  // namespace

#define ORB_EXPORT extern "C" __attribute__((visibility("default")))

ORB_EXPORT int32_t ORBInit() {
  outside_call("ORBCore", 0, "ORBInit");
  std::lock_guard lock(g_engine_lock);
  // Repeated calls keep the one engine and are not counted, so a single ORBShutdown ends it after
  // two ORBInit calls.
  if (!g_engine) g_engine = new StandinEngine;
  return 0;
}

ORB_EXPORT ORBEngine* ORBInterface() {
  std::lock_guard lock(g_engine_lock);
  return g_engine;
}

ORB_EXPORT void ORBShutdown() {
  outside_call("ORBCore", 0, "ORBShutdown");
  std::lock_guard lock(g_engine_lock);
  // Gives up only the reference held by g_engine; an engine retained elsewhere lives on. The
  // pointer is cleared either way, so the next ORBInit makes a new engine.
  FRelease(g_engine);
  g_engine = nullptr;
}

ORB_EXPORT void ORBStandinMakeShow(double start, double stop, FObject** timeline, FObject** visual) {
  *timeline = new StandinShowObject("show timeline", start, stop);
  *visual = new StandinShowObject("show visual", start, stop);
}

ORB_EXPORT void ORBStandinAdvance(double seconds) {
  std::lock_guard lock(g_clock_lock);
  // Moves all playing renderers at once, as they share this clock.
  g_clock += seconds;
}

ORB_EXPORT void ORBStandinSetEffectCount(int32_t count) { g_effect_count = count; }

// A library unloaded without "ORBShutdown" (the variant that lacks it) still frees its engine.
__attribute__((destructor)) static void ORBStandinUnload() {
  // After ORBShutdown the pointer is null, which FRelease ignores, so the engine is not released
  // twice.
  std::lock_guard lock(g_engine_lock);
  FRelease(g_engine);
  g_engine = nullptr;
}
