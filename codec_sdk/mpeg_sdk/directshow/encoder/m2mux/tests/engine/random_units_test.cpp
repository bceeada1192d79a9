// Random unit sequences (0 to 200 KB, every kind, missing times, streams ending anywhere)
// through the whole engine: the shared readers accept every output and give each stream's
// bytes back unchanged.
#include <gtest/gtest.h>

#include <random>

#include "engine_driver.h"
#include "zandu_test/ps_reader.h"
#include "zandu_test/ts_reader.h"

namespace m2mux_test {
namespace {

struct RandomStream {
  int32_t type;
  std::vector<uint8_t> bytes;
  std::vector<Unit> units;
};

RandomStream MakeStream(std::mt19937& rng, int32_t type, int64_t duration) {
  RandomStream s;
  s.type = type;
  const int count = int(rng() % 40);
  int64_t t = 4000000;
  for (int i = 0; i < count; ++i) {
    const uint32_t pick = rng() % 100;
    const size_t size = pick < 70 ? rng() % 5000 : pick < 95 ? rng() % 50000 : rng() % 200001;
    Unit u{s.bytes.size(), size, t, t, m2mux::IsVideoClass(type) ? int(rng() % 4) : 5};
    u.timed = rng() % 5 != 0;
    for (size_t k = 0; k < size; ++k) s.bytes.push_back(uint8_t(rng()));
    s.units.push_back(u);
    t += duration;
  }
  return s;
}

TEST(M2muxRandomUnits, EveryOutputReadsBackWhole) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int32_t output = seed % 3 == 0 ? 1 : 2;
    const int32_t compat = output == 1 ? int32_t(seed % 2) : 0;
    std::vector<RandomStream> streams;
    streams.push_back(MakeStream(rng, seed % 2 ? 1 : 10, 400000));
    streams.push_back(MakeStream(rng, 2, 240000));
    // Private data goes into transport packets as it comes (already PES): only program streams
    // take random bytes of it (and drop them).
    streams.push_back(MakeStream(rng, output == 1 && seed % 2 ? 16 : 7, 240000));
    std::vector<DriverStream> list;
    for (auto& s : streams)
      list.push_back({s.type, &s.bytes, s.units, m2mux::IsVideoClass(s.type) ? 400000 : 240000,
                      m2mux::IsVideoClass(s.type) ? 4000000 : 192000});
    Driver d;
    d.settings.allowMissingInputs = 1;
    d.Build(output, compat, 1, list);
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty());
    if (output == 2) {
      const zandu_test::ts_walk w = zandu_test::walk_ts(d.out.bytes);
      ASSERT_TRUE(w.ok) << w.fault;
      EXPECT_TRUE(w.continuity_errors.empty());
      for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].units.empty()) continue;
        EXPECT_EQ(zandu_test::es_of(w, d.configs[i]->streamId), streams[i].bytes) << "stream " << i;
      }
    } else {
      const zandu_test::ps_walk w = zandu_test::walk(d.out.bytes);
      ASSERT_TRUE(w.ok) << w.fault;
      EXPECT_TRUE(w.end_code);
      for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].type == 16) continue;  // private data: consumed without output
        const int key = d.configs[i]->pesId;
        const auto it = w.payload.find(key);
        const std::vector<uint8_t> got = it == w.payload.end() ? std::vector<uint8_t>{} : it->second;
        EXPECT_EQ(got, streams[i].bytes) << "stream " << i;
      }
    }
  }
}

}  // namespace
}  // namespace m2mux_test
