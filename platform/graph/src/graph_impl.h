// The filter graph manager's object, shared by its stages: the filter list and connection
// (graph.cpp), intelligent connection and rendering (connect.cpp), state and events (control.cpp)
// and seeking (seeking.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/pins.h"
#include "graph/file_errors.h"
#include "graph/graph.h"

namespace zandu::graph {

// A reference held for the scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // takes over a reference
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** out() {
    reset();
    return &p_;
  }
  void** void_out() { return reinterpret_cast<void**>(out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// Pins of a filter in enumeration order (each with a reference).
std::vector<Ref<IPin>> PinsOf(IBaseFilter* filter);
PIN_DIRECTION DirectionOf(IPin* pin);
// The filter owning a pin (with a reference), null when the pin does not say.
Ref<IBaseFilter> FilterOf(IPin* pin);
// The peer of a connected pin, null when unconnected.
Ref<IPin> PeerOf(IPin* pin);
// The identity (IUnknown) of an object, for comparisons.
IUnknown* Identity(IUnknown* object);
// Major type of a pin's connection, else of its first enumerated type (GUID_NULL when none).
GUID MajorTypeOf(IPin* pin);

class FilterGraph : public CUnknown,
                    public IFilterGraph2,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaEventSink,
                    public IMediaSeeking,
                    public IMediaPosition,
                    public IMediaFilter {
 public:
  explicit FilterGraph(IUnknown* outer);
  ~FilterGraph() override;
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** e) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR play_list) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) override;
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }
  // IFilterGraph2
  HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override;
  HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) override;

  // IDispatch of the automation interfaces: not served.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
  HRESULT RenderFile(BSTR file) override { return RenderFile(file, nullptr); }
  HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override;

  // IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaEvent
  HRESULT GetEventHandle(OAEVENT* event) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) override;
  HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  // IMediaEventSink
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IMediaPosition (seconds)
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME* time) override;
  HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
  HRESULT put_Rate(double rate) override { return SetRate(rate); }
  HRESULT get_Rate(double* rate) override { return GetRate(rate); }
  HRESULT CanSeekForward(LONG* can) override;
  HRESULT CanSeekBackward(LONG* can) override;

  // Connects `out` to the input of the best registered filter that takes it (added to the graph
  // under its friendly name); VFW_E_CANNOT_CONNECT when none does.
  HRESULT ConnectToRegistered(IPin* out, IBaseFilter** added);

  // The graph's filters, in order of addition (references added).
  std::vector<Ref<IBaseFilter>> Filters();
  LONG FilterVersion() const { return version_.load(); }
  IFilterGraph* AsGraph() { return static_cast<IFilterGraph2*>(this); }

 private:
  struct Entry {
    IBaseFilter* filter = nullptr;  // one reference
    IUnknown* identity = nullptr;   // for comparisons, not counted
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR param1, param2;
  };

  bool Contains(IBaseFilter* filter);
  bool ContainsPinOwner(IPin* pin);
  bool Stopped() const { return state_.load() == State_Stopped; }
  // Filters ordered so that each comes before the filters upstream of it.
  std::vector<Ref<IBaseFilter>> DownstreamFirst();
  // Filters with a connected input and no connected output.
  std::vector<Ref<IBaseFilter>> Renderers();
  // The seeking interface serving each renderer: its own, else the nearest upstream output pin's.
  std::vector<Ref<IMediaSeeking>> Seekers();
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME start, bool given);
  HRESULT StopLocked();
  HRESULT GetStateUntil(DWORD milliseconds, FILTER_STATE* state);
  void DistributeClock(IReferenceClock* clock);
  REFERENCE_TIME ClockNow();
  void ResetCompletion(bool count_renderers);
  void Post(LONG code, LONG_PTR param1, LONG_PTR param2);
  // Runs a seek or rate change: a running graph is paused around it and runs again.
  template <class F>
  HRESULT WhilePaused(F change);
  REFERENCE_TIME StreamTime();
  // IMediaPosition over IMediaSeeking: a position read in seconds, a seek to seconds.
  HRESULT Seconds(HRESULT (FilterGraph::*get)(LONGLONG*), REFTIME* seconds);
  HRESULT SeekSeconds(REFTIME current, REFTIME stop, bool set_current);
  // The checks of a pin pair to connect: stopped, both in the graph, output to input.
  HRESULT CheckPair(IPin* out, IPin* in);
  // Tries each registered filter that may take `out`: created, added, `out` connected to one of
  // its free inputs, then `next` (S_OK keeps it); a candidate that fails is taken out again.
  template <class F>
  HRESULT TryCandidates(IPin* out, F next, HRESULT none);

  // Connection (connect.cpp).
  HRESULT ConnectThrough(IPin* out, IPin* in, int depth);
  HRESULT RenderPin(IPin* out, int depth, bool existing_only);
  HRESULT ContinueRender(IBaseFilter* filter, int depth, bool existing_only);
  // Renders each pin: the partial-render code of the whole, VFW_E_CANNOT_RENDER when none rendered.
  HRESULT RenderOutputs(const std::vector<Ref<IPin>>& outs, int depth, bool existing_only);

  // Graph changes, connections, state, clock and positions. Calls that filters may make from
  // their own threads (the list, and refusals while not stopped) do not wait for it: a state
  // change holds it while it waits for those threads.
  CCritSec lock_;
  std::mutex list_m_;  // filters_ (never held while calling a filter)
  std::vector<Entry> filters_;
  std::atomic<LONG> version_{1};
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IReferenceClock* clock_ = nullptr;
  bool clock_chosen_ = false;
  REFERENCE_TIME run_start_ = 0;      // clock time of stream time 0
  REFERENCE_TIME paused_at_ = 0;      // stream time when paused
  GUID time_format_ = TIME_FORMAT_MEDIA_TIME;
  double rate_ = 1.0;
  LONGLONG position_ = 0;             // media time at stream time 0

  std::mutex ev_m_;                   // events and completion; never held while calling filters
  std::condition_variable ev_cv_;
  std::deque<Event> events_;
  HANDLE ev_handle_ = nullptr;
  bool default_complete_ = true;
  std::vector<LONG_PTR> renderers_;   // the renderers counted at the start, as they send themselves
  std::vector<LONG_PTR> completed_;
  bool complete_posted_ = false;
  LONG completion_code_ = 0;          // EC_COMPLETE / EC_ERRORABORT / EC_USERABORT since the start
};

// A graph object's implementation behind its interfaces (null for a foreign graph).
FilterGraph* GraphOf(IUnknown* graph);

// The stock filters' factories.
HRESULT CreateAsyncReader(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateFileWriter(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateColorConverter(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateWaveParser(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateSystemClock(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateMediaDetector(IUnknown* outer, REFIID riid, void** ppv);

// Makes an object of a CUnknown class and hands out the asked interface.
template <class T, class... A>
HRESULT MakeObject(IUnknown* outer, REFIID riid, void** ppv, A&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T(outer, std::forward<A>(args)...);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace zandu::graph

namespace zandu::graph {
// A file name in the platform's text (UTF-8).
std::string PathOf(LPCWSTR file);
// Reads up to `length` bytes at `position` of a file: S_FALSE with *done short of it at the end.
HRESULT ReadAt(int fd, LONGLONG position, LONG length, BYTE* buffer, LONG* done);
// A copy of a wide text in task memory (null when out of memory).
LPWSTR TaskMemText(const std::u16string& text);
}  // namespace zandu::graph
