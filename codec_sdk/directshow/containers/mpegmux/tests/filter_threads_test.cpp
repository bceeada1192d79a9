// Threads: two H.264 inputs (each with its feeder thread) and two PCM inputs on their sources'
// threads, stopped at random moments mid-stream and run to the end. Stop and end of stream
// never hang, and ThreadSanitizer finds no race.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "h264_fixture.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "registry_scope.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

CMediaType type_of(const GUID& major, const GUID& sub, const GUID& format) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  if (major == MEDIATYPE_Audio) {
    WAVEFORMATEX wf{1, 2, 48000, 192000, 4, 16, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  }
  return mt;
}

std::vector<PushItem> pieces(const std::vector<uint8_t>& b, std::mt19937& rng) {
  std::vector<PushItem> items;
  for (size_t at = 0; at < b.size();) {
    const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % 30000);
    PushItem it;
    it.bytes.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
    items.push_back(std::move(it));
    at += n;
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

}  // namespace

TEST(MuxFilterThreads, RandomStopsAndRunsToTheEnd) {
  zandu_test::TempDir dir;
  mux_test::h264_sps_fields f;
  const std::vector<uint8_t> h264 = mux_test::frame_stream(400, f);
  std::vector<uint8_t> pcm(192000 * 4);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k * 13);
  GraphRegisterBuiltinClasses();
  IGraphBuilder* g = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&g)), S_OK);
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT hr = S_OK;
  auto* mux = static_cast<CMpegMuxFilter*>(CMpegMuxFilter::CreateInstance(nullptr, &hr));
  ASSERT_EQ(hr, S_OK);
  mux->NonDelegatingAddRef();
  ASSERT_EQ(mux->set_defaults(2), S_OK);
  ASSERT_TRUE(SUCCEEDED(g->AddFilter(mux, u"Mux")));
  ASSERT_EQ(mux->SetFileName(platform_utf8_to_utf16(dir.file("threads.mpg")).c_str(), nullptr), S_OK);
  const CMediaType types[4] = {type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_8D2D, FORMAT_MPEG2Video),
                               type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_F038, FORMAT_MPEG2Video),
                               type_of(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx),
                               type_of(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx)};
  std::vector<PushSource*> sources;
  for (const CMediaType& t : types) {
    auto* src = new PushSource(t, 4, 1 << 15);
    src->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(g->AddFilter(src, nullptr)));
    src->NonDelegatingRelease();
    CBasePin* free_pin = mux->GetPin(mux->GetPinCount() - 1);
    ASSERT_EQ(g->ConnectDirect(src->GetPin(0), free_pin, &t), S_OK);
    sources.push_back(src);
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(control->Run(), S_OK);
    for (size_t k = 0; k < sources.size(); ++k) sources[k]->Push(pieces(k < 2 ? h264 : pcm, rng));
    if (round < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(control->Stop(), S_OK) << round;
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "Stop returns";
      for (PushSource* s : sources) s->WaitIdle();
    } else {
      LONG code = 0;
      EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
      EXPECT_EQ(code, EC_COMPLETE);
      EXPECT_EQ(control->Stop(), S_OK);
    }
  }
  EXPECT_GT(zandu_test::read_file(dir.file("threads.mpg")).size(), 100000u) << "the last run's stream";
  events->Release();
  control->Release();
  g->Release();
  mux->NonDelegatingRelease();
}
