// The whole filter beside ffmpeg's stream copy: a 30 s 720x576 MPEG-2 program stream and
// transport stream of noisy moving content with MP2, each repeated byte for byte to 1, 2 and
// 4 GB (ZANDU_BENCH_FILTER_MB lists other sizes in megabytes, comma-separated), played through
// the async file source and the filter into a null renderer per pin without a clock, beside
// `ffmpeg -i f -map 0 -c copy -f null -`; and the connection time (detection, the navigation
// scan, the read allocator). Each size is measured pinned to one processor and on all of them,
// on an idle machine and beside one busy loop per processor. One file at a time is grown in a
// temporary folder ($TMPDIR, e.g. /dev/shm) and removed after; a size that would leave less than
// 30 GB (ZANDU_BENCH_KEEP_FREE_MB) free on its file system is skipped.
//
//   bench_mpgdmx_filter [runs] [idle|busy] [ps|ts]
//
// runs (default 1): the best of that many plays per cell.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zandu_test/affinity.h"
#include "zandu_test/thread_scaling.h"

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

// The 30 s piece in the given format; empty when ffmpeg could not make it.
std::vector<uint8_t> MakePiece(const zandu_test::TempDir& dir, const std::string& name,
                               const std::vector<std::string>& format) {
  const std::string piece = dir.file(name + ".piece");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=rate=25:duration=30:size=720x576,noise=alls=20:allf=t",
                                   "-f", "lavfi", "-i", "sine=duration=30", "-c:v", "mpeg2video", "-b:v", "6M", "-g",
                                   "12", "-bf", "2", "-c:a", "mp2"};
  args.insert(args.end(), format.begin(), format.end());
  args.push_back(piece);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  std::vector<uint8_t> bytes = zandu_test::read_file(piece);
  ::unlink(piece.c_str());
  return bytes;
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// Bytes free on the file system of `path`.
int64_t FreeBytes(const std::string& path) {
  struct statvfs v {};
  return ::statvfs(path.c_str(), &v) == 0 ? int64_t(v.f_bavail) * int64_t(v.f_frsize) : 0;
}

// What the files must leave free on their file system: ZANDU_BENCH_KEEP_FREE_MB, else 30 GB.
int64_t KeepFree() {
  const char* env = std::getenv("ZANDU_BENCH_KEEP_FREE_MB");
  return (env && *env ? std::atoll(env) : 30720) << 20;
}

// Appends whole pieces to `path` until it holds at least `target` bytes; false when a write
// failed or the growth would leave less than KeepFree() on the file system.
bool GrowTo(const std::string& path, const std::vector<uint8_t>& piece, int64_t target) {
  int64_t size = FileSize(path);
  if (size >= target) return true;
  if (FreeBytes(path.substr(0, path.rfind('/'))) - (target - size) < KeepFree()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size < target) {
    ok = ::write(fd, piece.data(), piece.size()) == ssize_t(piece.size());
    size += int64_t(piece.size());
  }
  ::close(fd);
  return ok;
}

std::vector<int64_t> SizesMB() {
  std::vector<int64_t> sizes;
  const char* env = std::getenv("ZANDU_BENCH_FILTER_MB");
  std::string list = env && *env ? env : "1024,2048,4096";
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const int64_t mb = std::atoll(list.substr(at, comma - at).c_str());
    if (mb > 0) sizes.push_back(mb);
    at = comma + 1;
  }
  return sizes;
}

struct Cell {
  double connect = 0, ours = 0, peer = -1;  // ms, MB/s, MB/s
};

// The best of `runs` plays of ours and of the peer on the processors the process has now.
bool Measure(const std::string& path, double mb, int runs, Cell* cell) {
  for (int r = 0; r < runs; ++r) {
    double connect = 0, play = 0;
    if (!Play(path, &connect, &play)) return false;
    cell->ours = std::max(cell->ours, mb / play);
    cell->connect = r == 0 ? connect * 1000 : std::min(cell->connect, connect * 1000);
    if (zandu_test::peer_available("ffmpeg")) {
      const double s = zandu_test::timed_ffmpeg({"-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"});
      if (s > 0) cell->peer = std::max(cell->peer, mb / s);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 1, 0);
  zandu_test::TempDir dir;
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  GraphRegisterBuiltinClasses();
  zandu_test::ProcessorAffinity affinity;
  const int all = affinity.allowed();
  const bool pickPs = args.has("ps"), pickTs = args.has("ts");
  const struct {
    const char* label;
    const char* word;
    std::string name;
    std::vector<std::string> format;
  } files[] = {{"MPEG-2 PS 720x576 with MP2", "ps", "big.mpg", {"-f", "vob"}},
               {"MPEG-2 TS 720x576 with MP2", "ts", "big.ts", {"-f", "mpegts"}}};
  int status = 0;
  for (const auto& f : files) {
    if ((pickPs || pickTs) && !args.has(f.word)) continue;
    const std::vector<uint8_t> piece = MakePiece(dir, f.name, f.format);
    if (piece.empty()) {
      std::printf("ffmpeg could not make %s\n", f.label);
      return 1;
    }
    const std::string path = dir.file(f.name);
    for (const int64_t sizeMB : SizesMB()) {
      if (!GrowTo(path, piece, sizeMB << 20)) {
        std::printf("%s: %lld MB skipped (a write failed or it would leave too little free space)\n", f.label,
                    static_cast<long long>(sizeMB));
        break;
      }
      const double mb = double(FileSize(path)) / 1048576.0;
      for (int pass = 0; pass < 2; ++pass) {
        const bool busy = pass == 1;
        if ((busy && !args.busy) || (!busy && !args.idle)) continue;
        zandu_test::BusyLoad load;
        affinity.confine(0);
        if (busy) load.start();
        for (const int processors : {1, all}) {
          affinity.confine(processors == all ? 0 : processors);
          Cell cell;
          if (!Measure(path, mb, args.runs, &cell)) {
            std::printf("%s: the graph did not play\n", f.label);
            status = 1;
            continue;
          }
          std::printf("%s: %.0f MB, %s, connection %.1f ms\n", f.label, mb,
                      busy ? ("beside " + std::to_string(load.loops()) + " busy loops").c_str() : "idle", cell.connect);
          char work[160];
          std::snprintf(work, sizeof work, "playback into null renderers, %s, %.0f MB, %s (ffmpeg: -c copy -f null)",
                        f.label, mb, busy ? "busy" : "idle");
          zandu_test::bench_figure(work, cell.ours, cell.peer, "MB/s");
          if (processors == all) break;
        }
        affinity.confine(0);
      }
    }
    ::unlink(path.c_str());
  }
  return status;
}
