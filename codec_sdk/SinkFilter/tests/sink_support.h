// Graphs of the sink for its tests: a push source of byte-stream samples into the sink, with a
// registry of the test program's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_scope.h"
#include "sink_filter.h"
#include "win32/text.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

namespace sink_test {

using sink::CSinkFilter;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

// Filters of a test program keep their settings in a registry of the program's own (the
// multiplexer filter's tests' environment).
using muxmpeg_test::registry_scope;

inline std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// Sets a parameter's pending value and applies it; the apply's result.
inline HRESULT set_param(CSinkFilter* f, const GUID& id, VARTYPE vt, unsigned long long value) {
  VARIANT v{};
  v.vt = vt;
  if (vt == VT_UI8 || vt == VT_I8) v.ullVal = value;
  else v.uintVal = static_cast<unsigned int>(value);
  HRESULT hr = f->Config().SetValue(&id, &v);
  if (FAILED(hr)) return hr;
  return f->Config().ApplyPending(0);
}

// The bytes in samples of random lengths (1 to `longest`), every third without a time, then
// end of stream.
inline std::vector<PushItem> random_pieces(const std::vector<uint8_t>& b, std::mt19937& rng, size_t longest,
                                           REFERENCE_TIME step = 400000) {
  std::vector<PushItem> items;
  REFERENCE_TIME t = 0;
  for (size_t at = 0, k = 0; at < b.size(); ++k) {
    const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % longest);
    PushItem it;
    it.bytes.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
    if (k % 3 != 2) {
      it.start = t;
      it.stop = t + step;
    }
    t += step;
    items.push_back(std::move(it));
    at += n;
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

template <class T>
using ref = zandu::dshowtest::Ref<T>;

// A push source into a new sink filter in a graph.
struct graph {
  ref<IGraphBuilder> g;
  ref<IMediaControl> control;
  ref<IMediaEvent> events;
  CSinkFilter* sink = nullptr;
  PushSource* source = nullptr;

  explicit graph(LONG buffer_size = 1 << 17) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.out()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.out());
    g->QueryInterface(IID_IMediaEvent, events.out());
    HRESULT hr = S_OK;
    sink = static_cast<CSinkFilter*>(CSinkFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    sink->NonDelegatingAddRef();
    EXPECT_EQ(sink->Config().ResetToDefaults(), S_OK);
    EXPECT_EQ(g->AddFilter(sink->Base(), u"Sink"), S_OK);
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&GUID_NULL);
    source = new PushSource(mt, 4, buffer_size);
    source->NonDelegatingAddRef();
    EXPECT_EQ(g->AddFilter(source, u"Source"), S_OK);
    EXPECT_EQ(g->ConnectDirect(source->GetPin(0), sink->Pin(), &mt), S_OK);
  }
  ~graph() {
    control->Stop();
    g->RemoveFilter(source);
    g->RemoveFilter(sink->Base());
    source->NonDelegatingRelease();
    sink->NonDelegatingRelease();
  }
  // Runs the items through and stops; the result of Stop.
  HRESULT run(std::vector<PushItem> items, bool wait_complete = true) {
    EXPECT_EQ(control->Run(), S_OK);
    source->Push(std::move(items));
    source->WaitIdle();
    if (wait_complete) {
      for (int k = 0; k < 400; ++k) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) break;
      }
    }
    return control->Stop();
  }
};

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace sink_test
