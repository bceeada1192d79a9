// Small MPEG-1/2 elementary streams made by the peer encoder (ffmpeg) from its test pattern,
// one per coding feature the syntax stages must handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace zandu::mpgvdec::test {

// Bytes of one planar picture of the peer's raw output.
inline size_t frame_bytes(const char* pix_fmt, int w, int h) {
  const size_t luma = size_t(w) * size_t(h);
  const size_t chroma = std::string(pix_fmt) == "yuv422p" ? size_t((w + 1) / 2) * size_t(h)
                                                          : size_t((w + 1) / 2) * size_t((h + 1) / 2);
  return luma + 2 * chroma;
}

// The peer's decode of every picture, once each: frame-rate conversion off, since the peer's
// elementary-stream reader guesses time stamps that would duplicate pictures.
inline std::optional<std::vector<uint8_t>> peer_pictures(const std::string& file, const char* pix_fmt) {
  const auto r = zandu_test::ffmpeg(
      {"-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  if (!r.ok()) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

struct PeerStream {
  const char* name;
  bool mpeg2;
  const char* pix_fmt;  // the decoded format to compare with
  std::vector<std::string> args;  // encoder options
};

inline std::string natural_matrix(int first, int last) {
  // A recognisable matrix: `first` at the top left, `last` at the bottom right, 16 to 40
  // elsewhere along the diagonals.
  std::string s;
  for (int i = 0; i < 64; ++i) {
    const int v = i == 0 ? first : i == 63 ? last : 16 + ((i / 8 + i % 8) * 24) / 14;
    s += (i ? "," : "") + std::to_string(v);
  }
  return s;
}

inline const std::vector<PeerStream>& peer_streams() {
  static const std::vector<PeerStream> streams = {
      {"mpeg1", false, "yuv420p", {"-c:v", "mpeg1video", "-bf", "2", "-f", "mpeg1video"}},
      {"mpeg1_matrices", false, "yuv420p",
       {"-c:v", "mpeg1video", "-bf", "1", "-intra_matrix", natural_matrix(8, 60), "-inter_matrix",
        natural_matrix(17, 30), "-f", "mpeg1video"}},
      {"progressive", true, "yuv420p", {"-c:v", "mpeg2video", "-bf", "2", "-f", "mpeg2video"}},
      {"interlaced", true, "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg2video"}},
      {"yuv422", true, "yuv422p",
       {"-c:v", "mpeg2video", "-bf", "2", "-pix_fmt", "yuv422p", "-f", "mpeg2video"}},
      {"yuv422_interlaced", true, "yuv422p",
       {"-c:v", "mpeg2video", "-bf", "2", "-pix_fmt", "yuv422p", "-flags", "+ilme+ildct", "-f", "mpeg2video"}},
      {"alternate_scan", true, "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-alternate_scan", "1", "-f", "mpeg2video"}},
      {"intra_vlc", true, "yuv420p", {"-c:v", "mpeg2video", "-bf", "2", "-intra_vlc", "1", "-f", "mpeg2video"}},
      {"non_linear_quant", true, "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-non_linear_quant", "1", "-qmax", "28", "-f", "mpeg2video"}},
      {"matrices", true, "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-intra_matrix", natural_matrix(8, 70), "-inter_matrix",
        natural_matrix(18, 33), "-f", "mpeg2video"}},
      {"dc8", true, "yuv420p", {"-c:v", "mpeg2video", "-bf", "2", "-dc", "8", "-f", "mpeg2video"}},
      {"dc9", true, "yuv420p", {"-c:v", "mpeg2video", "-bf", "2", "-dc", "9", "-f", "mpeg2video"}},
      {"dc10", true, "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-dc", "10", "-qmin", "1", "-f", "mpeg2video"}},
      {"everything", true, "yuv422p",
       {"-c:v", "mpeg2video", "-bf", "2", "-pix_fmt", "yuv422p", "-flags", "+ilme+ildct", "-alternate_scan", "1",
        "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "28", "-dc", "9", "-f", "mpeg2video"}},
  };
  return streams;
}

// Encodes six QCIF pictures of the test pattern with the stream's options; empty on failure.
inline std::vector<uint8_t> make_peer_stream(const PeerStream& s, const zandu_test::TempDir& dir) {
  const std::string file = dir.file(std::string(s.name) + (s.mpeg2 ? ".m2v" : ".m1v"));
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "6"};
  args.insert(args.end(), s.args.begin(), s.args.end());
  args.push_back(file);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(file);
}

// A longer CIF stream (several GOPs) of the test pattern, made with `args`.
struct GopStream {
  const char* name;
  const char* pix_fmt;
  std::vector<std::string> args;
};

// Encodes `frames` CIF pictures at 1.5 Mbit/s into <name>.mpv; `filter` is appended to the
// source (",gblur=sigma=2" for smooth content). Empty on failure.
inline std::vector<uint8_t> make_gop_stream(const GopStream& s, const zandu_test::TempDir& dir, int frames = 14,
                                            const std::string& filter = "") {
  const std::string file = dir.file(std::string(s.name) + ".mpv");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25" + filter, "-frames:v",
                                   std::to_string(frames), "-b:v", "1500k"};
  args.insert(args.end(), s.args.begin(), s.args.end());
  args.push_back(file);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(file);
}

}  // namespace zandu::mpgvdec::test
