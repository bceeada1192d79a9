// P2 DVCPRO in file mode: ffmpeg-made DV and mono AES3 into one OP-Atom file per stream, each
// read back by ffprobe and ffmpeg -c copy byte for byte.
#include "mux_test_util.h"

namespace {

// Each row describes a picture format from which ffmpeg makes a DV file, joined by two mono PCM
// files of matching length. The test runs every row twice, with a clip name given and with an
// empty one, and expects three files in the order of the inputs: picture, then the two sounds.
// Each file is checked alone for structure and essence, while package identifiers are pooled over
// the three, since a reference may name a package held in another file. A separate test runs a job
// without picture.
struct Source {
  const char* name;
  std::vector<std::string> video;  // ffmpeg arguments of the picture
  const char* rate;
  uint32_t frame_bytes;
  const char* timecode;
};

// The size has to stay the second argument of each row, because the test also builds the testsrc2
// source from video[1]. frame_bytes is the size of one whole DV frame, sound and subcode space
// included.
const Source kSources[] = {
    {"dvcpro25", {"-s", "720x576", "-pix_fmt", "yuv411p"}, "25", 144000, nullptr},
    {"dvcpro50", {"-s", "720x576", "-pix_fmt", "yuv422p"}, "25", 288000, nullptr},
    {"ntsc_drop", {"-s", "720x480", "-pix_fmt", "yuv411p"}, "30000/1001", 120000, "01:00:00;02"},
    {"hd1080i", {"-s", "1440x1080", "-pix_fmt", "yuv422p", "-flags", "+ildct"}, "25", 576000, nullptr},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// Puts a zero byte before each character, which is big-endian UTF-16 for ASCII text only: "ABC"
// becomes 00 41 00 42 00 43.
std::vector<uint8_t> utf16(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(0), v.push_back(uint8_t(c));
  return v;
}

bool contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class P2File : public testing::TestWithParam<Source> {};

TEST_P(P2File, AnOpAtomFilePerStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Source& src = GetParam();
  const int frames = 10;
  zandu_test::TempDir dir;
  const std::string dv = dir.file("v.dv");
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + src.video[1] + ":rate=" + src.rate,
                                   "-frames:v", std::to_string(frames), "-an"};
  args.insert(args.end(), src.video.begin(), src.video.end());
  args.insert(args.end(), {"-c:v", "dvvideo"});
  if (src.timecode) args.insert(args.end(), {"-timecode", src.timecode});
  args.insert(args.end(), {"-f", "dv", dv});
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto dv_bytes = zandu_test::read_file(dv);
  // Confirms that ffmpeg chose the intended DV variant before anything is multiplexed: ten
  // ntsc_drop frames must be 1,200,000 bytes.
  ASSERT_EQ(dv_bytes.size(), size_t(frames) * src.frame_bytes);
  // Ten frames take 19,200 samples at 25 frames a second and 8008 x 10 / 5 = 16,016 at 30000/1001.
  // Multiplying before dividing keeps the integer result exact when frames is a multiple of five.
  const size_t samples = std::string(src.rate) == "25" ? frames * 1920 : 8008 * frames / 5;
  std::vector<std::string> inputs = {dv};
  std::vector<std::vector<uint8_t>> pcm;
  for (int a = 0; a < 2; ++a) {
    const std::string file = dir.file("a" + std::to_string(a) + ".pcm");
    // The tones differ, 300 and 600 Hz, so swapped sound files would fail the comparison.
    r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 * (a + 1)) + ":sample_rate=48000",
                            "-af", "atrim=end_sample=" + std::to_string(samples), "-f", "s16le", "-ac", "1", file});
    ASSERT_TRUE(r.ok()) << r.err;
    pcm.push_back(zandu_test::read_file(file));
    inputs.push_back(file);
  }
  // The clip name given (ABC), and one derived from the clip number and the material UMID
  // (the XOR of its material words is 1,290: "ZU").
  uint8_t umid[32] = {0x06, 0x0A, 0x2B, 0x34};
  // Read as a little-endian word these bytes are 0x050A, or 1,290 = 35 x 36 + 30. In base 36, with
  // A to Z after the digits, 35 is Z and 30 is U.
  umid[16] = 0x0A, umid[17] = 0x05;
  for (const char* given : {"ABC", ""}) {
    mxf_m_settings s;
    ASSERT_STREQ(mxfMuxDefaults(&s, 0x11000), "Panasonic P2 DVCPRO, MXF Muxer");
    s.clip_name = given;
    s.file_number = 7;
    s.material_umid = umid;
    // Counting 30 a second, the timecode is frame 3,600 x 30 + 2 = 108,002. Drop-frame skips two
    // numbers in 54 of the hour's 60 minutes, 108 in all, which leaves 107,894.
    if (src.timecode) s.start_timecode = 107894;  // 01:00:00;02 in drop-frame counting
    std::vector<std::string> outputs;
    // The prefix g or d keeps the files of the two runs apart.
    for (int o = 0; o < 3; ++o) outputs.push_back(dir.file(std::string(*given ? "g" : "d") + std::to_string(o) + ".mxf"));
    ASSERT_EQ(mux_test::run_job(s, inputs, outputs), 0) << mux_test::last_message();
    // A given name stands alone; the derived one starts with file_number padded to four digits.
    const std::string name = *given ? "ABC" : "0007ZU";
    mux_test::Layout clip;  // the packages and references of the three files together
    for (int o = 0; o < 3; ++o) {
      SCOPED_TRACE(outputs[o]);
      const auto bytes = zandu_test::read_file(outputs[o]);
      EXPECT_TRUE(contains(bytes, utf16(name)));
      const auto l = mux_test::read_layout(bytes, 1);
      for (const auto& e : l.walk.errors) ADD_FAILURE() << e;
      clip.package_ids.insert(clip.package_ids.end(), l.package_ids.begin(), l.package_ids.end());
      clip.source_ids.insert(clip.source_ids.end(), l.source_ids.begin(), l.source_ids.end());
      // Asserted, since the next checks index partitions 1 and 2.
      ASSERT_EQ(l.partitions.size(), 3u);
      // The second partition is expected at the same place for every source and for picture and
      // sound alike.
      EXPECT_EQ(l.partitions[1].at, 32620u);
      EXPECT_EQ(l.partitions[2].previous, l.partitions[1].at);
      // Every file names all the clip's tracks; ffprobe shows those held elsewhere as data.
      const auto all = zandu_test::probe_streams(outputs[o]);
      ASSERT_EQ(all.size(), 3u);
      std::vector<zandu_test::Fields> streams;
      for (const auto& st : all)
        if (st.at("codec_type") != "data") streams.push_back(st);
      ASSERT_EQ(streams.size(), 1u);
      // The stream is picked by the index ffprobe reports, because the track a file really holds
      // need not be its first.
      auto back = zandu_test::copy_stream_data(outputs[o], "0:" + streams[0].at("index"));
      ASSERT_TRUE(back.has_value());
      if (o == 0) {
        EXPECT_EQ(streams[0].at("codec_name"), "dvvideo");
        EXPECT_EQ(zandu_test::probe_frames(outputs[o], "v:0").size(), size_t(frames));
        EXPECT_TRUE(*back == dv_bytes) << back->size();
        // The timecode track starts at the settings' start; the stream's DV timecode gives its
        // drop-frame counting.
        EXPECT_EQ(zandu_test::probe_format(outputs[o]).at("TAG:timecode"), src.timecode ? src.timecode : "00:00:00:00");
      } else {
        EXPECT_EQ(streams[0].at("codec_name"), "pcm_s16le");
        // Output 0 is the picture, so output 2 is compared with pcm[1].
        EXPECT_TRUE(*back == pcm[o - 1]) << back->size() << " vs " << pcm[o - 1].size();
      }
      if (zandu_test::peer_available("mediainfo")) {
        const std::string info = zandu_test::mediainfo(outputs[o]);
        EXPECT_NE(info.find("OP-Atom"), std::string::npos) << info;
      }
    }
    // One material package (written in each file) and a file package per file.
    std::sort(clip.package_ids.begin(), clip.package_ids.end());
    // unique removes only neighbours, hence the sort. The shared material package occurs three
    // times, so six identifiers come down to four.
    clip.package_ids.erase(std::unique(clip.package_ids.begin(), clip.package_ids.end()), clip.package_ids.end());
    mux_test::expect_references_resolve(clip, 4);
  }
}

// A P2 job of sound alone: each AES3 stream still gets its file, its duration in samples.
TEST(P2SoundOnly, EveryStreamGetsItsFile) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  std::vector<std::string> inputs, outputs;
  std::vector<std::vector<uint8_t>> pcm;
  for (int a = 0; a < 2; ++a) {
    inputs.push_back(dir.file("a" + std::to_string(a) + ".pcm"));
    outputs.push_back(dir.file("o" + std::to_string(a) + ".mxf"));
    // The lengths are 30,000 and 30,001 samples, neither a multiple of 1,920, so a duration
    // rounded to picture frames would be noticed.
    auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000", "-af",
                                 "atrim=end_sample=" + std::to_string(30000 + a), "-f", "s16le", "-ac", "1",
                                 inputs.back()});
    ASSERT_TRUE(r.ok()) << r.err;
    pcm.push_back(zandu_test::read_file(inputs.back()));
  }
  mxf_m_settings s;
  mxfMuxDefaults(&s, 100);
  ASSERT_EQ(mux_test::run_job(s, inputs, outputs), 0) << mux_test::last_message();
  for (int o = 0; o < 2; ++o) {
    std::string index;
    for (const auto& st : zandu_test::probe_streams(outputs[o])) {
      if (st.at("codec_type") != "audio") continue;
      index = st.at("index");
      EXPECT_EQ(st.at("duration_ts"), std::to_string(30000 + o));
    }
    // The index stays empty when ffprobe lists no audio stream, which stops the test before the
    // copy.
    ASSERT_NE(index, "");
    EXPECT_EQ(zandu_test::copy_stream_data(outputs[o], "0:" + index), pcm[o]);
  }
}

// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, P2File, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

}  // namespace
