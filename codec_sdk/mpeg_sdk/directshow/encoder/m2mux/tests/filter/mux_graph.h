// Graphs of the filter for its tests: the module registered into a registry of the test's
// own, the filter made by CoCreateInstance, push sources feeding elementary units into its
// input pins and the File Writer writing its output.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CModuleConfig.h"
#include "R35Ids.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/file_writer.h"
#include "dshow/testsupport/filters.h"
#include "es_units.h"
#include "graph/graph.h"
#include "registry/registry.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace m2mux_test {

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

// Each test program's filters use a registry of their own in a temporary folder, and the
// module registered into it.
class RegistryScope : public ::testing::Environment {
 public:
  // gtest calls this before the first test runs, so the variable already points at the temporary
  // folder when Register loads the module.
  void SetUp() override {
    dir = std::make_unique<zandu_test::TempDir>();
    ::setenv("ZANDU_REGISTRY_DIR", dir->path().c_str(), 1);
  }
  // The module, loaded and registered on first use.
  static bool Register() {
    // Once the module is loaded, later calls repeat the first outcome, even a failed registration.
    // After a failed load lib stays null and the next call tries again.
    if (lib) return registered;
    lib = dlopen((zandu_test::bin_dir() + "/zandumpeg2mux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using Fn = HRESULT (*)();
    // A missing entry point, or a result other than S_OK, leaves registered false.
    if (auto reg = reinterpret_cast<Fn>(dlsym(lib, "DllRegisterServer"))) registered = reg() == S_OK;
    return registered;
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    ::unsetenv("ZANDU_REGISTRY_DIR");
    dir.reset();
  }
  static inline void* lib = nullptr;
  static inline bool registered = false;
  std::unique_ptr<zandu_test::TempDir> dir;
};
// The variable is inline, so several sources of one program including this header add a single
// environment. gtest owns the object and deletes it.
inline ::testing::Environment* const kRegistryScope = ::testing::AddGlobalTestEnvironment(new RegistryScope);

using zandu::dshowtest::Ref;

// The value is applied only when SetValue accepted it; the result returned is SetValue's, not
// ApplyPending's.
inline HRESULT SetI4(IModuleConfig* c, const GUID& id, LONG v) {
  VARIANT var{};
  var.vt = VT_I4;
  var.lVal = v;
  const HRESULT hr = c->SetValue(&id, &var);
  if (FAILED(hr)) return hr;
  c->ApplyPending(0);
  return hr;
}

// Whatever type the filter stores is converted to a LONG. The result -99999 means that GetValue
// failed.
inline LONG GetI4(IModuleConfig* c, const GUID& id) {
  VARIANT v{};
  if (FAILED(c->GetValue(&id, &v))) return -99999;
  VARIANT w{};
  VariantChangeType(&w, &v, 0, VT_I4);
  VariantClear(&v);
  return w.lVal;
}

inline CMediaType MpegVideoType(int width, int height, int64_t frame) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  // The block is zeroed at the full MPEG2VIDEOINFO size and the video header copied over its
  // front, so the type carries no sequence header (cbSequenceHeader 0).
  std::vector<uint8_t> block(sizeof(MPEG2VIDEOINFO), 0);
  VIDEOINFOHEADER2 v{};
  v.rcSource = {0, 0, width, height};
  v.AvgTimePerFrame = frame;
  v.bmiHeader.biWidth = width;
  v.bmiHeader.biHeight = height;
  std::memcpy(block.data(), &v, sizeof v);
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

// H.264 elementary streams (the demultiplexers' subtype).
inline CMediaType AVCType(int width, int height) {
  // 400000 units of 100 ns are 40 ms, or 25 frames/s.
  CMediaType mt = MpegVideoType(width, height, 400000);
  mt.SetSubtype(&m2mux::MEDIASUBTYPE_H264_Demux);
  return mt;
}

inline CMediaType AudioType(const GUID& sub, int rate, int channels, int bytesPerSecond, int bits = 0,
                            const std::vector<uint8_t>& extra = {}) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + extra.size());
  WAVEFORMATEX w{};
  // Subtypes made from a wave format tag hold it in the first GUID field: PCM's Data1 of 1 becomes
  // tag 1.
  w.wFormatTag = WORD(sub.Data1);
  w.nChannels = WORD(channels);
  w.nSamplesPerSec = DWORD(rate);
  w.nAvgBytesPerSec = DWORD(bytesPerSecond);
  w.wBitsPerSample = WORD(bits);
  // Two channels of 16 bits give 4 bytes; with bits 0, as for compressed audio, the alignment is
  // 1.
  w.nBlockAlign = WORD(bits ? channels * bits / 8 : 1);
  w.cbSize = WORD(extra.size());
  std::memcpy(block.data(), &w, sizeof w);
  std::copy(extra.begin(), extra.end(), block.begin() + sizeof w);
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

// One sample per unit, with the unit's PTS as its time (or none), then end of stream.
inline std::vector<PushItem> UnitSamples(const std::vector<uint8_t>& es, const std::vector<Unit>& units, bool timed = true) {
  std::vector<PushItem> items;
  for (const Unit& u : units) {
    PushItem it;
    // Each unit's offset and size must lie within es; nothing here checks them.
    it.bytes.assign(es.begin() + long(u.offset), es.begin() + long(u.offset + u.size));
    if (timed) {
      it.start = u.pts;
      it.stop = u.pts + 1;
    }
    items.push_back(std::move(it));
  }
  PushItem eos;
  // The end of stream is what lets the graph complete; without it Run would wait out its time.
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

// The bytes in samples of random lengths; only the first carries a time (0).
inline std::vector<PushItem> RandomSamples(const std::vector<uint8_t>& es, std::mt19937& rng, size_t longest) {
  std::vector<PushItem> items;
  for (size_t at = 0; at < es.size();) {
    // Lengths run from 1 to longest, cut to what remains, so each pass moves on. longest must not
    // be 0, being the divisor.
    const size_t n = std::min<size_t>(es.size() - at, 1 + rng() % longest);
    PushItem it;
    it.bytes.assign(es.begin() + long(at), es.begin() + long(at + n));
    if (at == 0) {
      it.start = 0;
      it.stop = 1;
    }
    items.push_back(std::move(it));
    at += n;
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

// Use it in order: construct, AddSource for each input, ToFileWriter, then Run with the feeds in
// the order the sources were added. The sources are plain pointers, valid while the graph holds
// the filters.
struct MuxGraph {
  Ref<IGraphBuilder> g;
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  Ref<IBaseFilter> mux;
  Ref<IModuleConfig> cfg;
  Ref<IBaseFilter> writer;
  std::vector<PushSource*> sources;
  std::vector<LONG> codes;

  MuxGraph() {
    GraphRegisterBuiltinClasses();
    EXPECT_TRUE(RegistryScope::Register());
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.out()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.out());
    g->QueryInterface(IID_IMediaEvent, events.out());
    EXPECT_EQ(CoCreateInstance(m2mux::CLSID_R35Muxer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.out()), S_OK);
    // EXPECT does not stop the test, so a filter that could not be created leaves mux and cfg null
    // here.
    if (!mux) return;
    mux->QueryInterface(IID_IModuleConfig, cfg.out());
    EXPECT_EQ(g->AddFilter(mux.p, u"Mux"), S_OK);
  }
  ~MuxGraph() {
    // Streaming has to end before the members let go of the filters.
    if (control) control->Stop();
  }
  // Each pin returned carries a reference that the caller must release.
  std::vector<IPin*> Pins(PIN_DIRECTION want) {
    std::vector<IPin*> out;
    IEnumPins* e = nullptr;
    if (FAILED(mux->EnumPins(&e))) return out;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
      PIN_DIRECTION d;
      p->QueryDirection(&d);
      if (d == want) out.push_back(p);
      else p->Release();
    }
    e->Release();
    return out;
  }
  // Returns the first unconnected input with its reference, or null when all are taken. The loop
  // goes on after a find to release the other pins.
  IPin* FreeInput() {
    IPin* found = nullptr;
    for (IPin* p : Pins(PINDIR_INPUT)) {
      IPin* peer = nullptr;
      if (!found && p->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
        found = p;
        continue;
      }
      if (peer) peer->Release();
      p->Release();
    }
    return found;
  }
  HRESULT AddSource(const CMediaType& mt) {
    auto* src = new PushSource(mt, 8, 1 << 20);
    // This reference holds the new filter while the graph takes its own; after the release below,
    // the graph keeps it alive.
    src->NonDelegatingAddRef();
    g->AddFilter(src, nullptr);
    src->NonDelegatingRelease();
    IPin* in = FreeInput();
    if (!in) return E_FAIL;
    const HRESULT hr = g->ConnectDirect(src->GetPin(0), in, &mt);
    in->Release();
    // Only connected sources are listed, so a failed one does not take up a feed's index in Run.
    if (SUCCEEDED(hr)) sources.push_back(src);
    return hr;
  }
  HRESULT ToFileWriter(const std::string& path) {
    IPin* in = nullptr;
    HRESULT hr = zandu::dshowtest::AddFileWriter(g.p, path, &writer.p, &in);
    if (FAILED(hr)) return hr;
    std::vector<IPin*> outs = Pins(PINDIR_OUTPUT);
    // at(0) throws if the filter has no output pin. The null type leaves the pins to agree on one.
    hr = g->ConnectDirect(outs.at(0), in, nullptr);
    for (IPin* p : outs) p->Release();
    in->Release();
    return hr;
  }
  // Runs until the graph completes (or aborts); every event of the run is kept.
  void Run(std::vector<std::vector<PushItem>> feeds, LONG expect = EC_COMPLETE, int waitMs = 30000) {
    ASSERT_EQ(control->Run(), S_OK);
    // Feeds pair with sources by index and surplus feeds are dropped; a source without a feed gets
    // no end of stream from here.
    for (size_t k = 0; k < feeds.size() && k < sources.size(); ++k) sources[k]->Push(std::move(feeds[k]));
    codes.clear();
    // Each round waits up to 50 ms, so 30000 ms gives 600 rounds; a round that yields an event
    // counts too.
    for (int waited = 0; waited < waitMs / 50; ++waited) {
      LONG code = 0;
      LONG_PTR a = 0, b = 0;
      if (events->GetEvent(&code, &a, &b, 50) != S_OK) continue;
      codes.push_back(code);
      events->FreeEventParams(code, a, b);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
    }
    // This guards the back() below. If time ran out after other events, the comparison with expect
    // fails instead.
    ASSERT_FALSE(codes.empty()) << "no completion";
    EXPECT_EQ(codes.back(), expect);
    // The completion comes once.
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    // Up to four more waits, about 200 ms in all, catch a late second completion; these events are
    // not added to codes.
    for (int k = 0; k < 4; ++k)
      if (events->GetEvent(&code, &a, &b, 50) == S_OK) {
        EXPECT_NE(code, EC_COMPLETE);
        events->FreeEventParams(code, a, b);
      }
    EXPECT_EQ(control->Stop(), S_OK);
  }
};

}  // namespace m2mux_test
