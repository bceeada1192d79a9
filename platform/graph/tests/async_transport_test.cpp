// The async file source serves readers only: a push-mode input that never asks for IAsyncReader
// is refused, so a renderer is never wired straight to the file's bytes.
#include <gtest/gtest.h>

#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

namespace {

using zandu::dshowtest::Ref;

// Adds nothing of its own to the shared fixture; it only gives the test a name and a registry to
// work in.
class AsyncTransportTest : public RegistryTest {};

// The pin comes back with the reference that Next added, so the caller owns it. Null stands for a
// filter that gives no enumerator or has no pin.
IPin* FirstPin(IBaseFilter* f) {
  Ref<IEnumPins> e;
  IPin* p = nullptr;
  if (FAILED(f->EnumPins(&e.p)) || e.p->Next(1, &p, nullptr) != S_OK) return nullptr;
  return p;
}

TEST_F(AsyncTransportTest, PushInputIsRefusedWithoutTransport) {
  GraphRegisterBuiltinClasses();
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("bytes.bin"), std::vector<uint8_t>(4096, 0x47)));
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph.p)),
            S_OK);
  const std::string path = dir.file("bytes.bin");
  // Widens byte by byte, which names the same file only while the path is plain ASCII.
  const std::u16string file(path.begin(), path.end());
  Ref<IBaseFilter> source, null;
  ASSERT_EQ(graph.p->AddSourceFilter(file.c_str(), u"source", &source.p), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&null.p)),
            S_OK);
  ASSERT_EQ(graph.p->AddFilter(null.p, u"null"), S_OK);
  Ref<IPin> out, in;
  // FirstPin already hands over a reference, so the pin goes straight into the holder without
  // another AddRef.
  out.p = FirstPin(source.p);
  in.p = FirstPin(null.p);
  ASSERT_TRUE(out.p && in.p);
  EXPECT_EQ(graph.p->ConnectDirect(out.p, in.p, nullptr), static_cast<HRESULT>(0x80040266u));  // VFW_E_NO_TRANSPORT
  // A refused connection must not stay half made: neither the output nor the input may still
  // report a peer.
  IPin* peer = nullptr;
  EXPECT_NE(out.p->ConnectedTo(&peer), S_OK);
  EXPECT_NE(in.p->ConnectedTo(&peer), S_OK);
  graph.p->RemoveFilter(null.p);
  graph.p->RemoveFilter(source.p);
}

}  // namespace
