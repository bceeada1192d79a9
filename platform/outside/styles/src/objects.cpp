// The stand-in component styles and analysis-information object.
#include <condition_variable>
#include <mutex>

#include "com/object.h"
#include "com/server.h"
#include "outside/recording.h"
#include "styles_standin/control.h"
#include "win32/module.h"

namespace {

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

#define STANDIN_RESERVED(n)        \
  HRESULT Reserved##n() override { \
    outside_call(kName, n, "");    \
    return E_NOTIMPL;              \
  }

class StandinAnalysisInfo : public ComObjectRoot, public IZDVOInfo, public IZDInfo, public IStandinAnalysisInfo {
 public:
  static constexpr const char* kName = "ZDAnalysisInfo";
  BEGIN_INTERFACE_MAP(StandinAnalysisInfo)
  INTERFACE_ENTRY(IID_IZDAnalysisInfo, IZDVOInfo)
  INTERFACE_ENTRY(IID_IZDVOInfo, IZDVOInfo)
  INTERFACE_ENTRY(IID_IZDInfo, IZDInfo)
  INTERFACE_ENTRY(IID_IStandinAnalysisInfo, IStandinAnalysisInfo)
  END_INTERFACE_MAP()

  HRESULT Reset() override {
    HRESULT hr = outside_call(kName, 3, "Reset");
    if (SUCCEEDED(hr)) pieces_.clear();
    return hr;
  }
  HRESULT AddClip(BSTR file, double srcStart, double srcEnd, double tlStart, double tlEnd) override {
    HRESULT hr = outside_call(kName, 5, "AddClip " + outside_args(file, srcStart, srcEnd, tlStart, tlEnd));
    if (SUCCEEDED(hr)) pieces_.push_back({Text(file), srcStart, srcEnd, tlStart, tlEnd});
    return hr;
  }
  HRESULT GetSeed(DWORD* seed) override {
    HRESULT hr = outside_call(kName, 12, "GetSeed");
    if (SUCCEEDED(hr) && seed) *seed = seed_;
    return seed ? hr : E_POINTER;
  }
  // IZDVOInfo's slot 4 and IZDInfo's slots 3 to 11 are the object's own.
  HRESULT Reserved4() override { return outside_call(kName, 4, "Reserved"), E_NOTIMPL; }
  STANDIN_RESERVED(3) STANDIN_RESERVED(5) STANDIN_RESERVED(6) STANDIN_RESERVED(7) STANDIN_RESERVED(8)
  STANDIN_RESERVED(9) STANDIN_RESERVED(10) STANDIN_RESERVED(11)

  void SetSeed(DWORD seed) override { seed_ = seed; }
  std::vector<StandinVOPiece> Pieces() override { return pieces_; }

 private:
  DWORD seed_ = 0;
  std::vector<StandinVOPiece> pieces_;
};

// A component style: logs every slot; its makes give an empty DES timeline or set the show's
// visual object (one it keeps), and wait while the test blocks them, until Abort.
class StandinStyleBase : public IZDStyle2, public IZDParameters, public IStandinStyle {
 public:
  static constexpr const char* kName = "ZDStyle";
  virtual ~StandinStyleBase() {
    for (FObject* v : visuals_) FRelease(v);
  }

  HRESULT BeginMake() override { return outside_call(kName, 3, ""); }
  STANDIN_RESERVED(4) STANDIN_RESERVED(5) STANDIN_RESERVED(11) STANDIN_RESERVED(12) STANDIN_RESERVED(15)
  STANDIN_RESERVED(16) STANDIN_RESERVED(17) STANDIN_RESERVED(18)
  HRESULT SetAnalysisInfo(IUnknown* ai, LONG reserved) override {
    return outside_call(kName, 6, outside_args(static_cast<LONG>(ai != nullptr), reserved));
  }
  HRESULT SetOutputFormat(ZDVideoFormatRecord, ZDAudioFormatRecord) override { return outside_call(kName, 7, ""); }
  HRESULT MakeTimeline(IUnknown* ai, IAMTimeline** timeline, LONG* preview) override {
    HRESULT hr = outside_call(kName, 8, outside_args(static_cast<LONG>(ai != nullptr), preview ? *preview : -1L));
    if (!Wait()) return E_ABORT;
    if (FAILED(hr)) return hr;
    if (!timeline) return E_POINTER;
    *timeline = nullptr;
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
    std::lock_guard lock(mutex_);
    aborted_ = true;
    wake_.notify_all();
    return outside_call(kName, 21, "");
  }
  HRESULT MakeShow(IUnknown* ai, DWORD flags, ZDShowTL* show, IZDShowInfo** info) override {
    HRESULT hr = outside_call(kName, 22, outside_args(static_cast<LONG>(ai != nullptr), static_cast<LONGLONG>(flags),
                                                      static_cast<LONG>(info != nullptr)));
    if (!Wait()) return E_ABORT;
    if (FAILED(hr)) return hr;
    if (!show) return E_POINTER;
    if (info) *info = nullptr;
    if (!show->visual) {
      show->visual = new FObject("standin visual");
      visuals_.push_back(show->visual);
    }
    return S_OK;
  }
  HRESULT GetTitleObject(IZDTextModule** title) override {
    if (title) *title = nullptr;
    return outside_call(kName, 23, ""), E_NOTIMPL;
  }
  HRESULT GetCreditsObject(IZDTextModule** credits) override {
    if (credits) *credits = nullptr;
    return outside_call(kName, 24, ""), E_NOTIMPL;
  }
  HRESULT MakeTitleShow(IUnknown*, ZDShowTL*) override { return outside_call(kName, 25, ""), E_NOTIMPL; }
  HRESULT MakeCreditsShow(IUnknown*, ZDShowTL*) override { return outside_call(kName, 26, ""), E_NOTIMPL; }
  HRESULT GetPostMakeStatusData(DWORD bit, LONG reserved, LONG* value) override {
    if (value) *value = 0;
    return outside_call(kName, 27, outside_args(static_cast<LONGLONG>(bit), reserved));
  }

  void SetBlockMakes(bool block) override {
    std::lock_guard lock(mutex_);
    block_ = block;
    if (!block) wake_.notify_all();
  }
  int RunningMakes() override {
    std::lock_guard lock(mutex_);
    return running_;
  }

 private:
  // False when the make was aborted.
  bool Wait() {
    std::unique_lock lock(mutex_);
    ++running_;
    wake_.wait(lock, [&] { return !block_ || aborted_; });
    --running_;
    const bool go_on = !aborted_;
    aborted_ = false;
    return go_on;
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool block_ = false, aborted_ = false;
  int running_ = 0;
  std::vector<FObject*> visuals_;
};

class StandinStyle : public ComObjectRoot, public StandinStyleBase {
 public:
  BEGIN_INTERFACE_MAP(StandinStyle)
  INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDParameters, IZDParameters)
  INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle)
  END_INTERFACE_MAP()
};

class StandinStylePlain : public ComObjectRoot, public StandinStyleBase {
 public:
  BEGIN_INTERFACE_MAP(StandinStylePlain)
  INTERFACE_ENTRY(IID_IZDStyle, IZDStyle2)
  INTERFACE_ENTRY(IID_IZDStyle2, IZDStyle2)
  INTERFACE_ENTRY(IID_IStandinStyle, IStandinStyle)
  END_INTERFACE_MAP()
};

const CFactoryTemplate kTemplates[] = {
    {u"Analysis information stand-in", &CLSID_ZDAnalysisInfo, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinAnalysisInfo>},
    {u"Component style stand-in", &CLSID_StandinStyle, nullptr, nullptr, nullptr, &ComCreateInstance<StandinStyle>},
    {u"Component style stand-in without parameters", &CLSID_StandinStylePlain, nullptr, nullptr, nullptr,
     &ComCreateInstance<StandinStylePlain>},
};
constexpr int kCount = 3;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
