// The whole filter beside ffmpeg's stream copy: a 30 s 720x576 MPEG-2 program stream and
// transport stream of noisy moving content with MP2, each repeated byte for byte up to
// ZANDU_BENCH_FILTER_MB megabytes (1024 by default), played through the async file source and the
// filter into a null renderer per pin without a clock, beside `ffmpeg -i f -map 0 -c copy -f
// null -`; and the connection time (detection, the navigation scan, the read allocator). Run
// it pinned with taskset to compare with one processor.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemuxerFilter.h"
#include "com/api.h"
#include "graph/graph.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

IPin* PinOf(IBaseFilter* f, PIN_DIRECTION want, bool unconnected) {
  IEnumPins* e = nullptr;
  f->EnumPins(&e);
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    p->QueryDirection(&dir);
    IPin* peer = nullptr;
    const bool free = p->ConnectedTo(&peer) != S_OK;
    if (peer) peer->Release();
    if (dir == want && (!unconnected || free)) break;
    p->Release();
    p = nullptr;
  }
  e->Release();
  return p;
}

// Connection and playback seconds of one file; false when the graph could not be built.
bool Play(const std::string& path, double* connect, double* play) {
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  IMediaFilter* mf = nullptr;
  graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
  mf->SetSyncSource(nullptr);
  IBaseFilter* source = nullptr;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&source));
  IFileSourceFilter* fs = nullptr;
  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs));
  const std::u16string wide(path.begin(), path.end());
  fs->Load(wide.c_str(), nullptr);
  fs->Release();
  graph->AddFilter(source, u"Source");
  HRESULT hr = S_OK;
  auto* demux = static_cast<DMX::DemuxerFilter*>(DMX::DemuxerFilter::CreateDemultiplexer(nullptr, &hr));
  demux->NonDelegatingAddRef();
  graph->AddFilter(demux, u"Demux");
  IPin* out = PinOf(source, PINDIR_OUTPUT, false);
  const auto c0 = Clock::now();
  hr = graph->ConnectDirect(out, demux->GetPin(0), nullptr);
  *connect = Seconds(c0);
  out->Release();
  std::vector<IBaseFilter*> sinks;
  bool ok = SUCCEEDED(hr);
  for (int i = 1; ok && i < demux->GetPinCount(); ++i) {
    IBaseFilter* sink = nullptr;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    graph->AddFilter(sink, u"Null");
    IPin* in = PinOf(sink, PINDIR_INPUT, true);
    ok = graph->ConnectDirect(demux->GetPin(i), in, nullptr) == S_OK;
    in->Release();
    sinks.push_back(sink);
  }
  if (ok) {
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    const auto t0 = Clock::now();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(INFINITE_TIMEOUT, &code);
    *play = Seconds(t0);
    ok = code == EC_COMPLETE;
    control->Stop();
    Release(events);
    Release(control);
  }
  for (IBaseFilter* s : sinks) {
    graph->RemoveFilter(s);
    s->Release();
  }
  graph->RemoveFilter(demux);
  graph->RemoveFilter(source);
  demux->NonDelegatingRelease();
  Release(source);
  Release(mf);
  Release(graph);
  return ok;
}

std::string Repeated(const zandu_test::TempDir& dir, const std::string& name, const std::vector<std::string>& format,
                     size_t target) {
  const std::string piece = dir.file(name + ".piece");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=rate=25:duration=30:size=720x576,noise=alls=20:allf=t",
                                   "-f", "lavfi", "-i", "sine=duration=30", "-c:v", "mpeg2video", "-b:v", "6M", "-g",
                                   "12", "-bf", "2", "-c:a", "mp2"};
  args.insert(args.end(), format.begin(), format.end());
  args.push_back(piece);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  const std::vector<uint8_t> bytes = zandu_test::read_file(piece);
  const std::string path = dir.file(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (size_t written = 0; fd >= 0 && written < target; written += bytes.size())
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) break;
  if (fd >= 0) ::close(fd);
  return path;
}

}  // namespace

int main() {
  zandu_test::TempDir dir;
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  GraphRegisterBuiltinClasses();
  const char* env = std::getenv("ZANDU_BENCH_FILTER_MB");
  const size_t target = size_t(env ? std::atol(env) : 1024) << 20;
  const struct {
    const char* label;
    std::string name;
    std::vector<std::string> format;
  } files[] = {{"MPEG-2 PS 720x576 with MP2", "big.mpg", {"-f", "vob"}},
               {"MPEG-2 TS 720x576 with MP2", "big.ts", {"-f", "mpegts"}}};
  for (const auto& f : files) {
    const std::string path = Repeated(dir, f.name, f.format, target);
    if (path.empty()) {
      std::printf("ffmpeg could not make %s\n", f.label);
      return 1;
    }
    const double mb = double(zandu_test::read_file(path).size()) / 1048576.0;
    double connect = 0, play = 0;
    if (!Play(path, &connect, &play)) {
      std::printf("%s: the graph did not play\n", f.label);
      return 1;
    }
    double peer = -1;
    if (zandu_test::peer_available("ffmpeg")) {
      const auto p0 = Clock::now();
      if (zandu_test::ffmpeg({"-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"}).ok()) peer = mb / Seconds(p0);
    }
    std::printf("%s: %.0f MB, connection %.1f ms\n", f.label, mb, connect * 1000);
    zandu_test::bench_figure(std::string("playback into null renderers, ") + f.label + " (ffmpeg: -c copy -f null)",
                             mb / play, peer, "MB/s");
  }
  return 0;
}
