// Graphs of the filter for its tests: push sources with elementary streams that ffmpeg makes,
// on their own threads, into the filter's pins, and its output into the graph's File Writer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MP4Muxer.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/file_writer.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "win32/text.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace mp4muxf_test {

using mp4muxf::CMP4MuxerFilter;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using Bytes = std::vector<uint8_t>;

template <class T>
using ref = zandu::dshowtest::Ref<T>;

// One elementary stream: its connection type and its samples.
struct Input {
  CMediaType type;
  std::vector<PushItem> items;  // without the end of stream
};

// ---- what the peers report ----
inline std::string Field(const zandu_test::Fields& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() ? std::string() : it->second;
}

// Top-level box types in file order.
inline std::vector<std::string> TopBoxes(const std::string& file) {
  std::vector<std::string> types;
  for (const auto& b : zandu_test::walk_box_file(file).boxes)
    if (b.depth == 0) types.push_back(b.type);
  return types;
}

// ---- elementary streams ----
// A temporary file made by ffmpeg from the arguments, read back; empty when ffmpeg fails.
inline Bytes FfmpegMake(const zandu_test::TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-y", "-loglevel", "error"};
  a.insert(a.end(), args.begin(), args.end());
  a.push_back(dir.file(name));
  if (zandu_test::ffmpeg(a).exit_code != 0) return {};
  return zandu_test::read_file(dir.file(name));
}

// Start-code units of an Annex B stream: (offset, length) each, start code included.
inline std::vector<std::pair<size_t, size_t>> AnnexBUnits(const Bytes& b) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      starts.push_back(i > 0 && b[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size();
    units.push_back({starts[k], end - starts[k]});
  }
  return units;
}

inline int NalType(const Bytes& b, std::pair<size_t, size_t> u) {
  size_t p = u.first;
  while (b[p] == 0) ++p;
  return b[p + 1] & 0x1F;
}

// The stream's first SPS and PPS units, start codes included.
inline Bytes ParameterSets(const Bytes& annexB) {
  Bytes out;
  bool sps = false, pps = false;
  for (auto u : AnnexBUnits(annexB)) {
    const int t = NalType(annexB, u);
    if ((t == 7 && !sps) || (t == 8 && !pps)) {
      out.insert(out.end(), annexB.begin() + long(u.first), annexB.begin() + long(u.first + u.second));
      (t == 7 ? sps : pps) = true;
    }
  }
  return out;
}

// Annex B access units: each picture with the units before it (delimiters, parameter sets, SEI).
inline std::vector<Bytes> AccessUnits(const Bytes& annexB) {
  std::vector<Bytes> aus;
  Bytes pending;
  for (auto u : AnnexBUnits(annexB)) {
    const int t = NalType(annexB, u);
    pending.insert(pending.end(), annexB.begin() + long(u.first), annexB.begin() + long(u.first + u.second));
    if (t == 1 || t == 5) {
      aus.push_back(std::move(pending));
      pending.clear();
    }
  }
  return aus;
}

// ADTS frames: the raw frames and the AudioSpecificConfig of the first header.
struct AacFrames {
  std::vector<Bytes> frames;
  Bytes asc;
  int rate = 0, channels = 0;
};

inline AacFrames SplitAdts(const Bytes& b) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  AacFrames out;
  size_t p = 0;
  while (p + 7 <= b.size() && b[p] == 0xFF && (b[p + 1] & 0xF0) == 0xF0) {
    const size_t len = (size_t(b[p + 3] & 3) << 11) | (size_t(b[p + 4]) << 3) | (b[p + 5] >> 5);
    const size_t header = (b[p + 1] & 1) ? 7 : 9;
    if (len <= header || p + len > b.size()) break;
    if (out.asc.empty()) {
      const int aot = ((b[p + 2] >> 6) & 3) + 1, sfi = (b[p + 2] >> 2) & 15;
      const int ch = ((b[p + 2] & 1) << 2) | (b[p + 3] >> 6);
      out.asc = {uint8_t(aot << 3 | sfi >> 1), uint8_t((sfi & 1) << 7 | ch << 3)};
      out.rate = sfi < 13 ? kRates[sfi] : 0;
      out.channels = ch;
    }
    out.frames.emplace_back(b.begin() + long(p + header), b.begin() + long(p + len));
    p += len;
  }
  return out;
}

// ---- connection types ----
inline CMediaType H264Type(const GUID& subtype, const Bytes& sequenceHeader, int width, int height, REFERENCE_TIME frame,
                           DWORD lengthSize = 0) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  std::vector<uint8_t> block(SIZE_MPEG2VIDEOINFO(ULONG(sequenceHeader.size())) + 4, 0);
  auto* m = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  m->hdr.AvgTimePerFrame = frame;
  m->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  m->hdr.bmiHeader.biWidth = width;
  m->hdr.bmiHeader.biHeight = height;
  m->cbSequenceHeader = DWORD(sequenceHeader.size());
  m->dwFlags = lengthSize;
  if (!sequenceHeader.empty()) std::memcpy(m->dwSequenceHeader, sequenceHeader.data(), sequenceHeader.size());
  mt.SetFormat(block.data(), ULONG(SIZE_MPEG2VIDEOINFO(ULONG(sequenceHeader.size()))));
  return mt;
}

// A scene-description type: the MPEG2VIDEOINFO's frame time is the unit duration, its
// sequence header the decoder configuration.
inline CMediaType SceneType(const Bytes& config, REFERENCE_TIME unit) {
  CMediaType mt = H264Type(GUID_NULL, config, 0, 0, unit);
  mt.SetType(&mp4muxf::kMediaTypeScene);
  return mt;
}

inline CMediaType VideoInfoType(const GUID& subtype, const Bytes& extra, int width, int height, REFERENCE_TIME frame) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + extra.size(), 0);
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
  v->AvgTimePerFrame = frame;
  v->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  v->bmiHeader.biWidth = width;
  v->bmiHeader.biHeight = height;
  if (!extra.empty()) std::memcpy(block.data() + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

inline CMediaType WaveType(WORD tag, int rate, int channels, const Bytes& extra, const GUID* subtype = nullptr) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  const GUID sub = subtype ? *subtype : FourCCGuid(tag);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + extra.size(), 0);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(block.data());
  wf->wFormatTag = tag;
  wf->nChannels = WORD(channels);
  wf->nSamplesPerSec = DWORD(rate);
  wf->nAvgBytesPerSec = 16000;
  wf->nBlockAlign = 1;
  wf->cbSize = WORD(extra.size());
  if (!extra.empty()) std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

// ---- samples ----
// Each piece a sample; times from t0 in steps of `duration` when `duration` is not 0.
inline std::vector<PushItem> Samples(const std::vector<Bytes>& pieces, REFERENCE_TIME duration) {
  std::vector<PushItem> items;
  REFERENCE_TIME t = 0;
  for (const Bytes& p : pieces) {
    PushItem it;
    it.bytes = p;
    if (duration) {
      it.start = t;
      it.stop = t + duration;
    }
    t += duration;
    items.push_back(std::move(it));
  }
  return items;
}

// The bytes in samples of random lengths (1 to `longest`), without times.
inline std::vector<PushItem> RandomPieces(const Bytes& b, uint32_t seed, size_t longest) {
  std::mt19937 rng(seed);
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < b.size();) {
    const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % longest);
    pieces.emplace_back(b.begin() + long(at), b.begin() + long(at + n));
    at += n;
  }
  return Samples(pieces, 0);
}

// ---- the graph ----
struct MuxGraph {
  ref<IGraphBuilder> g;
  ref<IMediaControl> control;
  ref<IMediaEvent> events;
  CMP4MuxerFilter* mux = nullptr;
  std::vector<PushSource*> sources;
  ref<IBaseFilter> writer;
  std::vector<std::pair<LONG, LONG_PTR>> codes;  // the events of the last run
  LONGLONG currentTime = 0;                       // "Muxer current time" when the run ended

  MuxGraph() {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.out()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.out());
    g->QueryInterface(IID_IMediaEvent, events.out());
    HRESULT hr = S_OK;
    mux = static_cast<CMP4MuxerFilter*>(CMP4MuxerFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    mux->NonDelegatingAddRef();
    EXPECT_EQ(g->AddFilter(mux, u"Mux"), S_OK);
    // Every graph starts from a plain MP4 file, whatever an earlier filter saved.
    for (const GUID* id : {&MP4MUX_OutputFormat, &MP4MUX_IsmaCompatible, &MP4MUX_PspCompatible, &MP4MUX_IpodCompatible,
                           &MP4MUX_TimesFromSamples, &MP4MUX_PspFormatVersion, &MP4MUX_PspOwnerCode})
      Set(*id, 0);
  }
  ~MuxGraph() {
    if (control.p) control->Stop();
    // The graph lets its filters go before the multiplexer's last reference.
    control.reset();
    events.reset();
    g.reset();
    writer.reset();
    mux->NonDelegatingRelease();
  }
  // Sets a parameter and commits it.
  void Set(const GUID& id, int value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    EXPECT_TRUE(SUCCEEDED(mux->Params()->SetValue(&id, &v)));
    EXPECT_EQ(mux->Params()->ApplyPending(0), S_OK);
  }
  CBasePin* FreeInput() {
    for (int k = 0; k < mux->GetPinCount(); ++k) {
      CBasePin* p = mux->GetPin(k);
      PIN_DIRECTION d;
      p->QueryDirection(&d);
      if (d == PINDIR_INPUT && !p->IsConnected()) return p;
    }
    return nullptr;
  }
  HRESULT AddInput(const CMediaType& type) {
    auto* src = new PushSource(type, 4, 4 << 20);
    src->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(g->AddFilter(src, nullptr)));
    src->NonDelegatingRelease();
    sources.push_back(src);
    CBasePin* pin = FreeInput();
    EXPECT_NE(pin, nullptr);
    return g->ConnectDirect(src->GetPin(0), pin, &type);
  }
  HRESULT ToFileWriter(const std::string& path) {
    IPin* in = nullptr;
    HRESULT hr = zandu::dshowtest::AddFileWriter(g.p, path, &writer.p, &in);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return hr;
    hr = g->ConnectDirect(mux->Output(), in, nullptr);
    in->Release();
    return hr;
  }
  // Every event until completion or an abort (or the time runs out).
  void WaitEvents(int wait_ms) {
    codes.clear();
    for (int waited = 0; waited < wait_ms / 50; ++waited) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
      codes.push_back({code, p1});
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
    }
  }
  // Each input's samples and its end of stream into its source.
  void PushAll(const std::vector<Input>& inputs) {
    for (size_t k = 0; k < inputs.size(); ++k) {
      std::vector<PushItem> items = inputs[k].items;
      PushItem eos;
      eos.kind = PushItem::kEndOfStream;
      items.push_back(eos);
      sources[k]->Push(std::move(items));
    }
  }
  // Runs every input to its end; the last event is returned (0 when none came).
  LONG Run(const std::vector<Input>& inputs, int wait_ms = 60000) {
    EXPECT_EQ(control->Run(), S_OK) << mux->lastError;
    PushAll(inputs);
    WaitEvents(wait_ms);
    currentTime = mux->settings.llMuxerCurrentTime;
    EXPECT_EQ(control->Stop(), S_OK);
    return codes.empty() ? 0 : codes.back().first;
  }
};

// A whole graph: inputs into the filter into the File Writer's file; the last event.
inline LONG MuxFile(const std::vector<Input>& inputs, const std::string& path,
                    const std::map<const GUID*, int>& params = {}, LONGLONG* currentTime = nullptr) {
  MuxGraph graph;
  for (const auto& [id, value] : params) graph.Set(*id, value);
  for (const Input& in : inputs) EXPECT_EQ(graph.AddInput(in.type), S_OK);
  EXPECT_EQ(graph.ToFileWriter(path), S_OK);
  const LONG last = graph.Run(inputs);
  if (currentTime) *currentTime = graph.currentTime;
  return last;
}

// ---- the test streams (made once per program) ----
struct Streams {
  Bytes h264;        // Annex B, 25 fps, 320x240, B frames
  Bytes aacAdts;     // 48 kHz stereo
  Bytes mp3;         // 44.1 kHz stereo
  AacFrames aac;
  bool ok = false;
};

inline const Streams& TestStreams() {
  static Streams s = [] {
    Streams r;
    static zandu_test::TempDir dir;
    r.h264 = FfmpegMake(dir, "v.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v",
                                        "libx264", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p", "-f", "h264"});
    r.aacAdts = FfmpegMake(dir, "a.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-ac",
                                          "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts"});
    r.mp3 = FfmpegMake(dir, "a.mp3", {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100", "-t", "3", "-ac",
                                      "2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version",
                                      "0", "-f", "mp3"});
    r.aac = SplitAdts(r.aacAdts);
    r.ok = !r.h264.empty() && !r.aac.frames.empty() && !r.mp3.empty();
    return r;
  }();
  return s;
}

// The H.264 stream as our encoder's connection gives it: Annex B subtype, the parameter sets
// in the format block, access units with their times.
inline Input H264Input(const Streams& s, const GUID& subtype = GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}}) {
  Input in;
  in.type = H264Type(subtype, ParameterSets(s.h264), 320, 240, 400000);
  in.items = Samples(AccessUnits(s.h264), 0);
  return in;
}

inline Input AacInput(const Streams& s) {
  Input in;
  in.type = WaveType(0xFF, s.aac.rate, s.aac.channels, s.aac.asc);
  in.items = Samples(s.aac.frames, 0);
  return in;
}

inline Input Mp3Input(const Streams& s) {
  Input in;
  Bytes extra(12, 0);  // MPEGLAYER3WAVEFORMAT's fields after the header
  in.type = WaveType(0x55, 44100, 2, extra);
  in.items = RandomPieces(s.mp3, 7, 3000);
  return in;
}

#define MP4MUXF_NEED_PEERS()                                                         \
  do {                                                                               \
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe")) \
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";                               \
    if (!TestStreams().ok) GTEST_SKIP() << "ffmpeg could not make the test streams";  \
  } while (0)

}  // namespace mp4muxf_test
