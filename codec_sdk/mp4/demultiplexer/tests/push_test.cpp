// Push and pull delivery against ffmpeg's own demultiplexer: every sample in file order with
// ffprobe's bytes and spacing of times, Annex B and ADTS forms, pull pieces, buffer sizes and
// samples longer than the file buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dmux_harness.h"

namespace {

using namespace dmux_test;
using zandu_test::Fields;

struct Packet {
  int stream;
  uint64_t pos;
  bool key;
  double pts;
  std::vector<uint8_t> bytes;
};

// Every packet of every stream with its bytes, in file order.
std::vector<Packet> Packets(const std::string& path, int streams) {
  std::vector<Packet> all;
  for (int s = 0; s < streams; ++s) {
    const auto fields = zandu_test::probe_packets(path, std::to_string(s));
    const auto data = zandu_test::copy_stream_data(path, "0:" + std::to_string(s));
    if (!data) return {};
    size_t at = 0;
    for (const Fields& f : fields) {
      Packet p;
      p.stream = s;
      p.pos = std::stoull(f.at("pos"));
      p.key = f.at("flags").find('K') != std::string::npos;
      p.pts = std::stod(f.at("pts_time"));
      const size_t n = std::stoul(f.at("size"));
      if (at + n > data->size()) return {};
      p.bytes.assign(data->begin() + long(at), data->begin() + long(at + n));
      at += n;
      all.push_back(std::move(p));
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  return all;
}

// All streams into one output, so the units arrive in delivery order.
struct Delivered {
  Capture out;
  bool ok = false;
};

void PushAll(const std::string& path, const mp4dmux_parser_settings& ps, Delivered* got, Demux* dm) {
  ASSERT_EQ(dm->Open(path), 0) << dm->msg.Last();
  const int32_t p = dm->Parser(ps);
  ASSERT_GT(p, 0) << dm->msg.Last();
  for (int s = 0; s < dm->File().stream_count; ++s) ASSERT_EQ(dm->Add(p, s, &got->out.bs), 0);
  got->ok = dm->PushAll(p);
}

class PushMatchesFfmpeg : public ::testing::TestWithParam<const char*> {};

TEST_P(PushMatchesFfmpeg, SamplesInFileOrder) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = File(GetParam());
  ASSERT_FALSE(path.empty());
  Demux dm;
  Delivered got;
  PushAll(path, {}, &got, &dm);
  ASSERT_TRUE(got.ok) << dm.msg.Last();
  const int streams = dm.File().stream_count;
  const auto packets = Packets(path, streams);
  ASSERT_FALSE(packets.empty());
  std::vector<int32_t> types;
  for (int s = 0; s < streams; ++s) types.push_back(dm.Stream(s).stream_type);
  // MPEG-4 visual sync samples come after their decoder configuration, as a unit of its own.
  size_t unit = 0;
  std::map<int, std::pair<int64_t, double>> first;  // per stream: our first time, ffprobe's
  for (const Packet& p : packets) {
    SCOPED_TRACE(testing::Message() << "packet at " << p.pos << " of stream " << p.stream);
    ASSERT_LT(unit, got.out.records.size());
    if (types[size_t(p.stream)] == MP4DMUX_MPEG4_VIDEO && p.key) {
      EXPECT_EQ(got.out.Unit(unit), zandu_test::probe_extradata(path, size_t(p.stream)));
      EXPECT_EQ(uint64_t(got.out.records[unit].payload_position), p.pos) << "the configuration names its sample";
      ++unit;
    }
    ASSERT_LT(unit, got.out.records.size());
    const demux_packet_info& r = got.out.records[unit];
    EXPECT_TRUE(got.out.Unit(unit) == p.bytes);
    EXPECT_EQ(r.flags, types[size_t(p.stream)] == MP4DMUX_PCM_BE ? 1u : 0u);
    if (types[size_t(p.stream)] == MP4DMUX_PCM_BE) { EXPECT_EQ(r.pes_length_minus4, r.length); }
    EXPECT_EQ(r.data, nullptr);
    EXPECT_LE(uint64_t(r.packet_start), p.pos);
    EXPECT_EQ(uint64_t(r.payload_position), p.pos) << "each sample names its own position";
    if (!first.count(p.stream)) first[p.stream] = {r.pts, p.pts};
    const double expected = (p.pts - first[p.stream].second) * 27e6;
    EXPECT_NEAR(double(r.pts - first[p.stream].first), expected, 300.0) << "pts_time " << p.pts;
    ++unit;
  }
  EXPECT_EQ(unit, got.out.records.size());
  EXPECT_EQ(mp4DemuxPush(dm.d, 1), 0);  // stays at the end
}

INSTANTIATE_TEST_SUITE_P(Files, PushMatchesFfmpeg,
                         ::testing::Values("avc_aac.mp4", "avc_aac_fast.mp4", "avc_negative.mp4", "mpeg4_mp3.mp4",
                                           "h263_aac.3gp", "mpeg2.mp4", "amr.3gp", "co64.mp4", "mpeg4_mp3.mov",
                                           "mpeg4_ac3.mov"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// PCM chunks arrive whole: their bytes are ffmpeg's packets joined.
TEST(Push, PcmChunksCarryTheTrackBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File("pcm.mov");
  ASSERT_FALSE(path.empty());
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0);
  const int32_t p = dm.Parser();
  const int pcm = dm.Find(MP4DMUX_PCM_BE);
  ASSERT_GE(pcm, 0);
  Capture out;
  ASSERT_EQ(dm.Add(p, pcm, &out.bs), 0);
  ASSERT_TRUE(dm.PushAll(p));
  EXPECT_EQ(int64_t(out.records.size()), +dm.Stream(pcm).sample_count);
  EXPECT_TRUE(out.bytes == *zandu_test::copy_stream_data(path, "0:" + std::to_string(pcm)));
  for (const auto& r : out.records) EXPECT_EQ(r.flags, 1u);
}

TEST(Push, AnnexBAndAdtsMatchFfmpegsOwnForms) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File("avc_aac.mp4");
  ASSERT_FALSE(path.empty());
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", path, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                  dir.file("v.h264")}).ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", path, "-map", "0:a", "-c", "copy", "-f", "adts", dir.file("a.aac")}).ok());
  mp4dmux_parser_settings ps{};
  ps.annexb_output = 1;
  ps.adts_headers = 1;
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0);
  const int32_t p = dm.Parser(ps);
  Capture video, audio;
  ASSERT_EQ(dm.Add(p, dm.Find(MP4DMUX_AVC), &video.bs), 0);
  ASSERT_EQ(dm.Add(p, dm.Find(MP4DMUX_AAC), &audio.bs), 0);
  ASSERT_TRUE(dm.PushAll(p));
  // ffmpeg writes three-byte start codes inside an access unit and its parameter sets after
  // the SEI; apart from the sets the NAL units are the same, and ours come before every IDR.
  auto withoutSets = [](std::vector<std::vector<uint8_t>> units) {
    std::erase_if(units, [](const std::vector<uint8_t>& u) { return u.empty() || (u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8; });
    return units;
  };
  const auto ours = NalUnits(video.bytes);
  EXPECT_TRUE(withoutSets(ours) == withoutSets(NalUnits(zandu_test::read_file(dir.file("v.h264")))));
  for (size_t i = 0; i < ours.size(); ++i)
    if ((ours[i][0] & 0x1F) == 5 && (ours[i - 1][0] & 0x1F) != 5) {
      ASSERT_GE(i, 2u);
      EXPECT_TRUE((ours[i - 1][0] & 0x1F) == 6 || (ours[i - 1][0] & 0x1F) == 8);
    }
  for (size_t i = 0; i < video.records.size(); ++i) {
    const auto u = video.Unit(i);
    ASSERT_GE(u.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(u.begin(), u.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  }
  EXPECT_TRUE(audio.bytes == zandu_test::read_file(dir.file("a.aac")));
  // Header and sample are units of their own; the header's frame length counts both.
  ASSERT_EQ(audio.records.size() % 2, 0u);
  for (size_t i = 0; i < audio.records.size(); i += 2) {
    ASSERT_EQ(audio.records[i].length, 7u);
    const auto h = audio.Unit(i);
    const uint32_t frame = (uint32_t(h[3] & 3) << 11) | (uint32_t(h[4]) << 3) | (h[5] >> 5);
    EXPECT_EQ(frame, audio.records[i + 1].length + 7);
    EXPECT_EQ(audio.records[i].pts, audio.records[i + 1].pts);
  }
  // The Annex B stream decodes to ffmpeg's own pictures.
  ASSERT_TRUE(zandu_test::write_file(dir.file("ours.h264"), video.bytes));
  EXPECT_EQ(zandu_test::framemd5(dir.file("ours.h264"), "v:0", {"-fps_mode", "passthrough"}),
            zandu_test::framemd5(path, "v:0", {"-fps_mode", "passthrough"}));
}

// The consumer pulls the same bytes, in pieces of at most 65,537; parser buffers of 16 KiB to
// 8 MiB change nothing that is delivered.
TEST(Pull, SameBytesInPiecesAndAnyBufferSize) {
  const std::string path = File("avc_aac.mp4");
  if (path.empty()) GTEST_SKIP() << "ffmpeg could not make the files";
  Demux ref;
  Delivered pushed;
  PushAll(path, {}, &pushed, &ref);
  ASSERT_TRUE(pushed.ok);
  for (uint32_t size : {16384u, 65536u, 1048576u, 8u << 20}) {
    SCOPED_TRACE(size);
    mp4dmux_parser_settings ps{};
    ps.buffer_size = size;
    Demux dm;
    Delivered got;
    PushAll(path, ps, &got, &dm);
    ASSERT_TRUE(got.ok) << dm.msg.Last();
    EXPECT_TRUE(got.out.bytes == pushed.out.bytes);
    ASSERT_EQ(got.out.records.size(), pushed.out.records.size());
    for (size_t i = 0; i < got.out.records.size(); ++i) {
      EXPECT_EQ(got.out.records[i].pts, pushed.out.records[i].pts);
      EXPECT_EQ(got.out.records[i].length, pushed.out.records[i].length);
    }
  }
  for (int stream = 0; stream < 2; ++stream) {
    Capture out;  // its own auxinfo is replaced by the pull handler; it outlives the parser
    Demux dm;
    ASSERT_EQ(dm.Open(path), 0);
    mp4dmux_parser_settings ps{};
    ps.pull_mode = 1;
    const int32_t p = dm.Parser(ps);
    ASSERT_EQ(dm.Add(p, stream, &out.bs), 0);
    Demux single;
    Delivered one;
    ASSERT_EQ(single.Open(path), 0);
    const int32_t sp = single.Parser();
    ASSERT_EQ(single.Add(sp, stream, &one.out.bs), 0);
    ASSERT_TRUE(single.PushAll(sp));
    std::vector<uint8_t> bytes;
    std::vector<int64_t> times;
    for (int guard = 0; guard < 100000; ++guard) {
      demux_packet_info rec{};
      ASSERT_EQ(out.bs.auxinfo(&out.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec), 0);
      if (rec.end_of_data) break;
      ASSERT_LE(rec.length, 65537u);
      ASSERT_NE(rec.data, nullptr);
      bytes.insert(bytes.end(), rec.data, rec.data + rec.length);
      times.push_back(rec.pts);
    }
    EXPECT_TRUE(bytes == one.out.bytes);
    std::vector<int64_t> pushedTimes;
    for (auto& r : one.out.records) pushedTimes.push_back(r.pts);
    EXPECT_EQ(times, pushedTimes);
    demux_packet_info rec{};
    EXPECT_EQ(out.bs.auxinfo(&out.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec), 0);
    EXPECT_EQ(rec.end_of_data, 1);
    EXPECT_EQ(out.bs.auxinfo(&out.bs, 0, 0x1234, &rec, sizeof rec), -1);
    EXPECT_EQ(out.bs.auxinfo(&out.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, 78), -1);
  }
}

// A picture far longer than the push window and the file buffer arrives whole, pushed and
// pulled (in pieces).
TEST(Push, LongSampleArrivesWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string path = dir.file("big.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=1280x720:d=0.12,geq=random(1)*255:128:128", "-c:v",
                                  "mpeg2video", "-q:v", "1", "-g", "1", path}).ok());
  const auto packets = Packets(path, 1);
  ASSERT_FALSE(packets.empty());
  size_t largest = 0;
  for (auto& p : packets) largest = std::max(largest, p.bytes.size());
  ASSERT_GT(largest, 900000u);
  for (uint32_t size : {0u, 65536u}) {
    mp4dmux_parser_settings ps{};
    ps.buffer_size = size;
    Demux dm;
    Delivered got;
    PushAll(path, ps, &got, &dm);
    ASSERT_TRUE(got.ok) << dm.msg.Last();
    ASSERT_EQ(got.out.records.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_TRUE(got.out.Unit(i) == packets[i].bytes);
  }
  Capture out;  // outlives the parser that pulls into it
  Demux dm;
  ASSERT_EQ(dm.Open(path), 0);
  mp4dmux_parser_settings ps{};
  ps.pull_mode = 1;
  const int32_t p = dm.Parser(ps);
  ASSERT_EQ(dm.Add(p, 0, &out.bs), 0);
  // Each piece names the file position of its own first byte, the first piece its sample's.
  for (size_t k = 0; k < 2; ++k) {
    std::vector<uint8_t> whole;
    std::vector<uint32_t> pieces;
    while (whole.size() < packets[k].bytes.size()) {
      demux_packet_info rec{};
      ASSERT_EQ(out.bs.auxinfo(&out.bs, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec), 0);
      ASSERT_FALSE(rec.end_of_data);
      EXPECT_EQ(uint64_t(rec.payload_position), packets[k].pos + whole.size()) << "sample " << k;
      whole.insert(whole.end(), rec.data, rec.data + rec.length);
      pieces.push_back(rec.length);
    }
    EXPECT_TRUE(whole == packets[k].bytes);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 65537u);
  }
}

}  // namespace
