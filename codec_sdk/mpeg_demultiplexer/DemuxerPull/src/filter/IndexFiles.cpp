// The filter's index files: the source's file name, saving, loading and building the index.
#include <string>

#include "DemuxerFilter.h"
#include "IDXIndexFile.h"
#include "IDXIndexator.h"
#include "InputStreamReader.h"
#include "Logging.h"
#include "com/api.h"

#define FLT_FAILED(hr) (DMX_LOG_FAILED_IN("DemuxerFilter", (hr)), (hr))

namespace DMX {

namespace {

// Releases a COM reference when it leaves scope.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

}  // namespace

HRESULT DemuxerFilter::GetSourceFileName(WCHAR* buffer) {
  if (!buffer) return E_POINTER;
  buffer[0] = 0;
  if (!m_pInputPin) return E_FAIL;
  Held<IPin> connected;
  HRESULT hr = m_pInputPin->ConnectedTo(&connected.p);
  if (FAILED(hr)) return FLT_FAILED(hr);
  PIN_INFO info{};
  hr = connected.p->QueryPinInfo(&info);
  if (FAILED(hr)) return FLT_FAILED(hr);
  Held<IBaseFilter> owner{info.pFilter};
  if (!owner.p) return E_FAIL;
  Held<IFileSourceFilter> source;
  if (FAILED(owner.p->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source.p))) || !source.p)
    return E_FAIL;
  LPOLESTR name = nullptr;
  hr = source.p->GetCurFile(&name, nullptr);
  if (FAILED(hr)) return FLT_FAILED(hr);
  if (!name) return E_FAIL;
  const std::u16string text(name);
  CoTaskMemFree(name);
  // A name that does not fit is refused: a cut name would point at another file.
  if (text.size() >= MAX_PATH) return FLT_FAILED(E_INVALIDARG);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return S_OK;
}

// The source's name and the index file's: `name`, or the source's name followed by ".inx"
// when it is empty. Saving needs the source's name even with a name given: the index records it.
HRESULT DemuxerFilter::IndexFileName(const WCHAR* name, WCHAR* source, std::u16string* index) {
  if (!name) return FLT_FAILED(E_POINTER);
  const HRESULT hr = GetSourceFileName(source);
  if (FAILED(hr)) return FLT_FAILED(hr);
  *index = name[0] ? std::u16string(name) : std::u16string(source) + u".inx";
  return S_OK;
}

HRESULT DemuxerFilter::SaveIndex(const WCHAR* name) {
  WCHAR source[MAX_PATH] = {};
  std::u16string index;
  HRESULT hr = IndexFileName(name, source, &index);
  if (FAILED(hr)) return hr;
  IDXIndexReader10X file(&m_SRRoot);
  hr = file.Save(source, index.c_str());
  if (FAILED(hr)) return FLT_FAILED(hr);
  return S_OK;
}

HRESULT DemuxerFilter::LoadIndex(const WCHAR* name) {
  WCHAR source[MAX_PATH] = {};
  std::u16string index;
  HRESULT hr = IndexFileName(name, source, &index);
  if (FAILED(hr)) return hr;
  IDXIndexReader10X file(&m_SRRoot);
  hr = file.Load(index.c_str());
  if (FAILED(hr)) return FLT_FAILED(hr);
  if (m_pNavManager) m_pNavManager->UseIndexDuration(true);
  return S_OK;
}

HRESULT DemuxerFilter::IndexPerform(InputStreamReader* reader) {
  try {
    if (!reader) return FLT_FAILED(E_POINTER);
    IDXIndexator indexator;
    SPL::ParserProcessorBase* processor = m_Dispatcher.GetParser()->CreateNavProcessor(&indexator.GetParser());
    if (!processor) return FLT_FAILED(E_OUTOFMEMORY);
    const HRESULT hr =
        indexator.Perform(*reader, processor, uint32_t(m_Dispatcher.GetParser()->GetStreamType()), &m_SRRoot);
    if (FAILED(hr)) return FLT_FAILED(hr);
    if (m_pNavManager) m_pNavManager->UseIndexDuration(true);
    return S_OK;
  } catch (...) {
    DMX_ERROR(1, "DemuxerFilter::IndexPerform EXCEPTION");
    return E_FAIL;
  }
}

}  // namespace DMX
