// Working memory of the encoder: the three-plane picture buffer and the byte ring that
// keeps frames handed in for copying.
#pragma once

#include <atomic>
#include <cstdint>

#include "allocator.h"

// One plane of a picture buffer: first picture row, line stride, width and height.
struct venc_plane {
  uint8_t* data;
  int32_t stride;
  int32_t width;
  int32_t height;
};

// Three 8-bit planes with one guard row above and below each; luma starts on a 4,096-byte
// boundary plus a rolling offset, chroma on 32-byte boundaries.
struct venc_planes {
  venc_block<uint8_t> allocation;
  uint32_t size;
  uint8_t* luma_base;  // start of each plane's memory, guard row included
  uint8_t* cb_base;
  uint8_t* cr_base;
  venc_plane plane[3];  // Y, Cb, Cr
};

// Rolling start offsets, one per buffer kind, so buffers do not all share cache sets.
// Base of the per-macroblock prediction store inside a picture buffer.
inline uint8_t* venc_prediction_store(venc_planes* prediction) { return prediction->luma_base; }

enum venc_planes_kind { VENC_PLANES_PICTURE = 0, VENC_PLANES_SOURCE = 1 };

// Allocates and lays out a buffer of w x h luma samples for chroma_format 1 (4:2:0),
// 2 (4:2:2) or 3 (4:4:4), filled black. The allocation pointer, or null.
uint8_t* venc_planes_alloc(venc_planes* planes, const venc_allocator& allocate, int32_t width, int32_t height,
                           int32_t chroma_format, venc_planes_kind kind = VENC_PLANES_PICTURE);
void venc_planes_release(venc_planes* planes);

// Byte ring with a margin in front: data lives in [m, e); a block that would wrap is placed
// so that it runs contiguously across m. One producer (reserve, commit) and one consumer
// (peek, consume).
struct raw_fifo {
  uint8_t* ring;
  uint32_t size;
  uint32_t element_size;
  uint32_t margin;                 // m
  std::atomic<uint32_t> read;      // r, written by the consumer
  std::atomic<uint32_t> write;     // w, written by the producer
  uint32_t end;                    // e
  uint32_t reserved_at;            // q, start of the block handed out by the last reserve
};

raw_fifo* raw_fifo_new(uint32_t capacity, uint32_t margin, uint32_t element_size);
void raw_fifo_free(raw_fifo* fifo);
uint8_t* raw_fifo_reserve(raw_fifo* fifo, uint32_t n);
void raw_fifo_commit(raw_fifo* fifo, uint32_t n);
uint8_t* raw_fifo_peek(raw_fifo* fifo, uint32_t n);
void raw_fifo_consume(raw_fifo* fifo, uint32_t n);
