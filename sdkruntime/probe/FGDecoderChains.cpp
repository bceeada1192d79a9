// Standard decoder chains behind a source pin, the renderers and the analyser filters.
#include "FGComPtr.h"
#include "FGMediaHelper.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "dshow/base.h"

namespace {

// Creates a filter with the context and adds it under the name; the filter on success.
HRESULT CreateAndAdd(IFilterGraph* graph, REFCLSID clsid, DWORD context, LPCWSTR name, FGComPtr<IBaseFilter>* out) {
  FGComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_IBaseFilter, filter.void_out());
  if (FAILED(hr)) return hr;
  if (!filter) return E_POINTER;
  // The graph takes its own reference here, so the holder can let go afterwards; a filter the
  // graph refuses is released on return and *out keeps what it had.
  hr = graph->AddFilter(filter.get(), name);
  if (FAILED(hr)) return hr;
  *out = std::move(filter);
  return S_OK;
}

// Connects srcOut to the filter's first input pin with the graph's intelligent Connect:
// VFW_E_UNSUPPORTED_STREAM when that fails.
HRESULT ConnectToInput(IGraphBuilder* graph, IPin* srcOut, IBaseFilter* filter) {
  FGComPtr<IPin> in;
  if (GetPin(filter, PINDIR_INPUT, in.out(), 0) != S_OK) return E_FAIL;
  // Connect may put further filters between the two pins, so srcOut can end up joined to a filter
  // other than the one given.
  return SUCCEEDED(graph->Connect(srcOut, in.get())) ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

}  // namespace

// The decoder stays in the graph whether or not it connects, so the caller has to clear it away.
// Creation and AddFilter errors pass through unchanged, while VFW_E_UNSUPPORTED_STREAM means the
// decoder was there but could not be connected.
HRESULT ConnectMpegVideoDecoder(IGraphBuilder* graph, IPin* srcOut) {
  if (!graph || !srcOut) return E_POINTER;
  try {
    FGComPtr<IBaseFilter> decoder;
    HRESULT hr = CreateAndAdd(graph, CLSID_CMpegVideoCodec, CLSCTX_INPROC_SERVER, u"MPEG Video Decoder", &decoder);
    if (FAILED(hr)) return hr;
    return ConnectToInput(graph, srcOut, decoder.get());
  } catch (...) {
    return E_FAIL;
  }
}

// Joining the graph is the whole test for a candidate: no pin is connected here, so a splitter
// that later refuses the stream is not replaced by the next one. The caller owns the reference in
// *out, which is null on failure.
HRESULT AddMpegSplitter(IFilterGraph* graph, IBaseFilter** out) {
  if (!graph || !out) return E_POINTER;
  *out = nullptr;
  struct Candidate {
    const CLSID* clsid;
    LPCWSTR name;
  };
  // The order is the preference, since the loop stops at the first entry that works.
  static const Candidate kCandidates[] = {
      {&CLSID_ZanduMpegDemultiplexer, u"Korvane (Zandu) MPEG Demuxer"},
      {&CLSID_OutsideMpegSplitter, u"Korvane (Zandu) MPEG Splitter"},
      {&CLSID_MMSPLITTER, u"MPEG-2 Splitter"},
  };
  HRESULT hr = E_FAIL;
  for (const Candidate& c : kCandidates) {
    FGComPtr<IBaseFilter> splitter;
    hr = CreateAndAdd(graph, *c.clsid, CLSCTX_INPROC_SERVER, c.name, &splitter);
    if (SUCCEEDED(hr)) {
      *out = splitter.detach();
      return hr;
    }
  }
  // This is the last candidate's error; those of the earlier ones are dropped.
  return hr;
}

HRESULT ConnectMpegSplitter(IGraphBuilder* graph, IPin* srcOut) {
  if (!graph || !srcOut) return E_POINTER;
  try {
    FGComPtr<IBaseFilter> splitter;
    HRESULT hr = AddMpegSplitter(graph, splitter.out());
    if (FAILED(hr)) return hr;
    return ConnectToInput(graph, srcOut, splitter.get());
  } catch (...) {
    return E_FAIL;
  }
}

// Builds source, MPEG-1 splitter and decoder in the caller's graph. outPin may be null; otherwise
// it receives a counted reference to the decoder's free output, or null on failure.
HRESULT ConnectMp3Decoder(IGraphBuilder* graph, IUnknown* source, IPin** outPin) {
  if (!graph || !source) return E_POINTER;
  if (outPin) *outPin = nullptr;
  FGComPtr<ICaptureGraphBuilder2> builder;
  HRESULT hr = CreateCaptureGraphBuilder(builder.out());
  if (FAILED(hr)) return hr;
  if (!builder) return E_POINTER;
  // The builder must be bound to the caller's graph before RenderStream, or it would not work on
  // the filters added here.
  hr = builder->SetFiltergraph(graph);
  if (FAILED(hr)) return hr;
  FGComPtr<IBaseFilter> splitter;
  hr = CreateAndAdd(graph, CLSID_MPEG1Splitter, CLSCTX_INPROC_SERVER, u"MPEG-1 Stream Splitter", &splitter);
  if (FAILED(hr)) return hr;
  hr = builder->RenderStream(nullptr, nullptr, source, nullptr, splitter.get());
  if (FAILED(hr)) return hr;

  // The Layer-3 decoder, else the MP3 decoder object in its wrapper.
  FGComPtr<IBaseFilter> decoder;
  LPCWSTR name = u"MPEG Layer-3 Decoder";
  // Created without being added, so that both candidates share the add and connect step below.
  hr = CreateFilter(CLSID_MpegLayer3Decoder, decoder.out());
  if (FAILED(hr) || !decoder) {
    name = u"MP3 Decoder DMO";
    hr = CreateDMOFilter(CLSID_CMP3DecMediaObject, DMOCATEGORY_AUDIO_DECODER, decoder.out());
  }
  bool rendered = false;
  // The DMO replaces a Layer-3 decoder that cannot be created, not one that fails to connect: in
  // that case control goes straight to the system's decoder.
  if (SUCCEEDED(hr) && decoder) {
    bool added = SUCCEEDED(graph->AddFilter(decoder.get(), name));
    rendered = added && SUCCEEDED(builder->RenderStream(nullptr, nullptr, splitter.get(), nullptr, decoder.get()));
    // An unconnected decoder has to leave the graph before the fallback joins it.
    if (!rendered && added) {
      hr = graph->RemoveFilter(decoder.get());
      if (FAILED(hr)) return hr;
    }
  }
  if (!rendered) {
    // The system's MPEG audio decoder.
    decoder.reset();
    hr = CreateAndAdd(graph, CLSID_CMpegAudioCodec, CLSCTX_INPROC_SERVER, u"MPEG Audio Decoder", &decoder);
    if (FAILED(hr)) return hr;
    rendered = SUCCEEDED(builder->RenderStream(nullptr, nullptr, splitter.get(), nullptr, decoder.get()));
  }
  FGComPtr<IPin> pin;
  // TRUE asks for an unconnected pin, index 0 for the first such output.
  hr = builder->FindPin(decoder.get(), PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, pin.out());
  if (!rendered || FAILED(hr) || !pin) return E_UNEXPECTED;
  if (outPin) *outPin = pin.detach();
  return S_OK;
}

HRESULT CheckDivXAvi(IGraphBuilder* graph, IPin* srcOut) {
  if (!graph || !srcOut) return E_POINTER;
  FGComPtr<IBaseFilter> splitter;
  HRESULT hr = CreateAndAdd(graph, CLSID_AviSplitter, CLSCTX_INPROC_SERVER, u"Avi Splitter", &splitter);
  if (FAILED(hr)) return hr;
  FGComPtr<IPin> splitterIn;
  if (GetPin(splitter.get(), PINDIR_INPUT, splitterIn.out(), 0) != S_OK) return E_FAIL;
  // The splitter must be connected first, because it creates its output pins from the streams it
  // finds in the file.
  hr = graph->Connect(srcOut, splitterIn.get());
  if (FAILED(hr)) return hr;

  // The splitter's first output offering a DivX type.
  FGComPtr<IPin> video;
  // With audio on output 0 and DivX on output 1, the second turn sets video and ends the loop. A
  // pin that cannot list its types is skipped, and the first missing index ends the search.
  for (int i = 0; !video; ++i) {
    FGComPtr<IPin> pin;
    if (GetPin(splitter.get(), PINDIR_OUTPUT, pin.out(), i) != S_OK) break;
    FGComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.out())) || !types) continue;
    AM_MEDIA_TYPE* type = nullptr;
    while (!video && types->Next(1, &type, nullptr) == S_OK && type) {
      // The pin's holder releases its reference at the end of each turn, so video needs one of its
      // own.
      if (IsDivXType(type) == S_OK) video = FGComPtr<IPin>::Share(pin.get());
      // Each type from Next is allocated for the caller and must be freed, matching or not.
      DeleteMediaType(type);
      type = nullptr;
    }
  }
  if (!video) {
    graph->RemoveFilter(splitter.get());
    return VFW_E_INVALIDMEDIATYPE;
  }
  ZDASSERT_AS(video, "pSpltVideoOut");

  FGComPtr<IBaseFilter> decoder;
  hr = CreateAndAdd(graph, CLSID_DivXDecoder, CLSCTX_INPROC_SERVER, u"DivX Decoder Filter", &decoder);
  if (FAILED(hr)) return hr;
  FGComPtr<IPin> decoderIn;
  if (GetPin(decoder.get(), PINDIR_INPUT, decoderIn.out(), 0) != S_OK) return E_FAIL;
  hr = graph->Connect(video.get(), decoderIn.get());
  if (FAILED(hr)) return hr;
  // Zeroed so that FreeMediaType has nothing to free if ConnectionMediaType fails.
  AM_MEDIA_TYPE connected{};
  hr = decoderIn->ConnectionMediaType(&connected);
  if (SUCCEEDED(hr)) hr = IsDivXType(&connected);
  FreeMediaType(connected);
  ZDASSERT_AS(SUCCEEDED(hr), "SUCCEEDED( hr )");
  graph->RemoveFilter(decoder.get());
  graph->RemoveFilter(splitter.get());
  return S_OK;
}

// The renderer stays in the graph after the call. Fallbacks apply to creation alone: a renderer
// that is created but cannot be connected ends the attempt with RenderStream's error.
HRESULT RenderToRenderer(ICaptureGraphBuilder2* builder, IFilterGraph* graph, IUnknown* source, bool bVideo) {
  if (!builder || !graph || !source) return E_POINTER;
  FGComPtr<IBaseFilter> renderer;
  HRESULT hr = E_FAIL;
  LPCWSTR name;
  if (bVideo) {
    name = u"Video Renderer";
    // Tried from the newest to the oldest; if none can be created, hr holds the last one's error.
    for (const CLSID* clsid : {&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer, &CLSID_VideoRenderer}) {
      hr = CoCreateInstance(*clsid, nullptr, kAnyServerContext, IID_IBaseFilter, renderer.void_out());
      if (SUCCEEDED(hr) && renderer) break;
    }
  } else {
    name = u"Renderer Filter";
    hr = CoCreateInstance(CLSID_DSoundRender, nullptr, kAnyServerContext, IID_IBaseFilter, renderer.void_out());
    // The analyser filter stands in as the end of the audio chain when the DirectSound renderer
    // cannot be created.
    if (FAILED(hr) || !renderer) hr = CreateAnalyserFilter(false, renderer.out());
  }
  if (FAILED(hr)) return hr;
  if (!renderer) return E_POINTER;
  hr = graph->AddFilter(renderer.get(), name);
  if (FAILED(hr)) return hr;
  return builder->RenderStream(nullptr, nullptr, source, nullptr, renderer.get());
}
