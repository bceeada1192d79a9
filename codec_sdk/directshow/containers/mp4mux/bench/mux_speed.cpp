// Movie-first finishing speed: an ffmpeg-made H.264 stream of moving, noisy pictures
// (ZANDU_MP4MUXF_BENCH_SECONDS of 1280x720, 60 by default), its access units pushed from memory
// through the filter in iPod mode (the movie box moved ahead of the media data) into the File
// Writer, beside `ffmpeg -c copy -movflags +faststart` over the same stream. MB/s of the
// elementary stream. Run it pinned with taskset to compare on one processor.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MP4Muxer.h"
#include "com/api.h"
#include "dshow/testsupport/file_writer.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "win32/text.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using Bytes = std::vector<uint8_t>;

// Cuts the encoded stream into items that each end with a slice, then times two ways of turning
// the same bytes into an MP4. The graph is built and its items copied before the clock starts, and
// the filter's time ends at the completion event; the other time spans the whole ffmpeg call, its
// reading of the input included. Both are divided into the same megabyte count. A graph that
// cannot be built or does not complete ends the process, while a failed ffmpeg copy only turns the
// second figure into -1.
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Access units (a picture with the units before it) and the first parameter sets.
void Split(const Bytes& b, std::vector<PushItem>* items, Bytes* sets) {
  std::vector<size_t> starts;
  // The bound leaves one byte behind every start code found; the header read in the second loop
  // relies on it.
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // A four-byte start code is cut at its first zero, so that zero opens its own unit and does
      // not trail the one before: with 00 00 00 01 at offset 10 the match is at 11 and 10 is
      // stored.
      starts.push_back(i > 0 && b[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  PushItem pending;
  bool sps = false, pps = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size();
    size_t p = starts[k];
    while (b[p] == 0) ++p;
    // p stands on the 01 of the start code, so the next byte is the unit header; its low five bits
    // are the type, 0x67 giving 7 (sequence set) and 0x65 giving 5 (IDR slice).
    const int type = b[p + 1] & 0x1F;
    if ((type == 7 && !sps) || (type == 8 && !pps)) {
      sets->insert(sets->end(), b.begin() + long(starts[k]), b.begin() + long(end));
      (type == 7 ? sps : pps) = true;
    }
    // Parameter sets stay in the stream as well; `sets` is an extra copy of the first of each for
    // the media type.
    pending.bytes.insert(pending.bytes.end(), b.begin() + long(starts[k]), b.begin() + long(end));
    if (type == 1 || type == 5) {
      items->push_back(std::move(pending));
      pending = PushItem{};
    }
  }
}

double RunFilter(const std::vector<PushItem>& units, const Bytes& sets, const std::string& out) {
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT hr = S_OK;
  auto* mux = static_cast<mp4muxf::CMP4MuxerFilter*>(mp4muxf::CMP4MuxerFilter::CreateInstance(nullptr, &hr));
  mux->NonDelegatingAddRef();
  graph->AddFilter(mux, u"Mux");
  // All four settings are written, not just the iPod one, so stored values cannot change the kind
  // of file being timed.
  for (const GUID* id : {&MP4MUX_PspCompatible, &MP4MUX_IsmaCompatible, &MP4MUX_OutputFormat, &MP4MUX_IpodCompatible}) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = id == &MP4MUX_IpodCompatible ? 1 : 0;
    mux->Params()->SetValue(id, &v);
  }
  mux->Params()->ApplyPending(0);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  const GUID annexB = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
  mt.SetSubtype(&annexB);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  // The 4 spare bytes keep the buffer as large as the structure even with empty sets; SetFormat
  // below leaves them out.
  std::vector<uint8_t> block(SIZE_MPEG2VIDEOINFO(ULONG(sets.size())) + 4, 0);
  auto* m = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  // In units of 100 ns: 400000 is 40 ms, the 25 pictures a second of the generated stream.
  m->hdr.AvgTimePerFrame = 400000;
  m->hdr.bmiHeader.biWidth = 1280;
  m->hdr.bmiHeader.biHeight = 720;
  m->cbSequenceHeader = DWORD(sets.size());
  std::copy(sets.begin(), sets.end(), reinterpret_cast<uint8_t*>(m->dwSequenceHeader));
  mt.SetFormat(block.data(), SIZE_MPEG2VIDEOINFO(ULONG(sets.size())));
  auto* source = new PushSource(mt, 4, 4 << 20);
  source->NonDelegatingAddRef();
  graph->AddFilter(source, u"Source");
  IBaseFilter* writer = nullptr;
  IPin* in = nullptr;
  if (FAILED(zandu::dshowtest::AddFileWriter(graph, out, &writer, &in)) ||
      FAILED(graph->ConnectDirect(source->GetPin(0), mux->GetPin(0), &mt)) ||
      FAILED(graph->ConnectDirect(mux->Output(), in, nullptr))) {
    std::fprintf(stderr, "the graph could not be built\n");
    std::exit(1);
  }
  in->Release();
  // Copied before the clock starts, so duplicating the stream in memory is not counted.
  std::vector<PushItem> items = units;
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  const auto t0 = Clock::now();
  control->Run();
  source->Push(std::move(items));
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The ten-minute limit holds for each wait, not for the whole run; a wait that fails ends the
  // loop and the check on EC_COMPLETE below reports it.
  while (events->GetEvent(&code, &p1, &p2, 600000) == S_OK) {
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
  }
  const double seconds = Seconds(t0);
  control->Stop();
  if (code != EC_COMPLETE) {
    std::fprintf(stderr, "the run did not complete (event %ld)\n", long(code));
    std::exit(1);
  }
  events->Release();
  control->Release();
  graph->Release();
  writer->Release();
  source->NonDelegatingRelease();
  mux->NonDelegatingRelease();
  return seconds;
}

}  // namespace

int main() {
  GraphRegisterBuiltinClasses();
  const char* env = std::getenv("ZANDU_MP4MUXF_BENCH_SECONDS");
  // Text that is not a number reads as 0 and is raised to 1 second.
  const int seconds = env ? std::max(1, std::atoi(env)) : 60;
  zandu_test::TempDir dir;
  const std::string h264 = dir.file("in.h264");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25,noise=alls=30:allf=t", "-t",
                           std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-g", "50",
                           "-f", "h264", h264})
           .ok()) {
    std::fprintf(stderr, "ffmpeg could not make the stream\n");
    return 1;
  }
  const Bytes bytes = zandu_test::read_file(h264);
  std::vector<PushItem> units;
  Bytes sets;
  Split(bytes, &units, &sets);
  const double mb = double(bytes.size()) / 1e6;
  const double ours = mb / RunFilter(units, sets, dir.file("ours.mp4"));
  const auto t0 = Clock::now();
  // A raw H.264 file has no container times, so the rate is given here to match the 40 ms frames
  // of RunFilter.
  const bool peer = zandu_test::ffmpeg({"-f", "h264", "-r", "25", "-i", h264, "-c", "copy", "-movflags", "+faststart",
                                        "-f", "mp4", dir.file("peer.mp4")})
                        .ok();
  const double theirs = peer ? mb / Seconds(t0) : -1;
  zandu_test::bench_figure("H.264 1280x720 " + std::to_string(seconds) + " s (" + std::to_string(int(mb)) +
                               " MB) into MP4, movie box first",
                           ours, theirs, "MB/s");
  return 0;
}
