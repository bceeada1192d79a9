// Seeking by sample through the interface: delivery restarts at the governing sync sample and
// the requested picture decodes to ffmpeg's own; sound restarts at the sample itself; Sleep
// and Wake resume where they stopped.
#include <cstring>

#include "dmux_harness.h"

namespace {

using namespace dmux_test;

struct SeekRun {
  mp4dmux_seek_info info{};
  int result = -1;
  Capture out;
};

void SeekAndPush(const std::string& path, int stream, int64_t sample, SeekRun* run, bool annexB = true) {
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0);
  mp4dmux_parser_settings ps{};
  ps.annexb_output = annexB;
  const int32_t p = dm.Parser(ps);
  ASSERT_EQ(dm.Add(p, stream, &run->out.bs), 0);
  run->info = mp4dmux_seek_info{p, stream, sample};
  run->result = mp4DemuxSeek(dm.d, &run->info);
  ASSERT_TRUE(dm.PushAll(p)) << dm.msg.Last();
}

class VideoSeek : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(VideoSeek, RestartsAtItsSyncSampleAndDecodesToFfmpegsPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File(GetParam().first);
  ASSERT_FALSE(path.empty());
  const auto reference = zandu_test::framemd5(path, "v:0", {"-fps_mode", "passthrough"});
  const auto frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_EQ(frames.size(), reference.size());
  int64_t bPicture = -1;
  for (size_t i = 0; i < frames.size() && bPicture < 0; ++i)
    if (frames[i].at("pict_type") == "B" && i > 12) bPicture = int64_t(i);
  ASSERT_GT(bPicture, 0);
  const int64_t count = int64_t(reference.size());
  SeekRun zero;
  SeekAndPush(path, 0, 0, &zero);
  zandu_test::TempDir dir;
  for (int64_t n : {int64_t(0), count / 2, count - 1, bPicture}) {
    SCOPED_TRACE(n);
    SeekRun run;
    SeekAndPush(path, 0, n, &run);
    EXPECT_EQ(run.result, 0);
    const mp4dmux_seek_info& s = run.info;
    EXPECT_EQ(+s.display_index, n);
    EXPECT_LE(+s.start_display_index, n);
    EXPECT_EQ(frames[size_t(s.start_display_index)].at("key_frame"), "1");
    EXPECT_GT(n - s.start_display_index, -1);
    EXPECT_LT(n - s.start_display_index, 12);
    EXPECT_NEAR(double(s.time - zero.info.time), (std::stod(frames[size_t(n)].at("pts_time")) -
                                                  std::stod(frames[0].at("pts_time"))) * 27e6, 3.0);
    // The requested picture is the one at time 0; those before it in decoding order are earlier.
    bool zeroSeen = false;
    for (const auto& r : run.out.records) zeroSeen = zeroSeen || (r.pts >= -3 && r.pts <= 3);  // 100 ns truncations
    EXPECT_TRUE(zeroSeen);
    EXPECT_LE(run.out.records.front().pts, 3);
    const std::string file = dir.file(std::string("seek.") + GetParam().second);
    ASSERT_TRUE(zandu_test::write_file(file, run.out.bytes));
    const auto ours = zandu_test::framemd5(file, "v:0", {"-fps_mode", "passthrough"});
    const size_t at = size_t(n - s.start_display_index);
    ASSERT_LT(at, ours.size());
    EXPECT_EQ(ours[at], reference[size_t(n)]);
    EXPECT_EQ(ours.size(), size_t(count - s.start_display_index));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VideoSeek,
                         ::testing::Values(std::make_pair("avc_aac.mp4", "h264"), std::make_pair("avc_negative.mp4", "h264"),
                                           std::make_pair("mpeg4_mp3.mp4", "m4v")),
                         [](const auto& info) { return std::string(info.param.second) + "_" + std::to_string(info.index); });

TEST(Seek, SoundRestartsAtTheSampleWithTimeZero) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File("avc_aac.mp4");
  ASSERT_FALSE(path.empty());
  Demux probe;
  ASSERT_EQ(probe.Open(path), 0);
  const int aac = probe.Find(MP4DMUX_AAC);
  const auto data = zandu_test::copy_stream_data(path, "0:" + std::to_string(aac));
  const auto packets = zandu_test::probe_packets(path, std::to_string(aac));
  ASSERT_TRUE(data && packets.size() > 20);
  size_t skip = 0;
  for (size_t i = 0; i < 20; ++i) skip += std::stoul(packets[i].at("size"));
  SeekRun run;
  SeekAndPush(path, aac, 20, &run, false);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(+run.info.start_display_index, 20);
  EXPECT_EQ(+run.info.decode_index, 20);
  ASSERT_EQ(run.out.records.size(), packets.size() - 20);
  EXPECT_EQ(run.out.records[0].pts, 0);
  EXPECT_TRUE(run.out.bytes == std::vector<uint8_t>(data->begin() + long(skip), data->end()));
}

// NAL units of length-prefixed bytes (4-byte lengths); empty when the lengths do not end
// exactly at the end of the bytes or a unit is empty.
std::vector<std::vector<uint8_t>> PrefixedUnits(const std::vector<uint8_t>& b) {
  std::vector<std::vector<uint8_t>> units;
  size_t at = 0;
  while (at + 4 <= b.size()) {
    const size_t n = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
    if (!n || at + 4 + n > b.size()) return {};
    units.emplace_back(b.begin() + long(at + 4), b.begin() + long(at + 4 + n));
    at += 4 + n;
  }
  if (at != b.size()) return {};
  return units;
}

// After a seek to sample 0 the first unit carries the parameter sets once, in the form of the
// output: length-prefixed units in front of the length-prefixed sample, or the Annex B sets
// before the first picture. Either way the first unit alone decodes (ffmpeg) to the file's
// first picture, in push and pull mode.
void CheckFirstUnitAfterSeekToZero(const std::string& path, const std::string& firstPicture, bool annexB, bool pull) {
  SCOPED_TRACE(std::string(annexB ? "Annex B" : "length-prefixed") + (pull ? ", pull" : ", push"));
  zandu_test::TempDir dir;
  Capture out;  // outlives the parser; in pull mode its auxinfo becomes the pull handler
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0);
  mp4dmux_parser_settings ps{};
  ps.annexb_output = annexB;
  ps.pull_mode = pull;
  const int32_t p = dm.Parser(ps);
  ASSERT_EQ(dm.Add(p, 0, &out.bs), 0);
  mp4dmux_seek_info s{p, 0, 0};
  ASSERT_EQ(mp4DemuxSeek(dm.d, &s), 0);
  // The units up to and with the first picture's sample.
  std::vector<std::vector<uint8_t>> units;
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> unit;
    if (pull) {
      demux_packet_info rec{};
      ASSERT_EQ(out.bs.auxinfo(&out.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec), 0);
      ASSERT_FALSE(rec.end_of_data);
      unit.assign(rec.data, rec.data + rec.length);
    } else {
      while (out.records.size() <= size_t(k)) ASSERT_GT(mp4DemuxPush(dm.d, p), 0);
      unit = out.Unit(size_t(k));
    }
    units.push_back(unit);
    if (!annexB) break;  // one unit: the parameter sets and the sample
  }
  std::vector<std::vector<uint8_t>> nals;
  for (const auto& u : units) {
    auto n = annexB ? NalUnits(u) : PrefixedUnits(u);
    ASSERT_FALSE(n.empty()) << "unit of " << u.size() << " bytes";
    nals.insert(nals.end(), n.begin(), n.end());
  }
  int sps = 0, pps = 0;
  for (const auto& n : nals) {
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n[0] & 0x80, 0);
    sps += (n[0] & 31) == 7;
    pps += (n[0] & 31) == 8;
  }
  EXPECT_EQ(sps, 1);
  EXPECT_EQ(pps, 1);
  EXPECT_EQ(nals[0][0] & 31, 7);
  // The first picture, decoded from these units alone.
  std::vector<uint8_t> annexBytes;
  for (const auto& n : nals) {
    annexBytes.insert(annexBytes.end(), {0, 0, 0, 1});
    annexBytes.insert(annexBytes.end(), n.begin(), n.end());
  }
  const std::string file = dir.file("first.h264");
  ASSERT_TRUE(zandu_test::write_file(file, annexBytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto ours = zandu_test::framemd5(file, "v:0", {"-fps_mode", "passthrough"});
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0], firstPicture);
}

TEST(Seek, SampleZeroSendsTheParameterSetsOnceInTheOutputsForm) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File("avc_aac.mp4");
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the files";
  const auto reference = zandu_test::framemd5(path, "v:0", {"-fps_mode", "passthrough"});
  ASSERT_FALSE(reference.empty());
  for (const bool annexB : {false, true})
    for (const bool pull : {false, true}) CheckFirstUnitAfterSeekToZero(path, reference[0], annexB, pull);
}

// Push half, sleep, wake, push the rest: the same as one run, for the own file and for
// callbacks over a C file.
TEST(Sleep, WakeResumesWhereItStopped) {
  const std::string path = File("avc_aac_fast.mp4");
  if (path.empty()) GTEST_SKIP() << "ffmpeg could not make the files";
  struct Files {
    static mp4dmux_handle Open(void*, const void* name) {
      FILE* f = std::fopen(static_cast<const char*>(name), "rb");
      return f ? mp4dmux_handle(f) : -1;
    }
    static int32_t Seek(void*, mp4dmux_handle h, uint32_t lo, uint32_t hi) {
      return fseeko(reinterpret_cast<FILE*>(h), off_t(uint64_t(hi) << 32 | lo), SEEK_SET);
    }
    static int32_t Read(void*, mp4dmux_handle h, uint8_t* b, uint32_t n) {
      return int32_t(std::fread(b, 1, n, reinterpret_cast<FILE*>(h)));
    }
    static void Close(void* ctx, mp4dmux_handle h) {
      std::fclose(reinterpret_cast<FILE*>(h));
      ++*static_cast<int*>(ctx);
    }
  };
  int closes = 0;
  mp4dmux_settings callbacks{};
  callbacks.file_callbacks = 1;
  callbacks.file_open = &Files::Open;
  callbacks.file_seek = &Files::Seek;
  callbacks.file_read = &Files::Read;
  callbacks.file_close = &Files::Close;
  callbacks.file_context = &closes;
  callbacks.file_size = zandu_test::read_file(path).size();
  Capture whole;
  {
    Demux dm;
    ASSERT_EQ(dm.Open(path), 0);
    const int32_t p = dm.Parser(mp4dmux_parser_settings{16384});
    for (int s = 0; s < 2; ++s) ASSERT_EQ(dm.Add(p, s, &whole.bs), 0);
    ASSERT_TRUE(dm.PushAll(p));
  }
  for (const mp4dmux_settings& settings : {mp4dmux_settings{}, callbacks}) {
    Demux dm(settings);
    ASSERT_EQ(dm.Open(path), 0) << dm.msg.Last();
    const int32_t p = dm.Parser(mp4dmux_parser_settings{16384});
    Capture out;
    for (int s = 0; s < 2; ++s) ASSERT_EQ(dm.Add(p, s, &out.bs), 0);
    ASSERT_GT(mp4DemuxPush(dm.d, p), 0);
    ASSERT_LT(out.bytes.size(), whole.bytes.size());
    const int closedBefore = closes;
    ASSERT_EQ(mp4DemuxSleepParser(dm.d, p), 0);
    if (settings.file_callbacks) {
      EXPECT_EQ(closes, closedBefore + 1);
    }
    ASSERT_EQ(mp4DemuxWakeParser(dm.d, p), 0);
    ASSERT_TRUE(dm.PushAll(p)) << dm.msg.Last();
    EXPECT_TRUE(out.bytes == whole.bytes);
    EXPECT_EQ(out.records.size(), whole.records.size());
  }
}

}  // namespace
