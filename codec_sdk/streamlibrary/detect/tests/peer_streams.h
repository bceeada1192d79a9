// Elementary streams made by ffmpeg for the detection tests, each made once per test run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace spl_detect_test {

using Bytes = std::vector<uint8_t>;

// The name is both the lookup key and the file name in the temporary directory. As that name has
// no extension, the arguments have to state the output format with -f.
struct PeerStream {
  std::string name;
  std::vector<std::string> args;  // ffmpeg arguments before the output file
};

inline const std::vector<PeerStream>& PeerStreams() {
  // Both prefixes end in an open option that each entry completes: video + "352x288" requests one
  // second of test picture at that size, 25 frames in all.
  static const std::string video = "testsrc=rate=25:duration=1:size=";
  static const std::string tone = "sine=frequency=440:duration=1:sample_rate=";
  static const std::vector<PeerStream> all = {
      {"mpeg1video", {"-f", "lavfi", "-i", video + "352x288", "-c:v", "mpeg1video", "-f", "mpeg1video"}},
      {"mpeg2video", {"-f", "lavfi", "-i", video + "720x576", "-c:v", "mpeg2video", "-f", "mpeg2video"}},
      {"h264",
       {"-f", "lavfi", "-i", video + "320x240", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-f",
        "h264"}},
      {"mpeg4", {"-f", "lavfi", "-i", video + "352x288", "-c:v", "mpeg4", "-f", "m4v"}},
      {"h263", {"-f", "lavfi", "-i", video + "352x288", "-c:v", "h263", "-f", "h263"}},
      {"mp2", {"-f", "lavfi", "-i", tone + "48000", "-ac", "2", "-c:a", "mp2", "-f", "mp2"}},
      {"mp3",
       {"-f", "lavfi", "-i", tone + "44100", "-ac", "2", "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing",
        "0", "-f", "mp3"}},
      {"ac3", {"-f", "lavfi", "-i", tone + "48000", "-ac", "2", "-c:a", "ac3", "-f", "ac3"}},
      {"adts", {"-f", "lavfi", "-i", tone + "44100", "-ac", "2", "-c:a", "aac", "-f", "adts"}},
      {"latm", {"-f", "lavfi", "-i", tone + "48000", "-ac", "1", "-c:a", "aac", "-f", "latm"}},
  };
  return all;
}

// The file of a stream (made on first use); empty when ffmpeg failed.
inline std::string PeerFile(const std::string& name) {
  // Static, so the directory and the files in it outlive the single call and the stored paths stay
  // valid for later tests.
  static zandu_test::TempDir dir;
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string path;
  for (const PeerStream& s : PeerStreams()) {
    if (s.name != name) continue;
    std::vector<std::string> args = s.args;
    args.push_back(dir.file(name));
    if (zandu_test::ffmpeg(args).ok()) path = dir.file(name);
  }
  // Failures are stored too: an unknown name or a failed ffmpeg run leaves an empty path, which
  // later calls return without trying again.
  made[name] = path;
  return path;
}

inline Bytes PeerBytes(const std::string& name) {
  const std::string path = PeerFile(name);
  // The file is read anew on each call, but ffmpeg ran only once for it. An empty result means
  // there is no stream, so callers check for it before use.
  return path.empty() ? Bytes{} : zandu_test::read_file(path);
}

}  // namespace spl_detect_test
