// XDCAM jobs whose inputs are out of the ordinary: 4:2:2 video at main and high level.
#include "mux_test_util.h"

namespace {

std::string make_video(zandu_test::TempDir& dir, const std::string& size, const std::string& rate, int frames,
                       const std::string& pix_fmt) {
  const std::string video = dir.file("v.m2v");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-frames:v",
                               std::to_string(frames), "-c:v", "mpeg2video", "-pix_fmt", pix_fmt, "-g", "12", "-bf",
                               "2", "-b:v", "4M", video});
  EXPECT_TRUE(r.ok()) << r.err;
  return video;
}

std::string make_pcm(zandu_test::TempDir& dir, int n, size_t samples) {
  const std::string file = dir.file("a" + std::to_string(n) + ".pcm");
  const std::string tone = "sine=frequency=" + std::to_string(440 * (n + 1)) + ":sample_rate=48000";
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", tone, "-af", "atrim=end_sample=" + std::to_string(samples), "-f",
                               "s16le", "-ac", "1", file});
  EXPECT_TRUE(r.ok()) << r.err;
  return file;
}

// The value of local tag `tag` in the first set of the file that carries it.
std::vector<uint8_t> local_item(const std::vector<uint8_t>& f, const mux_test::Layout& l, uint32_t tag) {
  for (const auto& it : l.walk.items) {
    if (it.key[4] != 0x02 || it.key[5] != 0x53) continue;
    const uint8_t* v = f.data() + it.value_offset;
    for (uint64_t at = 0; at + 4 <= it.length;) {
      const uint32_t t = uint32_t(mux_test::be(v + at, 2)), len = uint32_t(mux_test::be(v + at + 2, 2));
      if (t == tag) return std::vector<uint8_t>(v + at + 4, v + at + 4 + len);
      at += 4 + len;
    }
  }
  return {};
}

// The picture essence coding label and ProfileAndLevel follow the stream's profile and level.
struct Profile {
  const char* name;
  const char* size;
  const char* pix_fmt;
  const char* mediainfo;      // Format_Profile of the video, empty: not asked
  uint8_t profile_and_level;  // of the MPEG video descriptor
  uint8_t coding[3];          // bytes 12 to 14 of the picture essence coding label
};
const Profile kProfiles[] = {
    {"p422_main", "352x288", "yuv422p", "4:2:2@Main", 0x85, {0x01, 0x02, 0x03}},
    {"p422_high", "736x96", "yuv422p", "4:2:2@High", 0x82, {0x01, 0x04, 0x03}},
    {"p420", "352x288", "yuv420p", "", 0x44, {0x01, 0x03, 0x03}},
};
void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

class XdcamProfile : public testing::TestWithParam<Profile> {};

TEST_P(XdcamProfile, DescriptorNamesTheStreamsProfile) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Profile& p = GetParam();
  zandu_test::TempDir dir;
  const int frames = 6;
  const std::string video = make_video(dir, p.size, "25", frames, p.pix_fmt);
  const std::string sound = make_pcm(dir, 0, mux_test::aes3_samples_for("25", frames));
  mxf_m_settings s;
  mxfMuxDefaults(&s, 0x10100);
  const std::string out = dir.file("out.mxf");
  ASSERT_EQ(mux_test::run_job(s, {video, sound}, {out}), 0) << mux_test::last_message();
  const auto file = zandu_test::read_file(out);
  const auto l = mux_test::read_layout(file, 512);
  for (const auto& e : l.walk.errors) ADD_FAILURE() << e;
  EXPECT_EQ(local_item(file, l, 0x8009), std::vector<uint8_t>{p.profile_and_level});
  const auto coding = local_item(file, l, 0x3201);
  ASSERT_EQ(coding.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(coding.begin() + 12, coding.begin() + 15),
            std::vector<uint8_t>(p.coding, p.coding + 3));
  const auto streams = zandu_test::probe_streams(out);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].at("profile"), std::string(p.pix_fmt) == "yuv422p" ? "4:2:2" : "Main");
  EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), size_t(frames));
  if (*p.mediainfo && zandu_test::peer_available("mediainfo")) {
    EXPECT_EQ(zandu_test::mediainfo_inform(out, "Video;%Format_Profile%"), p.mediainfo);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, XdcamProfile, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<Profile>& i) { return std::string(i.param.name); });

}  // namespace
