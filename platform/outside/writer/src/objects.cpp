// The stand-in writer and its control object.
#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>

#include "com/server.h"
#include "outside/recording.h"
#include "outside/single_object.h"
#include "win32/module.h"
#include "win32/text.h"
#include "writer_standin/control.h"

namespace {

constexpr const char* kName = "ZDWriter";
constexpr const char* kConfigName = "ZDWriterConfig";
constexpr const char* kOrbName = "ORBWriter";
constexpr LONGLONG kFinished = 0x7FFFFFFFFFFFFFFFLL;

class StandinWriter;
// One instance links the writers and their control object: the control sets the defaults, and
// writers enter and remove themselves. Its mutex guards every field, and `last` is a plain pointer
// that holds no reference.
struct Shared {
  std::mutex mutex;
  LONGLONG length = 100000000;  // 10 s
  bool xmlConfig = true, orbWriter = true;
  StandinWriter* last = nullptr;
  int live = 0;
};
Shared& shared() {
  static Shared s;
  return s;
}

// Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR becomes
// an empty string.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

struct Event {
  LONG code, param1, param2;
};

class StandinWriter final : public IZDWriter, public IZDXmlConfig, public IORBWriter, public IStandinWriter {
 public:
  // The defaults are copied here, so a later `SetDefaults` leaves this writer as it is.
  StandinWriter() {
    std::lock_guard lock(shared().mutex);
    s_.length = shared().length;
    xmlConfig_ = shared().xmlConfig;
    orbWriter_ = shared().orbWriter;
    shared().last = this;
    ++shared().live;
  }
  ~StandinWriter() {
    if (timeline_) timeline_->Release();
    std::lock_guard lock(shared().mutex);
    // A newer writer may have taken this place since, and its entry must stay.
    if (shared().last == this) shared().last = nullptr;
    --shared().live;
  }

  // All four bases carry their own IUnknown, so IUnknown is always answered through IZDWriter: COM
  // compares that pointer to tell whether two interfaces belong to one object. A switched-off
  // interface gives E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IZDWriter)
      *ppv = static_cast<IZDWriter*>(this);
    else if (riid == IID_IZDXmlConfig && xmlConfig_)
      *ppv = static_cast<IZDXmlConfig*>(this);
    else if (riid == IID_IORBWriter && orbWriter_)
      *ppv = static_cast<IORBWriter*>(this);
    else if (riid == IID_IStandinWriter)
      *ppv = static_cast<IStandinWriter*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count drops under the shared mutex so that `LastWriter` cannot add a reference to a
    // writer whose count has just reached zero.
    std::unique_lock lock(shared().mutex);
    const ULONG n = --refs_;
    if (!n && shared().last == this) shared().last = nullptr;
    // The destructor locks the same mutex, which is not recursive, so deleting while still holding
    // it would deadlock.
    lock.unlock();
    if (!n) delete this;
    return n;
  }

  // IZDWriter.
  HRESULT Run() override {
    // Slots count from 0 with IUnknown's three methods first, so each interface's own methods
    // start at 3.
    return Change(kName, 3, "", [&] {
      if (s_.outputFile.empty()) return E_UNEXPECTED;
      // The position is kept, so a run after `Stop` goes on from where it stood.
      s_.running = true;
      s_.stopped = false;
      return S_OK;
    });
  }
  HRESULT GetNextEvent(LONG* code, LONG* param1, LONG* param2) override {
    return Change(kName, 4, "", [&] {
      if (!code || !param1 || !param2) return E_POINTER;
      // An empty queue answers at once with E_ABORT instead of waiting.
      if (events_.empty()) return E_ABORT;
      *code = events_.front().code;
      *param1 = events_.front().param1;
      *param2 = events_.front().param2;
      events_.pop_front();
      return S_OK;
    });
  }
  HRESULT QueryState(LONG* state) override {
    // Finishing does not clear `running`, so the state still reads 2 after the end until `Stop` is
    // called.
    return Change(kName, 5, "", [&] {
      if (!state) return E_POINTER;
      *state = s_.running ? 2 : 0;
      return S_OK;
    });
  }
  HRESULT CheckGraphProgress(LONGLONG* current, LONGLONG* length) override {
    return Change(kName, 6, "", [&] {
      if (!current || !length) return E_POINTER;
      *current = s_.finished ? kFinished : s_.position;
      *length = s_.length;
      return S_OK;
    });
  }
  HRESULT SetWindow(LONG x, LONG y, LONG width, LONG height, DWORD_PTR owner) override {
    return Change(kName, 7, outside_args(x, y, width, height, static_cast<LONGLONG>(owner)), [&] {
      s_.x = x;
      s_.y = y;
      s_.width = width;
      s_.height = height;
      s_.owner = owner;
      return S_OK;
    });
  }
  HRESULT SetTimelineRange(IUnknown* timeline, LONGLONG start, LONGLONG stop) override {
    return Change(kName, 8, std::string(timeline ? "timeline" : "(null)") + ", " + outside_args(start, stop), [&] {
      if (!timeline) return E_POINTER;
      // The new reference is taken before the old one is dropped, so passing the same timeline
      // again cannot destroy it in between.
      timeline->AddRef();
      if (timeline_) timeline_->Release();
      timeline_ = timeline;
      s_.hasTimeline = true;
      s_.rangeStart = start;
      s_.rangeStop = stop;
      return S_OK;
    });
  }
  HRESULT SetOutputFile(BSTR path) override {
    return Change(kName, 9, outside_arg(path), [&] {
      // A refused path leaves the earlier one in place.
      if (!path || !*path) return E_INVALIDARG;
      s_.outputFile = Text(path);
      return S_OK;
    });
  }
  HRESULT Stop() override {
    return Change(kName, 10, "", [&] {
      s_.running = false;
      s_.stopped = true;
      return S_OK;
    });
  }
  HRESULT SetNoWindow(LONG noWindow) override {
    return Change(kName, 11, outside_arg(noWindow), [&] {
      s_.noWindow = noWindow;
      return S_OK;
    });
  }
  HRESULT ShowWindow(LONG show) override {
    return Change(kName, 12, outside_arg(show), [&] {
      s_.visible = show;
      return S_OK;
    });
  }

  // IZDXmlConfig.
  HRESULT SetConfigFile(BSTR path) override {
    return Change(kConfigName, 3, outside_arg(path), [&] {
      // A null path is accepted here and clears the name, unlike in `SetOutputFile`.
      s_.configFile = Text(path);
      return S_OK;
    });
  }

  // IORBWriter.
  HRESULT AttachOutput(const int32_t* info) override {
    // The arguments are formatted before `Change` runs, so null needs a check here as well as in
    // the body.
    return Change(kOrbName, 3,
                  info ? outside_args(static_cast<LONG>(info[0]), static_cast<LONG>(info[1]), static_cast<LONG>(info[2]),
                                      static_cast<LONG>(info[3]))
                       : std::string("(null)"),
                  [&] {
                    if (!info) return E_POINTER;
                    std::copy(info, info + 4, s_.outputInfo);
                    s_.attached = true;
                    return S_OK;
                  });
  }
  HRESULT Prepare() override {
    return Change(kOrbName, 4, "", [&] {
      s_.prepared = true;
      return S_OK;
    });
  }
  HRESULT SetDuration(LONGLONG duration) override {
    return Change(kOrbName, 5, outside_arg(duration), [&] {
      // Only recorded: `Advance` finishes by `length`, not by this value.
      s_.duration = duration;
      return S_OK;
    });
  }

  // IStandinWriter.
  void SetLength(LONGLONG length) override {
    // The test's own methods bypass `Change`, so they are neither logged nor made to fail. A new
    // length takes effect on finishing only at the next `Advance`.
    std::lock_guard lock(mutex_);
    s_.length = length;
  }
  void Advance(LONGLONG duration) override {
    std::lock_guard lock(mutex_);
    if (!s_.running || s_.finished || duration <= 0) return;
    // The position is capped at the length: with length 100000000 and position 90000000, advancing
    // 20000000 gives 100000000 and finishes. A zero or negative length caps it at 0, so the first
    // positive advance finishes.
    s_.position = std::min(std::max<LONGLONG>(s_.length, 0), s_.position + duration);
    if (s_.position >= s_.length) {
      s_.finished = true;
      events_.push_back({1, 0, 0});
      WriteOutput();
    }
  }
  void QueueEvent(LONG code, LONG param1, LONG param2) override {
    std::lock_guard lock(mutex_);
    events_.push_back({code, param1, param2});
  }
  StandinWriterState State() override {
    std::lock_guard lock(mutex_);
    return s_;
  }

 private:
  // Logs the call, answers a scripted failure, else runs the slot under the writer's lock.
  template <typename Body>
  HRESULT Change(const char* object, int slot, const std::string& args, Body body) {
    // The call is logged before the lock is taken, and a scripted failure returns before the body,
    // leaving the writer's state untouched. Bodies run with `mutex_` held, so they must not call a
    // method that locks it again.
    const HRESULT scripted = outside_call(object, slot, args);
    if (FAILED(scripted)) return scripted;
    std::lock_guard lock(mutex_);
    return body();
  }
  // Called with `mutex_` already held. A timeline takes precedence when an engine output was
  // attached too.
  void WriteOutput() {
    std::ofstream out(platform_utf16_to_utf8(s_.outputFile), std::ios::binary | std::ios::trunc);
    out << "zandu writer stand-in\nconfig " << platform_utf16_to_utf8(s_.configFile) << "\n"
        << (s_.hasTimeline ? "timeline" : s_.attached ? "engine output" : "nothing") << "\n";
  }

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  StandinWriterState s_;
  bool xmlConfig_ = true, orbWriter_ = true;
  std::deque<Event> events_;
  // An owned reference, released on replacement and in the destructor.
  IUnknown* timeline_ = nullptr;
};

class StandinWriterControl final : public OutsideSingleObject<IStandinWriterControl, &IID_IStandinWriterControl> {
 public:
  void SetDefaults(LONGLONG length, bool xmlConfig, bool orbWriter) override {
    std::lock_guard lock(shared().mutex);
    shared().length = length;
    shared().xmlConfig = xmlConfig;
    shared().orbWriter = orbWriter;
  }
  IStandinWriter* LastWriter() override {
    std::lock_guard lock(shared().mutex);
    // There is no fallback to an older writer: after making A then B and releasing B, this gives
    // null although A still lives.
    StandinWriter* last = shared().last;
    if (!last) return nullptr;
    // Done under the shared mutex, which pairs with `Release`; `AddRef` itself must therefore
    // never take that mutex.
    last->AddRef();
    return last;
  }
  int Live() override {
    std::lock_guard lock(shared().mutex);
    // Counts down in the destructor, slightly after `Release` has cleared `last`.
    return shared().live;
  }
};

const CFactoryTemplate kTemplates[] = {
    {u"Writer stand-in", &CLSID_StandinWriter, nullptr, nullptr, nullptr, &OutsideCreate<StandinWriter>},
    {u"Writer stand-in's control", &CLSID_StandinWriterControl, nullptr, nullptr, nullptr,
     &OutsideCreate<StandinWriterControl>},
};
// Must match the number of entries in `kTemplates`, as it is passed along with the array.
constexpr int kCount = 2;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
