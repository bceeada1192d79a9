// Pins connected by hand: push source -> a byte-changing transform -> recording sink.
// Connection and allocator negotiation, the live type change, enumerators, and streaming
// through random state changes with samples in flight, flushes, segments and end of stream.
#include <gtest/gtest.h>

#include <random>

#include "dshow/testsupport/filters.h"
#include "dshow/transform.h"

using namespace zandu::dshowtest;

namespace {

constexpr CLSID kXorClsid = {0x5B0E1D21, 0x7C4A, 0x4E8B, {0x9A, 0x61, 0x2F, 0x31, 0x8D, 0x44, 0x10, 0x03}};

// Turns every byte into byte ^ 0x5A; output type = input type.
class XorTransform : public CTransformFilter {
 public:
  XorTransform() : CTransformFilter("xor", nullptr, kXorClsid) {}
  HRESULT CheckInputType(const CMediaType* in) override { return in->majortype == GUID_NULL ? E_FAIL : S_OK; }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return mt->Set(InputPin()->MediaType());
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
    ALLOCATOR_PROPERTIES want = *req, got{};
    if (want.cBuffers < 3) want.cBuffers = 3;
    if (want.cbBuffer < 4096) want.cbBuffer = 4096;
    HRESULT hr = a->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE *p, *q;
    in->GetPointer(&p);
    out->GetPointer(&q);
    LONG n = in->GetActualDataLength();
    if (n > out->GetSize()) return E_FAIL;
    for (LONG i = 0; i < n; ++i) q[i] = p[i] ^ 0x5A;
    out->SetActualDataLength(n);
    return S_OK;
  }
  HRESULT StartStreaming() override {
    started++;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    stopped++;
    return S_OK;
  }
  std::atomic<int> started{0}, stopped{0};
};

// The three filters, connected or not; each held by one reference.
struct Chain {
  PushSource* source;
  XorTransform* xform;
  RecordingSink* sink;
  explicit Chain(const CMediaType& type = StreamType(MEDIASUBTYPE_MPEG2_VIDEO), LONG buffers = 4)
      : source(new PushSource(type, buffers, 4096)), xform(new XorTransform), sink(new RecordingSink) {
    source->NonDelegatingAddRef();
    xform->NonDelegatingAddRef();
    sink->NonDelegatingAddRef();
  }
  ~Chain() {
    Stop();
    source->Output()->Disconnect();
    xform->GetPin(0)->Disconnect();
    xform->GetPin(1)->Disconnect();
    sink->Input()->Disconnect();
    source->NonDelegatingRelease();
    xform->NonDelegatingRelease();
    sink->NonDelegatingRelease();
  }
  HRESULT Connect() {
    HRESULT hr = source->Output()->Connect(xform->GetPin(0), nullptr);
    if (FAILED(hr)) return hr;
    return xform->GetPin(1)->Connect(sink->Input(), nullptr);
  }
  // Downstream first, as the graph does.
  void Stop() {
    EXPECT_EQ(sink->Stop(), S_OK);
    EXPECT_EQ(xform->Stop(), S_OK);
    EXPECT_EQ(source->Stop(), S_OK);
  }
  void Pause() {
    EXPECT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(xform->Pause(), S_OK);
    EXPECT_EQ(source->Pause(), S_OK);
  }
  void Run() {
    EXPECT_EQ(sink->Run(0), S_OK);
    EXPECT_EQ(xform->Run(0), S_OK);
    EXPECT_EQ(source->Run(0), S_OK);
  }
};

PushItem Frame(uint32_t i) {
  PushItem it;
  it.bytes.resize(64 + i % 200);
  std::memcpy(it.bytes.data(), &i, 4);
  for (size_t k = 4; k < it.bytes.size(); ++k) it.bytes[k] = BYTE(i + k);
  it.start = REFERENCE_TIME(i) * 1000;
  it.stop = REFERENCE_TIME(i) * 1000 + 1000;
  it.sync = i % 3 == 0;
  it.discontinuity = i % 5 == 0;
  return it;
}

// Checks one recorded sample against the frame it came from; answers the frame number.
uint32_t CheckFrame(const Record& r) {
  EXPECT_GE(r.bytes.size(), 4u);
  if (r.bytes.size() < 4) return 0;
  std::vector<BYTE> plain(r.bytes);
  for (auto& b : plain) b ^= 0x5A;
  uint32_t i;
  std::memcpy(&i, plain.data(), 4);
  PushItem want = Frame(i);
  EXPECT_EQ(plain, want.bytes) << "frame " << i;
  EXPECT_EQ(r.time_result, S_OK);
  EXPECT_EQ(r.start, *want.start);
  EXPECT_EQ(r.stop, *want.stop);
  EXPECT_EQ(bool(r.flags & AM_SAMPLE_SPLICEPOINT), want.sync) << "frame " << i;
  EXPECT_EQ(bool(r.flags & AM_SAMPLE_DATADISCONTINUITY), want.discontinuity) << "frame " << i;
  return i;
}

}  // namespace

TEST(Graph, ConnectsAndNegotiatesTheInputsAllocator) {
  Chain c;
  c.sink->SetRequirements(ALLOCATOR_PROPERTIES{6, 8192, 16, 0});
  ASSERT_EQ(c.Connect(), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(c.sink->Input()->ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(CMediaType(mt) == StreamType(MEDIASUBTYPE_MPEG2_VIDEO));
  FreeMediaType(mt);
  // The transform's output delivers into the sink's own allocator, sized by both sides.
  IMemAllocator* sink_alloc = nullptr;
  ASSERT_EQ(c.sink->Input()->GetAllocator(&sink_alloc), S_OK);
  EXPECT_EQ(sink_alloc, c.xform->OutputPin()->Allocator());
  ALLOCATOR_PROPERTIES props{};
  sink_alloc->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 6);
  EXPECT_EQ(props.cbBuffer, 8192);
  EXPECT_EQ(props.cbAlign, 16);
  sink_alloc->Release();
  EXPECT_FALSE(c.sink->ReadOnly());
  // Read-only allocators are recorded as such.
  ASSERT_EQ(c.sink->Input()->NotifyAllocator(c.xform->OutputPin()->Allocator(), TRUE), S_OK);
  EXPECT_TRUE(c.sink->ReadOnly());
  // A second connection is refused.
  EXPECT_EQ(c.xform->GetPin(1)->Connect(c.sink->Input(), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST(Graph, ConnectionTypesAndRefusals) {
  struct Row {
    const char* what;
    std::optional<CMediaType> given;
    bool sink_refuses;
    HRESULT expected;
  } rows[] = {
      {"no type", std::nullopt, false, S_OK},
      {"partial type", CMediaType(&MEDIATYPE_Stream), false, S_OK},
      {"full type", StreamType(MEDIASUBTYPE_MPEG2_VIDEO), false, S_OK},
      {"other major type", CMediaType(&MEDIATYPE_Audio), false, VFW_E_NO_ACCEPTABLE_TYPES},
      {"other full type", StreamType(MEDIASUBTYPE_MPEG2_PROGRAM), false, VFW_E_TYPE_NOT_ACCEPTED},
      {"receiver refuses", std::nullopt, true, VFW_E_NO_ACCEPTABLE_TYPES},
  };
  for (Row& r : rows) {
    Chain c;
    ASSERT_EQ(c.source->Output()->Connect(c.xform->GetPin(0), nullptr), S_OK);
    if (r.sink_refuses) c.sink->SetAccept([](const CMediaType&) { return false; });
    HRESULT hr = c.xform->GetPin(1)->Connect(c.sink->Input(), r.given ? &*r.given : nullptr);
    EXPECT_EQ(hr, r.expected) << r.what;
    EXPECT_EQ(bool(c.sink->Input()->IsConnected()), SUCCEEDED(r.expected)) << r.what;
    EXPECT_EQ(bool(c.xform->GetPin(1)->IsConnected()), SUCCEEDED(r.expected)) << r.what;
  }
  // An output connects only once its input has.
  Chain c;
  EXPECT_TRUE(FAILED(c.xform->GetPin(1)->Connect(c.sink->Input(), nullptr)));
  // Same directions never connect.
  EXPECT_EQ(c.xform->GetPin(0)->Connect(c.sink->Input(), nullptr), VFW_E_INVALID_DIRECTION);
}

TEST(Graph, LiveTypeChangeOnTheConnectedInput) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  CMediaType other = StreamType(MEDIASUBTYPE_MPEG2_PROGRAM);
  // Only its own peer may ask; a stranger is refused.
  EXPECT_EQ(c.sink->Input()->ReceiveConnection(c.source->Output(), &other), VFW_E_ALREADY_CONNECTED);
  c.sink->SetAccept([](const CMediaType& mt) { return mt.subtype != MEDIASUBTYPE_MPEG2_TRANSPORT; });
  CMediaType refused = StreamType(MEDIASUBTYPE_MPEG2_TRANSPORT);
  EXPECT_EQ(c.sink->Input()->ReceiveConnection(c.xform->GetPin(1), &refused), VFW_E_TYPE_NOT_ACCEPTED);
  // While one of the connection's samples is out the change waits.
  c.Pause();
  IMediaSample* held = nullptr;
  ASSERT_EQ(c.xform->OutputPin()->GetDeliveryBuffer(&held, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(c.sink->Input()->ReceiveConnection(c.xform->GetPin(1), &other), VFW_E_BUFFERS_OUTSTANDING);
  held->Release();
  EXPECT_EQ(c.sink->Input()->ReceiveConnection(c.xform->GetPin(1), &other), S_OK);
  EXPECT_TRUE(c.sink->Input()->CurrentMediaType() == other);
  c.Stop();
}

TEST(Graph, EnumeratorsGoOutOfSyncAfterAVersionChange) {
  Chain c;
  IEnumMediaTypes* e = nullptr;
  ASSERT_EQ(c.source->Output()->EnumMediaTypes(&e), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG got = 0;
  ASSERT_EQ(e->Next(1, &mt, &got), S_OK);
  DeleteMediaType(mt);
  EXPECT_EQ(e->Next(1, &mt, &got), S_FALSE);
  c.source->Output()->IncrementTypeVersion();
  EXPECT_EQ(e->Next(1, &mt, &got), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, &mt, &got), S_OK);
  DeleteMediaType(mt);
  e->Release();

  IEnumPins* pins = nullptr;
  ASSERT_EQ(c.xform->EnumPins(&pins), S_OK);
  IPin* p[3] = {};
  ASSERT_EQ(pins->Next(3, p, &got), S_FALSE);
  EXPECT_EQ(got, 2u);
  for (ULONG i = 0; i < got; ++i) p[i]->Release();
  c.xform->IncrementPinVersion();
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  pins->Release();
}

TEST(Graph, RandomStateChangesWithSamplesInFlight) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  std::mt19937 rng(12345);
  uint32_t next = 0;
  for (int round = 0; round < 40; ++round) {
    int op = int(rng() % 3);
    if (op == 0) {
      c.Stop();
      // Nothing arrives once Stop has returned.
      size_t n = c.sink->SampleCount();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(c.sink->SampleCount(), n);
    } else if (op == 1) {
      c.Pause();
    } else {
      c.Run();
    }
    int k = int(rng() % 12);
    for (int i = 0; i < k; ++i) c.source->Push(Frame(next++));
    if (rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
  }
  // The rest goes through, then end of stream.
  c.Run();
  for (int i = 0; i < 10; ++i) c.source->Push(Frame(next++));
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  c.source->Push(eos);
  ASSERT_TRUE(c.sink->WaitForEndOfStream());
  c.source->WaitIdle();
  c.Stop();

  std::vector<Record> rec = c.sink->Records();
  int eos_count = 0;
  int64_t last = -1;
  for (const Record& r : rec) {
    if (r.kind == Record::kEndOfStream) {
      eos_count++;
      continue;
    }
    ASSERT_EQ(r.kind, Record::kSample);
    EXPECT_EQ(eos_count, 0) << "a sample after end of stream";
    int64_t i = CheckFrame(r);
    EXPECT_GT(i, last) << "out of order or twice";
    last = i;
  }
  EXPECT_EQ(eos_count, 1);
  EXPECT_EQ(last, int64_t(next) - 1) << "the last frames, sent while running, all arrive";
  std::vector<LONG> events = c.sink->Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), EC_COMPLETE), 1);
  EXPECT_EQ(c.xform->started.load(), c.xform->stopped.load());
}

TEST(Graph, FlushDropsTheStalledSampleAndTheNextSegmentArrives) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  c.Run();
  c.source->Push(Frame(0));
  ASSERT_TRUE(c.sink->WaitForSamples(1));
  c.sink->SetStall(true);
  c.source->Push(Frame(1));
  c.source->Push(Frame(2));
  for (int i = 0; i < 500 && !c.sink->StalledNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(c.sink->StalledNow());
  ASSERT_EQ(c.source->Flush(), S_OK);
  c.sink->SetStall(false);
  PushItem seg;
  seg.kind = PushItem::kNewSegment;
  seg.seg_start = 5000;
  seg.seg_stop = 900000;
  seg.seg_rate = 1.0;
  c.source->Push(seg);
  c.source->Push(Frame(3));
  ASSERT_TRUE(c.sink->WaitForSamples(2));
  c.source->WaitIdle();
  c.Stop();

  std::vector<Record> rec = c.sink->Records();
  std::vector<Record::Kind> kinds;
  for (auto& r : rec) kinds.push_back(r.kind);
  std::vector<Record::Kind> want = {Record::kSample, Record::kBeginFlush, Record::kEndFlush, Record::kNewSegment,
                                    Record::kSample};
  ASSERT_EQ(kinds, want);
  EXPECT_EQ(CheckFrame(rec[0]), 0u);
  EXPECT_EQ(CheckFrame(rec[4]), 3u);
  EXPECT_EQ(rec[3].seg_start, 5000);
  EXPECT_EQ(rec[3].seg_stop, 900000);
  EXPECT_EQ(rec[3].seg_rate, 1.0);
}

TEST(Graph, EndOfStreamWhilePausedCompletesAtRun) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  c.Pause();
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  c.source->Push(eos);
  ASSERT_TRUE(c.sink->WaitForEndOfStream());
  EXPECT_TRUE(c.sink->Events().empty());
  c.Run();
  std::vector<LONG> events = c.sink->Events();
  EXPECT_EQ(events, std::vector<LONG>{EC_COMPLETE});
  c.Stop();
}

TEST(Graph, QualityMessagesPassUpstreamThroughTheTransform) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  Quality q{Flood, 800, 12345, 99};
  EXPECT_EQ(c.sink->SendQuality(q), S_OK);
  auto got = c.source->QualityMessages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Proportion, 800);
  EXPECT_EQ(got[0].Late, 12345);
}

TEST(Graph, RefusedSamplesStopTheStreamAndAreReported) {
  Chain c;
  ASSERT_EQ(c.Connect(), S_OK);
  c.sink->SetReceiveResult(S_FALSE);
  c.Run();
  c.source->Push(Frame(0));
  ASSERT_TRUE(c.sink->WaitForSamples(1));
  c.source->WaitIdle();
  auto results = c.source->Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], S_FALSE);
  c.Stop();
}
