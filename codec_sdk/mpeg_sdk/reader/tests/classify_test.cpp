// The GOP structure of the first pictures and the format classification: ffmpeg's disc targets
// classify as their formats, and edited records cover the other classes.
#include <gtest/gtest.h>

#include <memory>

#include "reader_harness.h"
#include "stream_analysis.h"

using namespace reader_test;

namespace {

// Classification is tested from both ends: files made by ffmpeg and twolame are opened for
// information and their class read back, while records filled by hand go straight to
// classify_format. The file tests also cover the analysis that fills the record, and the record
// test reaches classes that none of the files here produce. The hand-made rows all start from the
// record of dvd_record and change a few fields, so a row that fails points at the fields deciding
// its class. The file tests skip themselves when their encoders are not installed.
TEST(ReaderClassify, DiscTargetsClassifyAsTheirFormats) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int32_t format_class;
    int32_t gop, ref;
    bool constrained;  // set the MPEG-1 constrained-parameters flag, which ffmpeg leaves clear
  } rows[] = {
      {"vcd.mpg", {"-target", "pal-vcd"}, 1, 15, 1, true},
      {"vcd_unconstrained.mpg", {"-target", "pal-vcd"}, 0, 15, 1, false},
      {"vcd_as_ps.mpg", {"-target", "pal-vcd", "-f", "vob"}, 0, 15, 1, true},  // outside a system stream
      {"svcd.mpg", {"-target", "ntsc-svcd", "-aspect", "4:3"}, 2, 18, 1, false},  // Layer II without CRC
      {"dvd.vob", {"-target", "pal-dvd", "-aspect", "4:3", "-bf", "2"}, 4, 15, 3, false},
      {"dvd_square.vob", {"-target", "pal-dvd"}, 2, 15, 1, false},                 // aspect code 1
      {"dvd_gop16.vob", {"-target", "pal-dvd", "-aspect", "4:3", "-g", "16"}, 2, 16, 1, false},
      {"ts.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, 2, 12, 1, false},
  };
  for (const Row& r : rows) {
    const std::string path = f.dir().file(r.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << r.name;
    if (r.constrained) {
      std::vector<uint8_t> bytes = zandu_test::read_file(path);
      // Looks for every sequence header, 00 00 01 B3. The constrained-parameters flag is bit 2 of
      // the eighth byte after that start code, hence offset 11, and the loop bound keeps i + 11
      // inside the file. Setting all of them matters because the header is repeated through the
      // stream.
      for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) bytes[i + 11] |= 4;
      zandu_test::write_file(path, bytes);
    }
    auto info = info_for(f, path);
    info->pictures_to_examine = 20;  // past the short first GOP of a stream with B pictures
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << r.name;
    EXPECT_EQ(info->format_class, r.format_class) << r.name;
    EXPECT_EQ(info->max_gop_length, r.gop) << r.name;
    EXPECT_EQ(info->max_reference_distance, r.ref) << r.name;
    // A GOP is regular when its length is a multiple of the reference distance. 15 over 3 leaves
    // nothing, and a distance of 1 divides any length, so these rows all expect 0.
    EXPECT_EQ(info->irregular_gop, uint32_t(r.gop % r.ref != 0)) << r.name;
  }
}

// SVCD needs Layer II with CRC, which twolame writes and ffmpeg copies into the target.
TEST(ReaderClassify, SvcdWithProtectedLayerTwo) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("twolame")) GTEST_SKIP() << "no peers";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // The audio passes through three files: ffmpeg writes raw 16-bit samples, twolame encodes them
  // to Layer II, and ffmpeg copies the result into the SVCD stream.
  const std::string raw = f.dir().file("a.raw"), mp2 = f.dir().file("crc.mp2"), path = f.dir().file("svcd.mpg");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-ar", "44100", "-ac", "2", "-f", "s16le", raw})
                  .ok());
  // The raw input has no header, so the rate and channel count are repeated here and must agree
  // with the options of the command before. The -p switch adds the CRC.
  ASSERT_TRUE(zandu_test::run({zandu_test::find_program("twolame"), "-r", "-s", "44100", "-N", "2", "-b", "224", "-p",
                               raw, mp2})
                  .ok());
  // The audio is copied and not encoded again, since ffmpeg's own Layer II encoder would lose the
  // CRC that this class depends on.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=30000/1001:duration=2", "-i", mp2,
                                  "-map", "0:v", "-map", "1:a", "-target", "ntsc-svcd", "-aspect", "4:3", "-flags", "+ildct+ilme", "-c:a",
                                  "copy", path})
                  .ok());
  auto info = info_for(f, path);
  ASSERT_EQ(f.api.GetInfo(info.get()), 0);
  // The bit is inverted in MPEG audio headers: 0 means that a CRC follows. Index 11 is 224 kbit/s
  // in Layer II, the rate given to twolame.
  EXPECT_EQ(info->protection_bit, 0u);
  EXPECT_EQ(info->bit_rate_index, 11u);
  EXPECT_EQ(info->format_class, 3);
}

// A record that satisfies class 4, edited one field at a time.
void dvd_record(mpegInInfo* i) {
  *i = mpegInInfo{};
  // The base is 720x576 at 25 frames a second, 4:3, main profile at main level, 8 Mbit/s, without
  // audio. Rows that test audio therefore have to set has_audio and the stream fields themselves.
  i->has_video = 1, i->is_mpeg2 = 1, i->horizontal_size = 720, i->vertical_size = 576, i->frame_rate_code = 3;
  i->aspect_ratio_code = 2, i->profile = 4, i->level = 8, i->video_bit_rate = 8e6, i->system_stream_type = 2;
  i->max_gop_length = 15, i->max_reference_distance = 3;
}

TEST(ReaderClassify, EditedRecordsCoverTheClasses) {
  // The edits are lambdas without captures, so they convert to plain function pointers and can sit
  // in the table. Many rows come in pairs around one condition: 1080 lines in a transport stream
  // give class 19 at 25 Mbit/s but 10 at 24, and 720p falls from 18 to 10 when no MPEG audio
  // stream is counted. The progressive and CRC rows do the same for SVCD, where failing the
  // condition gives class 2.
  struct Row {
    const char* name;
    void (*edit)(mpegInInfo*);
    int32_t format_class;
  } rows[] = {
      {"dvd", [](mpegInInfo*) {}, 4},
      {"dvd in a transport stream", [](mpegInInfo* i) { i->system_stream_type = 3; }, 2},
      {"dvd over 9.8 Mbit/s", [](mpegInInfo* i) { i->video_bit_rate = 9.9e6; }, 2},
      {"dvd with display extension", [](mpegInInfo* i) {
         i->display_extension_seen = 1, i->colour_primaries = i->transfer_characteristics = i->matrix_coefficients = 5;
         i->display_width = 720, i->display_height = 576; }, 4},
      {"dvd with NTSC colour", [](mpegInInfo* i) {
         i->display_extension_seen = 1, i->colour_primaries = i->transfer_characteristics = 6, i->matrix_coefficients = 6;
         i->display_width = 720, i->display_height = 576; }, 2},
      {"dvd with mp2 stereo 224k", [](mpegInInfo* i) {
         i->has_audio = 1, i->mpeg_audio_stream_count = 1, i->audio_kind = 2, i->sample_rate = 48000;
         i->bit_rate_index = 11, i->audio_mode = 0; }, 4},
      {"dvd with dual channel", [](mpegInInfo* i) {
         i->has_audio = 1, i->mpeg_audio_stream_count = 1, i->audio_kind = 2, i->sample_rate = 48000;
         i->bit_rate_index = 11, i->audio_mode = 2; }, 2},
      {"svcd", [](mpegInInfo* i) { i->horizontal_size = 480, i->vbv_buffer_size = 112; }, 3},
      {"svcd progressive", [](mpegInInfo* i) { i->horizontal_size = 480, i->progressive_sequence = 1; }, 2},
      {"svcd with CRC audio", [](mpegInInfo* i) {
         i->horizontal_size = 480, i->has_audio = 1, i->mpeg_audio_stream_count = 1, i->audio_kind = 2;
         i->sample_rate = 44100, i->bit_rate_index = 11, i->protection_bit = 0; }, 3},
      {"svcd without CRC", [](mpegInInfo* i) {
         i->horizontal_size = 480, i->has_audio = 1, i->mpeg_audio_stream_count = 1, i->audio_kind = 2;
         i->sample_rate = 44100, i->bit_rate_index = 11, i->protection_bit = 1; }, 2},
      {"12 Mbit/s 720x576 in ts", [](mpegInInfo* i) {
         i->video_bit_rate = 12e6, i->system_stream_type = 3; }, 9},
      {"720p at 19 Mbit/s", [](mpegInInfo* i) {
         i->horizontal_size = 1280, i->vertical_size = 720, i->level = 6, i->progressive_sequence = 1;
         i->aspect_ratio_code = 3, i->video_bit_rate = 19e6, i->system_stream_type = 3, i->frame_rate_code = 7;
         i->has_audio = 1, i->mpeg_audio_stream_count = 1; }, 18},
      {"720p without MPEG audio", [](mpegInInfo* i) {
         i->horizontal_size = 1280, i->vertical_size = 720, i->level = 6, i->progressive_sequence = 1;
         i->aspect_ratio_code = 3, i->video_bit_rate = 19e6, i->system_stream_type = 3, i->frame_rate_code = 7;
         i->has_audio = 1; }, 10},
      {"1080 at 25 Mbit/s in ts", [](mpegInInfo* i) {
         i->horizontal_size = 1440, i->vertical_size = 1080, i->aspect_ratio_code = 3, i->video_bit_rate = 25e6;
         i->system_stream_type = 3, i->level = 6; }, 19},
      {"1080 at 24 Mbit/s in ts", [](mpegInInfo* i) {
         i->horizontal_size = 1440, i->vertical_size = 1080, i->aspect_ratio_code = 3, i->video_bit_rate = 24e6;
         i->system_stream_type = 3, i->level = 6; }, 10},
      {"1080 tape at 25 Mbit/s", [](mpegInInfo* i) {
         i->horizontal_size = 1440, i->vertical_size = 1080, i->aspect_ratio_code = 3, i->video_bit_rate = 25e6;
         i->system_stream_type = 5, i->vbv_delay = 100; }, 32},
      {"540 tape at 8.75 Mbit/s", [](mpegInInfo* i) {
         i->horizontal_size = 1440, i->vertical_size = 540, i->aspect_ratio_code = 3, i->video_bit_rate = 8.75e6;
         i->system_stream_type = 5, i->vbv_delay = 0xFFFF; }, 36},
      {"studio 608 lines at 50 Mbit/s", [](mpegInInfo* i) {
         i->vertical_size = 608, i->profile = 7, i->chroma_format = 2, i->max_gop_length = 1;
         i->max_reference_distance = 1, i->video_bit_rate = 50e6, i->system_stream_type = 6; }, 31},
      {"studio 608 lines at 30 Mbit/s", [](mpegInInfo* i) {
         i->vertical_size = 608, i->profile = 7, i->chroma_format = 2, i->max_gop_length = 1;
         i->max_reference_distance = 1, i->video_bit_rate = 30e6, i->system_stream_type = 5; }, 21},
      {"mpeg-1 vcd", [](mpegInInfo* i) {
         i->is_mpeg2 = 0, i->horizontal_size = 352, i->vertical_size = 288, i->constrained_parameters = 1;
         i->video_bit_rate = 1150000, i->system_stream_type = 1; }, 1},
      {"mpeg-1 not constrained", [](mpegInInfo* i) {
         i->is_mpeg2 = 0, i->horizontal_size = 352, i->vertical_size = 288, i->video_bit_rate = 1150000;
         i->system_stream_type = 1; }, 0},
      {"no video", [](mpegInInfo* i) { i->has_video = 0; }, 0},
  };
  for (const Row& r : rows) {
    auto info = std::make_unique<mpegInInfo>();
    // The base must be written before the edit, because dvd_record resets the whole record and
    // would wipe out the row's changes.
    dvd_record(info.get());
    r.edit(info.get());
    EXPECT_EQ(classify_format(info.get()), r.format_class) << r.name;
  }
}

}  // namespace
