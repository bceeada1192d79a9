// The graph builder: completing the pair and rendering into a filter.
#include "FGBuilder.h"
#include "ZDDebugLog.h"
#include "probe_fixture.h"

namespace probe_test {
namespace {

std::vector<std::string> asserts_;

class GraphBuilderTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    asserts_.clear();
    ZDSetAssertObserver([](const char*, int, const char* text) { asserts_.push_back(text); });
  }
  void TearDown() override {
    ZDSetAssertObserver(nullptr);
    ProbeTest::TearDown();
  }
};

TEST_F(GraphBuilderTest, CompletesThePair) {
  {  // nothing given: both made and bound
    FGBuilder b(nullptr, nullptr);
    ASSERT_TRUE(b.Graph());
    ASSERT_TRUE(b.Builder());
    FGComPtr<IGraphBuilder> bound;
    ASSERT_EQ(b.Builder()->GetFiltergraph(bound.out()), S_OK);
    EXPECT_EQ(bound.get(), b.Graph());
  }
  NewGraph();
  {  // graph only: a builder is made for it
    FGBuilder b(graph_.get(), nullptr);
    FGComPtr<IGraphBuilder> bound;
    ASSERT_EQ(b.Builder()->GetFiltergraph(bound.out()), S_OK);
    EXPECT_EQ(bound.get(), graph_.get());
  }
  EXPECT_TRUE(asserts_.empty());
  {  // both, bound to each other: kept (a builder passed in is asserted against)
    FGBuilder b(graph_.get(), builder_.get());
    EXPECT_EQ(b.Builder(), builder_.get());
  }
  EXPECT_EQ(asserts_, std::vector<std::string>{"!m_pBuilder"});
  asserts_.clear();
  {  // both, the builder bound to none yet: bound to this graph
    FGComPtr<ICaptureGraphBuilder2> fresh;
    ASSERT_EQ(CreateCaptureGraphBuilder(fresh.out()), S_OK);
    FGBuilder b(graph_.get(), fresh.get());
    FGComPtr<IGraphBuilder> bound;
    ASSERT_EQ(fresh->GetFiltergraph(bound.out()), S_OK);
    EXPECT_EQ(bound.get(), graph_.get());
  }
  EXPECT_EQ(asserts_, std::vector<std::string>{"!m_pBuilder"});
  asserts_.clear();
  {  // both, the builder bound to another graph
    FGComPtr<IGraphBuilder> other;
    ASSERT_EQ(CreateFilterGraph(other.out()), S_OK);
    FGBuilder b(other.get(), builder_.get());
  }
  EXPECT_EQ(asserts_, (std::vector<std::string>{"!m_pBuilder", "pFilterGraphTemp == m_pGraph"}));
  DropGraph();
}

TEST_F(GraphBuilderTest, RenderToNewFilterAddsANamedNullRendererBehindTheSource) {
  PROBE_NEED(MediaFiles().mpg);
  ASSERT_TRUE(RegisterModule("zandumpgdmx"));
  NewGraph();
  const Bstr file(MediaFiles().mpg);
  FGComPtr<IBaseFilter> source;
  ASSERT_EQ(graph_->AddSourceFilter(file.b, file.b, source.out()), S_OK);
  {
    FGBuilder b(graph_.get(), nullptr);
    FGComPtr<IBaseFilter> renderer;
    ASSERT_EQ(b.RenderToNewFilter(source.get(), CLSID_NullRenderer, renderer.out(), SysAllocString(u"NULL Renderer")),
              S_OK);
    ASSERT_TRUE(renderer);
    const std::vector<std::string> names = FilterNames(graph_.get());
    EXPECT_TRUE(Has(names, "NULL Renderer"));
    // The source's output is connected into the chain.
    FGComPtr<IPin> out, peer;
    ASSERT_EQ(GetPin(source.get(), PINDIR_OUTPUT, out.out(), 0), S_OK);
    EXPECT_EQ(out->ConnectedTo(peer.out()), S_OK);
  }
  DropGraph();
}

TEST_F(GraphBuilderTest, NullArgumentsLeaveTheGraphAlone) {
  NewGraph();
  FGBuilder b(graph_.get(), nullptr);
  FGComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CreateFilter(CLSID_NullRenderer, renderer.out()), S_OK);
  EXPECT_EQ(b.RenderToFilter(renderer.get(), nullptr, SysAllocString(u"x")), E_POINTER);
  EXPECT_EQ(b.RenderToFilter(nullptr, renderer.get(), SysAllocString(u"x")), E_POINTER);
  EXPECT_TRUE(FilterNames(graph_.get()).empty());
  // A class nobody serves: the creation's error, nothing added.
  EXPECT_TRUE(FAILED(b.RenderToNewFilter(renderer.get(), CLSID_VideoRenderer, nullptr, SysAllocString(u"V"))));
  EXPECT_TRUE(FilterNames(graph_.get()).empty());
  renderer.reset();
  DropGraph();
}

}  // namespace
}  // namespace probe_test
