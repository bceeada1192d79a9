// The deliverable: its exports, the three classes of its factory and its registration.
#include "dshow/testsupport/module_check.h"
#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterModule : public RegistryTest {};

TEST_F(Mp4MuxFilterModule, FactoryClassesAndRegistration) {
  zandu::dshowtest::ExpectModuleFactoryAndRegistration(
      "zandump4mux_ax.so", {&CLSID_MP4MuxerFilter, &CLSID_MP4MuxAboutPage, &CLSID_MP4MuxPropPage}, CLSID_MP4MuxerFilter);
}

}  // namespace
}  // namespace mp4muxf_test
