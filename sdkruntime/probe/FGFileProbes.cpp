// File-level probes (stream type, MPEG audio, duration) and the picture probes.
#include <new>
#include <string>

#include "FGBuilder.h"
#include "FGComPtr.h"
#include "FGMediaHelper.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "dshow/base.h"
#include "image/image.h"
#include "win32/text.h"

namespace {

// Frees a BSTR the probe took over when the scope ends.
struct OwnedBstr {
  BSTR text;
  // SysFreeString accepts null, so a probe can own a missing file name without a check.
  ~OwnedBstr() { SysFreeString(text); }
};

// A new graph with the file's source filter and its first output pin.
HRESULT OpenSource(BSTR file, FGComPtr<IGraphBuilder>* graph, FGComPtr<IBaseFilter>* source, FGComPtr<IPin>* out) {
  HRESULT hr = CreateFilterGraph(graph->out());
  if (FAILED(hr)) return hr;
  if (!*graph) return E_POINTER;
  hr = (*graph)->AddSourceFilter(file, file, source->out());
  if (FAILED(hr)) return hr;
  if (!*source) return E_POINTER;
  // GetPin reports a missing pin with S_FALSE, which is a success code, so the test is against
  // S_OK. *source is already filled at this point, which is how IsMpegAudioFile tells this
  // E_POINTER from the earlier ones.
  if (GetPin(source->get(), PINDIR_OUTPUT, out->out(), 0) != S_OK) return E_POINTER;
  return S_OK;
}

std::string Utf8(const BSTR text) {
  // The length comes from the BSTR itself, so text with embedded nulls is converted whole; null
  // gives an empty string.
  return text ? platform_utf16_to_utf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

}  // namespace

// Takes over `file` and frees it on return. *out must hold an initialised type, because its old
// contents are freed when a match replaces them; on failure it is left untouched, and on success
// the caller has to free the new contents.
HRESULT GetStreamMediaType(BSTR file, bool bVideo, AM_MEDIA_TYPE* out) {
  OwnedBstr owned{file};
  ZDASSERT_AS(SysStringLen(file) > 0, "mediaFileName.Length() > 0");
  if (!out) return E_POINTER;
  try {
    FGComPtr<IMediaDet> detector;
    HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, detector.void_out());
    if (FAILED(hr)) return hr;
    if (!detector) return E_POINTER;
    hr = detector->put_Filename(file);
    if (FAILED(hr)) return hr;
    LONG streams = 0;
    hr = detector->get_OutputStreams(&streams);
    if (FAILED(hr)) return hr;
    const GUID& want = bVideo ? MEDIATYPE_Video : MEDIATYPE_Audio;
    for (LONG i = 0; i < streams; ++i) {
      if (FAILED(detector->put_CurrentStream(i))) continue;
      AM_MEDIA_TYPE type{};
      hr = detector->get_StreamMediaType(&type);
      if (SUCCEEDED(hr) && type.majortype == want) {
        FreeMediaType(*out);
        *out = type;  // handed over whole
        return hr;
      }
      // Also runs after a failed call: `type` started zeroed, so there is nothing to free unless
      // the detector filled it in.
      FreeMediaType(type);
    }
    return VFW_E_INVALIDMEDIATYPE;
  } catch (...) {
    return E_FAIL;
  }
}

// Judges by the first media type of the first output pin; later types and pins are not looked at.
HRESULT IsMpegAudioFile(BSTR file) {
  OwnedBstr owned{file};
  FGComPtr<IGraphBuilder> graph;
  FGComPtr<IBaseFilter> source;
  FGComPtr<IPin> out;
  HRESULT hr = OpenSource(file, &graph, &source, &out);
  if (hr == E_POINTER && source) return E_FAIL;  // no output pin
  if (FAILED(hr)) return hr;
  FGComPtr<IEnumMediaTypes> types;
  hr = out->EnumMediaTypes(types.out());
  if (FAILED(hr) || !types) return E_FAIL;
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) != S_OK || !type) return E_FAIL;
  const bool mpegAudio = type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio;
  // The enumerator allocated the type, so the verdict is taken before it is freed.
  DeleteMediaType(type);
  graph->RemoveFilter(source.get());
  return mpegAudio ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

HRESULT GetFileDuration(BSTR file, LONGLONG* pDuration) {
  OwnedBstr owned{file};
  if (!pDuration) return E_POINTER;
  FGComPtr<IGraphBuilder> graph;
  FGComPtr<IBaseFilter> source;
  FGComPtr<IPin> out;
  HRESULT hr = OpenSource(file, &graph, &source, &out);
  if (FAILED(hr)) return hr;
  HRESULT result;
  {
    // The inner scope ends the builder before the graph is asked for its duration and emptied.
    FGBuilder builder(graph.get(), nullptr);
    BSTR name = SysAllocString(u"NULL Renderer");
    if (!name) throw std::bad_alloc();
    result = builder.RenderToNewFilter(source.get(), CLSID_NullRenderer, nullptr, name);
  }
  if (SUCCEEDED(result)) {
    FGComPtr<IMediaSeeking> seeking;
    if (FAILED(seeking.QueryFrom(graph.get(), IID_IMediaSeeking)) || !seeking) {
      result = E_POINTER;
    } else {
      LONGLONG duration = 0;
      result = seeking->GetDuration(&duration);
      // A duration of 0 is stored as 39000000, while 50000000 stays as it is. On failure
      // *pDuration keeps its old value.
      if (SUCCEEDED(result)) *pDuration = duration == 0 ? 39000000 : duration;
    }
  }
  RemoveAllFilters(graph.get());
  return result;
}

HRESULT IsImageFileLoadable(BSTR* file) {
  if (!file) return E_POINTER;
  PlatformImageInfo info;
  // The name stays with the caller here and is not freed, unlike in the file probes above.
  return platform_image_info(Utf8(*file), &info) ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

HRESULT GetImageFileSize(BSTR* file, LONG* pWidth, LONG* pHeight) {
  if (!file || !pWidth || !pHeight) return E_POINTER;
  PlatformImageInfo info;
  if (!platform_image_info(Utf8(*file), &info)) return E_FAIL;
  *pWidth = info.width;
  *pHeight = info.height;
  return S_OK;
}
