// Encoding speed of the MPEG video encoder (not a test): a generated moving sequence at
// 720x576 (50 frames) and 1920x1080 (20 frames), coded with 1, 2, 4 and 8 workers; prints
// frames per second. The worker count is set in the object after Init (the encoder itself
// takes it from the processors of the process affinity mask).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_services.h"
#include "bufstream.h"
#include "encoder.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"

namespace {

using zandu::mpgvout_bench::lookup;

// A textured picture moving two samples a frame, with moving chroma (I420).
void make_frame(std::vector<uint8_t>& f, int w, int h, int t) {
  f.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int v = ((i + 2 * t) * 3 + j * 2) & 255;
      if (((i + 2 * t) / 24 + j / 24) & 1) v = (v * 5 + (((i + 2 * t) * j) & 31)) & 255;
      y[static_cast<size_t>(j) * w + i] = static_cast<uint8_t>(v);
    }
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      u[j * (w / 2) + i] = static_cast<uint8_t>(128 + ((i + t) & 63) - 32);
      v[j * (w / 2) + i] = static_cast<uint8_t>(128 + ((j * 2 + t) & 63) - 32);
    }
}

// Output stream that counts the bytes and drops them.
struct Discard {
  bufstream bs{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
  uint64_t bytes = 0;
  Discard() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 1 << 20; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* d = static_cast<Discard*>(b->state);
      return n <= d->buffer.size() ? d->buffer.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      static_cast<Discard*>(b->state)->bytes += n;
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 20; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
    bs.state = this;
  }
};

struct Sequence {
  const char* name;
  int32_t preset, width, height, frames, progressive;
};

// Frames per second of one run, or a negative value when the encoder failed.
double run(const Sequence& q, const std::vector<std::vector<uint8_t>>& frames, int workers) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, q.preset, 1);
  s.horizontal_size = s.display_horizontal_size = q.width;
  s.vertical_size = s.display_vertical_size = q.height;
  s.progressive_sequence = s.progressive_frame = q.progressive;
  if (q.progressive) {
    // Frame prediction and frame DCT only, and no field order.
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
    s.topfirst = 0;
  }
  if (q.width > 720) s.level = 4;
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return -1.0;
  Discard out;
  double fps = -1.0;
  if (mpegOutVideoInit(e, &out.bs, 0, nullptr) == 0) {
    e->pc_threads = e->me_threads = static_cast<uint8_t>(workers);
    e->threads = static_cast<uint8_t>(workers);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const auto& f : frames)
      ok = ok && mpegOutVideoPutFrame(e, const_cast<uint8_t*>(f.data()), q.width, q.width, q.height,
                                      MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) == 0;
    ok = mpegOutVideoDone(e, 0) == 0 && ok;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok && seconds > 0) fps = static_cast<double>(frames.size()) / seconds;
  }
  mpegOutVideoFree(e);
  return fps;
}

}  // namespace

int main() {
  const Sequence sequences[] = {
      {"720x576 interlaced", MPEG_V_PRESET_DVD, 720, 576, 50, 0},
      {"1920x1080 progressive", MPEG_V_PRESET_HDV_HD2, 1920, 1080, 20, 1},
  };
  int status = 0;
  for (const Sequence& q : sequences) {
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(q.frames));
    for (int t = 0; t < q.frames; ++t) make_frame(frames[static_cast<size_t>(t)], q.width, q.height, t);
    for (int workers : {1, 2, 4, 8}) {
      const double fps = run(q, frames, workers);
      if (fps < 0) {
        std::printf("%-22s %d worker(s): encoding failed\n", q.name, workers);
        status = 1;
      } else {
        std::printf("%-22s %d worker(s): %7.2f frames/s\n", q.name, workers, fps);
      }
      std::fflush(stdout);
    }
  }
  return status;
}
