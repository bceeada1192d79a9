/*
 * Keeps a pool of reusable source pictures. Init allocates them all up front; after that a buffer
 * only moves between free (state word zero) and taken. The free lookup and
 * mark_src_buffer_as_empty keep in_use in step with those moves, without any locking here.
 */
#include "source_queue.h"

int32_t encode_reordering_buffer_init(encode_reordering_buffer* q, venc_encoder* e, int32_t threaded,
                                      int32_t look_ahead, int32_t depth, int32_t width, int32_t height,
                                      int32_t chroma_format, std::atomic<int32_t>* status,
                                      const venc_allocator& allocate) {
  int32_t n = look_ahead + depth;
  // A look-ahead of 20 with depth 8 asks for 28 and gets 24; a sum of zero or less still gets one
  // buffer.
  if (n > VENC_MAX_SOURCE_BUFFERS) n = VENC_MAX_SOURCE_BUFFERS;
  if (n < 1) n = 1;
  for (int32_t i = 0; i < n; ++i) {
    src_buffer_reset(&q->buffers[i]);
    q->buffers[i].state = 0;
    if (venc_planes_alloc(&q->buffers[i].picture, allocate, width, height, chroma_format, VENC_PLANES_SOURCE) ==
        nullptr) {
      // Buffer i failed, so only the ones before it are released; count has not been set for this
      // pool yet.
      for (int32_t k = 0; k < i; ++k) venc_planes_release(&q->buffers[k].picture);
      return 0;
    }
  }
  q->count = n;
  for (auto& slot : q->ring) slot = nullptr;
  q->frames_queued = 0;
  q->in_use = 0;
  q->put_index = q->scan_index = 1;
  q->released_index.store(1);
  q->consumed_index.store(1);
  q->look_ahead = look_ahead;
  q->encoder = e;
  q->status = status;
  // The source-queue thread comes with the picture loop; until then frames are handled on
  // the caller's thread whatever `threaded` asks.
  q->threaded = 0;
  (void)threaded;
  return n;
}

src_buffer* encode_reordering_buffer_get_free(encode_reordering_buffer* q) {
  for (int32_t i = 0; i < q->count; ++i) {
    if (q->buffers[i].state == 0) {
      q->buffers[i].state = SRC_TAKEN;
      ++q->in_use;
      return &q->buffers[i];
    }
  }
  return nullptr;
}

// Leaves state and picture alone: pixel memory survives reuse, and whoever frees a buffer must
// clear state separately.
void src_buffer_reset(src_buffer* b) {
  b->queue_position = 0;
  b->flags = 0;
  b->display_number = 0;
  b->preview_source = b->preview_recon = nullptr;
  b->stats_user1 = b->stats_user2 = 0;
  b->stats_callback = nullptr;
  b->scene_type_request = b->scene_flags = b->scene_value = 0;
  b->bytes_before_picture = b->bytes_stored = b->bytes_from_picture = 0;
  b->coded_word4 = 0;
  b->picture_info = 0;
  b->user_data = nullptr;
  b->start_time = b->stop_time = 0;
  b->still = 0;
}

void mark_src_buffer_as_empty(encode_reordering_buffer* q, src_buffer* b) {
  src_buffer_reset(b);
  b->state = 0;
  if (q->in_use > 0) --q->in_use;
}

void encode_reordering_buffer_free(encode_reordering_buffer* q) {
  for (int32_t i = 0; i < q->count; ++i) venc_planes_release(&q->buffers[i].picture);
  q->count = 0;
}
