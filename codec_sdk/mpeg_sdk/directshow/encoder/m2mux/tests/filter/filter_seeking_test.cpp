// Seeking through the filter: IMediaSeeking and IMediaPosition asked of the output pin come
// from the first connected input's upstream pin (E_FAIL while no input is connected), and what
// the application sets there reaches the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "dshow/seeking.h"
#include "mux_graph.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

// A source whose one output pin offers a type and answers IMediaSeeking with a duration of its
// own; it counts the start changes it is told of.
class SeekingSource : public CBaseFilter {
 public:
  SeekingSource(const CMediaType& type, REFERENCE_TIME duration)
      : CBaseFilter("seeking source", nullptr, &lock_, GUID_NULL), pin_(this, type, duration) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  int StartChanges() const { return pin_.seeking.changes.load(); }

 private:
  struct Seeking : CSourceSeeking {
    Seeking(IPin* pin, CCritSec* lock, REFERENCE_TIME duration) : CSourceSeeking("source seeking", pin, nullptr, lock) {
      m_rtDuration = m_rtStop = duration;
    }
    HRESULT ChangeStart() override {
      ++changes;
      return S_OK;
    }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
    std::atomic<int> changes{0};
  };
  struct Pin : CBaseOutputPin {
    Pin(SeekingSource* f, const CMediaType& t, REFERENCE_TIME duration)
        : CBaseOutputPin("seeking source out", f, &f->lock_, nullptr, u"Out"), type(t),
          seeking(static_cast<IPin*>(this), &seekLock, duration) {}
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IID_IMediaSeeking) return seeking.NonDelegatingQueryInterface(riid, ppv);
      return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
      if (position < 0) return E_INVALIDARG;
      return position > 0 ? VFW_S_NO_MORE_ITEMS : mt->Set(type);
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
      ALLOCATOR_PROPERTIES want = *req, got{};
      want.cBuffers = std::max<LONG>(want.cBuffers, 2);
      want.cbBuffer = std::max<LONG>(want.cbBuffer, 4096);
      want.cbAlign = std::max<LONG>(want.cbAlign, 1);
      return a->SetProperties(&want, &got);
    }
    CMediaType type;
    CCritSec seekLock;
    Seeking seeking;
  };
  CCritSec lock_;
  Pin pin_;
};

TEST(M2muxFilterSeeking, OutputPinPassesSeekingThroughTheConnectedInput) {
  MuxGraph g;
  ASSERT_TRUE(g.cfg);
  std::vector<IPin*> outs = g.Pins(PINDIR_OUTPUT);
  ASSERT_EQ(outs.size(), 1u);
  Ref<IPin> out;
  out.p = outs[0];
  // No input connected: nothing to pass through; an unconnected input has nothing either.
  Ref<IMediaSeeking> none;
  EXPECT_EQ(out->QueryInterface(IID_IMediaSeeking, none.out()), E_FAIL);
  EXPECT_FALSE(none);
  {
    IPin* in = g.FreeInput();
    ASSERT_NE(in, nullptr);
    IMediaSeeking* s = nullptr;
    EXPECT_EQ(in->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)), E_NOINTERFACE);
    EXPECT_EQ(s, nullptr);
    in->Release();
  }
  const CMediaType mt = MpegVideoType(352, 288, 400000);
  auto* src = new SeekingSource(mt, 50'000'000);
  src->NonDelegatingAddRef();
  ASSERT_EQ(g.g->AddFilter(src, u"Seeking source"), S_OK);
  src->NonDelegatingRelease();
  IPin* in = g.FreeInput();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(g.g->ConnectDirect(src->GetPin(0), in, &mt), S_OK);
  in->Release();
  // The source's own seeking, through the output pin.
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(out->QueryInterface(IID_IMediaSeeking, seeking.out()), S_OK);
  ASSERT_TRUE(seeking);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 50'000'000);
  LONGLONG start = 20'000'000;
  EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(src->StartChanges(), 1);
  LONGLONG current = 0, stop = 0;
  EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 20'000'000);
  EXPECT_EQ(stop, 50'000'000);
  // The application's seeking on the graph reaches the source through the File Writer and the
  // filter.
  zandu_test::TempDir dir;
  ASSERT_EQ(g.ToFileWriter(dir.file("seek.ts")), S_OK);
  Ref<IMediaSeeking> graphSeeking;
  ASSERT_EQ(g.g->QueryInterface(IID_IMediaSeeking, graphSeeking.out()), S_OK);
  duration = 0;
  EXPECT_EQ(graphSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 50'000'000);
  start = 10'000'000;
  EXPECT_EQ(graphSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(src->StartChanges(), 2);
  // A source without IMediaPosition: the last input's answer.
  IMediaPosition* position = nullptr;
  EXPECT_TRUE(FAILED(out->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position))));
  EXPECT_EQ(position, nullptr);
  // Disconnected again: E_FAIL once more.
  seeking.reset();
  IPin* connected = nullptr;
  ASSERT_EQ(src->GetPin(0)->ConnectedTo(&connected), S_OK);
  EXPECT_EQ(g.g->Disconnect(connected), S_OK);
  EXPECT_EQ(g.g->Disconnect(src->GetPin(0)), S_OK);
  connected->Release();
  EXPECT_EQ(out->QueryInterface(IID_IMediaSeeking, none.out()), E_FAIL);
}

}  // namespace
}  // namespace m2mux_test
