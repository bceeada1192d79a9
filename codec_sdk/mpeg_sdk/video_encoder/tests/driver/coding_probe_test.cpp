// What ffprobe reads from the sequence and picture headers: codec, profile and level, size,
// sample and display aspect, frame rate, chroma format and field order, for MPEG-2 standard
// and high definition, 4:2:0 and 4:2:2, progressive and interlaced, and for MPEG-1; I-only
// and with P and B pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

// One row drives one test: the fields up to frames set up the encoder, and the last three hold the
// text and number that ffprobe must give back. The rows of kProbeCases are filled by position, so
// a field added or moved here shifts the meaning of the numbers in them.
struct ProbeCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t chroma_format;
  int32_t progressive;
  int32_t top_first;         // interlaced only
  int32_t profile, level;    // MPEG-2 settings codes
  // Indexes the tables of expected_sar without a range check, so it must be 1 to 14 for MPEG-1 and
  // 1 to 4 for MPEG-2.
  int32_t aspect_ratio;      // aspect_ratio_information code
  int32_t frame_rate_code;
  // Group length, P distance and picture count. With n or m above 1 the test demands at least one
  // P or B picture, so frames must be large enough for one to occur.
  int32_t n, m, frames;
  // What ffprobe should report.
  const char* codec;
  const char* profile_name;  // null for MPEG-1
  // Not always equal to level: in the 4:2:2 rows level 8 shows as 5 and level 4 as 2, while the
  // Main and High rows show the number that was set.
  int32_t level_shown;       // low nibble of profile_and_level_indication; unused for MPEG-1
};

// Frame rates of frame_rate_code 1..8 as ffprobe writes them.
const char* frame_rate_text(int32_t code) {
  // Slot 0 is a filler so that the code is the index: code 3 gives 25/1.
  static const char* kText[9] = {"",     "24000/1001", "24/1",       "25/1", "30000/1001",
                                 "30/1", "50/1",       "60000/1001", "60/1"};
  // A code outside 1 to 8 gives an empty text, which matches no rate, instead of a read past the
  // table.
  return code >= 1 && code <= 8 ? kText[code] : "";
}

// Sample aspect ratio (width of a sample over its height) that the aspect code asks for.
double expected_sar(const ProbeCase& c) {
  // The same field means different things: in MPEG-1 it gives the shape of a sample, in MPEG-2,
  // apart from code 1, the shape of the whole picture.
  if (c.preset == MPEG_TYPE_MPEG1) {
    // pel_aspect_ratio: height over width of a sample.
    static const double kPel[15] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                    0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};
    // The table holds height over width, so it is inverted: code 12 gives 1 / 1.0950, about 0.913.
    return 1.0 / kPel[c.aspect_ratio];
  }
  static const double kDar[5] = {0, 0, 4.0 / 3.0, 16.0 / 9.0, 2.21};
  // Code 1 means square samples whatever the picture size. It has to be taken before the table,
  // whose slot 1 is only a zero filler.
  if (c.aspect_ratio == 1) return 1.0;
  // Display aspect is sample aspect times width over height, solved here for the sample: code 2 at
  // 720x576 gives 4/3 * 576 / 720 = 1.0667, which is 16:15.
  return kDar[c.aspect_ratio] * c.height / c.width;
}

// Turns "16:15" into 1.0667. Text without a colon, such as the marker from field, and a zero
// denominator both give 0, which lies outside the tolerance of any positive ratio and so fails the
// check.
double ratio_of(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return 0.0;
  const double den = std::atof(text.c_str() + colon + 1);
  return den != 0.0 ? std::atof(text.substr(0, colon).c_str()) / den : 0.0;
}

// A missing key becomes a visible marker, so the comparison fails with a readable message rather
// than an exception ending the test.
std::string field(const zandu_test::Fields& f, const std::string& key) {
  const auto it = f.find(key);
  return it == f.end() ? std::string("<absent>") : it->second;
}

class StreamProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(StreamProbe, ReportsWhatTheSettingsAsk) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const ProbeCase& c = GetParam();
  Job j;
  j.preset = c.preset;
  j.width = c.width;
  j.height = c.height;
  j.chroma_format = c.chroma_format;
  j.progressive = c.progressive;
  j.n = c.n;
  j.m = c.m;
  j.frames = c.frames;
  j.adjust = [c](mpeg_v_settings& s) {
    s.aspect_ratio = c.aspect_ratio;
    s.frame_rate_code = c.frame_rate_code;
    // MPEG-1 has no profile or level; its rows carry 0 in both places, and those zeros must not
    // reach the settings.
    if (c.preset != MPEG_TYPE_MPEG1) {
      s.profile = c.profile;
      s.level = c.level;
    }
    if (!c.progressive) s.topfirst = c.top_first;
  };
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  zandu_test::TempDir dir;
  const std::string path = dir.file("probe.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  // Not fatal, so the header checks below still report when the decoder complains.
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;

  const auto streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u);
  const auto& s = streams[0];
  EXPECT_EQ(field(s, "codec_name"), c.codec);
  // The null test also protects the comparison, since a std::string must not be compared with a
  // null pointer.
  if (c.profile_name != nullptr) {
    EXPECT_EQ(field(s, "profile"), c.profile_name);
    EXPECT_EQ(field(s, "level"), std::to_string(c.level_shown));
  }
  EXPECT_EQ(field(s, "width"), std::to_string(c.width));
  EXPECT_EQ(field(s, "height"), std::to_string(c.height));
  EXPECT_EQ(field(s, "pix_fmt"), c.chroma_format == 2 ? "yuv422p" : "yuv420p");
  EXPECT_EQ(field(s, "r_frame_rate"), frame_rate_text(c.frame_rate_code));
  const double sar = expected_sar(c);
  // The ratios are compared as numbers within half a percent, because the MPEG-1 table is rounded
  // and ffprobe writes a ratio of whole numbers.
  EXPECT_NEAR(ratio_of(field(s, "sample_aspect_ratio")), sar, sar * 0.005) << field(s, "sample_aspect_ratio");
  // Undoes the size factor: 1.0667 * 720 / 576 is 4/3 again. For MPEG-1 this is the only place
  // where the picture size enters.
  const double dar = sar * c.width / c.height;
  EXPECT_NEAR(ratio_of(field(s, "display_aspect_ratio")), dar, dar * 0.005) << field(s, "display_aspect_ratio");
  if (c.preset != MPEG_TYPE_MPEG1) {
    // The progressive test comes first, so top_first has no effect in progressive rows. MPEG-1 is
    // left out because it has no interlaced coding.
    EXPECT_EQ(field(s, "field_order"), c.progressive ? "progressive" : c.top_first ? "tt" : "bb");
  }

  const auto frames = zandu_test::probe_frames(path);
  // Fatal, because frames[0] is read below and the picture counts mean little for a stream of the
  // wrong length.
  ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
  int p_pictures = 0, b_pictures = 0;
  for (const auto& f : frames) {
    const std::string type = field(f, "pict_type");
    p_pictures += type == "P";
    b_pictures += type == "B";
    if (c.n == 1) { EXPECT_EQ(type, "I"); }
    EXPECT_EQ(field(f, "interlaced_frame"), c.progressive ? "0" : "1");
    if (!c.progressive) { EXPECT_EQ(field(f, "top_field_first"), c.top_first ? "1" : "0"); }
  }
  EXPECT_EQ(field(frames[0], "pict_type"), "I");
  if (c.n > 1) { EXPECT_GT(p_pictures, 0); }
  if (c.m > 1) { EXPECT_GT(b_pictures, 0); }
}

// Numbers follow the field order of ProbeCase. In the first row 1, 0, 1 is 4:2:0, interlaced, top
// field first; 4, 8 profile and level; 2, 3 aspect and rate codes; 6, 3, 4 group length, P
// distance and frames.
const ProbeCase kProbeCases[] = {
    // MPEG-2 standard definition.
    {"mpeg2_sd_420_interlaced_tff_ipb", MPEG_V_PRESET_DVD, 720, 576, 1, 0, 1, 4, 8, 2, 3, 6, 3, 4, "mpeg2video",
     "Main", 8},
    {"mpeg2_sd_420_interlaced_bff_intra", MPEG_V_PRESET_DVD, 720, 576, 1, 0, 0, 4, 8, 3, 3, 1, 1, 2, "mpeg2video",
     "Main", 8},
    {"mpeg2_sd_420_progressive_film_ip", MPEG_V_PRESET_DVD, 720, 576, 1, 1, 0, 4, 8, 3, 1, 3, 1, 2, "mpeg2video",
     "Main", 8},
    {"mpeg2_sd_422_interlaced_ipb", MPEG_TYPE_MPEG2_PLAIN_16, 720, 576, 2, 0, 1, 7, 8, 2, 3, 4, 2, 3, "mpeg2video",
     "4:2:2", 5},
    {"mpeg2_sd_422_progressive_intra", MPEG_TYPE_MPEG2_PLAIN_16, 720, 576, 2, 1, 0, 7, 8, 1, 2, 1, 1, 2,
     "mpeg2video", "4:2:2", 5},
    // MPEG-2 high definition, one or two frames.
    {"mpeg2_hd_420_progressive_ip", MPEG_V_PRESET_HDV_HD2, 1920, 1080, 1, 1, 0, 4, 4, 3, 1, 2, 1, 2, "mpeg2video",
     "Main", 4},
    {"mpeg2_hd_420_interlaced_intra", MPEG_V_PRESET_HDV_HD2, 1920, 1080, 1, 0, 1, 4, 4, 3, 4, 1, 1, 1,
     "mpeg2video", "Main", 4},
    {"mpeg2_hd_422_interlaced_intra", MPEG_TYPE_MPEG2_PLAIN_16, 1920, 1080, 2, 0, 1, 7, 4, 3, 3, 1, 1, 1,
     "mpeg2video", "4:2:2", 2},
    {"mpeg2_hd_high_profile_ip", MPEG_TYPE_MPEG2_PLAIN_16, 1920, 1080, 1, 1, 0, 1, 4, 3, 3, 2, 1, 2, "mpeg2video",
     "High", 4},
    // MPEG-1.
    {"mpeg1_cif_ipb", MPEG_TYPE_MPEG1, 352, 288, 1, 1, 0, 0, 0, 8, 3, 6, 3, 5, "mpeg1video", nullptr, 0},
    {"mpeg1_cif_intra_square", MPEG_TYPE_MPEG1, 352, 288, 1, 1, 0, 0, 0, 1, 5, 1, 1, 3, "mpeg1video", nullptr, 0},
    {"mpeg1_cif_ip_ntsc_aspect", MPEG_TYPE_MPEG1, 352, 288, 1, 1, 0, 0, 0, 12, 4, 3, 1, 3, "mpeg1video", nullptr,
     0},
};

// The row name becomes part of the test name, so it must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Streams, StreamProbe, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
