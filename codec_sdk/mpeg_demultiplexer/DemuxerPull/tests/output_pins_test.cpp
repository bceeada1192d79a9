// The output pins in a graph under a stand-in owner, connected to recording sinks: the segment
// gate (untimed samples dropped until a sync point, which goes out marked after a NewSegment),
// rate changes inside the data, the audio pin's borrowed time, end of stream once, flushes, the
// queue's own thread past a stalling sink, activation failing without a queue, the read-only
// sub-allocator a downstream pin gets whatever it asks for, type checks, the stream info and
// seeking answers, SetRate's reconnection and the pin list.
#include <algorithm>
#include <random>

#include "output_support.h"
#include "zandumpgdmx.h"

using namespace output_test;
using DMX::DemuxerPinOutput;
using DMX::DemuxerPinOutputAudio;
using DMX::DemuxerPinOutputSimple;
using DMX::DemuxerPinOutputVideo;

namespace {

const GUID kSubtype = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

std::vector<Record::Kind> Kinds(const std::vector<Record>& records) {
  std::vector<Record::Kind> k;
  for (const Record& r : records) k.push_back(r.kind);
  return k;
}

// What the sink saw from the first BeginFlush on. What went to the queue before the flush may
// have gone out before it, or arrive inside it when the queue's thread was passing it on as the
// flush began: both are left out.
std::vector<Record> FromTheFlush(std::vector<Record> r) {
  while (!r.empty() && r[0].kind != Record::kBeginFlush) r.erase(r.begin());
  const auto end = std::find_if(r.begin(), r.end(), [](const Record& x) { return x.kind == Record::kEndFlush; });
  if (end != r.end()) r.erase(r.begin() + 1, end);
  return r;
}

struct Bench {
  ReadMemory mem{1 << 20};
  OwnerFilter* owner = new OwnerFilter(mem.alloc);
  PinGraph graph{owner};
  std::vector<uint8_t> payload = Noise(1 << 19, 7);
  BYTE* data = mem.Load(payload);
};

// A sink whose pin stops answering IMemInputPin once connected, so no queue can be made on it.
class RefusingSink : public CBaseFilter {
 public:
  RefusingSink() : CBaseFilter("refusing sink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  bool refuse = false;

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(RefusingSink* f, CCritSec* lock) : CBaseInputPin("refusing pin", f, lock, nullptr, u"In"), f_(f) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IMemInputPin && f_->refuse) {
        *ppv = nullptr;
        return E_NOINTERFACE;
      }
      return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }

   private:
    RefusingSink* f_;
  };
  CCritSec lock_;
  Pin pin_;
};

}  // namespace

TEST(OutputPins, SegmentGateDropsUntilASyncPointAndFollowsRateAndDiscontinuities) {
  Bench b;
  auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0x20), new DMX::SRStreamVoid(Sid(0xBD, 0x20), 1000),
                                                      TypeOf(MEDIATYPE_Video, kSubtype));
  RecordingSink* sink = b.graph.Connect(pin);
  ASSERT_EQ(b.graph.control->Pause(), S_OK);
  BYTE* d = b.data;
  EXPECT_EQ(pin->OnData(0, d, 1000, kNone, false, false, 1.0), S_OK);              // dropped: no sync point
  EXPECT_EQ(pin->OnData(1000, d + 1000, 500, 5000000, true, false, 1.0), S_OK);    // NewSegment, then it
  EXPECT_EQ(pin->OnData(1500, d + 1500, 700, kNone, false, false, 1.0), S_OK);     // untimed, passes
  EXPECT_EQ(pin->OnData(2200, d + 2200, 300, 6000000, false, true, 1.0), S_OK);    // time not valid: none
  EXPECT_EQ(pin->OnData(2500, d + 2500, 400, 30000000, true, false, 1.0), S_OK);   // > 1 s on: still sent
  EXPECT_EQ(pin->OnData(2900, d + 2900, 100, 31000000, true, false, 2.0), S_OK);   // the rate first
  ASSERT_TRUE(WaitIdle(sink, 4));
  const std::vector<Record> r = sink->Records();
  ASSERT_EQ(Kinds(r), (std::vector<Record::Kind>{Record::kNewSegment, Record::kSample, Record::kSample,
                                                  Record::kNewSegment, Record::kSample, Record::kNewSegment,
                                                  Record::kSample}));
  EXPECT_EQ(r[0].seg_start, 0);
  EXPECT_EQ(r[0].seg_stop, kNone);
  EXPECT_EQ(r[0].seg_rate, 1.0);
  EXPECT_EQ(r[1].bytes, std::vector<uint8_t>(d + 1000, d + 1500));
  EXPECT_EQ(r[1].start, 5000000);
  EXPECT_EQ(r[1].stop, 5000001);
  EXPECT_EQ(r[1].flags & (AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY),
            AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY);
  EXPECT_FALSE(Timed(r[2]));
  EXPECT_EQ(r[2].flags & (AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY), 0u);
  // The discontinuity made the pin wait again: the untimed block was dropped, the next timed
  // one went out marked after a new segment.
  EXPECT_EQ(r[3].seg_rate, 1.0);
  EXPECT_EQ(r[4].start, 30000000);
  EXPECT_NE(r[4].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
  EXPECT_EQ(r[5].seg_rate, 2.0);
  EXPECT_EQ(r[6].start, 31000000);
  EXPECT_EQ(r[6].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
}

TEST(OutputPins, AudioPinBorrowsItsLastTimeWhileWaiting) {
  Bench b;
  // Audio kind 0: the pin's rules without frame alignment.
  auto* pin = b.owner->AddPin<DemuxerPinOutputAudio>(Sid(0xC0), new DMX::SRStreamPES(Sid(0xC0), 64000),
                                                     TypeOf(MEDIATYPE_Audio, kSubtype), uint32_t(0));
  RecordingSink* sink = b.graph.Connect(pin);
  ASSERT_EQ(b.graph.control->Pause(), S_OK);
  EXPECT_EQ(pin->OnData(0, b.data, 100, kNone, false, false, 1.0), S_FALSE);  // no time yet
  EXPECT_EQ(pin->OnData(100, b.data + 100, 100, 4000000, true, false, 1.0), S_OK);
  EXPECT_EQ(pin->OnData(200, b.data + 200, 100, kNone, false, false, 1.0), S_OK);
  EXPECT_EQ(pin->OnData(300, b.data + 300, 100, kNone, false, true, 1.0), S_OK);  // waits: takes 4000000
  ASSERT_TRUE(WaitIdle(sink, 3));
  const std::vector<Record> s = Samples(sink);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].start, 4000000);
  EXPECT_FALSE(Timed(s[1]));
  EXPECT_EQ(s[2].start, 4000000);
  EXPECT_EQ(s[2].bytes, std::vector<uint8_t>(b.data + 300, b.data + 400));
  EXPECT_NE(s[2].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
}

TEST(OutputPins, EndOfStreamOnceFlushesAndUnconnectedPins) {
  Bench b;
  auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 64000),
                                                      TypeOf(MEDIATYPE_Audio, kSubtype));
  auto* loose = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA1), new DMX::SRStreamPES(Sid(0xBD, 0xA1), 64000),
                                                        TypeOf(MEDIATYPE_Audio, kSubtype));
  RecordingSink* sink = b.graph.Connect(pin);
  ASSERT_EQ(b.graph.control->Run(), S_OK);
  EXPECT_TRUE(b.owner->pins.IsEndOfStreamPending());
  EXPECT_EQ(pin->OnData(0, b.data, 64, 0, true, false, 1.0), S_OK);
  EXPECT_EQ(pin->DeliverBeginFlush(), S_OK);
  EXPECT_EQ(pin->OnData(64, b.data + 64, 64, 100, true, false, 1.0), S_FALSE);
  EXPECT_EQ(pin->DeliverEndFlush(), S_OK);
  EXPECT_EQ(pin->OnData(128, b.data + 128, 64, kNone, false, false, 1.0), S_OK);  // waits for a time again
  EXPECT_EQ(pin->OnData(192, b.data + 192, 64, 200, true, false, 1.0), S_OK);
  EXPECT_EQ(b.owner->pins.DeliverEndOfStream(), S_OK);
  EXPECT_EQ(pin->DeliverEndOfStream(), S_FALSE);
  EXPECT_TRUE(pin->IsEndOfStreamDelivered());
  EXPECT_FALSE(b.owner->pins.IsEndOfStreamPending());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  // The first sample (and its segment) may have gone before the flush or been dropped by it.
  const std::vector<Record> r = FromTheFlush(sink->Records());
  ASSERT_EQ(Kinds(r), (std::vector<Record::Kind>{Record::kBeginFlush, Record::kEndFlush, Record::kNewSegment,
                                                  Record::kSample, Record::kEndOfStream}));
  EXPECT_EQ(r[3].start, 200);
  EXPECT_EQ(r[3].bytes, std::vector<uint8_t>(b.data + 192, b.data + 256));
  // A seek makes the end of stream due again.
  pin->OnSeek({});
  EXPECT_EQ(pin->DeliverEndOfStream(), S_OK);
  // An unconnected pin drops and refuses quietly.
  EXPECT_EQ(loose->OnData(0, b.data, 64, 0, true, false, 1.0), S_FALSE);
  EXPECT_EQ(loose->DeliverEndOfStream(), S_FALSE);
  EXPECT_EQ(loose->DeliverBeginFlush(), S_FALSE);
  EXPECT_EQ(loose->DeliverEndFlush(), S_FALSE);
  EXPECT_EQ(loose->SetRate(2.0), S_FALSE);
  EXPECT_FALSE(loose->HasQueue());
}

// The pull thread's blocks (BeginBatch .. SendQueued) hand samples over in batches: what the
// sink sees is what it sees from samples queued one by one, segments, rate changes and
// discontinuities inside a batch, batches past the hand-over size and the end of stream
// included; a flush inside a batch drops what the batch holds.
TEST(OutputPins, BatchedHandOversDeliverWhatSingleOnesDeliver) {
  const auto play = [](bool batched) {
    Bench b;
    auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 64000),
                                                        TypeOf(MEDIATYPE_Audio, kSubtype));
    RecordingSink* sink = b.graph.Connect(pin);
    EXPECT_EQ(b.graph.control->Run(), S_OK);
    // Transport-sized chunks in blocks of 37 and 600 (beyond the hand-over batch of 512).
    int call = 0;
    for (const int block : {37, 600, 37, 600}) {
      if (batched) b.owner->pins.BeginBatch();
      for (int i = 0; i < block; ++i, ++call) {
        const bool timed = call % 7 == 0;
        const double rate = call < 900 ? 1.0 : 2.0;
        EXPECT_EQ(pin->OnData(call * 184, b.data + call * 184, 184, call * 1000, timed, call == 200, rate), S_OK);
      }
      if (batched) b.owner->pins.SendQueued();
    }
    EXPECT_EQ(b.owner->pins.DeliverEndOfStream(), S_OK);
    EXPECT_TRUE(sink->WaitForEndOfStream());
    return sink->Records();
  };
  const std::vector<Record> single = play(false), batched = play(true);
  ASSERT_EQ(Kinds(batched), Kinds(single));
  const std::vector<Record::Kind> kinds = Kinds(single);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Record::kNewSegment), 3);
  for (size_t i = 0; i < single.size(); ++i) {
    EXPECT_EQ(batched[i].bytes, single[i].bytes) << i;
    EXPECT_EQ(batched[i].start, single[i].start) << i;
    EXPECT_EQ(batched[i].stop, single[i].stop) << i;
    EXPECT_EQ(batched[i].flags, single[i].flags) << i;
    EXPECT_EQ(batched[i].seg_rate, single[i].seg_rate) << i;
  }

  Bench b;
  auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 64000),
                                                      TypeOf(MEDIATYPE_Audio, kSubtype));
  RecordingSink* sink = b.graph.Connect(pin);
  ASSERT_EQ(b.graph.control->Run(), S_OK);
  b.owner->pins.BeginBatch();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pin->OnData(i * 64, b.data + i * 64, 64, i * 100, true, false, 1.0), S_OK);
  EXPECT_EQ(b.owner->pins.DeliverBeginFlush(), S_OK);
  EXPECT_EQ(b.owner->pins.DeliverEndFlush(), S_OK);
  EXPECT_EQ(pin->OnData(640, b.data + 640, 64, 5000, true, false, 1.0), S_OK);
  b.owner->pins.SendQueued();
  EXPECT_EQ(b.owner->pins.DeliverEndOfStream(), S_OK);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  // The first sample's segment went to the queue at once and may have gone before the flush or
  // during it; none of the batch's samples went out before the flush ended.
  const std::vector<Record> all = sink->Records();
  const auto end = std::find_if(all.begin(), all.end(), [](const Record& x) { return x.kind == Record::kEndFlush; });
  EXPECT_TRUE(std::none_of(all.begin(), end, [](const Record& x) { return x.kind == Record::kSample; }));
  const std::vector<Record> r = FromTheFlush(all);
  EXPECT_EQ(Kinds(r), (std::vector<Record::Kind>{Record::kBeginFlush, Record::kEndFlush, Record::kNewSegment,
                                                  Record::kSample, Record::kEndOfStream}));
  EXPECT_EQ(Samples(sink).at(0).start, 5000);
}

TEST(OutputPins, TheQueueThreadDeliversPastAStallingSink) {
  Bench b;
  auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 64000),
                                                      TypeOf(MEDIATYPE_Audio, kSubtype));
  RecordingSink* sink = b.graph.Connect(pin);
  ASSERT_EQ(b.graph.control->Run(), S_OK);
  sink->SetStall(true);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pin->OnData(i * 100, b.data + i * 100, 100, i * 1000, true, false, 1.0), S_OK);
  pin->SendQueued();
  for (int i = 0; i < 500 && !sink->StalledNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(sink->StalledNow());  // the pull side returned while the sink holds the queue's thread
  EXPECT_EQ(sink->SampleCount(), 0u);
  sink->SetStall(false);
  ASSERT_TRUE(WaitIdle(sink, 20));
  const std::vector<Record> s = Samples(sink);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s[i].start, i * 1000);
}

TEST(OutputPins, ActivationFailsWhenNoQueueCanBeMade) {
  ReadMemory mem(1 << 16);
  auto* owner = new OwnerFilter(mem.alloc);
  PinGraph graph(owner);
  auto* pin = owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 64000),
                                                    TypeOf(MEDIATYPE_Audio, kSubtype));
  auto* sink = new RefusingSink();
  sink->NonDelegatingAddRef();
  graph.graph->AddFilter(sink, u"Refusing");
  ASSERT_EQ(graph.graph->ConnectDirect(pin, sink->GetPin(0), nullptr), S_OK);
  sink->refuse = true;
  EXPECT_EQ(pin->Active(), E_NOINTERFACE);
  EXPECT_FALSE(pin->HasQueue());
  EXPECT_TRUE(FAILED(graph.control->Pause()));
  graph.control->Stop();
  sink->refuse = false;
  graph.graph->RemoveFilter(sink);
  sink->NonDelegatingRelease();
}

TEST(OutputPins, OwnReadOnlyAllocatorTypesAndInterfaces) {
  Bench b;
  CMediaType type = TypeOf(MEDIATYPE_Video, kSubtype, FORMAT_VideoInfo, 88);
  SPL::StreamID id = Sid(0xE1);
  id.programNumber = 3;
  auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(id, new DMX::SRStreamVoid(id, 1000), type);
  auto* sink = new RecordingSink();
  sink->NonDelegatingAddRef();
  sink->SetRequirements(ALLOCATOR_PROPERTIES{3, 1000, 16, 0});
  b.graph.graph->AddFilter(sink, u"Sink");
  b.graph.sinks.push_back(sink);
  ASSERT_EQ(b.graph.graph->ConnectDirect(pin, sink->Input(), nullptr), S_OK);
  EXPECT_TRUE(sink->ReadOnly());
  IMemAllocator* used = nullptr;
  ASSERT_EQ(sink->Input()->GetAllocator(&used), S_OK);
  EXPECT_EQ(used, static_cast<IMemAllocator*>(pin->GetSubAllocator()));
  ALLOCATOR_PROPERTIES props{};
  used->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 200);
  EXPECT_EQ(props.cbBuffer, 0xA0000);
  EXPECT_EQ(props.cbAlign, 1);
  used->Release();

  CMediaType other = TypeOf(MEDIATYPE_Video, kSubtype, FORMAT_VideoInfo, 20);  // another block
  EXPECT_EQ(pin->CheckMediaType(&other), S_OK);
  other.SetSubtype(&MEDIASUBTYPE_NULL);
  EXPECT_EQ(pin->CheckMediaType(&other), S_FALSE);
  CMediaType got;
  EXPECT_EQ(pin->GetMediaType(0, &got), S_OK);
  EXPECT_TRUE(got == type);
  EXPECT_EQ(pin->GetMediaType(1, &got), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pin->GetMediaType(-1, &got), E_INVALIDARG);

  IDemuxStreamInfo* info = nullptr;
  ASSERT_EQ(pin->QueryInterface(IID_IDemuxStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
  uint32_t v = 0;
  EXPECT_EQ(info->GetProgramNumber(&v), S_OK);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(info->GetStreamId(&v), S_OK);
  EXPECT_EQ(v, 0xE1u);
  EXPECT_EQ(info->GetTag(nullptr), E_POINTER);
  info->Release();
  void* seeking = reinterpret_cast<void*>(1);
  EXPECT_EQ(pin->QueryInterface(IID_IMediaSeeking, &seeking), E_NOINTERFACE);  // no navigation manager
  EXPECT_EQ(seeking, nullptr);
  IPin* pins[1];
  ULONG n = 1;
  EXPECT_EQ(pin->QueryInternalConnections(pins, &n), E_NOTIMPL);
  IPin* self = nullptr;
  EXPECT_EQ(pin->QueryInterface(IID_IMPEGSplitterSeeking, reinterpret_cast<void**>(&self)), E_NOINTERFACE);
  // Disconnected, the pin keeps nothing of the read memory.
  sink->Input()->Disconnect();
  pin->Disconnect();
  EXPECT_EQ(pin->GetSubAllocator(), nullptr);
  EXPECT_EQ(pin->OnData(0, b.data, 10, 0, true, false, 1.0), S_FALSE);
}

TEST(OutputPins, SeekingQueriesOnEveryPinAnswerTheNavigationManagersObject) {
  Bench b;
  b.owner->MakeNavManager();
  DemuxerPinOutput* pins[2];
  for (uint8_t i = 0; i < 2; ++i)
    pins[i] = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, uint8_t(0xA0 + i)),
                                                      new DMX::SRStreamPES(Sid(0xBD, uint8_t(0xA0 + i)), 64000),
                                                      TypeOf(MEDIATYPE_Audio, kSubtype));
  IMediaSeeking* seeking[2] = {};
  IMediaPosition* position = nullptr;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(pins[i]->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking[i])), S_OK);
  EXPECT_EQ(seeking[0], seeking[1]);
  EXPECT_EQ(seeking[0], static_cast<IMediaSeeking*>(b.owner->nav->GetSeeking()));
  ASSERT_EQ(pins[1]->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  EXPECT_EQ(position, static_cast<IMediaPosition*>(b.owner->nav->GetSeeking()));
  position->Release();
  for (IMediaSeeking* s : seeking) s->Release();
  // With navigation disabled no pin seeks.
  b.owner->config.disableNavigation = true;
  void* none = nullptr;
  EXPECT_EQ(pins[0]->QueryInterface(IID_IMediaSeeking, &none), E_NOINTERFACE);
  EXPECT_EQ(pins[1]->QueryInterface(IID_IMediaPosition, &none), E_NOINTERFACE);
}

TEST(OutputPins, SetRateReconnectsVideoWithTheScaledFrameTime) {
  Bench b;
  SPL_VES::VESStreamDetector detector;
  CMediaType type = TypeOf(MEDIATYPE_Video, kSubtype, FORMAT_VideoInfo, 88);
  auto* pin = b.owner->AddPin<DemuxerPinOutputVideo<DMX::PinDelivererVideoMPEG>>(
      Sid(0xE0), new DMX::SRStreamVES(Sid(0xE0), 4000000, 400000, detector), type);
  RecordingSink* sink = b.graph.Connect(pin);
  const LONG version = pin->GetMediaTypeVersion();
  EXPECT_EQ(pin->SetRate(2.0), S_OK);
  EXPECT_GT(pin->GetMediaTypeVersion(), version);
  auto frameTime = [](const CMediaType& mt) {
    int64_t t = 0;
    std::memcpy(&t, mt.Format() + 40, 8);
    return t;
  };
  CMediaType offered;
  ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
  EXPECT_EQ(frameTime(offered), 200000);
  EXPECT_TRUE(sink->Input()->IsConnected());
  EXPECT_EQ(frameTime(sink->Input()->CurrentMediaType()), 200000);
  EXPECT_EQ(pin->SetRate(-0.5), S_OK);
  EXPECT_EQ(frameTime(sink->Input()->CurrentMediaType()), -800000);
}

TEST(OutputPins, PinListAppliesToEveryPinAndRemovesConnectedPins) {
  Bench b;
  std::vector<RecordingSink*> sinks;
  for (uint8_t i = 0; i < 3; ++i) {
    auto* pin = b.owner->AddPin<DemuxerPinOutputSimple>(Sid(0xBD, uint8_t(0xA0 + i)),
                                                        new DMX::SRStreamPES(Sid(0xBD, uint8_t(0xA0 + i)), 64000),
                                                        TypeOf(MEDIATYPE_Audio, kSubtype));
    sinks.push_back(b.graph.Connect(pin));
  }
  EXPECT_EQ(b.owner->pins.GetCount(), 3);
  EXPECT_EQ(b.owner->pins.GetPin(3), nullptr);
  EXPECT_EQ(b.owner->pins.GetPin(-1), nullptr);
  ASSERT_EQ(b.graph.control->Run(), S_OK);
  for (int i = 0; i < 3; ++i) b.owner->pins.GetPin(i)->OnData(i * 10, b.data + i * 10, 10, i, true, false, 1.0);
  b.owner->pins.SendQueued();
  b.owner->pins.DeliverBeginFlush();
  b.owner->pins.DeliverEndFlush();
  b.owner->pins.DeliverEndOfStream();
  for (RecordingSink* s : sinks) EXPECT_TRUE(s->WaitForEndOfStream());
  b.graph.control->Stop();
  b.owner->RemovePins();
  EXPECT_EQ(b.owner->pins.GetCount(), 0);
  for (RecordingSink* s : sinks) EXPECT_FALSE(s->Input()->IsConnected());
}
