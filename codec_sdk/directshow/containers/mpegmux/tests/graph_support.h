// Graphs of the filter for its tests and benchmark: push sources with elementary streams into
// the filter's pins, its output into its own file or the graph's File Writer.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/file_writer.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "win32/text.h"

namespace muxmpeg_test {

using muxmpeg::CMpegMuxFilter;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

template <class T>
using ref = zandu::dshowtest::Ref<T>;

struct input {
  CMediaType type;
  std::vector<uint8_t> bytes;
};

inline CMediaType video_type(const GUID& sub) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  return mt;
}

inline CMediaType audio_type(const GUID& sub, int rate = 48000, int channels = 2) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wf{};
  wf.wFormatTag = 1;
  wf.nChannels = static_cast<WORD>(channels);
  wf.nSamplesPerSec = static_cast<DWORD>(rate);
  wf.wBitsPerSample = 16;
  wf.nBlockAlign = static_cast<WORD>(2 * channels);
  wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  return mt;
}

// The bytes in samples of random lengths (1 to `longest`), then end of stream.
inline std::vector<PushItem> random_pieces(const std::vector<uint8_t>& b, std::mt19937& rng, size_t longest) {
  std::vector<PushItem> items;
  for (size_t at = 0; at < b.size();) {
    const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % longest);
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

// A graph: one push source per input into the filter, and the filter's output into the File
// Writer (downstream) or into its own file.
struct graph {
  ref<IGraphBuilder> g;
  ref<IMediaControl> control;
  ref<IMediaEvent> events;
  CMpegMuxFilter* mux = nullptr;
  std::vector<PushSource*> sources;
  ref<IBaseFilter> writer;
  std::vector<LONG> codes;  // the events of the last run

  explicit graph(int32_t mux_type) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.out()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.out());
    g->QueryInterface(IID_IMediaEvent, events.out());
    HRESULT hr = S_OK;
    mux = static_cast<CMpegMuxFilter*>(CMpegMuxFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    mux->NonDelegatingAddRef();
    // Every test starts from the defaults, whatever an earlier filter saved.
    EXPECT_EQ(mux->config()->ResetToDefaults(), S_OK);
    EXPECT_EQ(mux->set_defaults(mux_type), S_OK);
    EXPECT_EQ(g->AddFilter(mux, u"Mux"), S_OK);
  }
  ~graph() {
    control->Stop();
    mux->NonDelegatingRelease();
  }
  void add_inputs(const std::vector<input>& inputs) {
    for (const input& in : inputs) {
      auto* src = new PushSource(in.type, 4, 1 << 16);
      src->NonDelegatingAddRef();
      EXPECT_TRUE(SUCCEEDED(g->AddFilter(src, nullptr)));
      src->NonDelegatingRelease();
      CBasePin* free_pin = nullptr;
      for (int k = 0; k < mux->GetPinCount(); ++k) {
        CBasePin* p = mux->GetPin(k);
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == PINDIR_INPUT && !p->IsConnected()) free_pin = p;
      }
      EXPECT_NE(free_pin, nullptr);
      EXPECT_EQ(g->ConnectDirect(src->GetPin(0), free_pin, &in.type), S_OK);
      sources.push_back(src);
    }
  }
  void to_file_writer(const std::string& path) {
    IPin* in = nullptr;
    ASSERT_EQ(zandu::dshowtest::AddFileWriter(g.p, path, &writer.p, &in), S_OK);
    EXPECT_EQ(g->ConnectDirect(mux->GetPin(mux->GetPinCount() - 1), in, nullptr), S_OK);
    in->Release();
  }
  // Each input's bytes in random pieces, then end of stream; waits for the graph to complete.
  void run(const std::vector<input>& inputs, uint32_t seed, LONG expect = EC_COMPLETE, int wait_ms = 20000) {
    std::mt19937 rng(seed);
    std::vector<std::vector<PushItem>> items;
    for (const input& in : inputs) items.push_back(random_pieces(in.bytes, rng, 60000));
    run_items(std::move(items), expect, wait_ms);
  }
  // Each source's items (one list per input, in order); waits for the graph to complete.
  void run_items(std::vector<std::vector<PushItem>> items, LONG expect = EC_COMPLETE, int wait_ms = 20000) {
    ASSERT_EQ(control->Run(), S_OK);
    for (size_t k = 0; k < items.size(); ++k) sources[k]->Push(std::move(items[k]));
    wait_end(expect, wait_ms);
  }
  // Records every event until the completion (or an abort), then stops the graph.
  void wait_end(LONG expect = EC_COMPLETE, int wait_ms = 20000) {
    codes.clear();
    for (int waited = 0; waited < wait_ms / 50; ++waited) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
      codes.push_back(code);
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
    }
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), expect);
    EXPECT_EQ(control->Stop(), S_OK);
  }
};

}  // namespace muxmpeg_test
