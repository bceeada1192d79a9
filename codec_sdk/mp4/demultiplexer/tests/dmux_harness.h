// Test harness of the MP4 demultiplexer: an instance whose error printer collects messages,
// output bufstreams that keep what is pushed into them, and the ffmpeg-made files the tests
// share (made once per test program).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mp4dmux.h"
#include "zandu_test/peers.h"

namespace dmux_test {

struct Messages {
  std::vector<std::string> errors;
  static void Error(void* ctx, const char* format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    vsnprintf(text, sizeof text, format, a);
    va_end(a);
    static_cast<Messages*>(ctx)->errors.push_back(text);
  }
  static void* Lookup(void*, const char* name) {
    if (std::string(name) == "err_printf_ex") return reinterpret_cast<void*>(&Error);
    return nullptr;
  }
  std::string Last() const { return errors.empty() ? std::string() : errors.back(); }
};

// A push-mode output: the bytes copied into it and the sample records announced.
struct Capture {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<demux_packet_info> records;
  std::vector<size_t> starts;  // where each record's bytes begin in `bytes`
  size_t announced = 0;
  Capture() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto* c = reinterpret_cast<Capture*>(b);
      c->bytes.insert(c->bytes.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      auto* c = reinterpret_cast<Capture*>(b);
      if (id != MP4DMUX_AUX_SAMPLE || size != sizeof(demux_packet_info)) return -1;
      c->starts.push_back(c->announced);
      c->records.push_back(*static_cast<demux_packet_info*>(p));
      c->announced += c->records.back().length;
      return 0;
    };
    bs.direction = 1;
  }
  // The sample units (records with flag 0 and the units before them joined).
  std::vector<uint8_t> Unit(size_t i) const {
    return std::vector<uint8_t>(bytes.begin() + long(starts[i]), bytes.begin() + long(starts[i] + records[i].length));
  }
};

class Demux {
 public:
  explicit Demux(const mp4dmux_settings& s = mp4dmux_settings{}) { d = mp4DemuxNew(&Messages::Lookup, &msg, &s); }
  ~Demux() { mp4DemuxFree(d); }
  Demux(const Demux&) = delete;
  Demux& operator=(const Demux&) = delete;
  int Open(const std::string& name) { return mp4DemuxOpen(d, 0, name.c_str()); }
  int32_t Parser(mp4dmux_parser_settings s = {}) { return mp4DemuxNewParser(d, &s); }
  int Add(int32_t parser, int32_t stream, bufstream* out) {
    mp4dmux_stream_settings s{stream, out};
    return mp4DemuxAddStream(d, parser, &s);
  }
  file_info_struct File() {
    file_info_struct f{};
    mp4DemuxGetFileInfo(d, &f);
    return f;
  }
  stream_info_struct Stream(int i) {
    stream_info_struct s{};
    mp4DemuxGetStreamInfo(d, &s, i);
    return s;
  }
  // Pushes to the end; false on an error result.
  bool PushAll(int32_t parser, int limit = 1 << 20) {
    for (int i = 0; i < limit; ++i) {
      const int32_t r = mp4DemuxPush(d, parser);
      if (r < 0) return false;
      if (r == 0) return true;
    }
    return false;
  }
  // The stream number of the first stream with this type, -1 none.
  int Find(int32_t type) {
    for (int i = 0; i < File().stream_count; ++i)
      if (Stream(i).stream_type == type) return i;
    return -1;
  }
  mp4dmux* d = nullptr;
  Messages msg;
};

// The files made by ffmpeg for the tests, by name; empty when ffmpeg is missing.
const std::map<std::string, std::string>& Files();
std::string File(const std::string& name);
// The start codes' positions split Annex B bytes into NAL unit payloads.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& annexB);

}  // namespace dmux_test
