// The graph tests' filters.
#include "test_filters.h"

#include <cstring>
#include <fstream>
#include <map>

#include "com/api.h"
#include "dshow/seeking.h"

namespace zandu::graphtest {

using zandu::dshowtest::PcmType;
using zandu::dshowtest::VideoType;

namespace {

// An output pin that offers and takes one type, with buffers of a chosen count and size.
class OneTypeOutputPin : public CBaseOutputPin {
 public:
  // The count and size are floors that DecideBufferSize applies, not exact values.
  OneTypeOutputPin(CBaseFilter* f, CCritSec* lock, LPCWSTR name, const CMediaType& type, LONG buffers, LONG size)
      : CBaseOutputPin("one-type output", f, lock, nullptr, name), type_(type), buffers_(buffers), size_(size) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return mt->Set(type_);
  }
  // Each field is raised to this pin's minimum, and a larger downstream request is kept. With 3
  // buffers of 256 bytes, a request for 1 buffer of 4096 bytes and alignment 0 becomes 3 of 4096
  // with alignment 1.
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
    ALLOCATOR_PROPERTIES want = *req, got{};
    want.cBuffers = want.cBuffers < buffers_ ? buffers_ : want.cBuffers;
    want.cbBuffer = want.cbBuffer < size_ ? size_ : want.cbBuffer;
    want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
    return a->SetProperties(&want, &got);
  }

 private:
  CMediaType type_;
  LONG buffers_, size_;
};

}  // namespace

// --- SeekSource --------------------------------------------------------------------------------
class SeekSource::Pin : public OneTypeOutputPin {
 public:
  // Holds the seek state for the pin. A changed start, stop or rate all end in the pin's Restart,
  // and the new thread then fetches the values through Read.
  class Seeking : public CSourceSeeking {
   public:
    Seeking(Pin* pin, CCritSec* lock, REFERENCE_TIME duration)
        : CSourceSeeking("seek source seeking", static_cast<IPin*>(pin), nullptr, lock), pin_(pin) {
      // The stop begins at the full duration, so a source that was never sought plays all its
      // frames: 10 frames give 4000000.
      m_rtDuration = m_rtStop = duration;
    }
    HRESULT ChangeStart() override { return pin_->Restart(); }
    HRESULT ChangeStop() override { return pin_->Restart(); }
    HRESULT ChangeRate() override { return pin_->Restart(); }
    // Copies the three values under one hold of the lock, so the streaming thread works from a
    // single consistent set for its whole run.
    void Read(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate) {
      CAutoLock lock(m_pLock);
      *start = m_rtStart;
      *stop = m_rtStop;
      *rate = m_dRateSeeking;
    }

   private:
    Pin* pin_;
  };

  // seeking_ is given the address of seek_lock_, which is declared before it and so already
  // constructed. The seek lock is separate from the filter's lock.
  Pin(SeekSource* f, int count, const CMediaType& type)
      : OneTypeOutputPin(f, &f->lock_, u"Out", type, 3, 256),
        source_(f), count_(count), seeking_(this, &seek_lock_, count * kFrame) {}
  // The thread must be joined before the members go: destroying a joinable std::thread ends the
  // process.
  ~Pin() override { StopThread(); }

  // Seeking is answered by the member object, which has this pin as its owner, so references taken
  // on that interface count on the pin.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSeeking) return seeking_.NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  // The thread starts only after the base class has committed the allocator, because Stream asks
  // for a buffer straight away.
  HRESULT Active() override {
    HRESULT hr = CBaseOutputPin::Active();
    if (SUCCEEDED(hr)) StartThread();
    return hr;
  }
  HRESULT Inactive() override {
    // Set before the decommit, so a thread that is between frames also stops. Joining before the
    // decommit could wait forever on a thread blocked for a free buffer.
    quit_ = true;
    HRESULT hr = CBaseOutputPin::Inactive();  // the decommit wakes a GetBuffer in progress
    StopThread();
    return hr;
  }

  // A new position while streaming: flush downstream, start again from it.
  HRESULT Restart() {
    std::lock_guard<std::mutex> g(thread_m_);
    // Without a thread there is nothing to flush, and the next Stream reads the new position
    // itself. A thread that has run to its end but was not joined is still joinable, so a seek
    // after end of stream plays again.
    if (!thread_.joinable()) return S_OK;
    // The flush begins before the join so that a Deliver blocked downstream can return. It ends
    // only after the join, so no sample of the old segment can follow it.
    DeliverBeginFlush();
    quit_ = true;
    thread_.join();
    DeliverEndFlush();
    // Cleared before the new thread exists, or that thread would leave at its first frame.
    quit_ = false;
    thread_ = std::thread([this] { Stream(); });
    return S_OK;
  }

 private:
  void StartThread() {
    std::lock_guard<std::mutex> g(thread_m_);
    // Assigning to a std::thread that is still joinable would end the process, so a repeated start
    // leaves the running thread alone.
    if (thread_.joinable()) return;
    quit_ = false;
    thread_ = std::thread([this] { Stream(); });
  }
  void StopThread() {
    std::lock_guard<std::mutex> g(thread_m_);
    quit_ = true;
    // After a join the thread is no longer joinable, which lets Inactive and the destructor both
    // call this.
    if (thread_.joinable()) thread_.join();
  }
  // Runs on the pin's own thread. It reads the position once, so a later seek takes effect only
  // through the new thread that Restart makes.
  void Stream() {
    REFERENCE_TIME start, stop;
    double rate;
    seeking_.Read(&start, &stop, &rate);
    if (FAILED(DeliverNewSegment(start, stop, rate))) return;
    // The start is rounded up to a whole frame and the stop is exclusive. With start 500000 and
    // stop 1200000, (500000 + 399999) / 400000 gives frame 2; frame 3 begins at 1200000 and is not
    // sent.
    for (int i = int((start + kFrame - 1) / kFrame); i < count_ && i * kFrame < stop; ++i) {
      if (quit_) return;
      IMediaSample* s = nullptr;
      if (FAILED(GetDeliveryBuffer(&s, nullptr, nullptr, 0))) return;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      uint32_t n = uint32_t(i);
      std::memcpy(p, &n, 4);
      // The filler depends on frame and offset, so mixed-up frames show in the data: byte 4 of
      // frame 2 is 2 * 3 + 4 = 10. Values wrap at 256.
      for (int k = 4; k < 32; ++k) p[k] = BYTE(i * 3 + k);
      s->SetActualDataLength(32);
      // Sample times count from the segment's start and shrink with the rate. For start 400000 and
      // rate 2, frame 2 runs from (800000 - 400000) / 2 = 200000 to 400000.
      REFERENCE_TIME t0 = REFERENCE_TIME(double(i * kFrame - start) / rate);
      REFERENCE_TIME t1 = REFERENCE_TIME(double((i + 1) * kFrame - start) / rate);
      s->SetTime(&t0, &t1);
      s->SetSyncPoint(TRUE);
      HRESULT hr = Deliver(s);
      s->Release();
      // Success codes other than S_OK end the stream too, for instance S_FALSE from a pin that is
      // flushing. The sample is already released, the frame is not counted and no end of stream
      // follows.
      if (hr != S_OK) return;
      source_->delivered_++;
    }
    // A run that was told to stop must not announce an end, since a restarted thread may still
    // send frames.
    if (!quit_) DeliverEndOfStream();
  }

  SeekSource* source_;
  int count_;
  CCritSec seek_lock_;
  Seeking seeking_;
  std::mutex thread_m_;
  std::thread thread_;
  // Atomic because Stream polls it without a lock while other threads set it.
  std::atomic<bool> quit_{false};
};

constexpr CLSID kSeekSourceClsid = {0x2E61A0C3, 0x55D1, 0x4B3B, {0x8F, 0x10, 0x61, 0x0A, 0x3C, 0x21, 0x70, 0x01}};

SeekSource::SeekSource(int count, const CMediaType& type)
    : CBaseFilter("seek source", nullptr, &lock_, kSeekSourceClsid), pin_(new Pin(this, count, type)) {}
// The pin goes in the destructor body, while lock_ and delivered_ still exist, because its thread
// may use them until it is joined.
SeekSource::~SeekSource() { delete pin_; }
CBasePin* SeekSource::GetPin(int n) { return n == 0 ? pin_ : nullptr; }
CBaseOutputPin* SeekSource::Output() { return pin_; }

// --- CopyTransform ----------------------------------------------------------------------------
CopyTransform::CopyTransform(REFCLSID clsid, IUnknown* outer) : CTransformFilter("copy", outer, clsid) {}
// Any type with a major type set will do; the copy does not depend on the format.
HRESULT CopyTransform::CheckInputType(const CMediaType* in) { return in->majortype == GUID_NULL ? E_FAIL : S_OK; }
HRESULT CopyTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
// The single type offered is the input pin's current one, so it means something only once the
// input is connected.
HRESULT CopyTransform::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return mt->Set(InputPin()->MediaType());
}
HRESULT CopyTransform::DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) {
  ALLOCATOR_PROPERTIES want = *req, got{};
  want.cBuffers = want.cBuffers < 2 ? 2 : want.cBuffers;
  want.cbBuffer = want.cbBuffer < 4096 ? 4096 : want.cbBuffer;
  want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
  return a->SetProperties(&want, &got);
}
HRESULT CopyTransform::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE *p, *q;
  in->GetPointer(&p);
  out->GetPointer(&q);
  LONG n = in->GetActualDataLength();
  // A sample that does not fit fails instead of being cut short, since the copy promises every
  // byte.
  if (n > out->GetSize()) return E_FAIL;
  std::memcpy(q, p, size_t(n));
  out->SetActualDataLength(n);
  return S_OK;
}

// --- Registered test classes ----------------------------------------------------------------------
const GUID kSubCoded = {0x2E61A0C3, 0x55D1, 0x4B3B, {0x8F, 0x10, 0x61, 0x0A, 0x3C, 0x21, 0x71, 0x01}};
const GUID kSubStreamX = {0x2E61A0C3, 0x55D1, 0x4B3B, {0x8F, 0x10, 0x61, 0x0A, 0x3C, 0x21, 0x71, 0x02}};
const GUID kSubCodedAudio = {0x2E61A0C3, 0x55D1, 0x4B3B, {0x8F, 0x10, 0x61, 0x0A, 0x3C, 0x21, 0x71, 0x03}};

// The identifiers differ only in the last byte, so each class needs its own n.
#define ZANDU_TEST_CLSID(n) {0x2E61A0C3, 0x55D1, 0x4B3B, {0x8F, 0x10, 0x61, 0x0A, 0x3C, 0x21, 0x72, n}}
const TestClass kParserClass = {ZANDU_TEST_CLSID(1), u"Test Parser", MERIT_NORMAL, MEDIATYPE_Stream, kSubStreamX,
                                TestClass::kTransform, MEDIATYPE_Video, kSubCoded};
// This and the next two decoders have the same input and output types and differ in merit, so a
// test can tell which one a merit-based choice picked.
const TestClass kDecoderBest = {ZANDU_TEST_CLSID(2), u"Test Decoder Preferred", MERIT_PREFERRED, MEDIATYPE_Video,
                                kSubCoded, TestClass::kTransform, MEDIATYPE_Video, MEDIASUBTYPE_RGB32};
const TestClass kDecoderNormal = {ZANDU_TEST_CLSID(3), u"Test Decoder Normal", MERIT_NORMAL, MEDIATYPE_Video,
                                  kSubCoded, TestClass::kTransform, MEDIATYPE_Video, MEDIASUBTYPE_RGB32};
const TestClass kDecoderDoNotUse = {ZANDU_TEST_CLSID(4), u"Test Decoder Do Not Use", MERIT_DO_NOT_USE,
                                    MEDIATYPE_Video, kSubCoded, TestClass::kTransform, MEDIATYPE_Video,
                                    MEDIASUBTYPE_RGB32};
const TestClass kVideoRenderer = {ZANDU_TEST_CLSID(5), u"Test Video Renderer", MERIT_NORMAL, MEDIATYPE_Video,
                                  MEDIASUBTYPE_RGB32, TestClass::kRenderer};
const TestClass kAudioRenderer = {ZANDU_TEST_CLSID(6), u"Test Audio Renderer", MERIT_NORMAL, MEDIATYPE_Audio,
                                  MEDIASUBTYPE_PCM, TestClass::kRenderer};
const TestClass kFileParser = {ZANDU_TEST_CLSID(7), u"Test File Parser", MERIT_NORMAL, MEDIATYPE_Stream, GUID_NULL,
                               TestClass::kParser};
const TestClass kCodedAudioDecoder = {ZANDU_TEST_CLSID(8), u"Test Audio Decoder", MERIT_NORMAL, MEDIATYPE_Audio,
                                      kSubCodedAudio, TestClass::kTransform, MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
#undef ZANDU_TEST_CLSID

namespace {

// Guards both maps below, which are keyed by the text form of the class identifier.
std::mutex g_m;
std::map<std::string, bool> g_refuse;
std::map<std::string, int> g_created;

bool Refused(REFCLSID clsid) {
  std::lock_guard<std::mutex> g(g_m);
  // Indexing inserts false for a class never mentioned, so the default is to accept. It may write
  // to the map, hence the lock even for a query.
  return g_refuse[ComGuidText(clsid)];
}

// A null subtype in the wanted pair matches every subtype; the major type must always match.
bool TypeIs(const CMediaType& mt, const GUID& major, const GUID& sub) {
  return mt.majortype == major && (sub == GUID_NULL || mt.subtype == sub);
}

// Takes its types from a TestClass. It keeps a reference, so that object must outlive the filter.
class ConfigTransform : public CTransformFilter {
 public:
  explicit ConfigTransform(const TestClass& c) : CTransformFilter("configured transform", nullptr, c.clsid), c_(c) {}
  HRESULT CheckInputType(const CMediaType* in) override {
    // The refusal is looked up at each check, so SetRefuse also affects filters that already
    // exist.
    return !Refused(c_.clsid) && TypeIs(*in, c_.in_major, c_.in_sub) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return TypeIs(*out, c_.out_major, c_.out_sub) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    // Video takes the configured subtype; any other major type gets 48000 Hz stereo PCM whatever
    // out_sub says.
    if (c_.out_major == MEDIATYPE_Video) *mt = VideoType(64, 48, c_.out_sub);
    else *mt = PcmType(48000, 2);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
    ALLOCATOR_PROPERTIES want = *req, got{};
    // Overwrites the downstream request instead of raising it, unlike the other filters here.
    want.cBuffers = 2;
    want.cbBuffer = 65536;
    want.cbAlign = 1;
    return a->SetProperties(&want, &got);
  }
  // Only the data length is carried over, clipped to the output buffer; the bytes themselves are
  // not copied.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    out->SetActualDataLength(in->GetActualDataLength() < out->GetSize() ? in->GetActualDataLength() : out->GetSize());
    return S_OK;
  }

 private:
  const TestClass& c_;
};

// Reads "ZPAR" and the stream letters from its upstream IAsyncReader when connected, and then
// has one output pin per stream.
class FileParser : public CBaseFilter {
 public:
  class Out : public OneTypeOutputPin {
   public:
    Out(FileParser* f, const CMediaType& type, LPCWSTR name) : OneTypeOutputPin(f, &f->lock_, name, type, 1, 1024) {}
  };
  class In : public CBasePin {
   public:
    explicit In(FileParser* f) : CBasePin("parser in", f, &f->lock_, nullptr, u"Input", PINDIR_INPUT), f_(f) {}
    // Any stream subtype passes, and SetRefuse has no effect on this parser.
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Turns away push-mode outputs early. The reader is only probed for here; CompleteConnect asks
    // for it again.
    HRESULT CheckConnect(IPin* pin) override {
      IAsyncReader* r = nullptr;
      if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&r)))) return E_NOINTERFACE;
      r->Release();
      return CBasePin::CheckConnect(pin);
    }
    HRESULT CompleteConnect(IPin* pin) override {
      IAsyncReader* r = nullptr;
      if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&r)))) return E_NOINTERFACE;
      // Zeroed first, so bytes that a short but successful read leaves unset match neither stream
      // letter.
      BYTE head[8] = {};
      HRESULT hr = r->SyncRead(0, 6, head);
      r->Release();
      if (FAILED(hr) || std::memcmp(head, "ZPAR", 4) != 0) return VFW_E_TYPE_NOT_ACCEPTED;
      // Output pins are made on the first successful connection and live as long as the filter, so
      // reconnecting adds no second set. They follow the letters: "va" gives video then audio,
      // while "-a" makes audio the first output.
      if (f_->outs_.empty()) {
        for (int k = 4; k < 6; ++k) {
          if (head[k] == 'v') f_->outs_.push_back(new Out(f_, VideoType(64, 48, kSubCoded), u"Video"));
          if (head[k] == 'a') f_->outs_.push_back(new Out(f_, PcmType(48000, 2), u"Audio"));
        }
        // Tells existing pin enumerators that the set of pins has changed.
        f_->IncrementPinVersion();
      }
      return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

   private:
    FileParser* f_;
  };

  FileParser() : CBaseFilter("file parser", nullptr, &lock_, kFileParser.clsid), in_(this) {}
  ~FileParser() override {
    for (Out* o : outs_) delete o;
  }
  int GetPinCount() override { return 1 + int(outs_.size()); }
  // Pin 0 is the input, so output n sits at index n - 1.
  CBasePin* GetPin(int n) override {
    if (n == 0) return &in_;
    return n > 0 && size_t(n) <= outs_.size() ? outs_[size_t(n - 1)] : nullptr;
  }

 private:
  // Must stay ahead of in_, whose constructor takes its address.
  CCritSec lock_;
  In in_;
  std::vector<Out*> outs_;
};

// Shared body of all the factories. The object is counted before the interface query, so a query
// that fails still counts, while a refused aggregation does not.
HRESULT MakeTest(const TestClass& c, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  {
    std::lock_guard<std::mutex> g(g_m);
    g_created[ComGuidText(c.clsid)]++;
  }
  CBaseFilter* f = nullptr;
  if (c.kind == TestClass::kTransform) {
    f = new ConfigTransform(c);
  } else if (c.kind == TestClass::kParser) {
    f = new FileParser();
  } else {
    auto* sink = new RecordingSink();
    const TestClass* cp = &c;
    // Captures a pointer to the TestClass, which must outlive the sink. The refusal is read anew
    // at each check, as in ConfigTransform.
    sink->SetAccept([cp](const CMediaType& mt) { return !Refused(cp->clsid) && TypeIs(mt, cp->in_major, cp->in_sub); });
    f = sink;
  }
  // A new object has no references yet. This temporary one protects it during the query, and
  // dropping it destroys the object if the query failed.
  f->NonDelegatingAddRef();
  HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
  f->NonDelegatingRelease();
  return hr;
}

// A plain function pointer cannot carry the class, so each entry gets its own captureless lambda,
// which the unary plus converts.
#define ZANDU_FACTORY(c) {&c, +[](IUnknown* o, REFIID r, void** p) { return MakeTest(c, o, r, p); }}
struct Factory {
  const TestClass* c;
  HRESULT (*make)(IUnknown*, REFIID, void**);
};
// A new test class needs an entry here, or RegisterClass writes its registration without making it
// creatable.
const Factory kFactories[] = {ZANDU_FACTORY(kParserClass),   ZANDU_FACTORY(kDecoderBest),
                              ZANDU_FACTORY(kDecoderNormal), ZANDU_FACTORY(kDecoderDoNotUse),
                              ZANDU_FACTORY(kVideoRenderer), ZANDU_FACTORY(kAudioRenderer),
                              ZANDU_FACTORY(kFileParser),    ZANDU_FACTORY(kCodedAudioDecoder)};
#undef ZANDU_FACTORY

}  // namespace

void RegisterClass(const TestClass& c) {
  // Matched by address, so callers must pass the named constants themselves; a copy finds no
  // factory.
  for (const Factory& f : kFactories)
    if (f.c == &c) ComRegisterBuiltinClass(c.clsid, f.make);
  IFilterMapper2* mapper = nullptr;
  ASSERT_EQ(CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)), S_OK);
  REGPINTYPES in_type{&c.in_major, &c.in_sub};
  REGPINTYPES out_type{&c.out_major, &c.out_sub};
  REGFILTERPINS pins[2] = {{u"In", c.kind == TestClass::kRenderer, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &in_type},
                           {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &out_type}};
  REGFILTER2 rf{};
  rf.dwVersion = 1;
  rf.dwMerit = c.merit;
  // A renderer registers only the first pin, so its null output type is never read.
  rf.cPins = c.kind == TestClass::kRenderer ? 1 : 2;
  rf.rgPins = pins;
  EXPECT_EQ(mapper->RegisterFilter(c.clsid, c.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf), S_OK);
  mapper->Release();
}

void SetRefuse(REFCLSID clsid, bool refuse) {
  std::lock_guard<std::mutex> g(g_m);
  g_refuse[ComGuidText(clsid)] = refuse;
}

int Created(REFCLSID clsid) {
  std::lock_guard<std::mutex> g(g_m);
  // A class that was never made gives 0.
  return g_created[ComGuidText(clsid)];
}

// Clears the refusals as well as the counts.
void ResetCounts() {
  std::lock_guard<std::mutex> g(g_m);
  g_created.clear();
  g_refuse.clear();
}

// An absent stream is written as '-', which the parser skips: audio alone gives "ZPAR-a". With the
// 64 zero bytes the file is 70 bytes long.
std::string WriteParserFile(const std::string& path, bool video, bool audio) {
  std::ofstream f(path, std::ios::binary);
  f << "ZPAR" << (video ? "v" : "-") << (audio ? "a" : "-") << std::string(64, '\0');
  return path;
}

std::vector<std::u16string> FilterNames(IFilterGraph* graph) {
  std::vector<std::u16string> names;
  IEnumFilters* e = nullptr;
  if (FAILED(graph->EnumFilters(&e))) return names;
  IBaseFilter* f = nullptr;
  while (e->Next(1, &f, nullptr) == S_OK) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo hands out a reference to the graph, which would otherwise keep the graph
    // alive.
    if (info.pGraph) info.pGraph->Release();
    names.emplace_back(info.achName);
    f->Release();
  }
  e->Release();
  return names;
}

}  // namespace zandu::graphtest
