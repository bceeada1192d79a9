// The full-mode video frame index against ffprobe: in display order each entry has ffprobe's
// picture type and time, and in a 188-byte transport stream its packet position.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "index_store.h"
#include "reader_harness.h"

using namespace reader_test;

TEST(ReaderFrameIndex, EntriesMatchFfprobeInDisplayOrder) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  const std::string path = dir.file("i.ts");
  // With two B pictures between references, coded order differs from display order, so an index
  // left in file order would fail the comparisons below.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts", path})
                  .ok());
  const auto frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_FALSE(frames.empty());
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = path.c_str();
  info->quick_open = 0;
  ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
  // Must stop the test on a mismatch, since the loop uses ffprobe's count to index the reader's
  // entries.
  ASSERT_EQ(info->video_frame_count, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    video_index_entry e{};
    ASSERT_EQ(video_index_get(info.get(), int64_t(i), &e), 0);
    EXPECT_EQ(e.display_number, int32_t(i));
    // The string maps picture types 1, 2 and 3 to I, P and B; an unset type 0 shows as '?' and
    // can't match ffprobe's letter.
    EXPECT_EQ("?IPB"[e.picture_type], frames[i].at("pict_type")[0]) << i;
    // ffprobe gives 90 kHz ticks and the index holds 27 MHz ticks, hence the factor of 300. One
    // frame at 25 fps is 3600 ticks there and 1080000 here.
    EXPECT_EQ(e.time, std::stoll(frames[i].at("pts")) * 300) << i;
    EXPECT_EQ(e.position, std::stoll(frames[i].at("pkt_pos"))) << i;
  }
  mpegInCloseMPEG(info.get());
}

TEST(ReaderFrameIndex, AudioEntriesMatchFfprobePackets) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  // The AC-3 case needs a Dolby decoder to be present or its audio would be dropped at open, so a
  // double stands in the folder beside the three real libraries.
  ReaderFolder folder({"mpgdmux", "mpgvdec", "mpgadec"}, {"dddec"});
  struct Case {
    const char* name;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"a.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
      {"d.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}},
      {"l.mpg", {"-c:v", "mpeg2video", "-c:a", "pcm_s16be", "-ar", "48000", "-f", "vob"}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    args.insert(args.end(), c.out.begin(), c.out.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << c.name;
    const auto packets = zandu_test::probe_packets(path, "a:0");
    ASSERT_FALSE(packets.empty()) << c.name;
    auto info = linked_info_for(folder, path);
    info->quick_open = 0;
    ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << c.name << ": " << (messages().empty() ? "" : messages().back());
    ASSERT_TRUE(info->has_audio) << c.name;
    const uint32_t spf = info->samples_per_audio_frame;
    // Guards the division below, which turns the sample count into a number of audio frames.
    ASSERT_GT(spf, 0u) << c.name;
    const uint64_t frames = info->audio_sample_count / spf;
    if (info->audio_kind != 4) {
      EXPECT_EQ(frames, packets.size()) << c.name;
      // The count check above does not stop the test, so the loop is bounded by both sizes to
      // avoid running past the shorter list.
      for (size_t i = 0; i < packets.size() && i < frames; ++i) {
        audio_index_entry e{};
        ASSERT_EQ(audio_index_get(info.get(), int64_t(i), &e), 0) << c.name << " " << i;
        // The peer's times are whole 90 kHz ticks, and frames after the first of a packet step by
        // a truncated frame duration: within one tick a frame of the packet.
        EXPECT_NEAR(double(e.time), double(std::stoll(packets[i].at("pts")) * 300), 300.0 * e.count)
            << c.name << " " << i;
      }
    } else {
      // DVD LPCM: frames of 1/600 s, the first at the first packet's time stamp.
      EXPECT_EQ(spf, 80u);
      audio_index_entry e{};
      ASSERT_EQ(audio_index_get(info.get(), 0, &e), 0);
      EXPECT_EQ(int64_t(e.time), std::stoll(packets[0].at("pts")) * 300) << c.name;
      // Two seconds at 48000 Hz are 96000 samples. The tolerance of 1600 is 20 of these 80-sample
      // frames, which allows for a slightly different end of the stream.
      EXPECT_NEAR(double(info->audio_sample_count), 96000.0, 1600.0) << c.name;
    }
    mpegInCloseMPEG(info.get());
  }
}

TEST(ReaderFrameIndex, StreamCutBeforeAnIPictureWithLeadingPicturesLost) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  const std::string whole = dir.file("open.m2v");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg2video", whole})
                  .ok());
  std::vector<uint8_t> es = zandu_test::read_file(whole);
  // Returns the offset of every start code 00 00 01 `code`. It reads `es` by reference, so each
  // call sees the bytes as they are at that moment, and any erase makes offsets from earlier calls
  // stale.
  auto starts = [&](uint8_t code) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < es.size(); ++i)
      if (!es[i] && !es[i + 1] && es[i + 2] == 1 && es[i + 3] == code) at.push_back(i);
    return at;
  };
  // From the second sequence header on, without the two B pictures that follow its I picture.
  const std::vector<size_t> sequences = starts(0xB3);
  ASSERT_GE(sequences.size(), 2u);
  es.erase(es.begin(), es.begin() + ptrdiff_t(sequences[1]));
  std::vector<size_t> pictures = starts(0x00);
  // Four pictures are needed because the start of the fourth marks the end of the range erased
  // below.
  ASSERT_GE(pictures.size(), 4u);
  // Reads the ten-bit temporal reference that follows the picture start code: eight bits from the
  // first byte and two from the top of the next. Bytes 00 and 80 give 0 << 2 | 2 = 2.
  const auto tr = [&](size_t at) { return int(es[at + 4]) << 2 | es[at + 5] >> 6; };
  ASSERT_EQ(tr(pictures[0]), 2) << "the I picture of an open GOP follows its two B pictures";
  ASSERT_EQ(tr(pictures[1]), 0);
  // Removes everything from the first B picture up to the next reference picture, slices included,
  // so no part of the two lost pictures remains.
  es.erase(es.begin() + ptrdiff_t(pictures[1]), es.begin() + ptrdiff_t(pictures[3]));
  // The erase has moved the later pictures, so they are searched again; the size of this list is
  // the frame count expected from the reader.
  pictures = starts(0x00);
  const std::string cut = dir.file("cut.m2v");
  ASSERT_TRUE(zandu_test::write_file(cut, es));
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = cut.c_str();
  info->quick_open = 0;
  ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(info->video_frame_count, pictures.size());
  // The two lost pictures must not leave empty places at the front of the index.
  EXPECT_EQ(reader_state(info.get())->empty_leading, 0);
  // The I picture is frame 0, the pictures after it follow from 1.
  std::string shown;
  for (int i = 0; i < 6; ++i) {
    video_index_entry e{};
    ASSERT_EQ(video_index_get(info.get(), i, &e), 0);
    shown += std::string(1, "?IPB"[e.picture_type & 3]) + std::to_string(e.temporal_reference) + " ";
  }
  // The temporal references keep their values from the stream, so numbering starts at I2 even
  // though that picture is frame 0. The P picture comes before B3 and B4 in the file but after
  // them here.
  EXPECT_EQ(shown, "I2 B3 B4 P5 B6 B7 ");
  mpegInCloseMPEG(info.get());
}

namespace {

std::vector<std::string>& progress_texts() {
  static std::vector<std::string> t;
  return t;
}
int g_stop_after = -1;  // texts before the callback asks to stop; -1 never
// The text is stored before the count is compared, so with g_stop_after = 3 the fourth text is
// still recorded and is the one that sets the abort flag.
void record_progress(const char* text, int32_t* abort) {
  progress_texts().push_back(text);
  if (g_stop_after >= 0 && int(progress_texts().size()) > g_stop_after) *abort = 1;
}

}  // namespace

TEST(ReaderFrameIndex, ProgressTextsAndStop) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  const std::string path = dir.file("p.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
                                  "sine=duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", path})
                  .ok());
  for (int stop : {-1, 3}) {
    // The list and the limit are globals shared by both passes, so both are set again before each
    // open.
    progress_texts().clear();
    g_stop_after = stop;
    auto info = std::make_unique<mpegInInfo>();
    mpegInInfoInit(info.get());
    info->err_printf = &record_printf;
    info->file_name = path.c_str();
    info->quick_open = 0;
    info->progress_callback = &record_progress;
    const int32_t rc = mpegInOpenMPEG(info.get());
    ASSERT_FALSE(progress_texts().empty());
    if (stop < 0) {
      ASSERT_EQ(rc, 0);
      // Whole percentages of the video, then of the audio (its text has no percent sign).
      const std::regex video_text("[0-9]+ frames found, [0-9]+% complete");
      // The sample count is printed as two eight-digit upper-case hexadecimal halves behind a
      // single 0x.
      const std::regex audio_text("0x[0-9A-F]{8}[0-9A-F]{8} samples found, [0-9]+ complete");
      size_t video = 0, audio_texts = 0;
      for (const std::string& t : progress_texts()) {
        // regex_match must cover the whole text, so a line with anything extra counts for neither
        // stream.
        video += std::regex_match(t, video_text);
        audio_texts += std::regex_match(t, audio_text);
      }
      // More than one text is required, so a single report at the end would not pass as progress.
      EXPECT_GT(video, 1u);
      const bool audio = audio_texts > 1;
      EXPECT_TRUE(audio);
    } else {
      EXPECT_NE(rc, 0);
      // With a limit of 3 exactly four texts are expected, so the reader must not call back again
      // once the flag is set.
      EXPECT_EQ(progress_texts().size(), size_t(stop + 1));
    }
    // The record is closed on both paths, including after an open that was stopped and returned an
    // error.
    mpegInCloseMPEG(info.get());
  }
  // Restores the default so that a later test using this callback is not stopped by the last
  // limit.
  g_stop_after = -1;
}
