// The graph fixture of the encoder filter's tests: ffmpeg's testsrc2 frames in every accepted
// FourCC, input media types, a direct-encode memory stream, and a graph run from a push source
// through the filter (configured with its input connected) into a recording sink.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "M2VEncFilter.h"
#include "VideoTestFrames.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

namespace m2ve_test {

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;


inline constexpr int kW = 176, kH = 144;

using Format = filter_test::VideoFormat;

inline const Format kFormats[] = {
    {"I420", MEDIASUBTYPE_IYUV, MPEG_V_FOURCC('I', 'Y', 'U', 'V'), 12, "yuv420p", false, false},
    {"YV12", MEDIASUBTYPE_YV12, MPEG_V_FOURCC('Y', 'V', '1', '2'), 12, "yuv420p", true, false},
    {"YUY2", MEDIASUBTYPE_YUY2, MPEG_V_FOURCC('Y', 'U', 'Y', '2'), 16, "yuyv422", false, false},
    {"UYVY", MEDIASUBTYPE_UYVY, MPEG_V_FOURCC('U', 'Y', 'V', 'Y'), 16, "uyvy422", false, false},
    {"YV16", MEDIASUBTYPE_YV16, MPEG_V_FOURCC('Y', 'V', '1', '6'), 16, "yuv422p", true, false},
    {"RGB24", MEDIASUBTYPE_RGB24, 0, 24, "bgr24", false, true},
    {"RGB32", MEDIASUBTYPE_RGB32, 0, 32, "bgra", false, true},
};

inline CMediaType InputType(const Format& f, int w, int h, REFERENCE_TIME per_frame, DWORD size_image) {
  return filter_test::VideoInputType(f, w, h, per_frame, size_image);
}

inline size_t FrameBytes(const Format& f, int w, int h) { return filter_test::VideoFrameBytes(f, w, h); }

// `count` testsrc2 frames in the format's layout (bottom-up for RGB), one vector each.
inline std::vector<std::vector<uint8_t>> Frames(const Format& f, int count, const std::string& dir, int w = kW, int h = kH) {
  return filter_test::TestsrcFrames(f, count, dir, w, h);
}

using filter_test::MemStream;

// The bytes of every sample a sink recorded, in order.
inline std::vector<uint8_t> StreamOf(const std::vector<Record>& records) {
  std::vector<uint8_t> out;
  for (const Record& r : records)
    if (r.kind == Record::kSample) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
};

class EncoderGraph : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
  std::string File(const char* name) const { return dir_.file(name); }

  struct Run {
    std::vector<Record> records;
    std::vector<uint8_t> stream;
    M2VEncSettings settings{};
  };

  // Pushes `items` of `type` through a filter configured by `configure` (called with the
  // input connected) into a recording sink; the stream is what the sink recorded. `running`
  // is called once the graph runs, before the items are pushed.
  Run Encode(const CMediaType& type, std::vector<PushItem> items,
             const std::function<void(CMpeg2EncFilter&)>& configure = {}, LONG buffer_size = 1 << 21,
             const std::function<void(CMpeg2EncFilter&)>& running = {}) {
    Run out;
    // Each run starts from the defaults: a filter saves its settings when it goes.
    zandu_test::TempDir registry;
    ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
    Ref<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    if (!graph.p) return out;
    HRESULT hr = S_OK;
    auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
    auto* source = new PushSource(type, 4, buffer_size);
    auto* sink = new RecordingSink();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      f->NonDelegatingAddRef();
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
    }
    EXPECT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
    if (configure) configure(*filter);
    EXPECT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    Ref<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.out());
    EXPECT_EQ(control->Run(), S_OK);
    if (running) running(*filter);
    source->Push(std::move(items));
    source->WaitIdle();
    EXPECT_TRUE(sink->WaitForEndOfStream(20000));
    out.settings = filter->Settings();
    control->Stop();
    out.records = sink->Records();
    out.stream = StreamOf(out.records);
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
    return out;
  }

  static std::vector<PushItem> Items(const std::vector<std::vector<uint8_t>>& frames, REFERENCE_TIME per_frame,
                                     bool eos = true) {
    return filter_test::FrameItems(frames, per_frame, eos);
  }
};

}  // namespace m2ve_test
