// Scene-change analysis of source frames as they enter the source queue: the analysers take
// a frame's luma plane and return a decision; a frame that begins a new scene gets type
// request 2, which the source queue puts into the frame's record for GOP planning.
//
// Two analysers, chosen at Init from `feature_flags`:
// - block-mean (0x20): compares 16x16 block means of each frame with the frame before and
//   looks two frames further, so that a single odd frame (a flash) is not taken for a cut;
//   a frame's result is final two pushes after its own;
// - histogram (0x800): compares sampled luma histograms against running averages and
//   decides at once.
// Without either, a frame-information record handed in with the frame is passed through.
#pragma once

#include <cstdint>

#include "allocator.h"
#include "mpegvout.h"
#include "planes.h"

// Result flags.
enum : uint32_t { SCENE_CHANGE = 0x1, SCENE_FLASH = 0x2 };

// What the analysis decided for one frame: its type request (2: a GOP may start here), its
// result flags and the value of its frame-information record.
struct venc_scene_decision {
  int32_t type_request;
  int32_t flags;
  int32_t value;
};

// One frame of the block-mean analyser: its block means, the caller's handle of the frame
// and the analyser's copy of its frame-information record.
struct venc_scene_entry {
  uint8_t* means;
  void* owner;
  mpeg_v_frame_info info;
};

struct venc_scene_ring {
  venc_allocator alloc;
  int32_t write, read, current;  // 0..3
  int32_t W, H;                  // block means per row and per column
  int32_t stride;                // of the block-mean pictures (W)
  venc_scene_entry entry[4];
};

// A result the block-mean analyser has made final: the frame's handle and its decision.
struct venc_scene_release {
  void* owner;
  venc_scene_decision decision;
};

struct venc_scene_hist {
  venc_allocator alloc;
  uint32_t bins[2][256];
  int32_t current;               // 0 / 1
  int64_t deviation_threshold;   // 256
  int64_t change_threshold;      // 2560
  int64_t min_distance;          // (width x height) >> 8
  int64_t average_distance;      // running, initially (width x height) >> 9
  int64_t average_deviation;     // running, initially 256
};

// Block-mean analyser for frames of width x height luma samples; null when memory is short
// (nothing then stays allocated).
venc_scene_ring* venc_scene_ring_new(int32_t width, int32_t height, const venc_allocator& a);
void venc_scene_ring_free(venc_scene_ring* r);
// One frame: `owner` is the caller's handle of it, given back with its decision; `luma` its
// luma plane, null when the frame has no pixels of its own (its block means repeat the frame
// before). An empty push (info, owner and luma null) moves the oldest result on. Returns 1
// and fills *out when a frame's result became final, else 0.
int32_t venc_scene_ring_push(venc_scene_ring* r, const mpeg_v_frame_info* info, void* owner,
                             const venc_plane* luma, venc_scene_release* out);
// 1 while a frame or a caller's record still waits for its result.
int32_t venc_scene_ring_waiting(const venc_scene_ring* r);
// Similarity of two block-mean pictures: 0 identical .. 255; 128 is an average capped
// distance of 2.5 (cap base 5). 0 when W or H is at most 4.
int32_t venc_scene_similarity(const uint8_t* a, const uint8_t* b, int32_t stride, int32_t W, int32_t H,
                              int32_t cap_base);

venc_scene_hist* venc_scene_hist_new(int32_t width, int32_t height, const venc_allocator& a);
void venc_scene_hist_free(venc_scene_hist* h);
// Decides at once: the frame's type request, 2 for a change, else 0. `luma` null: the frame
// repeats the one before (the same histogram).
int32_t venc_scene_hist_push(venc_scene_hist* h, const venc_plane* luma);

// No analyser: the caller's scene-change flag becomes the frame's result (type request and
// flags; the value is not taken). The record goes back through its result function.
venc_scene_decision venc_scene_pass_info(mpeg_v_frame_info* info);
