#include "FGBuilder.h"

#include <new>

#include "FGComPtr.h"
#include "FGMediaHelper.h"
#include "ZDDebugLog.h"

FGBuilder::FGBuilder(IGraphBuilder* pGraph, ICaptureGraphBuilder2* pBuilder) : m_pGraph(pGraph), m_pBuilder(pBuilder) {
  if (m_pGraph) m_pGraph->AddRef();
  if (m_pBuilder) m_pBuilder->AddRef();
  ZDASSERT_AS(!m_pBuilder, "!m_pBuilder");

  if (!m_pGraph && !m_pBuilder) {
    if (FAILED(CreateFilterGraph(&m_pGraph))) m_pGraph = nullptr;
    if (FAILED(CreateCaptureGraphBuilder(&m_pBuilder))) m_pBuilder = nullptr;
    if (m_pGraph && m_pBuilder) m_pBuilder->SetFiltergraph(m_pGraph);
  } else if (m_pGraph && !m_pBuilder) {
    if (FAILED(CreateCaptureGraphBuilder(&m_pBuilder))) m_pBuilder = nullptr;
    if (m_pBuilder) m_pBuilder->SetFiltergraph(m_pGraph);
  } else if (m_pGraph && m_pBuilder) {
    // A builder without a graph takes this one; one that has a graph refuses, and its graph must
    // be this one. (Binding first: asking the capture graph builder for its graph would make
    // one when it has none.)
    if (FAILED(m_pBuilder->SetFiltergraph(m_pGraph))) {
      IGraphBuilder* bound = nullptr;
      if (SUCCEEDED(m_pBuilder->GetFiltergraph(&bound)) && bound) {
        ZDASSERT_AS(bound == m_pGraph, "pFilterGraphTemp == m_pGraph");
        bound->Release();
      }
    }
  } else {
    // A builder without a graph: its own graph (the capture graph builder makes one when it
    // has none), so the pair is complete.
    if (FAILED(m_pBuilder->GetFiltergraph(&m_pGraph))) m_pGraph = nullptr;
  }
}

FGBuilder::~FGBuilder() {
  if (m_pBuilder) m_pBuilder->Release();
  if (m_pGraph) m_pGraph->Release();
}

HRESULT FGBuilder::RenderToFilter(IUnknown* pSource, IBaseFilter* pFilter, BSTR bsName) {
  struct Owned {
    BSTR text;
    ~Owned() { SysFreeString(text); }
  } name{bsName};
  if (!m_pGraph || !m_pBuilder || !pSource || !pFilter) return E_POINTER;
  HRESULT hr = m_pGraph->AddFilter(pFilter, bsName);
  if (FAILED(hr)) return hr;
  return m_pBuilder->RenderStream(nullptr, nullptr, pSource, nullptr, pFilter);
}

HRESULT FGBuilder::RenderToNewFilter(IUnknown* pSource, REFCLSID clsid, IBaseFilter** ppFilter, BSTR bsName) {
  struct Owned {
    BSTR text;
    ~Owned() { SysFreeString(text); }
  } name{bsName};
  try {
    FGComPtr<IBaseFilter> filter;
    HRESULT hr = CreateFilter(clsid, filter.out());
    if (FAILED(hr)) return hr;
    BSTR copy = SysAllocStringLen(bsName, SysStringLen(bsName));
    if (!copy) throw std::bad_alloc();
    hr = RenderToFilter(pSource, filter.get(), copy);
    if (SUCCEEDED(hr) && ppFilter) *ppFilter = filter.detach();
    return hr;
  } catch (const std::bad_alloc&) {
    throw;  // a failed copy reaches the caller
  } catch (...) {
    return E_FAIL;
  }
}
