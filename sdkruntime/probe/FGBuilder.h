// A filter graph paired with a capture graph builder bound to it: add a filter and render a
// source (a filter or an output pin) into it in one call.
#pragma once

#include "com/bstr.h"
#include "graph/graph.h"

class FGBuilder {
 public:
  // Keeps both (either may be null, each with a reference of its own) and completes the pair:
  // a missing graph and builder are created and bound; a builder that already has a graph must
  // have this one.
  FGBuilder(IGraphBuilder* pGraph, ICaptureGraphBuilder2* pBuilder);
  virtual ~FGBuilder();
  FGBuilder(const FGBuilder&) = delete;
  FGBuilder& operator=(const FGBuilder&) = delete;

  // Adds pFilter under bsName (taken over and freed) and renders pSource into it.
  // E_POINTER for a missing graph, builder, source or filter.
  HRESULT RenderToFilter(IUnknown* pSource, IBaseFilter* pFilter, BSTR bsName);
  // Creates the filter by class id, then RenderToFilter; *ppFilter (when given) receives the
  // filter on success. bsName is taken over and freed.
  HRESULT RenderToNewFilter(IUnknown* pSource, REFCLSID clsid, IBaseFilter** ppFilter, BSTR bsName);

  IGraphBuilder* Graph() const { return m_pGraph; }
  ICaptureGraphBuilder2* Builder() const { return m_pBuilder; }

 private:
  IGraphBuilder* m_pGraph = nullptr;
  ICaptureGraphBuilder2* m_pBuilder = nullptr;
};
