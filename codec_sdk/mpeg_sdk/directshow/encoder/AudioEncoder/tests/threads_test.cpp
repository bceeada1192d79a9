// The filter under threads (also run under ThreadSanitizer): random state changes, flushes and
// ends of stream with commits from another thread, and a begin-flush while a Receive is held
// in delivery.
#include <gtest/gtest.h>

#include "L2EncFilter.h"
#include "FilterTestGraph.h"
#include "registry_fixture.h"

namespace {

class L2EncThreads : public RegistryTest {
 protected:
  CL2EncFilter* Make() {
    HRESULT hr = S_OK;
    return static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
  }
  const CMediaType type = zandu::dshowtest::PcmType(44100, 2);
};

TEST_F(L2EncThreads, RandomStatesFlushesAndCommits) {
  CL2EncFilter* filter = Make();
  filter_test::FilterGraph g(filter, type);
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  filter_test::RandomStatesWithCommits(g, config, l2_id::l2_bitrate,
                                       [](std::mt19937& rng) { return static_cast<int>(1 + rng() % 14); });
  config->Release();
}

TEST_F(L2EncThreads, BeginFlushDuringReceive) {
  filter_test::FilterGraph g(Make(), type);
  filter_test::BeginFlushDuringReceive(g);
}

}  // namespace
