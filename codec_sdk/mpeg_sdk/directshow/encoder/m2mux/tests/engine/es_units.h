// Elementary streams for the engine's peer tests, cut at their access units with the times an
// encoder gives them: MPEG-2 video with B pictures (PTS from the temporal reference, DTS in
// decoding order) and MPEG audio Layer II frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace m2mux_test {

struct Unit {
  size_t offset, size;
  int64_t pts, dts;  // 100 ns
  int kind;          // 0 I, 1 P, 2 B, 5 audio
  bool timed = true;  // the unit carries its PTS and DTS
};

inline constexpr int64_t kFrame = 400000;  // 25 pictures per second

// Picture units: a unit begins with the sequence or GOP header in front of its picture.
inline std::vector<Unit> CutMpegVideo(const std::vector<uint8_t>& es, int64_t start) {
  std::vector<Unit> units;
  size_t unitStart = 0;
  long pendingHeader = -1;
  bool havePicture = false;
  int64_t gopBase = 0, pictureBase = 0, pictures = 0, decodeIndex = 0;
  int tr = 0, type = 1;
  auto emit = [&](size_t end) {
    const int64_t ptsIndex = pictureBase + tr + 2, dtsIndex = decodeIndex + 1;
    units.push_back({unitStart, end - unitStart, start + ptsIndex * kFrame, start + dtsIndex * kFrame, type - 1});
    ++decodeIndex;
  };
  for (size_t i = 0; i + 6 < es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if (code == 0xB3 || code == 0xB8) {
      if (havePicture && pendingHeader < 0) pendingHeader = long(i);
      if (code == 0xB8) gopBase = pictures;
    } else if (code == 0x00) {
      if (havePicture) {
        const size_t cut = pendingHeader >= 0 ? size_t(pendingHeader) : i;
        emit(cut);
        unitStart = cut;
        pendingHeader = -1;
      }
      havePicture = true;
      tr = es[i + 4] << 2 | es[i + 5] >> 6;
      pictureBase = gopBase;
      type = es[i + 5] >> 3 & 7;
      ++pictures;
    }
  }
  if (havePicture) emit(es.size());
  return units;
}

// Layer II frames of a constant size (no padding slots at 48 kHz).
inline std::vector<Unit> CutAudioFrames(const std::vector<uint8_t>& es, size_t frameSize, int64_t duration,
                                        int64_t start) {
  std::vector<Unit> units;
  for (size_t at = 0; at + frameSize <= es.size(); at += frameSize) {
    const int64_t t = start + int64_t(units.size()) * duration;
    units.push_back({at, frameSize, t, t, 5});
  }
  return units;
}

// H.264 access units (each begins with its access unit delimiter) with the given times, in
// decoding order; `times` holds (PTS, DTS) per unit, or is empty for DTS one frame apart.
inline std::vector<Unit> CutAVC(const std::vector<uint8_t>& es, const std::vector<std::pair<int64_t, int64_t>>& times,
                                int64_t start) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 9)
      starts.push_back(i && es[i - 1] == 0 ? i - 1 : i);
  std::vector<Unit> units;
  if (!starts.empty()) starts[0] = 0;  // what comes before the first delimiter (SEI) is the first unit's
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    const int64_t d = start + int64_t(k) * kFrame;
    const int64_t pts = k < times.size() ? start + times[k].first : d + 2 * kFrame;
    const int64_t dts = k < times.size() ? start + times[k].second : d;
    units.push_back({starts[k], end - starts[k], pts, dts, k % 12 == 0 ? 0 : 1});
  }
  return units;
}

// H.264 with B frames: made in MP4 (for the times), copied out as the elementary stream with
// access unit delimiters; the units' times from ffprobe in 100 ns (the first DTS may be
// negative: callers add a start).
inline bool MakeAVC(const zandu_test::TempDir& dir, const std::string& size, double seconds, const std::string& rate,
                    std::vector<uint8_t>& es, std::vector<std::pair<int64_t, int64_t>>& times, std::string* mkvOut = nullptr) {
  const std::string mkv = dir.file("avc.mp4"), h264 = dir.file("avc.h264");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-t", std::to_string(seconds), "-c:v",
                           "libx264", "-preset", "ultrafast", "-bf", "2", "-b:v", rate, "-x264-params", "aud=1", mkv})
           .ok())
    return false;
  if (!zandu_test::ffmpeg({"-i", mkv, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", h264}).ok()) return false;
  es = zandu_test::read_file(h264);
  times.clear();
  for (const auto& p : zandu_test::probe_packets(mkv, "v:0", {"-show_entries", "packet=pts_time,dts_time"}))
    times.push_back({std::llround(std::stod(p.at("pts_time")) * 1e7), std::llround(std::stod(p.at("dts_time")) * 1e7)});
  if (mkvOut) *mkvOut = mkv;
  return !es.empty() && !times.empty();
}

inline bool MakeFixtures(const zandu_test::TempDir& dir, std::vector<uint8_t>& video, std::vector<uint8_t>& audio) {
  const std::string v = dir.file("v.m2v"), a = dir.file("a.mp2");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-t", "2", "-c:v", "mpeg2video",
                           "-b:v", "3M", "-maxrate", "3M", "-bufsize", "1835k", "-bf", "2", "-g", "12", "-f", "mpeg2video", v})
           .ok())
    return false;
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-ac", "2", "-c:a",
                           "mp2", "-b:a", "192k", "-f", "mp2", a})
           .ok())
    return false;
  video = zandu_test::read_file(v);
  audio = zandu_test::read_file(a);
  return !video.empty() && !audio.empty();
}

}  // namespace m2mux_test
