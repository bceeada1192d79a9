// GOP records: the pictures' times against ffprobe's, placeholders for skipped temporal
// references, decodability marks of open GOPs read after a seek and in sequence, and the
// display index limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "gop_reader.h"
#include "mpegin.h"

using namespace reader_test;

namespace {

std::string clip(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out) {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2"};
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// Rewrites the temporal references of the pictures of an elementary stream, in stream order.
void set_temporal_references(std::vector<uint8_t>* es, const std::vector<std::pair<size_t, int>>& changes) {
  size_t picture = 0;
  for (size_t i = 0; i + 6 <= es->size(); ++i) {
    uint8_t* b = es->data() + i;
    if (b[0] || b[1] || b[2] != 1 || b[3] != 0) continue;
    for (const auto& [which, tr] : changes) {
      if (which != picture) continue;
      b[4] = uint8_t(tr >> 2);
      b[5] = uint8_t((b[5] & 0x3F) | (tr & 3) << 6);
    }
    ++picture;
  }
}

// A linked reader closed when it goes out of scope.
struct LinkedClose {
  void operator()(mpegInInfo* info) const {
    mpegInCloseMPEG(info);
    delete info;
  }
};
using LinkedReader = std::unique_ptr<mpegInInfo, LinkedClose>;

LinkedReader open_linked(const ReaderFolder& f, const std::string& path, bool quick = true) {
  LinkedReader info(linked_info_for(f, path).release());
  info->quick_open = quick ? 1 : 0;
  info->use_all_frames = 1;
  info->output_fourcc = 0x32315659u;
  EXPECT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
  return info;
}

// Film pictures coded at 29.97 with soft pull-down: a 23.976 elementary stream whose sequence
// header is rewritten to frame rate code 4 (interlaced sequence, progressive frames) and whose
// pictures, by display index n, take the 3:2 cadence's (top_field_first, repeat_first_field)
// at (n + phase) mod 4; ffmpeg times it into a transport stream.
std::string soft_pulldown_ts(const ReaderFolder& f, const std::string& film, int phase) {
  std::vector<uint8_t> es = zandu_test::read_file(film);
  static const uint8_t cadence[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
  int64_t base = 0, in_gop = 0, n = 0;
  for (size_t i = 0; i + 9 <= es.size(); ++i) {
    uint8_t* b = es.data() + i;
    if (b[0] || b[1] || b[2] != 1) continue;
    if (b[3] == 0xB3) b[7] = uint8_t((b[7] & 0xF0) | 4);
    if (b[3] == 0xB8) {
      base += in_gop;
      in_gop = 0;
    }
    if (b[3] == 0) {
      n = base + (int64_t(b[4]) << 2 | b[5] >> 6);
      ++in_gop;
    }
    if (b[3] == 0xB5 && b[4] >> 4 == 1) b[5] &= uint8_t(~0x08);  // not a progressive sequence
    if (b[3] == 0xB5 && b[4] >> 4 == 8) {
      const uint8_t* c = cadence[(n + phase) % 4];
      b[7] = uint8_t((b[7] & 0x7D) | c[0] << 7 | c[1] << 1);
      b[8] |= 0x80;  // progressive frame
    }
  }
  const std::string es_path = f.dir().file("soft" + std::to_string(phase) + ".m2v");
  const std::string ts_path = f.dir().file("soft" + std::to_string(phase) + ".ts");
  EXPECT_TRUE(zandu_test::write_file(es_path, es));
  EXPECT_TRUE(zandu_test::ffmpeg({"-fflags", "+genpts", "-f", "mpegvideo", "-i", es_path, "-c", "copy", "-f", "mpegts",
                                  ts_path})
                  .ok());
  return ts_path;
}

int restart_at_start(const LinkedReader& info) {
  const mpegin_video_timing& t = reader_state(info.get())->timing;
  return gop_restart(info.get(), t.video_data_start, t.video_data_packet, -1);
}

}  // namespace

TEST(ReaderGopRecords, TimesAreThePicturesTimeStamps) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  for (const char* name : {"t.ts", "t.vob"}) {
    SCOPED_TRACE(name);
    const std::string path = clip(f, name, {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"});
    const auto frames = zandu_test::probe_frames(path);
    ASSERT_GE(frames.size(), 24u);
    auto info = open_linked(f, path);
    ASSERT_EQ(restart_at_start(info), 0);
    const gop_table* first = gop_first(info.get());
    const gop_table* second = gop_second(info.get());
    ASSERT_GT(first->count, 1);
    ASSERT_GT(second->count, 1);
    EXPECT_EQ(second->number, first->number + 1);
    for (int32_t d = 0; d < first->count + second->count; ++d) {
      const gop_table* t = d < first->count ? first : second;
      const gop_entry& e = t->entries[d < first->count ? d : d - first->count];
      // ffprobe's best-effort time where the packet carried none (program streams).
      EXPECT_EQ(e.time, std::stoll(frames[size_t(d)].at("best_effort_timestamp")) * 300) << d;
      EXPECT_EQ(e.not_decodable, 0) << d;
      EXPECT_GE(e.decode_number, 0);
    }
    EXPECT_EQ(first->end_time, second->first_time);
    EXPECT_EQ(first->entries[0].picture_type, 1);
    EXPECT_EQ(first->i_index, 0);
    EXPECT_TRUE(first->last_anchor_decodable);
  }
}

TEST(ReaderGopRecords, OpenGopLeadingPicturesNeedTheGopBefore) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  // Open GOPs after the first: I2 B0 B1 in decode order start each later GOP.
  const std::string path = clip(f, "o.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts"});
  auto info = open_linked(f, path);
  ASSERT_EQ(restart_at_start(info), 0);
  const gop_table* second = gop_second(info.get());
  ASSERT_GT(second->i_index, 0) << "the second GOP is open";
  const int64_t second_start = second->start_position;
  for (int32_t d = 0; d < second->i_index; ++d) EXPECT_EQ(second->entries[d].not_decodable, 0) << "read in sequence";
  // Restarting at the second GOP: its leading B pictures have no anchor before them.
  ASSERT_EQ(gop_restart(info.get(), -1, second_start, -1), 0);
  const gop_table* first = gop_first(info.get());
  ASSERT_GT(first->i_index, 0);
  for (int32_t d = 0; d < first->i_index; ++d) EXPECT_EQ(first->entries[d].not_decodable, 1) << d;
  for (int32_t d = first->i_index; d < first->count; ++d) EXPECT_EQ(first->entries[d].not_decodable, 0) << d;
  EXPECT_TRUE(first->not_decodable_seen);
  // The GOP after it follows an anchor that was decodable.
  for (int32_t d = 0; d < gop_second(info.get())->count; ++d) EXPECT_EQ(gop_second(info.get())->entries[d].not_decodable, 0);
}

TEST(ReaderGopRecords, SkippedTemporalReferencesAndTheDisplayLimit) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  const std::string base = clip(f, "p.m2v", {"-c:v", "mpeg2video", "-bf", "0", "-g", "5", "-f", "mpeg2video"});
  const auto es = zandu_test::read_file(base);
  {
    // I0 P1 P2 P3 P5: position 4 is a P placeholder; the P after it is lost with it.
    auto gap = es;
    set_temporal_references(&gap, {{4, 5}});
    const std::string path = f.dir().file("gap.m2v");
    ASSERT_TRUE(zandu_test::write_file(path, gap));
    auto info = open_linked(f, path, false);
    ASSERT_EQ(restart_at_start(info), 0);
    const gop_table* t = gop_first(info.get());
    ASSERT_EQ(t->count, 6);
    EXPECT_EQ(t->pictures, 5);
    const gop_entry& hole = t->entries[4];
    EXPECT_EQ(hole.picture_type, 2);
    EXPECT_EQ(hole.not_decodable, 1);
    EXPECT_EQ(hole.decode_number, -1);
    EXPECT_EQ(hole.picture_structure, t->entries[0].picture_structure);
    EXPECT_EQ(hole.progressive_frame, t->entries[0].progressive_frame);
    EXPECT_EQ(t->entries[5].not_decodable, 1);
    for (int32_t d = 0; d < 4; ++d) EXPECT_EQ(t->entries[d].not_decodable, 0) << d;
    EXPECT_FALSE(t->last_anchor_decodable);
    // Times run on through the placeholder, one frame each.
    for (int32_t d = 1; d < 6; ++d) EXPECT_EQ(t->entries[d].time - t->entries[d - 1].time, 1080000) << d;
    // GOP-mode frames: the placeholder and the picture after it repeat the last good frame.
    ASSERT_EQ(mpegInSeekFrame(info.get(), 3), 0) << (messages().empty() ? "" : messages().back());
    const uint8_t* shown = info->output_frame;
    EXPECT_EQ(info->substituted, 0u);
    ASSERT_EQ(mpegInGetNextFrame(info.get()), 0);
    EXPECT_EQ(info->substituted, 1u);
    EXPECT_EQ(info->output_frame, shown);
  }
  {
    // I0 P1023 P0: the duplicate 0 goes behind the highest index, past the 1,024 places.
    auto far = es;
    set_temporal_references(&far, {{1, 1023}, {2, 0}});
    const std::string path = f.dir().file("far.m2v");
    ASSERT_TRUE(zandu_test::write_file(path, far));
    auto info = open_linked(f, path);
    messages().clear();
    EXPECT_EQ(restart_at_start(info), 1);
    EXPECT_EQ(messages().empty() ? "" : messages().front(), "Unsupported temp ref 1024");
  }
}

TEST(ReaderGopRecords, H264RecordsTimesOrderAndStart) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  {
    // B-pyramid in a transport stream: every entry's time is its picture's time stamp.
    const std::string path = clip(f, "h.ts", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "12", "-pix_fmt", "yuv420p", "-f", "mpegts"});
    const auto frames = zandu_test::probe_frames(path);
    ASSERT_GE(frames.size(), 24u);
    auto info = open_linked(f, path);
    ASSERT_EQ(restart_at_start(info), 0);
    const gop_table* first = gop_first(info.get());
    const gop_table* second = gop_second(info.get());
    ASSERT_EQ(first->count, 12);
    ASSERT_EQ(second->count, 12);
    for (int32_t d = 0; d < 24; ++d) {
      const gop_table* t = d < 12 ? first : second;
      const gop_entry& e = t->entries[d % 12];
      EXPECT_EQ(e.time, std::stoll(frames[size_t(d)].at("best_effort_timestamp")) * 300) << d;
      EXPECT_EQ(e.picture_structure, 3) << d;
      EXPECT_EQ(e.not_decodable, 0) << d;
    }
    EXPECT_EQ(first->entries[0].picture_type, 1);
    EXPECT_EQ(first->end_time, second->first_time);
  }
  {
    // Open GOPs: the leading B pictures of a later GOP need the GOP before it.
    const std::string path = clip(f, "o.ts", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-x264-params", "open-gop=1:b-adapt=0",
                                              "-pix_fmt", "yuv420p", "-f", "mpegts"});
    auto info = open_linked(f, path);
    ASSERT_EQ(restart_at_start(info), 0);
    const gop_table* second = gop_second(info.get());
    ASSERT_GT(second->i_index, 0) << "the second GOP is open";
    for (int32_t d = 0; d < second->i_index; ++d) EXPECT_EQ(second->entries[d].not_decodable, 0) << d;
    ASSERT_EQ(gop_restart(info.get(), -1, second->start_position, -1), 0);
    const gop_table* first = gop_first(info.get());
    ASSERT_GT(first->i_index, 0);
    for (int32_t d = 0; d < first->i_index; ++d) EXPECT_EQ(first->entries[d].not_decodable, 1) << d;
    for (int32_t d = first->i_index; d < first->count; ++d) EXPECT_EQ(first->entries[d].not_decodable, 0) << d;
  }
  {
    // One GOP only: restarted past its I picture, no GOP can begin.
    const std::string path = clip(f, "one.264", {"-c:v", "libx264", "-bf", "0", "-g", "1000", "-pix_fmt", "yuv420p", "-f", "h264"});
    const auto es = zandu_test::read_file(path);
    size_t second_slice = 0;
    for (size_t i = 0, slices = 0; i + 4 <= es.size() && !second_slice; ++i) {
      if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
      const int type = es[i + 3] & 31;
      if ((type == 1 || type == 5) && ++slices == 2) second_slice = i;
    }
    ASSERT_GT(second_slice, 0u);
    auto info = open_linked(f, path);
    messages().clear();
    EXPECT_EQ(gop_restart(info.get(), int64_t(second_slice), -1, -1), 1);
    EXPECT_EQ(messages().empty() ? "" : messages().back(), "Unable to find initial H264 picture header");
  }
  {
    // A GOP of 1,100 pictures has more than the 1,024 places.
    const std::string path = f.dir().file("long.264");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25:duration=44", "-c:v", "libx264",
                                    "-bf", "0", "-g", "2000", "-pix_fmt", "yuv420p", "-f", "h264", path})
                    .ok());
    auto info = open_linked(f, path);
    messages().clear();
    EXPECT_EQ(restart_at_start(info), 1);
    EXPECT_EQ(messages().empty() ? "" : messages().front(), "Unsupported temp ref 1024");
  }
}

// Soft pull-down in GOP mode: the next frame lies one film frame on, the cadence's steps of a
// frame and of a frame and a field alternating from each GOP's first picture, so frame n is
// n frames and as many fields as long steps before it after frame 0, exactly, in every phase of
// the cadence; the frames and random seeks (of both paths) equal the direct path's frames.
TEST(ReaderGopRecords, SoftPullDownStepsByTheFilmCadence) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string film = f.dir().file("film.m2v");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=24000/1001:duration=3", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg2video", film})
                  .ok());
  std::mt19937 rng(205);
  for (int phase = 0; phase < 4; ++phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const std::string path = soft_pulldown_ts(f, film, phase);
    const size_t count = zandu_test::probe_frames(path).size();
    ASSERT_EQ(count, 72u);
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(quick ? "quick" : "full");
      auto direct = open_clip(f, path, quick != 0);
      const auto expected = read_sequentially(f, direct.get());
      ASSERT_EQ(expected.size(), count);
      std::uniform_int_distribution<int32_t> pick(0, int32_t(count) - 1);
      for (int k = 0; k < 6; ++k) {
        const int32_t n = pick(rng);
        direct->always_seek = 1;
        ASSERT_EQ(api.SeekFrame(direct.get(), n), 0) << n << ": " << last_message();
        EXPECT_TRUE(grab(direct.get()).bytes == expected[size_t(n)].bytes) << "direct seek " << n;
      }
      f.api.CloseMPEG(direct.get());
      auto info = open_linked(f, path, quick != 0);
      ASSERT_EQ(info->frame_rate_code, 4u);
      ASSERT_EQ(info->video_frame_count, count);
      const mpegin_playback& play = reader_state(info.get())->play;
      const int64_t frame = reader_state(info.get())->timing.frame_duration;
      const int64_t field = reader_state(info.get())->timing.field_duration;
      ASSERT_EQ(api.SeekFrame(info.get(), 0), 0) << last_message();
      const int64_t start = play.running_time;
      const int64_t first_long = phase % 2 == 0;
      for (size_t n = 0; n < count; ++n) {
        if (n) { ASSERT_EQ(api.GetNextFrame(info.get()), 0) << n << ": " << last_message(); }
        const int64_t longs = first_long ? int64_t(n + 1) / 2 : int64_t(n) / 2;
        // The last GOP holds two pictures, too few for a cadence: their own time stamps time
        // them, within a 90 kHz tick.
        if (n + 2 < count) EXPECT_EQ(play.running_time - start, int64_t(n) * frame + longs * field) << n;
        else EXPECT_NEAR(double(play.running_time - start), double(int64_t(n) * frame + longs * field), 150.0) << n;
        EXPECT_TRUE(grab(info.get()).bytes == expected[n].bytes) << n;
      }
      EXPECT_EQ(api.GetNextFrame(info.get()), 2);
      for (int k = 0; k < 8; ++k) {
        const int32_t n = pick(rng);
        info->always_seek = 1;
        ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
        EXPECT_TRUE(grab(info.get()).bytes == expected[size_t(n)].bytes) << "seek " << n;
        info->always_seek = 0;
        if (size_t(n) + 1 < count) {
          ASSERT_EQ(api.GetNextFrame(info.get()), 0) << last_message();
          EXPECT_TRUE(grab(info.get()).bytes == expected[size_t(n) + 1].bytes) << "after seek " << n + 1;
        }
      }
    }
  }
}
