// Test harness: a demultiplexer with recording printers, push outputs that collect their
// bytes and records, pull consumers, and ffmpeg-made fixtures shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mpgdmux.h"
#include "zandu_test/peers.h"

namespace dmx_test {

struct Services {
  std::vector<std::string> errors;
  int cancel_at = -1;  // progress percentage at which the progress printer cancels
  std::vector<int> progress;
};

inline void err_printf(void* ctx, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  static_cast<Services*>(ctx)->errors.push_back(text);
}
inline int prg_printf(void* ctx, int percent, const char*, ...) {
  auto* s = static_cast<Services*>(ctx);
  s->progress.push_back(percent);
  return s->cancel_at >= 0 && percent >= s->cancel_at;
}
inline void* lookup(void*, const char* name) {
  if (!strcmp(name, "err_printf_ex")) return reinterpret_cast<void*>(&err_printf);
  if (!strcmp(name, "prg_printf_ex")) return reinterpret_cast<void*>(&prg_printf);
  return nullptr;
}

struct Demuxer {
  Services services;
  mpgdmux* d = nullptr;
  explicit Demuxer(const mpgdmux_settings& s = mpgdmux_settings{}) { d = mpegDemuxNew(lookup, &services, &s); }
  ~Demuxer() { mpegDemuxFree(d); }
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  std::string last_error() const { return services.errors.empty() ? "" : services.errors.back(); }
  file_info_struct file_info() {
    file_info_struct f{};
    EXPECT_EQ(mpegDemuxGetFileInfo(d, &f), 0);
    return f;
  }
  std::vector<stream_info_struct> streams(int program) {
    std::vector<stream_info_struct> out;
    program_info_struct pi{};
    if (mpegDemuxGetProgramInfo(d, &pi, program)) return out;
    for (uint32_t i = 0; i < pi.streams; ++i) {
      stream_info_struct si{};
      EXPECT_EQ(mpegDemuxGetStreamInfo(d, &si, program, int(i)), 0);
      out.push_back(si);
    }
    return out;
  }
};

// What a stream received: payload bytes, every record, and the PTS of each PES.
struct Received {
  std::vector<uint8_t> data;
  std::vector<demux_packet_info> records;
  // ffmpeg's view of the payload: the header bytes it leaves in place (from `keep_from`) put
  // back in front of each PES.
  std::vector<uint8_t> with_headers(uint32_t keep_from) const;
  std::vector<int64_t> pts() const {
    std::vector<int64_t> v;
    for (auto& r : records)
      if (r.pts >= 0) v.push_back(r.pts);
    return v;
  }
};

// Push-mode output that collects what it receives.
struct PushOutput {
  bufstream bs{};
  Received got;
  std::vector<uint8_t> piece;  // bytes copied since the last record
  uint32_t chunk = 65536;
  PushOutput();
};

// Pull-mode output (chunk_size 0).
struct PullOutput {
  bufstream bs{};
  PullOutput();
  // Pulls until the end record; false on a -1 answer.
  bool pull_all(Received* got, size_t limit = 1u << 26);
};

// Pushes the whole input through one parser with every listed stream bound to a push output.
std::map<std::pair<int, int>, Received> push_all(mpgdmux* d, const std::vector<std::pair<int, int>>& streams);
// Pulls one stream through a parser of its own.
bool pull_one(mpgdmux* d, int program, int stream, Received* got);

// Fixtures made once per test program by ffmpeg in a shared folder.
const std::string& fixture_dir();
// Path of a fixture made by `ffmpeg <args> <path>` (cached by name); empty when ffmpeg failed.
std::string ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args);
// Short test sources: 2 s of 176x144 test pattern and a 48 kHz tone.
std::vector<std::string> av_sources(double seconds = 2.0);

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace dmx_test
