// A graph's stock File Writer for tests and benchmarks: made, added and given its file in one
// step. Header only: its users link the graph (zandu_graph).
#pragma once

#include <string>

#include "graph/graph.h"
#include "win32/text.h"

namespace zandu::dshowtest {

// Makes the File Writer, adds it to `graph` as "Writer" and sets its file to `path`. On S_OK
// `*writer` and `*input` (the writer's input pin) hold a reference each; otherwise the failed
// step's result, with whatever was made before it in `*writer` (`*input` null).
inline HRESULT AddFileWriter(IGraphBuilder* graph, const std::string& path, IBaseFilter** writer, IPin** input) {
  *input = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(writer));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph->AddFilter(*writer, u"Writer"))) return hr;
  IFileSinkFilter* sink = nullptr;
  if (FAILED(hr = (*writer)->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)))) return hr;
  hr = sink->SetFileName(platform_utf8_to_utf16(path).c_str(), nullptr);
  sink->Release();
  if (FAILED(hr)) return hr;
  IEnumPins* pins = nullptr;
  if (FAILED(hr = (*writer)->EnumPins(&pins))) return hr;
  hr = pins->Next(1, input, nullptr) == S_OK ? S_OK : E_FAIL;
  pins->Release();
  return hr;
}

}  // namespace zandu::dshowtest
