// Frames per second through the reader (sequential mpegInGetNextFrame) beside the MPEG video
// decoder fed the same elementary stream alone and ffmpeg decoding to null, and the latency of
// random mpegInSeekFrame calls beside ffmpeg's -ss seek to one frame.
#include <dlfcn.h>
#include <stdio.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "mpegin.h"
#include "mpgvdec.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Discards the reader's messages so that no console output falls inside the timed loops.
void quiet(const char*, ...) {}

// Pictures the decoder alone gives for the stream's bytes, converted to YV12 like the reader's.
int decode_alone(const std::vector<uint8_t>& es, int width, int height) {
  // The decoder is loaded at run time, and -1 tells the caller that the library, its open function
  // or the decoder could not be had.
  void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgvdec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return -1;
  auto open = reinterpret_cast<bufstream* (*)(void*, int32_t, int32_t)>(dlsym(lib, "open_MPEGin_Video_stream_ex"));
  bufstream* dec = open ? open(nullptr, 0, 0) : nullptr;
  if (!dec) return -1;
  // YV12 takes a full luma plane and two chroma planes of a quarter its size: 720x576 needs 414720
  // + 2 * 103680 = 622080 bytes. The frame below points into this vector, so it must not be
  // resized while the decoder runs.
  std::vector<uint8_t> pixels(size_t(width) * height * 3 / 2);
  mpeg_output_frame frame{};
  frame.width = width;
  frame.height = height;
  frame.fourcc = 0x32315659u;
  frame.plane[0] = pixels.data();
  frame.plane[1] = pixels.data() + size_t(width) * height;
  // For 720x576 the chroma planes start at offsets 414720 and 518400.
  frame.plane[2] = frame.plane[1] + size_t(width / 2) * (height / 2);
  frame.pitch[0] = width;
  frame.pitch[1] = frame.pitch[2] = width / 2;
  dec->auxinfo(dec, 0, MPEGIN_CMD_SET_FLAGS, nullptr, 0);
  dec->auxinfo(dec, 0, MPEGIN_CMD_START, &frame, sizeof frame);
  int pictures = 0;
  size_t at = 0;
  // Ends after four rounds in a row with neither input left nor a picture returned. A picture
  // resets the count, so those the decoder still holds at the end of the stream are drained and
  // counted.
  for (int idle = 0; idle < 4;) {
    const uint32_t n = at < es.size() ? uint32_t(std::min<size_t>(es.size() - at, 65536)) : 0;
    // The decoder may take less than it is offered, so the position moves by what it took. If all
    // is taken, 150000 bytes go in as 65536, 65536 and 18928, followed by null with length 0.
    const uint32_t taken = dec->copy_bytes(dec, n ? const_cast<uint8_t*>(es.data() + at) : nullptr, n);
    at += taken;
    const uint32_t state = uint32_t(dec->auxinfo(dec, 0, MPEGIN_CMD_TAKE_STATE, nullptr, 0));
    if (state & MPEGIN_STATE_PICTURE) ++pictures;
    idle = n == 0 && !(state & MPEGIN_STATE_PICTURE) ? idle + 1 : 0;
  }
  // Called through a pointer the library supplied, so the library must stay loaded until it
  // returns.
  dec->free(dec);
  dlclose(lib);
  return pictures;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    printf("ffmpeg is needed\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("sd.ts");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=20", "-c:v", "mpeg2video",
                           "-b:v", "6000k", "-bf", "2", "-g", "12", "-f", "mpegts", path})
           .ok()) {
    printf("ffmpeg failed\n");
    return 1;
  }
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &quiet;
  info->file_name = path.c_str();
  info->quick_open = 0;
  info->output_fourcc = 0x32315659u;
  if (mpegInOpenMPEG(info.get()) != 0) {
    printf("open failed\n");
    return 1;
  }
  // This count from the index serves as ffmpeg's frame total and as the range of the random seeks.
  const uint32_t frames = info->video_frame_count;
  auto t0 = std::chrono::steady_clock::now();
  // The seek to frame 0 delivers the first frame itself, so it counts as 1 and the loop adds the
  // rest.
  uint32_t n = mpegInSeekFrame(info.get(), 0) == 0 ? 1 : 0;
  while (mpegInGetNextFrame(info.get()) == 0) ++n;
  const double reader = seconds_since(t0);
  printf("720x576 MPEG-2, %u frames\n", frames);
  printf("reader sequential  %8.1f fps  (%u frames)\n", n / reader, n);

  // The elementary stream is extracted before the timer restarts, so the decoder's figure covers
  // decoding and loading the library but no demultiplexing.
  const auto es = zandu_test::copy_stream_data(path, "v:0");
  if (es) {
    t0 = std::chrono::steady_clock::now();
    const int pictures = decode_alone(*es, 720, 576);
    const double alone = seconds_since(t0);
    printf("decoder alone      %8.1f fps  (%d pictures)\n", pictures / alone, pictures);
  }
  t0 = std::chrono::steady_clock::now();
  zandu_test::ffmpeg({"-threads", "1", "-i", path, "-f", "null", "-"});
  const double peer = seconds_since(t0);
  printf("ffmpeg -f null     %8.1f fps  (one thread, process start included)\n", frames / peer);
  zandu_test::bench_figure("MPEG file reader, sequential frames (720x576 MPEG-2)", n / reader, frames / peer, "frames/s");

  // The fixed seed gives the same sequence of picks on every run with the same standard library.
  std::mt19937 rng(7);
  // Both bounds are inclusive, hence frames - 1: 500 frames give 0 to 499.
  std::uniform_int_distribution<uint32_t> pick(0, frames - 1);
  const int seeks = 20;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < seeks; ++i) {
    info->always_seek = 1;
    mpegInSeekFrame(info.get(), int32_t(pick(rng)));
  }
  // The mean over all seeks in seconds, printed in milliseconds.
  const double seek = seconds_since(t0) / seeks;
  printf("mpegInSeekFrame    %8.2f ms per random seek\n", seek * 1e3);
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    // Frame number to seconds at the clip's 25 frames per second: frame 250 becomes 10.0. The
    // picks continue the same generator, so these positions are not a repeat of the reader's.
    const double at = double(pick(rng)) / 25.0;
    zandu_test::ffmpeg({"-threads", "1", "-ss", std::to_string(at), "-i", path, "-frames:v", "1", "-f", "null", "-"});
  }
  printf("ffmpeg -ss         %8.2f ms per seek and frame (process start included)\n", seconds_since(t0) / 5 * 1e3);
  mpegInCloseMPEG(info.get());
  return 0;
}
