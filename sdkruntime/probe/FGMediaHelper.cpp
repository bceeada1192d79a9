// Creation of the graph objects, pins and filters, and graph editing.
#include "FGMediaHelper.h"

#include "FGComPtr.h"
#include "com/api.h"
#include "dshow/base.h"

HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) {
  return CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(out));
}

HRESULT CreateFilterGraph(IGraphBuilder** out) {
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(out));
}

// In-process servers only; a filter that needs a wider context is created by its caller directly.
HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

HRESULT CreateDMOFilter(REFCLSID dmo, REFGUID category, IBaseFilter** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  FGComPtr<IBaseFilter> wrapper;
  HRESULT hr = CreateFilter(CLSID_DMOWrapperFilter, wrapper.out());
  if (FAILED(hr)) return hr;
  if (!wrapper) return E_POINTER;
  FGComPtr<IDMOWrapperFilter> init;
  // Filters out a wrapper that cannot be told which DMO to host.
  if (FAILED(init.QueryFrom(wrapper.get(), IID_IDMOWrapperFilter)) || !init) return E_FAIL;
  // The wrapper has no pins of its own until Init loads the DMO, so it is handed out after this
  // succeeds; otherwise `wrapper` releases it and *out stays null.
  hr = init->Init(dmo, category);
  if (SUCCEEDED(hr)) *out = wrapper.detach();
  return hr;
}

HRESULT CreateAnalyserFilter(bool bVideo, IBaseFilter** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  FGComPtr<IUnknown> object;
  // The object is created through IUnknown and asked for its filter interface afterwards, so a
  // failed creation and a missing interface give separate errors.
  HRESULT hr = CoCreateInstance(bVideo ? CLSID_VideoAnalyserFilter : CLSID_MusicAnalyserFilter, nullptr,
                                kAnyServerContext, IID_IUnknown, object.void_out());
  if (FAILED(hr)) return hr;
  if (!object) return E_POINTER;
  hr = object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(out));
  if (FAILED(hr)) return hr;
  return *out ? S_OK : E_POINTER;
}

// --- Pins and filters -------------------------------------------------------------------------------

namespace {

// Calls visit(item) for each item an enumerator gives (each released after the call) until it
// answers true: S_OK when it did, S_FALSE when the items ran out, else the enumeration's error.
template <class Enum, class Item, class Visit>
HRESULT ForEachOf(HRESULT opened, Enum* e, Visit visit) {
  // Takes over the enumerator before looking at `opened`, so it is released on every path.
  FGComPtr<Enum> items(e);
  if (FAILED(opened)) return opened;
  if (!items) return E_POINTER;
  items->Reset();
  Item* raw = nullptr;
  while (items->Next(1, &raw, nullptr) == S_OK && raw) {
    // The reference ends with this pass of the loop. A visitor that keeps the item must take its
    // own, by AddRef or Share.
    FGComPtr<Item> item(raw);
    raw = nullptr;
    if (visit(item.get())) return S_OK;
  }
  return S_FALSE;
}

template <class Visit>
HRESULT ForEachPin(IBaseFilter* filter, Visit visit) {
  IEnumPins* e = nullptr;
  const HRESULT hr = filter->EnumPins(&e);
  return ForEachOf<IEnumPins, IPin>(hr, e, visit);
}

template <class Visit>
HRESULT ForEachFilter(IFilterGraph* graph, Visit visit) {
  IEnumFilters* e = nullptr;
  const HRESULT hr = graph->EnumFilters(&e);
  return ForEachOf<IEnumFilters, IBaseFilter>(hr, e, visit);
}

// Media types are plain allocated structures and not COM objects, so they need this loop of their
// own in place of ForEachOf. A visitor must copy what it wants to keep, because the type is freed
// right after the call.
template <class Visit>
HRESULT ForEachType(IPin* pin, Visit visit) {
  FGComPtr<IEnumMediaTypes> types;
  HRESULT hr = pin->EnumMediaTypes(types.out());
  if (FAILED(hr)) return hr;
  if (!types) return E_POINTER;
  types->Reset();
  AM_MEDIA_TYPE* type = nullptr;
  while (types->Next(1, &type, nullptr) == S_OK && type) {
    // The answer is stored so that the type is freed before either exit.
    const bool stop = visit(type);
    DeleteMediaType(type);
    type = nullptr;
    if (stop) return S_OK;
  }
  return S_FALSE;
}

bool HasDirection(IPin* pin, PIN_DIRECTION dir) {
  PIN_DIRECTION d;
  return SUCCEEDED(pin->QueryDirection(&d)) && d == dir;
}

HRESULT CopyInto(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  // Frees the earlier contents first, as CopyMediaType overwrites the target without releasing
  // them. The target must therefore be initialised.
  FreeMediaType(*target);
  return CopyMediaType(target, source);
}

}  // namespace

// `index` counts from 0 over the pins of the wanted direction. With pins in, out, out, an output
// index of 1 skips the input, passes the first output and returns the third pin. Too few pins give
// S_FALSE with a null *out, which a FAILED test does not catch.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, IPin** out, int index) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!filter) return E_POINTER;
  try {
    int count = 0;
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
      if (!HasDirection(pin, dir)) return false;
      if (count++ != index) return false;
      // Gives the caller a reference of its own, because the enumeration drops its one after the
      // visit.
      pin->AddRef();
      *out = pin;
      return true;
    });
    if (FAILED(hr)) return hr;
    return *out ? S_OK : S_FALSE;
  } catch (...) {
    return E_FAIL;
  }
}

// Picks the first pin of the direction that offers the major type anywhere in its list, and copies
// the first such type. A pin that is not found is E_FAIL here, unlike the S_FALSE of GetPin.
HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION dir, const GUID& majorType, IPin** out,
                           AM_MEDIA_TYPE* outType) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!filter) return E_POINTER;
  HRESULT copied = S_OK;
  HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
    if (!HasDirection(pin, dir)) return false;
    bool found = false;
    ForEachType(pin, [&](AM_MEDIA_TYPE* type) {
      if (type->majortype != majorType) return false;
      if (outType) copied = CopyInto(outType, type);
      found = true;
      return true;
    });
    if (found) {
      pin->AddRef();
      *out = pin;
    }
    return found;
  });
  if (FAILED(hr)) return hr;
  if (!*out) return E_FAIL;
  // A failed copy is reported although *out already holds the pin, so the caller has a reference
  // to release in that case too.
  return copied;
}

HRESULT FindFilterWithoutPins(IFilterGraph* graph, IBaseFilter** out, bool bOutput, int index) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!graph) return E_POINTER;
  int count = 0;
  HRESULT hr = ForEachFilter(graph, [&](IBaseFilter* filter) {
    FGComPtr<IPin> pin;
    // S_FALSE means the pins were listed and none had the direction. An error is not taken as "no
    // pins", so such a filter is passed over and not counted.
    if (GetPin(filter, bOutput ? PINDIR_OUTPUT : PINDIR_INPUT, pin.out(), 0) != S_FALSE) return false;
    if (count++ != index) return false;
    filter->AddRef();
    *out = filter;
    return true;
  });
  if (FAILED(hr)) return hr;
  return *out ? S_OK : E_FAIL;
}

HRESULT FindPinMediaType(IPin* pin, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType) {
  if (!pin) return E_POINTER;
  const GUID& want = bVideo ? MEDIATYPE_Video : MEDIATYPE_Audio;
  HRESULT copied = S_OK;
  HRESULT hr = ForEachType(pin, [&](AM_MEDIA_TYPE* type) {
    if (type->majortype != want) return false;
    if (bVideo && (pWidth || pHeight)) {
      LONG w = -1, h = -1;
      // A type whose size cannot be read still ends the search; width and height then keep the
      // caller's values.
      if (SUCCEEDED(GetVideoSize(type, &w, &h))) {
        if (pWidth) *pWidth = w;
        if (pHeight) *pHeight = h;
      }
    }
    if (outType) copied = CopyInto(outType, type);
    return true;
  });
  if (FAILED(hr)) return hr;
  // Running out of types becomes a failure code, so that the filter and graph searches below move
  // on to the next pin or filter with a plain FAILED test.
  if (hr == S_FALSE) return VFW_E_INVALIDMEDIATYPE;
  return copied;
}

HRESULT FindFilterMediaType(IBaseFilter* filter, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType) {
  if (!filter) return E_POINTER;
  HRESULT found = VFW_E_INVALIDMEDIATYPE;
  // Input and output pins are both asked, in enumeration order. An error of the enumeration itself
  // also ends as VFW_E_INVALIDMEDIATYPE.
  ForEachPin(filter, [&](IPin* pin) {
    HRESULT hr = FindPinMediaType(pin, bVideo, pWidth, pHeight, outType);
    if (FAILED(hr)) return false;
    found = hr;
    return true;
  });
  return found;
}

HRESULT FindGraphMediaType(IFilterGraph* graph, bool bVideo, LONG* pWidth, LONG* pHeight, AM_MEDIA_TYPE* outType) {
  if (!graph) return E_POINTER;
  HRESULT found = VFW_E_INVALIDMEDIATYPE;
  // The first filter with a matching type wins, so the answer depends on the order in which the
  // graph lists its filters.
  ForEachFilter(graph, [&](IBaseFilter* filter) {
    HRESULT hr = FindFilterMediaType(filter, bVideo, pWidth, pHeight, outType);
    if (FAILED(hr)) return false;
    found = hr;
    return true;
  });
  return found;
}

// --- Graph editing ----------------------------------------------------------------------------------

HRESULT RemoveConnectedFilters(IFilterGraph* graph, IPin* pin, bool downstream) {
  // Removes the filter on the other side of `pin` and everything beyond it; the filter that owns
  // `pin` stays. For A to B to C, called with A's output and downstream true, B's input is
  // disconnected, the call for B's output removes C, and B goes last.
  if (!graph || !pin) return E_POINTER;
  try {
    FGComPtr<IPin> peer;
    HRESULT hr = pin->ConnectedTo(peer.out());
    if (FAILED(hr)) return hr;
    if (!peer) return E_POINTER;
    PIN_INFO info{};
    hr = peer->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    // QueryPinInfo returns the filter with a reference, which this pointer takes over and
    // releases.
    FGComPtr<IBaseFilter> filter(info.pFilter);
    if (!filter) return E_POINTER;
    const PIN_DIRECTION back = downstream ? PINDIR_INPUT : PINDIR_OUTPUT;
    // The pins are taken first: a filter may change its pin set when a connection breaks,
    // which would end an enumeration in progress.
    std::vector<FGComPtr<IPin>> pins;
    hr = ForEachPin(filter.get(), [&](IPin* p) {
      pins.push_back(FGComPtr<IPin>::Share(p));
      return false;
    });
    if (FAILED(hr)) return hr;
    for (FGComPtr<IPin>& p : pins) {
      PIN_DIRECTION d;
      if (FAILED(p->QueryDirection(&d))) continue;
      FGComPtr<IPin> far;
      if (p->ConnectedTo(far.out()) != S_OK || !far) continue;
      // A pin facing back towards the start has its connection broken on both sides, since each
      // pin keeps its own record of it. Pins facing onward are handled by the recursive call,
      // which breaks their connection from the far side.
      if (d == back) {
        far->Disconnect();
        p->Disconnect();
      } else {
        RemoveConnectedFilters(graph, p.get(), downstream);
      }
    }
    return graph->RemoveFilter(filter.get());
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT RemoveAllFiltersExcept(IFilterGraph* graph, IBaseFilter* keep) {
  if (!graph || !keep) return E_POINTER;
  try {
    // Each removal changes the graph and puts a running enumerator out of step, so every pass
    // takes one filter and starts a new enumeration.
    for (;;) {
      FGComPtr<IBaseFilter> victim;
      HRESULT hr = ForEachFilter(graph, [&](IBaseFilter* filter) {
        // Compares interface pointers. If `keep` is not in this graph, nothing matches and the
        // graph is emptied.
        if (filter == keep) return false;
        victim = FGComPtr<IBaseFilter>::Share(filter);
        return true;
      });
      if (FAILED(hr)) return hr;
      if (!victim) return S_OK;
      hr = graph->RemoveFilter(victim.get());
      // Stopping here matters: a filter that cannot be removed would be picked again on each pass
      // and the loop would not end.
      if (FAILED(hr)) return hr;
    }
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT RemoveAllFilters(IFilterGraph* graph) {
  if (!graph) return E_POINTER;
  try {
    for (;;) {
      FGComPtr<IBaseFilter> victim;
      HRESULT hr = ForEachFilter(graph, [&](IBaseFilter* filter) {
        victim = FGComPtr<IBaseFilter>::Share(filter);
        return true;
      });
      if (FAILED(hr)) return hr;
      // An empty graph gives no victim and counts as success. With three filters there are three
      // removals and a fourth enumeration that ends here.
      if (!victim) return S_OK;
      hr = graph->RemoveFilter(victim.get());
      if (FAILED(hr)) return hr;
    }
  } catch (...) {
    return E_FAIL;
  }
}
