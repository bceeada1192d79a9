// The filter under threads (also run under ThreadSanitizer): random state changes, flushes and
// ends of stream with commits from another thread, and a begin-flush while a Receive is held
// in delivery. The pictures are small enough for the harness's chunks to carry whole frames.
#include <gtest/gtest.h>

#include "FilterTestGraph.h"
#include "H264EncFilter.h"
#include "VideoTestFrames.h"
#include "registry_fixture.h"

namespace {

class H264EncThreads : public RegistryTest {
 protected:
  CH264EncFilter* Make() {
    HRESULT hr = S_OK;
    return static_cast<CH264EncFilter*>(CH264EncFilter::CreateInstance(nullptr, &hr));
  }
  const filter_test::VideoFormat i420{"I420", MEDIASUBTYPE_I420, avc_v_fourcc("I420"), 12, "yuv420p", false, false};
  const CMediaType type = filter_test::VideoInputType(i420, 64, 48, 400000, 64 * 48 * 3 / 2);
};

TEST_F(H264EncThreads, RandomStatesFlushesAndCommits) {
  CH264EncFilter* filter = Make();
  filter_test::FilterGraph g(filter, type);
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  filter_test::RandomStatesWithCommits(g, config, h264_id::gop_max_length,
                                       [](std::mt19937& rng) { return 1 + static_cast<int>(rng() % 60); });
  config->Release();
}

TEST_F(H264EncThreads, BeginFlushDuringReceive) {
  filter_test::FilterGraph g(Make(), type);
  filter_test::BeginFlushDuringReceive(g);
}

}  // namespace
