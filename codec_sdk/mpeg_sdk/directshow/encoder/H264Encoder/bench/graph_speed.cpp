// Frames per second through a graph (push source -> the AVC encoder filter -> null renderer,
// the output queue's hand-off included) and by direct library calls under the filter's
// settings record, beside ffmpeg's libx264 on the same frames, at 720x576 and 1920x1080:
// ffmpeg's testsrc2 with temporal noise (moving, noisy), I420 at 25 frames/s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "H264EncFilter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "dshow/testsupport/graph_run.h"
#include "graph/graph.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

constexpr REFERENCE_TIME kFrame = 400000;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

CMediaType Type(int w, int h) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_I420);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.AvgTimePerFrame = kFrame;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 12;
  v.bmiHeader.biCompression = avc_v_fourcc("I420");
  v.bmiHeader.biSizeImage = DWORD(w * h * 3 / 2);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  return mt;
}

struct Null {
  bufstream bs{};
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 23);
  Null() {
    bs.request = [](bufstream* b, uint32_t) -> uint8_t* { return reinterpret_cast<Null*>(b)->buf.data(); };
    bs.confirm = [](bufstream*, uint32_t n) -> uint32_t { return n; };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 23; };
  }
};

// Frames per second through the graph; `block` receives the filter's settings.
double ThroughGraph(const std::vector<std::vector<uint8_t>>& frames, int w, int h, H264EncSettings* block) {
  HRESULT hr = S_OK;
  auto* filter = static_cast<CH264EncFilter*>(CH264EncFilter::CreateInstance(nullptr, &hr));
  filter->NonDelegatingAddRef();  // kept past the run for its settings
  const CMediaType type = Type(w, h);
  auto* source = new PushSource(type, 4, w * h * 3 / 2);
  const double seconds = zandu::dshowtest::RunToNullRenderer(source, filter, type, [&] {
    std::vector<PushItem> items;
    for (size_t i = 0; i < frames.size(); ++i) {
      PushItem it;
      it.bytes = frames[i];
      it.start = REFERENCE_TIME(i) * kFrame;
      it.stop = *it.start + kFrame;
      items.push_back(std::move(it));
    }
    PushItem e;
    e.kind = PushItem::kEndOfStream;
    items.push_back(e);
    source->Push(std::move(items));
  });
  // The record in force (the input's size comes back, which the disconnection cleared).
  *block = filter->Settings();
  block->rec.def_horizontal_size = w;
  block->rec.def_vertical_size = h;
  filter->NonDelegatingRelease();
  return seconds > 0 ? frames.size() / seconds : -1;
}

// The same frames and per-frame records by direct library calls.
double Direct(const std::vector<std::vector<uint8_t>>& frames, int w, int h, H264EncSettings& s) {
  avcenc_instance* enc = h264OutVideoNew(&H264Lookup, &s.rec);
  if (!enc || enc == AVC_V_NEW_REFUSED) return -1;
  Null out;
  const auto t0 = std::chrono::steady_clock::now();
  h264OutVideoInit(enc, &out.bs, 0, nullptr);
  for (size_t i = 0; i < frames.size(); ++i) {
    avc_v_time_record t{int64_t(i) * kFrame, int64_t(i + 1) * kFrame, 0x19, 0};
    void* list[1] = {&t};
    h264OutVideoPutFrame(enc, frames[i].data(), w, w, h, avc_v_fourcc("I420"), AVC_V_OPT_TIME, list);
  }
  h264OutVideoFlush(enc, 0);
  h264OutVideoDone(enc, 0);
  const double fps = frames.size() / Seconds(t0);
  h264OutVideoFree(enc);
  return fps;
}

// ffmpeg's libx264 at its default preset and the filter's average bit rate, from the raw file.
double X264(const std::string& raw, int w, int h, size_t count, int bit_rate) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = zandu_test::ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                     "-r", "25", "-i", raw, "-c:v", "libx264", "-b:v", std::to_string(bit_rate), "-f",
                                     "null", "-"});
  const double seconds = Seconds(t0);
  return r.ok() ? count / seconds : -1;
}

void Row(const char* name, int w, int h, int count) {
  const std::string dir = "/tmp/zandu_h264ve_bench";
  std::system(("mkdir -p " + dir).c_str());
  const std::string raw = dir + "/frames.yuv";
  const size_t n = static_cast<size_t>(w) * h * 3 / 2;
  zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                      "-vf", "noise=alls=12:allf=t", "-frames:v", std::to_string(count), "-pix_fmt", "yuv420p", "-f",
                      "rawvideo", raw});
  const std::vector<uint8_t> all = zandu_test::read_file(raw);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + n <= all.size(); at += n) frames.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
  if (frames.empty()) {
    std::printf("%s: no frames (ffmpeg missing)\n", name);
    return;
  }
  H264EncSettings block{};
  const double graph_fps = ThroughGraph(frames, w, h, &block);
  const double direct_fps = Direct(frames, w, h, block);
  const double x264_fps = X264(raw, w, h, frames.size(), block.rec.bit_rate);
  std::printf("%s: graph %.1f fps, direct library %.1f fps, libx264 %.1f fps\n", name, graph_fps, direct_fps, x264_fps);
  zandu_test::bench_figure(std::string("h264ve graph ") + name, graph_fps, x264_fps, "frames/s");
  zandu_test::bench_figure(std::string("h264ve direct ") + name, direct_fps, x264_fps, "frames/s");
  // The filter's own cost (the output queue's hand-off) against the library.
  zandu_test::bench_figure(std::string("h264ve graph vs direct ") + name, graph_fps, direct_fps, "frames/s");
}

}  // namespace

int main() {
  const std::string reg = "/tmp/zandu_h264ve_bench_registry";
  std::system(("mkdir -p " + reg).c_str());
  setenv("ZANDU_REGISTRY_DIR", reg.c_str(), 1);
  GraphRegisterBuiltinClasses();
  Row("720x576", 720, 576, 100);
  Row("1920x1080", 1920, 1080, 40);
  return 0;
}
