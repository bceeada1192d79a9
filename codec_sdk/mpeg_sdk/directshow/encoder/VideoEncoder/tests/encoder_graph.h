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

struct Format {
  const char* name;
  GUID subtype;
  uint32_t compression;
  int bits;
  const char* pix_fmt;  // ffmpeg's raw form of the frames
  bool swap_chroma;     // YV12 and YV16 hold V before U
  bool bottom_up;
};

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
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&f.subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.rcSource = v.rcTarget = RECT{0, 0, w, h};
  v.AvgTimePerFrame = per_frame;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = static_cast<WORD>(f.bits);
  v.bmiHeader.biCompression = f.compression;
  v.bmiHeader.biSizeImage = size_image;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  mt.SetSampleSize(size_image);
  return mt;
}

inline size_t FrameBytes(const Format& f, int w, int h) { return static_cast<size_t>(w) * h * f.bits / 8; }

// `count` testsrc2 frames in the format's layout (bottom-up for RGB), one vector each.
inline std::vector<std::vector<uint8_t>> Frames(const Format& f, int count, const std::string& dir, int w = kW, int h = kH) {
  const std::string path = dir + "/src_" + f.name + ".raw";
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                   "-frames:v", std::to_string(count)};
  if (f.bottom_up) args.insert(args.end(), {"-vf", "vflip"});
  args.insert(args.end(), {"-pix_fmt", f.pix_fmt, "-f", "rawvideo", path});
  if (!zandu_test::ffmpeg(args).ok()) return {};
  const std::vector<uint8_t> all = zandu_test::read_file(path);
  const size_t n = FrameBytes(f, w, h);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + n <= all.size(); at += n) {
    std::vector<uint8_t> frame(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
    if (f.swap_chroma) {
      const size_t luma = static_cast<size_t>(w) * h;
      const size_t chroma = (n - luma) / 2;
      std::swap_ranges(frame.begin() + static_cast<long>(luma), frame.begin() + static_cast<long>(luma + chroma),
                       frame.begin() + static_cast<long>(luma + chroma));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// A growing memory stream for the direct library encode.
struct MemStream {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(1 << 20);
  static MemStream* Self(bufstream* b) { return reinterpret_cast<MemStream*>(b); }
  MemStream() {
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      MemStream* m = Self(b);
      if (m->chunk.size() < n) m->chunk.resize(n);
      return m->chunk.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      MemStream* m = Self(b);
      m->bytes.insert(m->bytes.end(), m->chunk.begin(), m->chunk.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 65536; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  }
};
static_assert(offsetof(MemStream, bs) == 0);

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
    std::vector<PushItem> items;
    for (size_t i = 0; i < frames.size(); ++i) {
      PushItem it;
      it.bytes = frames[i];
      it.start = static_cast<REFERENCE_TIME>(i) * per_frame;
      it.stop = *it.start + per_frame;
      items.push_back(std::move(it));
    }
    if (eos) {
      PushItem e;
      e.kind = PushItem::kEndOfStream;
      items.push_back(e);
    }
    return items;
  }
};

}  // namespace m2ve_test
