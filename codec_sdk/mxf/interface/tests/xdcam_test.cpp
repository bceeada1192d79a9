// XDCAM HD in file mode: ffmpeg-made MPEG-2 with mono AES3 tracks into one OP1a file, read
// back by ffprobe, ffmpeg -c copy, mediainfo and an independent reading of its structure.
#include "mux_test_util.h"

namespace {

struct Source {
  const char* name;
  const char* size;
  const char* rate;  // ffmpeg rate
  // Extra encoder options of this source: interlaced coding where wanted, and the pixel format.
  std::vector<std::string> args;
  int frames;
  int sounds;
  const char* pcm;  // s16le or s24le
};

// Only the 250 and 300 picture rows are long enough to reach the partition length checks at the
// end of the test; the shorter ones stop before them.
const Source kSources[] = {
    {"hd1440i25", "1440x1080", "25", {"-flags", "+ilme+ildct", "-top", "1", "-pix_fmt", "yuv420p"}, 250, 2, "s16le"},
    {"hd1440i2997", "1440x1080", "30000/1001", {"-flags", "+ilme+ildct", "-top", "1", "-pix_fmt", "yuv420p"}, 300, 4, "s24le"},
    {"hd422", "1920x1080", "25", {"-flags", "+ilme+ildct", "-top", "1", "-pix_fmt", "yuv422p"}, 30, 2, "s16le"},
    {"hd720p", "1280x720", "60000/1001", {"-pix_fmt", "yuv420p"}, 40, 4, "s16le"},
    {"three_sounds", "1440x1080", "25", {"-flags", "+ilme+ildct", "-top", "1", "-pix_fmt", "yuv420p"}, 15, 3, "s16le"},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class XdcamFile : public testing::TestWithParam<Source> {};

TEST_P(XdcamFile, PeersReadWhatWasGiven) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Source& src = GetParam();
  zandu_test::TempDir dir;
  const std::string video = dir.file("v.m2v");
  // Equal minimum, maximum and target rates ask the encoder for a constant bit rate. The GOP
  // length of 12 also sets the slack allowed in the partition checks below.
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   std::string("testsrc2=size=") + src.size + ":rate=" + src.rate, "-frames:v",
                                   std::to_string(src.frames), "-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                                   "-b:v", "25M", "-minrate", "25M", "-maxrate", "25M", "-bufsize", "9M"};
  // ffmpeg applies options to the output file that follows them, so the path has to come last.
  args.insert(args.end(), src.args.begin(), src.args.end());
  args.push_back(video);
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const size_t samples = mux_test::aes3_samples_for(src.rate, src.frames);
  std::vector<std::string> inputs = {video};
  std::vector<std::vector<uint8_t>> pcm;
  for (int a = 0; a < src.sounds; ++a) {
    const std::string file = dir.file("a" + std::to_string(a) + ".pcm");
    r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(440 * (a + 1)) + ":sample_rate=48000",
                            "-af", "atrim=end_sample=" + std::to_string(samples), "-f", src.pcm, "-ac", "1", file});
    ASSERT_TRUE(r.ok()) << r.err;
    // Read before any header is added, so pcm holds bare samples to compare the output tracks
    // with.
    pcm.push_back(zandu_test::read_file(file));
    ASSERT_EQ(pcm.back().size(), samples * (std::string(src.pcm) == "s24le" ? 3 : 2));
    if (std::string(src.pcm) == "s24le") {
      // Raw 24-bit samples are told from 16-bit ones by a mono stream header (sample size code 2).
      std::vector<uint8_t> with_header = {'A', 'E', 'S', '3', 12, 0x10, 0, 0};
      // The header goes into the input file only. The later comparison with pcm thus also proves
      // that its 8 bytes do not end up in the track.
      with_header.insert(with_header.end(), pcm.back().begin(), pcm.back().end());
      ASSERT_TRUE(zandu_test::write_file(file, with_header));
    }
    inputs.push_back(file);
  }
  mxf_m_settings s;
  // This call also fills in s, so it has to run before the job.
  ASSERT_STREQ(mxfMuxDefaults(&s, 0x10100), "Sony XDCAM HD, MXF Muxer");
  const std::string out = dir.file("out.mxf");
  ASSERT_EQ(mux_test::run_job(s, inputs, {out}), 0) << mux_test::last_message();

  // ffprobe: the frame count, duration and timecode of the input.
  const auto streams = zandu_test::probe_streams(out);
  // Inputs are given video first, so stream 0 is the video and stream a is sound a - 1. The count
  // must hold before the streams are indexed.
  ASSERT_EQ(streams.size(), size_t(1 + src.sounds));
  EXPECT_EQ(streams[0].at("codec_name"), "mpeg2video");
  EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), size_t(src.frames));
  const auto format = zandu_test::probe_format(out);
  // Any rate other than the first two is taken as 60000/1001; a new rate needs its own case.
  const double fps = std::string(src.rate) == "25" ? 25 : std::string(src.rate) == "30000/1001" ? 30000.0 / 1001 : 60000.0 / 1001;
  EXPECT_NEAR(std::stod(format.at("duration")), src.frames / fps, 0.05);
  // Compares hours, minutes and seconds only, leaving out the frame number and the separator
  // before it, which differs for drop-frame timecode.
  EXPECT_EQ(format.at("TAG:timecode").substr(0, 8), "00:00:00");
  for (int a = 1; a <= src.sounds; ++a) {
    EXPECT_EQ(streams[a].at("codec_name"), std::string("pcm_") + src.pcm);
    EXPECT_EQ(streams[a].at("channels"), "1");
  }
  // -c copy: the video from its first sequence header, and every channel's PCM.
  const auto es = zandu_test::read_file(video);
  auto copied = zandu_test::copy_stream_data(out, "0:v:0");
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(*copied == es) << copied->size() << " vs " << es.size();
  for (int a = 0; a < src.sounds; ++a) {
    auto back = zandu_test::copy_stream_data(out, "0:a:" + std::to_string(a));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == pcm[a]) << a << ": " << back->size() << " vs " << pcm[a].size();
  }
  if (zandu_test::peer_available("mediainfo")) {
    const std::string info = zandu_test::mediainfo(out);
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
  }

  // The structure, read independently.
  const auto file = zandu_test::read_file(out);
  const auto l = mux_test::read_layout(file, 512);
  for (const auto& e : l.walk.errors) ADD_FAILURE() << e;
  mux_test::expect_references_resolve(l);
  EXPECT_GE(l.source_ids.size(), size_t(2 + src.sounds));
  EXPECT_EQ(l.edit_units, uint64_t(src.frames));
  ASSERT_GE(l.partitions.size(), 3u);
  // Kind 2 is a header partition and kind 4 the footer, which must be the last one.
  EXPECT_EQ(l.partitions.front().kind, 2);
  EXPECT_EQ(l.partitions.back().kind, 4);
  // Each partition must state its own offset, that of the one before it and that of the footer.
  // The header has none before it and states 0.
  uint64_t previous = 0;
  for (const auto& p : l.partitions) {
    EXPECT_EQ(p.this_partition, p.at);
    EXPECT_EQ(p.previous, previous);
    EXPECT_EQ(p.footer, l.partitions.back().at);
    previous = p.at;
  }
  // The random index pack must list every partition, in file order.
  ASSERT_EQ(l.rip.size(), l.partitions.size());
  for (size_t i = 0; i < l.rip.size(); ++i) EXPECT_EQ(l.rip[i].second, l.partitions[i].at);
  // An index entry per edit unit, with ffprobe's picture types; partitions cut at the first
  // GOP after 228 (25 Hz) or 285 units.
  std::vector<mux_test::Index> entries;
  for (const auto& seg : l.segments) entries.insert(entries.end(), seg.begin(), seg.end());
  ASSERT_EQ(entries.size(), size_t(src.frames));
  // Probed from the input rather than the output, so the index flags are checked against a source
  // the muxer did not write. Packets come in coded order, as the index entries do.
  const auto frames = zandu_test::probe_packets(video, "v:0", {"-show_entries", "packet=flags"});
  size_t keys = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool key = frames[i].at("flags").find('K') != std::string::npos;
    EXPECT_EQ((entries[i].flags & 0x40) != 0, key) << i;
    keys += key;
  }
  // Guards against a pass in which no picture was a key picture on either side.
  EXPECT_GT(keys, 0u);
  const uint64_t limit = std::string(src.rate) == "25" ? 228 : 285;
  // A source this short need not fill a partition, and the test ends here for it. Checks meant for
  // all sources belong above this line.
  if (src.frames < 240) return;
  ASSERT_GE(l.segment_starts.size(), 2u);
  // The last segment is left out because it holds whatever remains and may be short.
  for (size_t k = 0; k + 1 < l.segment_starts.size(); ++k) {
    const uint64_t units = l.segment_starts[k + 1] - l.segment_starts[k];
    // Cuts fall on GOP starts, so the length can't be exact. At 25 Hz the bounds allow 217 to 243
    // units, at the other rates 274 to 300.
    EXPECT_GT(units, limit - 12);
    EXPECT_LE(units, limit + 15);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, XdcamFile, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

}  // namespace
