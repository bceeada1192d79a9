// Engine tests' fixture: a configuration from the defaults with changes, frames of a moving
// test pattern (optionally with cuts), an event sink that keeps the stream and the records,
// and the run through the engine's slots (store, open, frames, drain, finish, close).
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "zandu_test/peers.h"

namespace avcenc::enginetest {

struct Sink : avcenc_event_sink {
  std::vector<uint8_t> stream;
  std::vector<avcenc_coded_picture> pictures;  // data pointers cleared
  std::vector<std::vector<uint8_t>> units;     // each record's bytes
  int reconstructed = 0;
  std::vector<std::vector<uint8_t>> recon;  // the complete reconstructions handed to a preview
  void coded_picture(const avcenc_coded_picture& p) override {
    stream.insert(stream.end(), p.data, p.data + p.size);
    units.emplace_back(p.data, p.data + p.size);
    avcenc_coded_picture c = p;
    c.data = nullptr;
    c.time = nullptr;
    pictures.push_back(c);
  }
  void reconstructed_picture(const avcenc_preview_record& r) override {
    ++reconstructed;
    if (r.available && r.planar) recon.emplace_back(r.planar, r.planar + static_cast<size_t>(r.width) * r.height * 3 / 2);
  }
};

struct Frames {
  int w = 176, h = 144;
  std::vector<std::vector<uint8_t>> yuv;  // I420
};

// `count` frames of testsrc2 panning; a frame listed in `cuts` starts a different scene
// (a second source) from there on.
inline Frames moving_frames(int count, int w = 176, int h = 144, std::vector<int> cuts = {}) {
  Frames f{w, h, {}};
  int scene = 0;
  for (int t = 0; t < count; ++t) {
    for (int c : cuts)
      if (c == t) ++scene;
    const std::string src = scene % 2 == 0 ? "testsrc2=size=" + std::to_string(w + 48) + "x" + std::to_string(h + 48)
                                           : "mandelbrot=size=" + std::to_string(w + 48) + "x" + std::to_string(h + 48);
    const std::string crop = "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(16 + 3 * (t % 8)) +
                             ":" + std::to_string(24 - 2 * (t % 8));
    auto p = zandu_test::lavfi_raw_picture(src, crop, "yuv420p");
    f.yuv.push_back(p ? *p : std::vector<uint8_t>(static_cast<size_t>(w * h * 3 / 2), 128));
  }
  return f;
}

// Interlaced frames: each frame's bottom field (odd lines of every plane) from the pattern two
// frames on.
inline Frames interlaced_frames(int count, int w, int h) {
  const Frames later = moving_frames(count + 2, w, h);
  Frames f = moving_frames(count, w, h);
  for (int t = 0; t < count; ++t) {
    const int rows[3] = {h, h / 2, h / 2}, cols[3] = {w, w / 2, w / 2};
    size_t at = 0;
    for (int c = 0; c < 3; ++c) {
      for (int y = 1; y < rows[c]; y += 2)
        std::memcpy(f.yuv[static_cast<size_t>(t)].data() + at + static_cast<size_t>(y) * cols[c],
                    later.yuv[static_cast<size_t>(t) + 2].data() + at + static_cast<size_t>(y) * cols[c], static_cast<size_t>(cols[c]));
      at += static_cast<size_t>(rows[c]) * cols[c];
    }
  }
  return f;
}

inline avcenc_config base_config(int w = 176, int h = 144) {
  avcenc_config c;
  avcenc_picture_format f;
  avcenc_config_defaults(&c, &f);
  c.RCMode = 0;
  c.QuantI = c.QuantP = c.QuantB = 28;
  c.SearchRange = 16;
  c.NumThreads = 1;
  (void)w;
  (void)h;
  return c;
}

struct EngineRun {
  Sink sink;
  avcenc_config stored{};
  avcenc_stats stats{};
  int32_t open_result = 0;
};

// Codes the frames (colour code 1, I420) through a fresh engine.
inline EngineRun encode(const avcenc_config& config, const Frames& frames, const std::function<void(input_frame&, int)>& per_frame = {}) {
  EngineRun run;
  avcenc_engine_iface* e = avcenc_engine_create();
  avcenc_config c = config;
  avcenc_picture_format f{frames.w, frames.h, 1};
  if (e->store_settings(&c, &f) != 0) {
    run.open_result = -10;
    e->destroy_engine(1);
    return run;
  }
  e->fetch_settings(&run.stored, &f);
  run.open_result = e->open_session(&run.sink, 24);
  if (run.open_result == 0) {
    for (size_t i = 0; i < frames.yuv.size(); ++i) {
      input_frame in{};
      in.data = frames.yuv[i].data();
      in.width = frames.w;
      in.height = frames.h;
      in.line_size = frames.w;
      in.colour = 1;
      in.one = 1;
      in.chapter_distance = -1;
      if (per_frame) per_frame(in, static_cast<int>(i));
      e->encode_frame(&in);
    }
    e->drain_frames();
    e->finish_stream();
    e->get_state(&run.stats);
  }
  e->close_session();
  e->destroy_engine(1);
  return run;
}

// The bytes of each coded picture (the end-of-stream record left out), in coding order.
inline std::vector<int64_t> unit_sizes(const Sink& sink) {
  std::vector<int64_t> sizes;
  for (const auto& p : sink.pictures)
    if (p.type_index >= 0) sizes.push_back(p.size);
  return sizes;
}

inline std::string write_stream(const zandu_test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& s) {
  const std::string path = dir.file(name);
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp) {
    std::fwrite(s.data(), 1, s.size(), fp);
    std::fclose(fp);
  }
  return path;
}

}  // namespace avcenc::enginetest
