// Side-by-side benchmark (not a test) of the filter in a graph and ffmpeg's stream copy: H.264
// (1 GB by default, MUXMPEG_BENCH_H264_MB) into a transport stream, and MPEG-2 video with AC-3
// (an hour by default, MUXMPEG_BENCH_SECONDS) into a program stream (VOB) and a transport
// stream. Our side: push sources delivering the elementary streams from memory into the filter
// writing its own file; ffmpeg's: `-c copy -f mpegts` / `-f vob` to a file in the same folder.
// Prints MB/s of input per second of wall clock. Without ffmpeg it says so and stops.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "win32/text.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

struct input {
  CMediaType type;
  std::vector<uint8_t> bytes;
};

CMediaType make_type(const GUID& major, const GUID& sub, const GUID& format) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  return mt;
}

// Seconds of wall clock for the graph to multiplex the inputs into `out`, or -1.
double ours(int32_t mux_type, const std::vector<input>& inputs, const std::string& out) {
  GraphRegisterBuiltinClasses();
  IGraphBuilder* g = nullptr;
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&g)) != S_OK)
    return -1;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT hr = S_OK;
  auto* mux = static_cast<CMpegMuxFilter*>(CMpegMuxFilter::CreateInstance(nullptr, &hr));
  mux->NonDelegatingAddRef();
  mux->config()->ResetToDefaults();
  mux->SetDefaults(mux_type);
  g->AddFilter(mux, u"Mux");
  mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr);
  std::vector<PushSource*> sources;
  for (const input& in : inputs) {
    auto* src = new PushSource(in.type, 8, 1 << 16);
    src->NonDelegatingAddRef();
    g->AddFilter(src, nullptr);
    src->NonDelegatingRelease();
    g->ConnectDirect(src->GetPin(0), mux->GetPin(mux->GetPinCount() - 1), &in.type);
    sources.push_back(src);
  }
  const auto start = std::chrono::steady_clock::now();
  control->Run();
  for (size_t k = 0; k < inputs.size(); ++k) {
    std::vector<PushItem> items;
    const auto& b = inputs[k].bytes;
    for (size_t at = 0; at < b.size(); at += 65536) {
      PushItem it;
      it.bytes.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 65536)));
      items.push_back(std::move(it));
    }
    PushItem eos;
    eos.kind = PushItem::kEndOfStream;
    items.push_back(eos);
    sources[k]->Push(std::move(items));
  }
  LONG code = 0;
  const bool done = events->WaitForCompletion(3600 * 1000, &code) == S_OK && code == EC_COMPLETE;
  control->Stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  events->Release();
  control->Release();
  g->Release();
  mux->NonDelegatingRelease();
  return done ? seconds : -1;
}

double peer(const std::vector<std::string>& files, const std::string& format, const std::string& out) {
  std::vector<std::string> a;
  // Raw elementary streams carry no times: ffmpeg makes them up as it reads.
  for (const std::string& f : files) a.insert(a.end(), {"-fflags", "+genpts", "-i", f});
  for (size_t k = 0; k < files.size(); ++k) a.insert(a.end(), {"-map", std::to_string(k)});
  a.insert(a.end(), {"-c", "copy", "-f", format, out});
  const auto start = std::chrono::steady_clock::now();
  const bool ok = zandu_test::ffmpeg(a, 7200).ok();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

long env(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: no comparison\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const long h264_mb = env("MUXMPEG_BENCH_H264_MB", 1024);
  const long seconds = env("MUXMPEG_BENCH_SECONDS", 3600);
  // H.264 at 40 Mbit/s: the duration that gives the size asked for.
  const long h264_seconds = std::max<long>(1, h264_mb * 8 / 40);
  const std::string h264 = dir.file("in.h264"), m2v = dir.file("in.m2v"), ac3 = dir.file("in.ac3");
  zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", std::to_string(h264_seconds),
                      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "40M", "-x264-params",
                      "nal-hrd=vbr:vbv-maxrate=40000:vbv-bufsize=20000", "-f", "h264", h264},
                     7200);
  zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-t", std::to_string(seconds), "-c:v",
                      "mpeg2video", "-b:v", "4M", "-maxrate", "6M", "-bufsize", "1835k", "-f", "mpeg2video", m2v},
                     7200);
  zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-ac",
                      "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3", ac3},
                     7200);
  const auto h264_bytes = zandu_test::read_file(h264);
  const auto m2v_bytes = zandu_test::read_file(m2v);
  const auto ac3_bytes = zandu_test::read_file(ac3);
  if (h264_bytes.empty() || m2v_bytes.empty() || ac3_bytes.empty()) {
    std::printf("ffmpeg could not make the inputs\n");
    return 1;
  }
  const double h264_size = static_cast<double>(h264_bytes.size()) / 1e6;
  const double mpeg_size = static_cast<double>(m2v_bytes.size() + ac3_bytes.size()) / 1e6;
  const std::vector<input> h264_in = {
      {make_type(MEDIATYPE_Video, MEDIASUBTYPE_H264_8D2D, FORMAT_MPEG2Video), h264_bytes}};
  const std::vector<input> mpeg_in = {
      {make_type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video), m2v_bytes},
      {make_type(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_None), ac3_bytes}};
  struct run {
    const char* work;
    const std::vector<input>* in;
    int32_t type;
    std::vector<std::string> files;
    const char* format;
    double size;
  } runs[] = {
      {"H.264 into a transport stream", &h264_in, 5, {h264}, "mpegts", h264_size},
      {"MPEG-2 video and AC-3 into a program stream (VOB)", &mpeg_in, 4, {m2v, ac3}, "vob", mpeg_size},
      {"MPEG-2 video and AC-3 into a transport stream", &mpeg_in, 5, {m2v, ac3}, "mpegts", mpeg_size},
  };
  for (const run& r : runs) {
    const double a = ours(r.type, *r.in, dir.file("ours.out"));
    const double b = peer(r.files, r.format, dir.file("peer.out"));
    std::printf("%s: %.0f MB of input, filter %.2f s, ffmpeg -c copy %.2f s\n", r.work, r.size, a, b);
    zandu_test::bench_figure(r.work, a > 0 ? r.size / a : 0, b > 0 ? r.size / b : 0, "MB/s");
  }
  return 0;
}
