// The built-in classes of the graph layer, served in-process.
#include "com/api.h"
#include "graph_impl.h"

void GraphRegisterBuiltinClasses() {
  using namespace zandu::graph;
  DShowRegisterBuiltinClasses();
  ComRegisterBuiltinClass(CLSID_FilterGraph, &FilterGraph::Create);
  ComRegisterBuiltinClass(CLSID_SystemClock, &CreateSystemClock);
  ComRegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder);
  ComRegisterBuiltinClass(CLSID_MediaDet, &CreateMediaDetector);
  ComRegisterBuiltinClass(CLSID_AsyncReader, &CreateAsyncReader);
  ComRegisterBuiltinClass(CLSID_NullRenderer, &CreateNullRenderer);
  ComRegisterBuiltinClass(CLSID_FileWriter, &CreateFileWriter);
  ComRegisterBuiltinClass(CLSID_Colour, &CreateColorConverter);
  ComRegisterBuiltinClass(CLSID_WAVEParser, &CreateWaveParser);
}
