// The filter's position (IMediaSeeking and IMediaPosition passed through to the first connected
// input's upstream pin) and the audio start synchronisation on the first video input.
#include <gtest/gtest.h>

#include <random>

#include "com/api.h"
#include "dshow/seeking.h"
#include "graph_support.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "peer_support.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

constexpr REFERENCE_TIME kDuration = 123'000'000;
constexpr CLSID kSeekableSource = {0x6D1C2E55, 0x0B6F, 0x4A51, {0x9E, 0x61, 0x33, 0x7A, 0x58, 0x0C, 0x21, 0x94}};

// A source whose one output pin seeks (a fixed duration; the positions it is given are kept) and
// sends nothing.
class SeekableSource : public CBaseFilter {
 public:
  class Pin : public CBaseOutputPin {
   public:
    class Seeking : public CSourceSeeking {
     public:
      Seeking(Pin* pin, CCritSec* lock) : CSourceSeeking("seekable source", static_cast<IPin*>(pin), nullptr, lock) {
        m_rtDuration = m_rtStop = kDuration;
      }
      HRESULT ChangeStart() override { return S_OK; }
      HRESULT ChangeStop() override { return S_OK; }
      HRESULT ChangeRate() override { return S_OK; }
      REFERENCE_TIME start() const { return m_rtStart; }
    };
    Pin(SeekableSource* f, const CMediaType& type)
        : CBaseOutputPin("seekable output", f, &f->lock_, nullptr, u"Out"), type_(type), seeking_(this, &seek_lock_) {}
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IID_IMediaSeeking) return seeking_.NonDelegatingQueryInterface(riid, ppv);
      return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
      if (position < 0) return E_INVALIDARG;
      return position > 0 ? VFW_S_NO_MORE_ITEMS : mt->Set(type_);
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
      ALLOCATOR_PROPERTIES want = *req, got{};
      want.cBuffers = 2;
      want.cbBuffer = 4096;
      want.cbAlign = 1;
      return a->SetProperties(&want, &got);
    }
    CCritSec seek_lock_;
    CMediaType type_;
    Seeking seeking_;
  };
  explicit SeekableSource(const CMediaType& type)
      : CBaseFilter("seekable source", nullptr, &lock_, kSeekableSource), pin_(std::make_unique<Pin>(this, type)) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  CCritSec lock_;
  std::unique_ptr<Pin> pin_;
};

}  // namespace

TEST(MuxFilterPosition, SeekingAndPositionPassToTheFirstConnectedInput) {
  graph gr(2);
  IMediaSeeking* seeking = nullptr;
  EXPECT_TRUE(FAILED(gr.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) << "no input connected";
  EXPECT_EQ(seeking, nullptr);
  // A source that does not seek first, then one that does: the first connected input answers.
  input plain{audio_type(MEDIASUBTYPE_MPEG1Audio), {}};
  gr.add_inputs({plain});
  auto* source = new SeekableSource(audio_type(MEDIASUBTYPE_DOLBY_AC3));
  source->NonDelegatingAddRef();
  ASSERT_TRUE(SUCCEEDED(gr.g->AddFilter(source, u"Seekable")));
  CBasePin* second = gr.mux->GetPin(1);
  ASSERT_EQ(gr.g->ConnectDirect(source->GetPin(0), second, nullptr), S_OK);
  ASSERT_EQ(gr.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL) << "the first input's upstream does not seek";
  seeking->Release();
  // The seeking input's own pass-through reaches its upstream.
  ASSERT_EQ(second->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kDuration);
  LONGLONG start = 40'000'000;
  EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(source->pin_->seeking_.start(), start);
  IMediaPosition* position = nullptr;
  ASSERT_EQ(second->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  REFTIME length = 0;
  EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL) << "the upstream has no IMediaPosition";
  position->Release();
  seeking->Release();
  // With the plain source gone, the filter's answer is the seeking input's.
  gr.mux->GetPin(0)->Disconnect();
  ASSERT_EQ(gr.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kDuration);
  seeking->Release();
  second->Disconnect();
  source->GetPin(0)->Disconnect();
  gr.g->RemoveFilter(source);
  source->NonDelegatingRelease();
}

// SyncOnInput: audio that begins before the first video input is dropped, whole frames at a
// time, until its time reaches the video's start; off, every frame goes out.
TEST(MuxFilterPosition, SyncOnInputDropsAudioBeforeTheVideoStart) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto m2v = cif_mpeg2(dir, "in.m2v", 3);
  const auto mp2 = sine_layer2(dir, "in.mp2", 4);
  ASSERT_FALSE(m2v.empty() || mp2.empty());
  constexpr size_t kFrame = 576;  // 1,152 samples at 48 kHz and 192 kbit/s
  ASSERT_EQ(mp2.size() % kFrame, 0u);
  for (int sync : {0, 1}) {
    SCOPED_TRACE(sync ? "SyncOnInput" : "no sync");
    const std::vector<input> inputs = {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), m2v},
                                       {audio_type(MEDIASUBTYPE_MPEG1Audio), mp2}};
    const std::string out = dir.file("sync" + std::to_string(sync) + ".mpg");
    {
      graph gr(2);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
      ASSERT_EQ(gr.mux->set_option(MPEGMUX_OPT_SYNC_ON_INPUT, sync), S_OK);
      gr.add_inputs(inputs);
      // The video starts one second into the sound: its first sample at 1 s, the sound's at 0.
      std::mt19937 rng(17);
      std::vector<std::vector<PushItem>> items = {random_pieces(m2v, rng, 30000), random_pieces(mp2, rng, 3000)};
      items[0][0].start = 10'000'000;
      items[1][0].start = 1;  // a start time of 0 counts as none
      gr.run_items(std::move(items));
    }
    const auto copy = zandu_test::copy_stream_data(out, "a:0");
    ASSERT_TRUE(copy.has_value());
    ASSERT_LE(copy->size(), mp2.size());
    const size_t dropped = mp2.size() - copy->size();
    EXPECT_TRUE(std::equal(copy->begin(), copy->end(), mp2.begin() + static_cast<long>(dropped))) << "the sound's tail";
    EXPECT_EQ(dropped % kFrame, 0u);
    if (sync) {
      // One second of 24 ms frames.
      EXPECT_GE(dropped / kFrame, 41u);
      EXPECT_LE(dropped / kFrame, 42u);
    } else {
      EXPECT_EQ(dropped, 0u);
    }
    expect_copies(out, {{"v:0", from_sequence(m2v)}});
  }
}
