// Program stream tests: a multiplexing run from files; the reader of the output is the shared
// one (zandu_test/ps_reader.h).
#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scan_test_support.h"
#include "zandu_test/ps_reader.h"

namespace mux_test {

// An input file with its kind (MPGMUX_STREAM_*) and, where the stream does not say, its bit rate.
struct mux_input_file {
  std::string file;
  uint32_t kind;
  int32_t bit_rate = 0;
};

// Multiplexes the inputs into `out` with a preset; the result of mpegOutMux and Done. `prepare`
// runs after the inputs are added, before mpegOutMux.
inline std::pair<int32_t, int32_t> multiplex(int32_t preset_code, const std::string& out,
                                             const std::vector<mux_input_file>& inputs,
                                             void (*edit)(mpeg_m_settings&) = nullptr,
                                             const std::function<void(mpeg_mux*)>& prepare = {}) {
  mpeg_m_settings s = preset(preset_code);
  if (edit) edit(s);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  EXPECT_NE(m, nullptr);
  if (!m) return {16, 16};
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
  for (const auto& [file, kind, bit_rate] : inputs) {
    stream_settings ss{};
    ss.flags = kind;
    svc().clear();
    EXPECT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), bit_rate), 0) << file << " " << (svc().errors.empty() ? "" : svc().errors[0]);
  }
  if (prepare) prepare(m);
  svc().clear();
  const int32_t rc = mpegOutMux(m);
  const int32_t done = mpegOutMuxDone(m, 0);
  mpegOutMuxFree(m);
  for (const std::string& e : svc().errors) ADD_FAILURE() << "message: " << e;
  // MUX_KEEP_OUTPUT names a file that keeps a copy of the last output, for looking into it.
  if (const char* keep = std::getenv("MUX_KEEP_OUTPUT")) zandu_test::write_file(keep, zandu_test::read_file(out));
  return {rc, done};
}

// The reader and the STD model live in the shared test support.
using zandu_test::check_std;
using zandu_test::frame_ends;
using zandu_test::pes_header;
using zandu_test::pes_packet;
using zandu_test::picture_ends;
using zandu_test::ps_walk;
using zandu_test::read_stamp;
using zandu_test::std_stream;
using zandu_test::walk;

// The first decoding time of a video stream: its first picture's vbv_delay rounded to 10 ms,
// at least 180 ms (90 kHz).
inline int64_t expected_start(const std::vector<uint8_t>& es) {
  for (size_t k = 0; k + 8 < es.size(); ++k)
    if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0) {
      const int64_t vbv_delay = ((es[k + 5] & 7) << 13) | (es[k + 6] << 5) | (es[k + 7] >> 3);
      return std::max<int64_t>(int64_t(std::floor(vbv_delay * 300 / 270000.0 + 0.5)) * 270000, 4860000) / 300;
    }
  return -1;
}

}  // namespace mux_test

namespace mux_test {

// ffprobe's time stamps against the plan, computed from the stream alone: pictures in decoding
// order take DTS one period apart from the start delay; I and P pictures are shown after the B
// pictures that follow them, B pictures at once; a packet that starts a picture behind another
// one carries no time stamps of its own. Each audio stream (selector, frame period) starts with
// the first picture shown and runs one frame period a packet.
inline void expect_times(const std::string& out, const std::vector<uint8_t>& es, size_t pictures, int64_t period,
                         const std::vector<std::pair<std::string, int64_t>>& audio) {
  const auto packets = zandu_test::probe_packets(out, "v:0");
  ASSERT_EQ(packets.size(), pictures);
  const int64_t start = expected_start(es);
  ASSERT_GE(start, 0);
  int64_t expected_dts = start;
  std::vector<int64_t> shown;
  for (const auto& p : packets) {
    EXPECT_EQ(std::stoll(p.at("dts")), expected_dts);
    if (p.at("pts") != "N/A") shown.push_back(std::stoll(p.at("pts")));
    expected_dts += period;
  }
  EXPECT_EQ(std::stoll(packets[0].at("pts")), start + period) << "the first I picture waits for the B pictures";
  std::sort(shown.begin(), shown.end());
  for (int64_t t : shown) EXPECT_EQ((t - start - period) % period, 0) << t;
  EXPECT_GE(shown.size(), pictures * 9 / 10);
  for (const auto& [selector, step] : audio) {
    const auto frames = zandu_test::probe_packets(out, selector);
    ASSERT_GT(frames.size(), 20u) << selector;
    EXPECT_EQ(std::stoll(frames[0].at("pts")), start + period) << selector << " starts with the first picture shown";
    for (size_t k = 1; k < frames.size(); ++k)
      EXPECT_EQ(std::stoll(frames[k].at("pts")) - std::stoll(frames[k - 1].at("pts")), step) << selector << " " << k;
  }
}

}  // namespace mux_test
