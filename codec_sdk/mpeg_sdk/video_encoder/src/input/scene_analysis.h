// Scene-change analysis of source frames as they enter the source queue. A frame that
// begins a new scene gets type request 2 in its frame record, which GOP planning reads.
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

struct src_buffer;
struct encode_reordering_buffer;

// Result flags.
enum : uint32_t { SCENE_CHANGE = 0x1, SCENE_FLASH = 0x2 };

// One frame of the block-mean analyser: its block means, its frame record and the
// analyser's copy of its frame-information record.
struct venc_scene_entry {
  uint8_t* means;
  src_buffer* frame;
  mpeg_v_frame_info info;
};

struct venc_scene_ring {
  venc_allocator alloc;
  int32_t write, read, current;  // 0..3
  int32_t W, H;                  // block means per row and per column
  int32_t stride;                // of the block-mean pictures (W)
  venc_scene_entry entry[4];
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
// One frame (info and frame may be null: an empty push releases the oldest result);
// `new_pixels` says whether the frame's planes hold its own pixels.
void venc_scene_ring_push(venc_scene_ring* r, const mpeg_v_frame_info* info, src_buffer* frame, int32_t width,
                          int32_t height, int32_t new_pixels);
// Similarity of two block-mean pictures: 0 identical .. 255; 128 is an average capped
// distance of 2.5 (cap base 5). 0 when W or H is at most 4.
int32_t venc_scene_similarity(const uint8_t* a, const uint8_t* b, int32_t stride, int32_t W, int32_t H,
                              int32_t cap_base);

venc_scene_hist* venc_scene_hist_new(int32_t width, int32_t height, const venc_allocator& a);
void venc_scene_hist_free(venc_scene_hist* h);
void venc_scene_hist_push(venc_scene_hist* h, src_buffer* frame, int32_t width, int32_t height);

// No analyser: the caller's scene-change flag becomes the frame's result.
void venc_scene_pass_info(mpeg_v_frame_info* info, src_buffer* frame);

// The source queue's use of the analysers.
// Creates the analyser that `feature_flags` asks for (block-mean before histogram) when the
// queue looks ahead; 0, or 2 when memory is short.
int32_t venc_scene_queue_init(encode_reordering_buffer* q, uint32_t feature_flags, int32_t width, int32_t height,
                              const venc_allocator& a);
// A frame about to be queued (caller's thread).
void venc_scene_queue_push(encode_reordering_buffer* q, mpeg_v_frame_info* info, src_buffer* frame);
// Done: releases the results of the frames still waiting in the look-ahead.
void venc_scene_queue_flush(encode_reordering_buffer* q);
void venc_scene_queue_free(encode_reordering_buffer* q);
