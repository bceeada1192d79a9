// Arbitrary media types and format blocks through the input pin's connection, then samples:
// a push source with the type into the filter, the filter into the File Writer, a run, a stop.
// Whatever the bytes, the filter answers with results and events, never a crash or a hang.
//
// Input: byte 0 the major type, byte 1 the subtype (an index into the accepted table, past it
// an unknown one), byte 2 the format type, bytes 3-4 the format block's length, the block, then
// samples, each a length byte and its bytes (a length of 0 ends the stream early).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MP4Muxer.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "win32/text.h"
#include "zandu_test/fuzz_scratch.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    const std::string d = zandu_test::fuzz_scratch_dir("mp4muxf_fuzz");
    // The filter loads and saves its settings: a registry of this process's own.
    setenv("ZANDU_REGISTRY_DIR", d.c_str(), 1);
    GraphRegisterBuiltinClasses();
    return d;
  }();
  return dir;
}

const GUID kSubtypes[] = {
    FourCCGuid(MakeFourCC('M', 'P', '4', 'V')), FourCCGuid(MakeFourCC('h', '2', '6', '3')),
    {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
    FourCCGuid(MakeFourCC('A', 'V', 'C', '1')), FourCCGuid(MakeFourCC('A', 'V', 'd', '1')),
    FourCCGuid(MakeFourCC('M', 'J', '2', 'C')), FourCCGuid(0x00FF), FourCCGuid(0x0180), FourCCGuid(0xA106),
    {0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}}, FourCCGuid(0x00FE),
    FourCCGuid(0x0055), FourCCGuid(0x0050), GUID_NULL, FourCCGuid(0x0001)};
const GUID kMajors[] = {MEDIATYPE_Video, MEDIATYPE_Audio, mp4muxf::kMediaTypeScene, MEDIATYPE_Stream};
const GUID kFormats[] = {FORMAT_MPEG2Video, FORMAT_VideoInfo2, FORMAT_VideoInfo, FORMAT_MPEGVideo, FORMAT_WaveFormatEx, GUID_NULL};

template <class T, size_t N>
const T& Pick(const T (&table)[N], uint8_t b) {
  return table[b % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = WorkDir();
  if (size < 5) return 0;
  CMediaType mt;
  mt.SetType(&Pick(kMajors, data[0]));
  mt.SetSubtype(&Pick(kSubtypes, data[1]));
  mt.SetFormatType(&Pick(kFormats, data[2]));
  size_t at = 5;
  const size_t formatLength = std::min<size_t>(size_t(data[3]) | size_t(data[4]) << 8, size - at);
  if (formatLength) mt.SetFormat(const_cast<BYTE*>(data + at), ULONG(formatLength));
  at += formatLength;
  std::vector<PushItem> items;
  REFERENCE_TIME t = 0;
  while (at < size) {
    const size_t wanted = data[at++];
    const size_t n = std::min<size_t>(wanted, size - at);
    if (!n) break;
    PushItem it;
    it.bytes.assign(data + at, data + at + n);
    if (n & 1) {
      it.start = t;
      it.stop = t + 400000;
    }
    t += 400000;
    items.push_back(std::move(it));
    at += n;
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);

  IGraphBuilder* graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return 0;
  HRESULT hr = S_OK;
  auto* mux = static_cast<mp4muxf::CMP4MuxerFilter*>(mp4muxf::CMP4MuxerFilter::CreateInstance(nullptr, &hr));
  if (mux) {
    mux->NonDelegatingAddRef();
    graph->AddFilter(mux, u"Mux");
    auto* source = new PushSource(mt, 2, 1 << 16);
    source->NonDelegatingAddRef();
    graph->AddFilter(source, u"Source");
    IBaseFilter* writer = nullptr;
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(graph->ConnectDirect(source->GetPin(0), mux->GetPin(0), &mt)) &&
        SUCCEEDED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&writer)))) {
      graph->AddFilter(writer, u"Writer");
      IFileSinkFilter* sink = nullptr;
      writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
      sink->SetFileName(platform_utf8_to_utf16(dir + "/out.mp4").c_str(), nullptr);
      sink->Release();
      IEnumPins* e = nullptr;
      writer->EnumPins(&e);
      IPin* in = nullptr;
      e->Next(1, &in, nullptr);
      e->Release();
      if (SUCCEEDED(graph->ConnectDirect(mux->Output(), in, nullptr)) && control && SUCCEEDED(control->Run())) {
        source->Push(std::move(items));
        source->WaitIdle();
      }
      in->Release();
    }
    if (control) {
      control->Stop();
      control->Release();
    }
    graph->Release();
    graph = nullptr;
    if (writer) writer->Release();
    source->NonDelegatingRelease();
    mux->NonDelegatingRelease();
  }
  if (graph) graph->Release();
  return 0;
}
