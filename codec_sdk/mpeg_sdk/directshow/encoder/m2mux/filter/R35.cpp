// The filter object: construction, the pin and program collections, the COM faces, the
// streaming state changes and the output thread.
#include "R35.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "FilterModule.h"
#include "FilterPageList.h"
#include "R35Ids.h"
#include "com/api.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace m2mux {

CUnknown* CR35::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (phr) *phr = S_OK;
  HRESULT hr = S_OK;
  CR35* f = new (std::nothrow) CR35(outer, &hr);
  if (!f) {
    if (phr) *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The object is returned even when hr holds a failure, so the caller has to look at phr as well
  // as at the pointer.
  if (phr) *phr = hr;
  return f;
}

CR35::CR35(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("R35Muxer", outer, &filterLock, CLSID_R35Muxer, phr), ConfigMuxerImpl(&params) {
  CreateParams();
  settings = params;
  // The output pin is made before the engine, which is constructed with a reference to it.
  output = std::make_unique<CPin_Out>(this, &filterLock, phr);
  engine = std::make_unique<CR35Engine>(settings, *output, *this, *this);
  workEvent = CreateEvent(TRUE, FALSE);
  initialDataEvent = CreateEvent(TRUE, FALSE);
  aacStreamType = dlog::ReadRegistryDword(HKEY_CURRENT_USER, dlog::kRegistryKey, "AAC stream_id", 15);
  // The program comes first because AddInputPin without a program puts its pin into the front one.
  // From here until teardown the filter keeps at least one program and one input.
  AddProgram();
  AddInputPin(-1, nullptr);
}

CR35::~CR35() {
  // The flag is set before the two events, so that the output thread, woken from either of its
  // waits, finds it and leaves. Close then waits for the thread to end, and only after that are
  // the pins it uses taken apart.
  stopRequest.store(true);
  if (ThreadExists()) {
    if (initialDataEvent) SetEvent(initialDataEvent);
    NotifyDataArrived();
    Close();
  }
  // This lifts the rule that the last input and the last program stay, without which the two loops
  // below would not end.
  tearingDown = true;
  while (!inputs.empty()) RemoveInputPin(inputs.back());
  while (!programs.empty()) RemoveProgram(programs.back());
  // RemoveStream only parks pins in this list; they are deleted here.
  for (CPin_In* pin : retiredInputs) delete pin;
  retiredInputs.clear();
  if (workEvent) CloseHandle(workEvent);
  if (initialDataEvent) CloseHandle(initialDataEvent);
  output.reset();
}

HRESULT CR35::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IModuleConfig)
    return GetInterface(static_cast<IModuleConfig*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CR35::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_R35Muxer;
  return S_OK;
}

int CR35::GetPinCount() {
  // Number 0 is the output and visible inputs count from 1; internal pins are skipped here and in
  // GetPin alike. With a visible, an internal and a visible input the count is 3, and GetPin(2)
  // returns the last of them.
  int n = 1;
  for (CPin_In* p : inputs)
    if (!p->Internal()) ++n;
  return n;
}

CBasePin* CR35::GetPin(int n) {
  if (n == 0) return output.get();
  if (n < 0) return nullptr;
  int k = 0;
  for (CPin_In* p : inputs)
    if (!p->Internal() && ++k == n) return p;
  return nullptr;
}

HRESULT CR35::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  const size_t cap = sizeof info->achName / sizeof info->achName[0];
  // A longer name is cut at cap - 1 characters, so the last element keeps the zero from the
  // memset.
  const size_t n = std::min(std::char_traits<char16_t>::length(kFilterName), cap - 1);
  std::memcpy(info->achName, kFilterName, n * sizeof(char16_t));
  info->pGraph = nullptr;
  // QueryInterface adds a reference to the graph, which the caller of QueryFilterInfo has to
  // release.
  if (m_pGraph) m_pGraph->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&info->pGraph));
  return S_OK;
}

HRESULT CR35::QueryVendorInfo(LPWSTR* info) {
  return FilterVendorInfo(info);
}

HRESULT CR35::GetPages(CAUUID* pages) {
  return FilterPageList(pages, {CLSID_R35About, CLSID_R35Settings});
}

// ---- collections ----

CProgram* CR35::AddProgram() {
  CProgram* p = new (std::nothrow) CProgram(*this);
  if (!p) return nullptr;
  p->NonDelegatingAddRef();
  programs.push_back(p);
  return p;
}

bool CR35::RemoveProgram(CProgram* program) {
  auto it = std::find(programs.begin(), programs.end(), program);
  if (it == programs.end()) return false;
  // A program with a connected stream is refused before anything has been changed.
  for (const ProgramStream& s : program->Streams())
    if (s.sender && s.sender->Connected()) return false;
  const bool wasTearing = tearingDown;
  if (!wasTearing) {
    if (programs.size() <= 1) return false;
    // Borrowed for the loop below, so that RemoveInputPin will also take the filter's last input.
    // The former value comes back at the end, and if no input is left then a new free one is
    // added.
    tearingDown = true;
  }
  while (!program->Streams().empty()) {
    const size_t before = program->Streams().size();
    CPin_In* pin = nullptr;
    for (CPin_In* p : inputs)
      if (static_cast<IModuleConfig*>(p) == program->Streams().back().config) pin = p;
    if (pin) RemoveInputPin(pin);
    else program->LetGo(program->Streams().back());
    // A stream that could not be removed leaves the size unchanged; without this check the loop
    // would repeat on it forever.
    if (program->Streams().size() == before) break;
  }
  programs.erase(std::find(programs.begin(), programs.end(), program));
  program->NonDelegatingRelease();
  tearingDown = wasTearing;
  if (!tearingDown && inputs.empty()) AddInputPin(-1, nullptr);
  return true;
}

namespace {
// Carries the wanted pin number from AddInputPin through the program's AddStream into
// CreateStream, since that call has no place for it. It is per thread, so additions on two threads
// do not see each other's number; -1 means no wish.
thread_local int32_t pendingNumber = -1;
}

CPin_In* CR35::AddInputPin(int32_t number, CProgram* program) {
  if (!program) {
    // Without a given program this only provides a spare pin: if a visible input of the free type
    // already exists, nothing is added and the null result is no error.
    for (CPin_In* p : inputs)
      if (p->Type() == BrMuxer::kFree && !p->Internal()) return nullptr;
    program = programs.empty() ? AddProgram() : programs.front();
    if (!program) return nullptr;
  }
  pendingNumber = number;
  ProgramStream s;
  const size_t before = inputs.size();
  // The program takes the stream (and asks this filter to make its pin).
  const HRESULT hr = program->AddStream(0, &s);
  pendingNumber = -1;
  // The new pin is recognised by the growth of the list, so a success code alone does not count;
  // CreateStream appends, which makes it the last element.
  if (FAILED(hr) || inputs.size() == before) return nullptr;
  return inputs.back();
}

HRESULT CR35::CreateStream(CProgram& program, int32_t number, ProgramStream* out) {
  int32_t n = pendingNumber >= 0 ? pendingNumber : number;
  auto taken = [&](int32_t k) {
    return std::any_of(inputs.begin(), inputs.end(), [&](CPin_In* p) { return p->Number() == k; });
  };
  // A pending number wins over the program's; without a pending one, a number of 0 or less means a
  // free choice. A free choice or a number in use gives the lowest unused one: with 0, 1 and 3
  // taken, a pending 3 becomes 2.
  if (n < 0 || (pendingNumber < 0 && number <= 0) || taken(n)) {
    n = 0;
    while (taken(n)) ++n;
  }
  char name[32];
  std::snprintf(name, sizeof name, "Input%d", int(n));
  const std::u16string wide = platform_utf8_to_utf16(name);
  HRESULT hr = S_OK;
  CPin_In* pin = new (std::nothrow) CPin_In(this, &filterLock, &hr, wide.c_str(), &program, n);
  if (!pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete pin;
    return hr;
  }
  inputs.push_back(pin);
  // The changed version tells open pin enumerators that their list is out of date.
  IncrementPinVersion();
  out->config = static_cast<IModuleConfig*>(pin);
  out->sender = &pin->Sender();
  return S_OK;
}

void CR35::RemoveInputPin(CPin_In* pin) {
  if (!tearingDown && inputs.size() <= 1) return;
  CProgram* program = pin->Program();
  if (program && program->RemoveStream(static_cast<IModuleConfig*>(pin)) == S_OK) return;
  // Not in its program's list (or the program refused while tearing down): remove it here.
  ProgramStream s{static_cast<IModuleConfig*>(pin), &pin->Sender()};
  if (program) program->LetGo(s);
  RemoveStream(*program, s);
}

HRESULT CR35::RemoveStream(CProgram&, const ProgramStream& stream) {
  auto it = std::find_if(inputs.begin(), inputs.end(),
                         [&](CPin_In* p) { return static_cast<IModuleConfig*>(p) == stream.config; });
  if (it == inputs.end()) return E_INVALIDARG;
  // The last input stays unless the filter, or a program being removed, is tearing down.
  if (!tearingDown && inputs.size() <= 1) return E_FAIL;
  CPin_In* pin = *it;
  pin->MarkRemoved();
  inputs.erase(it);
  if (pin->IsConnected()) {
    // Each end is disconnected by its own call, as disconnecting one pin does not disconnect the
    // other. The graph is then told that its connections changed without it.
    if (IPin* peer = pin->GetConnected()) peer->Disconnect();
    pin->CBaseInputPin::Disconnect();
    if (m_pGraph) {
      IMediaEventSink* sink = nullptr;
      if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(EC_GRAPH_CHANGED, 0, 0);
        sink->Release();
      }
    }
  }
  // Kept until the filter goes: a pin's references count the filter, so an interface taken
  // from it (a page's node, the caller of the remove command) may still be released after this.
  retiredInputs.push_back(pin);
  IncrementPinVersion();
  return S_OK;
}

HRESULT CR35::MergePrograms() {
  try {
    int guard = 0;
    // Each pass moves one stream or removes one emptied program: two extra programs with three
    // streams each take 8 passes. The limit ends the loop if a move leaves the stream where it
    // was.
    while (programs.size() > 1 && guard++ < 10000) {
      CProgram* last = programs.back();
      CProgram* first = programs.front();
      if (!last->Streams().empty()) {
        IModuleConfig* cfg = last->Streams().front().config;
        VARIANT v{};
        v.vt = VT_UNKNOWN;
        // The pointer is lent for the SetValue call only; no reference is added, so none is
        // released afterwards.
        v.punkVal = static_cast<IModuleConfig*>(&first->Config());
        cfg->SetValue(&sp::MoveToProgram, &v);
        continue;
      }
      RemoveProgram(last);
    }
    VARIANT one{};
    one.vt = VT_I4;
    one.lVal = 1;
    programs.front()->Config().SetValue(&kProgramNumber, &one);
    programs.front()->Config().ApplyPending(0);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CR35::MoveStreamToProgram(CPin_In& pin, CProgram& target) {
  CProgram* old = pin.Program();
  if (old == &target) return S_OK;
  ProgramStream s{static_cast<IModuleConfig*>(&pin), &pin.Sender()};
  // The target takes the stream before the old program lets go, so the stream is never without a
  // program. The pin's own pointer follows once both lists are settled.
  target.AdoptStream(s);
  if (old) old->LetGo(s);
  pin.SetProgram(&target);
  return S_OK;
}

CProgram* CR35::ProgramOf(IUnknown* unknown) const {
  if (!unknown) return nullptr;
  IModuleConfig* cfg = nullptr;
  // The caller may hold another interface of the program's object, so the comparison is made on
  // the IModuleConfig pointer. The program returned is borrowed and carries no added reference.
  if (FAILED(unknown->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg))) || !cfg) return nullptr;
  CProgram* found = nullptr;
  for (CProgram* p : programs)
    if (static_cast<IModuleConfig*>(&p->Config()) == cfg) found = p;
  cfg->Release();
  return found;
}

HRESULT CR35::GetSeekingFromInputs(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IMediaSeeking && riid != IID_IMediaPosition) return E_NOINTERFACE;
  // The first connected input that supplies the interface answers for the filter. E_FAIL remains
  // if none is connected; otherwise the last input's failure is returned.
  HRESULT hr = E_FAIL;
  for (CPin_In* p : inputs) {
    if (!p->IsConnected()) continue;
    hr = p->NonDelegatingQueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && *ppv) return S_OK;
  }
  return hr;
}

void CR35::ReconnectOutput() {
  IPin* peer = output->GetConnected();
  if (!peer) return;
  // Disconnecting drops the output pin's reference to the peer, so one is held here until the new
  // connection has been tried.
  peer->AddRef();
  peer->Disconnect();
  output->Disconnect();
  peer->Connect(output.get(), nullptr);
  peer->Release();
}

int32_t CR35::UniquePID(const CPin_In& pin, int32_t value) const {
  return pin.Program() ? pin.Program()->PIDFor(value, &pin.Config()) : value;
}

int32_t CR35::RangePick(const CPin_In& pin, int32_t first, int32_t last) const {
  int32_t n = 0;
  for (CPin_In* p : inputs)
    if (p->Type() == pin.Type()) ++n;
  // Chosen by the number of inputs of the same type, this pin included. For the range 224 to 239,
  // three such pins give 226, and seventeen give 240, which is past the end and returns -1.
  const int32_t v = first - 1 + n;
  return v > last ? -1 : v;
}

void CR35::StreamUpdated(CPin_In& pin) {
  if (CProgram* p = pin.Program()) p->StreamUpdated(&pin.Sender());
}

void CR35::StreamPIDChanged(CProgram& program, int32_t oldPid, int32_t newPid) {
  program.StreamPIDChanged(oldPid, newPid);
}

void CR35::SetCompatibilityNone() {
  SetI4(fp::Compatibility, 0);
  ApplyPending(0);
}

// ---- engine owner ----

void CR35::ReportFatal(const char* text) { dlog::FatalError("%s", text); }

bool CR35::ProducerMustStop() const { return stopRequest.load() || !streaming.load(); }

void CR35::ResetClockStart(CR35Engine& e) {
  if (settings.output != BrMuxer::kTimestampedTransportStream) {
    e.RestartClock(0);
    return;
  }
  double D = 0;
  for (CPin_In* p : inputs) {
    if (!p->IsPresent()) continue;
    const PacketEntry* head = p->Sender().Queue().Head();
    // Times are in 100 ns units. An input with an empty queue counts as time 0, and the largest
    // time left after taking off the lead wins, never below 0.
    const double v = double(head ? head->dts : 0) - double(p->Sender().MaxLead()) * 0.02962962962962963 * 10.0;
    if (v > D) D = v;
  }
  // Whole microseconds times 27 give 27 MHz ticks: D = 10000000, one second, becomes 27000000.
  const double clock = std::max(0.0, double(int64_t(D / 10.0)) * 27.0);
  e.RestartClock(clock);
}

// ---- pins' notifications ----

void CR35::NotifyDataArrived() {
  CAutoLock hold(&workLock);
  // pendingWork counts arrivals and WaitForWork takes one off per pass, so three arrivals give
  // three passes. Only the step from 0 to 1 has to set the event, as the thread does not sleep
  // while the count is above zero.
  if (++pendingWork == 1 && workEvent) SetEvent(workEvent);
}

void CR35::InputActivated(CPin_In&) { activeInputs.fetch_add(1); }

void CR35::InputPrepared(CPin_In&, HRESULT hr) {
  // The exchange lets only the first failure store its code, which Pause then returns.
  if (FAILED(hr) && !prepareFailed.exchange(true)) prepareResult = hr;
}

void CR35::AwaitFirstSample() { awaitingFirst.fetch_add(1); }

void CR35::FirstSampleSeen() {
  int32_t n = awaitingFirst.load();
  // Counts down without going below zero, even when several inputs report at once. After a
  // successful exchange n still holds the old value, so only the caller that took the count from 1
  // to 0 sets the event.
  while (n > 0 && !awaitingFirst.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1 && initialDataEvent) SetEvent(initialDataEvent);
}

void CR35::StreamToDescribe() { ++engine->describing; }

void CR35::OnInputBeginFlush() { output->BeginFlush(); }

void CR35::OnInputEndFlush() {
  int32_t waiting = 0;
  for (CPin_In* p : inputs)
    if (p->IsConnected()) ++waiting;
  // After a flush every connected input owes a first sample again. Together with the cleared base
  // time and the reset event, this makes the output thread wait for those samples and work out a
  // new base.
  awaitingFirst.store(waiting);
  baseTimeSet.store(false);
  if (initialDataEvent) ResetEvent(initialDataEvent);
  output->EndFlush();
  NotifyDataArrived();
}

void CR35::OnInputEndOfStream() {
  endedInputs.fetch_add(1);
  bool all = true;
  for (CPin_In* p : inputs)
    if (p->IsConnected() && !p->IsEndedOrAbsent()) all = false;
  // The output runs on without waiting only once every connected input has ended.
  if (all) endOfStream.store(true);
  NotifyDataArrived();
}

int64_t CR35::FirstOutputTime() const { return output->FirstSampleTime(); }

HRESULT CR35::SetI4(const GUID& id, int32_t v) {
  VARIANT var{};
  var.vt = VT_I4;
  var.lVal = v;
  return FilterSetValue(id, &var);
}

// ---- state changes ----

void CR35::RebuildEngineTopology() {
  // Cleared first, since the lists from an earlier start would otherwise be added to. Inputs go in
  // whether connected or not.
  engine->ClearTopology();
  for (CPin_In* p : inputs) engine->AddStream(&p->Sender());
  for (CProgram* p : programs) engine->AddProgram(&p->Engine());
}

HRESULT CR35::Pause() {
  CAutoLock hold(&filterLock);
  if (m_State == State_Stopped) {
    SetI4(fp::FilterState, 1);
    ApplyPending(0);
    if (initialDataEvent) ResetEvent(initialDataEvent);
    stopRequest.store(false);
    endOfStream.store(false);
    baseTimeSet.store(false);
    baseTime.store(0);
    clockStart = false;
    alignedUnit = 0;
    nextEstimate = 0;
    totalOutputBytes = 0;
    // The pins' notifications add to these counters, so they are zeroed before CBaseFilter::Pause
    // activates the pins.
    activeInputs.store(0);
    awaitingFirst.store(0);
    endedInputs.store(0);
    prepareFailed.store(false);
    prepareResult = S_OK;
    engine->describing = 0;
    {
      CAutoLock work(&workLock);
      pendingWork = 0;
    }
    {
      // A parameter commit on another thread syncs the engine's block while not streaming
      // (under this lock): the statistics start again and streaming begins as one step.
      std::lock_guard<std::recursive_mutex> hold(paramsLock);
      settings.paddingPackets = 0;
      settings.muxerTime = 0;
      streaming.store(true);
    }
    RebuildEngineTopology();
    HRESULT hr = CBaseFilter::Pause();
    // Internal pins (the PCR-only stream) are not the base filter's to activate.
    for (CPin_In* p : inputs)
      if (p->Internal() && SUCCEEDED(hr)) p->Active();
    // A pin that could not set up fails the pause with its own code.
    if (SUCCEEDED(hr) && prepareFailed.load()) hr = prepareResult;
    if (FAILED(hr)) {
      // The start is undone: the base Stop deactivates the visible pins, and the internal ones are
      // done by hand because GetPin does not show them to the base class.
      streaming.store(false);
      CBaseFilter::Stop();
      for (CPin_In* p : inputs)
        if (p->Internal()) p->Inactive();
      SetI4(fp::FilterState, 0);
      ApplyPending(0);
      return hr;
    }
    double clock = 0;
    bool hasH264 = false;
    for (CProgram* p : programs) {
      p->SettlePCRStream();
      if (settings.output == BrMuxer::kTimestampedTransportStream)
        for (const ProgramStream& s : p->Streams())
          if (s.sender->Connected() && s.sender->Type() == BrMuxer::kH264Video) {
            // Milliseconds times 27000 are 27 MHz ticks: a shift of 500 starts the clock at
            // 13500000.
            clock = double(s.sender->Config().initialTimeShift) * 27000.0;
            hasH264 = true;
          }
    }
    bool connected = false;
    for (CPin_In* p : inputs) connected = connected || p->IsConnected();
    // The timestamped form is timed by its H.264 video: without one it cannot start.
    if (settings.output == BrMuxer::kTimestampedTransportStream && connected && !hasH264) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = engine->Start(clock);
    if (FAILED(hr)) {
      streaming.store(false);
      CBaseFilter::Stop();
      for (CPin_In* p : inputs)
        if (p->Internal()) p->Inactive();
      SetI4(fp::FilterState, 0);
      ApplyPending(0);
      return hr;
    }
    // The thread starts last, when pins, topology and clock are ready for it. With no input
    // connected the filter pauses without a thread.
    if (connected && !Create()) hr = E_FAIL;
    return hr;
  }
  if (m_State == State_Running)
    for (CPin_In* p : inputs) p->ClearLastStart();
  return CBaseFilter::Pause();
}

HRESULT CR35::Run(REFERENCE_TIME start) {
  CAutoLock hold(&filterLock);
  dlog::Scope mark(">%08X %d: Run", 0);
  return CBaseFilter::Run(start);
}

HRESULT CR35::Stop() {
  CAutoLock hold(&filterLock);
  SetI4(fp::FilterState, 0);
  ApplyPending(0);
  if (m_State == State_Stopped) return CBaseFilter::Stop();
  dlog::Scope mark(">%08X %d: Stop", 0);
  // The flag goes up before the events, so the woken thread sees it. The thread has to be gone
  // before the base Stop deactivates the pins it reads from and writes to.
  stopRequest.store(true);
  if (initialDataEvent) SetEvent(initialDataEvent);
  NotifyDataArrived();
  if (ThreadExists()) Close();
  const HRESULT hr = CBaseFilter::Stop();
  for (CPin_In* p : inputs)
    if (p->Internal()) p->Inactive();
  streaming.store(false);
  // Brings the last measured values into params and takes over parameters changed during the run.
  SyncParams();
  return hr;
}

// ---- the output thread ----

void CR35::SyncParams() {
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  ConfigBrMux next = params;
  // Values move both ways: chosen parameters go from params to settings, measured ones back. The
  // measured fields and the two table intervals are kept from settings, so copying params does not
  // overwrite them; the intervals are not written back.
  next.realOutputBitrate = settings.realOutputBitrate;
  next.muxerTime = settings.muxerTime;
  next.overheadPercent = settings.overheadPercent;
  next.paddingPackets = settings.paddingPackets;
  next.patInterval = settings.patInterval;
  next.pmtInterval = settings.pmtInterval;
  settings = next;
  params.realOutputBitrate = settings.realOutputBitrate;
  params.muxerTime = settings.muxerTime;
  params.overheadPercent = settings.overheadPercent;
  params.paddingPackets = settings.paddingPackets;
}

bool CR35::WaitForWork() {
  if (!streaming.load() || stopRequest.load()) return false;
  for (;;) {
    // Once all inputs have ended there may be no further arrivals to count, so the thread goes on
    // without waiting until everything is drained.
    if (endOfStream.load()) return true;
    {
      CAutoLock hold(&workLock);
      if (pendingWork != 0) {
        --pendingWork;
        return true;
      }
      // Reset under the lock that NotifyDataArrived takes: an arrival after the check sets the
      // event again, and the wait returns at once. Resetting outside it could wipe out that
      // signal.
      ResetEvent(workEvent);
    }
    WaitForSingleObject(workEvent, 100);
    if (stopRequest.load()) return false;
  }
}

void CR35::ComputeBaseTime() {
  // Done once until Pause or a flush clears the flag. First times of 5000000 and 7000000 store
  // -5000000, an offset that brings the earliest to zero; one connected input without a time makes
  // the base 0.
  if (baseTimeSet.exchange(true)) return;
  int64_t base = INT64_MAX;
  for (CPin_In* p : inputs) {
    if (!p->IsConnected()) continue;
    if (!p->SeenTime()) {
      base = 0;
      break;
    }
    base = std::min(base, p->FirstStartTime());
  }
  if (base == INT64_MAX) base = 0;
  baseTime.store(-base, std::memory_order_release);
}

bool CR35::AllInputsDone() {
  std::lock_guard<std::recursive_mutex> hold(scheduleLock);
  for (CPin_In* p : inputs)
    if (p->IsConnected() && !p->IsDrained()) return false;
  return engine->AllDone();
}

void CR35::DeliverInputs(bool& drained) {
  // Whether the inputs are drained matters only once they have all ended.
  const bool ending = endOfStream.load();
  for (CPin_In* p : inputs) {
    if (!p->IsConnected()) continue;
    {
      // Taken for one input at a time, so others that need the lock can get in between.
      std::lock_guard<std::recursive_mutex> hold(scheduleLock);
      p->ProcessInput();
    }
    if (ending && !p->IsDrained()) drained = false;
  }
}

void CR35::OneScheduledPass(bool& drained) {
  const bool ps = settings.output == BrMuxer::kProgramStream;
  while (!stopRequest.load()) {
    DeliverInputs(drained);
    // While a stream is still waiting for its description nothing is scheduled; the thread goes
    // back to wait for more input.
    if (engine->describing > 0) break;
    std::lock_guard<std::recursive_mutex> hold(scheduleLock);
    if (!engine->ClockIsSetUp()) engine->SetUpClock();
    const int r = ps ? engine->ScheduleNextPacket() : engine->ScheduleNextTransportPacket();
    // A nonzero result means no packet can be scheduled now, which ends the pass.
    if (r != 0) break;
  }
}

void CR35::TimestampedPass(bool& drained) {
  std::lock_guard<std::recursive_mutex> hold(scheduleLock);
  // The delivery steps run first: they are what completes the streams' descriptions.
  CPin_In* video = nullptr;
  for (CPin_In* p : inputs) {
    if (!p->IsConnected()) continue;
    if (p->Type() == BrMuxer::kH264Video) video = p;
    p->ProcessInput();
  }
  if (!video || engine->describing > 0) return;
  if (!engine->ClockIsSetUp()) engine->SetUpClock();
  auto headTime = [&](int64_t& t) {
    SPL::ScopedLock hold(video->Sender().Lock());
    const PacketEntry* h = video->Sender().Queue().Head();
    if (!h || !h->hasTime) return false;
    t = h->dts;
    return true;
  };
  // Once the video has gone out whole, the other streams' rest goes without its times.
  auto videoGone = [&]() {
    if (!video->IsEndedOrAbsent() || (video->Scanner() && !video->Scanner()->Flushed())) return false;
    SPL::ScopedLock hold(video->Sender().Lock());
    return video->Sender().Queue().IsEmpty();
  };
  int64_t t = 0;
  if (!headTime(t)) {
    // No timed entry at the head means either that video is still to come, and the pass waits for
    // it, or that it has all gone out and the rest follows at the last rate.
    if (!videoGone()) return;
    while (!stopRequest.load() && engine->ScheduleNextTransportPacket() == 0) DeliverInputs(drained);
    return;
  }
  // A new rate is measured when the head reaches the end of the section measured last. A nonzero
  // result means too little video is queued, so sending pauses instead of running on with the old
  // rate.
  if (t >= nextEstimate && EstimateTimestampedRate() != 0) return;
  while (!stopRequest.load()) {
    if (engine->ScheduleNextTransportPacket() != 0) break;
    if (!headTime(t)) break;
    if (t >= nextEstimate && EstimateTimestampedRate() != 0) break;
    DeliverInputs(drained);
  }
}

int CR35::EstimateTimestampedRate() {
  CPin_In* v = nullptr;
  for (CPin_In* p : inputs) {
    if (!p->IsConnected() || p->Type() != BrMuxer::kH264Video) continue;
    SPL::ScopedLock hold(p->Sender().Lock());
    CPacketQueue& q = p->Sender().Queue();
    int64_t last = 0;
    int64_t first = 0;
    uint32_t firstIndex = 0;
    const bool timed = q.FirstTimed(first, firstIndex) && q.LastTimed(last) == 0;
    const bool endedAll = p->IsEndedOrAbsent() && (!p->Scanner() || p->Scanner()->Flushed());
    // The estimate needs two timed entries (a span to measure).
    if ((timed && q.Count() >= 2 && last - first > 100000000) || (endedAll && q.Count() >= 2)) {
      v = p;
      break;
    }
    if (endedAll) {
      // The last entry of an ended stream: nothing more to measure, the rate stays.
      nextEstimate = INT64_MAX;
      return 0;
    }
  }
  if (!v) return 1;
  double packets = 0;
  int64_t t0 = 0, E = 0, d = 0;
  {
    SPL::ScopedLock hold(v->Sender().Lock());
    CPacketQueue& q = v->Sender().Queue();
    PacketEntry e0, e1;
    q.PeekHeadOrZero(e0);
    q.PeekSecond(e1);
    t0 = e0.dts;
    // The distance between the first two entries stands for the length of one entry where the end
    // of the last one has to be worked out.
    d = e1.dts - t0;
    int64_t a = 0, sum = 0;
    bool stopped = false;
    for (uint32_t i = 0; i < q.Count(); ++i) {
      PacketEntry e;
      if (q.GetAt(i, e) != S_OK) break;
      const int64_t s = e.size;
      if (i == 0) {
        a = std::max<int64_t>(s, 1);
        sum = s;
      } else {
        // The section runs while each size stays within 1% of the running average and within 10
        // seconds. For sizes 10000, 10050 and 10200 the third differs from the average 10025 by
        // 1.7%, so the section ends at its time and its packets are not counted.
        if (std::fabs(double(s - a)) / double(a) > 0.01 || e.dts - t0 >= 100000000) {
          E = e.dts;
          stopped = true;
          break;
        }
        sum += s;
        a = std::max<int64_t>(sum / int64_t(i + 1), 1);
      }
      // A 188-byte packet carries at most 184 bytes of payload, and a begun packet counts whole:
      // 10000 bytes with a 14-byte header need 55.
      packets += std::ceil(double(s + e.headerLength) / 184.0);
    }
    if (!stopped) {
      int64_t last = 0;
      q.LastTimed(last);
      E = last + d;
    }
  }
  nextEstimate = E;
  for (CPin_In* p : inputs) {
    if (!p->IsPresent()) continue;
    if (p->Type() == BrMuxer::kIGPES) {
      SPL::ScopedLock hold(p->Sender().Lock());
      CPacketQueue& q = p->Sender().Queue();
      for (uint32_t i = 0; i < q.Count(); ++i) {
        PacketEntry e;
        if (q.GetAt(i, e) != S_OK || !e.hasPTS || e.pts >= E - d) break;
        packets += std::ceil(double(e.size) / 184.0);
      }
    } else if (p->Type() == BrMuxer::kAC3) {
      // Estimated from the announced bitrate instead of the queue: 448000 bit/s over one second is
      // 56000 bytes, or 304 packets.
      packets += double(((E - t0) * (int64_t(p->Config().announcedBitrate) / 8) / 10000000) / 184);
    }
  }
  // Packets per second for the tables and clock references. Intervals of 100 for the PMT, 50 for
  // the PCR and 100 for the PAT give 20 + 20 + 10 = 50.
  const double perSecond = 2000.0 / std::max(settings.pmtInterval, 1) + 1000.0 / std::clamp(settings.pcrInterval, 10, 100) +
                           1000.0 / std::max(settings.patInterval, 1);
  const double N = std::floor(packets + double(E - t0) * perSecond * 0.0000001);
  // One 100 ns unit is 2.7 ticks of 27 MHz: 20000000 units shared by 10000 packets give 5400 ticks
  // each. The conditions rule out a division by zero and an empty section.
  if (N >= 1 && E > t0) engine->SetTicksPerUnit(double(E - t0) / N * 2.7);
  // Only the first estimate after a start places the clock; later ones change the rate alone, so
  // the clock does not jump.
  if (!clockStart) {
    clockStart = true;
    ResetClockStart(*engine);
  }
  return 0;
}

void CR35::PadAlignedUnit() {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  // A null packet: sync byte 0x47, PID 0x1FFF and payload only, which receivers discard.
  packet[0] = 0x47;
  packet[1] = 0x1F;
  packet[2] = 0xFF;
  packet[3] = 0x10;
  // Sending goes on until the unit is complete, with a limit of 32 packets should the count not
  // return to zero.
  for (int guard = 0; alignedUnit != 0 && guard < 32; ++guard) {
    engine->SendPacket(packet);
    ++settings.paddingPackets;
  }
}

DWORD CR35::ThreadProc() {
  while (WaitForWork()) {
    SyncParams();
    // Gives the inputs up to a second to deliver their first samples, which ComputeBaseTime needs.
    // Setting the event afterwards, even on a timeout, lets later passes through at once until a
    // flush resets it.
    WaitForSingleObject(initialDataEvent, DWORD(std::clamp(settings.initialDataWaiting, 0, 1000)));
    SetEvent(initialDataEvent);
    if (stopRequest.load()) break;
    ComputeBaseTime();
    bool drained = true;
    if (settings.output == BrMuxer::kTimestampedTransportStream)
      TimestampedPass(drained);
    else
      OneScheduledPass(drained);
    if (endOfStream.load() && AllInputsDone()) {
      std::lock_guard<std::recursive_mutex> hold(scheduleLock);
      // The order matters: the engine's closing data and the padding go through the output pin,
      // then the partly filled sample is sent, and only then is the end of the stream announced.
      if (settings.output == BrMuxer::kProgramStream) engine->Finish();
      if (settings.output == BrMuxer::kTimestampedTransportStream) PadAlignedUnit();
      output->FlushSample();
      output->EndOfStream();
      return 0;
    }
    const int64_t first = output->FirstSampleTime();
    // The first time is -1 until a sample has gone out, and the second test keeps the divisor
    // above zero. 1250000 bytes over 20000000 units, two seconds, give 5000000 bit/s.
    if (first >= 0 && settings.muxerTime > first)
      settings.realOutputBitrate = int32_t(std::min<double>(
          double(output->BytesDelivered()) * 8.0 / (double(settings.muxerTime - first) * 0.0000001), INT32_MAX));
  }
  return 0;
}

}  // namespace m2mux
