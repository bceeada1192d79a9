// The stand-in component styles and analysis-information object.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include "com/object.h"
#include "com/server.h"
#include "outside/recording.h"
#include "styles_standin/control.h"
#include "ZDMediaSource.h"

#include <fstream>

#include "win32/text.h"
#include "win32/module.h"

namespace {

// Implements the objects that a COM client creates through the factory table at the end. Interface
// calls are logged through outside_call, and mostly its HRESULT decides whether the method goes on
// to change state or fill its outputs. Tests steer the analysis and style objects through their
// IStandin interfaces. The style classes share a base in which makes, Abort and the test switches
// meet on one mutex and one condition variable. The configuration object is such a style too, but
// it answers the style interfaces only after LoadModule has succeeded, and it then creates its
// title and credits text modules on request.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Expands inside a class that defines kName, which becomes the object name in the log. The HRESULT
// of the logged call is dropped, so a reserved slot answers E_NOTIMPL whatever outside_call
// returned.
#define STANDIN_RESERVED(n)        \
  HRESULT Reserved##n() override { \
    outside_call(kName, n, "");    \
    return E_NOTIMPL;              \
  }

// All the interfaces sit on one object, so the seed, the voice-over pieces and the media lists are
// the same whichever interface a caller came through. Slot numbers count per interface and
// therefore repeat: Reset, EnableBiases and AddMedia all log slot 3, and only the text after the
// number tells them apart.
class StandinAnalysisInfo : public ComObjectRoot,
                            public IZDAnalysisInfo,
                            public IZDVOInfo,
                            public IZDInfo,
                            public IZDBias,
                            public IZDImageDuration,
                            public IZDSourceAnalysisInfo,
                            public IStandinAnalysisInfo {
 public:
  static constexpr const char* kName = "ZDAnalysisInfo";
  using InterfaceMapClass = StandinAnalysisInfo;
  // IZDBias is left out of this table because InternalQueryInterface answers it by hand.
  // IZDImageDuration is listed, so that query must be refused before the table is searched. The
  // null pair ends the table.
  static const InterfaceEntry* interface_map() {
    static const InterfaceEntry entries[] = {
        INTERFACE_ENTRY(IID_IZDAnalysisInfo, IZDAnalysisInfo) INTERFACE_ENTRY(IID_IZDVOInfo, IZDVOInfo)
        INTERFACE_ENTRY(IID_IZDInfo, IZDInfo) INTERFACE_ENTRY(IID_IZDImageDuration, IZDImageDuration)
        INTERFACE_ENTRY(IID_IZDSourceAnalysisInfo, IZDSourceAnalysisInfo)
        INTERFACE_ENTRY(IID_IStandinAnalysisInfo, IStandinAnalysisInfo){nullptr, nullptr}};
    return entries;
  }
  // Both switchable interfaces need two flags on: the object's own and the process-wide one. The
  // flags are read at each query, so switching one off stops later queries but does not take back
  // a pointer already handed out.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IZDBias) {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (!bias_ || !s_bias.load()) return E_NOINTERFACE;
      *ppv = static_cast<IZDBias*>(this);
      // A pointer returned from a query carries a reference for the caller. This branch bypasses
      // query_map, so it has to add that reference itself.
      static_cast<IZDBias*>(this)->AddRef();
      return S_OK;
    }
    // Only the refusal is handled here. With both flags on, the request falls through to the table
    // below like any other interface.
    if (riid == IID_IZDImageDuration && (!imageDuration_ || !s_imageDuration.load())) {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return query_map(this, interface_map(), riid, ppv);
  }

  // The main interface.
  HRESULT ApplyOptions() override { return outside_call(kName, 4, "ApplyOptions"); }
  HRESULT PrepareMusicEstimate() override { return outside_call(kName, 5, "PrepareMusicEstimate"); }
  // The voice-over description.
  HRESULT Reset() override {
    // The pieces are dropped only when the logged call succeeds, so a failing result leaves the
    // description as it was. AddClip follows the same rule.
    HRESULT hr = outside_call(kName, 3, "Reset");
    if (SUCCEEDED(hr)) pieces_.clear();
    return hr;
  }
  HRESULT AddClip(BSTR file, double srcStart, double srcEnd, double tlStart, double tlEnd) override {
    HRESULT hr = outside_call(kName, 5, "AddClip " + outside_args(file, srcStart, srcEnd, tlStart, tlEnd));
    // The file name is copied into the piece, so the caller may free its BSTR after the call. A
    // null BSTR is stored as an empty name. Pieces keep the order of the calls, and neither
    // overlaps nor reversed times are checked.
    if (SUCCEEDED(hr)) pieces_.push_back({Text(file), srcStart, srcEnd, tlStart, tlEnd});
    return hr;
  }
  // IZDInfo.
  HRESULT SetTargetDuration(float seconds) override {
    return outside_call(kName, 5, "SetTargetDuration " + outside_arg(static_cast<double>(seconds)));
  }
  HRESULT SetShuffleLevel(double level) override { return outside_call(kName, 9, "SetShuffleLevel " + outside_arg(level)); }
  HRESULT SetRandomSeed(LONG seed) override {
    HRESULT hr = outside_call(kName, 11, "SetRandomSeed " + outside_arg(seed));
    // The seed is kept as unsigned, so a negative value wraps: -1 is read back by GetSeed as
    // 4294967295.
    if (SUCCEEDED(hr)) seed_ = static_cast<DWORD>(seed);
    return hr;
  }
  HRESULT GetSeed(DWORD* seed) override {
    // The call is logged before the pointer is checked, so a call with null still appears in the
    // log. On a failing result the caller's variable is left untouched.
    HRESULT hr = outside_call(kName, 12, "GetSeed");
    if (!seed) return E_POINTER;
    if (SUCCEEDED(hr)) *seed = seed_;
    return hr;
  }
  HRESULT SetOption(LONG option, LONG on) override {
    return outside_call(kName, 16, "SetOption " + outside_args(option, on));
  }
  // The biases and the image duration.
  HRESULT EnableBiases(LONG enable) override { return outside_call(kName, 3, "EnableBiases " + outside_arg(enable)); }
  // The three bias setters only differ in slot and name, and Bias below does the logging. The
  // level is not stored; the log is the only place where it can be read back.
  HRESULT SetFaceBias(LONG on, float level) override { return Bias(5, "SetFaceBias ", on, level); }
  HRESULT SetMotionBias(LONG on, float level) override { return Bias(7, "SetMotionBias ", on, level); }
  HRESULT SetBrightnessBias(LONG on, float level) override { return Bias(9, "SetBrightnessBias ", on, level); }
  HRESULT SetMinImageSegDuration(float seconds) override {
    return outside_call(kName, 3, "SetMinImageSegDuration " + outside_arg(static_cast<double>(seconds)));
  }
  // Slots of the interfaces the runtime never calls (one body serves each name they share).
  HRESULT Reserved3() override { return outside_call(kName, 3, "Reserved"), E_NOTIMPL; }
  HRESULT Reserved4() override { return outside_call(kName, 4, "Reserved"), E_NOTIMPL; }
  HRESULT SetWeights(double first, double second) override {
    return outside_call(kName, 7, "SetWeights " + outside_args(first, second));
  }
  STANDIN_RESERVED(6) STANDIN_RESERVED(8) STANDIN_RESERVED(10) STANDIN_RESERVED(13)
  STANDIN_RESERVED(14) STANDIN_RESERVED(15)

  void SetSeed(DWORD seed) override { seed_ = seed; }
  std::vector<StandinVOPiece> Pieces() override { return pieces_; }
  void SetBiasPresent(bool present) override { bias_ = present; }
  void SetImageDurationPresent(bool present) override { imageDuration_ = present; }
  void SetPartsPresentEverywhere(bool bias, bool imageDuration) override {
    // These flags are static, so the change reaches existing and later objects at their next
    // query. An object's own flags are not altered, and one switched off by itself stays off when
    // these are on.
    s_bias = bias;
    s_imageDuration = imageDuration;
  }

  // The media index: entries by kind, each holding a reference; a new entry gets the unique ID
  // kind x 100000 + its running number (the index renumbers what it is given).
  ~StandinAnalysisInfo() {
    // Releases the reference that AddMedia took for each entry still listed. Removed and cleared
    // entries gave theirs back at that time.
    for (auto& [kind, list] : media_)
      for (IZDMediaSource* m : list) m->Release();
  }
  HRESULT AddMedia(DWORD kind, IZDMediaSource* source) override {
    HRESULT hr = outside_call(kName, 3, "AddMedia " + outside_arg(static_cast<LONG>(kind)));
    if (FAILED(hr)) return hr;
    if (!source) return E_POINTER;
    std::lock_guard lock(mediaMutex_);
    // The running number is shared by all kinds and never goes down. If the first entry is of kind
    // 2 it gets 200001, and a following one of kind 3 gets 300002. Removing an entry therefore
    // does not free its number for the next.
    source->SetUniqueID(static_cast<LONG>(kind) * 100000 + ++mediaCount_);
    // The list holds raw pointers, so this reference is what keeps the source alive until
    // RemoveMedia, ClearMedia or the destructor releases it.
    source->AddRef();
    media_[kind].push_back(source);
    return S_OK;
  }
  HRESULT RemoveMedia(DWORD kind, ULONG index) override {
    HRESULT hr = outside_call(kName, 4, "RemoveMedia " + outside_args(static_cast<LONG>(kind), static_cast<LONG>(index)));
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mediaMutex_);
    std::vector<IZDMediaSource*>& list = media_[kind];
    // Looking up a kind not seen before creates an empty list, so any index for it ends here with
    // E_INVALIDARG.
    if (index >= list.size()) return E_INVALIDARG;
    list[index]->Release();
    list.erase(list.begin() + index);
    return S_OK;
  }
  HRESULT MoveMedia(DWORD kind, ULONG from, ULONG to) override {
    HRESULT hr = outside_call(kName, 5, "MoveMedia " + outside_args(static_cast<LONG>(kind), static_cast<LONG>(from),
                                                                    static_cast<LONG>(to)));
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mediaMutex_);
    std::vector<IZDMediaSource*>& list = media_[kind];
    if (from >= list.size() || to >= list.size()) return E_INVALIDARG;
    // The pointer moves within the list along with the reference it stands for, so no AddRef or
    // Release is needed.
    IZDMediaSource* moved = list[from];
    list.erase(list.begin() + from);
    // The target index counts in the list after the removal, which makes it the entry's final
    // position. Moving 0 to 2 in A, B, C first leaves B, C and then gives B, C, A. The largest
    // allowed target is then the end of the shortened list, where insert is still valid.
    list.insert(list.begin() + to, moved);
    return S_OK;
  }
  HRESULT ClearMedia(DWORD kind) override {
    HRESULT hr = outside_call(kName, 6, "ClearMedia " + outside_arg(static_cast<LONG>(kind)));
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mediaMutex_);
    for (IZDMediaSource* m : media_[kind]) m->Release();
    media_[kind].clear();
    return S_OK;
  }
  std::vector<IZDMediaSource*> Media(DWORD kind) override {
    std::lock_guard lock(mediaMutex_);
    // Returns a copy of the list made under the lock. The pointers in it are borrowed: a caller
    // that needs one beyond the entry's removal must add its own reference.
    return media_[kind];
  }

 private:
  // Guards media_ and mediaCount_ together, so that an entry's number and its place in the list
  // are settled in one step.
  std::mutex mediaMutex_;
  std::map<DWORD, std::vector<IZDMediaSource*>> media_;
  LONG mediaCount_ = 0;
  // Widens the level to double before formatting, as the other float arguments in these classes
  // are.
  HRESULT Bias(int slot, const char* name, LONG on, float level) {
    return outside_call(kName, slot, name + outside_args(on, static_cast<double>(level)));
  }
  DWORD seed_ = 0;
  bool bias_ = true;
  bool imageDuration_ = true;
  static inline std::atomic<bool> s_bias{true}, s_imageDuration{true};
  std::vector<StandinVOPiece> pieces_;
};

// The engine stand-in's show pair over an interval (both retained for the caller).
extern "C" void ORBStandinMakeShow(double start, double stop, FObject** timeline, FObject** visual);
// The lengths of the shows the styles make: a production's is its model's end (this when empty).
constexpr double kEmptyShowSeconds = 10.0, kTitleShowSeconds = 4.0, kCreditsShowSeconds = 3.0;

// The timeline model style objects made from now on start with.
struct NewStyleModel {
  // Guards the timeline below. Any style object can replace the model while another is being
  // constructed and copies it, so the objects' own mutexes would not be enough.
  std::mutex mutex;
  StandinTimelineModel timeline;
};
NewStyleModel& newStyleModel() {
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static NewStyleModel model;
  return model;
}

// A component style: logs every slot; its makes give an empty DES timeline or set the show's
// visual object (one it keeps), and wait while the test blocks them, until Abort.
class StandinStyleBase : public IZDStyle2, public IZDParameters, public IStandinStyle {
 public:
  static constexpr const char* kName = "ZDStyle";
  StandinStyleBase() {
    // The model is copied here once. A later SetTimelineModelForNewStyles does not reach this
    // object, while SetTimelineModel replaces its copy alone.
    NewStyleModel& fresh = newStyleModel();
    std::lock_guard lock(fresh.mutex);
    timelineModel_ = fresh.timeline;
  }
  virtual ~StandinStyleBase() {
    // Ends the life of the visual objects placed in show pairs. The pairs got no reference of
    // their own, so the style must outlive their use unless the receiver retained them.
    for (FObject* v : visuals_) FRelease(v);
  }

  // A make begins: an abort delivered after the previous make's last wait was meant for that
  // make, not for this one.
  HRESULT BeginMake() override {
    {
      // The lock ends with this block, before the call is logged. Clearing the flag matters
      // because Wait would otherwise see the old abort and end the new make at once with E_ABORT,
      // even with blocking off.
      std::lock_guard lock(mutex_);
      aborted_ = false;
    }
    return outside_call(kName, 3, "");
  }
  // IZDParameters, logged as its own object.
  HRESULT SetStyleParam(BSTR id, float value) override {
    return outside_call("ZDStyleParameters", 3, outside_args(static_cast<const char16_t*>(id), static_cast<double>(value)));
  }
  HRESULT Reserved4() override { return outside_call("ZDStyleParameters", 4, ""), E_NOTIMPL; }
  HRESULT BeginStyleParams() override { return outside_call("ZDStyleParameters", 5, ""); }
  // The duration estimate: the third value is the default length the test set (60 s unless set).
  HRESULT PrepareEstimate(IUnknown* ai) override {
    return outside_call(kName, 4, "PrepareEstimate " + outside_arg(static_cast<LONG>(ai != nullptr)));
  }
  HRESULT EstimateDurations(float* value1, float* value2, float* defaultDuration) override {
    HRESULT hr = outside_call(kName, 5, "EstimateDurations");
    if (FAILED(hr)) return hr;
    if (!value1 || !value2 || !defaultDuration) return E_POINTER;
    // All three outputs get the same length, read under the lock because a test may change it from
    // another thread. They are written only after every pointer has been checked, so a null one
    // leaves the others untouched.
    std::lock_guard lock(mutex_);
    *value1 = *value2 = defaultDuration_;
    *defaultDuration = defaultDuration_;
    return hr;
  }
  void SetDefaultDuration(float seconds) override {
    std::lock_guard lock(mutex_);
    defaultDuration_ = seconds;
  }
  STANDIN_RESERVED(11) STANDIN_RESERVED(12) STANDIN_RESERVED(15)
  STANDIN_RESERVED(16) STANDIN_RESERVED(17) STANDIN_RESERVED(18)
  HRESULT SetAnalysisInfo(IUnknown* ai, LONG reserved) override {
    return outside_call(kName, 6, outside_args(static_cast<LONG>(ai != nullptr), reserved));
  }
  HRESULT SetOutputFormat(ZDVideoFormatRecord, ZDAudioFormatRecord) override { return outside_call(kName, 7, ""); }
  HRESULT MakeTimeline(IUnknown* ai, IAMTimeline** timeline, LONG* preview) override {
    // A null preview pointer is logged as -1.
    HRESULT hr = outside_call(kName, 8, outside_args(static_cast<LONG>(ai != nullptr), preview ? *preview : -1L));
    // Waiting comes before the logged result is looked at. A make scripted to fail therefore still
    // blocks while the test holds it, and an abort during that time wins: the caller gets E_ABORT,
    // not the scripted failure.
    if (!Wait()) return E_ABORT;
    if (FAILED(hr)) return hr;
    if (!timeline) return E_POINTER;
    // Wait locks and releases the same mutex, which is not recursive, so the lock can only be
    // taken after it returns.
    std::lock_guard lock(mutex_);
    *timeline = StandinCreateTimeline(timelineModel_);
    return S_OK;
  }
  HRESULT GetPostMakeStatus(LONG* status) override {
    if (status) *status = 0;
    return outside_call(kName, 9, "");
  }
  HRESULT SetLocale(ULONG lcid) override { return outside_call(kName, 10, outside_args(static_cast<LONG>(lcid))); }
  HRESULT GetStyleInfo(LONG* id, BSTR* name, BSTR* display, BSTR* description, BSTR* icon, BSTR* sample) override {
    HRESULT hr = outside_call(kName, 13, "");
    if (FAILED(hr)) return hr;
    *id = 1;
    *name = SysAllocString(u"standin");
    *display = SysAllocString(u"Stand-in style");
    *description = SysAllocString(u"");
    *icon = SysAllocString(u"");
    *sample = SysAllocString(u"");
    return S_OK;
  }
  HRESULT GetDefaultTexts(BSTR* title, BSTR* credits) override {
    HRESULT hr = outside_call(kName, 14, "");
    if (FAILED(hr)) return hr;
    *title = SysAllocString(u"standin title");
    *credits = SysAllocString(u"standin credits");
    return S_OK;
  }
  HRESULT Advise(IZDStyleEvent*, DWORD* cookie) override {
    if (cookie) *cookie = 1;
    return outside_call(kName, 19, "");
  }
  HRESULT Unadvise(DWORD cookie) override { return outside_call(kName, 20, outside_args(static_cast<LONG>(cookie))); }
  HRESULT Abort() override {
    // The lock is held to the end except while waiting below. That wait releases it, so a make
    // woken by this abort can finish even while the caller of Abort is still held.
    std::unique_lock lock(mutex_);
    // With aborts ignored the flag stays clear. The wake-up below then changes nothing, because a
    // blocked make checks its condition again and goes on waiting.
    if (!ignoreAbort_) aborted_ = true;
    wake_.notify_all();
    // When holding is off, the wait returns without giving up the lock, so the count rises and
    // falls unseen by HeldAborts. A count above zero therefore means a caller really is held here.
    ++heldAborts_;
    wake_.wait(lock, [&] { return !holdAborts_; });
    --heldAborts_;
    // Logged only once the hold is over, so while a caller is held its Abort does not yet show in
    // the log.
    return outside_call(kName, 21, "");
  }
  HRESULT MakeShow(IUnknown* ai, DWORD flags, ZDShowTL* show, IZDShowInfo** info) override {
    HRESULT hr = outside_call(kName, 22, outside_args(static_cast<LONG>(ai != nullptr), static_cast<LONGLONG>(flags),
                                                      static_cast<LONG>(info != nullptr)));
    // As in MakeTimeline, blocking and aborting take precedence over the scripted result, and the
    // show pair stays untouched when the make is aborted.
    if (!Wait()) return E_ABORT;
    if (FAILED(hr)) return hr;
    if (!show) return E_POINTER;
    if (info) {
      std::lock_guard lock(mutex_);
      *info = StandinCreateShowInfo(showModel_);
    }
    // A visual object that the caller already placed in the pair is kept. The show's length is the
    // latest segment end: segments ending at 3.5 and 8 give 8 seconds, and a model without visual
    // segments gives kEmptyShowSeconds, which is 10.
    if (!show->visual) {
      std::lock_guard lock(mutex_);
      float end = 0;
      for (const StandinSegment& seg : showModel_.visual) end = std::max(end, seg.tlEnd);
      show->visual = NewShowVisual(end > 0 ? end : kEmptyShowSeconds);
    }
    return S_OK;
  }
  HRESULT GetTitleObject(IZDTextModule** title) override {
    // The output is cleared even though the call is refused, so the caller never sees a stale
    // pointer. StandinStyleConfig overrides this and GetCreditsObject with working versions.
    if (title) *title = nullptr;
    return outside_call(kName, 23, ""), E_NOTIMPL;
  }
  HRESULT GetCreditsObject(IZDTextModule** credits) override {
    if (credits) *credits = nullptr;
    return outside_call(kName, 24, ""), E_NOTIMPL;
  }
  // Title and credits shows do not go through Wait, so they are neither blocked nor counted in
  // RunningMakes.
  HRESULT MakeTitleShow(IUnknown* ai, ZDShowTL* show) override { return MakeTextShow(25, ai, show); }
  HRESULT MakeCreditsShow(IUnknown* ai, ZDShowTL* show) override { return MakeTextShow(26, ai, show); }
  HRESULT GetPostMakeStatusData(DWORD bit, LONG reserved, LONG* value) override {
    if (value) *value = 0;
    return outside_call(kName, 27, outside_args(static_cast<LONGLONG>(bit), reserved));
  }

  void SetBlockMakes(bool block) override {
    std::lock_guard lock(mutex_);
    block_ = block;
    // Clearing the flag must wake waiting makes, since they sleep until notified. Setting it needs
    // no wake-up. Makes and held aborts sleep on the same condition variable, so notify_all is
    // used: notify_one might pick a waiter whose condition has not changed.
    if (!block) wake_.notify_all();
  }
  int RunningMakes() override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void SetShowModel(const StandinTimelineModel& model) override {
    std::lock_guard lock(mutex_);
    showModel_ = model;
  }
  void SetTextShowVisual(bool give) override {
    std::lock_guard lock(mutex_);
    textVisual_ = give;
  }
  void SetIgnoreAbort(bool ignore) override {
    std::lock_guard lock(mutex_);
    ignoreAbort_ = ignore;
  }
  void SetHoldAborts(bool hold) override {
    std::lock_guard lock(mutex_);
    holdAborts_ = hold;
    // Releases every caller held in Abort. Blocked makes wake too, find their own condition
    // unchanged and sleep again.
    if (!hold) wake_.notify_all();
  }
  int HeldAborts() override {
    std::lock_guard lock(mutex_);
    return heldAborts_;
  }
  void SetTimelineModel(const StandinTimelineModel& model) override {
    std::lock_guard lock(mutex_);
    timelineModel_ = model;
  }
  void SetTimelineModelForNewStyles(const StandinTimelineModel& model) override {
    NewStyleModel& fresh = newStyleModel();
    std::lock_guard lock(fresh.mutex);
    fresh.timeline = model;
  }

 private:
  // A title or credits show: the pair's visual object is one the style keeps (none when the
  // test asked for none).
  HRESULT MakeTextShow(int slot, IUnknown* ai, ZDShowTL* show) {
    HRESULT hr = outside_call(kName, slot, outside_args(static_cast<LONG>(ai != nullptr)));
    if (FAILED(hr)) return hr;
    if (!show) return E_POINTER;
    std::lock_guard lock(mutex_);
    // The slot number also selects the length: 25 is the title show with 4 seconds, and the
    // credits show gets 3. Without a visual object to give, the call still succeeds and leaves the
    // pair as it was.
    if (textVisual_ && !show->visual) {
      show->visual = NewShowVisual(slot == 25 ? kTitleShowSeconds : kCreditsShowSeconds);
    }
    return S_OK;
  }
  // A show's visual object over [0, seconds], the engine stand-in's, kept by the style.
  FObject* NewShowVisual(double seconds) {
    // Both objects arrive retained. The timeline's reference is given up at once, while the
    // visual's goes into visuals_ until the destructor. The caller must hold mutex_, which
    // protects that list.
    FObject* timeline = nullptr;
    FObject* visual = nullptr;
    ORBStandinMakeShow(0.0, seconds, &timeline, &visual);
    FRelease(timeline);
    visuals_.push_back(visual);
    return visual;
  }
  // False when the make was aborted.
  bool Wait() {
    std::unique_lock lock(mutex_);
    ++running_;
    // Returns at once when blocking is off. An abort that arrived before this point also satisfies
    // the condition, so it is not lost if it beats the make to the wait.
    wake_.wait(lock, [&] { return !block_ || aborted_; });
    --running_;
    const bool go_on = !aborted_;
    // One abort ends one make. Resetting the flag here keeps the next make from being aborted by
    // it too, even when BeginMake is not called in between.
    aborted_ = false;
    return go_on;
  }
  // Guards the fields below, which are shared between the threads running makes, the callers of
  // Abort and the test. The condition variable is used with this mutex only.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool block_ = false, aborted_ = false;
  bool textVisual_ = true;
  bool ignoreAbort_ = false;
  bool holdAborts_ = false;
  int heldAborts_ = 0;
  float defaultDuration_ = 60.0f;
  StandinTimelineModel timelineModel_;
  int running_ = 0;
  std::vector<FObject*> visuals_;
  StandinTimelineModel showModel_;
};

// Differs from StandinStylePlain only in its map. Both inherit the IZDParameters methods, but a
// client reaches them only where the map lists the interface.
class StandinStyle : public ComObjectRoot, public StandinStyleBase {
 public:
  BEGIN_INTERFACE_MAP(StandinStyle)
  INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDParameters, IZDParameters)
  INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle)
  END_INTERFACE_MAP()
};

// Leaves IZDParameters out of the map, so a query for it fails although the base class implements
// it.
class StandinStylePlain : public ComObjectRoot, public StandinStyleBase {
 public:
  BEGIN_INTERFACE_MAP(StandinStylePlain)
  INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2)
  INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle)
  END_INTERFACE_MAP()
};

// A text module: logs every slot; its make gives an empty stand-in timeline. The text settings
// a make hands over are logged; the flags are kept (0 at creation). Its IZDParameters (offered
// by the module with multiple effects only) logs as "ZDTextParameters".
class StandinTextBase : public IZDTextModule2, public IZDParameters {
 public:
  static constexpr const char* kName = "ZDTextModule";
  // The flag decides whether SetTextFlags accepts ZD_FX_MULTIPLE. The interfaces offered are set
  // separately by each derived class's map, so the two have to be kept in step.
  explicit StandinTextBase(bool multiple) : multiple_(multiple) {}
  virtual ~StandinTextBase() = default;
  // Public so that MakeEngineText can set it after creation. GetTextInfo, BeginMake and
  // MakeTimeline write it to the log, which is how calls on several text objects are told apart.
  std::u16string name = u"standin text";
  STANDIN_RESERVED(3) STANDIN_RESERVED(6) STANDIN_RESERVED(8) STANDIN_RESERVED(10) STANDIN_RESERVED(12)
  STANDIN_RESERVED(14) STANDIN_RESERVED(17)
  HRESULT SetText(BSTR text) override { return outside_call(kName, 5, outside_arg(static_cast<const char16_t*>(text))); }
  HRESULT SetLogFont(BSTR font) override {
    return outside_call(kName, 7, outside_arg(static_cast<const char16_t*>(font)));
  }
  HRESULT SetColor(DWORD colour) override { return outside_call(kName, 9, outside_arg(static_cast<LONG>(colour))); }
  HRESULT SetBackgroundColor(DWORD colour) override {
    return outside_call(kName, 11, outside_arg(static_cast<LONG>(colour)));
  }
  HRESULT SetBackgroundImage(BSTR file) override {
    return outside_call(kName, 13, outside_arg(static_cast<const char16_t*>(file)));
  }
  // A word holding the animation flag is refused by a module without multiple effects.
  HRESULT SetTextFlags(DWORD flags) override {
    HRESULT hr = outside_call(kName, 15, outside_arg(static_cast<LONG>(flags)));
    if (FAILED(hr)) return hr;
    // A refused word is logged but not stored, not even in part, so GetTextFlags goes on giving
    // the last accepted flags.
    if ((flags & static_cast<DWORD>(ZD_FX_MULTIPLE)) && !multiple_) return E_NOTIMPL;
    flags_ = flags;
    return S_OK;
  }
  HRESULT GetTextFlags(DWORD* flags) override {
    HRESULT hr = outside_call(kName, 16, "");
    if (FAILED(hr)) return hr;
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
  }
  HRESULT SetStyleParam(BSTR id, float value) override {
    return outside_call("ZDTextParameters", 3, outside_args(static_cast<const char16_t*>(id), static_cast<double>(value)));
  }
  HRESULT Reserved4() override { return outside_call("ZDTextParameters", 4, ""), E_NOTIMPL; }
  HRESULT BeginStyleParams() override { return outside_call("ZDTextParameters", 5, ""); }
  HRESULT GetTextInfo(BSTR* internalName, BSTR* info1, BSTR* info2) override {
    HRESULT hr = outside_call(kName, 4, outside_arg(name.c_str()));
    if (FAILED(hr)) return hr;
    if (!internalName || !info1 || !info2) return E_POINTER;
    *internalName = SysAllocString(name.c_str());
    *info1 = SysAllocString(u"");
    *info2 = SysAllocString(u"");
    return S_OK;
  }
  HRESULT BeginMake() override { return outside_call(kName, 18, outside_arg(name.c_str())); }
  HRESULT SetOutputFormat(ZDVideoFormatRecord, ZDAudioFormatRecord) override { return outside_call(kName, 19, ""); }
  HRESULT MakeTimeline(IAMTimeline** timeline, LONG preview) override {
    // The name and the preview value are logged before anything can fail. Unlike a style's
    // MakeTimeline, this one neither waits nor can be aborted.
    HRESULT hr = outside_call(kName, 20, outside_args(name.c_str(), preview));
    if (FAILED(hr)) return hr;
    if (!timeline) return E_POINTER;
    *timeline = StandinCreateTimeline(StandinTimelineModel{});
    return hr;  // a scripted success code (S_FALSE) as it came
  }
  HRESULT SetLocale(ULONG lcid) override { return outside_call(kName, 21, outside_arg(static_cast<LONG>(lcid))); }

 private:
  bool multiple_;
  DWORD flags_ = 0;
};

class StandinTextModule : public ComObjectRoot, public StandinTextBase {
 public:
  StandinTextModule() : StandinTextBase(true) {}
  BEGIN_INTERFACE_MAP(StandinTextModule)
  INTERFACE_ENTRY(IID_IZDTextModule, IZDTextModule2)
  INTERFACE_ENTRY(IID_IZDTextModule2, IZDTextModule2)
  INTERFACE_ENTRY(IID_IZDParameters, IZDParameters)
  END_INTERFACE_MAP()
};

class StandinTextModulePlain : public ComObjectRoot, public StandinTextBase {
 public:
  StandinTextModulePlain() : StandinTextBase(false) {}
  BEGIN_INTERFACE_MAP(StandinTextModulePlain)
  INTERFACE_ENTRY(IID_IZDTextModule, IZDTextModule2)
  END_INTERFACE_MAP()
};

// An engine text object: a text module named after its style.
IZDTextModule* MakeEngineText(const std::u16string& name) {
  // Creates the module with multiple effects and returns it with one reference, which belongs to
  // the caller. A null return means that creation failed.
  IZDTextModule* text = nullptr;
  if (FAILED(ComCreateInstance<StandinTextModule>(nullptr, IID_IZDTextModule, reinterpret_cast<void**>(&text))))
    return nullptr;
  // The map hands out the IZDTextModule2 base under this IID, so the pointer is cast back by the
  // same route. The static casts also adjust the address, which the class's several bases make
  // necessary.
  static_cast<StandinTextModule*>(static_cast<IZDTextModule2*>(text))->name = name;
  return text;
}

// The engine style configuration object: a style once a module folder is loaded.
class StandinStyleConfig : public ComObjectRoot, public StandinStyleBase, public IZDStyleConfig {
 public:
  using InterfaceMapClass = StandinStyleConfig;
  // The set offered before a folder is loaded: configuration and test control only. A test can
  // thus set up models and switches before LoadModule.
  static const InterfaceEntry* interface_map() {
    static const InterfaceEntry entries[] = {INTERFACE_ENTRY(IID_IZDStyleConfig, IZDStyleConfig)
                                                 INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle){nullptr, nullptr}};
    return entries;
  }
  // The set for a loaded style whose "data.scm" holds the line "parameters=0".
  static const InterfaceEntry* loaded_plain_map() {
    static const InterfaceEntry entries[] = {
        INTERFACE_ENTRY(IID_IZDStyleConfig, IZDStyleConfig) INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
        INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2) INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle){nullptr, nullptr}};
    return entries;
  }
  static const InterfaceEntry* loaded_map() {
    static const InterfaceEntry entries[] = {
        INTERFACE_ENTRY(IID_IZDStyleConfig, IZDStyleConfig) INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
        INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2) INTERFACE_ENTRY(IID_IZDParameters, IZDParameters)
        INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle){nullptr, nullptr}};
    return entries;
  }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    // folder_ doubles as the loaded mark. The map is chosen anew at each query, so the same object
    // answers more interfaces once LoadModule has filled it.
    return query_map(this, folder_.empty() ? interface_map() : parameters_ ? loaded_map() : loaded_plain_map(), riid,
                     ppv);
  }

  HRESULT LoadModule(BSTR folder) override {
    HRESULT hr = outside_call("ZDStyleConfig", 3, outside_arg(folder));
    if (FAILED(hr)) return hr;
    std::string path = folder ? platform_utf16_to_utf8(std::u16string(folder, SysStringLen(folder))) : "";
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // Splits off the last path component, accepting both separators. "/modules/S01/" has already
    // lost its trailing slash, so the leaf is "S01"; a path without separators is the leaf itself.
    const size_t cut = path.find_last_of("/\\");
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    // The comparison is case-sensitive, so "s01" is refused. The empty check covers a null folder
    // and a path made only of slashes, and must come before the first character is read.
    if (leaf.empty() || leaf[0] != 'S') return E_INVALIDARG;
    std::ifstream scm(path + "/data.scm");
    // Every refusal happens before a field is changed, so a failed load leaves an earlier loaded
    // style as it was.
    if (!scm) return static_cast<HRESULT>(0x80070002u);
    std::string display, line;
    // An empty file still loads, with an empty display name.
    std::getline(scm, display);
    // Defaults are restored first, so that a second load does not inherit the ID, text name or
    // parameter setting of the previous folder.
    id_ = 2;
    text_.clear();
    parameters_ = true;
    // Optional further lines: "id=N", "text=NAME" (the title and credits objects' name) and
    // "parameters=0" (no IZDParameters).
    while (std::getline(scm, line)) {
      // rfind with position 0 tests only for a prefix. "id=7" gives 7, while text that is not a
      // number gives 0. If a key appears twice, the later line wins.
      if (line.rfind("id=", 0) == 0) id_ = std::atol(line.c_str() + 3);
      if (line.rfind("text=", 0) == 0) text_ = platform_utf8_to_utf16(line.substr(5));
      // The whole line must match, so a trailing space or carriage return would leave the
      // parameters on.
      if (line == "parameters=0") parameters_ = false;
    }
    // Setting the folder name is what switches the object to the loaded maps, and the leaf check
    // above guarantees that it is not empty.
    folder_ = platform_utf8_to_utf16(leaf);
    display_ = platform_utf8_to_utf16(display);
    return S_OK;
  }
  HRESULT GetStyleInfo(LONG* id, BSTR* name, BSTR* display, BSTR* description, BSTR* icon, BSTR* sample) override {
    // The folder name is logged as well, so that calls on different loaded styles can be told
    // apart.
    HRESULT hr = outside_call(kName, 13, outside_arg(folder_.c_str()));
    if (FAILED(hr)) return hr;
    *id = id_;
    *name = SysAllocString(folder_.c_str());
    *display = SysAllocString(display_.c_str());
    *description = SysAllocString(u"");
    *icon = SysAllocString(u"");
    *sample = SysAllocString(u"");
    return S_OK;
  }
  HRESULT GetTitleObject(IZDTextModule** title) override { return Text(23, u" title", title); }
  HRESULT GetCreditsObject(IZDTextModule** credits) override { return Text(24, u" credits", credits); }

 private:
  // Folder "S01" without a "text=" line gives "S01 title" and "S01 credits"; with "text=Intro"
  // both objects are named "Intro". A new object is made on each call, and its reference goes to
  // the caller. Inside this class the name hides the free function Text.
  HRESULT Text(int slot, const char16_t* part, IZDTextModule** out) {
    HRESULT hr = outside_call(kName, slot, outside_arg(folder_.c_str()));
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(hr)) return hr;
    *out = MakeEngineText(text_.empty() ? folder_ + part : text_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::u16string folder_, display_, text_;
  LONG id_ = 2;
  bool parameters_ = true;
};

// Ties each class ID to the function that creates its object. The same table serves both the
// server exports and the registration below.
const CFactoryTemplate kTemplates[] = {
    {u"Analysis information stand-in", &CLSID_ZDAnalysisInfo, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinAnalysisInfo>},
    {u"Component style stand-in", &CLSID_StandinStyle, nullptr, nullptr, nullptr, &ComCreateInstance<StandinStyle>},
    {u"Component style stand-in without parameters", &CLSID_StandinStylePlain, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinStylePlain>},
    {u"Style configuration stand-in", &CLSID_ZDStyleConfig, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinStyleConfig>},
    {u"Component text module stand-in", &CLSID_StandinTextModule, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinTextModule>},
    {u"Component text module stand-in without its newer interface", &CLSID_StandinTextModulePlain, nullptr, nullptr,
     nullptr, &ComCreateInstance<StandinTextModulePlain>},
};
// Must equal the number of entries in kTemplates, and has to be changed whenever an entry is added
// or removed.
constexpr int kCount = 6;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // Registers the whole table with the threading model "Both", which lets COM create the objects
  // directly in either kind of apartment. Calls can therefore arrive on several threads, which the
  // style's mutex allows for.
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
