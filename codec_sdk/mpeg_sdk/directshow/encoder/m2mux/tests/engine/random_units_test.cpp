// Random unit sequences (0 to 200 KB, every kind, missing times, streams ending anywhere)
// through the whole engine: the shared readers accept every output and give each stream's
// bytes back unchanged; random runs of real units (ffmpeg's parsers would re-cut random bytes
// and refuse streams without their headers) come back unchanged through `ffmpeg -c copy`.
#include <gtest/gtest.h>

#include <random>

#include <cstdio>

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

// Each stream a run of real units from its first one (the decoder's headers), of random length
// (none to all), some without times: ffmpeg's stream copy gives every stream's bytes back, in
// transport and program streams, with MPEG-2 or H.264 video beside MPEG audio.
TEST(M2muxRandomUnits, RealUnitRunsComeBackThroughFfmpegCopy) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::vector<uint8_t> mpeg2, mp2, avc;
  std::vector<std::pair<int64_t, int64_t>> avcTimes;
  ASSERT_TRUE(MakeFixtures(dir, mpeg2, mp2));
  const bool haveAvc = MakeAVC(dir, "176x144", 2, "300k", avc, avcTimes);
  const std::vector<Unit> mpeg2Units = CutMpegVideo(mpeg2, 4000000);
  const std::vector<Unit> mp2Units = CutAudioFrames(mp2, 576, 240000, 4800000);
  const std::vector<Unit> avcUnits = haveAvc ? CutAVC(avc, avcTimes, 4000000) : std::vector<Unit>{};
  // The first `count` units of `all`, their bytes, and random missing times (never the first's).
  struct Run {
    std::vector<uint8_t> bytes;
    std::vector<Unit> units;
  };
  auto take = [](std::mt19937& rng, const std::vector<uint8_t>& es, const std::vector<Unit>& all) {
    Run r;
    const size_t count = rng() % 4 == 0 ? all.size() : rng() % (all.size() + 1);
    for (size_t k = 0; k < count; ++k) {
      Unit u = all[k];
      u.timed = k == 0 || rng() % 4 != 0;
      r.units.push_back(u);
    }
    if (count) r.bytes.assign(es.begin(), es.begin() + long(all[count - 1].offset + all[count - 1].size));
    return r;
  };
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 7919);
    const int32_t output = seed % 2 ? 2 : 1;
    const bool useAvc = haveAvc && seed % 4 >= 2;
    std::vector<Run> runs = {useAvc ? take(rng, avc, avcUnits) : take(rng, mpeg2, mpeg2Units), take(rng, mp2, mp2Units),
                             take(rng, mp2, mp2Units)};
    const int32_t types[3] = {useAvc ? 10 : 1, 2, 7};
    std::vector<DriverStream> list;
    for (size_t i = 0; i < runs.size(); ++i)
      list.push_back({types[i], &runs[i].bytes, runs[i].units, i == 0 ? 400000 : 240000, i == 0 ? 3000000 : 192000});
    Driver d;
    d.settings.allowMissingInputs = 1;
    d.Build(output, 0, 1, list);
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty());
    const std::string file = dir.file(output == 2 ? "run.ts" : "run.mpg");
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].units.empty()) continue;
      char selector[32];
      std::snprintf(selector, sizeof selector, "0:i:0x%x", unsigned(output == 2 ? d.configs[i]->streamId : 0x100 | d.configs[i]->pesId));  // PS: the start code
      EXPECT_EQ(zandu_test::copy_stream_data(file, selector), runs[i].bytes) << "stream " << i << " of " << runs[i].units.size() << " units";
    }
  }
}

}  // namespace
}  // namespace m2mux_test
