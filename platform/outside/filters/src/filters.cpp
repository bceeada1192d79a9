// The stand-in filters: one filter class driven by a table row, the class factories of every
// row and the control object. Module build/doubles/zdfilters_standin.so.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "FGFilterIds.h"
#include "com/api.h"
#include "com/server.h"
#include "dshow/base.h"
#include "dshow/pins.h"
#include "dshow/register.h"
#include "dshow/seeking.h"
#include "filters_standin/control.h"
#include "outside/recording.h"
#include "outside/single_object.h"
#include "table.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

using filters_standin::DefaultRows;

// Fixed because each row slot needs its own CreateRow instance and factory template, both made at
// compile time. A slot whose clsid is GUID_NULL is free. Raising the number is enough to get more
// slots, since the arrays, the templates and the control's index all follow from it.
constexpr int kMaxRows = 48;

// The table, the registered classes and the live count, shared by every object of the module.
struct Shared {
  // Guards `rows` and `ids`. Shared's own methods do not take it, so callers of Find and Reset
  // lock first. It is not recursive, so locking inside those methods would hang the callers that
  // already hold it.
  std::mutex mutex;
  std::array<StandinFilterRow, kMaxRows> rows;
  // Kept apart from `rows` so that the factory templates can point at a plain CLSID whose address
  // never changes. Whoever writes rows[i] must write ids[i] too, or the class id looked up and the
  // row then created disagree.
  std::array<CLSID, kMaxRows> ids{};  // what the factory table compares
  std::atomic<int> live{0};

  Shared() { Reset(); }
  void Reset() {
    std::vector<StandinFilterRow> defaults = DefaultRows();
    for (int i = 0; i < kMaxRows; ++i) {
      // Slots past the defaults are overwritten with an empty row, so rows a test added vanish.
      // Defaults beyond kMaxRows would be dropped without notice.
      rows[i] = i < int(defaults.size()) ? defaults[i] : StandinFilterRow{};
      ids[i] = rows[i].clsid;
    }
  }
  int Find(REFCLSID clsid) const {
    // Free slots carry GUID_NULL, so without this test a search for it would return the first free
    // slot as if it were a row.
    if (clsid == GUID_NULL) return -1;
    for (int i = 0; i < kMaxRows; ++i)
      if (rows[i].clsid == clsid) return i;
    return -1;
  }
};

// Built on first use, so it does not depend on the order in which static objects of other files
// are initialised. It lives as long as the module, which the templates' pointers into `ids` rely
// on.
Shared& shared() {
  static Shared s;
  return s;
}

// Gives upper-case hex in braces. The text is 38 characters and a terminator, which fits the
// 40-byte buffer. Tests compare logged arguments with this form, so a change of case or
// punctuation changes the log.
std::string GuidText(REFGUID g) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The two wildcards work independently: a row entry with both GUIDs null takes everything, while
// one with only `subtype` null takes each subtype of its major type. The format type is not looked
// at.
bool Matches(const StandinType& accept, const AM_MEDIA_TYPE& mt) {
  return (accept.major == GUID_NULL || accept.major == mt.majortype) &&
         (accept.subtype == GUID_NULL || accept.subtype == mt.subtype);
}

// The picture size of a video format block (within cbFormat); false when it has none.
bool BlockSize(const AM_MEDIA_TYPE& mt, LONG* width, LONG* height) {
  const BITMAPINFOHEADER* bih = nullptr;
  // The size test keeps the cast within the block. The MPEG-1 and MPEG-2 structures begin with the
  // plain header of their group, so one cast serves both formats of each branch.
  if ((mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) && mt.pbFormat &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) && mt.pbFormat &&
           mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  if (!bih) return false;
  *width = bih->biWidth;
  *height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
  return true;
}

// An offered type as a media type (the size of decoded video given).
void MakeType(const StandinType& t, LONG width, LONG height, CMediaType* mt) {
  // Starts from a cleared type, so nothing of an earlier offer remains when a caller passes the
  // same object again.
  mt->InitMediaType();
  mt->SetType(&t.major);
  mt->SetSubtype(&t.subtype);
  mt->SetFormatType(&t.format);
  // A ready-made block wins over all the fields: `width`, `height` and the aspect ratio are
  // ignored, and the sample size is left as InitMediaType set it. This is how types read from a
  // file keep their codec data.
  if (!t.block.empty()) {
    if (BYTE* block = mt->AllocFormatBuffer(ULONG(t.block.size()))) std::memcpy(block, t.block.data(), t.block.size());
    return;
  }
  const DWORD fourcc = t.subtype.Data1;
  auto fillBih = [&](BITMAPINFOHEADER& bih) {
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = t.subtype == MEDIASUBTYPE_RGB32 ? 32 : 24;
    // The two RGB subtypes are uncompressed, which a bitmap header writes as 0 (BI_RGB). For other
    // subtypes the first GUID field is taken as the FOURCC.
    bih.biCompression = t.subtype == MEDIASUBTYPE_RGB32 || t.subtype == MEDIASUBTYPE_RGB24 ? 0 : fourcc;
    // The height may be negative for a top-down picture, so its magnitude is used. Example: RGB32
    // at 720 x 576 gives 720 * 576 * 4 = 1658880 bytes.
    bih.biSizeImage = DWORD(width) * DWORD(height < 0 ? -height : height) * (bih.biBitCount / 8);
  };
  if (t.format == FORMAT_VideoInfo || t.format == FORMAT_MPEGVideo) {
    const ULONG size = t.format == FORMAT_MPEGVideo ? sizeof(MPEG1VIDEOINFO) : sizeof(VIDEOINFOHEADER);
    BYTE* block = mt->AllocFormatBuffer(size);
    if (!block) return;
    std::memset(block, 0, size);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    // In units of 100 ns: 400000 is 40 ms a frame, or 25 frames a second.
    vih->AvgTimePerFrame = 400000;
    fillBih(vih->bmiHeader);
    // A row that gives no size yields an image size of 0; the sample size is then 1.
    mt->SetSampleSize(vih->bmiHeader.biSizeImage ? vih->bmiHeader.biSizeImage : 1);
  } else if (t.format == FORMAT_VideoInfo2 || t.format == FORMAT_MPEG2Video) {
    const ULONG size = t.format == FORMAT_MPEG2Video ? sizeof(MPEG2VIDEOINFO) : sizeof(VIDEOINFOHEADER2);
    BYTE* block = mt->AllocFormatBuffer(size);
    if (!block) return;
    std::memset(block, 0, size);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    vih->AvgTimePerFrame = 400000;
    vih->dwPictAspectRatioX = t.aspectX;
    vih->dwPictAspectRatioY = t.aspectY;
    fillBih(vih->bmiHeader);
  } else if (t.format == FORMAT_DvInfo) {
    BYTE* block = mt->AllocFormatBuffer(32);
    if (block) std::memset(block, 0, 32);
  } else if (t.format == FORMAT_WaveFormatEx) {
    BYTE* block = mt->AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block) return;
    WAVEFORMATEX wfx{};
    // Audio subtypes made from a wave format tag hold the tag in Data1, so PCM gives 1. A larger
    // value is a FOURCC that does not fit the 16-bit field, and the tag becomes 0.
    wfx.wFormatTag = WORD(fourcc <= 0xFFFF ? fourcc : 0);
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 48000;
    wfx.wBitsPerSample = 16;
    // The fields depend on one another: 2 channels * 16 bits / 8 = 4 bytes a block, and 48000 * 4
    // = 192000 bytes a second. The sample size set below is the same 4, so change them together.
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 192000;
    std::memcpy(block, &wfx, sizeof(wfx));
    mt->SetSampleSize(4);
  }
}

class StandinFilter;

// The input pin (Base: CBaseInputPin, or CRenderedInputPin for a renderer).
template <class Base>
class StandinInput : public Base {
 public:
  StandinInput(StandinFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // Samples are accepted and dropped without reaching the base class or an output, so upstream can
  // run to its end while downstream sees only the stream events forwarded below.
  HRESULT Receive(IMediaSample*) override { return S_OK; }  // decodes nothing
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  StandinFilter* owner_;
};

// An output pin that answers seeking in one of two ways, chosen on each query: by itself with the
// row's duration, or through `pass_`, which hands the request to whatever feeds the filter's
// input. Its media types come from the filter by `index_`, so they follow the row and the state of
// the input.
class StandinOutput : public CBaseOutputPin, public IMediaSeeking {
 public:
  // `input`: the filter's input pin, whose upstream peer a decoder's or splitter's seeking is
  // passed to (null for a source, which seeks itself).
  StandinOutput(StandinFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int index, IPin* input);
  // CBaseOutputPin and IMediaSeeking each bring in an IUnknown. These three overrides give both
  // the same identity and lead queries to the method below, where seeking is decided.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Flushes travel downstream and enter the filter at its input pin, so a call arriving at an
  // output is a misuse.
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  // IMediaSeeking of a source's output: the row's duration, positions kept.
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

 private:
  StandinFilter* owner_;
  int index_;
  std::unique_ptr<CPosPassThru> pass_;
  // A stop of -1 means that none was set, and GetStopPosition then reports the row's duration.
  // Setting the duration here instead would go stale, as a later look at the row is what counts.
  LONGLONG current_ = 0, stop_ = -1;
  double rate_ = 1.0;
};

// One class plays every kind of filter. It inherits all the private interfaces, but the query
// method reveals only those its row's kind and features name. `row_` is a private copy: Load and
// Init change it for this filter alone, and a later SetRow on the table does not reach it.
class StandinFilter : public CBaseFilter,
                      public IFileSourceFilter,
                      public IModuleConfig,
                      public IMovSourceCodecs,
                      public IQTSourceInfo,
                      public IQTSourceVideo,
                      public IIPDVDec,
                      public IDMOWrapperFilter {
 public:
  StandinFilter(const StandinFilterRow& row, HRESULT* phr)
      : CBaseFilter(row.name.c_str(), nullptr, &lock_, row.clsid, phr), row_(row) {
    ++shared().live;
    // The input must exist before the outputs, because each output is given the input pin for
    // passing seeks upstream. A wrapper starts with no input and gets it in Init, once the media
    // object's row is known.
    if (row_.kind != StandinFilterKind::kSource && row_.kind != StandinFilterKind::kDmoWrapper) MakeInput(phr);
    MakeOutputs(phr);
    Log(kStandinCreated, "");
  }
  ~StandinFilter() override {
    // The filter owns its pins through raw pointers. At most one of the two input pointers is set,
    // and deleting the null one does nothing.
    delete input_;
    delete rendered_;
    for (StandinOutput* out : outputs_) delete out;
    --shared().live;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Features are read at each query, not fixed at creation, because Init can add some from the
    // media object's row and Load can add seeking.
    const DWORD f = row_.features;
    if (riid == IID_IFileSourceFilter && row_.kind == StandinFilterKind::kSource)
      return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IModuleConfig && (f & kStandinModuleConfig))
      return GetInterface(static_cast<IModuleConfig*>(this), ppv);
    if (riid == IID_IMovSourceCodecs && (f & kStandinMovCodecs))
      return GetInterface(static_cast<IMovSourceCodecs*>(this), ppv);
    if (riid == IID_IQTSourceInfo && (f & kStandinQtInfo)) return GetInterface(static_cast<IQTSourceInfo*>(this), ppv);
    if (riid == IID_IQTSourceVideo && (f & kStandinQtVideo))
      return GetInterface(static_cast<IQTSourceVideo*>(this), ppv);
    if (riid == IID_IIPDVDec && (f & kStandinDvDecoder)) return GetInterface(static_cast<IIPDVDec*>(this), ppv);
    if (riid == IID_IDMOWrapperFilter && row_.kind == StandinFilterKind::kDmoWrapper)
      return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // Pin numbers put the input first. With an input and two outputs, 0 is the input and 1 and 2 are
  // the outputs; on a source, 0 is already the first output. An index outside the range gives null
  // from GetPin.
  int GetPinCount() override { return (HasInput() ? 1 : 0) + int(outputs_.size()); }
  CBasePin* GetPin(int n) override {
    if (HasInput()) {
      if (n == 0) return InputPin();
      --n;
    }
    return n >= 0 && n < int(outputs_.size()) ? outputs_[size_t(n)] : nullptr;
  }

  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    // Only joining is logged and can be refused. Leaving comes with a null graph and goes straight
    // to the base class, so a script cannot keep a filter in a graph that is removing it.
    if (graph) {
      HRESULT hr = Log(kStandinJoined, name ? platform_utf16_to_utf8(name) : std::string());
      if (FAILED(hr)) return hr;
    }
    return CBaseFilter::JoinFilterGraph(graph, name);
  }
  HRESULT GetClassID(CLSID* clsid) override { return CBaseFilter::GetClassID(clsid); }

  // --- What the pins ask ------------------------------------------------------------------------
  const StandinFilterRow& Row() const { return row_; }
  HRESULT Log(int slot, const std::string& args) { return outside_call(row_.name, slot, args); }

  HRESULT CheckInput(const CMediaType* mt) {
    // The log entry is written before the row is consulted, so refused types show up in it as
    // well. A scripted failure is turned into the usual refusal, whatever code the script gave.
    // With an empty `accepts` list no type is taken.
    if (FAILED(Log(kStandinCheckInput, GuidText(mt->majortype) + ", " + GuidText(mt->subtype))))
      return VFW_E_TYPE_NOT_ACCEPTED;
    for (const StandinType& a : row_.accepts)
      if (Matches(a, *mt)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The size decoded video comes out at: the input's, halved by a DV decoder below full size.
  bool DecodedSize(LONG* width, LONG* height) {
    CBasePin* in = InputPin();
    // Without a connected input there is no size to derive, and the false result makes OfferedType
    // offer nothing.
    if (!in || !in->IsConnected()) return false;
    AM_MEDIA_TYPE mt{};
    if (FAILED(in->ConnectionMediaType(&mt))) return false;
    const bool sized = BlockSize(mt, width, height);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller. It is freed
    // only here, after BlockSize has taken the numbers out of it.
    FreeMediaType(mt);
    if (!sized) {  // DV without a size in its block: the PAL frame
      *width = 720;
      *height = 576;
    }
    // Each accepted resolution other than full halves both sides, quarter and DC included. With
    // the default setting a 720 x 576 input comes out at 360 x 288.
    if ((row_.features & kStandinDvDecoder) && dvResolution_ != DVRESOLUTION_FULL) {
      *width /= 2;
      *height /= 2;
    }
    return true;
  }
  // The type `position` of output `index`.
  HRESULT OfferedType(int index, int position, CMediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    const std::vector<StandinType>& types = row_.outputs[size_t(index)];
    if (position >= int(types.size())) return VFW_S_NO_MORE_ITEMS;
    const StandinType& t = types[size_t(position)];
    LONG width = t.width, height = t.height;
    // A decoded type ends the list while the input is unconnected, so types listed after it are
    // not reached either. This is why a decoder's outputs have nothing to offer until its input is
    // connected.
    if (t.decodedVideo && !DecodedSize(&width, &height)) return VFW_S_NO_MORE_ITEMS;
    // Decoded audio needs no size but still waits for the input. A filter without an input pin,
    // such as a source, passes this test and offers the audio at once.
    if ((t.decodedVideo || t.decodedAudio) && HasInput() && !InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    MakeType(t, width, height, mt);
    return S_OK;
  }
  void ForEachConnectedOutput(const std::function<void(StandinOutput*)>& f) {
    for (StandinOutput* out : outputs_)
      if (out->IsConnected()) f(out);
  }
  // What the outputs offer depends on the input's connection, so connecting or breaking it counts
  // as a change of pins. Pin enumerators made earlier are then out of date and must be reset.
  void InputChanged() { IncrementPinVersion(); }

  // --- IFileSourceFilter ---------------------------------------------------------------------------
  HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
    if (!file) return E_POINTER;
    const std::string path = platform_utf16_to_utf8(file);
    // Logged before the disk is touched, so a scripted failure wins even for a file that does not
    // exist. The open that follows only tests that the file can be read and reports file-not-found
    // if it cannot.
    HRESULT hr = Log(kStandinLoad, path);
    if (FAILED(hr)) return hr;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      return HRESULT(0x80070002u);
    }
    // The comparison is of exact text, so the programmed path must be spelled as Load receives it.
    // On a match the row's own outputs, duration and codes stay, and the file's content is not
    // read.
    if ((row_.features & kStandinReadsFile) && path != row_.programmedFile) {
      filters_standin::SourceFile found;
      hr = filters_standin::ReadSourceFile(path, row_.clsid, &found);
      // Reading goes into a separate result, so a refused file leaves the filter with the pins and
      // answers it had before.
      if (FAILED(hr)) return hr;
      // The file's streams and codes in place of the row's (nothing is connected before Load).
      CAutoLock lock(&lock_);
      for (StandinOutput* out : outputs_) delete out;
      // MakeOutputs only adds pins beyond those already in the list, so the list must be emptied
      // or the file's streams would get no pins of their own.
      outputs_.clear();
      row_.outputs = std::move(found.outputs);
      row_.duration = found.duration;
      // A file may yield a duration of 0. With this flag its outputs still answer IMediaSeeking,
      // and report that 0.
      row_.features |= kStandinSeekable;
      row_.videoCode = row_.qtFourCC = found.videoCode;
      row_.audioCode = found.audioCode;
      row_.qtRate = found.rate;
      HRESULT made = S_OK;
      MakeOutputs(&made);
      IncrementPinVersion();
      if (FAILED(made)) return made;
    }
    // Stored last, so a load that failed does not become the current file. GetCurFile fails until
    // one load has succeeded.
    file_ = file;
    return S_OK;
  }
  HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    *file = nullptr;
    if (file_.empty()) return E_FAIL;
    // The copy, with its terminator, belongs to the caller, who frees it with CoTaskMemFree.
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((file_.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, file_.c_str(), (file_.size() + 1) * sizeof(OLECHAR));
    *file = copy;
    if (mt) std::memset(mt, 0, sizeof(*mt));
    return S_OK;
  }

  // --- IModuleConfig (the values are kept; nothing else is offered) ----------------------------------
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetValue(const GUID* id, VARIANT* value) override {
    if (!id || !value) return E_POINTER;
    // A 32-bit integer is logged as its number and any other variant as its type: 2 becomes "2",
    // and a string variant becomes "vt 8".
    const std::string text = value->vt == VT_I4 ? std::to_string(value->lVal) : "vt " + std::to_string(value->vt);
    HRESULT hr = Log(kStandinSetValue, GuidText(*id) + ", " + text);
    // Only the channel count is kept, and only when it came as VT_I4. Other parameters are logged
    // and reported as set, but GetValue refuses to return them.
    if (SUCCEEDED(hr) && *id == ZDPARAM_DolbyOutputChannels && value->vt == VT_I4) channels_ = value->lVal;
    return hr;
  }
  HRESULT GetValue(const GUID* id, VARIANT* value) override {
    if (!id || !value) return E_POINTER;
    if (*id != ZDPARAM_DolbyOutputChannels) return E_INVALIDARG;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_I4;
    value->lVal = channels_;
    return S_OK;
  }
  HRESULT GetParam(const GUID*, IParamConfig** param) override {
    if (param) *param = nullptr;
    return E_NOTIMPL;
  }
  HRESULT HasParam(const GUID* id) override { return id && *id == ZDPARAM_DolbyOutputChannels ? S_OK : S_FALSE; }
  HRESULT ResetToDefaults() override { return E_NOTIMPL; }
  HRESULT ListParams(LONG*, GUID*) override { return E_NOTIMPL; }
  HRESULT ApplyPending(DWORD) override { return Log(kStandinApplyPending, ""); }
  HRESULT DiscardPending() override { return E_NOTIMPL; }
  HRESULT SaveToRegistry(HKEY, LPCWSTR, BOOL) override { return E_NOTIMPL; }
  HRESULT LoadFromRegistry(HKEY, LPCWSTR, BOOL) override { return E_NOTIMPL; }
  HRESULT AddNotifySink(IConfigChangeSink*) override { return E_NOTIMPL; }
  HRESULT RemoveNotifySink(IConfigChangeSink*) override { return E_NOTIMPL; }

  // --- The MOV/3GP source's interfaces -----------------------------------------------------------------
  HRESULT GetVideoCodec(DWORD* code) override {
    if (!code) return E_POINTER;
    // All codec, rate and FOURCC getters follow this pattern: the pointer is checked before
    // logging, so a null call leaves no entry, and the caller's variable is untouched when the
    // script makes the call fail.
    HRESULT hr = Log(kStandinVideoCodec, "");
    if (SUCCEEDED(hr)) *code = row_.videoCode;
    return hr;
  }
  HRESULT GetAudioCodec(DWORD* code) override {
    if (!code) return E_POINTER;
    HRESULT hr = Log(kStandinAudioCodec, "");
    if (SUCCEEDED(hr)) *code = row_.audioCode;
    return hr;
  }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetRate(LONG* value) override {
    if (!value) return E_POINTER;
    HRESULT hr = Log(kStandinQtRate, "");
    if (SUCCEEDED(hr)) *value = row_.qtRate;
    return hr;
  }
  HRESULT GetVideoFourCC(DWORD* fourcc) override {
    if (!fourcc) return E_POINTER;
    HRESULT hr = Log(kStandinQtFourCC, "");
    if (SUCCEEDED(hr)) *fourcc = row_.qtFourCC;
    return hr;
  }

  // --- IIPDVDec ------------------------------------------------------------------------------------------
  HRESULT get_IPDisplay(int* resolution) override {
    if (!resolution) return E_POINTER;
    *resolution = dvResolution_;
    return S_OK;
  }
  HRESULT put_IPDisplay(int resolution) override {
    HRESULT hr = Log(kStandinDvResolution, std::to_string(resolution));
    if (FAILED(hr)) return hr;
    // The range is checked after logging, so the log also holds values that are refused. The check
    // relies on the resolution constants being consecutive from FULL to DC. A refused value leaves
    // the current setting in place.
    if (resolution < DVRESOLUTION_FULL || resolution > DVRESOLUTION_DC) return E_INVALIDARG;
    dvResolution_ = resolution;
    return S_OK;
  }

  // --- IDMOWrapperFilter: the wrapper takes the media object's row --------------------------------------------
  HRESULT Init(REFCLSID dmo, REFCLSID category) override {
    HRESULT hr = Log(kStandinDmoInit, GuidText(dmo) + ", " + GuidText(category));
    if (FAILED(hr)) return hr;
    // Having an input means that Init has already succeeded in building the pins, so a second
    // media object is turned down.
    if (HasInput()) return E_UNEXPECTED;
    // The media object must be registered in the running registry, as on a real system.
    IUnknown* factory = nullptr;
    // Only the outcome matters here and the factory is released at once. A class that has a row in
    // the table but is not registered must fail, and the table lookup below would not notice that.
    hr = CoGetClassObject(dmo, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(&factory));
    if (factory) factory->Release();
    if (FAILED(hr)) return hr;
    StandinFilterRow object;
    {
      std::lock_guard lock(shared().mutex);
      const int i = shared().Find(dmo);
      if (i < 0) return HRESULT(0x80040154u);  // REGDB_E_CLASSNOTREG
      // Copied out so that the table's mutex is free again before the filter's own lock is taken
      // and pins are built; the two are never held together here.
      object = shared().rows[size_t(i)];
    }
    CAutoLock guard(&lock_);
    row_.accepts = object.accepts;
    row_.outputs = object.outputs;
    // Added to the wrapper's own features, not put in their place. The kind stays kDmoWrapper, so
    // the filter still answers IDMOWrapperFilter and gets an ordinary input pin.
    row_.features |= object.features;
    HRESULT made = S_OK;
    MakeInput(&made);
    MakeOutputs(&made);
    IncrementPinVersion();
    return made;
  }

 private:
  bool HasInput() const { return input_ || rendered_; }
  CBasePin* InputPin() const {
    if (input_) return input_;
    return rendered_;
  }
  void MakeInput(HRESULT* phr) {
    // A rendered input differs from a plain one in how the base class treats the end of the
    // stream, so the two are separate pointer types. InputPin hides the difference from the rest
    // of the filter.
    if (row_.kind == StandinFilterKind::kRenderer)
      rendered_ = new StandinInput<CRenderedInputPin>(this, &lock_, phr);
    else
      input_ = new StandinInput<CBaseInputPin>(this, &lock_, phr);
  }
  void MakeOutputs(HRESULT* phr) {
    // Continues from the pins that exist, so calling it twice adds nothing. Pin i serves
    // row_.outputs[i], and i = 0 is named "Output 1".
    for (size_t i = outputs_.size(); i < row_.outputs.size(); ++i) {
      const std::u16string name = u"Output " + std::u16string(1, char16_t(u'1' + i % 9));
      outputs_.push_back(new StandinOutput(this, &lock_, phr, name.c_str(), int(i), InputPin()));
    }
  }

  CCritSec lock_;
  StandinFilterRow row_;
  StandinInput<CBaseInputPin>* input_ = nullptr;
  StandinInput<CRenderedInputPin>* rendered_ = nullptr;
  std::vector<StandinOutput*> outputs_;
  std::u16string file_;
  // What GetValue reports until a SetValue replaces it.
  LONG channels_ = 6;
  int dvResolution_ = DVRESOLUTION_HALF;
};

// --- Input pin -------------------------------------------------------------------------------------------

template <class Base>
StandinInput<Base>::StandinInput(StandinFilter* filter, CCritSec* lock, HRESULT* phr)
    : Base("stand-in input", filter, lock, phr, u"Input"), owner_(filter) {}

template <class Base>
HRESULT StandinInput<Base>::CheckMediaType(const CMediaType* mt) {
  return owner_->CheckInput(mt);
}

template <class Base>
HRESULT StandinInput<Base>::CheckConnect(IPin* pin) {
  HRESULT hr = Base::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // A splitter reads its file through the source's IAsyncReader, as parsers do.
  if (owner_->Row().kind == StandinFilterKind::kSplitter) {
    IUnknown* reader = nullptr;
    if (SUCCEEDED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) && reader) reader->Release();
  }
  return S_OK;
}

template <class Base>
HRESULT StandinInput<Base>::CompleteConnect(IPin* pin) {
  HRESULT hr = Base::CompleteConnect(pin);
  // Raised whether or not the base class succeeded: a needless change costs callers a new
  // enumeration, while a missed one would leave them with old types.
  owner_->InputChanged();
  return hr;
}

template <class Base>
HRESULT StandinInput<Base>::BreakConnect() {
  owner_->InputChanged();
  return Base::BreakConnect();
}

template <class Base>
HRESULT StandinInput<Base>::EndOfStream() {
  // The end is passed on at once because no samples are queued here. On a filter without outputs
  // the loop does nothing and only the base class sees the event.
  owner_->ForEachConnectedOutput([](StandinOutput* out) { out->DeliverEndOfStream(); });
  return Base::EndOfStream();
}

template <class Base>
HRESULT StandinInput<Base>::BeginFlush() {
  // The order matters in both flush methods. Here the input enters its flushing state before
  // downstream is told; EndFlush clears downstream first, so the input does not accept data again
  // while the pins below are still flushing.
  HRESULT hr = Base::BeginFlush();
  owner_->ForEachConnectedOutput([](StandinOutput* out) { out->DeliverBeginFlush(); });
  return hr;
}

template <class Base>
HRESULT StandinInput<Base>::EndFlush() {
  owner_->ForEachConnectedOutput([](StandinOutput* out) { out->DeliverEndFlush(); });
  return Base::EndFlush();
}

template <class Base>
HRESULT StandinInput<Base>::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  owner_->ForEachConnectedOutput([&](StandinOutput* out) { out->DeliverNewSegment(start, stop, rate); });
  return Base::NewSegment(start, stop, rate);
}

// --- Output pin ----------------------------------------------------------------------------------------------

StandinOutput::StandinOutput(StandinFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int index,
                             IPin* input)
    : CBaseOutputPin("stand-in output", filter, lock, phr, name), owner_(filter), index_(index) {
  // The helper takes the pin as its outer object, so references to the seeking interface count on
  // the pin. The cast to IPin picks one of the two IUnknown bases, which would otherwise be
  // ambiguous.
  if (input) pass_ = std::make_unique<CPosPassThru>("stand-in seeking", static_cast<IPin*>(this), phr, input);
}

HRESULT StandinOutput::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  const StandinFilterKind kind = owner_->Row().kind;
  // A source or splitter with a duration, or flagged as seekable, answers seeking itself. A
  // splitter with neither falls through to the pass-through, and a source with neither has no
  // `pass_` and so offers no seeking here.
  if (riid == IID_IMediaSeeking && (kind == StandinFilterKind::kSource || kind == StandinFilterKind::kSplitter) &&
      (owner_->Row().duration > 0 || (owner_->Row().features & kStandinSeekable)))
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // The non-delegating query is needed: the ordinary one would go to the outer object, which is
  // this pin, and come back here without end.
  if (pass_ && (riid == IID_IMediaSeeking || riid == IID_IMediaPosition))
    return pass_->NonDelegatingQueryInterface(riid, ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT StandinOutput::CheckMediaType(const CMediaType* mt) {
  // Walks the offers until OfferedType stops giving S_OK, which it does at the latest past the end
  // of the row's list. Only major type and subtype are compared, so a peer may propose another
  // size or format block.
  for (int i = 0;; ++i) {
    CMediaType offered;
    if (owner_->OfferedType(index_, i, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (offered.majortype == mt->majortype && offered.subtype == mt->subtype) return S_OK;
  }
}

HRESULT StandinOutput::GetMediaType(int position, CMediaType* mt) { return owner_->OfferedType(index_, position, mt); }

HRESULT StandinOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Raises a request that is too small and leaves a larger one from the input pin alone.
  if (request->cBuffers < 1) request->cBuffers = 1;
  if (request->cbBuffer < 4096) request->cbBuffer = 4096;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT StandinOutput::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetCurrentPos |
          AM_SEEKING_CanSeekAbsolute;
  return S_OK;
}
HRESULT StandinOutput::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD mine = 0;
  GetCapabilities(&mine);
  const DWORD asked = *caps;
  *caps &= mine;
  // Example: asked for duration and backward seeking, the mask leaves only duration, and the
  // answer is S_FALSE. With nothing left it is E_FAIL; asking for nothing matches trivially and
  // gives S_OK.
  return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}
HRESULT StandinOutput::IsFormatSupported(const GUID* format) {
  return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT StandinOutput::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
HRESULT StandinOutput::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }
HRESULT StandinOutput::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }
HRESULT StandinOutput::SetTimeFormat(const GUID* format) {
  return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}
HRESULT StandinOutput::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  // The only seeking call that is logged, so a test can make the duration fail. The other position
  // calls read the row directly and are not affected by that script.
  HRESULT hr = owner_->Log(kStandinDuration, "");
  if (SUCCEEDED(hr)) *duration = owner_->Row().duration;
  return hr;
}
HRESULT StandinOutput::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  *stop = stop_ < 0 ? owner_->Row().duration : stop_;
  return S_OK;
}
HRESULT StandinOutput::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = current_;
  return S_OK;
}
HRESULT StandinOutput::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                         const GUID* source_format) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which can only be media time. Every conversion that
  // is allowed is therefore a plain copy.
  const bool same = (!target_format || *target_format == TIME_FORMAT_MEDIA_TIME) &&
                    (!source_format || *source_format == TIME_FORMAT_MEDIA_TIME);
  if (!same) return E_INVALIDARG;
  *target = source;
  return S_OK;
}
HRESULT StandinOutput::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  // Without positioning bits the pointer is ignored and the old position stays. The values are
  // only remembered for later queries, since this pin delivers no samples to reposition.
  if (current && (current_flags & AM_SEEKING_PositioningBitsMask)) current_ = *current;
  if (stop && (stop_flags & AM_SEEKING_PositioningBitsMask)) stop_ = *stop;
  return S_OK;
}
HRESULT StandinOutput::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = current_;
  // Goes through GetStopPosition so that an unset stop is reported as the duration and not as -1.
  if (stop) GetStopPosition(stop);
  return S_OK;
}
HRESULT StandinOutput::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) *latest = owner_->Row().duration;
  return S_OK;
}
HRESULT StandinOutput::SetRate(double rate) {
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(rate > 0.0)) return E_INVALIDARG;
  rate_ = rate;
  return S_OK;
}
HRESULT StandinOutput::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = rate_;
  return S_OK;
}
HRESULT StandinOutput::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// --- Class factories over the rows -------------------------------------------------------------------------------

template <int I>
HRESULT CreateRow(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // These objects cannot be part of an aggregate. The output pointer is cleared first, so it is
  // null on this and later failures.
  if (outer) return CLASS_E_NOAGGREGATION;
  StandinFilterRow row;
  {
    std::lock_guard lock(shared().mutex);
    // The slot number is a template argument because a factory function receives no context of its
    // own. The copy lets the mutex go before the constructor runs.
    row = shared().rows[I];
  }
  // A client may hold a factory from before a Reset emptied this slot, so the row is checked again
  // at creation.
  if (row.clsid == GUID_NULL) return CLASS_E_CLASSNOTAVAILABLE;
  HRESULT hr = S_OK;
  auto* filter = new StandinFilter(row, &hr);
  // The first reference is taken before the query so that the release below settles ownership in
  // both cases: on success the caller's reference keeps the filter alive, on failure the count
  // reaches 0 and the filter is destroyed.
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

class StandinFilterControl final : public OutsideSingleObject<IStandinFilterControl, &IID_IStandinFilterControl> {
 public:
  HRESULT Register(REFCLSID clsid) override { return Write(clsid, true); }
  HRESULT Unregister(REFCLSID clsid) override { return Write(clsid, false); }
  HRESULT SetRow(const StandinFilterRow& row) override {
    // The name is required because it is both the object name in the log and the registered
    // friendly name.
    if (row.clsid == GUID_NULL || row.name.empty()) return E_INVALIDARG;
    std::lock_guard lock(shared().mutex);
    // A known class keeps its slot, so factories already handed out for it create filters from the
    // new row. A new class takes the first free slot.
    int i = shared().Find(row.clsid);
    if (i < 0) {
      for (int k = 0; k < kMaxRows; ++k)
        if (shared().rows[size_t(k)].clsid == GUID_NULL) {
          i = k;
          break;
        }
    }
    // All slots are in use. The table is not changed.
    if (i < 0) return E_OUTOFMEMORY;
    shared().rows[size_t(i)] = row;
    shared().ids[size_t(i)] = row.clsid;
    return S_OK;
  }
  HRESULT GetRow(REFCLSID clsid, StandinFilterRow* row) override {
    if (!row) return E_POINTER;
    std::lock_guard lock(shared().mutex);
    const int i = shared().Find(clsid);
    if (i < 0) return E_INVALIDARG;
    *row = shared().rows[size_t(i)];
    return S_OK;
  }
  // The counter is atomic and needs no lock. It rises in the filter's constructor and falls in its
  // destructor, so it also covers a filter whose construction reported a failure.
  int Live() override { return shared().live; }
  void Reset() override {
    std::lock_guard lock(shared().mutex);
    shared().Reset();
  }

 private:
  static HRESULT Write(REFCLSID clsid, bool doRegister);
};

HRESULT CreateControl(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* control = new StandinFilterControl;
  const HRESULT hr = control->QueryInterface(riid, ppv);
  control->Release();
  return hr;
}

template <size_t... I>
std::array<CFactoryTemplate, kMaxRows + 1> MakeTemplates(std::index_sequence<I...>) {
  // Expands to one entry for each slot, free ones included, and the control last. An entry holds
  // the address of its slot's id, not the id, so a class set by SetRow is found without rebuilding
  // this table.
  return {{{u"Stand-in filter", &shared().ids[I], nullptr, nullptr, nullptr, &CreateRow<int(I)>}...,
           {u"Stand-in filters' control", &CLSID_StandinFilterControl, nullptr, nullptr, nullptr, &CreateControl}}};
}

std::array<CFactoryTemplate, kMaxRows + 1>& Templates() {
  static std::array<CFactoryTemplate, kMaxRows + 1> t = MakeTemplates(std::make_index_sequence<kMaxRows>{});
  return t;
}

// Registers (or removes) one row's class: its server key and its filter-category entry with the
// row's merit and pin types.
HRESULT StandinFilterControl::Write(REFCLSID clsid, bool doRegister) {
  // The setup structures below hold pointers into this copy, into `name` and into the vectors, so
  // all of them must stay alive and unmoved until AMovieRegisterTemplates returns.
  StandinFilterRow row;
  int index;
  {
    std::lock_guard lock(shared().mutex);
    index = shared().Find(clsid);
    // Removal works from the current row as well: a class must be unregistered before Reset drops
    // its row, and with the same extensions it was registered with.
    if (index < 0) return E_INVALIDARG;
    row = shared().rows[size_t(index)];
  }
  const std::u16string name = platform_utf8_to_utf16(row.name);
  std::vector<REGPINTYPES> inTypes, outTypes;
  for (const StandinType& t : row.accepts) inTypes.push_back({&t.major, &t.subtype});
  // The types of all output pins are gathered in one list, since the entry describes a single
  // "Output" pin however many the filter makes. Both type lists must be complete before `pins`
  // takes their addresses, because growing a vector can move its storage.
  for (const std::vector<StandinType>& pin : row.outputs)
    for (const StandinType& t : pin) outTypes.push_back({&t.major, &t.subtype});
  std::vector<AMOVIESETUP_PIN> pins;
  // A renderer gets its input pin entry even with an empty type list; other kinds get one only
  // when they accept something.
  if (!row.accepts.empty() || row.kind == StandinFilterKind::kRenderer)
    pins.push_back({u"Input", row.kind == StandinFilterKind::kRenderer, FALSE, FALSE, FALSE, nullptr, nullptr,
                    UINT(inTypes.size()), inTypes.data()});
  if (!row.outputs.empty())
    pins.push_back({u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, UINT(outTypes.size()), outTypes.data()});
  const AMOVIESETUP_FILTER setup{&row.clsid, name.c_str(), row.merit, UINT(pins.size()), pins.data()};
  // A copy, so that the shared template keeps its general name and its pointer into `ids`, and
  // none of the local pointers set here outlive the call.
  CFactoryTemplate entry = Templates()[size_t(index)];
  entry.m_Name = name.c_str();
  entry.m_ClsID = &row.clsid;
  entry.m_pAMovieSetup_Filter = &setup;
  HRESULT hr = AMovieRegisterTemplates(&entry, 1, doRegister, &platform_module_anchor);
  if (FAILED(hr)) return hr;
  // The extensions the class reads, as the system registers its readers.
  for (const std::string& ext : row.extensions) {
    const std::string key = "Media Type\\Extensions\\" + ext;
    if (!doRegister) {
      // The result is ignored, so a class whose extension keys were not written can still be
      // unregistered.
      RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
      continue;
    }
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return E_FAIL;
    const std::string id = ComGuidText(row.clsid);
    // An ANSI string value is stored with its terminator, hence the extra byte in the size.
    const LSTATUS st = RegSetValueExA(k, "Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                                      DWORD(id.size() + 1));
    RegCloseKey(k);
    if (st != ERROR_SUCCESS) return E_FAIL;
  }
  return hr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return ComGetClassObject(Templates().data(), kMaxRows + 1, clsid, riid, ppv);
}
// Refusing to unload keeps the table, the log names and the live count in place between the
// objects a test creates, even when none is alive for a while.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // The control's template sits at index kMaxRows, right behind the row slots, so the count of 1
  // registers it alone.
  return ComRegisterTemplates(&Templates()[kMaxRows], 1, true, &platform_module_anchor, "Both");
}
