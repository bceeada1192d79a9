// The media detector: a private graph holds the file's source and the registered parser that
// connects to it; the parser's outputs are the streams (the source's own outputs when it gives
// elementary types itself). A stream's type is its first offered type.
#include "com/api.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// Opens a media file in a graph of its own and answers questions about the streams found there,
// without running the graph. put_Filename does the work: it builds the graph and collects one
// output pin per stream, and the getters then query the pin chosen by put_CurrentStream. Until a
// file is opened the stream queries answer E_INVALIDARG. The mutex m_ guards the state shared by
// these calls; the type getters reach it through get_StreamMediaType, so they must not lock it
// themselves.
class MediaDetector : public CUnknown, public IMediaDet {
 public:
  explicit MediaDetector(IUnknown* outer) : CUnknown("media detector", outer) {}
  ~MediaDetector() override { Clear(); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaDet) return GetInterface(static_cast<IMediaDet*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT get_Filter(IUnknown** filter) override {
    if (!filter) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *filter = source_.get();
    if (*filter) (*filter)->AddRef();
    // With no source open the caller gets null and S_FALSE, which still passes SUCCEEDED.
    return source_ ? S_OK : S_FALSE;
  }
  HRESULT put_Filter(IUnknown*) override { return E_NOTIMPL; }

  HRESULT get_OutputStreams(LONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    if (!graph_) return E_INVALIDARG;  // no file yet
    *count = LONG(streams_.size());
    return S_OK;
  }
  HRESULT get_CurrentStream(LONG* stream) override {
    if (!stream) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *stream = current_;
    return S_OK;
  }
  HRESULT put_CurrentStream(LONG stream) override {
    std::lock_guard<std::mutex> g(m_);
    if (!graph_) return E_INVALIDARG;
    // Keeps current_ a valid index for the getters: with 2 streams, 0 and 1 are accepted.
    if (stream < 0 || size_t(stream) >= streams_.size()) return E_INVALIDARG;
    current_ = stream;
    return S_OK;
  }
  HRESULT get_StreamType(GUID* type) override {
    if (!type) return E_POINTER;
    AM_MEDIA_TYPE mt{};
    // Called without m_, which get_StreamMediaType takes itself; std::mutex cannot be locked twice
    // by one thread.
    HRESULT hr = get_StreamMediaType(&mt);
    if (FAILED(hr)) return hr;
    *type = mt.majortype;
    FreeMediaType(mt);
    return S_OK;
  }
  HRESULT get_StreamTypeB(BSTR* type) override {
    if (!type) return E_POINTER;
    GUID major;
    HRESULT hr = get_StreamType(&major);
    if (FAILED(hr)) return hr;
    // A GUID in text form is 38 characters with its braces and hyphens, 39 with the terminator.
    WCHAR text[40];
    StringFromGUID2(major, text, 40);
    *type = SysAllocString(text);
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_StreamLength(double* seconds) override {
    if (!seconds) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    if (!graph_ || streams_.empty()) return E_INVALIDARG;
    Ref<IMediaSeeking> seeking;
    if (FAILED(streams_[size_t(current_)]->QueryInterface(IID_IMediaSeeking, seeking.void_out()))) return E_NOTIMPL;
    LONGLONG d = 0;
    HRESULT hr = seeking->GetDuration(&d);
    // Durations count in 100-nanosecond units, UNITS of them to a second: 25000000 gives 2.5. On
    // failure the caller's value is left alone.
    if (SUCCEEDED(hr)) *seconds = double(d) / double(UNITS);
    return hr;
  }
  HRESULT get_Filename(BSTR* file) override {
    if (!file) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *file = SysAllocStringLen(file_.data(), UINT(file_.size()));
    // A null string is an error only when there was a name to copy.
    return *file || file_.empty() ? S_OK : E_OUTOFMEMORY;
  }
  // Replaces the open file. The graph and source stay in locals until the streams are collected,
  // so an early failure releases them on return.
  HRESULT put_Filename(BSTR file) override {
    if (!file || !*file) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    // The old file goes first, so a failed open leaves the detector empty and not on the previous
    // file.
    Clear();
    Ref<IGraphBuilder> graph;
    HRESULT hr = FilterGraph::Create(nullptr, IID_IGraphBuilder, graph.void_out());
    if (FAILED(hr)) return hr;
    Ref<IBaseFilter> source;
    hr = graph->AddSourceFilter(file, file, source.out());
    if (FAILED(hr)) return hr;
    // ConnectToRegistered is not part of a COM interface, so the implementation object is needed.
    FilterGraph* impl = GraphOf(graph.get());
    for (Ref<IPin>& out : PinsOf(source.get())) {
      if (DirectionOf(out.get()) != PINDIR_OUTPUT) continue;
      // An output that already carries an elementary type is a stream itself; a byte stream needs
      // a parser, whose outputs become the streams. An output no registered filter accepts adds
      // nothing.
      if (MajorTypeOf(out.get()) != MEDIATYPE_Stream) {
        streams_.push_back(std::move(out));
        continue;
      }
      Ref<IBaseFilter> parser;
      if (impl && SUCCEEDED(impl->ConnectToRegistered(out.get(), parser.out())))
        for (Ref<IPin>& p : PinsOf(parser.get()))
          if (DirectionOf(p.get()) == PINDIR_OUTPUT) streams_.push_back(std::move(p));
    }
    graph_ = std::move(graph);
    source_ = std::move(source);
    file_ = file;
    current_ = 0;
    // Even without streams the source and file name stay set, so get_Filter and get_Filename still
    // answer after this error.
    return streams_.empty() ? VFW_E_UNSUPPORTED_STREAM : S_OK;
  }
  HRESULT GetBitmapBits(double, LONG*, char*, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT WriteBitmapBits(double, LONG, LONG, BSTR) override { return E_NOTIMPL; }
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override {
    if (!type) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    if (!graph_ || streams_.empty()) return E_INVALIDARG;
    IPin* pin = streams_[size_t(current_)].get();
    Ref<IEnumMediaTypes> e;
    HRESULT hr = pin->EnumMediaTypes(e.out());
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* t = nullptr;
    if (e->Next(1, &t, nullptr) != S_OK || !t) return VFW_E_NO_TYPES;
    // The copy has its own format block, so the enumerated type can be deleted here; the caller
    // frees the copy with FreeMediaType.
    hr = CopyMediaType(type, t);
    DeleteMediaType(t);
    return hr;
  }
  HRESULT GetSampleGrabber(IUnknown** grabber) override {
    if (grabber) *grabber = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_FrameRate(double* rate) override {
    if (!rate) return E_POINTER;
    AM_MEDIA_TYPE mt{};
    HRESULT hr = get_StreamMediaType(&mt);
    if (FAILED(hr)) return hr;
    // Stays 0 when the format is neither of the two below or its block is too short for the
    // header, and the rate is then 0 with S_OK. A frame time of 400000 gives 10000000 / 400000 =
    // 25 frames per second.
    REFERENCE_TIME frame = 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
      frame = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    else if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
      frame = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
    // Read before the type is freed; a stream that is not video is refused only after the release.
    bool video = mt.majortype == MEDIATYPE_Video;
    FreeMediaType(mt);
    if (!video) return VFW_E_INVALIDMEDIATYPE;
    *rate = frame > 0 ? double(UNITS) / double(frame) : 0;
    return S_OK;
  }
  HRESULT EnterBitmapGrabMode(double) override { return E_NOTIMPL; }

 private:
  // Releases pins before the source, and the source before the graph that holds it. Takes no lock:
  // put_Filename calls it with m_ held, and the destructor calls it too.
  void Clear() {
    streams_.clear();
    source_.reset();
    graph_.reset();
    file_.clear();
    current_ = 0;
  }

  std::mutex m_;
  Ref<IGraphBuilder> graph_;
  Ref<IBaseFilter> source_;
  std::vector<Ref<IPin>> streams_;
  std::u16string file_;
  // Index into streams_, meaningful only while that is not empty, which the getters check before
  // using it.
  LONG current_ = 0;
};

}  // namespace

HRESULT CreateMediaDetector(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<MediaDetector>(outer, riid, ppv); }

}  // namespace zandu::graph
