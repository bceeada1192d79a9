// Arbitrary bytes through the output pins: the first byte gives the seek list's length (low
// three bits) and the rate (next two bits: 1.0, 2.0, 0.5, -1.0), the second the largest chunk;
// the rest is the payload, fed in chunks cut by its own bytes to every pin kind (the four video
// deliverers in frame-seek mode after the list, MPEG audio, AC-3 and AAC after a discontinuity,
// LPCM) in a running graph with null renderers; then end of stream and a flush. Every input
// must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DemuxerPinOutput.h"
#include "EConfig.h"
#include "OutPins.h"
#include "SRRegistry.h"
#include "com/api.h"
#include "graph/graph.h"

namespace {

// Longer inputs are cut to this size, 262144 bytes. It is four times kBuffer, so the payload
// always fits the allocator that Bench sizes from both constants; raise either one and the buffer
// count follows.
constexpr size_t kMaxPayload = 1 << 18;
constexpr LONG kBuffer = 65536;
const GUID kSubtype = {0x5A5A0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Plays two roles at once: the filter the graph holds and the owner the pins ask for settings,
// stream registry and read allocator. It has no navigation manager, so pin code run here gets null
// for it.
class Owner : public CBaseFilter, public DMX::DemuxerPinOwner {
 public:
  explicit Owner(DMX::CSequentialAllocator* read) : CBaseFilter("fuzz owner", nullptr, &lock_, GUID_NULL), read_(read), root_(nullptr) {}
  int GetPinCount() override { return pins.GetCount(); }
  CBasePin* GetPin(int n) override { return pins.GetPin(n); }
  CBaseFilter* GetBaseFilter() override { return this; }
  CCritSec* GetFilterLock() override { return &lock_; }
  const EConfig* GetSettings() override { return &config_; }
  DMX::SRRoot* GetSRRoot() override { return &root_; }
  DMX::NavManager* GetNavManager() override { return nullptr; }
  DMX::CSequentialAllocator* GetReadAllocator() override { return read_; }

  // Registers the stream with the root before the pin is built on it. The extra arguments land
  // just before the stream in the pin's constructor, which is how the audio pins receive their
  // kind and the other pins nothing.
  template <class P, class... Extra>
  void Add(uint8_t streamId, uint8_t sub, DMX::SRStream* stream, const GUID& major, Extra... extra) {
    HRESULT hr = S_OK;
    SPL::StreamID id{};
    id.streamId = streamId;
    id.subStreamId = sub;
    root_.AddStream(stream);
    P* pin = new P(this, &hr, u"Pin", id, 0, extra..., stream);
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&kSubtype);
    pin->AddMediaType(mt);
    static_cast<IPin*>(pin)->AddRef();
    pins.Add(pin);
  }

  DMX::OutPins pins;

 private:
  CCritSec lock_;
  EConfig config_;
  DMX::CSequentialAllocator* read_;
  DMX::SRRoot root_;
};

// Builds the fixture in the order its parts depend on each other: filled allocator, owner with its
// pins, graph, connections, then Run.
struct Bench {
  DMX::CSequentialAllocator* read = nullptr;
  BYTE* memory = nullptr;
  Owner* owner = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;

  Bench() {
    HRESULT hr = S_OK;
    read = new DMX::CSequentialAllocator(nullptr, &hr);
    read->NonDelegatingAddRef();
    // 262144 / 65536 + 1 gives 5 buffers, one more than the largest payload needs.
    const LONG count = LONG(kMaxPayload / kBuffer) + 1;
    ALLOCATOR_PROPERTIES want{count, kBuffer, 1, 0}, got{};
    read->SetProperties(&want, &got);
    read->Commit();
    // Takes every buffer once and hands it back through AddBuffer, marked full. Only the first
    // address is kept, and the payload is later copied from there across buffer borders, so the
    // buffers must lie back to back in the order they are handed out.
    for (LONG i = 0; i < count; ++i) {
      IMediaSample* s = nullptr;
      read->GetBuffer(&s, nullptr, nullptr, 0);
      BYTE* p = nullptr;
      s->GetPointer(&p);
      if (i == 0) memory = p;
      s->SetActualDataLength(kBuffer);
      read->AddBuffer(s);
      s->Release();
    }
    owner = new Owner(read);
    owner->NonDelegatingAddRef();
    using namespace DMX;
    SPL_VES::VESStreamDetector ves;
    owner->Add<DemuxerPinOutputVideo<PinDelivererVideoMPEG>>(0xE0, 0, new SRStreamVES({}, 0, 400000, ves), MEDIATYPE_Video);
    owner->Add<DemuxerPinOutputVideo<PinDelivererVideoH264>>(0xE1, 0, new SRStreamH264({}, 0, {}), MEDIATYPE_Video);
    owner->Add<DemuxerPinOutputVideo<PinDelivererVideoMPEG4>>(0xE2, 0, new SRStreamMPEG4({}, 0, {}), MEDIATYPE_Video);
    owner->Add<DemuxerPinOutputVideo<PinDelivererVideoVC1>>(0xE3, 0, new SRStreamVC1({}, 0, 400000), MEDIATYPE_Video);
    owner->Add<DemuxerPinOutputAudio>(0xC0, 0, new SRStreamPES({}, 0), MEDIATYPE_Audio, kAudioKindMpeg);
    owner->Add<DemuxerPinOutputAudio>(0xBD, 0x80, new SRStreamPES({}, 0), MEDIATYPE_Audio, kAudioKindAC3);
    owner->Add<DemuxerPinOutputAudio>(0xC1, 0, new SRStreamPES({}, 0), MEDIATYPE_Audio, kAudioKindAAC);
    // Shares stream id 0xBD with the AC-3 pin; the sub-stream ids 0x80 and 0xA0 tell the two
    // apart.
    owner->Add<DemuxerPinOutputSimple>(0xBD, 0xA0, new SRStreamPES({}, 0), MEDIATYPE_Audio);
    // The classes must be registered before CoCreateInstance can find the graph and the null
    // renderers.
    GraphRegisterBuiltinClasses();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    // Without a reference clock no renderer waits for a sample's presentation time, so inputs run
    // at full speed.
    mf->SetSyncSource(nullptr);
    mf->Release();
    // ConnectDirect needs both filters in the graph, so the owner goes in before the loop and each
    // sink before its connection.
    graph->AddFilter(owner, u"Owner");
    for (int i = 0; i < owner->pins.GetCount(); ++i) {
      IBaseFilter* sink = nullptr;
      CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
      graph->AddFilter(sink, u"Null");
      IEnumPins* e = nullptr;
      IPin* in = nullptr;
      sink->EnumPins(&e);
      e->Next(1, &in, nullptr);
      e->Release();
      graph->ConnectDirect(owner->pins.GetPin(i), in, nullptr);
      in->Release();
      sink->Release();  // the graph holds it
    }
    control->Run();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bench* bench = new Bench();  // kept for the process: the graph runs across inputs
  if (size < 2) return 0;
  static const double kRates[4] = {1.0, 2.0, 0.5, -1.0};
  const uint8_t control = data[0];
  // The largest chunk runs from 1 byte (second byte 0) to 16321 bytes (255 * 64 + 1).
  const size_t most = 1 + size_t(data[1]) * 64;
  // A first byte of 0x1A, for example, has low bits 2 and next bits 3: two list entries, at 0 and
  // 400000, and rate -1.0.
  const double rate = kRates[(control >> 3) & 3];
  // A two-byte input leaves n at 0: the chunk loop, with its modulo by n, is skipped and the pins
  // see only the seek, end of stream and flush.
  const size_t n = std::min(size - 2, kMaxPayload);
  std::memcpy(bench->memory, data + 2, n);
  DMX::NawSeekPositionList list;
  for (int i = 0; i < (control & 7); ++i) list.emplace_back(0, int64_t(i) * 400000);
  DMX::OutPins& pins = bench->owner->pins;
  for (int p = 0; p < pins.GetCount(); ++p) {
    DMX::DemuxerPinOutput* pin = pins.GetPin(p);
    pin->OnSeek(list);
    size_t at = 0, k = 0;
    while (at < n) {
      const uint8_t b = bench->memory[(at * 7 + k) % n];
      // The length is at least 1, so the loop always advances, and the min keeps the last chunk
      // inside the payload. With b = 2, k = 0 and most = 65 it is 1 + 262 % 65 = 3.
      const size_t len = std::min(n - at, 1 + (size_t(b) * 131 + k * 17) % most);
      const bool timed = (b & 3) != 0;
      // A chunk is untimed when the low two bits of b are zero. The discontinuity flag needs bit 6
      // of b and can fall only on chunks 0, 5, 10 and so on.
      pin->OnData(int64_t(at), bench->memory + at, LONG(len), int64_t(k) * 3600, timed, (b & 0x40) && k % 5 == 0, rate);
      at += len;
      ++k;
    }
  }
  // The graph keeps running for the next input, and in DirectShow a pin that has had end of stream
  // takes no more samples until a flush, so the flush must come after it.
  pins.DeliverEndOfStream();
  pins.DeliverBeginFlush();
  pins.DeliverEndFlush();
  for (int p = 0; p < pins.GetCount(); ++p) pins.GetPin(p)->OnSeek({});
  return 0;
}
