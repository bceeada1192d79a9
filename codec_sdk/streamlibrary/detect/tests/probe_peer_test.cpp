// Each format's probe on ffmpeg-made elementary streams: recognised, with the fields ffprobe
// reports and the configuration bytes of the format; mediainfo names the same format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "peer_streams.h"
#include "spl/descriptors.h"

using namespace spl_detect_test;

namespace {

// Offsets of the 00 00 01 start codes in a block.
std::vector<size_t> StartCodes(const uint8_t* d, size_t n) {
  // A block shorter than three bytes gives an empty list. For 00 00 00 01 the offset is that of
  // the second zero, so the extra leading zero of a four-byte code is not counted as part of it.
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 <= n; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) at.push_back(i);
  return at;
}

// The text has to hold a slash, as ffprobe writes it: "30000/1001" gives about 29.97 and "25/1"
// gives 25.
double Rate(const std::string& fraction) {
  const auto slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// Constrained Baseline shares the value 66 with Baseline. A name not listed gives -1, which no
// 8-bit profile_idc equals, so an unexpected profile fails the comparison.
int H264ProfileIdc(const std::string& name) {
  if (name == "Baseline" || name == "Constrained Baseline") return 66;
  if (name == "Main") return 77;
  if (name == "High") return 100;
  return -1;
}

// The configuration bytes lie in the block, are followed by a start code, and hold the
// start codes `codes` (the byte after each) and no other.
void ExpectConfig(const SPL::BaseStreamDetector& d, const Bytes& block, std::vector<uint8_t> codes) {
  // An ASSERT here leaves only this helper; the calling test records the failure and goes on.
  ASSERT_NE(d.GetConfigData(), nullptr);
  const uint8_t* c = d.GetConfigData();
  const uint32_t n = d.GetConfigSize();
  // The search compares contents, not addresses, so the configuration may be a copy. The first
  // place where the bytes occur is the one checked.
  const auto it = std::search(block.begin(), block.end(), c, c + n);
  ASSERT_NE(it, block.end());
  const size_t end = size_t(it - block.begin()) + n;
  // The next check reads three bytes after the configuration, so they must lie in the block.
  ASSERT_LE(end + 3, block.size());
  // Both 00 00 01 and 00 00 00 pass, because a four-byte start code has one more zero in front.
  EXPECT_TRUE(block[end] == 0 && block[end + 1] == 0 && (block[end + 2] == 1 || block[end + 2] == 0));
  std::vector<uint8_t> found;
  // A start code with no byte after it is entered as 0 instead of being read past the end. Order
  // and repeats count in the comparison: a second sequence header would fail it.
  for (size_t at : StartCodes(c, n)) found.push_back(at + 3 < n ? c[at + 3] : 0);
  EXPECT_EQ(found, codes);
}

}  // namespace

class ProbePeer : public ::testing::TestWithParam<std::string> {};

TEST_P(ProbePeer, RecognisesTheStreamWithFfprobesFields) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string name = GetParam();
  const std::string file = PeerFile(name);
  ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << name;
  Bytes block = zandu_test::read_file(file);
  // The probe sees at most this much of the stream, often ending inside a frame, while ffprobe and
  // mediainfo read the whole file.
  if (block.size() > 131071) block.resize(131071);
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_EQ(streams.size(), 1u);
  const zandu_test::Fields& s = streams[0];
  const uint8_t* d = block.data();
  const uint32_t n = uint32_t(block.size());
  // Left empty, this skips the mediainfo comparison at the end.
  std::string mediaFormat;

  if (name == "mpeg1video" || name == "mpeg2video") {
    SPL_VES::VESStreamDetector ves;
    ASSERT_TRUE(ves.Detect(d, n));
    EXPECT_TRUE(ves.IsDetected());
    const bool mpeg2 = name == "mpeg2video";
    EXPECT_EQ(mpeg2, ves.seqExt.IsValid());
    // The shift binds tighter than the OR, so the extension supplies the bits above the 12-bit
    // header value: value 4 with extension 1 gives 4100. In MPEG-1, which has no extension, that
    // field must be 0 for the size to match.
    const int w = ves.seqHdr.horizontal_size_value | ves.seqExt.horizontal_size_extension << 12;
    const int h = ves.seqHdr.vertical_size_value | ves.seqExt.vertical_size_extension << 12;
    EXPECT_EQ(std::to_string(w), s.at("width"));
    EXPECT_EQ(std::to_string(h), s.at("height"));
    double rate = ves.seqHdr.frameRate;
    // Both extension fields are stored less one or as zero for no change: 25 with n = 1 and d = 0
    // becomes 50, and two zeros leave the rate as it was.
    if (mpeg2) rate = rate * (ves.seqExt.frame_rate_extension_n + 1) / (ves.seqExt.frame_rate_extension_d + 1);
    EXPECT_NEAR(rate, Rate(s.at("r_frame_rate")), 1e-6);
    if (mpeg2) {
      static const char* kProfiles[8] = {"", "High", "Spatially Scalable", "SNR Scalable", "Main", "Simple", "", ""};
      // Bits 4 to 6 are the profile and the low four bits the level: 0x48 gives index 4, "Main",
      // and level 8.
      EXPECT_EQ(kProfiles[(ves.seqExt.profile_and_level_indication >> 4) & 7], s.at("profile"));
      EXPECT_EQ(std::to_string(ves.seqExt.profile_and_level_indication & 15), s.at("level"));
      // MPEG-2 needs the sequence extension (B5) along with the sequence header (B3); MPEG-1 has
      // the header alone.
      ExpectConfig(ves, block, {0xB3, 0xB5});
    } else {
      ExpectConfig(ves, block, {0xB3});
    }
    ASSERT_NE(ves.resume, nullptr);
    // Parsing resumed from this point meets the sequence header again, since the same bytes stand
    // there.
    EXPECT_EQ(std::memcmp(ves.resume, ves.GetConfigData(), ves.GetConfigSize()), 0);
    mediaFormat = "MPEG Video";
  } else if (name == "h264") {
    SPL_H264::H264StreamDescriptor h264;
    ASSERT_TRUE(h264.Detect(d, n));
    const auto& sps = h264.seqParSet;
    // This is 1 for frame-only streams and 2 otherwise, when a map unit covers two macroblock
    // rows.
    const int frameMbs = 2 - sps.frame_mbs_only_flag;
    const int w =
        int(sps.pic_width_in_mbs_minus1 + 1) * 16 - 2 * int(sps.frame_crop_left_offset + sps.frame_crop_right_offset);
    // Cropping counts in chroma rows, hence the 2. With frameMbs 1, 68 map units make 1088 rows
    // and a bottom crop of 4 takes off 8, giving 1080; with frameMbs 2, 34 units and a crop of 2
    // give the same.
    const int h = frameMbs * int(sps.pic_height_in_map_units_minus1 + 1) * 16 -
                  2 * frameMbs * int(sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
    EXPECT_EQ(std::to_string(w), s.at("width"));
    EXPECT_EQ(std::to_string(h), s.at("height"));
    // Checked first because the next line divides by it. The duration is in units of 100 ns, so 25
    // frames a second is 400000; the wider tolerance leaves room for durations rounded to whole
    // units.
    ASSERT_GT(sps.GetFrameDuration(), 0u);
    EXPECT_NEAR(1e7 / sps.GetFrameDuration(), Rate(s.at("r_frame_rate")), 1e-3);
    EXPECT_EQ(sps.profile_idc, H264ProfileIdc(s.at("profile")));
    EXPECT_EQ(std::to_string(sps.level_idc), s.at("level"));
    EXPECT_TRUE(h264.slice.IsValid());
    ASSERT_NE(h264.GetConfigData(), nullptr);
    // The sequence set through the picture set: units of types 7 and 8 only.
    std::vector<uint8_t> types;
    // The low five bits of the byte after a start code are the unit type: 0x67 gives 7 and 0x68
    // gives 8.
    for (size_t at : StartCodes(h264.GetConfigData(), h264.GetConfigSize()))
      types.push_back(h264.GetConfigData()[at + 3] & 0x1F);
    EXPECT_EQ(types, (std::vector<uint8_t>{7, 8}));
    // The list of types would also pass with stray bytes in front, so the first byte is checked to
    // be a zero.
    EXPECT_EQ(h264.GetConfigData()[0], 0);
    mediaFormat = "AVC";
  } else if (name == "mpeg4") {
    SPL_MPEG4::MPEG4StreamDescriptor mp4v;
    ASSERT_TRUE(mp4v.Detect(d, n));
    EXPECT_EQ(std::to_string(mp4v.vol.video_object_layer_width), s.at("width"));
    EXPECT_EQ(std::to_string(mp4v.vol.video_object_layer_height), s.at("height"));
    // Ticks per second over ticks per picture: 30000 and 1001 give 29.97. The cast keeps the
    // division from being cut to 29. Without a fixed rate the tick rate itself is compared.
    const double rate = mp4v.vol.fixed_vop_rate
                            ? double(mp4v.vol.vop_time_increment_resolution) / mp4v.vol.fixed_vop_time_increment
                            : mp4v.vol.vop_time_increment_resolution;
    EXPECT_NEAR(rate, Rate(s.at("r_frame_rate")), 1e-6);
    // A video object layer may use any start code from 0x20 to 0x2F, so the code is taken from the
    // configuration and then required to be the only one in it.
    const uint8_t volCode = mp4v.GetConfigData()[3];
    EXPECT_GE(volCode, 0x20);
    EXPECT_LE(volCode, 0x2F);
    ExpectConfig(mp4v, block, {volCode});
    mediaFormat = "MPEG-4 Visual";
  } else if (name == "h263") {
    SPL_H263::H263StreamDescriptor h263;
    ASSERT_TRUE(h263.Detect(d, n));
    EXPECT_EQ(std::to_string(h263.picture.GetWidth()), s.at("width"));
    EXPECT_EQ(std::to_string(h263.picture.GetHeight()), s.at("height"));
    // H.263 pictures do not begin with 00 00 01, so ExpectConfig does not fit here; the picture
    // must be found at the very start of the block.
    EXPECT_EQ(h263.resume, d);
    EXPECT_GT(h263.GetConfigSize(), 0u);
    // mediainfo does not read raw H.263: no format to compare.
  } else if (name == "mp2" || name == "mp3") {
    SPL_AES::AESStreamDescriptor aes;
    ASSERT_TRUE(aes.Detect(d, n, true));
    EXPECT_EQ(aes.firstFrame, d);
    EXPECT_EQ(std::to_string(aes.header.samplingRate), s.at("sample_rate"));
    EXPECT_EQ(std::to_string(aes.header.GetChannels()), s.at("channels"));
    // This is the code in the header, not the layer number: 2 stands for Layer II and 1 for Layer
    // III.
    EXPECT_EQ(aes.header.layer, name == "mp2" ? 2u : 1u);
    mediaFormat = "MPEG Audio";
  } else if (name == "ac3") {
    SPL_AC3::AC3StreamDescriptor ac3;
    ASSERT_TRUE(ac3.Detect(d, n, true));
    EXPECT_EQ(std::to_string(ac3.header.samplingRate), s.at("sample_rate"));
    EXPECT_EQ(std::to_string(ac3.header.channels), s.at("channels"));
    mediaFormat = "AC-3";
  } else if (name == "adts" || name == "latm") {
    SPL_AAC::AACStreamDescriptor aac;
    const bool latm = name == "latm";
    ASSERT_TRUE(latm ? aac.DetectLATM(d, n) : aac.Detect(d, n, true));
    EXPECT_EQ(aac.latm, latm ? 1 : 0);
    EXPECT_EQ(std::to_string(aac.header.samplingRate), s.at("sample_rate"));
    EXPECT_EQ(std::to_string(aac.header.channels), s.at("channels"));
    EXPECT_EQ(s.at("profile"), "LC");
    // The ADTS profile code is the audio object type less one, so LC, type 2, reads as 1.
    EXPECT_EQ(aac.header.profile, 1u);
    ASSERT_NE(aac.GetConfigData(), nullptr);
    EXPECT_LE(aac.GetConfigSize(), n);
    if (latm) {
      EXPECT_EQ(std::memcmp(aac.GetConfigData(), d, aac.GetConfigSize()), 0);
      EXPECT_FALSE(aac.Detect(d, n, true));  // no ADTS sync in LOAS
    } else {
      // An ADTS header opens with the sync word 0xFFF, so its first byte is 0xFF.
      EXPECT_EQ(aac.GetConfigData()[0], 0xFF);
      EXPECT_FALSE(aac.DetectLATM(d, n));
    }
    mediaFormat = "AAC";
  } else {
    // A name added to the parameter list without a branch here fails instead of passing unchecked.
    FAIL() << "no checks for " << name;
  }

  // Unlike ffmpeg, mediainfo is optional: without it only this comparison is left out.
  if (!mediaFormat.empty() && zandu_test::peer_available("mediainfo")) {
    const auto tracks = zandu_test::mediainfo_formats(file);
    bool found = false;
    // The name need only begin with the expected text, so "AAC LC" matches "AAC". The General
    // track describes the file and is passed over.
    for (const auto& t : tracks)
      if (t.kind != "General" && t.format.rfind(mediaFormat, 0) == 0) found = true;
    EXPECT_TRUE(found) << "mediainfo does not name " << mediaFormat << " for " << name;
  }
}

// The stream name becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, ProbePeer,
                         ::testing::Values("mpeg1video", "mpeg2video", "h264", "mpeg4", "h263", "mp2", "mp3", "ac3",
                                           "adts", "latm"),
                         [](const auto& info) { return info.param; });

// Every probe on every format's stream: only the format's own probe recognises it.
TEST(ProbePeerCross, NoProbeTakesAnotherFormat) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const PeerStream& ps : PeerStreams()) {
    Bytes b = PeerBytes(ps.name);
    ASSERT_FALSE(b.empty()) << ps.name;
    if (b.size() > 131071) b.resize(131071);
    const uint8_t* d = b.data();
    const uint32_t n = uint32_t(b.size());
    const std::string& f = ps.name;
    // New descriptors for each stream keep the result of one from reaching the next.
    SPL_VES::VESStreamDetector ves;
    SPL_H264::H264StreamDescriptor h264;
    SPL_MPEG4::MPEG4StreamDescriptor mp4v;
    SPL_H263::H263StreamDescriptor h263;
    SPL_AES::AESStreamDescriptor aes;
    SPL_AC3::AC3StreamDescriptor ac3;
    SPL_AAC::AACStreamDescriptor adts, latm;
    // Comparing for equality catches both a probe that misses its own format and one that takes a
    // foreign stream.
    EXPECT_EQ(ves.Detect(d, n), f == "mpeg1video" || f == "mpeg2video") << f;
    EXPECT_EQ(h264.Detect(d, n), f == "h264") << f;
    EXPECT_EQ(mp4v.Detect(d, n), f == "mpeg4") << f;
    EXPECT_EQ(h263.Detect(d, n), f == "h263") << f;
    EXPECT_EQ(aes.Detect(d, n, true), f == "mp2" || f == "mp3") << f;
    EXPECT_EQ(ac3.Detect(d, n, true), f == "ac3") << f;
    EXPECT_EQ(adts.Detect(d, n, true), f == "adts") << f;
    EXPECT_EQ(latm.DetectLATM(d, n), f == "latm") << f;
  }
}
