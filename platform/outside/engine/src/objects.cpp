// The stand-in engine media source and its control object.
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "com/object.h"
#include "com/server.h"
#include "engine_standin/control.h"
#include "outside/recording.h"
#include "outside/single_object.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// Keeps one StandinMediaModel per media source, which the interface calls fill and read back. A
// new object copies the shared defaults that the control sets, and from then on its model is its
// own. An interface call locks mutex_, reports its slot and arguments to outside_call, and uses
// the model only if that succeeds; the private helpers such as Set and Get hold this pattern.
// Model and SetModel read or replace the whole model without being logged. Strings are copied in,
// so the model does not depend on the caller's BSTRs.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

struct Shared {
  std::mutex mutex;
  StandinMediaModel defaults;
  // Atomic, so FinalRelease and the control's Live can use it without the mutex.
  std::atomic<int> live{0};
};
Shared& shared() {
  static Shared s;
  return s;
}

// Asks the file system on each call, so the answer follows the file as it is written. A missing
// file, a directory and a file of 0 bytes all give false.
bool FileHasContent(const std::u16string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(platform_utf16_to_utf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The face name up to its NUL, at most its 32 characters.
std::u16string FaceName(const LOGFONTW& font) {
  // The bound is tested before the character, so a name that fills the whole array without a NUL
  // is not read past its end.
  size_t n = 0;
  while (n < LF_FACESIZE && font.lfFaceName[n]) ++n;
  return std::u16string(font.lfFaceName, n);
}

// The floats are widened, so the log receives the float's exact value: 0.1f arrives as about
// 0.1000000015, not 0.1.
std::string RangeArgs(float a, float b) { return outside_args(static_cast<double>(a), static_cast<double>(b)); }

// Calls on one object run one at a time, and outside_call is made inside the lock, so the order of
// its logged calls is also the order of its model changes.
class StandinMediaSource : public ComObjectRoot, public IZDMediaSource, public IStandinMediaSource {
 public:
  static constexpr const char* kName = "ZDMediaSource";
  BEGIN_INTERFACE_MAP(StandinMediaSource)
  INTERFACE_ENTRY(IID_IZDMediaSource, IZDMediaSource)
  INTERFACE_ENTRY(IID_IStandinMediaSource, IStandinMediaSource)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct() {
    std::lock_guard lock(shared().mutex);
    // A copy, so a later SetDefaultModel or Reset does not reach objects that already exist.
    m_ = shared().defaults;
    ++shared().live;
    return S_OK;
  }
  void FinalRelease() { --shared().live; }

  // Returns a copy made under the lock, so a test can look at it while other threads go on
  // calling.
  StandinMediaModel Model() override {
    std::lock_guard lock(mutex_);
    return m_;
  }
  // Replaces everything, including what earlier calls recorded. To change one field, take Model(),
  // edit it and set it back; calls made in between are lost.
  void SetModel(const StandinMediaModel& model) override {
    std::lock_guard lock(mutex_);
    m_ = model;
  }

  HRESULT SetSourceType(DWORD type) override {
    return Set(3, outside_arg(static_cast<LONG>(type)), [&] { m_.type = type; });
  }
  HRESULT SetDescriptorFolder(BSTR folder) override {
    return Set(4, outside_arg(folder), [&] { m_.descriptorFolder = Text(folder); });
  }
  HRESULT OpenMedia(BSTR file) override { return Set(5, outside_arg(file), [&] { m_.mediaFile = Text(file); }); }
  HRESULT SetUniqueID(LONG id) override { return Set(6, outside_arg(id), [&] { m_.uniqueID = id; }); }
  HRESULT GetUniqueID(LONG* id) override { return Get(7, id, [&] { return m_.uniqueID; }); }
  HRESULT AddHighlight(float start, float end) override {
    return Set(8, RangeArgs(start, end), [&] { m_.highlights.push_back({start, end, 0}); });
  }
  HRESULT GetHighlightCount(LONG* count) override {
    return Get(9, count, [&] { return static_cast<LONG>(m_.highlights.size()); });
  }
  HRESULT GetShotCount(LONG* count) override {
    return Get(10, count, [&] { return static_cast<LONG>(m_.shots.size()); });
  }
  HRESULT GetShotBound(LONG index, float* seconds) override {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 11, outside_arg(index));
    // The null check comes after the call is logged but before its result is looked at, so a null
    // pointer gives E_POINTER even when the call was set to fail.
    if (!seconds) return E_POINTER;
    if (FAILED(hr)) return hr;
    // Valid indexes run from 0 to size - 1: with three shots, 2 is answered, while 3 and -1 give
    // E_INVALIDARG and leave *seconds untouched.
    if (index < 0 || static_cast<size_t>(index) >= m_.shots.size()) return E_INVALIDARG;
    *seconds = m_.shots[index];
    return S_OK;
  }
  HRESULT GetHighlight(LONG index, float* start, float* end) override {
    return GetRange(12, m_.highlights, index, start, end, nullptr);
  }
  HRESULT RemoveHighlight(DWORD a, DWORD b) override {
    return Set(13, outside_args(static_cast<LONG>(a), static_cast<LONG>(b)), [&] {
      // The two arguments are only logged; whatever they are, the first highlight goes. The test
      // is needed because erasing from an empty vector is undefined, so an empty list just
      // succeeds.
      if (!m_.highlights.empty()) m_.highlights.erase(m_.highlights.begin());
    });
  }
  HRESULT AddExclusion(float start, float end) override {
    return Set(14, RangeArgs(start, end), [&] { m_.exclusions.push_back({start, end, 0}); });
  }
  HRESULT SetLoadOption(DWORD option) override {
    return Set(15, outside_arg(static_cast<LONG>(option)), [&] { m_.loadOption = option; });
  }
  HRESULT GetAnalysisState(LONG* state) override {
    // A state of 0 or more in the model wins and the file is not looked at. With -1 the file is
    // checked anew on each poll, so the answer turns from 1 to 0 once the descriptor has content.
    return Get(16, state, [&]() -> LONG {
      if (m_.analysisState >= 0) return m_.analysisState;
      return FileHasContent(m_.descriptorFile) ? LONG{0} : LONG{1};
    });
  }
  HRESULT GetDuration(float* seconds) override { return Get(17, seconds, [&] { return m_.duration; }); }
  HRESULT GetFramerate(double* rate) override { return Get(18, rate, [&] { return m_.framerate; }); }
  HRESULT GetHistEntryCount(LONG* count) override {
    return Get(19, count, [&] { return static_cast<LONG>(m_.histogram.size()); });
  }
  HRESULT GetHistEntryTime(LONG entry, float* seconds) override {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 20, outside_arg(entry));
    if (!seconds) return E_POINTER;
    if (FAILED(hr)) return hr;
    if (entry < 0 || static_cast<size_t>(entry) >= m_.histogram.size()) return E_INVALIDARG;
    *seconds = m_.histogram[entry].time;
    return S_OK;
  }
  // The last argument picks the list in this and the next three methods: true for cvalues, false
  // for ivalues.
  HRESULT GetCValueCount(LONG entry, LONG* count) override { return ValueCount(21, entry, count, true); }
  HRESULT GetCValue(LONG entry, ULONG index, LONG* value) override { return Value(22, entry, index, value, true); }
  HRESULT GetIValueCount(LONG entry, LONG* count) override { return ValueCount(23, entry, count, false); }
  HRESULT GetIValue(LONG entry, ULONG index, LONG* value) override { return Value(24, entry, index, value, false); }
  HRESULT SetDescriptorFile(BSTR file) override {
    return Set(25, outside_arg(file), [&] { m_.descriptorFile = Text(file); });
  }
  HRESULT SetAspectRatio(LONG code) override { return Set(26, outside_arg(code), [&] { m_.aspect = code; }); }
  HRESULT AddSyncSoundHighlight(float start, float end, double level) override {
    // The level is joined on by hand because RangeArgs covers only the two floats.
    return Set(27, RangeArgs(start, end) + ", " + outside_arg(level),
               [&] { m_.syncSound.push_back({start, end, level}); });
  }
  HRESULT GetSyncSoundHighlightCount(LONG* count) override {
    return Get(28, count, [&] { return static_cast<LONG>(m_.syncSound.size()); });
  }
  HRESULT GetSyncSoundHighlight(LONG index, float* start, float* end, double* level) override {
    return GetRange(29, m_.syncSound, index, start, end, level);
  }
  HRESULT ClearSyncSoundHighlights() override { return Set(30, "", [&] { m_.syncSound.clear(); }); }
  // Only a reference to the list is passed, so nothing is read before AddTo has locked. SetModel
  // assigns into m_ rather than replacing it, so the reference stays valid.
  HRESULT AddCaptionHighlight(CaptionRecord record) override { return AddTo(31, m_.captionHighlights, record); }
  HRESULT GetCaptionHighlightCount(LONG* count) override {
    return Get(32, count, [&] { return static_cast<LONG>(m_.captionHighlights.size()); });
  }
  HRESULT GetCaptionHighlight(LONG index, CaptionRecord* record) override {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 33, outside_arg(index));
    if (!record) return E_POINTER;
    if (FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= m_.captionHighlights.size()) return E_INVALIDARG;
    const StandinEngineCaption& c = m_.captionHighlights[index];
    *record = c.record;
    // The stored record has a null text pointer, so a new string is allocated for each call and
    // belongs to the caller, who frees it with SysFreeString. If the allocation fails, the other
    // fields have already been filled in.
    record->text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
    return record->text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ClearCaptionHighlights() override { return Set(34, "", [&] { m_.captionHighlights.clear(); }); }
  HRESULT SetRange(float start, float stop) override {
    return Set(35, RangeArgs(start, stop), [&] {
      m_.rangeStart = start;
      m_.rangeStop = stop;
    });
  }
  HRESULT SetProxyFile(BSTR file) override {
    return Set(36, outside_arg(file), [&] {
      m_.proxyFile = Text(file);
      // Tells a proxy path set to an empty string apart from one that was never set.
      m_.proxySet = true;
    });
  }
  HRESULT SetStillMode(DWORD mode, DWORD reserved) override {
    // The reserved value goes to the log only; the model does not keep it.
    return Set(37, outside_args(static_cast<LONG>(mode), static_cast<LONG>(reserved)), [&] { m_.stillMode = mode; });
  }
  HRESULT SetOrientation(double degrees, DWORD reserved) override {
    return Set(38, outside_arg(degrees) + ", " + outside_arg(static_cast<LONG>(reserved)),
               [&] { m_.orientation = degrees; });
  }
  HRESULT AddCaption(CaptionRecord record) override { return AddTo(39, m_.captions, record); }
  HRESULT GetCaptionCount(LONG* count) override {
    return Get(40, count, [&] { return static_cast<LONG>(m_.captions.size()); });
  }
  HRESULT GetCaption(LONG index, BSTR* text) override {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 41, outside_arg(index));
    if (!text) return E_POINTER;
    if (FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= m_.captions.size()) return E_INVALIDARG;
    const std::u16string& t = m_.captions[index].text;
    *text = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
    // An empty caption still gives a non-null string of length 0, so null here means the
    // allocation failed.
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ClearCaptions() override { return Set(42, "", [&] { m_.captions.clear(); }); }
  HRESULT SetMinImageDuration(float seconds) override {
    return Set(43, outside_arg(static_cast<double>(seconds)), [&] { m_.minImageDuration = seconds; });
  }
  HRESULT GetDescriptorTargetRectCount(LONG* count, DWORD reserved) override {
    // Written out instead of using Get because the reserved argument has to be logged, and Get
    // logs none.
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 44, outside_arg(static_cast<LONG>(reserved)));
    if (!count) return E_POINTER;
    if (SUCCEEDED(hr)) *count = static_cast<LONG>(m_.descriptorRects.size());
    return hr;
  }
  HRESULT GetDescriptorTargetRect(LONG index, float* x1, float* y1, float* x2, float* y2, double* bearing,
                                  DWORD reserved) override {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, 45, outside_args(index, static_cast<LONG>(reserved)));
    if (FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= m_.descriptorRects.size()) return E_INVALIDARG;
    const StandinEngineRect& r = m_.descriptorRects[index];
    // Each output is optional, so a caller may ask for the bearing alone. The rectangle's mode has
    // no output here and can be seen only through Model().
    if (x1) *x1 = r.x1;
    if (y1) *y1 = r.y1;
    if (x2) *x2 = r.x2;
    if (y2) *y2 = r.y2;
    if (bearing) *bearing = r.bearing;
    return S_OK;
  }
  HRESULT AppendTargetRect(float x1, float y1, float x2, float y2, double bearing, DWORD mode) override {
    return Set(46,
               outside_args(static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                            static_cast<double>(y2), bearing) +
                   ", " + outside_arg(static_cast<LONG>(mode)),
               [&] { m_.appendedRects.push_back({x1, y1, x2, y2, bearing, mode}); });
  }
  HRESULT ResetTargetRects(DWORD mode) override {
    return Set(47, outside_arg(static_cast<LONG>(mode)), [&] {
      // Clears only the rectangles appended by the caller; descriptorRects, which the test
      // supplies, are left alone.
      m_.appendedRects.clear();
      m_.resetMode = mode;
    });
  }
  HRESULT ApplyTargetRects(DWORD mode) override {
    // Records the mode and nothing more; the appended rectangles stay in the model for the test to
    // read.
    return Set(48, outside_arg(static_cast<LONG>(mode)), [&] { m_.appliedMode = mode; });
  }

 private:
  // Logs the call; on success applies the change to the model.
  template <typename F>
  HRESULT Set(int slot, const std::string& args, F change) {
    // `change` runs with the lock held, so it must not call another method that locks mutex_. The
    // arguments were already formatted by the caller, and hr is returned as it came, so a success
    // code other than S_OK gets through.
    std::lock_guard lock(mutex_);
    const HRESULT hr = outside_call(kName, slot, args);
    if (SUCCEEDED(hr)) change();
    return hr;
  }
  template <typename T, typename F>
  HRESULT Get(int slot, T* out, F value) {
    std::lock_guard lock(mutex_);
    const HRESULT hr = outside_call(kName, slot, "");
    // As in GetShotBound, a null pointer outranks a scripted failure. On failure *out keeps its
    // old value, and `value` is not run.
    if (!out) return E_POINTER;
    if (SUCCEEDED(hr)) *out = value();
    return hr;
  }
  // Serves highlights and sync-sound ranges alike. Unlike Get, it treats each output as optional,
  // so no E_POINTER arises; GetHighlight passes null for the level, which plain highlights do not
  // carry.
  HRESULT GetRange(int slot, const std::vector<StandinTimeRange>& list, LONG index, float* start, float* end,
                   double* level) {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, slot, outside_arg(index));
    if (FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return E_INVALIDARG;
    if (start) *start = list[index].start;
    if (end) *end = list[index].end;
    if (level) *level = list[index].level;
    return S_OK;
  }
  HRESULT AddTo(int slot, std::vector<StandinEngineCaption>& list, const CaptionRecord& record) {
    std::lock_guard lock(mutex_);
    const std::u16string text = Text(record.text);
    // The temporary strings behind the c_str() pointers live until this whole statement ends, so
    // they are valid during the call. The caption is logged even if the call then fails and
    // nothing is stored.
    const HRESULT hr = outside_call(kName, slot,
                                    outside_args(text.c_str(), record.start, record.end) + ", " +
                                        outside_arg(static_cast<LONG>(record.color)) + ", " +
                                        outside_arg(FaceName(record.font).c_str()));
    if (FAILED(hr)) return hr;
    StandinEngineCaption c{text, record};
    // The copied record still points at the caller's string, which may be freed after the call.
    // The text lives in c.text instead, and the getters allocate a fresh string from it.
    c.record.text = nullptr;
    list.push_back(c);
    return hr;
  }
  HRESULT ValueCount(int slot, LONG entry, LONG* count, bool c) {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, slot, outside_arg(entry));
    if (!count) return E_POINTER;
    if (FAILED(hr)) return hr;
    // An unknown entry is an error, while a known entry with no values succeeds with a count of 0.
    if (entry < 0 || static_cast<size_t>(entry) >= m_.histogram.size()) return E_INVALIDARG;
    *count = static_cast<LONG>((c ? m_.histogram[entry].cvalues : m_.histogram[entry].ivalues).size());
    return S_OK;
  }
  HRESULT Value(int slot, LONG entry, ULONG index, LONG* value, bool c) {
    std::lock_guard lock(mutex_);
    HRESULT hr = outside_call(kName, slot, outside_args(entry, static_cast<LONG>(index)));
    if (!value) return E_POINTER;
    if (FAILED(hr)) return hr;
    if (entry < 0 || static_cast<size_t>(entry) >= m_.histogram.size()) return E_INVALIDARG;
    const std::vector<LONG>& v = c ? m_.histogram[entry].cvalues : m_.histogram[entry].ivalues;
    // index is unsigned, so no test for negatives is needed: 0xFFFFFFFF is logged as -1 by the
    // cast above but fails here as too large.
    if (index >= v.size()) return E_INVALIDARG;
    *value = v[index];
    return S_OK;
  }

  // Guards m_ for the interface calls and for Model and SetModel. It is separate from
  // shared().mutex, which guards the defaults.
  std::mutex mutex_;
  StandinMediaModel m_;
};

// Holds no state of its own; it works on shared(), so its effect does not depend on which control
// object is used.
class EngineControl : public OutsideSingleObject<IStandinEngineControl, &IID_IStandinEngineControl> {
 public:
  void SetDefaultModel(const StandinMediaModel& model) override {
    std::lock_guard lock(shared().mutex);
    shared().defaults = model;
  }
  int Live() override { return shared().live; }
  // Puts back the defaults for objects made later. Existing media sources keep their models, and
  // the live count is not changed.
  void Reset() override { SetDefaultModel(StandinMediaModel{}); }
};

HRESULT CreateControl(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* control = new (std::nothrow) EngineControl;
  if (!control) return E_OUTOFMEMORY;
  // On success the caller's reference is the one QueryInterface added; Release then gives up the
  // creation reference, and if the interface was refused it gives up the only one.
  const HRESULT hr = control->QueryInterface(riid, ppv);
  control->Release();
  return hr;
}

// Media sources are made by ComCreateInstance, while the control needs its own function because it
// is built on OutsideSingleObject.
const CFactoryTemplate kTemplates[] = {
    {u"Engine media source stand-in", &CLSID_ZDMediaSource, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinMediaSource>},
    {u"Engine media source stand-in control", &CLSID_StandinEngineControl, nullptr, nullptr, nullptr, &CreateControl},
};
// Has to be raised with each row added above; the exports and the registration both take it as the
// table's length.
constexpr int kCount = 2;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // "Both" is COM's threading model for classes that may be created in either kind of apartment,
  // so calls can come from several threads, and the locks above matter.
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
