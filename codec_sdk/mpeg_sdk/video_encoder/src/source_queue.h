// Source queue: the pool of source buffers that frames are converted into, and the
// display-order ring that releases them to coding.
#pragma once

#include <atomic>
#include <cstdint>

#include "planes.h"

struct venc_encoder;

constexpr int32_t VENC_MAX_SOURCE_BUFFERS = 24;
constexpr int32_t VENC_PICTURE_RING = 128;

// State word bits of a source buffer.
enum : uint32_t {
  SRC_CODED_FRAME = 0x4,
  SRC_PIXELS_FROM_PREVIOUS = 0x8,
  SRC_NO_PIXELS = 0x10,
  SRC_PIXELS = 0x20,
  SRC_KEEP = 0x40,
  SRC_CODED = 0x80,
  SRC_COPIED_WRITTEN = 0x100,
  SRC_TAKEN = 0x1000,
};

struct src_buffer {
  uint32_t state;
  uint32_t queue_position;
  uint32_t flags;
  uint32_t display_number;
  venc_planes picture;
  void* preview_source;
  void* preview_recon;
  uint32_t stats_user1, stats_user2;
  void* stats_callback;
  int32_t scene_type_request, scene_flags, scene_value;
  uint32_t bytes_before_picture;
  uint32_t bytes_stored;
  uint32_t bytes_from_picture;
  uint32_t coded_word4;
  uint32_t picture_info;
  void* user_data;
  int64_t start_time, stop_time;
  uint32_t still;
};

struct encode_reordering_buffer {
  int32_t count;  // source buffers, at most 24
  src_buffer buffers[VENC_MAX_SOURCE_BUFFERS];
  src_buffer* ring[VENC_PICTURE_RING];
  int32_t look_ahead;
  uint32_t scan_index;
  int32_t analyser_kind;  // 2 block-mean, 3 histogram, 0 none
  void* block_mean_analyser;
  void* histogram_analyser;
  int32_t in_use;
  uint32_t frames_queued;
  uint32_t put_index;
  std::atomic<uint32_t> released_index;
  std::atomic<uint32_t> consumed_index;
  std::atomic<int32_t>* status;  // coding status word of the encoder
  int32_t stop;
  int32_t threaded;
  HANDLE go;
  HANDLE free_buffers;
  HANDLE thread;
  venc_encoder* encoder;
};

// Allocates the buffers (min(look-ahead + depth, 24)) with the caller's allocator; the
// number of buffers, 0 on failure (nothing then stays allocated).
int32_t encode_reordering_buffer_init(encode_reordering_buffer* q, venc_encoder* e, int32_t threaded,
                                      int32_t look_ahead, int32_t depth, int32_t width, int32_t height,
                                      int32_t chroma_format, std::atomic<int32_t>* status,
                                      const venc_allocator& allocate);
src_buffer* encode_reordering_buffer_get_free(encode_reordering_buffer* q);
void src_buffer_reset(src_buffer* b);
void mark_src_buffer_as_empty(encode_reordering_buffer* q, src_buffer* b);
// Releases every buffer's picture memory.
void encode_reordering_buffer_free(encode_reordering_buffer* q);
