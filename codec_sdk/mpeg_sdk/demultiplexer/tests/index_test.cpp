// The access-point index of transport streams against ffprobe's packets and frames.
#include <algorithm>

#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

// Checks the access-point index against two sources of truth. The parameterised test encodes a
// short clip with ffmpeg, builds the index in mode 0 and mode 1, and compares entry after entry
// with what ffprobe reports for the same video stream. The remaining tests build their input by
// hand, to reach refusals, large counts, cancellation and cut H.264 units. Building appends to
// what is there, so the index must be freed before a rebuild whose entries are to be counted from
// 0.
struct IndexCase {
  const char* name;
  const char* file;
  std::vector<std::string> args;
};

class IndexFiles : public ::testing::TestWithParam<IndexCase> {};

// Sizes the vector from the count call, then fills it by entry number. A failed read is reported
// but does not stop the loop, so the vector keeps its full length with a zeroed entry in that
// place.
std::vector<mpgdmux_index_entry> entries(mpgdmux* d, int prog, int stream) {
  std::vector<mpgdmux_index_entry> v(mpegDemuxGetIndexCount(d, prog, stream));
  for (uint32_t i = 0; i < v.size(); ++i) EXPECT_EQ(mpegDemuxGetIndexEntry(d, prog, stream, &v[i], i), 0);
  return v;
}

TEST_P(IndexFiles, EntriesMatchFfprobePacketsAndFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const IndexCase& c = GetParam();
  auto args = av_sources(3.0);
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string path = ffmpeg_fixture(c.file, args);
  ASSERT_FALSE(path.empty());
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  auto streams = dm.streams(0);
  int video = -1, audio = -1;
  // Whatever is not kind 1 counts as audio. In the cases encoded with -an the audio number stays
  // -1, and the audio check further down is skipped.
  for (size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].kind == 1) video = int(i);
    else audio = int(i);
  }
  ASSERT_GE(video, 0);
  auto packets = zandu_test::probe_packets(path, "v:0");
  auto frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_FALSE(packets.empty());

  for (int mode : {0, 1}) {
    // Without this the second pass would append to the entries of mode 0, and the size check below
    // would see twice the packet count.
    ASSERT_EQ(mpegDemuxFreeIndex(dm.d), 0);
    ASSERT_EQ(mpegDemuxCreateIndex(dm.d, mode), 0) << dm.last_error();
    auto v = entries(dm.d, 0, video);
    ASSERT_EQ(v.size(), packets.size()) << c.name;
    if (audio >= 0) {
      EXPECT_GT(mpegDemuxGetIndexCount(dm.d, 0, audio), 0u);
    }
    // ffprobe lists packets in decoding order and frames in display order, so the two lists cannot
    // be walked side by side. The time stamp joins them, scaled from 90 kHz to the index's 27 MHz:
    // a pts of 3600 becomes 1,080,000.
    std::map<int64_t, std::string> type_at_pts;
    for (auto& f : frames)
      if (f["pts"] != "N/A") type_at_pts[std::stoll(f["pts"]) * 300] = f["pict_type"];
    for (size_t i = 0; i < v.size(); ++i) {
      auto& pk = packets[i];
      EXPECT_EQ(int64_t(v[i].position), std::stoll(pk["pos"])) << i;
      int64_t pts = std::stoll(pk["pts"]) * 300, dts = std::stoll(pk["dts"]) * 300;
      EXPECT_EQ(int64_t(v[i].pts), pts) << i;
      // A negative dts in an entry means that none was stored. The picture is then decoded at its
      // display time, so the pts stands in for it, as in ffprobe's value.
      EXPECT_EQ(int64_t(v[i].dts < 0 ? v[i].pts : v[i].dts), dts) << i;
      // Mode 0 does not analyse the pictures: the type stays 0 and the order stays at 0xFFFF. The
      // checks after this block hold for mode 1 alone.
      if (mode == 0) {
        EXPECT_EQ(v[i].picture_type, 0);
        EXPECT_EQ(int(v[i].order), 0xFFFF);
        continue;
      }
      const char* names = "?IPB";
      // The range must be asserted before the type is used as an index into the four-character
      // string, where 1, 2 and 3 give I, P and B.
      ASSERT_TRUE(v[i].picture_type >= 1 && v[i].picture_type <= 3) << c.name << " entry " << i;
      EXPECT_EQ(std::string(1, names[v[i].picture_type]), type_at_pts[pts]) << c.name << " entry " << i;
      if (v[i].picture_type == 1 && (v[i].flags & 1)) {
        EXPECT_NE(v[i].flags & 4, 0) << i;
      }
    }
    if (mode == 1) {
      // Between access points the order values sort the pictures as their times do.
      size_t seg = 0;
      // The loop runs one step past the last entry, so that the final segment is compared too. In
      // that step the size test comes first and keeps v[i] from being read out of range.
      for (size_t i = 1; i <= v.size(); ++i) {
        if (i < v.size() && !(v[i].flags & 2)) continue;
        // Order values are compared as signed 16-bit numbers, so 0xFFFE counts as -2 and sorts
        // before 0. Pairs are formed only inside one segment, because the order may start afresh
        // at the next access point.
        for (size_t a = seg; a < i; ++a)
          for (size_t b = a + 1; b < i; ++b)
            EXPECT_EQ(int16_t(v[a].order) < int16_t(v[b].order), v[a].pts < v[b].pts) << c.name << " " << a << "," << b;
        seg = i;
      }
      EXPECT_EQ(v[0].flags & 7, 7) << "the first picture has a sequence header, an access point and is intra";
    }
  }
}

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// The cases vary what makes ordering hard: B pictures, interlaced coding and a B pyramid, next to
// a stream without B pictures whose display order equals its decoding order. GoogleTest accepts
// only letters, digits and underscores in the generated names.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, IndexFiles,
    ::testing::Values(
        IndexCase{"mpeg2_bframes", "i1.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}},
        IndexCase{"mpeg2_interlaced", "i2.ts",
                  {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-bf", "2", "-an", "-f", "mpegts"}},
        IndexCase{"h264_pyramid", "i3.ts",
                  {"-c:v", "libx264", "-bf", "3", "-x264-params", "b-pyramid=normal", "-g", "25", "-an", "-f", "mpegts"}},
        IndexCase{"h264_poc2", "i4.ts", {"-c:v", "libx264", "-bf", "0", "-g", "20", "-an", "-f", "mpegts"}},
        IndexCase{"h264_interlaced", "i5.ts",
                  {"-c:v", "libx264", "-flags", "+ildct", "-bf", "2", "-an", "-f", "mpegts"}}),
    [](const ::testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

// Runs on hand-built streams, so counts, positions and times are known exactly and no peer tool is
// needed.
TEST(Index, RefusalsBlocksAndCancellation) {
  zandu_test::TempDir dir;
  {  // A program stream cannot be indexed.
    Bytes ps = pack_header();
    append(ps, pes(0xE0, Bytes(100, 1), 0));
    std::string path = dir.file("p.mpg");
    zandu_test::write_file(path, ps);
    Demuxer dm;
    ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0);
    EXPECT_EQ(mpegDemuxCreateIndex(dm.d, 0), 1);
    EXPECT_EQ(dm.last_error(), "Not yet implemented");
    mpgdmux_index_entry e{};
    EXPECT_EQ(mpegDemuxGetIndexEntry(dm.d, 0, 0, &e, 0), 1);
    EXPECT_EQ(dm.last_error(), "No index has been created");
    EXPECT_EQ(mpegDemuxGetIndexCount(dm.d, 0, 0), 0u);
  }
  // 9,001 PES starts on one PID need two blocks.
  TsWriter w;
  w.psi(0, pat({{1, 0x1000}}));
  w.psi(0x1000, pmt(1, 0x100, {{3, 0x100, {}}}));
  // The pts equals the loop counter and each small PES fits one transport packet, so entry i has a
  // time and a file position that can be computed from i.
  for (int i = 0; i < 9001; ++i) w.packets(0x100, pes(0xC0, Bytes(20, 1), i), true);
  std::string path = dir.file("many.ts");
  zandu_test::write_file(path, w.out);
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0);
  ASSERT_EQ(mpegDemuxCreateIndex(dm.d, 1), 0);
  ASSERT_EQ(mpegDemuxGetIndexCount(dm.d, 0, 0), 9001u);
  mpgdmux_index_entry e{};
  ASSERT_EQ(mpegDemuxGetIndexEntry(dm.d, 0, 0, &e, 9000), 0);
  EXPECT_EQ(int64_t(e.pts), 9000 * 300);
  // Two table packets come before the first PES, so entry 9000 starts at 9002 * 188 = 1,692,376.
  EXPECT_EQ(int64_t(e.position), int64_t(2 + 9000) * 188);
  EXPECT_EQ(mpegDemuxGetIndexEntry(dm.d, 0, 0, &e, 9001), 1);
  // The message prints the entry count as its upper bound. The highest number accepted is one
  // less, 9000.
  EXPECT_EQ(dm.last_error(), "Invalid index number, range is 0 .. 9001");
  EXPECT_EQ(mpegDemuxGetIndexEntry(dm.d, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(dm.last_error(), "Invalid parameter");
  // Building again appends.
  ASSERT_EQ(mpegDemuxCreateIndex(dm.d, 0), 0);
  EXPECT_EQ(mpegDemuxGetIndexCount(dm.d, 0, 0), 18002u);
  mpegDemuxFreeIndex(dm.d);
  EXPECT_EQ(mpegDemuxGetIndexCount(dm.d, 0, 0), 0u);
  // Cancelled at 10 percent.
  dm.services.cancel_at = 10;
  dm.services.errors.clear();
  // Cancelling makes the call fail like an error but prints no message, so a caller tells the two
  // apart by the empty error list. The last progress value reported is the one at which the cancel
  // came.
  EXPECT_EQ(mpegDemuxCreateIndex(dm.d, 0), 1);
  EXPECT_TRUE(dm.services.errors.empty());
  EXPECT_EQ(dm.services.progress.back(), 10);
}

TEST(Index, VideoPesWithoutPictureHeaderOverTheLimitFails) {
  TsWriter w;
  w.psi(0, pat({{1, 0x1000}}));
  w.psi(0x1000, pmt(1, 0x100, {{2, 0x100, {}}}));
  // The payload opens with a sequence header start code and goes on with 0x55 bytes, which can
  // never form another 00 00 01. The search for a picture header therefore runs through the whole
  // 130,000 bytes without a hit.
  Bytes payload = {0, 0, 1, 0xB3};
  payload.resize(130000, 0x55);
  w.packets(0x100, pes(0xE0, payload, 0, true), true);
  w.packets(0x100, pes(0xE0, payload, 0, true), true);
  zandu_test::TempDir dir;
  std::string path = dir.file("big.ts");
  zandu_test::write_file(path, w.out);
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  EXPECT_EQ(mpegDemuxCreateIndex(dm.d, 1), 1);
  EXPECT_EQ(dm.last_error(), "Unable to create transport stream index");
}

}  // namespace

#include "picture.h"

// Payloads whose start codes follow one another directly, or end the data, give empty or cut
// units; the analysis reads only inside the payload (checked by the sanitizers) and finds no
// picture in them.
TEST(Index, H264AnalysisOfEmptyAndCutUnits) {
  // The low five bits of the byte after 00 00 01 give the unit type: 0x67 is a sequence parameter
  // set (7), 0x68 a picture parameter set (8) and 0x65 an IDR slice (5). Here these units end
  // right after that byte, so there is nothing behind it to parse.
  const std::vector<Bytes> cases = {
      {0, 0, 1, 0, 0, 1},
      {0, 0, 1, 0, 0, 1, 0, 0, 1},
      {0, 0, 1, 0x67, 0, 0, 1},
      {0, 0, 1, 0, 0, 1, 0x68},
      {0, 0, 1},
      {0, 0, 1, 0x65},
  };
  for (const Bytes& b : cases) {
    // The payload in a buffer of its own size, so a read past it is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    mpgdmux_impl::PictureState st;
    mpgdmux_index_entry e{};
    mpgdmux_impl::analyse_h264_picture(st, e, exact.get(), b.size());
    EXPECT_NE(st.state, mpgdmux_impl::kAnalysisComplete);
  }
}
