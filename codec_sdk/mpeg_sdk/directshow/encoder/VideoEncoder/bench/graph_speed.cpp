// Frames per second through a graph (push source -> the encoder filter -> null renderer) beside
// the same frames coded by direct library calls under the filter's settings record, at 720x576
// and 1920x1080: ffmpeg's testsrc2 with temporal noise (moving, noisy), I420 at 25 frames/s.
// The figure's peer is the direct library: the filter's overhead is the difference.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "M2VEncFilter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

// Has ffmpeg write all the frames to one file and cuts it into pictures of w * h * 3 / 2 bytes,
// 622080 at 720x576. A shorter remainder at the end is dropped. If ffmpeg fails, the buffer stays
// empty and the generated pictures below are used.
std::vector<std::vector<uint8_t>> Frames(int w, int h, int count, const std::string& dir) {
  const size_t n = static_cast<size_t>(w) * h * 3 / 2;
  const std::string path = dir + "/frames.yuv";
  std::vector<std::vector<uint8_t>> frames;
  const auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                     "-vf", "noise=alls=12:allf=t", "-frames:v", std::to_string(count), "-pix_fmt",
                                     "yuv420p", "-f", "rawvideo", path});
  const std::vector<uint8_t> all = r.ok() ? zandu_test::read_file(path) : std::vector<uint8_t>();
  for (size_t at = 0; at + n <= all.size(); at += n) frames.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
  if (frames.empty()) {  // without ffmpeg: a moving gradient with noise
    // A fixed seed makes the generated pictures the same in every run, so figures can be compared.
    uint32_t seed = 1;
    for (int k = 0; k < count; ++k) {
      std::vector<uint8_t> f(n);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          seed = seed * 1664525 + 1013904223;
          // The top three bits of the seed add noise of 0 to 7, and the gradient moves by 4 levels
          // per frame. The cast wraps the sum at 256.
          f[size_t(y) * w + x] = static_cast<uint8_t>((x + y + 4 * k) + (seed >> 29));
        }
      // Both chroma planes follow the luma and get values from 128 to 143 that shift with the
      // frame number.
      for (size_t i = size_t(w) * h; i < n; ++i) f[i] = static_cast<uint8_t>(128 + (i + k) % 16);
      frames.push_back(std::move(f));
    }
  }
  return frames;
}

// Describes the frames to the graph: 12 bits per pixel and 400000 units of 100 ns per frame, which
// has to agree with the time stamps set in Row.
CMediaType Type(int w, int h) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_IYUV);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 12;
  v.bmiHeader.biCompression = MPEG_V_FOURCC('I', 'Y', 'U', 'V');
  v.bmiHeader.biSizeImage = DWORD(w * h * 3 / 2);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  return mt;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the direct encoder's output and throws it away: each request gets the start of the same
// buffer, so new data overwrites the old. The callback casts the stream pointer back to Null,
// which works only while bs is the first member.
struct Null {
  bufstream bs{};
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 22);
  Null() {
    bs.request = [](bufstream* b, uint32_t) -> uint8_t* { return reinterpret_cast<Null*>(b)->buf.data(); };
    bs.confirm = [](bufstream*, uint32_t n) -> uint32_t { return n; };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 20; };
  }
};

void Row(const char* name, int w, int h, int count) {
  const std::string dir = "/tmp/zandu_m2ve_bench";
  std::string mk = dir;
  std::system(("mkdir -p " + mk).c_str());
  // The pictures are made before either clock starts and serve both measurements.
  const auto frames = Frames(w, h, count, dir);
  // Through the graph.
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  const CMediaType type = Type(w, h);
  auto* source = new PushSource(type, 4, w * h * 3 / 2);
  IBaseFilter* sink = nullptr;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
  // The source and the encoder are made directly, so this function takes its own reference to
  // each. The graph's references end with RemoveFilter; these keep the objects alive until the
  // matching releases below.
  filter->NonDelegatingAddRef();
  source->NonDelegatingAddRef();
  graph->AddFilter(source, u"Source");
  graph->AddFilter(filter, u"Encoder");
  graph->AddFilter(sink, u"Null");
  // The filters have to be in the graph before their pins can be connected.
  graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type);
  IEnumPins* pins = nullptr;
  IPin* sink_in = nullptr;
  sink->EnumPins(&pins);
  pins->Next(1, &sink_in, nullptr);
  pins->Release();
  graph->ConnectDirect(filter->GetPin(1), sink_in, nullptr);
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  IMediaEvent* events = nullptr;
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  std::vector<PushItem> items;
  for (size_t i = 0; i < frames.size(); ++i) {
    PushItem it;
    it.bytes = frames[i];
    it.start = REFERENCE_TIME(i) * 400000;
    it.stop = *it.start + 400000;
    items.push_back(std::move(it));
  }
  // The end of stream is what lets the wait below finish early; without it, the wait would last
  // its full 600000 ms, or ten minutes.
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  items.push_back(e);
  // The settings are copied once the pins are connected, so the direct run below uses the same
  // record as the graph, picture size included.
  M2VEncSettings s = filter->Settings();
  // The clock covers starting the graph, handing over the frames and waiting for the last one, but
  // not the stop and the teardown.
  const auto t0 = std::chrono::steady_clock::now();
  control->Run();
  source->Push(std::move(items));
  LONG code = 0;
  events->WaitForCompletion(600000, &code);
  const double graph_fps = frames.size() / Seconds(t0);
  control->Stop();
  graph->RemoveFilter(source);
  graph->RemoveFilter(filter);
  graph->RemoveFilter(sink);
  sink_in->Release();
  sink->Release();
  source->NonDelegatingRelease();
  filter->NonDelegatingRelease();
  events->Release();
  control->Release();
  graph->Release();

  // Direct library calls with the same record and the same per-frame records.
  venc_encoder* enc = mpegOutVideoNew(nullptr, &s.rec, 0, -1, 0, 0);
  Null out;
  // The encoder is created outside the measured time; initializing, coding and finishing it are
  // inside.
  const auto t1 = std::chrono::steady_clock::now();
  mpegOutVideoInit(enc, &out.bs, 0, nullptr);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Gives the same start and stop as the graph's samples: frame 3 runs from 1200000 to 1600000.
    mpeg_v_frame_times_record times{int64_t(i) * 400000, int64_t(i + 1) * 400000, 0};
    mpeg_v_bit_rates rates{s.max_bitrate, s.bitrate, s.min_bitrate};
    void* list[2] = {&times, &rates};
    mpegOutVideoPutFrame(enc, const_cast<uint8_t*>(frames[i].data()), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'),
                         MPEG_V_FRAME_TIMES | MPEG_V_FRAME_BIT_RATES, list);
  }
  // Finishing belongs to the measured time, as the graph's figure also runs up to the end of the
  // stream.
  mpegOutVideoDone(enc, 0);
  const double direct_fps = frames.size() / Seconds(t1);
  mpegOutVideoFree(enc);
  std::printf("%s: graph %.1f fps, direct library %.1f fps\n", name, graph_fps, direct_fps);
  zandu_test::bench_figure(std::string("m2ve graph ") + name, graph_fps, direct_fps, "frames/s");
}

}  // namespace

int main() {
  std::string reg = "/tmp/zandu_m2ve_bench_registry";
  std::system(("mkdir -p " + reg).c_str());
  // The registry directory has to be set before the classes are registered and the filters are
  // created, so that the bench works on its own directory.
  setenv("ZANDU_REGISTRY_DIR", reg.c_str(), 1);
  GraphRegisterBuiltinClasses();
  // The larger size has five times the pixels per frame, so fewer frames are enough to measure it.
  Row("720x576", 720, 576, 100);
  Row("1920x1080", 1920, 1080, 40);
  return 0;
}
