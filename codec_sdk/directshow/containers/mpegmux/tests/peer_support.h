// What the filter's peer tests share: elementary streams made by ffmpeg, the forms in which a
// stream copy gives an input back, and the comparison of each stream's copy with its input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph_support.h"
#include "mpgmux.h"
#include "mux_filter.h"
#include "zandu_test/peers.h"

namespace muxmpeg_test {

// The file ffmpeg writes with `args` into `dir`, read back (empty when ffmpeg fails).
inline std::vector<uint8_t> make(const zandu_test::TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  a.push_back(dir.file(name));
  if (!zandu_test::ffmpeg(a).ok()) return {};
  return zandu_test::read_file(dir.file(name));
}

// `seconds` of 352x288 MPEG-2 video at 25 a second (I and P pictures, a sequence header every
// 12) and of 48 kHz Layer II sound at 192 kbit/s (576-byte frames of 24 ms).
inline std::vector<uint8_t> cif_mpeg2(const zandu_test::TempDir& dir, const std::string& name, int seconds) {
  return make(dir, name, {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", std::to_string(seconds), "-c:v",
                          "mpeg2video", "-bf", "0", "-g", "12", "-b:v", "1500k", "-maxrate", "2M", "-bufsize", "1835k",
                          "-f", "mpeg2video"});
}
inline std::vector<uint8_t> sine_layer2(const zandu_test::TempDir& dir, const std::string& name, int seconds) {
  return make(dir, name, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds),
                          "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
}

// MPEG video from its first sequence header (the filter drops what comes before).
inline std::vector<uint8_t> from_sequence(const std::vector<uint8_t>& es) {
  for (size_t k = 0; k + 3 < es.size(); ++k)
    if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0xB3) return {es.begin() + static_cast<long>(k), es.end()};
  return {};
}

// An Annex B stream without its access unit delimiters (00 00 00 01 09 and the type byte).
inline std::vector<uint8_t> without_delimiters(const std::vector<uint8_t>& es) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < es.size();) {
    if (k + 5 < es.size() && es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 0 && es[k + 3] == 1 && (es[k + 4] & 31) == 9) {
      k += 6;
      continue;
    }
    out.push_back(es[k++]);
  }
  return out;
}

// Each stream's `-c copy` (by its selector) equals the bytes given for it.
inline void expect_copies(const std::string& file, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& expected) {
  for (const auto& [selector, bytes] : expected) {
    const auto got = zandu_test::copy_stream_data(file, selector);
    ASSERT_TRUE(got.has_value()) << selector;
    EXPECT_TRUE(*got == bytes) << file << " " << selector << ": " << got->size() << " bytes against " << bytes.size();
  }
}

// The LPCM blocks of an output's stream `selector` as coded: ffmpeg's packets keep the three
// bytes of each packet's LPCM header (its decoder reads them), which are taken off.
inline std::vector<uint8_t> lpcm_blocks(const std::string& file, const std::string& selector) {
  const auto copy = zandu_test::copy_stream_data(file, selector);
  if (!copy) return {};
  std::vector<uint8_t> blocks;
  size_t at = 0;
  for (const auto& p : zandu_test::probe_packets(file, selector)) {
    const size_t n = std::stoul(p.at("size"));
    if (n < 3 || at + n > copy->size()) return {};
    blocks.insert(blocks.end(), copy->begin() + static_cast<long>(at + 3), copy->begin() + static_cast<long>(at + n));
    at += n;
  }
  return at == copy->size() ? blocks : std::vector<uint8_t>{};
}

// A few megabytes of MPEG-2 video and Layer II sound.
inline std::vector<input> big_inputs(const zandu_test::TempDir& dir) {
  const auto m2v = make(dir, "big.m2v", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "4", "-c:v",
                                         "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "5M", "-minrate", "5M", "-maxrate",
                                         "5M", "-bufsize", "1835k", "-f", "mpeg2video"});
  const auto mp2 = make(dir, "big.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-ac",
                                         "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
  if (m2v.empty() || mp2.empty()) return {};
  return {{video_type(MEDIASUBTYPE_MPEG2_VIDEO), m2v}, {audio_type(MEDIASUBTYPE_MPEG1Audio), mp2}};
}

// The library's own file mode over the same elementary streams (its reference for times).
inline bool file_mode(int32_t type, const std::string& out, const std::string& video, const std::vector<std::string>& audio) {
  mpeg_m_settings s{};
  mpegOutMuxDefaults(&s, type);
  mpeg_mux* m = mpegOutMuxNew(muxmpeg::mux_resource_lookup, &s);
  if (!m) return false;
  bool ok = mpegOutMuxInitFile(m, nullptr, out.c_str()) == 0;
  stream_settings v{};
  v.flags = MPGMUX_STREAM_VIDEO;
  ok = ok && mpegOutMuxAddFile(m, &v, video.c_str(), 0) == 0;
  for (const std::string& a : audio) {
    stream_settings as{};
    as.flags = MPGMUX_STREAM_AUDIO;
    ok = ok && mpegOutMuxAddFile(m, &as, a.c_str(), 0) == 0;
  }
  ok = ok && mpegOutMux(m) == 0;
  ok = mpegOutMuxDone(m, 0) == 0 && ok;
  mpegOutMuxFree(m);
  return ok;
}

// Each packet's (pts, dts) as ffprobe reads them.
inline std::vector<std::pair<std::string, std::string>> stamps(const std::string& file, const std::string& selector) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : zandu_test::probe_packets(file, selector)) out.emplace_back(p.at("pts"), p.at("dts"));
  return out;
}

}  // namespace muxmpeg_test
