// Demultiplexing speed: an ffmpeg-made MP4 (lossless H.264 noise and AAC, 2 GB by default,
// ZANDU_MP4DEMUX_BENCH_MB overrides the size) from the graph's async file source through the
// filter into a null renderer per pin, beside `ffmpeg -map 0 -c copy -f null -` over the same
// file. Run it pinned with taskset to compare on one processor.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MP4Splitter.h"
#include "zandump4demux.h"
#include "com/api.h"
#include "graph/graph.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The copies of a run: samples queued on every pin, and of them those copied.
struct Copies {
  uint64_t samples = 0, copied = 0;
};

// Sets one of the filter's settings through IModuleConfig.
void Set(MP4Demux::CMP4SplitterFilter* demux, const GUID& id, LONG value) {
  IModuleConfig* config = nullptr;
  demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config));
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  config->SetValue(&id, &v);
  config->ApplyPending(0);
  config->Release();
}

double RunFilter(const std::string& file, bool annexBAndAdts = false, Copies* copies = nullptr) {
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  IBaseFilter* source = nullptr;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&source));
  IFileSourceFilter* fs = nullptr;
  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs));
  const std::u16string wide(file.begin(), file.end());
  fs->Load(wide.c_str(), nullptr);
  fs->Release();
  graph->AddFilter(source, u"Source");
  HRESULT hr = S_OK;
  auto* demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  demux->NonDelegatingAddRef();
  graph->AddFilter(demux, u"Demux");
  IEnumPins* e = nullptr;
  IPin* out = nullptr;
  source->EnumPins(&e);
  e->Next(1, &out, nullptr);
  e->Release();
  if (FAILED(graph->ConnectDirect(out, demux->GetPin(0), nullptr))) {
    std::fprintf(stderr, "the filter refused the file\n");
    std::exit(1);
  }
  out->Release();
  Set(demux, MP4DMX_AnnexB, annexBAndAdts ? 1 : 0);
  Set(demux, MP4DMX_Adts, annexBAndAdts ? 1 : 0);
  std::vector<IBaseFilter*> nulls;
  for (int i = 1; i < demux->GetPinCount(); ++i) {
    IBaseFilter* null = nullptr;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&null));
    graph->AddFilter(null, nullptr);
    IEnumPins* ne = nullptr;
    IPin* in = nullptr;
    null->EnumPins(&ne);
    ne->Next(1, &in, nullptr);
    ne->Release();
    graph->ConnectDirect(demux->GetPin(i), in, nullptr);
    in->Release();
    nulls.push_back(null);
  }
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  const auto t0 = Clock::now();
  control->Run();
  LONG code = 0;
  events->WaitForCompletion(INFINITE_TIMEOUT, &code);
  const double s = Seconds(t0);
  control->Stop();
  if (copies)
    for (int i = 1; i < demux->GetPinCount(); ++i) {
      copies->samples += demux->Output(size_t(i - 1))->samplesQueued.load();
      copies->copied += demux->Output(size_t(i - 1))->samplesCopied.load();
    }
  events->Release();
  control->Release();
  for (IBaseFilter* n : nulls) {
    graph->RemoveFilter(n);
    n->Release();
  }
  graph->RemoveFilter(demux);
  demux->NonDelegatingRelease();
  graph->RemoveFilter(source);
  source->Release();
  graph->Release();
  return s;
}

}  // namespace

int main() {
  GraphRegisterBuiltinClasses();
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg not installed\n");
    return 0;
  }
  const char* mb = std::getenv("ZANDU_MP4DEMUX_BENCH_MB");
  const double megabytes = mb ? std::atof(mb) : 2048.0;
  zandu_test::TempDir dir;
  // The filter keeps its settings in the registry: a registry of the run's own.
  ::setenv("ZANDU_REGISTRY_DIR", dir.path().c_str(), 1);
  const std::string file = dir.file("bench.mp4");
  // Lossless noise at 1280x720 is about 1.4 MB a frame.
  const int frames = int(megabytes / 1.4) + 1;
  const auto made = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25,noise=alls=60:allf=t",
                                        "-f", "lavfi", "-i", "sine=sample_rate=48000", "-frames:v",
                                        std::to_string(frames), "-shortest", "-c:v", "libx264", "-preset",
                                        "ultrafast", "-qp", "0", "-c:a", "aac", "-f", "mp4", file},
                                       3600);
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.err.c_str());
    return 1;
  }
  const double bytes = double(std::filesystem::file_size(file));
  RunFilter(file);  // the page cache
  const double ours = RunFilter(file);
  const auto t0 = Clock::now();
  zandu_test::ffmpeg({"-i", file, "-map", "0", "-c", "copy", "-f", "null", "-"}, 3600);
  const double peer = Seconds(t0);
  zandu_test::bench_figure("MP4 demultiplexing to null renderers (MB/s)", bytes / 1e6 / ours, bytes / 1e6 / peer, "MB/s");
  // Copies per sample: none but configuration samples (before key frames in start-code form)
  // and ADTS headers.
  for (bool annexB : {false, true}) {
    Copies c;
    RunFilter(file, annexB, &c);
    std::printf("copies per sample, %s: %llu of %llu samples (%.4f)\n",
                annexB ? "start codes and ADTS" : "default settings", static_cast<unsigned long long>(c.copied),
                static_cast<unsigned long long>(c.samples), c.samples ? double(c.copied) / double(c.samples) : 0.0);
  }
  return 0;
}
