// Multi-pass statistics: the file's size and header rules, frame skip and count, the plan's
// bisection, the file rules of "StatFile", and a two-pass encode that meets its rate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cpb_checker.h"
#include "engine_fixture.h"
#include "ratecontrol/pass_stats.h"
#include "ratecontrol/ratecontrol.h"

namespace avcenc {
namespace {

std::vector<uint8_t> stats_image(int records) {
  std::vector<uint8_t> out(kStatsHeaderSize);
  avcenc_stats_header(out.data());
  for (int i = 0; i < records; ++i) {
    pass_record r{};
    r.type = i % 12 == 0 ? 0 : 1;
    r.qp = 26;
    r.display = i;
    r.start_time = 2 * i;
    r.duration = 2;
    r.residual_bits = r.type == 0 ? 40000 : 8000;
    r.header_bits = 500;
    r.other_bits = 100;
    r.flags = 0x9;
    uint8_t b[sizeof(pass_record)];
    avcenc_stats_record_bytes(r, b);
    out.insert(out.end(), b, b + sizeof b);
  }
  return out;
}

TEST(PassStatistics, SizeAndHeaderRules) {
  std::vector<pass_record> out;
  std::vector<uint8_t> one = stats_image(1);
  ASSERT_EQ(one.size(), 76u);
  EXPECT_TRUE(avcenc_stats_parse(one.data(), 76, 0, 0, &out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_FALSE(avcenc_stats_parse(one.data(), 75, 0, 0, &out));
  one.push_back(0);
  EXPECT_FALSE(avcenc_stats_parse(one.data(), 77, 0, 0, &out));
  one.pop_back();
  for (size_t at : {0u, 4u, 6u}) {
    std::vector<uint8_t> bad = one;
    bad[at] ^= 1;
    EXPECT_FALSE(avcenc_stats_parse(bad.data(), bad.size(), 0, 0, &out)) << at;
  }
  EXPECT_FALSE(avcenc_stats_parse(nullptr, 0, 0, 0, &out));
}

TEST(PassStatistics, FrameSkipAndCount) {
  const std::vector<uint8_t> img = stats_image(30);
  std::vector<pass_record> out;
  ASSERT_TRUE(avcenc_stats_parse(img.data(), img.size(), 10, 0, &out));
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0].display, 0);  // the eleventh record, moved down by 10
  EXPECT_EQ(out[0].start_time, 20);
  ASSERT_TRUE(avcenc_stats_parse(img.data(), img.size(), 10, 5, &out));
  EXPECT_EQ(out.size(), 5u);
  EXPECT_FALSE(avcenc_stats_parse(img.data(), img.size(), 30, 0, &out));  // nothing left
}

TEST(PassStatistics, PlanBisectsInTwentyFourStepsBelowTheTarget) {
  const std::vector<uint8_t> img = stats_image(48);
  std::vector<pass_record> recs;
  ASSERT_TRUE(avcenc_stats_parse(img.data(), img.size(), 0, 0, &recs));
  pass_plan plan;
  for (const auto& r : recs) plan.entries.push_back(pass_plan_entry{r});
  double qmin[4], qmax[4];
  for (int t = 0; t < 4; ++t) qmin[t] = avcenc_rc_qscale(t, 0), qmax[t] = avcenc_rc_qscale(t, 51);
  const double bits_per_tick = 4000;  // 200 kbit/s at 50 ticks per second
  avcenc_pass2_plan(&plan, bits_per_tick, 99, qmin, qmax);
  EXPECT_EQ(plan.steps, 24);
  EXPECT_DOUBLE_EQ(plan.target, 96 * bits_per_tick);
  EXPECT_LE(plan.predicted_total, plan.target * 1.001);
  EXPECT_GT(plan.predicted_total, plan.target * 0.9);
  // Cumulative bits run before each picture.
  EXPECT_EQ(plan.entries[0].cumulative, 0);
  EXPECT_NEAR(plan.entries[1].cumulative, plan.entries[0].predicted, 1e-6);
}

// The buffer check joins the bisection once a candidate comes within 10 % of the target: its
// bits (here the predicted bits and 10 % more) then decide the candidates, each run from a reset.
TEST(PassStatistics, PlanRunsTheBufferCheckNearTheTarget) {
  const std::vector<uint8_t> img = stats_image(48);
  std::vector<pass_record> recs;
  ASSERT_TRUE(avcenc_stats_parse(img.data(), img.size(), 0, 0, &recs));
  double qmin[4], qmax[4];
  for (int t = 0; t < 4; ++t) qmin[t] = avcenc_rc_qscale(t, 0), qmax[t] = avcenc_rc_qscale(t, 51);
  struct Counts {
    int resets = 0, calls = 0;
  } n;
  pass_cpb_check check;
  check.ctx = &n;
  check.reset = [](void* c) { ++static_cast<Counts*>(c)->resets; };
  check.bits = [](void* c, pass_plan* plan, size_t i) {
    ++static_cast<Counts*>(c)->calls;
    return 1.1 * plan->entries[i].predicted;
  };
  pass_plan plain, checked;
  for (const auto& r : recs) plain.entries.push_back(pass_plan_entry{r}), checked.entries.push_back(pass_plan_entry{r});
  avcenc_pass2_plan(&plain, 4000, 99, qmin, qmax);
  avcenc_pass2_plan(&checked, 4000, 99, qmin, qmax, &check);
  EXPECT_EQ(checked.steps, 24);
  EXPECT_GT(n.calls, 0);
  EXPECT_EQ(n.calls % 48, 0);  // whole runs over the records
  EXPECT_EQ(n.resets, 2 * n.calls / 48);
  double predicted = 0;
  for (const auto& e : checked.entries) predicted += e.predicted;
  EXPECT_NEAR(checked.predicted_total, 1.1 * predicted, 1e-6 * predicted);  // the final plan through the check too
  // The checked plan spends its bits through the check: coarser than the plain one.
  EXPECT_LT(checked.rate_factor, plain.rate_factor);
}

TEST(PassStatistics, FileRules) {
  zandu_test::TempDir dir;
  const std::string real = dir.file("stats.bin"), link = dir.file("link.bin");
  FILE* f = avcenc_stats_open(real.c_str(), true);
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(avcenc_stats_open(link.c_str(), false), nullptr);
  EXPECT_EQ(avcenc_stats_open(link.c_str(), true), nullptr);
  EXPECT_EQ(avcenc_stats_open(dir.path().c_str(), false), nullptr);  // not a regular file
  const std::string second = dir.file("second.bin");
  ASSERT_EQ(::link(real.c_str(), second.c_str()), 0);
  EXPECT_EQ(avcenc_stats_open(real.c_str(), true), nullptr);  // a file with a second name
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(avcenc_stats_read_file(real.c_str(), &bytes));
  EXPECT_EQ(bytes.size(), 1u);  // left whole: the refused writer truncated nothing
  EXPECT_FALSE(avcenc_stats_read_file(dir.file("missing").c_str(), &bytes));
}

}  // namespace

namespace enginetest {
namespace {

// A variable-rate first pass writing "StatFile" (peak twice the rate, a buffer of four times).
avcenc_config first_pass_config(int32_t rate, int32_t max_intra, const std::string& stat) {
  avcenc_config c = base_config();
  c.RCMode = 1;
  c.AvgBitrate = rate;
  c.HssRate = 2 * rate;
  c.CpbSize = 4 * rate;
  c.MaxIntraPeriod = max_intra;
  std::snprintf(c.StatFile, sizeof c.StatFile, "%s", stat.c_str());
  c.Pass = 1;
  return c;
}

TEST(TwoPass, StatFileSecondPassMeetsItsRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const Frames frames = moving_frames(30);
  const std::string stat = dir.file("avcstat.bin");
  avcenc_config c = first_pass_config(60000, 15, stat);
  const EngineRun first = encode(c, frames);
  ASSERT_EQ(first.open_result, 0);
  struct stat st;
  ASSERT_EQ(::stat(stat.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(8 + 30 * 68));
  // Each record splits the picture's slice bits into residual, macroblock header and the rest.
  const std::vector<uint8_t> stats = zandu_test::read_file(stat);
  std::vector<pass_record> recs;
  ASSERT_TRUE(avcenc_stats_parse(stats.data(), stats.size(), 0, 0, &recs));
  ASSERT_EQ(recs.size(), first.sink.pictures.size());
  for (size_t k = 0; k < recs.size(); ++k) {
    const pass_record& r = recs[k];
    EXPECT_GT(r.header_bits, 0) << k;
    EXPECT_GT(r.other_bits, 0) << k;  // slice headers and their units
    EXPECT_LE(int64_t{r.residual_bits} + r.header_bits + r.other_bits, 8 * int64_t{first.sink.pictures[k].size}) << k;
    if (r.type == 0) { EXPECT_GT(r.residual_bits, r.header_bits) << k; }
  }
  c.Pass = 2;
  const EngineRun second = encode(c, frames);
  ASSERT_EQ(second.open_result, 0);
  const std::string file = write_stream(dir, "second.264", second.sink.stream);
  ASSERT_TRUE(zandu_test::decodes_cleanly(file));
  const CpbReport r = cpb_check(cpb_stream(zandu_test::trace_headers(file), unit_sizes(second.sink)));
  EXPECT_EQ(r.error, "");
  double first_bits = 0;
  for (auto s : unit_sizes(first.sink)) first_bits += 8.0 * s;
  const double rate1 = first_bits / 1.2, rate2 = r.bits / 1.2;
  std::printf("first pass %.0f bit/s, second pass %.0f bit/s (target 60000)\n", rate1, rate2);
  EXPECT_NEAR(rate2, 60000, 0.15 * 60000);
  // The planner took the first pass's types: the same coding order.
  ASSERT_EQ(first.sink.pictures.size(), second.sink.pictures.size());
  for (size_t k = 0; k < first.sink.pictures.size(); ++k)
    EXPECT_EQ(first.sink.pictures[k].type_index, second.sink.pictures[k].type_index) << k;
}

// The metadata-buffer route: the first pass hands each record to the caller's buffer (the
// header before the first), which together make the file "StatFile" receives; a second pass
// reading them from memory codes the same stream as one reading the file.
TEST(TwoPass, MetadataBufferCarriesTheStatisticsFile) {
  zandu_test::TempDir dir;
  const Frames frames = moving_frames(10);
  const std::string stat = dir.file("avcstat.bin");
  avcenc_config c = first_pass_config(100000, 6, stat);
  c.BFramesCount = 1;
  const EngineRun to_file = encode(c, frames);
  ASSERT_EQ(to_file.open_result, 0);
  const std::vector<uint8_t> file_bytes = zandu_test::read_file(stat);

  // The buffer is read after every picture, as the exported interface does.
  struct BufferSink final : Sink {
    uint8_t buffer[1024] = {};
    int32_t size = 0;
    std::vector<uint8_t> gathered;
    std::vector<int32_t> sizes;
    void coded_picture(const avcenc_coded_picture& p) override {
      Sink::coded_picture(p);
      if (p.type_index < 0) return;
      sizes.push_back(size);
      gathered.insert(gathered.end(), buffer, buffer + size);
      size = 0;
    }
  };
  avcenc_config m = c;
  m.StatFile[0] = 0;
  BufferSink sink;
  m.mp_record_buffer = sink.buffer;
  m.mp_record_size = &sink.size;
  avcenc_engine_iface* e = avcenc_engine_create();
  avcenc_picture_format f{frames.w, frames.h, 1};
  ASSERT_EQ(e->store_settings(&m, &f), 0);
  ASSERT_EQ(e->open_session(&sink, 24), 0);
  for (const auto& yuv : frames.yuv) {
    input_frame in{yuv.data(), frames.w, frames.h, frames.w, nullptr, 0, 1, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
    ASSERT_EQ(e->encode_frame(&in), 0);
  }
  e->drain_frames();
  e->close_session();
  ASSERT_EQ(sink.sizes.size(), 10u);
  EXPECT_EQ(sink.sizes[0], 76);
  for (size_t k = 1; k < sink.sizes.size(); ++k) EXPECT_EQ(sink.sizes[k], 68) << k;
  EXPECT_EQ(sink.gathered, file_bytes);
  EXPECT_EQ(sink.stream, to_file.sink.stream);  // the route changes nothing in the stream

  c.Pass = 2;
  const EngineRun from_file = encode(c, frames);
  avcenc_config r = c;
  r.StatFile[0] = 0;
  r.mp_stats_data = sink.gathered.data();
  r.mp_stats_size = static_cast<int32_t>(sink.gathered.size());
  const EngineRun from_memory = encode(r, frames);
  ASSERT_EQ(from_memory.open_result, 0);
  EXPECT_EQ(from_memory.sink.stream, from_file.sink.stream);
  EXPECT_NE(from_memory.sink.stream, to_file.sink.stream);  // a second pass, planned from the records
  e->destroy_engine(1);
}

TEST(TwoPass, RefusedOrShortStatisticsFallBackToAFirstPass) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const Frames frames = moving_frames(8);
  avcenc_config c = base_config();
  c.RCMode = 1;
  c.AvgBitrate = 150000;
  c.MaxIntraPeriod = 15;
  c.BFramesCount = 0;
  // A link to a good file is refused: the pass runs as a first pass (and writes nothing there).
  std::vector<uint8_t> img(8);
  avcenc_stats_header(img.data());
  const std::string real = dir.file("real.bin"), link = dir.file("link.bin");
  FILE* f = std::fopen(real.c_str(), "wb");
  std::fwrite(img.data(), 1, img.size(), f);
  std::fclose(f);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  std::snprintf(c.StatFile, sizeof c.StatFile, "%s", link.c_str());
  c.Pass = 2;
  const EngineRun refused = encode(c, frames);
  ASSERT_EQ(refused.open_result, 0);
  EXPECT_EQ(refused.sink.pictures.size(), 8u);
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8);
  // Fewer records than pictures: a first pass of 4 frames, a second pass of 8.
  const std::string stat4 = dir.file("four.bin");
  std::snprintf(c.StatFile, sizeof c.StatFile, "%s", stat4.c_str());
  c.Pass = 1;
  encode(c, moving_frames(4));
  c.Pass = 2;
  const EngineRun longer = encode(c, frames);
  ASSERT_EQ(longer.sink.pictures.size(), 8u);
  const std::string file = write_stream(dir, "longer.264", longer.sink.stream);
  EXPECT_TRUE(zandu_test::decodes_cleanly(file));
}

}  // namespace
}  // namespace enginetest
}  // namespace avcenc
