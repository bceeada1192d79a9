// The deliverable: its exports, the three classes of its factory and its registration.
#include "dshow/testsupport/module_check.h"
#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

class ModuleTest : public RegistryTest {};

TEST_F(ModuleTest, FactoryClassesAndRegistration) {
  zandu::dshowtest::ExpectModuleFactoryAndRegistration(
      "zandump4demux.so", {&CLSID_MP4SplitterFilter, &CLSID_MP4DemuxAboutPage, &CLSID_MP4DemuxPropPage},
      CLSID_MP4SplitterFilter);
}

}  // namespace
}  // namespace mp4demux_test
