// The media check's tests over the probing graphs' fixture: the toolkit's five filter modules,
// the outside renderers and decoders as stand-ins, a check of a file, and a check set up over a
// stand-in source as the generic probe sets up its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FGCheckMedia.h"
#include "probe_fixture.h"

namespace check_test {

using probe_test::Has;
using probe_test::MediaFiles;

class CheckTest : public probe_test::ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    for (const char* name : {"zandumpgdmx", "zandump4demux", "zandul2ad", "zandustdavcvd", "zandudaac"})
      ASSERT_TRUE(RegisterModule(name)) << name << " could not be registered";
  }

  // The outside renderers and decoders a playing system has.
  void RegisterRenderers() {
    Standins({&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer, &CLSID_VideoRenderer, &CLSID_DSoundRender});
  }
  void RegisterOutsideDecoders() { Standins({&CLSID_OutsideMpeg2VideoDecoder, &CLSID_OutsideDolbyDecoder}); }
  void SetRow(const StandinFilterRow& row) {
    ASSERT_EQ(control_->SetRow(row), S_OK);
    ASSERT_EQ(control_->Register(row.clsid), S_OK);
  }

  // A media check of `path`.
  static std::unique_ptr<FGCheckMedia> Check(const std::string& path) {
    probe_test::Bstr name(path);
    return std::make_unique<FGCheckMedia>(&name.b);
  }
  // The check's graph as the generic probe sets it up, over the stand-in source `clsid`.
  static void OnSource(FGCheckMedia& check, const CLSID& clsid) {
    ASSERT_EQ(CreateFilterGraph(&check.m_pGraph), S_OK);
    ASSERT_EQ(CreateCaptureGraphBuilder(&check.m_pBuilder), S_OK);
    ASSERT_EQ(check.m_pBuilder->SetFiltergraph(check.m_pGraph), S_OK);
    ASSERT_EQ(CreateFilter(clsid, &check.m_pSource), S_OK);
    ASSERT_EQ(check.m_pGraph->AddFilter(check.m_pSource, u"Test Source"), S_OK);
    ASSERT_EQ(GetPin(check.m_pSource, PINDIR_OUTPUT, &check.m_pSourceOut, 0), S_OK);
  }
  // Drops a check's graph with its filters.
  static void Drop(FGCheckMedia& check) {
    if (check.m_pGraph) RemoveAllFilters(check.m_pGraph);
    check.ReleaseGraph();
  }
};

inline std::vector<std::string> FilterNames(IFilterGraph* graph) {
  return graph ? probe_test::FilterNames(graph) : std::vector<std::string>();
}

// The class ids of a graph's filters in its order.
inline std::vector<CLSID> ClassIds(IFilterGraph* graph) {
  std::vector<CLSID> ids;
  FGComPtr<IEnumFilters> e;
  if (!graph || FAILED(graph->EnumFilters(e.out())) || !e) return ids;
  IBaseFilter* f = nullptr;
  while (e->Next(1, &f, nullptr) == S_OK && f) {
    CLSID id = GUID_NULL;
    f->GetClassID(&id);
    ids.push_back(id);
    f->Release();
  }
  return ids;
}
inline bool HasClass(IFilterGraph* graph, const CLSID& id) {
  for (const CLSID& c : ClassIds(graph))
    if (c == id) return true;
  return false;
}

// A copy of `from` named `name` beside the other media files.
inline std::string CopyAs(const std::string& from, const std::string& name) {
  static zandu_test::TempDir dir;
  const std::string to = dir.file(name);
  return zandu_test::write_file(to, zandu_test::read_file(from)) ? to : std::string();
}

}  // namespace check_test
