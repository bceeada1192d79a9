// Decode speed of the MPEG-2 video decoder beside ffmpeg's on the same files (not a test):
// ffmpeg makes a 720x576 interlaced stream (DVD-like, 6 Mbit/s, 250 pictures) and a 1920x1080
// one (18 Mbit/s, 100 pictures), both N=12 M=3 from a moving test pattern, and the same sizes
// with film-like noise added (6 and 20 Mbit/s), where coefficient decoding dominates. Our
// decoder runs on the caller's thread alone and with its slice workers (one per processor),
// delivering every picture as I420 through the get-frame command; ffmpeg decodes with
// -threads 1 and -threads N into the null muxer. Prints frames per second (wall clock, best of
// three; ffmpeg's figures include starting its process).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mpgvdec.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr uint32_t kI420 = uint32_t('I') | uint32_t('4') << 8 | uint32_t('2') << 16 | uint32_t('0') << 24;

// Decodes the whole stream as a caller does; returns the pictures delivered with pixels.
int decode_ours(const std::vector<uint8_t>& es, bool one_thread, std::vector<uint8_t>& frame) {
  bufstream* bs = open_MPEGin_Video_stream_ex(nullptr, one_thread ? 0x10 : 0, 0);
  if (!bs) return -1;
  auto command = [&](uint32_t code, uint32_t argument, void* ptr, uint32_t size) {
    return bs->auxinfo(bs, argument, code, ptr, size);
  };
  command(MPEGIN_CMD_SET_FLAGS, MPEGIN_FLAG_DISPLAY_ORDER, nullptr, 0);
  command(MPEGIN_CMD_START, 0, nullptr, 0);
  int pictures = 0;
  int32_t width = 0, height = 0;
  auto poll = [&]() {
    const uint32_t s = uint32_t(command(MPEGIN_CMD_TAKE_STATE, 0, nullptr, 0));
    if (s & MPEGIN_STATE_SEQUENCE) {
      const mpeg_sequence_info* si = nullptr;
      command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, sizeof(si));
      if (si) {
        width = si->horizontal_size;
        height = si->vertical_size;
        frame.resize(size_t(width) * size_t(height) * 3 / 2);
      }
    }
    if ((s & MPEGIN_STATE_DECODED) == MPEGIN_STATE_DECODED && width > 0) {
      mpeg_output_frame d{};
      d.width = width;
      d.height = height;
      d.fourcc = kI420;
      d.plane[0] = frame.data();
      d.plane[1] = d.plane[0] + size_t(width) * size_t(height);
      d.plane[2] = d.plane[1] + size_t(width / 2) * size_t(height / 2);
      d.pitch[0] = width;
      d.pitch[1] = d.pitch[2] = width / 2;
      command(MPEGIN_CMD_GET_FRAME, 0, &d, sizeof(d));
      ++pictures;
    }
    return s;
  };
  std::vector<uint8_t> data = es;
  size_t pos = 0;
  int idle = 0;
  while (pos < data.size() && idle < 64) {
    const uint32_t chunk = uint32_t(std::min<size_t>(65536, data.size() - pos));
    const uint32_t taken = bs->copy_bytes(bs, data.data() + pos, chunk);
    poll();
    idle = taken ? 0 : idle + 1;
    pos += taken;
  }
  for (int i = 0; i < 1000; ++i) {
    bs->copy_bytes(bs, nullptr, 0);
    if (!poll()) break;
  }
  bs->free(bs);
  return pictures;
}

struct Case {
  const char* name;
  int width, height, frames;
  const char* rate;
  const char* buffer;
  const char* filter;  // after the test pattern: ",noise=..." makes a dense (film-like) stream
};

}  // namespace

int main() {
  using namespace zandu_test;
  if (!peer_available("ffmpeg")) {
    std::fprintf(stderr, "ffmpeg is not installed: no stream to decode\n");
    return 1;
  }
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::string n = std::to_string(processors);
  TempDir dir;
  const Case cases[] = {
      {"720x576 interlaced 6 Mbit/s", 720, 576, 250, "6M", "1835008", ""},
      {"1920x1080 interlaced 18 Mbit/s", 1920, 1080, 100, "18M", "7340032", ""},
      {"720x576i 6 Mbit/s dense", 720, 576, 250, "6M", "1835008", ",noise=alls=3:allf=t"},
      {"1920x1080i 20 Mbit/s dense", 1920, 1080, 100, "20M", "7340032", ",noise=alls=3:allf=t"},
  };
  std::printf("%-32s %10s %10s %10s %10s   (frames per second; N = %u)\n", "stream", "ours 1",
              "ours N", "ffmpeg 1", "ffmpeg N", processors);
  std::vector<uint8_t> frame;
  for (const Case& c : cases) {
    const std::string file = dir.file("bench.m2v");
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const RunResult made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25" + c.filter, "-frames:v",
                                   std::to_string(c.frames), "-vf", "format=yuv420p", "-c:v", "mpeg2video",
                                   "-flags", "+ilme+ildct", "-b:v", c.rate, "-maxrate", c.rate, "-minrate", c.rate,
                                   "-bufsize", c.buffer, "-g", "12", "-bf", "2", "-f", "mpeg2video", file});
    if (!made.ok()) {
      std::fprintf(stderr, "ffmpeg could not make the stream: %s\n", made.err.c_str());
      return 1;
    }
    const std::vector<uint8_t> es = read_file(file);

    double ours[2] = {1e9, 1e9};
    int pictures = 0;
    for (int threaded = 0; threaded < 2; ++threaded)
      for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        pictures = decode_ours(es, threaded == 0, frame);
        ours[threaded] = std::min(ours[threaded], seconds_since(t0));
      }
    double theirs[2] = {1e9, 1e9};
    bool theirs_ok = true;
    const std::string threads[2] = {"1", n};
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        theirs_ok = ffmpeg({"-threads", threads[k], "-i", file, "-f", "null", "-"}).ok() && theirs_ok;
        theirs[k] = std::min(theirs[k], seconds_since(t0));
      }
    if (pictures != c.frames) std::fprintf(stderr, "%s: %d pictures decoded of %d\n", c.name, pictures, c.frames);
    auto fps = [&](bool ok, double t) {
      char b[32];
      if (ok && t > 0) std::snprintf(b, sizeof b, "%.1f", c.frames / t);
      else std::snprintf(b, sizeof b, "n/a");
      return std::string(b);
    };
    std::printf("%-32s %10s %10s %10s %10s\n", c.name, fps(pictures > 0, ours[0]).c_str(),
                fps(pictures > 0, ours[1]).c_str(), fps(theirs_ok, theirs[0]).c_str(),
                fps(theirs_ok, theirs[1]).c_str());
  }
  return 0;
}
