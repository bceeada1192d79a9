// XDCAM jobs whose inputs are out of the ordinary: 4:2:2 video at main and high level, sound
// that ends before the video, and jobs without video.
#include "mux_test_util.h"

namespace {

// Encodes a synthetic test pattern to MPEG-2 with a GOP of 12 and two B pictures between
// references. The file name is fixed, so a TempDir holds one video. EXPECT is used because ASSERT
// can't return from a function with a result: on a failed encode the path still comes back and the
// caller runs on.
std::string make_video(zandu_test::TempDir& dir, const std::string& size, const std::string& rate, int frames,
                       const std::string& pix_fmt) {
  const std::string video = dir.file("v.m2v");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-frames:v",
                               std::to_string(frames), "-c:v", "mpeg2video", "-pix_fmt", pix_fmt, "-g", "12", "-bf",
                               "2", "-b:v", "4M", video});
  EXPECT_TRUE(r.ok()) << r.err;
  return video;
}

// Writes exactly `samples` mono 16-bit samples, so the file is 2 * samples bytes. n picks both the
// file name and the pitch (0 gives 440 Hz, 1 gives 880 Hz), so tracks that were swapped in the
// output would not compare equal.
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
    // Only local sets with 2-byte tags and 2-byte lengths are parsed; other keys would be misread
    // by the loop below.
    if (it.key[4] != 0x02 || it.key[5] != 0x53) continue;
    const uint8_t* v = f.data() + it.value_offset;
    // Each item is tag, length, value. The bound keeps the 4-byte tag and length inside the set. A
    // tag found nowhere gives an empty vector, which callers see as a mismatch or a wrong size.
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
// make_video passes no profile or level, so the encoder derives them from raster and chroma
// format. 736 is just past the 720 columns of main level and 1504 just past the 1440 of High 1440,
// while 96 lines keep the encodes small. Changing a size can therefore change the expected values
// in its row.
const Profile kProfiles[] = {
    {"p422_main", "352x288", "yuv422p", "4:2:2@Main", 0x85, {0x01, 0x02, 0x03}},
    {"p422_high", "736x96", "yuv422p", "4:2:2@High", 0x82, {0x01, 0x04, 0x03}},
    {"p420_main", "352x288", "yuv420p", "Main@Main", 0x48, {0x01, 0x01, 0x11}},
    {"p420_high1440", "736x96", "yuv420p", "Main@High 1440", 0x46, {0x01, 0x05, 0x03}},
    {"p420_high", "1504x96", "yuv420p", "Main@High", 0x44, {0x01, 0x03, 0x03}},
};
// Found by googletest through the argument's namespace; without it a failing parameter is printed
// as raw bytes.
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
  // Must stop the test here: the label is absent or malformed if this fails, and the iterators
  // below would run past its end.
  ASSERT_EQ(coding.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(coding.begin() + 12, coding.begin() + 15),
            std::vector<uint8_t>(p.coding, p.coding + 3));
  const auto streams = zandu_test::probe_streams(out);
  ASSERT_FALSE(streams.empty());
  // Compares the profile without its level, so the three 4:2:0 rows all expect "Main"; the level
  // is covered by the descriptor checks above.
  EXPECT_EQ(streams[0].at("profile"), std::string(p.pix_fmt) == "yuv422p" ? "4:2:2" : "Main");
  EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), size_t(frames));
  if (*p.mediainfo && zandu_test::peer_available("mediainfo")) {
    EXPECT_EQ(zandu_test::mediainfo_inform(out, "Video;%Format_Profile%"), p.mediainfo);
  }
}

// The row name becomes the test name's suffix, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, XdcamProfile, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<Profile>& i) { return std::string(i.param.name); });

// Sound that ends before the video is padded with silence to the video's end: every picture
// is written, and every index entry points at a written picture.
struct ShortSound {
  const char* name;
  const char* rate;
  int frames;
  std::vector<size_t> sounds;  // samples of each sound input
};
// The sounds end at a unit boundary (half), 700 samples into the unit after the 17th beside a
// full-length track (mid_unit), 5 samples past 11 units (ntsc), and before the first unit is full
// (no_whole_unit: 1000 samples, where a 25 Hz picture spans 48000 / 25 = 1920).
const ShortSound kShortSounds[] = {
    {"half", "25", 60, {mux_test::aes3_samples_for("25", 30)}},
    {"mid_unit", "25", 30, {mux_test::aes3_samples_for("25", 30), mux_test::aes3_samples_for("25", 17) + 700}},
    {"ntsc", "30000/1001", 32,
     {mux_test::aes3_samples_for("30000/1001", 11) + 5, mux_test::aes3_samples_for("30000/1001", 32)}},
    {"no_whole_unit", "25", 14, {1000}},
};
void PrintTo(const ShortSound& s, std::ostream* os) { *os << s.name; }

class XdcamShortSound : public testing::TestWithParam<ShortSound> {};

TEST_P(XdcamShortSound, EveryPictureIsWritten) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const ShortSound& c = GetParam();
  zandu_test::TempDir dir;
  const std::string video = make_video(dir, "352x288", c.rate, c.frames, "yuv420p");
  std::vector<std::string> inputs = {video};
  std::vector<std::vector<uint8_t>> pcm;
  for (size_t a = 0; a < c.sounds.size(); ++a) {
    inputs.push_back(make_pcm(dir, int(a), c.sounds[a]));
    pcm.push_back(zandu_test::read_file(inputs.back()));
    // The expected padding below starts from this exact length, so a wrong trim must end the test
    // here.
    ASSERT_EQ(pcm.back().size(), c.sounds[a] * 2);
  }
  mxf_m_settings s;
  mxfMuxDefaults(&s, 0x10100);
  const std::string out = dir.file("out.mxf");
  // Cleared so that the check after the job sees only this job's messages: padding short sound
  // must succeed without reporting anything.
  mux_test::messages().clear();
  ASSERT_EQ(mux_test::run_job(s, inputs, {out}), 0) << mux_test::last_message();
  EXPECT_TRUE(mux_test::messages().empty()) << mux_test::last_message();

  EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), size_t(c.frames));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  EXPECT_EQ(err.find("out of bounds"), std::string::npos) << err;
  auto copied = zandu_test::copy_stream_data(out, "0:v:0");
  ASSERT_TRUE(copied.has_value());
  // The video must come back byte for byte. Comparing inside EXPECT_TRUE avoids dumping both
  // buffers on failure.
  EXPECT_TRUE(*copied == zandu_test::read_file(video));
  // Each sound as given, then silence to the video's end, unit by unit in the cadence.
  const size_t total = mux_test::aes3_samples_for(c.rate, c.frames);
  for (size_t a = 0; a < pcm.size(); ++a) {
    auto back = zandu_test::copy_stream_data(out, "0:a:" + std::to_string(a));
    ASSERT_TRUE(back.has_value());
    std::vector<uint8_t> expected = pcm[a];
    // Zero bytes are silence in signed PCM. For no_whole_unit the 1000 samples grow to 14 * 1920 =
    // 26880. This only pads while no sound is longer than the video; a longer one would be cut
    // here.
    expected.resize(total * 2, 0);
    EXPECT_TRUE(*back == expected) << a << ": " << back->size() << " vs " << expected.size();
    // One packet per picture is expected. At 30000/1001 a picture spans 1601.6 samples, so unit
    // sizes have to vary and are compared picture by picture; a correct total alone would not
    // prove the cadence.
    const auto units = zandu_test::probe_packets(out, "a:" + std::to_string(a), {"-show_entries", "packet=size"});
    ASSERT_EQ(units.size(), size_t(c.frames)) << a;
    for (int f = 0; f < c.frames; ++f)
      EXPECT_EQ(units[f].at("size"), std::to_string(mux_test::aes3_unit_samples(c.rate, f) * 2)) << a << " " << f;
  }
  const auto file = zandu_test::read_file(out);
  const auto l = mux_test::read_layout(file, 512);
  for (const auto& e : l.walk.errors) ADD_FAILURE() << e;
  EXPECT_EQ(l.edit_units, uint64_t(c.frames));
  std::vector<mux_test::Index> entries;
  for (const auto& seg : l.segments) entries.insert(entries.end(), seg.begin(), seg.end());
  ASSERT_EQ(entries.size(), size_t(c.frames));
  // Entry i plus its temporal offset names the entry of another picture, so the sum must stay
  // within 0 to frames - 1. With 14 pictures, an offset of +1 on entry 13 would point at picture
  // 14, which does not exist.
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_GE(int64_t(i) + entries[i].temporal, 0) << i;
    EXPECT_LT(int64_t(i) + entries[i].temporal, c.frames) << i;
  }
  // The file lasts as long as its video.
  const auto format = zandu_test::probe_format(out);
  // Knows only the two rates used in kShortSounds; a row with another rate needs its own case.
  const double fps = std::string(c.rate) == "25" ? 25 : 30000.0 / 1001;
  // The tolerance is a little over one 25 Hz picture (0.04 s); the exact count is checked by the
  // frame and index tests above.
  EXPECT_NEAR(std::stod(format.at("duration")), c.frames / fps, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Cases, XdcamShortSound, testing::ValuesIn(kShortSounds),
                         [](const testing::TestParamInfo<ShortSound>& i) { return std::string(i.param.name); });

// Jobs without video fail as a job of one sound input does: the same message, result 1.
TEST(XdcamWithoutVideo, FailsAsOneSoundInputDoes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string a0 = make_pcm(dir, 0, 48000), a1 = make_pcm(dir, 1, 48000);
  const std::string text = dir.file("notes.txt");
  std::string words;
  // Makes about 95 kB of plain text, to stand in for an input that is neither video nor sound.
  for (int i = 0; i < 4000; ++i) words += "not a media stream " + std::to_string(i) + "\n";
  ASSERT_TRUE(zandu_test::write_file(text, words.data(), words.size()));
  mxf_m_settings s;
  mxfMuxDefaults(&s, 0x10100);
  mux_test::messages().clear();
  // The reference case: its message is copied before the list is cleared again, and the jobs below
  // are held to the same text.
  ASSERT_EQ(mux_test::run_job(s, {a0}, {dir.file("one.mxf")}), 1);
  const std::string single = mux_test::last_message();
  // rfind with position 0 is a prefix test.
  ASSERT_EQ(single.rfind("M418:", 0), 0u) << single;
  // Covers two sounds, and the text file before, after and behind several sounds, so input order
  // must not change the outcome.
  const std::vector<std::vector<std::string>> jobs = {{a0, a1}, {text, a0}, {a0, text}, {a0, a1, text}};
  for (size_t j = 0; j < jobs.size(); ++j) {
    // Without this, a job that reported nothing would leave the previous job's identical message
    // in place and pass.
    mux_test::messages().clear();
    EXPECT_EQ(mux_test::run_job(s, jobs[j], {dir.file("job" + std::to_string(j) + ".mxf")}), 1) << j;
    EXPECT_EQ(mux_test::last_message(), single) << j;
  }
}

}  // namespace
