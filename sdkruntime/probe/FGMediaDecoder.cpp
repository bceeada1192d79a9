// The decoding graph: chains chosen by extension from the file to decoded video and audio pins.
#include "FGMediaDecoder.h"

#include <new>
#include <string>

#include "FGComPtr.h"
#include "FGMediaHelper.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "com/variant.h"
#include "dshow/base.h"

namespace {

// Every filter of the chains is created with these contexts (in-process unless said otherwise).
constexpr DWORD kChainContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_HANDLER;

HRESULT Create(REFCLSID clsid, FGComPtr<IBaseFilter>* out) {
  return CoCreateInstance(clsid, nullptr, kChainContext, IID_IBaseFilter, out->void_out());
}

// Compares exactly, case included, which works because the constructor lower-cased the extension.
// A null text counts as empty.
bool Is(BSTR text, const char16_t* literal) { return std::u16string_view(text ? text : u"") == literal; }

// A filter of the chain: created, added, connected from `from` by RenderStream with a type
// (then without one where `retryUntyped`), and taken out of the graph again when it fails.
struct ChainStep {
  // Both pointers are borrowed without a reference, so a step must not outlive the build method
  // that made it.
  ICaptureGraphBuilder2* builder;
  IGraphBuilder* graph;

  // Adds and connects `filter` (already created) behind `from`.
  HRESULT Join(IBaseFilter* filter, LPCWSTR name, IUnknown* from, const GUID* type, bool retryUntyped) const {
    // The filter has to be in the graph before RenderStream can connect it, so a failed connection
    // needs the removal below.
    HRESULT hr = graph->AddFilter(filter, name);
    if (FAILED(hr)) return hr;
    hr = builder->RenderStream(nullptr, type, from, nullptr, filter);
    // The second attempt lets the pins agree on a type by themselves. With a null `type` it would
    // repeat the first call, hence the extra test.
    if (FAILED(hr) && retryUntyped && type) hr = builder->RenderStream(nullptr, nullptr, from, nullptr, filter);
    // Taking the filter out frees the pin of `from`, so the caller can try another decoder on the
    // same output.
    if (FAILED(hr)) graph->RemoveFilter(filter);
    return hr;
  }
  // FindPin of an unconnected output pin of the type.
  HRESULT Find(IBaseFilter* filter, const GUID* type, IPin** pin) const {
    // TRUE limits the search to unconnected pins and 0 takes the first of them; a null `type`
    // accepts a pin of whatever type.
    return builder->FindPin(filter, PINDIR_OUTPUT, nullptr, type, TRUE, 0, pin);
  }
};

// Sets the Dolby decoder's output channels to 2 and commits.
void SetTwoChannels(IBaseFilter* decoder) {
  FGComPtr<IModuleConfig> config;
  // The setting is optional: a decoder without this interface keeps its own channel count and the
  // chain is still used.
  if (FAILED(config.QueryFrom(decoder, IID_IModuleConfig)) || !config) return;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 2;
  config->SetValue(&ZDPARAM_DolbyOutputChannels, &value);
  config->ApplyPending(0);
}

}  // namespace

FGMediaDecoder::FGMediaDecoder(BSTR path) {
  m_bsPath = SysAllocStringLen(path, SysStringLen(path));
  if (!m_bsPath) throw std::bad_alloc();
  std::u16string ext;
  const std::u16string_view whole(m_bsPath, SysStringLen(m_bsPath));
  // The last dot of the whole path counts: "clip.old.MP4" gives "MP4", lower-cased below to "mp4".
  // Without a dot the extension stays empty, and BuildGraph answers E_NOTIMPL.
  const size_t dot = whole.rfind(u'.');
  if (dot != std::u16string_view::npos) ext.assign(whole.substr(dot + 1));
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  m_bsExt = SysAllocStringLen(ext.data(), static_cast<UINT>(ext.size()));
  if (!m_bsExt) {
    // The destructor does not run for an object whose constructor throws, so the path must be
    // freed by hand here.
    SysFreeString(m_bsPath);
    throw std::bad_alloc();
  }
}

FGMediaDecoder::~FGMediaDecoder() {
  SysFreeString(m_bsExt);
  SysFreeString(m_bsPath);
}

HRESULT FGMediaDecoder::BuildGraph(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio) {
  if (!builder || !graph || (!video && !audio)) return E_POINTER;
  // Cleared before a chain is chosen, so a branch that is skipped leaves null in the caller's
  // pointer and not an old value.
  if (video) *video = nullptr;
  if (audio) *audio = nullptr;
  if (Is(m_bsExt, u"mpg")) return BuildProgramStream(builder, graph, video, audio);
  if (Is(m_bsExt, u"3gp") || Is(m_bsExt, u"3gpp") || Is(m_bsExt, u"mov") || Is(m_bsExt, u"m4a")) {
    // Without the MOV/3GP source (not installed, or refusing the file) the toolkit's own MP4
    // chain reads these files.
    const HRESULT hr = BuildMovSource(builder, graph, video, audio, nullptr, nullptr);
    // The flag decides, not `hr`: once the source has loaded the file its result stands, even if a
    // pin was missing. The other chain is for a source that could not be started.
    if (m_bMovSourceStarted) return hr;
    // This empties the whole graph, including filters the caller may have added before the build.
    RemoveAllFilters(graph);
    return BuildOwnMp4(builder, graph, video, audio);
  }
  if (Is(m_bsExt, u"mp4")) return BuildMp4(builder, graph, video, audio);
  if (Is(m_bsExt, u"m2t") || Is(m_bsExt, u"m2ts") || Is(m_bsExt, u"mts") || Is(m_bsExt, u"ts"))
    return BuildTransportStream(builder, graph, video, audio);
  // The video pointer is not passed on, so *video stays null for these files; a call that asks for
  // video alone gets E_POINTER from BuildMp3.
  if (Is(m_bsExt, u"mp3") || Is(m_bsExt, u"zdx")) return BuildMp3(builder, graph, audio);
  return E_NOTIMPL;
}

// The source filter of the file: created, loaded with the path, added under the path.
HRESULT FGMediaDecoder::StartSource(ICaptureGraphBuilder2*, IGraphBuilder* graph, REFCLSID clsid,
                                    IBaseFilter** source) {
  FGComPtr<IBaseFilter> filter;
  HRESULT hr = Create(clsid, &filter);
  if (FAILED(hr)) return hr;
  if (!filter) return E_POINTER;
  FGComPtr<IFileSourceFilter> file;
  if (FAILED(file.QueryFrom(filter.get(), IID_IFileSourceFilter)) || !file) return E_POINTER;
  // Loading comes before AddFilter, so a file the source refuses leaves the graph as it was.
  hr = file->Load(m_bsPath, nullptr);
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(filter.get(), m_bsPath);
  if (FAILED(hr)) return hr;
  *source = filter.detach();
  return S_OK;
}

// File Source (Async.) and the demultiplexer (created with `context`) connected behind it.
HRESULT FGMediaDecoder::StartDemultiplexed(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, REFCLSID clsid,
                                           DWORD context, LPCWSTR name, IBaseFilter** demux) {
  FGComPtr<IBaseFilter> source, filter;
  HRESULT hr = StartSource(builder, graph, CLSID_AsyncReader, source.out());
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(clsid, nullptr, context, IID_IBaseFilter, filter.void_out());
  if (FAILED(hr)) return hr;
  if (!filter) return E_POINTER;
  hr = graph->AddFilter(filter.get(), name);
  if (FAILED(hr)) return hr;
  // No type is given, so source and demultiplexer settle it between themselves. `source` can be
  // released on return because the graph holds its own reference to each added filter.
  hr = builder->RenderStream(nullptr, nullptr, source.get(), nullptr, filter.get());
  if (FAILED(hr)) return hr;
  *demux = filter.detach();
  return hr;
}

namespace {

// A decoder behind `from`, its output of `outType` into *pin; removed again on failure.
HRESULT Decoder(const ChainStep& step, REFCLSID clsid, LPCWSTR name, IUnknown* from, const GUID* inType,
                bool retryUntyped, const GUID* outType, IPin** pin, FGComPtr<IBaseFilter>* made = nullptr,
                bool* created = nullptr) {
  FGComPtr<IBaseFilter> decoder;
  HRESULT hr = Create(clsid, &decoder);
  // Set before the failure checks, so the caller can tell a decoder that could not be made from
  // one that was made but did not fit the stream.
  if (created) *created = SUCCEEDED(hr) && decoder;
  if (FAILED(hr)) return hr;
  if (!decoder) return E_POINTER;
  hr = step.Join(decoder.get(), name, from, inType, retryUntyped);
  if (FAILED(hr)) return hr;
  // A null `pin` leaves the decoder's output unconnected and unsearched, for a caller that puts
  // another filter behind it.
  if (pin) {
    hr = step.Find(decoder.get(), outType, pin);
    if (FAILED(hr)) {
      // Join has already succeeded here, so its own cleanup no longer applies. Leaving the decoder
      // in would keep the pin of `from` occupied for the next candidate.
      step.graph->RemoveFilter(decoder.get());
      return hr;
    }
  }
  // Filled on full success alone, so a caller never receives a decoder that was taken out of the
  // graph again.
  if (made) *made = std::move(decoder);
  return hr;
}

// The AVC decoder and the Color Space Converter behind `from`; the converter's video output.
HRESULT AvcChain(const ChainStep& step, IUnknown* from, IPin** video) {
  FGComPtr<IBaseFilter> avc;
  // No output pin is asked for here, because the converter below connects to it.
  HRESULT hr = Decoder(step, CLSID_ZanduAvcVideoDecoder, u"Korvane (Zandu Consumer) AVC/H.264 Video Decoder", from,
                       &MEDIATYPE_Video, true, nullptr, nullptr, &avc);
  if (FAILED(hr)) return hr;
  FGComPtr<IBaseFilter> converter;
  hr = Decoder(step, CLSID_Colour, u"Color Space Converter", avc.get(), &MEDIATYPE_Video, true, &MEDIATYPE_Video,
               video);
  // Decoder has removed the converter already, so the AVC decoder goes too. The demultiplexer's
  // video pin is then free again, which the MPEG-2 attempt in BuildTransportStream relies on.
  if (FAILED(hr)) step.graph->RemoveFilter(avc.get());
  return hr;
}

const LPCWSTR kMpeg2DecoderName = u"Korvane (Zandu) MPEG-2 Video Decoder";
const LPCWSTR kLayer2Name = u"Korvane (Zandu) Layer II Audio Decoder";
const LPCWSTR kDolbyName = u"Korvane (Zandu) Dolby Digital Audio Decoder";

// The Dolby Digital decoder behind `from`, set to two channels; *created tells whether it could
// be made at all.
HRESULT DolbyDecoder(const ChainStep& step, IUnknown* from, IPin** audio, bool* created) {
  FGComPtr<IBaseFilter> dolby;
  HRESULT hr = Create(CLSID_OutsideDolbyDecoder, &dolby);
  *created = SUCCEEDED(hr) && dolby;
  if (FAILED(hr)) return hr;
  if (!dolby) return E_POINTER;
  // Join removes the filter itself when it fails, so the return below needs no cleanup, unlike the
  // failed pin search further down.
  hr = step.Join(dolby.get(), kDolbyName, from, &MEDIATYPE_Audio, true);
  if (FAILED(hr)) return hr;
  // The channel count is set before the output pin is looked up and handed out.
  SetTwoChannels(dolby.get());
  hr = step.Find(dolby.get(), &MEDIATYPE_Audio, audio);
  if (FAILED(hr)) step.graph->RemoveFilter(dolby.get());
  return hr;
}

}  // namespace

HRESULT FGMediaDecoder::BuildProgramStream(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video,
                                           IPin** audio) {
  const ChainStep step{builder, graph};
  FGComPtr<IBaseFilter> demux;
  HRESULT hr = StartDemultiplexed(builder, graph, CLSID_ZanduMpegDemultiplexer, kChainContext,
                                  u"Korvane (Zandu) MPEG Demultiplexer", demux.out());
  if (FAILED(hr)) return hr;

  // Starts from the demultiplexer's success code, which stands when no video is wanted.
  HRESULT result = hr;
  if (video)
    result = Decoder(step, CLSID_OutsideMpeg2VideoDecoder, kMpeg2DecoderName, demux.get(), &MEDIATYPE_Video, false,
                     &MEDIATYPE_Video, video);
  if (audio) {
    bool created = false;
    HRESULT a = Decoder(step, CLSID_ZanduLayer2AudioDecoder, kLayer2Name, demux.get(), &MEDIATYPE_Audio, false,
                        &MEDIATYPE_Audio, audio, nullptr, &created);
    // Dolby Digital is tried when the Layer II decoder exists but could not be connected or gave
    // no output pin. If that decoder could not be created, the audio branch ends here.
    if (FAILED(a) && created) a = DolbyDecoder(step, demux.get(), audio, &created);
    // Or-ing keeps the video outcome: S_OK becomes the warning 0x00040258, still a success, while
    // E_FAIL (0x80004005) becomes 0x8004425D, still a failure. Callers should therefore test with
    // SUCCEEDED or FAILED and not compare with one exact code.
    if (FAILED(a)) result |= VFW_S_AUDIO_NOT_RENDERED;
  }
  return result;
}

HRESULT FGMediaDecoder::BuildTransportStream(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video,
                                             IPin** audio) {
  const ChainStep step{builder, graph};
  FGComPtr<IBaseFilter> demux;
  HRESULT hr = StartDemultiplexed(builder, graph, CLSID_ZanduMpegDemultiplexer, kChainContext,
                                  u"Korvane (Zandu) MPEG Demultiplexer", demux.out());
  if (FAILED(hr)) return hr;

  HRESULT result = hr;
  if (video) {
    bool mpeg2 = false;
    {
      FGComPtr<IPin> pin;
      AM_MEDIA_TYPE type{};
      // Looks at the first video type of the first output pin that offers one. If none is found,
      // `mpeg2` stays false and the AVC chain is tried first.
      if (SUCCEEDED(FindPinByMajorType(demux.get(), PINDIR_OUTPUT, MEDIATYPE_Video, pin.out(), &type)))
        mpeg2 = type.subtype == MEDIASUBTYPE_MPEG2_VIDEO;
      // The zeroed `type` makes this valid when the search found nothing.
      FreeMediaType(type);
    }
    result = E_FAIL;
    if (!mpeg2) result = AvcChain(step, demux.get(), video);
    // The MPEG-2 decoder serves both as first choice for a stream announced as MPEG-2 and as
    // fallback when the AVC chain failed. An announced MPEG-2 stream is not offered to the AVC
    // decoder.
    if (mpeg2 || FAILED(result))
      result = Decoder(step, CLSID_OutsideMpeg2VideoDecoder, kMpeg2DecoderName, demux.get(), &MEDIATYPE_Video, true,
                       &MEDIATYPE_Video, video);
  }
  if (audio) {
    bool created = false;
    // The order is the reverse of the program stream: Dolby Digital first, then Layer II if the
    // Dolby decoder could be made but did not fit.
    HRESULT a = DolbyDecoder(step, demux.get(), audio, &created);
    if (FAILED(a) && created)
      a = Decoder(step, CLSID_ZanduLayer2AudioDecoder, kLayer2Name, demux.get(), &MEDIATYPE_Audio, true,
                  &MEDIATYPE_Audio, audio);
    if (FAILED(a)) result |= VFW_S_AUDIO_NOT_RENDERED;
  }
  return result;
}

HRESULT FGMediaDecoder::BuildMovSource(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video,
                                       IPin** audio, DWORD* videoCode, DWORD* audioCode) {
  const ChainStep step{builder, graph};
  FGComPtr<IBaseFilter> source;
  // Cleared first and set once the source is in the graph, so BuildGraph reads the outcome of this
  // call and not of an earlier one.
  m_bMovSourceStarted = false;
  HRESULT hr = StartSource(builder, graph, CLSID_QTSourceFilter, source.out());
  if (FAILED(hr)) return hr;
  m_bMovSourceStarted = true;
  FGComPtr<IMovSourceCodecs> codecs;
  // The codec interface is optional. Without it the codes keep the caller's values, which are 0 in
  // BuildMp4.
  codecs.QueryFrom(source.get(), IID_IMovSourceCodecs);

  HRESULT result = S_OK;
  if (video) {
    if (videoCode && codecs) result = codecs->GetVideoCodec(videoCode);
    result = step.Find(source.get(), &MEDIATYPE_Video, video);
  }
  if (audio) {
    bool queried = false;
    HRESULT code = S_OK;
    if (audioCode && codecs) {
      code = codecs->GetAudioCodec(audioCode);
      queried = true;
    }
    // The pins come straight from the source filter; no decoder is put behind it. A missing audio
    // pin adds the warning and is not a failure by itself.
    HRESULT found = step.Find(source.get(), &MEDIATYPE_Audio, audio);
    if (queried) result = code;
    if (FAILED(found)) result |= VFW_S_AUDIO_NOT_RENDERED;
  }
  return result;
}

// Builds the MOV source chain first, inspects its video, and either keeps it or empties the graph
// and starts over with the other MP4 chain. Local pins hold the trial result, so the caller's
// pointers stay null until a chain is accepted.
HRESULT FGMediaDecoder::BuildMp4(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio) {
  FGComPtr<IPin> movVideo, movAudio;
  DWORD videoCode = 0, audioCode = 0;
  HRESULT hr = BuildMovSource(builder, graph, video ? movVideo.out() : nullptr, audio ? movAudio.out() : nullptr,
                              &videoCode, &audioCode);
  // Reset so that a second build does not inherit the result of the first. It also stays false
  // when no video pin was asked for or found.
  m_bHD = false;
  if (movVideo) {
    FGComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(movVideo->EnumMediaTypes(types.out())) && types) {
      types->Reset();
      AM_MEDIA_TYPE* type = nullptr;
      bool sized = false;
      while (types->Next(1, &type, nullptr) == S_OK && type) {
        ZDASSERT_AS(MEDIATYPE_Video == type->majortype, "MEDIATYPE_Video == pmt->majortype");
        LONG width = 0, height = 0;
        // The first type whose size can be read decides; the loop goes on just to drain and free
        // the remaining types.
        if (!sized && SUCCEEDED(GetVideoSize(type, &width, &height))) {
          sized = true;
          // A top-down picture has a negative height, so the sign is dropped first: 720 and -720
          // both count as HD, 719 does not.
          m_bHD = (height < 0 ? -height : height) > 719;
        }
        DeleteMediaType(type);
        type = nullptr;
      }
    }
  }
  // The MOV source is kept for video below 720 lines, and for taller video when its codec is
  // kMovCodecMp4v. A 1080-line file with another codec is rebuilt below, as is a file the source
  // failed on.
  if (SUCCEEDED(hr) && (!m_bHD || videoCode == kMovCodecMp4v)) {
    if (video) *video = movVideo.detach();
    if (audio) *audio = movAudio.detach();
    return hr;
  }
  // The trial pins are released before their filters leave the graph. m_bHD is kept, so IsHD still
  // describes the file after the rebuild.
  movVideo.reset();
  movAudio.reset();
  RemoveAllFilters(graph);
  return BuildOwnMp4(builder, graph, video, audio);
}

HRESULT FGMediaDecoder::BuildOwnMp4(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio) {
  const ChainStep step{builder, graph};
  FGComPtr<IBaseFilter> demux;
  HRESULT hr = StartDemultiplexed(builder, graph, CLSID_ZanduMp4Demultiplexer, CLSCTX_INPROC_SERVER,
                                  u"Korvane (Zandu) MP4 Demultiplexer", demux.out());
  if (FAILED(hr)) return hr;

  HRESULT result = hr;
  // There is no second decoder to fall back on in this chain: a failed AVC chain is the result,
  // and a failed AAC decoder leaves just the audio warning.
  if (video) result = AvcChain(step, demux.get(), video);
  if (audio) {
    HRESULT a = Decoder(step, CLSID_ZanduAacAudioDecoder, u"Korvane (Zandu) AAC Decoder", demux.get(), &MEDIATYPE_Audio,
                        true, &MEDIATYPE_Audio, audio);
    if (FAILED(a)) result |= VFW_S_AUDIO_NOT_RENDERED;
  }
  return result;
}

HRESULT FGMediaDecoder::BuildMp3(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** audio) {
  const ChainStep step{builder, graph};
  FGComPtr<IBaseFilter> reader;
  HRESULT hr = StartSource(builder, graph, CLSID_WMAsfReader, reader.out());
  if (FAILED(hr)) return hr;

  FGComPtr<IBaseFilter> decoder;
  LPCWSTR name = u"MPEG Layer-3 Decoder";
  hr = CoCreateInstance(CLSID_MpegLayer3Decoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.void_out());
  if (FAILED(hr) || !decoder) {
    name = u"MP3 Decoder DMO";
    // Second choice when the decoder filter could not be created: a DMO wrapped as a filter, so it
    // joins the graph the same way.
    hr = CreateDMOFilter(CLSID_CMP3DecMediaObject, DMOCATEGORY_AUDIO_DECODER, decoder.out());
  }
  if (SUCCEEDED(hr) && decoder) {
    hr = step.Join(decoder.get(), name, reader.get(), nullptr, false);
    if (SUCCEEDED(hr)) {
      // Once connected, this decoder is final: a failed pin search is returned and the fallback
      // below is not tried. After a failed Join the decoder is out of the graph, and control runs
      // on to the fallback.
      hr = audio ? step.Find(decoder.get(), nullptr, audio) : E_POINTER;
      return hr;
    }
  } else if (SUCCEEDED(hr)) {
    hr = E_POINTER;
  }
  // The MPEG audio decoder in place of the one that could not be used; its pin is looked up
  // like the first one's, so a build without an audio pointer fails there too.
  FGComPtr<IBaseFilter> fallback;
  // Connects to the same reader output, which is free because the first decoder was either not
  // created or removed by Join.
  hr = Decoder(step, CLSID_CMpegAudioCodec, u"MPEG Audio Decoder", reader.get(), nullptr, false, nullptr, nullptr,
               &fallback);
  if (FAILED(hr)) return hr;
  return audio ? step.Find(fallback.get(), nullptr, audio) : E_POINTER;
}
