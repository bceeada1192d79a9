// The filter under threads (also run under ThreadSanitizer): random state changes, flushes and
// ends of stream with commits from another thread, and a begin-flush while a Receive is held
// in delivery.
#include <gtest/gtest.h>

#include "AACEncFilter.h"
#include "FilterTestGraph.h"
#include "registry_fixture.h"

namespace {

class AacEncThreads : public RegistryTest {
 protected:
  CAACEncFilter* Make() {
    HRESULT hr = S_OK;
    return static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
  }
  const CMediaType type = zandu::dshowtest::PcmType(44100, 2);
};

TEST_F(AacEncThreads, RandomStatesFlushesAndCommits) {
  CAACEncFilter* filter = Make();
  filter_test::FilterGraph g(filter, type);
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  filter_test::RandomStatesWithCommits(g, config, aac_id::bitrate,
                                       [](std::mt19937& rng) { return static_cast<int>(rng() % 28); });
  config->Release();
}

TEST_F(AacEncThreads, BeginFlushDuringReceive) {
  filter_test::FilterGraph g(Make(), type);
  filter_test::BeginFlushDuringReceive(g);
}

}  // namespace
