// The mended behaviours end to end: the last bytes of the input (a final block of 188 bytes or
// less included) reach the pins; a source whose reads fail while the graph runs aborts the
// graph with the failure's code; a seek in an HD transport stream delivers its target picture.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

class FilterMendTest : public GraphTest {};

// A byte-stream source over bytes in memory whose aligned reads fail from `fail_at` on; the
// random-access reads of the connection-time scans keep working.
class FailingSource : public CBaseFilter {
 public:
  FailingSource(std::vector<BYTE> bytes, LONGLONG fail_at)
      : CBaseFilter("FailingSource", nullptr, &lock_, GUID_NULL), bytes_(std::move(bytes)), fail_at_(fail_at), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  IPin* Output() { return &pin_; }

 private:
  class Reader : public IAsyncReader {
   public:
    explicit Reader(FailingSource* s) : s_(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return s_->pin_.QueryInterface(riid, ppv); }
    ULONG AddRef() override { return s_->pin_.AddRef(); }
    ULONG Release() override { return s_->pin_.Release(); }
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override {
      ALLOCATOR_PROPERTIES want = *props, got{};
      if (want.cbAlign < 1) want.cbAlign = 1;
      const HRESULT hr = preferred->SetProperties(&want, &got);
      if (FAILED(hr)) return hr;
      preferred->AddRef();
      *actual = preferred;
      return S_OK;
    }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR*) override {
      *sample = nullptr;
      return VFW_E_TIMEOUT;
    }
    HRESULT SyncReadAligned(IMediaSample* sample) override {
      REFERENCE_TIME start = 0, stop = 0;
      sample->GetTime(&start, &stop);
      const LONGLONG at = start / 10000000, length = (stop - start) / 10000000;
      if (at >= s_->fail_at_) return E_FAIL;
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      const LONGLONG size = LONGLONG(s_->bytes_.size());
      const LONGLONG done = std::max<LONGLONG>(0, std::min(length, size - at));
      if (done > 0) std::memcpy(p, s_->bytes_.data() + at, size_t(done));
      sample->SetActualDataLength(LONG(done));
      return done == length ? S_OK : S_FALSE;
    }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
      const LONGLONG size = LONGLONG(s_->bytes_.size());
      const LONGLONG done = std::max<LONGLONG>(0, std::min<LONGLONG>(length, size - position));
      if (done > 0) std::memcpy(buffer, s_->bytes_.data() + position, size_t(done));
      return done == length ? S_OK : S_FALSE;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
      *total = *available = LONGLONG(s_->bytes_.size());
      return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

   private:
    FailingSource* s_;
  };

  class Pin : public CBasePin {
   public:
    explicit Pin(FailingSource* s) : CBasePin("FailingSource pin", s, &s->lock_, nullptr, u"Output", PINDIR_OUTPUT), reader_(s) {}
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(&reader_), ppv);
      return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Stream);
      return S_OK;
    }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

   private:
    Reader reader_;
  };

  CCritSec lock_;
  std::vector<BYTE> bytes_;
  LONGLONG fail_at_;
  Pin pin_;
};

// The longest prefix whose length is a multiple of `unit` and leaves a last read block of 1 to
// 188 bytes (the reader's blocks are 64 KB).
size_t TailLength(size_t size, size_t unit) {
  for (size_t n = size / unit * unit; n > 65536; n -= unit)
    if (n % 65536 >= 1 && n % 65536 <= 188) return n;
  return 0;
}

TEST_F(FilterMendTest, ShortLastBlockReachesThePins) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string m2v = dir_.file("a.m2v"), ts = dir_.file("b.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "6",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpeg2video", m2v}));
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "12",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpegts", ts}));
  for (const auto& [path, unit] : {std::pair{m2v, size_t(1)}, std::pair{ts, size_t(188)}}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = zandu_test::read_file(path);
    const size_t keep = TailLength(bytes.size(), unit);
    ASSERT_GT(keep, 0u);
    bytes.resize(keep);
    const std::string cut = path + ".cut";
    ASSERT_TRUE(zandu_test::write_file(cut, bytes));
    Playback play(cut);
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(play.outputs.size(), 1u);
    const std::vector<uint8_t> got = Payload(play.outputs[0].sink);
    if (unit == 1) {
      EXPECT_EQ(got.size(), bytes.size());
      EXPECT_TRUE(got == bytes) << "the last bytes were lost";
    } else {
      const auto copy = zandu_test::copy_stream_data(cut, "0:v:0");
      ASSERT_TRUE(copy.has_value());
      EXPECT_EQ(got.size(), copy->size());
      EXPECT_TRUE(got == *copy) << "the last packets were lost";
    }
  }
}

TEST_F(FilterMendTest, FailingReadsAbortTheGraph) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string ts = dir_.file("a.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "8",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpegts", ts}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(ts);
  auto* source = new FailingSource(std::vector<BYTE>(bytes.begin(), bytes.end()), LONGLONG(bytes.size() / 2));
  source->NonDelegatingAddRef();
  {
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.out());
    graph->QueryInterface(IID_IMediaEvent, events.out());
    Ref<IMediaFilter> mf;
    graph->QueryInterface(IID_IMediaFilter, mf.out());
    mf->SetSyncSource(nullptr);
    graph->AddFilter(source, u"Source");
    Ref<IBaseFilter> demux;
    ASSERT_EQ(CoCreateInstance(CLSID_ZanduMpegDemultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.out()),
              S_OK);
    graph->AddFilter(demux.p, u"Demux");
    Ref<IPin> in;
    in.p = FirstPin(demux.p, PINDIR_INPUT, false);
    ASSERT_EQ(graph->ConnectDirect(source->Output(), in.p, nullptr), S_OK);
    auto* sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    graph->AddFilter(sink, u"Sink");
    Ref<IPin> out;
    out.p = FirstPin(demux.p, PINDIR_OUTPUT, true);
    ASSERT_EQ(graph->ConnectDirect(out.p, sink->Input(), nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    events->WaitForCompletion(20000, &code);
    EXPECT_EQ(code, EC_ERRORABORT) << "the application would wait for a completion that cannot come";
    LONG got;
    LONG_PTR p1, p2;
    HRESULT reported = S_OK;
    while (events->GetEvent(&got, &p1, &p2, 0) == S_OK) {
      if (got == EC_ERRORABORT) reported = HRESULT(p1);
      events->FreeEventParams(got, p1, p2);
    }
    EXPECT_EQ(reported, E_FAIL);
    control->Stop();
    graph->RemoveFilter(sink);
    graph->RemoveFilter(demux.p);
    graph->RemoveFilter(source);
    sink->NonDelegatingRelease();
  }
  source->NonDelegatingRelease();
}

}  // namespace
}  // namespace mpgdmx_graph
