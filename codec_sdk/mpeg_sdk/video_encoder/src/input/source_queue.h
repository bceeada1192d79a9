// Source queue: the pool of source buffers that frames are converted into, and the
// display-order ring that releases them to coding.
#pragma once

#include <atomic>
#include <cstdint>

#include "lookahead.h"
#include "planes.h"
#include "venc_threads.h"

struct frame_statistics_callback;

struct mpeg_v_frame_info;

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

// Quantiser matrices of the sequence header (natural order) with their load flags.
struct venc_sequence_matrices {
  uint16_t intra[64];
  uint16_t non_intra[64];
  int32_t load_intra;
  int32_t load_non_intra;
};

// Bit rates asked through PutFrame (average, maximum, minimum), bits per second.
struct venc_bit_rates {
  uint32_t bit_rate, max_bit_rate, min_bit_rate;
};

struct src_buffer {
  // Written by the caller's thread (taken, queued) and by the picture loop (coded, kept,
  // emptied); the hand-offs between them go through the queue's indexes and semaphores.
  std::atomic<uint32_t> state;
  uint32_t queue_position;
  uint32_t flags;
  uint32_t display_number;
  venc_planes picture;
  void* preview_source;
  void* preview_recon;
  uint32_t stats_user1, stats_user2;
  void (*stats_callback)(frame_statistics_callback* record);
  int32_t scene_type_request, scene_flags, scene_value;
  uint32_t bytes_before_picture;
  uint32_t bytes_stored;
  uint32_t bytes_from_picture;
  uint32_t coded_word4;
  uint32_t picture_info;
  void* user_data;
  int64_t start_time, stop_time;
  uint32_t still;
  int32_t row_shift;  // field-order shift applied to the plane pointers (rows, -1..1)
  // Sequence matrices as the frame entry left them for this frame (the saved ones, or those
  // of a coded frame's sequence header); the picture loop puts them in force at an I picture.
  venc_sequence_matrices matrices;
  // Bit rates asked up to this frame; the picture loop puts them in force at an I picture.
  venc_bit_rates bit_rates;
  // The caller's buffer-steering requests of this frame (frames 0: none); rate control
  // takes them when the frame is coded.
  rc_steering steer_fullness, steer_floor;
};

struct encode_reordering_buffer {
  int32_t count;  // source buffers, at most 24
  src_buffer buffers[VENC_MAX_SOURCE_BUFFERS];
  src_buffer* ring[VENC_PICTURE_RING];  // display order, null = empty slot
  int32_t look_ahead;
  uint32_t scan_index;
  int32_t analyser_kind;  // 2 block-mean, 3 histogram, 0 none
  void* block_mean_analyser;
  void* histogram_analyser;
  std::atomic<int32_t> in_use;          // kept by both threads when threaded
  std::atomic<uint32_t> frames_queued;  // counted by the caller, read by the statistics record
  // Ring indexes, each modulo 128: the caller writes put, scan and released; the
  // source-queue thread (or, without it, the caller) writes consumed.
  uint32_t put_index;
  std::atomic<uint32_t> released_index;
  std::atomic<uint32_t> consumed_index;
  std::atomic<int32_t>* status;  // coding status word of the encoder
  std::atomic<int32_t> stop;  // set by the caller before its last post of go
  int32_t threaded;
  HANDLE go;
  HANDLE free_buffers;
  HANDLE thread;
  void* consumer_context;  // handed to the consumer with the queue
  // The consumer that codes the frames released to it (flush 1: the end of the stream); the
  // coding status. Called on the queue thread, or inside the caller's call without it.
  int32_t (*consume)(encode_reordering_buffer* q, int32_t flush);
};

// Allocates the buffers (min(look-ahead + depth, 24)) with the caller's allocator; the
// number of buffers, 0 on failure (nothing then stays allocated).
using encode_consumer_fn = int32_t (*)(encode_reordering_buffer* q, int32_t flush);
// `feature_flags` choose the scene analyser (block-mean before histogram) when the queue
// looks ahead; `context` travels with the queue to the consumer.
int32_t encode_reordering_buffer_init(encode_reordering_buffer* q, void* context, encode_consumer_fn consume,
                                      uint32_t feature_flags, int32_t threaded, int32_t look_ahead, int32_t depth, int32_t width,
                                      int32_t height, int32_t chroma_format, std::atomic<int32_t>* status,
                                      const venc_allocator& allocate);
// A free buffer marked taken; null when none is free (threaded: waits for one, null once
// coding has failed).
src_buffer* encode_reordering_buffer_get_free(encode_reordering_buffer* q);
// Clears the per-frame fields and undoes a field-order shift of the plane pointers.
void src_buffer_reset(src_buffer* b);
// Queues a taken buffer in display order.
void encode_reordering_buffer_put(encode_reordering_buffer* q, src_buffer* b, uint32_t flags, uint32_t state_bits);
// Queues the resume picture as the anchor already coded: it takes the next ring slot, is
// never released to coding and does not count as a queued frame.
void encode_reordering_buffer_put_reference(encode_reordering_buffer* q, src_buffer* b, uint32_t flags,
                                            uint32_t state_bits);
// Counts the frame just put and releases to coding every frame that has L frames after
// it; the coding status (0 when nothing was released).
int32_t encode_reordering_buffer_advance(encode_reordering_buffer* q);
// Empties the ring slot: previews and user data handed back, the buffer free again.
void mark_src_buffer_as_empty(encode_reordering_buffer* q, uint32_t ring_index);
// Returns a taken buffer that was never queued (the frame was refused or dropped).
void src_buffer_give_back(encode_reordering_buffer* q, src_buffer* b);
// The buffer in ring slot `index` (modulo 128), or null.
src_buffer* picture_ring_entry(encode_reordering_buffer* q, uint32_t index);
// Done: releases the frames still held back, codes what is queued and ends the thread.
int32_t encode_reordering_buffer_flush(encode_reordering_buffer* q);
// Ends the source-queue thread after coding what was released, or codes it here without one.
void encode_reordering_buffer_stop(encode_reordering_buffer* q);
// Releases every buffer's picture memory and what the buffers still hold (the thread has ended).
void encode_reordering_buffer_free(encode_reordering_buffer* q);
// A frame about to be queued (caller's thread): the scene analyser takes its luma plane, or,
// without look-ahead, the caller's frame-information record (may be null) is passed through;
// decisions go into the records of the frames they belong to.
void encode_reordering_buffer_analyse(encode_reordering_buffer* q, mpeg_v_frame_info* info, src_buffer* frame);

inline uint32_t venc_ring(uint32_t index) { return index & (VENC_PICTURE_RING - 1); }
