// The stand-in preview player and its control object.
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "com/server.h"
#include "outside/recording.h"
#include "outside/single_object.h"
#include "player_standin/control.h"
#include "win32/module.h"

namespace {

// Scripts and log entries are matched by this exact text together with the slot number, so tests
// that name the player depend on it.
constexpr const char* kName = "ZDPreviewPlayer";
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x8004020Bu);  // not connected: no media set
constexpr HRESULT kNoEvent = E_ABORT;                             // a GetEvent with none pending

class StandinPlayer;
// State common to the players and controls of this module. The mutex guards every field here and
// also the decrement of a player's reference count. `last` holds no reference, so it has to be
// cleared before its player goes.
struct Shared {
  std::mutex mutex;
  // 400000 units of 100 ns are 40 ms a frame, so 250 frames end at 100,000,000, which is 10
  // seconds.
  LONGLONG frameDuration = 400000, frames = 250;
  StandinPlayer* last = nullptr;
  int live = 0;
};
Shared& shared() {
  static Shared s;
  return s;
}

std::string Arg(LONGLONG v) { return outside_arg(v); }
// Takes the length from the BSTR's own prefix, so the argument must be a real BSTR and not a plain
// literal. Null gives an empty text.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

struct Event {
  LONG code, param1, param2;
};

class StandinPlayer final : public IZDPreviewPlayer, public IZDPreviewPlayerEx, public IStandinPlayer {
 public:
  StandinPlayer() {
    std::lock_guard lock(shared().mutex);
    s_.frameDuration = shared().frameDuration;
    frames_ = shared().frames;
    s_.end = s_.frameDuration * frames_;
    // Published under the lock with `refs_` already 1, so LastPlayer can hand the object out as
    // soon as the constructor lets go.
    shared().last = this;
    ++shared().live;
  }
  ~StandinPlayer() {
    // Released before the shared lock is taken: that mutex is not recursive, and a timeline's
    // final release may run other code.
    if (timeline_) timeline_->Release();
    std::lock_guard lock(shared().mutex);
    // Compared first because a newer player may have taken the place; its entry must stay.
    if (shared().last == this) shared().last = nullptr;
    --shared().live;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through the same base each time, as COM's identity rule asks. The casts
    // matter because the bases sit at different addresses within the object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IZDPreviewPlayer)
      *ppv = static_cast<IZDPreviewPlayer*>(this);
    else if (riid == IID_IZDPreviewPlayerEx)
      *ppv = static_cast<IZDPreviewPlayerEx*>(this);
    else if (riid == IID_IStandinPlayer)
      *ppv = static_cast<IStandinPlayer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The control's "last player" is looked up under the shared lock, so the count drops
    // there too: a player is never handed out while it goes.
    std::unique_lock lock(shared().mutex);
    const ULONG n = --refs_;
    if (!n && shared().last == this) shared().last = nullptr;
    // The destructor locks the same mutex, so deleting while still holding it would deadlock.
    lock.unlock();
    if (!n) delete this;
    return n;
  }
  // The player's dispatch face is not scripted.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Run() override {
    return Change(7, "Run", [&] {
      if (!s_.ready) return kNotReady;
      // The position is not rewound. Run after completion plays from the end, and the next
      // positive Advance completes again and queues another event 1.
      s_.state = StandinPlayState::Playing;
      return S_OK;
    });
  }
  HRESULT Pause() override {
    return Change(8, "Pause", [&] {
      if (!s_.ready) return kNotReady;
      // A completed playback stays completed, so StateQuery12 goes on answering S_OK after a
      // Pause.
      if (s_.state != StandinPlayState::Completed) s_.state = StandinPlayState::Paused;
      return S_OK;
    });
  }
  HRESULT Stop() override {
    return Change(9, "Stop", [&] {
      // Needs no media, unlike Run and Pause. It also leaves Completed, after which StateQuery13
      // succeeds again.
      s_.state = StandinPlayState::Stopped;
      return S_OK;
    });
  }
  HRESULT StateQuery11() override {
    return Change(11, "", [&] { return s_.state != StandinPlayState::Playing ? S_OK : E_FAIL; });
  }
  HRESULT StateQuery12() override {
    return Change(12, "", [&] {
      if (s_.state == StandinPlayState::Playing) return S_FALSE;
      return s_.state == StandinPlayState::Completed ? S_OK : E_FAIL;
    });
  }
  HRESULT StateQuery13() override {
    return Change(13, "", [&] { return s_.ready && s_.state != StandinPlayState::Completed ? S_OK : E_FAIL; });
  }
  HRESULT GetEvent(LONG* code, LONG* param1, LONG* param2) override {
    return Change(14, "", [&] {
      // Checked before the queue is touched, so a call with a null pointer does not lose an event.
      if (!code || !param1 || !param2) return E_POINTER;
      if (events_.empty()) return kNoEvent;
      *code = events_.front().code;
      *param1 = events_.front().param1;
      *param2 = events_.front().param2;
      events_.pop_front();
      return S_OK;
    });
  }
  // Completed reads as 0, just like Stopped; StateQuery12 tells the two apart.
  HRESULT GetState(LONG* state) override {
    return Change(15, "", [&] {
      if (!state) return E_POINTER;
      if (!s_.ready) return kNotReady;
      *state = s_.state == StandinPlayState::Playing ? 2 : s_.state == StandinPlayState::Paused ? 1 : 0;
      return S_OK;
    });
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* end) override {
    return Change(17, "", [&] {
      if (!current) return E_POINTER;
      if (!s_.ready) return kNotReady;
      *current = s_.position;
      if (end) *end = s_.end;
      return S_OK;
    });
  }
  HRESULT SetWindowPosition(LONG x, LONG y, LONG width, LONG height, DWORD_PTR owner) override {
    return Change(18, outside_args(x, y, width, height, static_cast<LONGLONG>(owner)), [&] {
      // This slot carries no drain, so 0 replaces one set earlier through SetWindowPositionEx.
      Place(x, y, width, height, owner, 0);
      return S_OK;
    });
  }
  HRESULT SetMediaFile(BSTR file) override { return SetFile(22, file, s_.mediaFile); }
  HRESULT SetInputFile(BSTR file) override { return SetFile(23, file, s_.inputFile); }
  HRESULT SetVideoInputFile(BSTR file) override { return SetFile(25, file, s_.videoFile); }
  HRESULT SetTimeline(IUnknown* timeline) override {
    return Change(26, timeline ? "timeline" : "(null)", [&] {
      if (!timeline) return E_POINTER;
      // The new reference is taken before the old one is dropped; with the same timeline set
      // twice, the other order could destroy it in between.
      timeline->AddRef();
      if (timeline_) timeline_->Release();
      timeline_ = timeline;
      s_.hasTimeline = true;
      Load();
      return S_OK;
    });
  }
  HRESULT StepForward() override { return Step(31, +1); }
  HRESULT StepBack() override { return Step(32, -1); }
  HRESULT SetVolume(LONG attenuation) override {
    return Change(34, outside_arg(attenuation), [&] {
      if (attenuation < -10000 || attenuation > 0) return E_INVALIDARG;
      s_.volume = attenuation;
      return S_OK;
    });
  }
  HRESULT SetVisible(LONG visible) override {
    return Change(35, outside_arg(visible), [&] {
      s_.visible = visible;
      return S_OK;
    });
  }
  HRESULT SetStopPosition(LONGLONG stop) override {
    return Change(36, Arg(stop), [&] {
      if (stop <= 0) return E_INVALIDARG;
      // From here on SetGrid leaves the end alone. Loading other media does not clear the flag
      // either.
      stopSet_ = true;
      s_.end = stop;
      // Keeps the position within the end but does not complete playback; a playing player
      // completes at its next positive Advance.
      s_.position = std::min(s_.position, s_.end);
      return S_OK;
    });
  }
  HRESULT SetPosition(LONGLONG position) override {
    return Change(37, Arg(position), [&] {
      if (!s_.ready) return kNotReady;
      Seek(position);
      return S_OK;
    });
  }
  HRESULT SetWindowPositionEx(LONG x, LONG y, LONG width, LONG height, DWORD_PTR owner, DWORD_PTR drain) override {
    return Change(54, outside_args(x, y, width, height, static_cast<LONGLONG>(owner), static_cast<LONGLONG>(drain)),
                  [&] {
                    Place(x, y, width, height, owner, drain);
                    return S_OK;
                  });
  }
  // The extended interface.
  HRESULT SnapToFrame(LONGLONG* position, LONG option) override {
    // Works without media, and `option` is only logged. The text is built before the body runs, so
    // the log shows the position as it came in.
    return Change(43, position ? outside_args(*position, option) : "(null)", [&] {
      if (!position) return E_POINTER;
      *position = FrameStart(*position);
      return S_OK;
    });
  }
  HRESULT SeekEx(LONGLONG* target, DWORD* a, LONG reserved, DWORD* b, DWORD* c) override {
    // The cast picks the LONG overload, since an unsigned word would match several equally well. A
    // word with its top bit set is therefore logged as a negative number.
    auto word = [](DWORD* w) { return w ? outside_arg(static_cast<LONG>(*w)) : std::string("(null)"); };
    return Change(44, (target ? Arg(*target) : std::string("(null)")) + ", " + word(a) + ", " + outside_arg(reserved) + ", " +
                          word(b) + ", " + word(c),
                  [&] {
                    if (!target) return E_POINTER;
                    if (!s_.ready) return kNotReady;
                    // The caller gets back the frame start really reached: with 400000-unit
                    // frames, 1600001 is logged and 1600000 returned.
                    Seek(*target);
                    *target = s_.position;
                    return S_OK;
                  });
  }

  // IStandinPlayer.
  void SetGrid(LONGLONG frameDuration, LONGLONG frames) override {
    // The test's own methods lock directly and do not go through Change, so they never appear in
    // the log and cannot be scripted to fail.
    std::lock_guard lock(mutex_);
    // At least 1, because FrameOf divides by it.
    s_.frameDuration = std::max<LONGLONG>(1, frameDuration);
    frames_ = std::max<LONGLONG>(0, frames);  // 0: a player that reports no end
    if (!stopSet_) s_.end = s_.frameDuration * frames_;
    s_.position = std::min(s_.position, s_.end);
  }
  void Advance(LONGLONG duration) override {
    std::lock_guard lock(mutex_);
    if (s_.state != StandinPlayState::Playing || duration <= 0) return;
    // The clock is not snapped to the grid: three frames and 100 units leave 1200100. Going past
    // the end is cut to the end, which is what the completion test below relies on.
    s_.position = std::min(s_.end, s_.position + duration);
    if (s_.position == s_.end) {
      s_.state = StandinPlayState::Completed;
      events_.push_back({1, 0, 0});
    }
  }
  void QueueEvent(LONG code, LONG param1, LONG param2) override {
    std::lock_guard lock(mutex_);
    events_.push_back({code, param1, param2});
  }
  StandinPlayerState State() override {
    std::lock_guard lock(mutex_);
    return s_;
  }

 private:
  // Logs the call, answers a scripted failure, else runs the slot under the player's lock.
  template <typename Body>
  HRESULT Change(int slot, const std::string& args, Body body) {
    // Called before the player's lock is taken, because a hook run in there may call this player
    // again and the mutex is not recursive. Only failures cut the slot short; a scripted success
    // code is dropped and the body's result returned.
    const HRESULT scripted = outside_call(kName, slot, args);
    if (FAILED(scripted)) return scripted;
    std::lock_guard lock(mutex_);
    return body();
  }
  HRESULT SetFile(int slot, BSTR file, std::u16string& into) {
    return Change(slot, outside_arg(file), [&] {
      if (!file || !*file) return E_INVALIDARG;
      into = Text(file);
      Load();
      return S_OK;
    });
  }
  // New media: stopped at its start with the events of the old one dropped.
  void Load() {
    // Callers hold `mutex_`. The end, volume and window settings carry over to the new media.
    s_.ready = true;
    s_.state = StandinPlayState::Stopped;
    s_.position = 0;
    events_.clear();
  }
  void Place(LONG x, LONG y, LONG width, LONG height, DWORD_PTR owner, DWORD_PTR drain) {
    s_.x = x;
    s_.y = y;
    s_.width = width;
    s_.height = height;
    s_.owner = owner;
    s_.drain = drain;
  }
  // The last unit before the end decides the frame. With an end of 2400000 and 400000-unit frames,
  // 2399999 falls in frame 5, which starts at 2000000; dividing the end itself would give frame 6,
  // past the media.
  LONGLONG LastFrameStart() const { return FrameOf(s_.end > 0 ? s_.end - 1 : 0) * s_.frameDuration; }
  LONGLONG FrameOf(LONGLONG t) const { return t <= 0 ? 0 : t / s_.frameDuration; }
  // The start of the frame shown at `t`: on the grid, within the media.
  LONGLONG FrameStart(LONGLONG t) const { return std::min(FrameOf(t) * s_.frameDuration, LastFrameStart()); }
  void Seek(LONGLONG t) {
    s_.position = FrameStart(t);
    // Seeking leaves completion behind without resuming play; a playing or stopped player keeps
    // its state.
    if (s_.state == StandinPlayState::Completed) s_.state = StandinPlayState::Paused;
  }
  HRESULT Step(int slot, int direction) {
    return Change(slot, "", [&] {
      if (!s_.ready) return kNotReady;
      // Snapped first, so a step from mid-frame counts from the frame shown: 1200100 is in frame 3
      // and steps to 1600000 or 800000. From a completed end of 4000000 the frame is 9, so a step
      // back lands on 3200000.
      const LONGLONG frame = FrameOf(FrameStart(s_.position)) + direction;
      if (frame < 0) return S_FALSE;  // at the first frame already
      // A refused step changes nothing, so a playing player goes on playing.
      if (frame * s_.frameDuration > LastFrameStart()) return S_FALSE;
      s_.position = frame * s_.frameDuration;
      if (s_.state == StandinPlayState::Playing || s_.state == StandinPlayState::Completed)
        s_.state = StandinPlayState::Paused;
      return S_OK;
    });
  }

  std::atomic<ULONG> refs_{1};
  // Guards the playback fields below. Load, Place, Seek and the frame helpers expect it to be held
  // already.
  std::mutex mutex_;
  StandinPlayerState s_;
  LONGLONG frames_ = 0;
  bool stopSet_ = false;
  std::deque<Event> events_;
  IUnknown* timeline_ = nullptr;
};

class StandinPlayerControl final : public OutsideSingleObject<IStandinPlayerControl, &IID_IStandinPlayerControl> {
 public:
  void SetDefaultGrid(LONGLONG frameDuration, LONGLONG frames) override {
    std::lock_guard lock(shared().mutex);
    shared().frameDuration = std::max<LONGLONG>(1, frameDuration);
    // At least one frame here, while SetGrid accepts none. Players already made keep their grid.
    shared().frames = std::max<LONGLONG>(1, frames);
  }
  IStandinPlayer* LastPlayer() override;
  int Live() override {
    std::lock_guard lock(shared().mutex);
    return shared().live;
  }
};

IStandinPlayer* StandinPlayerControl::LastPlayer() {
  std::lock_guard lock(shared().mutex);
  StandinPlayer* last = shared().last;
  if (!last) return nullptr;
  // Added under the lock that Release counts down under, so a player on its way out has either
  // left `last` already or is kept alive by this reference. The caller must release it.
  last->AddRef();
  return last;
}

const CFactoryTemplate kTemplates[] = {
    {u"Preview player stand-in", &CLSID_StandinPreviewPlayer, nullptr, nullptr, nullptr, &OutsideCreate<StandinPlayer>},
    {u"Preview player stand-in's control", &CLSID_StandinPlayerControl, nullptr, nullptr, nullptr,
     &OutsideCreate<StandinPlayerControl>},
};
// Must equal the number of rows above; both the exports and the registration take it.
constexpr int kCount = 2;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
