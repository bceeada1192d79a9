// MP4 fixtures of the reader's tests: ffmpeg-made files of each track kind.
#pragma once

#include <string>
#include <vector>

#include "frame_harness.h"

namespace reader_test {

struct Mp4Case {
  const char* name;
  std::vector<std::string> args;  // ffmpeg output options
  uint32_t video_type;            // the video entry's stream type
  int mpeg_audio, pcm;            // streams of the MPEG audio and AES3 tables
  uint32_t audio_kind;            // after the information open
};

inline const std::vector<Mp4Case>& mp4_cases() {
  static const std::vector<Mp4Case> cases = {
      {"avc_aac.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-b_strategy", "0", "-x264-params",
                       "b-pyramid=normal", "-c:a", "aac", "-f", "mp4"}, 0x1B, 1, 0, 7},
      {"avc_mp2_faststart.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-movflags", "+faststart",
                                 "-f", "mp4"}, 0x1B, 1, 0, 2},
      {"mpeg4_mp3.mp4", {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "mp4"}, 0x10, 1, 0, 3},
      {"mpeg2_mp2.mp4", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mp4"}, 0x02, 1, 0, 2},
      {"avc_twos.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16be", "-f", "mov"}, 0x1B, 0, 1, 14},
  };
  return cases;
}

inline std::string make_mp4(const ReaderFolder& f, const Mp4Case& c) {
  const std::string path = f.dir().file(c.name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi",
                                "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
  a.insert(a.end(), c.args.begin(), c.args.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << c.name;
  return path;
}

}  // namespace reader_test
