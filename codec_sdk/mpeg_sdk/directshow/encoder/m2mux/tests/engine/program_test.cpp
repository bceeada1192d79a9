// The program object: numbering, PIDs, stream ids, PCR PID upkeep, the stream commands through
// its IModuleConfig, and Save/Load with the streams' records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Program.h"
#include "com/stream.h"

namespace m2mux {
namespace {

// Exercises CProgram against a small filter that plays its owner as well as the engine's output,
// report and owner. When a program adds or loads a stream it calls back into the filter's
// CreateStream, which makes a pin holding the config block and sender that the program then
// numbers. The tests read the results from those shared blocks, which stay valid because the
// filter keeps each pin until it is destroyed. The last test also runs the engine and inspects the
// packets written.
inline constexpr GUID kStreamTypeParam = {0x1811ABAA, 0xF568, 0x4016, {0xA7, 0x28, 0x0A, 0x9B, 0x8E, 0x77, 0x99, 0xAE}};
inline constexpr GUID kStreamIdParam = {0x4F382B24, 0x2E36, 0x43D7, {0xAF, 0xF3, 0x04, 0x04, 0x7B, 0x0C, 0x2F, 0x87}};
inline constexpr CLSID kStreamClass = {0xDE798A3E, 0x5E4D, 0x484F, {0xAA, 0x03, 0x1D, 0xED, 0x84, 0x75, 0x6D, 0xDB}};

// Satisfies the sender's constructor. It is permanently empty, so no stream here ever has payload
// to send.
struct NoMemory : IStreamMemory {
  void Release(uint32_t) override {}
  bool IsEmpty() const override { return true; }
  const uint8_t* Start() const override { return nullptr; }
  uint64_t Size() const override { return 0; }
};

// A stand-in for an input pin: its block, its parameter set (two parameters) and its sender.
struct Pin : ModuleConfig::CModuleConfigImpl<ConfigStream> {
  ConfigStream cfg;
  NoMemory memory;
  std::unique_ptr<CStreamSender> sender;
  // Bases are constructed before members, so the base is handed the address of a cfg that does not
  // exist yet; the parameters that point into it are added in the body. The 16 matches the version
  // CheckStoredVersion accepts.
  Pin(ISenderOwner& engine) : CModuleConfigImpl<ConfigStream>(nullptr, &kStreamClass, &cfg, 16, ModuleConfig::ShownFlag::Dword) {
    AddParam(new ModuleConfig::CParamImpl<int32_t>(this, &kStreamTypeParam, false, 0, &cfg.streamType, "Stream Type", true));
    AddParam(new ModuleConfig::CParamImpl<int32_t>(this, &kStreamIdParam, false, 0, &cfg.streamId, "Stream ID", true));
    sender = std::make_unique<CStreamSender>(cfg, memory, engine);
  }
  // The parameters point into cfg, and the destructor body runs while cfg is still alive.
  ~Pin() override { DeleteParams(); }
  HRESULT CheckStoredVersion() override { return StoredVersion() == 16 ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD) override { return CommitParams(count, ids); }
};

// The engine is declared after the settings it is built on and before the pins whose senders refer
// to it, so destruction takes the pins first, then the engine.
struct Filter : IProgramOwner, IEngineOutput, IEngineReport, IEngineOwner {
  ConfigBrMux settings;
  CR35Engine engine{settings, *this, *this, *this};
  std::vector<CProgram*> programs;
  std::vector<std::unique_ptr<Pin>> pins;
  bool streaming = false;
  int32_t nextType = BrMuxer::kMpeg2Video;
  int32_t nextNumber = 1;
  // Gives back the reference NewProgram took. This runs before the pins are destroyed, so the
  // programs' stream pointers are still good at that point.
  ~Filter() {
    for (CProgram* p : programs) p->NonDelegatingRelease();
  }
  // The program joins the list after its constructor has run, so during construction Programs()
  // shows just the earlier ones.
  CProgram* NewProgram() {
    CProgram* p = new CProgram(*this);
    p->NonDelegatingAddRef();
    programs.push_back(p);
    return p;
  }
  bool IsStreaming() const override { return streaming; }
  int32_t OutputType() const override { return settings.output; }
  // Number 0 asks for a new stream and takes the next free number; a nonzero number, as when
  // loading, is kept. The type comes from nextType, which a test sets beforehand.
  HRESULT CreateStream(CProgram&, int32_t number, ProgramStream* out) override {
    auto pin = std::make_unique<Pin>(engine);
    pin->cfg.streamType = nextType;
    pin->cfg.isConnected = 1;
    pin->cfg.streamNumber = number ? number : nextNumber++;
    out->config = pin.get();
    out->sender = pin->sender.get();
    pins.push_back(std::move(pin));
    return S_OK;
  }
  // The pin is left in pins on purpose of lifetime: a test may still hold its config and sender
  // pointers after the removal.
  HRESULT RemoveStream(CProgram&, const ProgramStream&) override { return S_OK; }
  std::vector<CProgram*> Programs() const override { return programs; }
  void Write(const uint8_t* d, uint32_t n) override { bytes.insert(bytes.end(), d, d + n); }
  std::vector<uint8_t> bytes;
  void ReportFatal(const char*) override {}
  void ResetClockStart(CR35Engine& e) override { e.RestartClock(0); }
  bool ProducerMustStop() const override { return false; }
};

TEST(M2muxProgram, NumbersPIDsAndStreamIds) {
  Filter f;
  CProgram* a = f.NewProgram();
  CProgram* b = f.NewProgram();
  EXPECT_EQ(a->Engine().programNumber, 1);
  EXPECT_EQ(b->Engine().programNumber, 2);
  EXPECT_EQ(a->Engine().programId, 1000);
  EXPECT_EQ(b->Engine().programId, 1001);
  a->Config().block.programNumber = 3;  // as set through the parameters
  b->Config().block.programNumber = 1;
  // With 3 and 1 in use the new program gets 2, the lowest free number, not one past the highest.
  EXPECT_EQ(f.NewProgram()->Engine().programNumber, 2);
  // Two MPEG-2 video streams get E0 and E1 and PIDs past the PMTs'.
  ProgramStream v1, v2;
  ASSERT_EQ(a->AddStream(0, &v1), S_OK);
  ASSERT_EQ(a->AddStream(0, &v2), S_OK);
  EXPECT_EQ(v1.sender->Config().pesId, 0xE0);
  EXPECT_EQ(v2.sender->Config().pesId, 0xE1);
  // The three programs hold 1000 to 1002, so the streams start at 1003.
  EXPECT_EQ(v1.sender->Config().streamId, 1003);
  EXPECT_EQ(v2.sender->Config().streamId, 1004);
  EXPECT_EQ(v1.sender->Config().pmtStreamType, 0x02);
  // PCR PID: the first active stream; follows a PID change; on removal the last active one.
  EXPECT_EQ(a->Engine().pcrPid, 1003);
  a->StreamPIDChanged(1003, 1500);
  EXPECT_EQ(a->Engine().pcrPid, 1500);
  v1.sender->Config().streamId = 1500;
  ProgramStream v3;
  a->AddStream(0, &v3);
  ASSERT_EQ(a->RemoveStream(v1.config), S_OK);
  // The second stream is still present, so this tells the last active stream apart from the first
  // remaining one.
  EXPECT_EQ(a->Engine().pcrPid, v3.sender->Config().streamId);
  // Three AC-3 streams in program stream output: 0xBD with sub ids 0x80, 0x81, 0x82.
  f.settings.output = BrMuxer::kProgramStream;
  f.nextType = BrMuxer::kAC3;
  // A fresh program, so its sub ids are counted without the video streams of the first.
  CProgram* c = f.NewProgram();
  std::vector<ProgramStream> ac3(3);
  for (auto& s : ac3) ASSERT_EQ(c->AddStream(0, &s), S_OK);
  EXPECT_EQ((std::vector<int32_t>{ac3[0].sender->Config().subId, ac3[1].sender->Config().subId, ac3[2].sender->Config().subId}),
            (std::vector<int32_t>{0x80, 0x81, 0x82}));
  EXPECT_EQ(ac3[2].sender->Config().pesId, 0xBD);
}

TEST(M2muxProgram, CommandsThroughItsModuleConfig) {
  Filter f;
  CProgram* p = f.NewProgram();
  IModuleConfig* cfg = nullptr;
  ASSERT_EQ(p->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg)), S_OK);
  IPersist* persist = nullptr;
  ASSERT_EQ(cfg->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  CLSID id{};
  persist->GetClassID(&id);
  EXPECT_EQ(id, CLSID_ConfigProgram);
  persist->Release();
  VARIANT v;
  VariantInit(&v);
  // The variant goes in empty and comes back holding the new stream, so SetValue serves as an
  // output here.
  ASSERT_EQ(cfg->SetValue(&kCreateStream, &v), S_OK);
  ASSERT_EQ(v.vt, VT_UNKNOWN);
  IUnknown* first = v.punkVal;
  VARIANT e;
  VariantInit(&e);
  // The enumeration keeps its position between calls: one stream gives one success, then a failure
  // with an emptied variant.
  ASSERT_EQ(cfg->GetValue(&kEnumStreams, &e), S_OK);
  EXPECT_EQ(e.punkVal, first);
  EXPECT_EQ(cfg->GetValue(&kEnumStreams, &e), E_FAIL);  // after the last
  EXPECT_EQ(e.vt, VT_EMPTY);
  // Refused while streaming, and in a program holding an MPEG-2 Program stream.
  f.streaming = true;
  VARIANT w;
  VariantInit(&w);
  EXPECT_EQ(cfg->SetValue(&kCreateStream, &w), E_FAIL);
  // The refused removal leaves the stream in place, and the same variant removes it once streaming
  // is off.
  EXPECT_EQ(cfg->SetValue(&kRemoveStream, &v), E_FAIL);
  f.streaming = false;
  ASSERT_EQ(cfg->SetValue(&kRemoveStream, &v), S_OK);
  EXPECT_TRUE(p->Streams().empty());
  VariantClear(&v);
  f.nextType = BrMuxer::kMpeg2Program;
  VariantInit(&w);
  // Accepted because the program was emptied above; the next attempt fails because this stream is
  // now in it.
  ASSERT_EQ(cfg->SetValue(&kCreateStream, &w), S_OK);
  VariantClear(&w);
  EXPECT_EQ(cfg->SetValue(&kCreateStream, &w), E_FAIL);
  // Program ID is ranged 0..8191.
  VARIANT big;
  big.vt = VT_I4;
  // A PID has 13 bits, so 8191 is the largest and 9000 must be refused.
  big.lVal = 9000;
  IParamConfig* param = nullptr;
  ASSERT_EQ(cfg->GetParam(&kProgramId, &param), S_OK);
  EXPECT_EQ(param->SetValue(&big, TRUE), E_INVALIDARG);
  param->Release();
  cfg->Release();
}

TEST(M2muxProgram, SaveAndLoadWithStreamRecords) {
  Filter f;
  CProgram* p = f.NewProgram();
  ProgramStream a, b;
  p->AddStream(0, &a);
  f.nextType = BrMuxer::kMpeg1Audio;
  p->AddStream(0, &b);
  // Moves the PCR to the second stream, so that a load falling back to the first stream would be
  // noticed.
  p->Config().block.pcrPid = b.sender->Config().streamId;
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(p->Config().Save(stream, TRUE), S_OK);
  // Into a fresh filter: streams re-created with their numbers, PIDs and ids re-derived, the
  // saved PCR PID restored.
  Filter g;
  CProgram* q = g.NewProgram();
  LARGE_INTEGER zero{};
  // Saving leaves the position at the end of the data, so Load needs it set back to the start.
  stream->Seek(zero, 0, nullptr);
  ASSERT_EQ(q->Config().Load(stream), S_OK);
  ASSERT_EQ(q->Streams().size(), 2u);
  EXPECT_EQ(q->Streams()[0].sender->Config().streamNumber, a.sender->Config().streamNumber);
  // The second filter's nextType is still MPEG-2 video, so the audio type can come only from the
  // saved record.
  EXPECT_EQ(q->Streams()[1].sender->Config().streamType, BrMuxer::kMpeg1Audio);
  EXPECT_EQ(q->Streams()[1].sender->Config().pesId, 0xC0);
  EXPECT_EQ(q->Engine().pcrPid, b.sender->Config().streamId);
  EXPECT_EQ(q->Engine().programNumber, 1);
  stream->Release();
}

TEST(M2muxProgram, TimestampedOutputHasItsPCROnlyStream) {
  Filter f;
  f.settings.output = BrMuxer::kTimestampedTransportStream;
  CProgram* p = f.NewProgram();
  // The output type is set before the program is made, and the PID is 0x0100 here instead of 1000.
  EXPECT_EQ(p->Engine().programId, 0x0100);
  ASSERT_EQ(p->CreatePCROnlyStream(), S_OK);
  EXPECT_EQ(p->Engine().pcrPid, 0x1001);
  ProgramStream v;
  f.nextType = BrMuxer::kH264Video;
  ASSERT_EQ(p->AddStream(0, &v), S_OK);
  // Without the PCR-only stream, the first active stream would have taken over the PCR PID.
  EXPECT_EQ(p->Engine().pcrPid, 0x1001);  // stays on the PCR-only stream
  const ConfigStream& pcr = p->Streams()[0].sender->Config();
  EXPECT_EQ(pcr.streamType, BrMuxer::kPCROnly);
  EXPECT_EQ(pcr.autoCreated, 1);
  // Its PCRs go out in adaptation-only packets on 0x1001; the PMT leaves it out.
  CR35Engine& engine = f.engine;  // the engine the pins' senders were made for
  const std::vector<uint8_t>& out = f.bytes;
  for (const ProgramStream& s : p->Streams()) {
    s.sender->Config().isConnected = s.sender->Type() == BrMuxer::kPCROnly ? 0 : 1;
    s.sender->PrepareRun();
    engine.AddStream(s.sender);
  }
  engine.AddProgram(&p->Engine());
  ASSERT_EQ(engine.Start(0), S_OK);
  EXPECT_EQ(p->Engine().pmt.streams.size(), 1u);
  for (int k = 0; k < 50; ++k) engine.ScheduleNextTransportPacket();
  ASSERT_EQ(out.size() % 192, 0u);
  int pcrPackets = 0;
  // Each 192-byte packet is a 4-byte prefix and a 188-byte transport packet, so the first header
  // byte is at 4.
  for (size_t at = 4; at < out.size(); at += 192) {
    const uint8_t* q = out.data() + at;
    // The PID is the low five bits of byte 1 followed by byte 2: 0x10 and 0x01 make 0x1001.
    if (((q[1] & 0x1F) << 8 | q[2]) != 0x1001) continue;
    // Adaptation field control 2 means an adaptation field with no payload; in the flags byte at
    // 5, bit 0x10 marks a PCR.
    EXPECT_EQ(q[3] >> 4 & 3, 2);
    EXPECT_EQ(q[5] & 0x10, 0x10);
    ++pcrPackets;
  }
  // Without this the test would pass even if no packet had the PCR PID, as the loop would skip
  // them all.
  EXPECT_GT(pcrPackets, 0);
}

}  // namespace
}  // namespace m2mux
