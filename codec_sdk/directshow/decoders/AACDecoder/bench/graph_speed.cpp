// Times real time of an AAC LC stream (48 kHz stereo and 5.1, 20 s, ffmpeg-made) decoded through
// a graph (push source -> the filter -> null renderer) beside ffmpeg's own decode of the file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AACDecFilter.h"
#include "aac_streams.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "dshow/testsupport/graph_run.h"
#include "graph/graph.h"
#include "zandu_test/bench.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

// Runs the frames through the filter and returns seconds of audio per second of run time, or -1
// when the run gave no usable time: 20 s decoded in 0.1 s gives 200.
double Graph(const std::vector<std::vector<uint8_t>>& frames, int rate, int channels, double seconds) {
  auto* filter = new CAACDecFilter(nullptr);
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_AAC);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  // cbSize stays 0, so the filter finds no configuration bytes in this type, checks the header
  // alone and tells the stream kind from the first byte of the data.
  w.wFormatTag = 0xFF;
  w.nChannels = static_cast<WORD>(channels);
  w.nSamplesPerSec = static_cast<DWORD>(rate);
  type.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w);
  auto* source = new PushSource(type, 8, 1 << 14);
  std::vector<PushItem> items;
  for (const auto& f : frames) {
    PushItem it;
    it.bytes = f;
    items.push_back(std::move(it));
  }
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  items.push_back(e);
  // The items are built before the run starts. The callback moves them out, so it can serve one
  // run only.
  const double took = zandu::dshowtest::RunToNullRenderer(source, filter, type, [&] { source->Push(std::move(items)); });
  return took > 0 ? seconds / took : -1;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/zandu_daac_bench";
  std::system(("mkdir -p " + dir).c_str());
  // Set before a filter is created, because the filter's constructor loads its settings from the
  // registry.
  setenv("ZANDU_REGISTRY_DIR", dir.c_str(), 1);
  GraphRegisterBuiltinClasses();
  const double seconds = 20;
  for (int channels : {2, 6}) {
    const std::string path = dir + "/s" + std::to_string(channels) + ".aac";
    const auto adts = aac_test::MakeAdts(path, 48000, channels, seconds);
    if (adts.empty()) {
      std::printf("no stream (ffmpeg is needed)\n");
      return 1;
    }
    const double ours = Graph(aac_test::AdtsFrames(adts), 48000, channels, seconds);
    // ffmpeg's own decode time (its -benchmark rtime: no process start, no probing).
    const auto r = zandu_test::ffmpeg({"-v", "info", "-benchmark", "-threads", "1", "-i", path, "-f", "null", "-"});
    const double rtime = zandu_test::ffmpeg_benchmark_seconds(r.out + r.err);
    // A failed ffmpeg run or an unreadable time gives -1, which also keeps the division away from
    // zero.
    const double peer = r.ok() && rtime > 0 ? seconds / rtime : -1;
    std::printf("48 kHz %d channels: graph %.1f x real time, ffmpeg %.1f x real time\n", channels, ours, peer);
    zandu_test::bench_figure("daac 48 kHz " + std::to_string(channels) + " channels graph vs ffmpeg", ours, peer,
                             "x real time");
  }
  return 0;
}
