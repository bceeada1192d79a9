// The stand-in analysers: the analysis renderer, the picture analyser with its real EXIF
// reader (libexif) and the control object the tests script them through.
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <vector>

#include "analysers_standin/control.h"
#include "com/server.h"
#include "exif/orientation.h"
#include "outside/recording.h"
#include "outside/single_object.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

// Answers analyser calls from a script instead of analysing anything. The control stores a script
// in shared(), and each new analyser copies what it needs while being constructed, so a script
// must be set before the objects it is to steer are created. The analysers' operations pass
// through Touch, then outside_call, and change state only if that succeeds. A renderer is given
// its paths, writes placeholder files in Run, then moves one step per GetPositions poll until it
// queues an event for GetEvent. Finally released analysers wait in shared() until Reset deletes
// them.
std::string Utf8(BSTR b) { return b ? platform_utf16_to_utf8(std::u16string(b, SysStringLen(b))) : std::string(); }

// The module's shared state: the script and the released objects kept for counting.
struct Shared {
  std::mutex mutex;
  StandinAnalyserScript script;
  int live = 0;
  // Atomic because Touch raises it without taking the mutex that guards the other fields.
  std::atomic<int> callsAfterRelease{0};
  std::vector<IUnknown*> released;
};
Shared& shared() {
  static Shared s;
  return s;
}
// Returns a copy made under the lock, so a SetScript on another thread cannot change it halfway
// through the read.
StandinAnalyserScript CurrentScript() {
  std::lock_guard lock(shared().mutex);
  return shared().script;
}

void WritePlaceholder(const std::string& path, const char* what) {
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "zandu analyser stand-in: " << what << "\n";
}

// Reference counting of an analyser: the final release keeps the object (until the control's
// Reset) so that a later call is counted instead of reaching freed memory.
class AnalyserBase {
 public:
  virtual ~AnalyserBase() = default;

 protected:
  AnalyserBase() {
    std::lock_guard lock(shared().mutex);
    ++shared().live;
  }
  ULONG Add() { return ++refs_; }
  ULONG Drop(IUnknown* self) {
    const ULONG n = --refs_;
    // Nothing is deleted here. The object is marked dead, leaves the live count and is kept for
    // Reset, so Touch can still read dead_ when a late call arrives.
    if (n == 0) {
      dead_ = true;
      std::lock_guard lock(shared().mutex);
      --shared().live;
      shared().released.push_back(self);
    }
    return n;
  }
  // Every call starts here.
  void Touch() {
    // AddRef and Release do not come through here, so they are not counted after the final
    // release.
    if (dead_) ++shared().callsAfterRelease;
  }

 private:
  // Starts at 1 for the creator; Create drops that reference after its QueryInterface.
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> dead_{false};
};

// One reference count serves all three interfaces. mode_ and xml_ decide whether QueryInterface
// grants the two optional ones, which lets a test meet a renderer that lacks either.
class StandinRenderer final : public AnalyserBase, public IZDAnalysisRenderer, public IZDRenderMode, public IZDXmlConfig {
 public:
  static constexpr const char* kName = "ZDAnalysisRenderer";
  StandinRenderer(bool mode, bool xml) : mode_(mode), xml_(xml), script_(CurrentScript()) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    Touch();
    *ppv = nullptr;
    // IUnknown has to give the same pointer every time, because COM callers compare it to tell
    // whether two interfaces belong to one object. The cast names one base since IUnknown is
    // inherited through several.
    if (riid == IID_IUnknown || riid == IID_IZDAnalysisRenderer)
      *ppv = static_cast<IZDAnalysisRenderer*>(this);
    else if (riid == IID_IZDRenderMode && mode_)
      *ppv = static_cast<IZDRenderMode*>(this);
    else if (riid == IID_IZDXmlConfig && xml_)
      *ppv = static_cast<IZDXmlConfig*>(this);
    else
      return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(static_cast<IZDAnalysisRenderer*>(this)); }

  HRESULT Run() override {
    Touch();
    HRESULT hr = outside_call(kName, 3, "Run");
    if (FAILED(hr)) return hr;
    // The files are written from the paths and proxy switch as they stand now; changing those
    // later writes nothing until another Run. position_ and held_ are not reset, so another Run
    // goes on from where they are.
    std::lock_guard lock(mutex_);
    running_ = true;
    WritePlaceholder(descriptor_, "descriptor");
    if (proxyOn_) WritePlaceholder(proxy_, "proxy");
    return hr;
  }
  HRESULT Cancel() override {
    Touch();
    // The delay comes before mutex_ is taken, so other threads can go on polling during it.
    if (script_.cancelDelayMs) Sleep(script_.cancelDelayMs);
    HRESULT hr = outside_call(kName, 4, "Cancel");
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    // Code 2 is queued only if the analysis was running, so cancelling twice in a row gives one
    // event.
    if (running_) events_.push_back(2);
    running_ = false;
    return hr;
  }
  HRESULT GetEvent(LONG* code, LONG* param1, LONG* param2) override {
    Touch();
    HRESULT hr = outside_call(kName, 5, "GetEvent");
    if (FAILED(hr)) return hr;
    if (!code || !param1 || !param2) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (events_.empty()) return E_FAIL;  // none pending
    *code = events_.front();
    *param1 = *param2 = 0;
    events_.pop_front();
    return S_OK;
  }
  HRESULT GetState(LONG* state) override {
    Touch();
    HRESULT hr = outside_call(kName, 6, "GetState");
    if (FAILED(hr)) return hr;
    if (!state) return E_POINTER;
    std::lock_guard lock(mutex_);
    *state = running_ ? 2 : 0;
    // After an end or a Cancel this stays S_OK until GetEvent has taken the last event, then it is
    // E_FAIL again. *state is written in both cases.
    return running_ || !events_.empty() ? S_OK : E_FAIL;  // not ready before Run
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* length) override {
    Touch();
    HRESULT hr = outside_call(kName, 7, "GetPositions");
    if (FAILED(hr)) return hr;
    if (!current || !length) return E_POINTER;
    std::lock_guard lock(mutex_);
    // Polling drives the analysis, not time. With length 100, step 40, holdPolls 0 and an endCode,
    // the polls give 40, 80 and 100, and the third also queues the event. With holdPolls 2 the
    // fourth and fifth polls only raise held_ and the sixth queues it. An endCode of 0 queues
    // nothing, so the analysis runs until Cancel.
    if (running_) {
      if (position_ < script_.length) {
        position_ = std::min(script_.length, position_ + script_.step);
      } else if (held_ < script_.holdPolls) {
        ++held_;
      } else if (script_.endCode) {
        events_.push_back(script_.endCode);
        running_ = false;
      }
      // Ends the analysis in the same poll that reached the length when no hold is scripted.
      // Testing running_ again prevents a second event if the branch above has just queued one, as
      // happens with a length of 0.
      if (position_ == script_.length && script_.holdPolls == 0 && running_ && script_.endCode) {
        events_.push_back(script_.endCode);
        running_ = false;
      }
    }
    *current = position_;
    *length = script_.length;
    return S_OK;
  }
  HRESULT SetVideoInput(BSTR media, BSTR descriptor, LONG reserved) override {
    Touch();
    HRESULT hr = outside_call(kName, 8, outside_args(media, descriptor, reserved));
    if (SUCCEEDED(hr)) SetDescriptor(descriptor);
    return hr;
  }
  HRESULT SetAudioInput(BSTR media, BSTR descriptor) override {
    Touch();
    HRESULT hr = outside_call(kName, 9, outside_args(media, descriptor));
    // Video and audio input share descriptor_, so the later successful call decides which path Run
    // writes.
    if (SUCCEEDED(hr)) SetDescriptor(descriptor);
    return hr;
  }
  HRESULT EnableProxy(LONG enable) override {
    Touch();
    HRESULT hr = outside_call(kName, 10, outside_arg(enable));
    std::lock_guard lock(mutex_);
    if (SUCCEEDED(hr)) proxyOn_ = enable != 0;
    return hr;
  }
  HRESULT SetProxyFile(BSTR proxy) override {
    Touch();
    HRESULT hr = outside_call(kName, 11, outside_arg(proxy));
    std::lock_guard lock(mutex_);
    if (SUCCEEDED(hr)) proxy_ = Utf8(proxy);
    return hr;
  }
  HRESULT EnableThumbnails(LONG enable) override {
    Touch();
    return outside_call(kName, 12, outside_arg(enable));
  }
  HRESULT SetThumbnailSize(ULONG width, ULONG height) override {
    Touch();
    return outside_call(kName, 13, outside_args(static_cast<LONG>(width), static_cast<LONG>(height)));
  }
  HRESULT SetThumbnailFolder(BSTR folder) override {
    Touch();
    return outside_call(kName, 14, outside_arg(folder));
  }
  // IZDRenderMode.
  HRESULT SetMode(LONG mode) override {
    Touch();
    // Logged under its own object name with its own slot numbers; 3 is the first slot after the
    // three of IUnknown.
    return outside_call("ZDRenderMode", 3, outside_arg(mode));
  }
  // IZDXmlConfig.
  HRESULT SetConfigFile(BSTR path) override {
    Touch();
    return outside_call("ZDXmlConfig", 3, outside_arg(path));
  }

 private:
  // Locks mutex_ itself, so a caller must not hold it already: std::mutex cannot be locked twice
  // by one thread.
  void SetDescriptor(BSTR descriptor) {
    std::lock_guard lock(mutex_);
    descriptor_ = Utf8(descriptor);
  }
  const bool mode_, xml_;
  // Never changes after construction, which is why Cancel may read it without the lock.
  const StandinAnalyserScript script_;
  std::mutex mutex_;
  bool running_ = false, proxyOn_ = false;
  LONGLONG position_ = 0;
  int held_ = 0;
  std::deque<LONG> events_;
  std::string descriptor_, proxy_;
};

class StandinPictureAnalyser final : public AnalyserBase, public IZDPictureAnalyser, public IZDExifReader {
 public:
  static constexpr const char* kName = "ZDPictureAnalyser";
  StandinPictureAnalyser() : step_(CurrentScript().pictureStep) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    Touch();
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IZDPictureAnalyser)
      *ppv = static_cast<IZDPictureAnalyser*>(this);
    else if (riid == IID_IZDExifReader)
      *ppv = static_cast<IZDExifReader*>(this);
    else
      return E_NOINTERFACE;
    Add();
    return S_OK;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override { return Drop(static_cast<IZDPictureAnalyser*>(this)); }

  HRESULT SetMode(LONG mode) override {
    Touch();
    return outside_call(kName, 3, outside_arg(mode));
  }
  HRESULT Analyse(BSTR media, BSTR descriptor, double bearing) override {
    Touch();
    HRESULT hr = outside_call(kName, 4, outside_args(media, descriptor, bearing));
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    started_ = true;
    WritePlaceholder(Utf8(descriptor), "picture descriptor");
    return hr;
  }
  HRESULT GetProgress(double* progress) override {
    Touch();
    HRESULT hr = outside_call(kName, 5, "GetProgress");
    if (FAILED(hr)) return hr;
    if (!progress) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!started_) return E_FAIL;
    // Each successful poll adds one step, with no upper limit: a step of 0.4 gives 0.4, 0.8, 1.2.
    // Polls that returned earlier with an error do not advance it.
    progress_ += step_;
    *progress = progress_;
    return S_OK;
  }
  // IZDExifReader.
  HRESULT GetOrientation(BSTR file, double* degrees) override {
    Touch();
    HRESULT hr = outside_call("ZDExifReader", 3, outside_arg(file));
    if (FAILED(hr)) return hr;
    if (!degrees) return E_POINTER;
    if (!file) return E_INVALIDARG;
    // Opening the file first gives a file that cannot be opened its own error, distinct from the
    // negative result handled below.
    if (!std::ifstream(Utf8(file), std::ios::binary)) return static_cast<HRESULT>(0x80070002u);  // file not found
    // A negative result becomes 0.0 with S_FALSE, so a caller that tests only SUCCEEDED sees no
    // rotation; 90 comes back as 90.0 with S_OK.
    const int d = ExifOrientationDegrees(Utf8(file));
    *degrees = d < 0 ? 0.0 : d;
    return d < 0 ? S_FALSE : S_OK;
  }

 private:
  const double step_;
  std::mutex mutex_;
  bool started_ = false;
  double progress_ = 0.0;
};

class StandinControl final : public OutsideSingleObject<IStandinAnalyserControl, &IID_IStandinAnalyserControl> {
 public:
  void SetScript(const StandinAnalyserScript& script) override {
    std::lock_guard lock(shared().mutex);
    shared().script = script;
  }
  int Live() override {
    std::lock_guard lock(shared().mutex);
    return shared().live;
  }
  int CallsAfterRelease() override { return shared().callsAfterRelease; }
  // Analysers still in use keep their script copy and stay in the live count. Released ones are
  // destroyed, so no pointer to them may be used after this.
  void Reset() override {
    std::vector<IUnknown*> released;
    {
      std::lock_guard lock(shared().mutex);
      released.swap(shared().released);
      shared().script = StandinAnalyserScript{};
      shared().callsAfterRelease = 0;
    }
    // The list holds interface pointers. dynamic_cast finds the AnalyserBase of the same object,
    // whose virtual destructor then destroys the whole of it.
    for (IUnknown* object : released) delete dynamic_cast<AnalyserBase*>(object);
  }
};

// Creates the object (by `make`) and hands out the interface asked for.
template <auto Make>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = Make();
  // QueryInterface adds the caller's reference and Release drops the creator's. If an analyser
  // refuses the interface, that Release is its last, and the object goes straight to the released
  // list.
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}
template <bool Mode, bool Xml>
StandinRenderer* MakeRenderer() {
  return new StandinRenderer(Mode, Xml);
}
StandinPictureAnalyser* MakePictureAnalyser() { return new StandinPictureAnalyser; }
StandinControl* MakeControl() { return new StandinControl; }

const CFactoryTemplate kTemplates[] = {
    {u"Analysis renderer stand-in", &CLSID_StandinAnalysisRenderer, nullptr, nullptr, nullptr, &Create<&MakeRenderer<true, true>>},
    {u"Analysis renderer stand-in without its mode interface", &CLSID_StandinAnalysisRendererNoMode, nullptr,
     nullptr, nullptr, &Create<&MakeRenderer<false, true>>},
    {u"Analysis renderer stand-in without its configuration interface", &CLSID_StandinAnalysisRendererNoXml,
     nullptr, nullptr, nullptr, &Create<&MakeRenderer<true, false>>},
    {u"Picture analyser and EXIF reader stand-in", &CLSID_ZDExifReader, nullptr, nullptr, nullptr,
     &Create<&MakePictureAnalyser>},
    {u"Analyser stand-ins' control", &CLSID_StandinAnalyserControl, nullptr, nullptr, nullptr, &Create<&MakeControl>},
};
// Must match the number of rows above, since it is passed along with the table below.
constexpr int kCount = 5;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
