// Speed of an output pin: a 720x576 MPEG-2 elementary stream of noisy moving content (ffmpeg,
// 20 s) fed in 64 KB chunks to an MPEG video pin whose queue thread delivers to the stock null
// renderer, until its completion: chunks passed whole (the pin's path outside seeks) and every
// picture cut and stamped (frame-seek mode over the whole stream, the deliverer's worst case),
// beside `ffmpeg -i f -c copy -f null -` over the same file. Run it pinned with taskset to
// compare with one processor.
#include <chrono>
#include <cstdio>

#include "output_support.h"
#include "spl_test/made_files.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using namespace output_test;
using Clock = std::chrono::steady_clock;

namespace {

// MB/s of one pass: run, the seek list (or none), the chunks, end of stream, completion.
double Pass(PinGraph& g, DMX::DemuxerPinOutput* pin, BYTE* data, size_t size, const DMX::NawSeekPositionList* list) {
  IMediaEvent* events = nullptr;
  g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  const auto t0 = Clock::now();
  g.control->Run();
  if (list) pin->OnSeek(*list);
  constexpr size_t kChunk = 65536;
  int64_t t = 0;
  for (size_t at = 0; at < size; at += kChunk) {
    const LONG n = LONG(std::min(kChunk, size - at));
    pin->OnData(int64_t(at), data + at, n, t, true, false, 1.0);
    pin->SendQueued();
    t += 400000;
  }
  pin->DeliverEndOfStream();
  LONG code = 0;
  events->WaitForCompletion(60000, &code);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  g.control->Stop();
  events->Release();
  return double(size) / 1e6 / seconds;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed; nothing to measure\n");
    return 0;
  }
  const auto& f = spl_test::MakeOnce(
      "speed.m2v", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t", "-t", "20", "-c:v",
                    "mpeg2video", "-b:v", "15M", "-g", "12", "-bf", "2", "-f", "mpeg2video"});
  if (f.path.empty()) return 1;
  const auto packets = zandu_test::probe_packets(f.path, "v:0");
  ReadMemory mem(f.bytes.size() + 65536);
  BYTE* data = mem.Load(f.bytes);
  auto* owner = new OwnerFilter(mem.alloc);
  PinGraph g(owner);
  DMX::DemuxerPinOutput* pin = owner->AddPin<DMX::DemuxerPinOutputVideo<DMX::PinDelivererVideoMPEG>>(
      Sid(0xE0), new DMX::SRStreamVES(Sid(0xE0), 15000000, 400000, SPL_VES::VESStreamDetector()),
      TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO));
  g.ConnectNull(pin);
  DMX::NawSeekPositionList all;
  for (size_t i = 0; i < packets.size(); ++i) all.emplace_back(0, int64_t(i) * 400000);

  double whole = 0, cut = 0;
  for (int i = 0; i < 5; ++i) {  // the best of five passes each
    whole = std::max(whole, Pass(g, pin, data, f.bytes.size(), nullptr));
    cut = std::max(cut, Pass(g, pin, data, f.bytes.size(), &all));
  }
  double peer = -1;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    if (!zandu_test::ffmpeg({"-i", f.path, "-c", "copy", "-f", "null", "-"}).ok()) break;
    peer = std::max(peer, double(f.bytes.size()) / 1e6 / std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::printf("%zu bytes, %zu pictures\n", f.bytes.size(), packets.size());
  zandu_test::bench_figure("MPEG-2 video pin, chunks whole, into a null renderer", whole, peer, "MB/s");
  zandu_test::bench_figure("MPEG-2 video pin, every picture cut and stamped", cut, peer, "MB/s");
  return 0;
}
