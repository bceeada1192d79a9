// Side-by-side benchmark (not a test): an ffmpeg MPEG-2 video stream of noisy moving pictures
// (SINK_BENCH_SECONDS, 20 by default) through a graph into the sink, index off beside `cp` of
// the same file and index on beside `ffprobe -show_frames` of it. Our side: a push source
// delivering 64 KB samples from memory. Prints MB/s of input per second of wall clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "sink_filter.h"
#include "win32/text.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds for the graph to write `bytes` into `out`, or -1.
double ours(const std::vector<uint8_t>& bytes, const std::string& out, bool index) {
  // Done first, so that the class of the filter graph is known when CoCreateInstance asks for it.
  GraphRegisterBuiltinClasses();
  IGraphBuilder* g = nullptr;
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&g)) != S_OK)
    return -1;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT hr = S_OK;
  auto* sink = static_cast<sink::CSinkFilter*>(sink::CSinkFilter::CreateInstance(nullptr, &hr));
  // A reference of our own keeps the sink usable after the graph has let go of it; it is given
  // back at the end.
  sink->NonDelegatingAddRef();
  // The sink's constructor loads stored settings and its destructor stores them, so without this
  // reset the values of an earlier run could shape the figures.
  sink->Config().ResetToDefaults();
  g->AddFilter(sink->Base(), u"Sink");
  sink->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr);
  VARIANT v{};
  v.vt = VT_UINT;
  v.uintVal = index ? 1 : 0;
  // The value is only pending until ApplyPending passes it to the sink's change hook, which sets
  // the index switch.
  sink->Config().SetValue(&SINK_IndexFile, &v);
  sink->Config().ApplyPending(0);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Stream);
  mt.SetSubtype(&GUID_NULL);
  // The sample size of 1 << 16 bytes equals the 65536-byte pieces cut below, so each piece fits
  // one sample.
  auto* src = new PushSource(mt, 8, 1 << 16);
  src->NonDelegatingAddRef();
  g->AddFilter(src, u"Source");
  g->ConnectDirect(src->GetPin(0), sink->Pin(), &mt);
  std::vector<PushItem> items;
  // The last piece takes what is left: 150000 bytes give pieces of 65536, 65536 and 18928.
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    PushItem it;
    it.bytes.assign(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 65536)));
    items.push_back(std::move(it));
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  // The end of the stream has to follow the data, as the wait below looks for the EC_COMPLETE it
  // leads to.
  items.push_back(eos);
  // The clock starts once the pieces have been copied, so preparing them is not measured.
  const auto t0 = std::chrono::steady_clock::now();
  control->Run();
  src->Push(std::move(items));
  src->WaitIdle();
  // Bounds the wait: 2000 tries of up to 50 ms make about 100 seconds. Other events are freed and
  // passed over.
  for (int k = 0; k < 2000; ++k) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) break;
  }
  // Stopping belongs to the measured time, because with the index on the sink still writes held
  // bytes and completes the index header there.
  control->Stop();
  const double s = seconds_since(t0);
  // The filters leave the graph while our references still hold them; those are released next, and
  // the graph goes last.
  g->RemoveFilter(src);
  g->RemoveFilter(sink->Base());
  src->NonDelegatingRelease();
  sink->NonDelegatingRelease();
  events->Release();
  control->Release();
  g->Release();
  return s;
}

// Times a whole child process, its start included, and gives -1 when it fails, as ours() does when
// it cannot create the graph.
double peer(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const zandu_test::RunResult r = zandu_test::run(argv, 600);
  return r.ok() ? seconds_since(t0) : -1;
}

}  // namespace

int main() {
  // Missing tools are no failure, so the exit code is 0; an input that could not be made ends with
  // 1.
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe")) {
    std::printf("ffmpeg/ffprobe not installed: no figures\n");
    return 0;
  }
  const char* env = std::getenv("SINK_BENCH_SECONDS");
  const int seconds = env ? std::atoi(env) : 20;
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i",
                           "testsrc=size=720x576:rate=25:duration=" + std::to_string(seconds) + ",noise=alls=30:allf=t+u",
                           "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "3", "-f", "mpeg2video", in})
           .ok()) {
    std::printf("ffmpeg could not make the input: no figures\n");
    return 1;
  }
  const std::vector<uint8_t> bytes = zandu_test::read_file(in);
  // Megabytes of 1000000 bytes, used for the sink and its peers alike so that the rates compare.
  const double mb = double(bytes.size()) / 1e6;
  const double off = ours(bytes, dir.file("off.m2v"), false);
  const double cp = peer({"cp", in, dir.file("cp.m2v")});
  // A run without a time is passed on as -1 instead of a rate, which also keeps a failed run's -1
  // out of the division.
  zandu_test::bench_figure("sink, index off, " + std::to_string(int(mb)) + " MB (peer: cp)", off > 0 ? mb / off : -1,
                           cp > 0 ? mb / cp : -1, "MB/s");
  const double on = ours(bytes, dir.file("on.m2v"), true);
  const double probe = peer({"ffprobe", "-v", "error", "-show_frames", "-select_streams", "v:0", "-o", "/dev/null", in});
  zandu_test::bench_figure("sink, index on (peer: ffprobe -show_frames)", on > 0 ? mb / on : -1,
                           probe > 0 ? mb / probe : -1, "MB/s");
  return 0;
}
