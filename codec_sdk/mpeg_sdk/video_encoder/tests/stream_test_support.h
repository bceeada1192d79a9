// Helpers of the whole-stream tests: an encoder run through the exported interface into a
// memory capture, with the test-only reach into the object that these tests need (the
// number of picture-coding workers, and the reconstruction of every picture as the encoder
// keeps it for prediction), and the ffmpeg decode of the result in display order.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bufstream.h"
#include "encoder.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "zandu_test/peers.h"

namespace venc_stream_test {

inline std::string& last_error() {
  static thread_local std::string s;
  return s;
}
inline void quiet(const char*, ...) {}
inline void keep_error(const char* f, ...) {
  char line[1024];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  last_error() = line;
}
inline void* quiet_lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf") return reinterpret_cast<void*>(keep_error);
  if (n == "wrn_printf" || n == "inf_printf" || n == "prg_printf") return reinterpret_cast<void*>(quiet);
  return nullptr;
}

// A planar frame at the display size: Y, then Cb and Cr (4:2:0 or 4:2:2).
using Frame = std::vector<uint8_t>;

inline size_t frame_bytes(int w, int h, int chroma_format) {
  const size_t chroma = chroma_format == 2 ? static_cast<size_t>(w / 2) * h : static_cast<size_t>(w / 2) * (h / 2);
  return static_cast<size_t>(w) * h + 2 * chroma;
}

// A moving picture with texture, gradients and a flat area (I420).
inline void moving_pattern(Frame& f, int w, int h, int t) {
  f.resize(frame_bytes(w, h, 1));
  uint8_t* y = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int v = ((i + 2 * t) * 3 + j * 2) & 255;
      if (((i + t) / 24 + j / 24) & 1) v = (v * 5 + ((i * j) & 31)) & 255;
      if (j > h * 3 / 4) v = 90;
      y[j * w + i] = static_cast<uint8_t>(v);
    }
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      u[j * (w / 2) + i] = static_cast<uint8_t>(128 + ((i + t) & 63) - 32);
      v[j * (w / 2) + i] = static_cast<uint8_t>(128 + ((j * 2 + t) & 63) - 32);
    }
}

// The moving pattern under temporal noise of -4..+4 on luma, new in every frame.
inline void noisy_pattern(Frame& f, int w, int h, int t) {
  moving_pattern(f, w, h, t);
  uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(t + 1);
  for (int k = 0; k < w * h; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const int v = f[k] + static_cast<int>((seed >> 24) % 9) - 4;
    f[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

// Constant-quantiser rate control with the quantiser_scale of each picture type.
inline void constant_quantisers(mpeg_v_settings& s, int32_t i, int32_t p, int32_t b) {
  s.bit_rate_mode = 2;
  s.fixed_vbv_delay = 1;
  s.mquant_value = static_cast<int32_t>(static_cast<uint32_t>(i) << 8 | static_cast<uint32_t>(p) << 16 |
                                        static_cast<uint32_t>(b) << 24);
}

// One encoder run.
struct Job {
  int32_t preset = MPEG_TYPE_MPEG1;
  int32_t width = 352, height = 288;
  int32_t chroma_format = 1;
  int32_t progressive = 1;
  int32_t n = 1, m = 1;  // GOP length and P distance
  int32_t frames = 3;
  int32_t workers = 0;   // picture-coding workers; 0 leaves the encoder's own choice
  int32_t search_workers = 0;  // motion-search bands; 0 leaves the encoder's own choice
  int32_t threads = 0;         // threads sharing the bands' rows; 0 leaves the encoder's own choice
  int32_t step_threads = 0;    // threads every step runs with; 0 leaves the pool's choice
  bool park_at_once = false;   // a search row that would wait for the row above is parked at once
  bool capture_recon = false;
  std::function<void(mpeg_v_settings&)> adjust;                 // after the defaults below
  std::function<void(Frame&, int w, int h, int t)> source = moving_pattern;  // I420 frames
  uint32_t fourcc = MPEG_V_FOURCC('I', '4', '2', '0');         // the frames' format
  int32_t stride = 0;                                           // 0: the width
  std::function<uint32_t(int t)> frame_flags;                   // PutFrame flags of frame t
  std::function<std::vector<void*>(int t)> frame_options;       // PutFrame option list of frame t
  uint32_t init_flags = 0;                                      // Init option flags and list
  std::vector<void*> init_list;
  int32_t first_frame = 0;                                      // source frames first_frame ..
};

// One picture as the output stream saw it finish, in coding order.
struct CodedPicture {
  int display = 0;             // display number
  int type = 0;                // picture_coding_type
  int temporal_reference = 0;
  uint32_t bytes = 0;          // access unit
  uint32_t repeats = 0;        // pictures coded as repeats so far, this one included
  int32_t skip_allowance = 0;  // the group's allowance (repeat mode) after the picture
  int32_t steering_left[2] = {};  // pictures left of the fullness and the floor request
  double target = 0.0;         // bits rate control aimed the picture at
};

struct Result {
  std::string error;              // empty on success
  std::vector<uint8_t> bytes;     // the elementary stream
  std::vector<Frame> sources;     // the I420 frames handed in
  std::map<int, Frame> recon;     // display number -> the encoder's reconstruction
  int pc_workers = 0;             // worker count in force
  int search_workers = 0;         // motion-search bands in force
  int threads = 0;                // the most threads a step may run with
  uint64_t recoded_rows = 0;      // rows coded on their own and coded again from their band's state
  std::map<int, uint32_t> picture_bytes;  // display number -> bytes of its access unit
  std::map<int, int> picture_types;       // display number -> picture_coding_type
  uint32_t repeated_pictures = 0;         // pictures coded as repeats of a reference
  std::vector<CodedPicture> coded;        // coding order
};

// Output stream that keeps the bytes and, at every finished picture (0xF0001), a copy of
// the picture's reconstruction from the encoder's reconstruction target.
struct Capture {
  bufstream bs{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  Result* result = nullptr;
  venc_encoder* encoder = nullptr;
  bool capture_recon = false;

  Capture() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 65536; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<Capture*>(b->state);
      return n <= c->buffer.size() ? c->buffer.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<Capture*>(b->state);
      c->result->bytes.insert(c->result->bytes.end(), c->buffer.begin(), c->buffer.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 65536; };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* data, uint32_t size) -> int32_t {
      auto* c = static_cast<Capture*>(b->state);
      if (id == MPEG_V_AUX_PICTURE_DONE && c->encoder != nullptr) {
        if (data != nullptr && size >= 6) {
          uint32_t bytes;
          uint16_t type;
          std::memcpy(&bytes, data, 4);
          std::memcpy(&type, static_cast<const uint8_t*>(data) + 4, 2);
          c->result->picture_bytes[c->encoder->picture.display_number] = bytes;
          c->result->picture_types[c->encoder->picture.display_number] = type;
          const venc_encoder* e = c->encoder;
          c->result->coded.push_back({e->picture.display_number, type, e->picture.temporal_reference, bytes,
                                      e->stats.skipped_frames, e->rc.la.skip_allowance,
                                      {e->rc.la.fullness.frames, e->rc.la.floor.frames}, e->rc.model.T});
        }
        if (c->capture_recon) c->keep_recon();
      }
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }

  void keep_recon() {
    const venc_encoder* e = encoder;
    const int w = e->settings.horizontal_size, h = e->settings.vertical_size, cf = e->settings.chroma_format;
    const int cw = w / 2, ch = cf == 2 ? h : h / 2;
    Frame f(frame_bytes(w, h, cf));
    uint8_t* out = f.data();
    for (int j = 0; j < h; ++j, out += w)
      std::memcpy(out, e->recon_target[0] + static_cast<size_t>(j) * e->params.luma_stride, w);
    for (int p = 1; p < 3; ++p)
      for (int j = 0; j < ch; ++j, out += cw)
        std::memcpy(out, e->recon_target[p] + static_cast<size_t>(j) * e->params.chroma_stride, cw);
    result->recon[e->picture.display_number] = std::move(f);
  }
};

// A job of the preset, size, picture structure and group that keeps the encoder's
// reconstruction of every picture; the rest as Job has it.
inline Job recon_job(int32_t preset, int32_t width, int32_t height, int32_t progressive, int32_t n, int32_t m,
                     int32_t frames) {
  Job j;
  j.preset = preset;
  j.width = width;
  j.height = height;
  j.progressive = progressive;
  j.n = n;
  j.m = m;
  j.frames = frames;
  j.capture_recon = true;
  return j;
}

// The base settings of a job: the preset's defaults with the job's geometry and GOP.
inline mpeg_v_settings job_settings(const Job& j) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, j.preset, 1);
  s.horizontal_size = j.width;
  s.vertical_size = j.height;
  s.display_horizontal_size = j.width;
  s.display_vertical_size = j.height;
  s.chroma_format = j.chroma_format;
  if (j.width > 720) s.level = 4;
  if (j.chroma_format == 2) {
    s.profile = 7;
    s.level = j.width > 720 ? 4 : 8;
  }
  s.progressive_sequence = j.progressive;
  s.progressive_frame = j.progressive;
  if (j.progressive) {
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
    s.topfirst = 0;
  }
  s.i_frame_distance = j.n;
  s.p_frame_distance = j.m;
  // Every picture is reconstructed (B pictures too), so that its reconstruction can be
  // compared with a decoder's picture.
  if (j.capture_recon) s.calc_psnr = 1;
  // The picture-path tests judge the coder at fixed quantisers (8, 10, 12 for I, P, B);
  // a job that tests rate control sets its own rates in `adjust`.
  constant_quantisers(s, 8, 10, 12);
  if (j.adjust) j.adjust(s);
  return s;
}

inline Result encode(const Job& j) {
  Result r;
  mpeg_v_settings s = job_settings(j);
  if (mpegOutVideoChkSettings(quiet_lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0) >= MPEG_V_CHECK_ERROR_BASE) {
    r.error = "settings refused: " + last_error();
    return r;
  }
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) {
    r.error = "New failed: " + last_error();
    return r;
  }
  Capture cap;
  cap.result = &r;
  cap.encoder = e;
  cap.capture_recon = j.capture_recon;
  std::vector<void*> init_list = j.init_list;
  if (mpegOutVideoInit(e, &cap.bs, j.init_flags, init_list.empty() ? nullptr : init_list.data()) != 0)
    r.error = "Init failed: " + last_error();
  // Test hook: the worker count of picture coding (the encoder takes it from the
  // processors of the process affinity mask). Set before any frame, so no worker runs yet.
  if (r.error.empty() && j.workers > 0) e->pc_threads = static_cast<uint8_t>(j.workers);
  if (r.error.empty() && j.search_workers > 0) e->me_threads = static_cast<uint8_t>(j.search_workers);
  if (r.error.empty() && j.threads > 0) e->threads = static_cast<uint8_t>(j.threads);
  if (r.error.empty() && j.step_threads > 0) e->pool.fixed_threads = j.step_threads;
  if (r.error.empty() && j.park_at_once) e->me.follow_spin_ns = 0;
  r.pc_workers = e->pc_threads;
  r.search_workers = e->me_threads;
  r.threads = e->threads;
  Frame frame;
  for (int t = j.first_frame; t < j.frames && r.error.empty(); ++t) {
    j.source(frame, j.width, j.height, t);
    r.sources.push_back(frame);
    const uint32_t flags = j.frame_flags ? j.frame_flags(t) : 0;
    std::vector<void*> list = j.frame_options ? j.frame_options(t) : std::vector<void*>{};
    if (mpegOutVideoPutFrame(e, frame.data(), j.stride ? j.stride : j.width, j.width, j.height, j.fourcc, flags,
                             list.empty() ? nullptr : list.data()) != 0)
      r.error = "PutFrame failed: " + last_error();
  }
  if (mpegOutVideoDone(e, 0) != 0 && r.error.empty()) r.error = "Done failed: " + last_error();
  r.repeated_pictures = e->stats.skipped_frames;
  r.recoded_rows = e->timeline.recoded_rows.load();
  mpegOutVideoFree(e);
  return r;
}

// ffmpeg's decode of a stream file in display order, one frame per coded picture, in the
// planar format of the chroma format.
inline std::optional<std::vector<Frame>> decode_frames(const std::string& path, int w, int h, int chroma_format) {
  const std::string fmt = chroma_format == 2 ? "yuv422p" : "yuv420p";
  auto run = zandu_test::ffmpeg(
      {"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", fmt, "-"});
  if (!run.ok()) return std::nullopt;
  const size_t size = frame_bytes(w, h, chroma_format);
  std::vector<Frame> frames;
  for (size_t at = 0; at + size <= run.out.size(); at += size)
    frames.emplace_back(run.out.begin() + static_cast<std::ptrdiff_t>(at),
                        run.out.begin() + static_cast<std::ptrdiff_t>(at + size));
  return frames;
}

}  // namespace venc_stream_test
