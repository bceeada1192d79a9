// Frames per second of 1920x1080 libx264 streams (testsrc2 with temporal noise, CABAC, B
// frames; one slice a picture and eight) decoded through a graph (push source -> the filter ->
// null renderer) with SMP "Off", "By slices" and "By pictures", beside the library called
// directly in the same thread mode and beside ffmpeg -threads 1 and -threads N.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "H264DecFilter.h"
#include "com/api.h"
#include "dshow/testsupport/graph_run.h"
#include "graph/graph.h"
#include "h264_streams.h"
#include "win32/system.h"
#include "zandu_test/bench.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr int kW = 1920, kH = 1080;

// The graph's frames per second with the SMP value.
// `avc1`: the units with 4-byte lengths (the rewriting into start codes), else Annex B.
double Graph(const std::vector<uint8_t>& stream, int frames, int32_t smp, bool avc1 = false) {
  HRESULT hr = S_OK;
  auto* filter = new CH264DecFilter(nullptr, &hr, "/bench/bench_h264vd");
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = smp;
  filter->Config().SetValue(&h264dec_id::smp, &v);
  v.lVal = 2;
  filter->Config().SetValue(&h264dec_id::synchronizing, &v);
  filter->Config().ApplyPending(0);
  const CMediaType type = h264_test::VideoInfoType(avc1 ? MEDIASUBTYPE_AVC1 : MEDIASUBTYPE_H264, kW, kH);
  auto* source = new PushSource(type, 8, 65536);
  auto items = h264_test::Cut(avc1 ? h264_test::LengthPrefixed(h264_test::Units(stream), 4, false) : stream, 1, 65536);
  const double seconds = zandu::dshowtest::RunToNullRenderer(source, filter, type, [&] { source->Push(std::move(items)); });
  return seconds > 0 ? frames / seconds : -1;
}

// The library called directly: the whole stream fed, every picture fetched as YV12.
double Direct(const std::vector<uint8_t>& stream, int frames, int32_t mode) {
  const auto t0 = std::chrono::steady_clock::now();
  const int got = h264_test::DecodeDirect(stream, MakeFourCC('Y', 'V', '1', '2'), kW, kH, 12, mode, nullptr);
  const double fps = got / Seconds(t0);
  return got == frames ? fps : -1;
}

double Ffmpeg(const std::string& path, int frames, int threads) {
  // ffmpeg's own decode time (its -benchmark rtime: no process start, no probing).
  const auto r = zandu_test::ffmpeg({"-v", "info", "-benchmark", "-threads", std::to_string(threads), "-i", path, "-f", "null", "-"});
  const double rtime = zandu_test::ffmpeg_benchmark_seconds(r.out + r.err);
  return r.ok() && rtime > 0 ? frames / rtime : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string dir = "/tmp/zandu_h264vd_bench";
  std::system(("mkdir -p " + dir).c_str());
  setenv("ZANDU_REGISTRY_DIR", dir.c_str(), 1);
  GraphRegisterBuiltinClasses();
  const int n = static_cast<int>(platform_processor_count(1));
  struct StreamRow {
    const char* name;
    const char* params;
  } rows[] = {{"1 slice", "bframes=3:b-pyramid=normal:keyint=30"}, {"8 slices", "bframes=3:keyint=30:slices=8"}};
  for (const StreamRow& r : rows) {
    const std::string path = dir + "/" + std::string(r.name[0] == '1' ? "one" : "eight") + ".h264";
    const auto stream = h264_test::MakeStream(path, kW, kH, frames, r.params);
    if (stream.empty()) {
      std::printf("no stream (ffmpeg with libx264 is needed)\n");
      return 1;
    }
    const double off = Graph(stream, frames, 0), direct0 = Direct(stream, frames, 0);
    const double off_avc1 = Graph(stream, frames, 0, true);
    const double slices = Graph(stream, frames, 3), direct1 = Direct(stream, frames, 1);
    const double pictures = Graph(stream, frames, 2), direct2 = Direct(stream, frames, 2);
    const double ff1 = Ffmpeg(path, frames, 1), ffn = Ffmpeg(path, frames, n);
    std::printf("%s: SMP off %.1f (AVC1 %.1f, library %.1f, ffmpeg -threads 1 %.1f); by slices %.1f (library %.1f); by pictures %.1f "
                "(library %.1f, ffmpeg -threads %d %.1f) frames/s\n",
                r.name, off, off_avc1, direct0, ff1, slices, direct1, pictures, direct2, n, ffn);
    const std::string w = std::string("h264vd 1080p ") + r.name;
    zandu_test::bench_figure(w + " graph SMP off vs library", off, direct0, "frames/s");
    zandu_test::bench_figure(w + " graph SMP off AVC1 (rewritten) vs library", off_avc1, direct0, "frames/s");
    zandu_test::bench_figure(w + " graph by slices vs library", slices, direct1, "frames/s");
    zandu_test::bench_figure(w + " graph by pictures vs library", pictures, direct2, "frames/s");
    zandu_test::bench_figure(w + " graph SMP off vs ffmpeg -threads 1", off, ff1, "frames/s");
    zandu_test::bench_figure(w + " graph by pictures vs ffmpeg -threads N", pictures, ffn, "frames/s");
  }
  return 0;
}
